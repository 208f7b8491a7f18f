#include "velloquine/browser.hpp"

#include <gtest/gtest.h>

#include <array>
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
