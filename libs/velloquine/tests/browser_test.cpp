#include "velloquine/browser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloquine/editor.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/library.hpp"
#include "velloquine_bridge/side.hpp"

namespace {

using velloquine::browser::Entry;
using velloquine::browser::Place;
using velloquine::browser::PlaceRow;
using velloquine::browser::Seen;
using velloquine::browser::Shared;
using velloquine::browser::SharedBrowser;
using velloquine::dialog::Button;
using velloquine::dialog::Confirm;
using velloquine::dialog::SaveAs;
using velloquine::editor::EditorState;
using velloquine::editor::presets::PresetIo;
using velloquine::list::List;
using velloquine::panel::Input;
using velloquine::panel::Reply;
using velloquine::presets::Folder;
using velloquine::presets::MemoryStore;
using velloquine::presets::PresetPath;
using velloquine::presets::PresetStore;
using velloquine::presets::SharedStore;
using velloquine::textfield::TextField;
using velloquine_core::geom::Rect;
using velloquine_model::param::ParamSpec;
using velloquine_model::preset::AppVersion;
using velloquine_model::preset::FactoryPreset;
namespace raw = velloquine_core::input::raw;
namespace reply = velloquine::panel::reply;

constexpr std::array<ParamSpec, 2> TABLE = [] {
    std::array<ParamSpec, 2> t{};
    t[0].name = "Cutoff";
    t[0].default_value = 0.5f;
    t[0].id = 10;
    t[1].name = "Drive";
    t[1].default_value = 0.25f;
    t[1].id = 11;
    return t;
}();

constexpr velloquine_core::layout::Layout LAYOUT{{}, {}, {1120, 570}};

// The browser in the 1120 × 570 editor.
constexpr Rect BROWSER{300, 125, 520, 320};
constexpr float LIST_H = 264.0f;

class QuietLink final : public velloquine_bridge::link::EngineLink {
public:
    void send(const velloquine_bridge::event::EngineEvent&) override {}
    void poll_host(velloquine_bridge::link::HostSink) override {}
    void load(std::span<const float>) override {}
    velloquine_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }

private:
    velloquine_bridge::side::Telemetry telemetry_ = velloquine_bridge::side::telemetry_with_frame(0);
};

std::string preset_text(std::string_view name) {
    return "# velloquine preset\nformat = 1\nname = " + std::string(name) + "\np10 = 0.3\n";
}

// The categories Bass, Init, Bass, Keys, in this order.
const std::array<FactoryPreset, 4> FACTORY = {
    FactoryPreset{"Bass", "Deep Bass", "# velloquine preset\nformat = 1\nname = Deep Bass\n"},
    FactoryPreset{"Init", "Init", "# velloquine preset\nformat = 1\nname = Init\n"},
    FactoryPreset{"Bass", "Sub", "# velloquine preset\nformat = 1\nname = Sub\n"},
    FactoryPreset{"Keys", "Tines", "# velloquine preset\nformat = 1\nname = Tines\n"},
};

// A MemoryStore whose presets named "bad…" cannot be read (a damaged file on disk).
class PatchyStore final : public PresetStore {
public:
    std::vector<Folder> tree() const override { return inner.tree(); }
    std::optional<std::string> read(const PresetPath& path) const override {
        if (path.name.starts_with("bad")) return std::nullopt;
        return inner.read(path);
    }
    base::result::Status write(const PresetPath& path, std::string_view text) override {
        return inner.write(path, text);
    }
    base::result::Status remove(const PresetPath& path) override { return inner.remove(path); }
    base::result::Status add_folder(std::string_view name) override { return inner.add_folder(name); }
    base::result::Status rename_folder(std::string_view a, std::string_view b) override {
        return inner.rename_folder(a, b);
    }
    base::result::Status remove_folder(std::string_view name) override { return inner.remove_folder(name); }
    bool exists(const PresetPath& path) const override { return inner.read(path).has_value(); }

    MemoryStore inner;
};

// An export service that records what it was handed.
class RecordingIo final : public PresetIo {
public:
    void export_file(std::string_view name, std::string_view text) override { exported.emplace_back(name, text); }
    std::vector<std::pair<std::string, std::string>> exported;
};

// An editor state with a user store (root presets, folders with presets) and the browser's
// shared record over a handle on that store.
struct Rig {
    EditorState state{LAYOUT, TABLE, {}, std::make_unique<QuietLink>()};
    std::optional<SharedBrowser> shared_;

    explicit Rig(std::span<const FactoryPreset> factory = FACTORY, const std::vector<PresetPath>& user = {},
                 const std::vector<std::string>& empty_folders = {},
                 std::unique_ptr<PresetStore> store = std::make_unique<MemoryStore>()) {
        for (const auto& folder : empty_folders) EXPECT_TRUE(store->add_folder(folder));
        for (const auto& path : user) EXPECT_TRUE(store->write(path, preset_text(path.name)));
        state.set_presets(std::move(store), factory);
        shared_.emplace(std::in_place, std::make_unique<SharedStore>(state.preset_session->store), factory);
    }

    SharedBrowser& shared() { return *shared_; }
    std::vector<Folder> tree() { return shared().borrow()->store->tree(); }
    std::optional<std::string> message() { return shared().borrow()->message; }
    bool take_changed() { return std::exchange(shared().borrow_mut()->changed, false); }
    void current(std::string name, std::optional<Place> place) {
        state.current_name = std::move(name);
        state.current_place = std::move(place);
    }
};

Input enter() {
    return Input{raw::KeyInput{velloquine_core::input::Key{velloquine_core::input::NamedKey::Enter}, {}, true}, 0.0};
}
Input press_at(const Rect& r) { return Input{raw::Press{{}, {r.x + 2, r.y + 2}, {}}, 0.0}; }

template <typename T>
std::unique_ptr<T> opened(Reply reply) {
    auto* replaced = std::get_if<reply::Replace>(&reply.kind);
    if (replaced == nullptr) {
        ADD_FAILURE() << "not a Replace";
        return nullptr;
    }
    auto* panel = dynamic_cast<T*>(replaced->panel.get());
    if (panel == nullptr) {
        ADD_FAILURE() << "replaced with another kind of panel";
        return nullptr;
    }
    replaced->panel.release();
    return std::unique_ptr<T>(panel);
}

bool is(const Reply& reply, auto kind) { return std::holds_alternative<decltype(kind)>(reply.kind); }

std::vector<std::string> labels(const std::vector<PlaceRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(velloquine::browser::place_label(row));
    return out;
}

// ---- places, search, selection -------------------------------------------------------

TEST(PlaceRows, FactoryCategoriesThenUserFoldersThenTheNewFolderRow) {
    Rig rig(FACTORY, {{"Pads", "Glass"}}, {"Leads"});
    const auto list = velloquine::browser::place_list(*rig.shared().borrow(), Place::factory("Keys"), LIST_H);
    EXPECT_EQ(list.labels, (std::vector<std::string>{"FACTORY", "   Bass", "   Init", "   Keys", "USER",
                                                     "   Uncategorised", "   Leads", "   Pads", "   + New Folder"}));
    EXPECT_EQ(list.styles, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(list.rows[5], PlaceRow::of(Place::user(std::nullopt)));
    EXPECT_EQ(list.rows[7], PlaceRow::of(Place::user("Pads")));
    EXPECT_EQ(list.selected, std::optional<std::size_t>(3));
    EXPECT_EQ(list.scroll, 0.0f);

    Rig bare({}, {}, {"Leads"});
    EXPECT_EQ(labels(bare.shared().borrow()->place_rows()),
              (std::vector<std::string>{"USER", "   Uncategorised", "   Leads", "   + New Folder"}));
    // A place without a row selects nothing.
    const auto gone = velloquine::browser::place_list(*bare.shared().borrow(), Place::user("Gone"), LIST_H);
    EXPECT_EQ(gone.selected, std::nullopt);
}

TEST(AllPresets, FactoryInTableOrderThenTheTreeRootFirst) {
    Rig rig(FACTORY, {{"Pads", "Glass"}, {std::nullopt, "bark"}, {"Leads", "Saw"}, {std::nullopt, "Aqua"}});
    const std::vector<Entry> expected = {
        {"Deep Bass", Place::factory("Bass")}, {"Init", Place::factory("Init")},    {"Sub", Place::factory("Bass")},
        {"Tines", Place::factory("Keys")},     {"Aqua", Place::user(std::nullopt)}, {"bark", Place::user(std::nullopt)},
        {"Saw", Place::user("Leads")},         {"Glass", Place::user("Pads")},
    };
    EXPECT_EQ(rig.shared().borrow()->all(), expected);
}

TEST(Search, MatchesLowerCasedNamesAnywhereAndLabelsByTheUntrimmedText) {
    Rig rig(FACTORY, {{std::nullopt, "Bark"}, {"Pads", "Baobab"}, {"Pads", "Glass"}, {std::nullopt, "deep bass"}});
    const struct {
        const char* search;
        Place place;
        std::vector<std::string> labels;
    } cases[] = {
        {"  ba ",
         Place::factory("Keys"),
         {"Deep Bass  \u00B7  Factory \u00B7 Bass", "Bark  \u00B7  User \u00B7 Uncategorised",
          "deep bass  \u00B7  User \u00B7 Uncategorised", "Baobab  \u00B7  User \u00B7 Pads"}},
        // Spaces make no query: the place filters, yet the rows carry their places.
        {"   ", Place::user("Pads"), {"Baobab  \u00B7  User \u00B7 Pads", "Glass  \u00B7  User \u00B7 Pads"}},
        {"", Place::factory("Bass"), {"Deep Bass", "Sub"}},
        {"BASS",
         Place::user("Pads"),
         {"Deep Bass  \u00B7  Factory \u00B7 Bass", "deep bass  \u00B7  User \u00B7 Uncategorised"}},
        // The place is never searched.
        {"pads", Place::user("Pads"), {}},
    };
    for (const auto& c : cases) {
        const auto list = velloquine::browser::preset_list(*rig.shared().borrow(), c.search, c.place, std::nullopt,
                                                           std::nullopt, LIST_H);
        EXPECT_EQ(list.labels, c.labels) << "search \"" << c.search << "\"";
        EXPECT_EQ(list.entries.size(), list.labels.size());
    }
}

TEST(Search, QueryIsTrimmedOfUnicodeSpaceAndFullyLowerCased) {
    EXPECT_EQ(velloquine::browser::search_query("\u00A0\u2003\u00C4RGER\u3000"), "\u00E4rger");
    EXPECT_EQ(velloquine::browser::search_query(" \t "), "");
}

TEST(Selection, CurrentPlaceDecidesBetweenEqualNames) {
    Rig rig(FACTORY, {{"A", "Twin"}, {"B", "Twin"}, {std::nullopt, "Twin"}});
    const struct {
        std::optional<Place> place;
        std::optional<std::size_t> row;
    } cases[] = {
        {Place::user("B"), 2},
        {Place::user(std::nullopt), 0},
        {std::nullopt, 0},  // the first in browser order: the root's
        {Place::user("C"), std::nullopt},
        {Place::factory("Bass"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto list = velloquine::browser::preset_list(*rig.shared().borrow(), "twin", Place::factory("Bass"),
                                                           std::string("Twin"), c.place, LIST_H);
        EXPECT_EQ(list.selected, c.row);
    }
    // A factory place matches its category.
    const auto factory = velloquine::browser::preset_list(*rig.shared().borrow(), "", Place::factory("Bass"),
                                                          std::string("Sub"), Place::factory("Bass"), LIST_H);
    EXPECT_EQ(factory.selected, std::optional<std::size_t>(1));
    const auto unnamed = velloquine::browser::preset_list(*rig.shared().borrow(), "", Place::factory("Bass"),
                                                          std::nullopt, Place::factory("Bass"), LIST_H);
    EXPECT_EQ(unnamed.selected, std::nullopt);
}

TEST(Selection, CentringScrollStaysBetweenTheTopAndTheLastPage) {
    const struct {
        std::size_t row, rows;
        float height, scroll;
    } cases[] = {
        {20, 40, 264, 240},                                      // V = 258: min(max(0, 360 - 120), 720 - 258)
        {0, 40, 264, 0},    {39, 40, 264, 462}, {3, 5, 264, 0},  // everything fits
        {14, 15, 264, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velloquine::browser::centred_scroll(c.row, c.rows, c.height), c.scroll) << c.row << " of " << c.rows;
    }

    std::vector<PresetPath> many;
    for (int i = 0; i < 40; ++i) many.push_back({"Big", "P" + std::string(i < 10 ? "0" : "") + std::to_string(i)});
    Rig rig({}, many);
    const auto list = velloquine::browser::preset_list(*rig.shared().borrow(), "", Place::user("Big"),
                                                       std::string("P20"), Place::user("Big"), LIST_H);
    EXPECT_EQ(list.selected, std::optional<std::size_t>(20));
    EXPECT_EQ(list.scroll, 240.0f);
}

TEST(InitialPlace, FollowsTheCurrentPlaceThenTheNameThenTheFactory) {
    const struct {
        const char* what;
        bool factory;
        std::optional<std::string> name;
        std::optional<Place> place;
        Place expected;
    } cases[] = {
        {"current place", true, "Sub", Place::user("Pads"), Place::user("Pads")},
        {"a place that has gone", true, std::nullopt, Place::user("Gone"), Place::user("Gone")},
        {"name, first in browser order", true, "Glass", std::nullopt, Place::user(std::nullopt)},
        {"factory name", true, "Sub", std::nullopt, Place::factory("Bass")},
        {"unknown name", true, "Nothing", std::nullopt, Place::factory("Bass")},
        {"nothing current", true, std::nullopt, std::nullopt, Place::factory("Bass")},
        {"no factory", false, std::nullopt, std::nullopt, Place::user(std::nullopt)},
    };
    for (const auto& c : cases) {
        Rig rig(c.factory ? std::span<const FactoryPreset>(FACTORY) : std::span<const FactoryPreset>(),
                {{std::nullopt, "Glass"}, {"Pads", "Glass"}});
        rig.state.current_name = c.name;
        rig.state.current_place = c.place;
        EXPECT_EQ(velloquine::browser::initial_place(rig.state, *rig.shared().borrow()), c.expected) << c.what;
    }
}

TEST(Follow, RebuildsOnlyWhenTheEditorOrTheStoreMoved) {
    Rig rig(FACTORY, {{"Pads", "Glass"}});
    Seen seen = velloquine::browser::seen(rig.state);
    Place place = Place::user("Pads");
    EXPECT_FALSE(velloquine::browser::follow(seen, place, rig.shared(), rig.state));

    // The status shows, then expires; an action's message in between is cleared with it.
    rig.state.status = "Imported \u201CGlass\u201D";
    EXPECT_TRUE(velloquine::browser::follow(seen, place, rig.shared(), rig.state));
    EXPECT_EQ(rig.message(), rig.state.status);
    rig.shared().borrow_mut()->message = "Deleted \u201CX\u201D";
    EXPECT_FALSE(velloquine::browser::follow(seen, place, rig.shared(), rig.state));
    rig.state.status.reset();
    EXPECT_TRUE(velloquine::browser::follow(seen, place, rig.shared(), rig.state));
    EXPECT_EQ(rig.message(), std::nullopt);

    // A new name leaves an action's message alone.
    rig.shared().borrow_mut()->message = "kept";
    rig.state.current_name = "Glass";
    EXPECT_TRUE(velloquine::browser::follow(seen, place, rig.shared(), rig.state));
    EXPECT_EQ(rig.message(), std::optional<std::string>("kept"));
    EXPECT_EQ(place, Place::user("Pads"));

    // goto is taken once.
    rig.shared().borrow_mut()->goto_ = Place::factory("Keys");
    rig.shared().borrow_mut()->changed = true;
    EXPECT_TRUE(velloquine::browser::follow(seen, place, rig.shared(), rig.state));
    EXPECT_EQ(place, Place::factory("Keys"));
    EXPECT_EQ(rig.shared().borrow()->goto_, std::nullopt);
    EXPECT_FALSE(rig.shared().borrow()->changed);

    // The shown folder is removed behind the browser's back: the root.
    place = Place::user("Pads");
    ASSERT_TRUE(rig.shared().borrow_mut()->store->remove_folder("Pads"));
    rig.shared().borrow_mut()->changed = true;
    EXPECT_TRUE(velloquine::browser::follow(seen, place, rig.shared(), rig.state));
    EXPECT_EQ(place, Place::user(std::nullopt));
}

// ---- renaming ------------------------------------------------------------------------

TEST(PresetRename, RenamesTheCurrentPresetAsTheStoreKeepsIt) {
    Rig rig(FACTORY, {{"Pads", "Glass"}, {"Pads", "Other"}});
    rig.current("Glass", Place::user("Pads"));

    auto other = velloquine::browser::preset_rename(rig.shared(), Rect{1, 2, 3, 4}, {"Pads", "Other"});
    EXPECT_EQ(other->title, "Preset Name");
    EXPECT_EQ(other->text, "Other");
    EXPECT_EQ(other->rect(), (Rect{1, 2, 3, 4}));
    other->set_text("  Renamed ");
    EXPECT_TRUE(is(other->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Glass"));
    EXPECT_TRUE(rig.take_changed());

    auto current = velloquine::browser::preset_rename(rig.shared(), Rect{}, {"Pads", "Glass"});
    rig.shared().borrow_mut()->message = "old news";
    current->set_text("\u00A0Crystal  ");
    EXPECT_TRUE(is(current->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Crystal"));
    EXPECT_EQ(rig.state.current_place, Place::user("Pads"));
    EXPECT_EQ(rig.message(), std::nullopt);
    EXPECT_TRUE(rig.take_changed());
    EXPECT_EQ(rig.tree()[1].names, (std::vector<std::string>{"Crystal", "Renamed"}));

    // A clash is refused and the field stays for another try.
    auto again = velloquine::browser::preset_rename(rig.shared(), Rect{}, {"Pads", "Crystal"});
    again->set_text("Renamed");
    EXPECT_TRUE(is(again->input(enter(), rig.state), reply::Redraw{}));
    EXPECT_TRUE(rig.message().has_value());
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Crystal"));
    EXPECT_TRUE(rig.take_changed());
}

TEST(FolderRename, RefusalShowsTheStoresTextAndKeepsTheField) {
    Rig rig(FACTORY, {{"Pads", "Glass"}}, {"Leads"});
    rig.current("Glass", Place::user("Pads"));

    auto field = velloquine::browser::folder_rename(rig.shared(), Rect{5, 6, 7, 8}, "Pads", false);
    EXPECT_EQ(field->title, "Folder Name");
    EXPECT_EQ(field->text, "Pads");
    field->set_text("a/b");
    EXPECT_TRUE(is(field->input(enter(), rig.state), reply::Redraw{}));
    EXPECT_EQ(field->text, "a/b");
    const auto refusal = velloquine::presets::valid_folder_name("a/b");
    EXPECT_EQ(rig.message(), std::optional<std::string>(refusal.message()));
    EXPECT_TRUE(rig.take_changed());

    // The current place follows the folder; without go_to the browser is not steered.
    field->set_text(" Keys ");
    EXPECT_TRUE(is(field->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_place, Place::user("Keys"));
    EXPECT_EQ(rig.message(), std::nullopt);
    EXPECT_EQ(rig.shared().borrow()->goto_, std::nullopt);

    auto shown = velloquine::browser::folder_rename(rig.shared(), Rect{}, "Leads", true);
    shown->set_text("Solo");
    EXPECT_TRUE(is(shown->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.shared().borrow()->goto_, Place::user("Solo"));
    EXPECT_EQ(rig.state.current_place, Place::user("Keys"));
}

// ---- deleting ------------------------------------------------------------------------

TEST(FolderDelete, AsksWithTheCountAndDropsTheCurrentPlace) {
    Rig rig(FACTORY, {{"Bass", "One"}, {"Bass", "Two"}, {"Solo", "Only"}}, {"Empty"});
    const struct {
        const char* folder;
        const char* question;
    } cases[] = {
        {"Bass", "Delete \u201CBass\u201D and its 2 presets?"},
        {"Solo", "Delete \u201CSolo\u201D and its preset?"},
        {"Empty", "Delete \u201CEmpty\u201D?"},
        {"bass", "Delete \u201Cbass\u201D?"},  // exact names only
    };
    for (const auto& c : cases) {
        const auto confirm = velloquine::browser::folder_delete(rig.shared(), Rect{1, 1, 260, 74}, c.folder);
        EXPECT_EQ(confirm->message, c.question);
        EXPECT_EQ(confirm->action_label, "Delete");
    }

    rig.current("Two", Place::user("Bass"));
    const auto confirm = velloquine::browser::folder_delete(rig.shared(), Rect{1, 1, 260, 74}, "Bass");
    EXPECT_TRUE(is(confirm->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Two"));
    EXPECT_EQ(rig.state.current_place, std::nullopt);
    EXPECT_EQ(rig.message(), std::optional<std::string>("Deleted \u201CBass\u201D"));
    EXPECT_TRUE(rig.take_changed());

    // The store's refusal is shown unchanged and the question still closes.
    const auto gone = velloquine::browser::folder_delete(rig.shared(), Rect{}, "Bass");
    EXPECT_TRUE(is(gone->action(rig.state), reply::Close{}));
    MemoryStore probe;
    EXPECT_EQ(rig.message(), std::optional<std::string>(probe.remove_folder("Bass").message()));
    EXPECT_TRUE(rig.take_changed());
}

TEST(PresetDelete, TheCurrentPresetKeepsItsNameOnly) {
    Rig rig(FACTORY, {{"Pads", "Glass"}, {std::nullopt, "Glass"}});
    rig.current("Glass", Place::user(std::nullopt));
    auto other = velloquine::browser::preset_delete(rig.shared(), Rect{}, {"Pads", "Glass"});
    EXPECT_EQ(other->message, "Delete \u201CGlass\u201D?");
    EXPECT_TRUE(is(other->action(rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_place, Place::user(std::nullopt));
    EXPECT_EQ(rig.message(), std::optional<std::string>("Deleted \u201CGlass\u201D"));

    auto current = velloquine::browser::preset_delete(rig.shared(), Rect{}, {std::nullopt, "Glass"});
    EXPECT_TRUE(is(current->action(rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Glass"));
    EXPECT_EQ(rig.state.current_place, std::nullopt);
    EXPECT_TRUE(rig.tree()[0].names.empty());
}

// ---- moving --------------------------------------------------------------------------

std::vector<std::string> rows_of(const List& list) { return list.items; }

TEST(MoveMenu, OffersEveryOtherFolderAndFitsTheBounds) {
    Rig rig(FACTORY, {{std::nullopt, "Root"}, {"Pads", "Glass"}}, {"Leads"});
    const auto from_root = velloquine::browser::move_menu(rig.shared(), 40, 50, {std::nullopt, "Root"}, 1120, 570);
    EXPECT_EQ(rows_of(*from_root), (std::vector<std::string>{"Leads", "Pads"}));
    EXPECT_EQ(from_root->rect(), (Rect{40, 50, 150, 42}));
    const auto from_pads = velloquine::browser::move_menu(rig.shared(), 1100, 560, {"Pads", "Glass"}, 1120, 570);
    EXPECT_EQ(rows_of(*from_pads), (std::vector<std::string>{"Uncategorised", "Leads"}));
    EXPECT_EQ(from_pads->rect(), (Rect{968, 518, 150, 42}));  // upwards, inside the right edge

    Rig bare({}, {{std::nullopt, "Root"}});
    const auto none = velloquine::browser::move_menu(bare.shared(), -5, 1, {std::nullopt, "Root"}, 1120, 570);
    EXPECT_TRUE(none->items.empty());
    EXPECT_EQ(none->rect(), (Rect{2, 1, 150, 24}));
}

TEST(MoveMenu, APickMovesSendsTheBrowserThereAndCarriesTheCurrentPlace) {
    for (const bool moving_current : {false, true}) {
        Rig rig(FACTORY, {{"Pads", "Glass"}, {"Pads", "Other"}}, {"Leads"});
        rig.current(moving_current ? "Glass" : "Other", Place::user("Pads"));
        rig.shared().borrow_mut()->message = "old news";
        auto menu = velloquine::browser::move_menu(rig.shared(), 0, 0, {"Pads", "Glass"}, 1120, 570);
        ASSERT_EQ(rows_of(*menu), (std::vector<std::string>{"Uncategorised", "Leads"}));
        EXPECT_TRUE(is(menu->pick(1, rig.state), reply::Close{}));
        EXPECT_EQ(rig.tree()[1], (Folder{"Leads", {"Glass"}}));
        EXPECT_EQ(rig.shared().borrow()->goto_, Place::user("Leads"));
        EXPECT_EQ(rig.message(), std::nullopt);
        EXPECT_EQ(rig.state.current_place, moving_current ? Place::user("Leads") : Place::user("Pads"));
        EXPECT_TRUE(rig.take_changed());
    }

    // Refused: the store's text, no goto, the current place stays.
    Rig rig(FACTORY, {{"Pads", "Glass"}, {std::nullopt, "Glass"}});
    rig.current("Glass", Place::user("Pads"));
    auto menu = velloquine::browser::move_menu(rig.shared(), 0, 0, {"Pads", "Glass"}, 1120, 570);
    EXPECT_TRUE(is(menu->pick(0, rig.state), reply::Close{}));
    EXPECT_TRUE(rig.message().has_value());
    EXPECT_EQ(rig.shared().borrow()->goto_, std::nullopt);
    EXPECT_EQ(rig.state.current_place, Place::user("Pads"));
    EXPECT_TRUE(rig.take_changed());
}

// ---- the menus -----------------------------------------------------------------------

TEST(Menus, PicksReplaceTheMenuWithTheirPanels) {
    Rig rig(FACTORY, {{"Pads", "Glass"}}, {"Leads"});
    const Rect row{479, 170, 336, 18};
    const Rect menu_rect{600, 200, 150, 60};
    const Rect confirm{430, 248, 260, 74};
    const auto pick =
        velloquine::browser::preset_pick({rig.shared(), {"Pads", "Glass"}, row, menu_rect, 1120, 570, confirm});

    const auto rename = opened<TextField>(pick(0, rig.state));
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->rect(), row);
    EXPECT_EQ(rename->title, "Preset Name");
    const auto move = opened<List>(pick(1, rig.state));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->rect(), (Rect{600, 200, 150, 42}));
    EXPECT_EQ(move->items, (std::vector<std::string>{"Uncategorised", "Leads"}));
    const auto remove = opened<Confirm>(pick(2, rig.state));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->rect(), confirm);
    EXPECT_EQ(remove->message, "Delete \u201CGlass\u201D?");

    const Rect folder_row{305, 242, 168, 18};
    const auto folder = velloquine::browser::folder_pick({rig.shared(), "Pads", folder_row, confirm, true});
    auto field = opened<TextField>(folder(0, rig.state));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->rect(), folder_row);
    EXPECT_EQ(field->title, "Folder Name");
    field->set_text("Keys");
    EXPECT_TRUE(is(field->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.shared().borrow()->goto_, Place::user("Keys"));  // go_to was passed on
    const auto question = opened<Confirm>(folder(1, rig.state));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message, "Delete \u201CPads\u201D?");  // renamed away: nothing counted
}

// ---- Save As -------------------------------------------------------------------------

TEST(SaveAsDialog, ProposesTheNameAndAFolder) {
    const struct {
        const char* what;
        std::vector<std::string> folders;
        std::optional<std::string> name;
        std::optional<Place> place;
        std::optional<std::string> flavour;
        std::optional<std::string> default_folder;
        std::string proposed;
        std::optional<std::string> folder;
        std::vector<std::string> offered;
    } cases[] = {
        {"nothing current",
         {"Leads"},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "New Preset",
         std::nullopt,
         {"Leads"}},
        {"the current folder",
         {"Leads", "Pads"},
         "Glass",
         Place::user("Pads"),
         "Bass",
         "Leads",
         "Glass",
         "Pads",
         {"Leads", "Pads"}},
        {"the root stops the search",
         {"Leads"},
         "Glass",
         Place::user(std::nullopt),
         "Bass",
         "Leads",
         "Glass",
         std::nullopt,
         {"Leads"}},
        {"random into its folder",
         {"Leads", "bass"},
         "Odd Hum",
         std::nullopt,
         "Bass",
         "Leads",
         "Odd Hum",
         "bass",
         {"bass", "Leads"}},
        {"random adds its folder",
         {"Keys", "Leads", "a"},
         "Odd Hum",
         std::nullopt,
         "Bass",
         "Leads",
         "Odd Hum",
         "Bass",
         {"a", "Bass", "Keys", "Leads"}},
        {"factory place takes the default",
         {"Leads"},
         "Sub",
         Place::factory("Bass"),
         std::nullopt,
         "Leads",
         "Sub",
         "Leads",
         {"Leads"}},
    };
    for (const auto& c : cases) {
        Rig rig(FACTORY, {}, c.folders);
        rig.state.current_name = c.name;
        rig.state.current_place = c.place;
        rig.state.random_flavour = c.flavour;
        const auto dialog = velloquine::browser::save_as_dialog(rig.state, BROWSER, c.default_folder);
        ASSERT_TRUE(dialog) << c.what;
        EXPECT_EQ(dialog->name.text, c.proposed) << c.what;
        EXPECT_EQ(*dialog->folder.borrow(), c.folder) << c.what;
        EXPECT_EQ(dialog->folders, c.offered) << c.what;
        EXPECT_EQ(dialog->rect(), (Rect{420, 220, 280, 130})) << c.what;
    }

    EditorState bare{LAYOUT, TABLE, {}, std::make_unique<QuietLink>()};
    EXPECT_EQ(velloquine::browser::save_as_dialog(bare, BROWSER, std::nullopt), nullptr);
}

TEST(SaveAsDialog, SavesTheCleanedNameAndAsksBeforeReplacing) {
    Rig rig(FACTORY, {{"Pads", "Glass"}});
    rig.current("Glass", Place::user("Pads"));

    // A new name saves at once.
    auto dialog = velloquine::browser::save_as_dialog(rig.state, BROWSER, std::nullopt);
    dialog->name.set_text("  Frost ");
    EXPECT_TRUE(is(dialog->save(rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.status, std::optional<std::string>("Saved \u201CFrost\u201D"));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Frost"));
    EXPECT_EQ(rig.tree()[1].names, (std::vector<std::string>{"Frost", "Glass"}));

    // A refused name stays on the dialog's error line.
    dialog = velloquine::browser::save_as_dialog(rig.state, BROWSER, std::nullopt);
    dialog->name.set_text(".hidden");
    EXPECT_TRUE(is(dialog->save(rig.state), reply::Redraw{}));
    EXPECT_EQ(dialog->error, std::optional<std::string>(velloquine::presets::valid_name(".hidden").message()));

    // An existing one asks; Cancel leaves nothing open and nothing written.
    dialog = velloquine::browser::save_as_dialog(rig.state, BROWSER, std::nullopt);
    dialog->name.set_text(" Glass");
    rig.state.model.values[0] = 0.9f;
    auto question = opened<Confirm>(dialog->save(rig.state));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message, "Replace \u201CGlass\u201D?");
    EXPECT_EQ(question->action_label, "Replace");
    EXPECT_EQ(question->rect(), (Rect{430, 248, 260, 74}));
    EXPECT_TRUE(is(question->input(press_at(question->button_rect(Button::Cancel)), rig.state), reply::Close{}));
    EXPECT_EQ(rig.shared().borrow()->store->read({"Pads", "Glass"}), preset_text("Glass"));

    // Replace writes over it.
    rig.state.status.reset();
    question = opened<Confirm>(dialog->save(rig.state));
    ASSERT_TRUE(question);
    EXPECT_TRUE(is(question->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.status, std::optional<std::string>("Saved \u201CGlass\u201D"));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Glass"));
    EXPECT_EQ(rig.state.current_place, Place::user("Pads"));
    EXPECT_NE(rig.shared().borrow()->store->read({"Pads", "Glass"}), preset_text("Glass"));
}

// ---- exporting -----------------------------------------------------------------------

TEST(Export, AllUserPresetsGoOutAsOneLibrary) {
    Rig rig(FACTORY, {{"Pads", "Glass"}, {std::nullopt, "Root"}}, {"Empty"});
    rig.state.product = AppVersion{"Lumintrope", "0.1.0"};
    const auto io = std::make_shared<RecordingIo>();
    const auto pick = velloquine::browser::export_pick(io, rig.shared());
    EXPECT_TRUE(is(pick(1, rig.state), reply::Close{}));
    ASSERT_EQ(io->exported.size(), 1u);
    EXPECT_EQ(io->exported[0].first, "User presets.presetbank");
    const auto store = rig.shared().borrow();
    EXPECT_EQ(io->exported[0].second, velloquine::library::export_library(*store->store, rig.state.product).first);
    EXPECT_EQ(store->message, std::nullopt);
}

TEST(Export, NothingToExportOrSomeUnreadable) {
    const struct {
        std::vector<PresetPath> presets;
        bool exported;
        std::optional<std::string> message;
    } cases[] = {
        {{}, false, "No user presets to export"},
        {{{"Pads", "Glass"}, {"Pads", "bad one"}}, true, "1 preset couldn't be read and was left out"},
        {{{"Pads", "bad"}, {std::nullopt, "bad 2"}, {"X", "Fine"}, {"X", "bad 3"}},
         true,
         "3 presets couldn't be read and were left out"},
        {{{"Pads", "bad"}}, false, "No user presets to export: 1 couldn't be read"},
    };
    for (const auto& c : cases) {
        Rig rig(FACTORY, c.presets, {}, std::make_unique<PatchyStore>());
        const auto io = std::make_shared<RecordingIo>();
        EXPECT_TRUE(is(velloquine::browser::export_pick(io, rig.shared())(1, rig.state), reply::Close{}));
        EXPECT_EQ(io->exported.size(), c.exported ? 1u : 0u);
        EXPECT_EQ(rig.message(), c.message);
        EXPECT_TRUE(rig.take_changed());
        if (c.exported) EXPECT_EQ(io->exported[0].second.find("[Pads/bad"), std::string::npos);
    }
}

TEST(Export, ThisPresetGoesOutUnderItsName) {
    Rig rig;
    rig.state.current_name = "Warm Pad";
    const auto io = std::make_shared<RecordingIo>();
    EXPECT_TRUE(is(velloquine::browser::export_pick(io, rig.shared())(0, rig.state), reply::Close{}));
    ASSERT_EQ(io->exported.size(), 1u);
    EXPECT_EQ(io->exported[0].first, "Warm Pad.preset");
    EXPECT_EQ(io->exported[0].second, rig.state.current_preset_text().second);

    rig.state.current_name.reset();
    EXPECT_TRUE(is(velloquine::browser::export_pick(io, rig.shared())(0, rig.state), reply::Close{}));
    EXPECT_EQ(io->exported.back().first, "Init.preset");
}

TEST(Export, HostileNamesGiveSafeFileNames) {
    const struct {
        std::string_view name;
        std::string_view file;
    } cases[] = {
        {"  Warm Pad ", "Warm Pad.preset"},
        {"../x", "_x.preset"},
        {"", "Preset.preset"},
        {".hidden", "hidden.preset"},
        {" . .. .x ", "x.preset"},
        {"...", "Preset.preset"},
        {"a/b\\c:d", "a_b_c_d.preset"},
        {"line\nbreak\x7f", "line_break_.preset"},
        {"\xff\xfe name", "__ name.preset"},
        {"/etc/passwd", "_etc_passwd.preset"},
        {"\u00A0\u00A0", "Preset.preset"},
        {"x/.", "x_..preset"},
    };
    for (const auto& c : cases) {
        const std::string file = velloquine::browser::export_file_name(c.name);
        EXPECT_EQ(file, c.file) << "name \"" << c.name << "\"";
        EXPECT_EQ(file.find('/'), std::string::npos);
        EXPECT_NE(file.front(), '.');
    }
}

}  // namespace

// ---- the panel -------------------------------------------------------------------------

namespace panel_tests {

using velloquine::browser::PresetBrowser;
using velloquine::browser::RowPoint;
using velloquine::editor::presets::browser_for;
using velloquine_core::draw::Pixmap;
using velloquine_core::draw::Rgba8;
using velloquine_core::draw::Transform;
using velloquine_core::input::Key;
using velloquine_core::input::NamedKey;
using velloquine_core::input::PointerButton;
using Which = PointerButton::Which;

Input press(float x, float y, Which which = Which::Primary) { return Input{raw::Press{{}, {x, y}, {which, 0}}, 0.0}; }
Input release(float x, float y, Which which = Which::Primary) {
    return Input{raw::Release{{}, {x, y}, {which, 0}}, 0.0};
}
Input move(float x, float y) { return Input{raw::Move{{}, {x, y}}, 0.0}; }
Input key(Key k) { return Input{raw::KeyInput{k, {}, true}, 0.0}; }
Input named(NamedKey k) { return key(Key{k}); }

// Row i of the places column and of the preset list, at its middle, while unscrolled.
constexpr float row_y(std::size_t i) { return 155.0f + 18.0f * static_cast<float>(i) + 9.0f; }
constexpr float PLACE_X = 330.0f;
constexpr float PRESET_X = 560.0f;
// The places rows of the user store below: FACTORY, Bass, Init, Keys, USER, Uncategorised,
// Leads, Pads, + New Folder.
constexpr std::size_t ROOT_ROW = 5;
constexpr std::size_t LEADS_ROW = 6;
constexpr std::size_t PADS_ROW = 7;
constexpr std::size_t NEW_FOLDER_ROW = 8;

const std::vector<PresetPath> USER = {{std::nullopt, "Aqua"}, {"Pads", "Glass"}, {"Pads", "Grain"}, {"Leads", "Saw"}};

// The engine link of a state whose sent events a test reads.
class RecordingLink final : public velloquine_bridge::link::EngineLink {
public:
    explicit RecordingLink(std::shared_ptr<std::vector<velloquine_bridge::event::EngineEvent>> sent)
        : sent_(std::move(sent)) {}
    void send(const velloquine_bridge::event::EngineEvent& event) override { sent_->push_back(event); }
    void poll_host(velloquine_bridge::link::HostSink) override {}
    void load(std::span<const float>) override {}
    velloquine_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }

private:
    std::shared_ptr<std::vector<velloquine_bridge::event::EngineEvent>> sent_;
    velloquine_bridge::side::Telemetry telemetry_ = velloquine_bridge::side::telemetry_with_frame(0);
};

class SharingIo final : public PresetIo {
public:
    explicit SharingIo(bool share) : share_(share) {}
    bool can_share() const override { return share_; }

private:
    bool share_;
};

// The browser over a rig's state, as the editor view opens it.
std::unique_ptr<PresetBrowser> open(Rig& rig) {
    auto browser = browser_for(rig.state);
    EXPECT_NE(browser, nullptr);
    return browser;
}

std::size_t loads(const std::vector<velloquine_bridge::event::EngineEvent>& sent) {
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [](const auto& e) {
        return e.tag == velloquine_bridge::event::EventTag::PresetLoaded;
    }));
}

template <typename T>
T* opened_panel(Reply& reply) {
    auto* open = std::get_if<reply::Open>(&reply.kind);
    return open == nullptr ? nullptr : dynamic_cast<T*>(open->panel.get());
}

TEST(BrowserGeometry, InTheProductsEditor) {
    Rig rig;
    const auto browser = open(rig);
    EXPECT_EQ(browser->rect(), BROWSER);
    EXPECT_EQ(browser->column(), 170.0f);
    EXPECT_EQ(browser->places_rect(), (Rect{304, 152, 170, 264}));
    EXPECT_EQ(browser->presets_rect(), (Rect{478, 152, 338, 264}));
    EXPECT_EQ(browser->search_rect(), (Rect{305, 130, 484, 18}));
    EXPECT_EQ(browser->close_rect(), (Rect{793, 126, 26, 26}));
    EXPECT_EQ(browser->places_list.rect(), browser->places_rect());
    EXPECT_EQ(browser->presets_list.rect(), browser->presets_rect());
    for (std::size_t i = 0; i < browser->footer_labels().size(); ++i) EXPECT_EQ(browser->footer_button(i).y, 420.0f);
    EXPECT_EQ(browser->status_rect().y, 416.0f);
    EXPECT_TRUE(browser->takes_text());
    EXPECT_EQ(browser->opaque(), (Rect{303, 128, 514, 314}));
}

TEST(BrowserGeometry, SizedByTheEditorCentredAndRoundedAwayFromZero) {
    struct Case {
        float w, h;
        Rect expected;
    };
    const Case cases[] = {
        {1120, 570, {300, 125, 520, 320}},
        {1121, 571, {301, 126, 520, 320}},  // (1121 - 520) / 2 = 300.5
        {400, 300, {8, 8, 384, 284}},       // 8 clear of the edges of a smaller editor
    };
    for (const auto& c : cases) {
        const velloquine_core::layout::Layout layout{{}, {}, {c.w, c.h}};
        EditorState state{layout, TABLE, {}, std::make_unique<QuietLink>()};
        EXPECT_EQ(browser_for(state), nullptr) << "no preset session";
        state.set_presets(std::make_unique<MemoryStore>(), FACTORY);
        const auto browser = browser_for(state);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->rect(), c.expected) << c.w << " x " << c.h;
    }
}

TEST(BrowserFooter, ButtonsFollowTheImportAndExportService) {
    struct Case {
        std::shared_ptr<PresetIo> io;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {nullptr, {"Random", "Init", "Save", "Save As\u2026"}},
        {std::make_shared<SharingIo>(false), {"Export", "Import", "Random", "Init", "Save", "Save As\u2026"}},
        {std::make_shared<SharingIo>(true), {"Export", "Import", "Share", "Random", "Init", "Save", "Save As\u2026"}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.state.set_preset_io(c.io);
        const auto browser = open(rig);
        EXPECT_EQ(browser->footer_labels(), c.labels);
        // One row against the right edge, in label order, 4 apart.
        const std::size_t n = c.labels.size();
        const Rect last = browser->footer_button(n - 1);
        EXPECT_NEAR(last.x + last.w, BROWSER.x + BROWSER.w - 5.0f, 1.0f);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const Rect a = browser->footer_button(i);
            EXPECT_NEAR(browser->footer_button(i + 1).x - (a.x + a.w), 4.5f, 1.5f);
        }
        EXPECT_EQ(browser->status_rect().w, browser->footer_button(0).x - BROWSER.x - 5.0f);
    }
}

TEST(BrowserFooter, TooNarrowButtonsShrinkByOneFactor) {
    Rig rig;
    rig.state.set_preset_io(std::make_shared<SharingIo>(true));
    const Rect narrow{10, 10, 200, 200};
    PresetBrowser browser(narrow, std::make_unique<SharedStore>(rig.state.preset_session->store), FACTORY, rig.state);
    const auto& labels = browser.footer_labels();
    const auto lettering = velloquine::tooltip::Lettering::shared();
    float total = 0.0f;
    for (const auto& label : labels) total += lettering.width(label, 11.0f, 1.0f) + 20.0f;
    const float g = (narrow.w - 6.0f) / total;
    ASSERT_LT(g, 1.0f);
    float right = 0.0f;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const Rect b = browser.footer_button(i);
        EXPECT_EQ(b.w, std::floor(g * (lettering.width(labels[i], 11.0f, 1.0f) + 16.0f))) << labels[i];
        EXPECT_GE(b.x, narrow.x) << labels[i];
        if (i > 0) EXPECT_GT(b.x, right) << "no overlap";
        right = b.x + b.w;
    }
    EXPECT_NEAR(right, narrow.x + narrow.w - 1.0f - 4.0f * g, 1.0f);
}

TEST(BrowserPresses, CloseBoxFactoryRowsAndTheMenuZone) {
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    ASSERT_EQ(browser->entries.size(), 2u);

    for (const Which which : {Which::Primary, Which::Secondary, Which::Middle, Which::Other}) {
        EXPECT_TRUE(is(browser->input(press(805, 130, which), rig.state), reply::Close{}));
    }

    // A right press on a factory preset opens nothing.
    browser->place = Place::factory("Bass");
    browser->rebuild_presets(rig.state);
    EXPECT_TRUE(is(browser->input(press(PRESET_X, row_y(0), Which::Secondary), rig.state), reply::Redraw{}));
    // On the root and a heading neither.
    EXPECT_TRUE(is(browser->input(press(PLACE_X, row_y(ROOT_ROW), Which::Secondary), rig.state), reply::Redraw{}));
    EXPECT_TRUE(is(browser->input(press(PLACE_X, row_y(0), Which::Secondary), rig.state), reply::Redraw{}));

    browser->place = Place::user("Pads");
    browser->rebuild_presets(rig.state);
    ASSERT_FALSE(browser->presets_list.geometry().bar);
    const float end = BROWSER.x + BROWSER.w - 5.0f;  // the preset rows' right edge

    // 10 from the end: the menu, at the pointer.
    Reply menu = browser->input(press(end - 10, row_y(1)), rig.state);
    const auto* list = opened_panel<List>(menu);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rect(), (Rect{end - 10, row_y(1), 150, 60}));
    EXPECT_EQ(list->items, (std::vector<std::string>{"Rename", "Move to\u2026", "Delete"}));
    EXPECT_FALSE(browser->pressed);

    // 6 from the end: the row is selected and a drag is armed.
    browser->input(press(end - 6, row_y(1)), rig.state);
    EXPECT_EQ(browser->presets_list.selected, std::optional<std::size_t>(1));
    ASSERT_TRUE(browser->pressed);
    EXPECT_EQ(browser->pressed->row, 1u);

    // A named folder's menu zone opens the folder menu; a right press too.
    const float folder_end = BROWSER.x + 5.0f + 168.0f;
    Reply folder = browser->input(press(folder_end - 10, row_y(PADS_ROW)), rig.state);
    const auto* folder_list = opened_panel<List>(folder);
    ASSERT_NE(folder_list, nullptr);
    EXPECT_EQ(folder_list->items, (std::vector<std::string>{"Rename", "Delete"}));
    EXPECT_EQ(folder_list->rect().h, 42.0f);
    Reply right = browser->input(press(PLACE_X, row_y(LEADS_ROW), Which::Secondary), rig.state);
    EXPECT_NE(opened_panel<List>(right), nullptr);
}

TEST(BrowserMenus, OpenUpwardsNearTheBottomAndStayInTheView) {
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    rig.state.set_preset_io(std::make_shared<SharingIo>(false));
    const auto browser = open(rig);
    struct Case {
        float px, py;
        Rect preset, folder;
    };
    const Case cases[] = {
        {600, 540, {600, 480, 150, 60}, {600, 540 - 42 + 0, 150, 42}},  // 30 above the bottom edge
        {600, 200, {600, 200, 150, 60}, {600, 200, 150, 42}},
        {1110, 5, {968, 5, 150, 60}, {968, 5, 150, 42}},  // kept 2 inside the right edge
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser->preset_menu(0, c.px, c.py)->rect(), c.preset) << c.px << "," << c.py;
        EXPECT_EQ(browser->folder_menu(PADS_ROW, c.px, c.py)->rect(), c.folder) << c.px << "," << c.py;
    }
    // The export menu stands on the Export button.
    const Rect button = browser->footer_button(0);
    EXPECT_EQ(browser->export_menu_rect(), (Rect{button.x, button.y - 42, 150, 42}));
    Reply menu = browser->input(press(button.x + 2, button.y + 2), rig.state);
    const auto* list = opened_panel<List>(menu);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items, (std::vector<std::string>{"This preset\u2026", "All user presets\u2026"}));
}

TEST(BrowserDrag, StartsBeyondFourPixelsAndDropsOnFolders) {
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);

    browser->input(press(PRESET_X, row_y(1)), rig.state);  // Grain
    browser->input(move(PRESET_X + 4, row_y(1)), rig.state);
    EXPECT_FALSE(browser->drag) << "4 px is not a drag";
    Reply step = browser->input(move(PRESET_X + 4.1f, row_y(1)), rig.state);
    ASSERT_TRUE(browser->drag) << "4.1 px is";
    EXPECT_TRUE(is(step, reply::Damage{}));

    // Over its own folder there is no target; the release drops nothing.
    browser->input(move(PLACE_X, row_y(PADS_ROW)), rig.state);
    EXPECT_FALSE(browser->drop_target(*browser->drag));
    EXPECT_TRUE(is(browser->input(release(PLACE_X, row_y(PADS_ROW)), rig.state), reply::Redraw{}));
    EXPECT_FALSE(browser->drag);
    EXPECT_TRUE(rig.shared().borrow()->store->exists(PresetPath("Pads", "Grain")));

    // Onto "Uncategorised": into the root. The browser shows the root.
    browser->input(press(PRESET_X, row_y(1)), rig.state);
    browser->input(move(PLACE_X, row_y(ROOT_ROW)), rig.state);
    ASSERT_TRUE(browser->drop_target(*browser->drag));
    EXPECT_EQ(browser->drop_target(*browser->drag)->row, ROOT_ROW);
    EXPECT_TRUE(is(browser->input(release(PLACE_X, row_y(ROOT_ROW)), rig.state), reply::Redraw{}));
    EXPECT_TRUE(rig.shared().borrow()->store->exists(PresetPath(std::nullopt, "Grain")));
    EXPECT_EQ(browser->place, Place::user(std::nullopt));
    EXPECT_EQ(rig.state.current_place, Place::user("Pads")) << "not the current preset";

    // The current preset, dropped on Leads: the browser and the editor follow it there.
    browser->place = Place::user("Pads");
    browser->rebuild_places();
    browser->rebuild_presets(rig.state);
    browser->input(press(PRESET_X, row_y(0)), rig.state);  // Glass
    browser->input(move(PLACE_X, row_y(LEADS_ROW)), rig.state);
    browser->input(release(PLACE_X, row_y(LEADS_ROW)), rig.state);
    EXPECT_EQ(rig.state.current_place, Place::user("Leads"));
    EXPECT_EQ(browser->place, Place::user("Leads"));
    const auto selected = browser->presets_list.selected;
    ASSERT_TRUE(selected);
    EXPECT_EQ(browser->entries[*selected].name, "Glass");
}

TEST(BrowserDrag, StepsDamageOnlyTheTargetAndTheGhost) {
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    browser->input(press(PRESET_X, row_y(0)), rig.state);
    browser->input(move(PLACE_X, row_y(LEADS_ROW)), rig.state);
    ASSERT_TRUE(browser->drag);
    const std::vector<Rect> before = browser->drag_rects(*browser->drag);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0], (Rect{303, 155 + 18 * 6 - 2, 172, 22}));
    const Rect ghost = *browser->ghost_rect(*browser->drag);
    EXPECT_EQ(ghost.x, PLACE_X + 10);
    EXPECT_EQ(ghost.y, row_y(LEADS_ROW) - 9);
    Reply step = browser->input(move(PLACE_X, row_y(ROOT_ROW)), rig.state);
    const auto* damage = std::get_if<reply::Damage>(&step.kind);
    ASSERT_NE(damage, nullptr);
    std::vector<Rect> expected = before;
    for (const Rect& r : browser->drag_rects(*browser->drag)) expected.push_back(r);
    EXPECT_EQ(damage->rects, expected);
    // The ghost stays inside the browser.
    const Rect low = *browser->ghost_rect(RowPoint{0, 815, 600});
    EXPECT_EQ(low.y, BROWSER.y + BROWSER.h - 19);
    EXPECT_EQ(low.x + low.w, BROWSER.x + BROWSER.w - 1);
}

TEST(BrowserKeys, TypingSearchesArrowsMoveEnterLoads) {
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    EXPECT_TRUE(is(browser->input(key(Key{U'a'}), rig.state), reply::Redraw{}));
    EXPECT_EQ(browser->search, "a");
    // Every name holding an "a", factory and user alike, labelled with its place.
    std::vector<std::string> names;
    for (const auto& e : browser->entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Deep Bass", "Aqua", "Saw", "Glass", "Grain"}));
    EXPECT_EQ(browser->presets_list.items[0], "Deep Bass  \u00B7  Factory \u00B7 Bass");
    EXPECT_EQ(browser->presets_list.selected, std::optional<std::size_t>(3)) << "the current preset";

    EXPECT_TRUE(is(browser->input(named(NamedKey::ArrowDown), rig.state), reply::Redraw{}));
    EXPECT_EQ(browser->presets_list.selected, std::optional<std::size_t>(4));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Glass")) << "arrows do not load";
    browser->input(named(NamedKey::Enter), rig.state);
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Grain"));
    EXPECT_EQ(rig.state.current_place, Place::user("Pads"));
    EXPECT_EQ(browser->search, "a") << "Enter never reaches the field";
    // Releases are ignored.
    EXPECT_TRUE(is(browser->input(Input{raw::KeyInput{Key{U'b'}, {}, false}, 0.0}, rig.state), reply::Nothing{}));

    // Choosing a place empties the search and lists the place by name alone.
    browser->input(press(PLACE_X, row_y(LEADS_ROW)), rig.state);
    EXPECT_TRUE(is(browser->input(release(PLACE_X, row_y(LEADS_ROW)), rig.state), reply::Redraw{}));
    EXPECT_EQ(browser->search, "");
    EXPECT_EQ(browser->search_field.text, "");
    EXPECT_EQ(browser->place, Place::user("Leads"));
    EXPECT_EQ(browser->presets_list.items, (std::vector<std::string>{"Saw"}));
}

TEST(BrowserLoading, PressAndReleaseLoadsOnceADragNever) {
    auto sent = std::make_shared<std::vector<velloquine_bridge::event::EngineEvent>>();
    Rig rig(FACTORY, USER);
    rig.state.link = std::make_unique<RecordingLink>(sent);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    browser->say("an old message");

    const std::size_t groups = rig.state.model.undo_stack.undo.size();
    browser->input(press(PRESET_X, row_y(1)), rig.state);
    EXPECT_TRUE(is(browser->input(release(PRESET_X, row_y(1)), rig.state), reply::Redraw{}));
    EXPECT_EQ(loads(*sent), 1u);
    EXPECT_EQ(rig.state.model.undo_stack.undo.size(), groups + 1);
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Grain"));
    EXPECT_EQ(rig.state.current_place, Place::user("Pads"));
    EXPECT_EQ(browser->shared.borrow()->message, std::nullopt);
    EXPECT_FALSE(rig.state.modified);

    // A press that turns into a drag loads nothing.
    sent->clear();
    browser->input(press(PRESET_X, row_y(0)), rig.state);
    browser->input(move(PRESET_X + 30, row_y(0) + 20), rig.state);
    browser->input(release(PRESET_X + 30, row_y(0) + 20), rig.state);
    EXPECT_EQ(loads(*sent), 0u);
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Grain"));

    // The list forgot the press the drag began with: a press in the search field and a
    // release on that row load nothing.
    browser->input(press(400, 139), rig.state);
    browser->input(release(PRESET_X, row_y(0)), rig.state);
    EXPECT_EQ(loads(*sent), 0u);

    // A preset that has gone says so; one that does not parse says why.
    EXPECT_TRUE(rig.shared().borrow_mut()->store->remove(PresetPath("Pads", "Glass")));
    EXPECT_TRUE(rig.shared().borrow_mut()->store->write(PresetPath("Pads", "Grain"), "not a preset"));
    browser->load(0, rig.state);
    EXPECT_EQ(browser->shared.borrow()->message, std::optional<std::string>("\u201CGlass\u201D has gone"));
    browser->load(1, rig.state);
    const auto message = browser->shared.borrow()->message;
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("\u201CGrain\u201D: ")) << *message;
    EXPECT_EQ(loads(*sent), 0u);
    EXPECT_TRUE(is(browser->load(9, rig.state), reply::Nothing{}));
}

TEST(BrowserPlaces, NewFolderOpensItsRenameFieldAndTheHeadingRestoresTheSelection) {
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    browser->input(key(Key{U'g'}), rig.state);

    // The FACTORY heading: nothing changes but the selection comes back.
    browser->input(press(PLACE_X, row_y(0)), rig.state);
    EXPECT_EQ(browser->places_list.selected, std::optional<std::size_t>(0));
    EXPECT_TRUE(is(browser->input(release(PLACE_X, row_y(0)), rig.state), reply::Redraw{}));
    EXPECT_EQ(browser->places_list.selected, std::optional<std::size_t>(PADS_ROW));
    EXPECT_EQ(browser->place, Place::user("Pads"));
    EXPECT_EQ(browser->search, "g");

    browser->input(press(PLACE_X, row_y(NEW_FOLDER_ROW)), rig.state);
    Reply made = browser->input(release(PLACE_X, row_y(NEW_FOLDER_ROW)), rig.state);
    const auto* field = opened_panel<TextField>(made);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(browser->place, Place::user("New Folder"));
    EXPECT_TRUE(browser->entries.empty());
    EXPECT_EQ(browser->search, "");
    // "New Folder" sorts between Leads and Pads.
    EXPECT_EQ(browser->places[LEADS_ROW + 1], PlaceRow::of(Place::user("New Folder")));
    EXPECT_EQ(field->rect(), browser->place_row_rect(LEADS_ROW + 1));
    EXPECT_EQ(field->text, "New Folder");
}

TEST(BrowserMends, AThumbDragScrollsAndNeverDragsAPreset) {
    std::vector<PresetPath> many;
    for (int i = 0; i < 20; ++i) many.push_back(PresetPath("Pads", "Pad " + std::to_string(10 + i)));
    Rig rig(FACTORY, many);
    rig.current("Pad 10", Place::user("Pads"));
    auto browser = open(rig);
    const auto g = browser->presets_list.geometry();
    ASSERT_TRUE(g.bar);
    const float thumb_x = 478 + 338 - 6;
    const float thumb_y = (g.thumb_top + g.thumb_bottom) / 2.0f;
    ASSERT_TRUE(browser->preset_at(thumb_x, thumb_y)) << "the thumb lies over a row";

    browser->input(press(thumb_x, thumb_y), rig.state);
    EXPECT_FALSE(browser->pressed);
    browser->input(move(thumb_x, thumb_y + 40), rig.state);
    EXPECT_FALSE(browser->drag);
    const float scrolled = browser->presets_list.scroll;
    EXPECT_GT(scrolled, 0.0f);
    browser->input(release(thumb_x, thumb_y + 40), rig.state);
    EXPECT_FALSE(browser->presets_list.drag);
    browser->input(move(PRESET_X, 400), rig.state);
    browser->input(move(PRESET_X, 170), rig.state);
    EXPECT_EQ(browser->presets_list.scroll, scrolled) << "later moves do not scroll";
    EXPECT_FALSE(browser->drag);
}

TEST(BrowserMends, ARebuildThatShrinksTheListsUnderTheHoverDraws) {
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    browser->input(move(PRESET_X, row_y(1)), rig.state);
    EXPECT_EQ(browser->hover_preset, std::optional<std::size_t>(1));
    // A menu elsewhere removes the folder with its presets.
    {
        const auto guard = browser->shared.borrow_mut();
        EXPECT_TRUE(guard->store->remove_folder("Pads"));
        guard->changed = true;
    }
    EXPECT_TRUE(std::holds_alternative<velloquine::panel::update::Redraw>(browser->update(rig.state)));
    EXPECT_EQ(browser->place, Place::user(std::nullopt));
    auto pixmap = Pixmap::make(1120, 570);
    ASSERT_TRUE(pixmap);
    browser->hover_place = 40;
    EXPECT_NO_THROW(browser->draw(pixmap->view(), Transform::identity()));
    browser->drag = RowPoint{7, PLACE_X, row_y(LEADS_ROW)};
    EXPECT_NO_THROW(browser->draw(pixmap->view(), Transform::identity()));
    EXPECT_TRUE(is(browser->input(release(PLACE_X, row_y(LEADS_ROW)), rig.state), reply::Redraw{}));
}

class BrowserPixels : public ::testing::TestWithParam<float> {};

TEST_P(BrowserPixels, TheDropOutlineIsTheFixedRed) {
    const float s = GetParam();
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    browser->input(press(PRESET_X, row_y(0)), rig.state);
    browser->input(move(PLACE_X + 60, row_y(LEADS_ROW)), rig.state);
    ASSERT_TRUE(browser->drag);
    auto pixmap = Pixmap::make(static_cast<std::uint32_t>(1120 * s), static_cast<std::uint32_t>(570 * s));
    ASSERT_TRUE(pixmap);
    browser->draw(pixmap->view(), Transform::scale(s, s));
    const Rect row = browser->place_row_rect(LEADS_ROW);
    const auto at = [&](float x, float y) {
        return pixmap->pixel(static_cast<std::uint32_t>(x * s), static_cast<std::uint32_t>(y * s));
    };
    EXPECT_EQ(at(row.x + 20, row.y + 0.5f), (Rgba8{226, 38, 46, 255}));   // top edge
    EXPECT_EQ(at(row.x + 0.5f, row.y + 9), (Rgba8{226, 38, 46, 255}));    // left edge
    EXPECT_EQ(at(row.x + 20, row.y + 17.5f), (Rgba8{226, 38, 46, 255}));  // bottom edge
    EXPECT_NE(at(row.x + 20, row.y + 3.0f), (Rgba8{226, 38, 46, 255}));   // inside
}

INSTANTIATE_TEST_SUITE_P(Zooms, BrowserPixels, ::testing::Values(1.0f, 2.0f));

}  // namespace panel_tests
