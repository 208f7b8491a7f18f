/*
 * Drives the preset browser with pointer and key inputs plus the editor state, then checks the
 * reply, the browser's public fields and the preset store. A typical test builds a rig with
 * factory and user presets, makes "Glass" in "Pads" current and opens the browser, which then
 * lists that folder. A press arms a row, a move may turn it into a drag, and a release loads or
 * drops, so the order of inputs matters. Browser, editor and test share one store; a change made
 * directly in it reaches the lists after a rebuild or an update. Coordinates are unscaled editor
 * units.
 */
#include "velloquine/browser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser_fixture.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine_bridge/side.hpp"

namespace {

using browser_fixture::BROWSER;
using browser_fixture::FACTORY;
using browser_fixture::is;
using browser_fixture::PatchyStore;
using browser_fixture::Rig;
using browser_fixture::TABLE;
using velloquine::browser::Place;
using velloquine::browser::PlaceRow;
using velloquine::browser::PresetBrowser;
using velloquine::browser::RowPoint;
using velloquine::editor::EditorState;
using velloquine::editor::presets::browser_for;
using velloquine::editor::presets::PresetIo;
using velloquine::list::List;
using velloquine::panel::Input;
using velloquine::panel::Reply;
using velloquine::presets::MemoryStore;
using velloquine::presets::PresetPath;
using velloquine::presets::SharedStore;
using velloquine::textfield::TextField;
using velloquine_core::draw::Pixmap;
using velloquine_core::draw::Rgba8;
using velloquine_core::draw::Transform;
using velloquine_core::geom::Rect;
using velloquine_core::input::Key;
using velloquine_core::input::NamedKey;
using velloquine_core::input::PointerButton;
using velloquine_testing::DiscardingLink;
namespace raw = velloquine_core::input::raw;
namespace reply = velloquine::panel::reply;
using Which = PointerButton::Which;

// The point is in editor coordinates, not relative to the browser. The button defaults to the
// primary one; the tests of context menus and of the close box pass others.
Input press(float x, float y, Which which = Which::Primary) { return Input{raw::Press{{}, {x, y}, {which, 0}}, 0.0}; }
Input release(float x, float y, Which which = Which::Primary) {
    return Input{raw::Release{{}, {x, y}, {which, 0}}, 0.0};
}
// A move names no button, so whether it continues a drag depends on the press the browser
// remembers from before.
Input move(float x, float y) { return Input{raw::Move{{}, {x, y}}, 0.0}; }
// The last flag marks the key as going down. A key release has to be built by hand with false, as
// the keyboard test does.
Input key(Key k) { return Input{raw::KeyInput{k, {}, true}, 0.0}; }
Input named(NamedKey k) { return key(Key{k}); }

// Row i of the places column and of the preset list, at its middle, while unscrolled.
constexpr float row_y(std::size_t i) { return 155.0f + 18.0f * static_cast<float>(i) + 9.0f; }
// The two x values fall inside the two columns that the geometry test pins down: 330 lies in the
// places column (304 to 474) and 560 in the preset list (478 to 816), both well left of the menu
// zones at the right end of the rows.
constexpr float PLACE_X = 330.0f;
constexpr float PRESET_X = 560.0f;
// The places rows of the user store below: FACTORY, Bass, Init, Keys, USER, Uncategorised,
// Leads, Pads, + New Folder.
constexpr std::size_t ROOT_ROW = 5;
constexpr std::size_t LEADS_ROW = 6;
constexpr std::size_t PADS_ROW = 7;
constexpr std::size_t NEW_FOLDER_ROW = 8;

// Within "Pads", Glass is row 0 and Grain is row 1; the tests below address them by those numbers.
// "Leads" holds a single preset and Aqua sits in the root.
const std::vector<PresetPath> USER = {{std::nullopt, "Aqua"}, {"Pads", "Glass"}, {"Pads", "Grain"}, {"Leads", "Saw"}};

// The engine link of a state whose sent events a test reads.
class RecordingLink final : public velloquine_bridge::link::EngineLink {
public:
    // The vector is shared because the link itself is moved into the editor state; the test keeps
    // its own pointer to read or clear the events afterwards.
    explicit RecordingLink(std::shared_ptr<std::vector<velloquine_bridge::event::EngineEvent>> sent)
        : sent_(std::move(sent)) {}
    void send(const velloquine_bridge::event::EngineEvent& event) override { sent_->push_back(event); }
    void poll_host(velloquine_bridge::link::HostSink) override {}
    void load(std::span<const float>) override {}
    // The reference points into the telemetry_ member, so it is valid for as long as the link
    // lives.
    velloquine_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }

private:
    std::shared_ptr<std::vector<velloquine_bridge::event::EngineEvent>> sent_;
    velloquine_bridge::side::Telemetry telemetry_ = velloquine_bridge::side::telemetry_with_frame(0);
};

// Overrides the one answer the footer labels depend on. Setting an instance at all adds Export and
// Import, and a true answer adds Share between Import and Random.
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
    // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value. A null browser is therefore still handed back to the caller.
    EXPECT_NE(browser, nullptr);
    return browser;
}

// Counts the PresetLoaded events and skips the others, so unrelated traffic on the link does not
// disturb a test. The cast turns the signed result of count_if into the unsigned type the tests
// compare with.
std::size_t loads(const std::vector<velloquine_bridge::event::EngineEvent>& sent) {
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [](const auto& e) {
        return e.tag == velloquine_bridge::event::EventTag::PresetLoaded;
    }));
}

// Gives null both when the reply opens nothing and when it opens a panel of another type. The
// pointer is borrowed from the reply, which still owns the panel, so callers keep the reply in a
// named variable; the non-const reference parameter rules out temporaries.
template <typename T>
T* opened_panel(Reply& reply) {
    auto* open = std::get_if<reply::Open>(&reply.kind);
    return open == nullptr ? nullptr : dynamic_cast<T*>(open->panel.get());
}

// The regions interlock: the places column ends at 304 + 170 = 474 and the preset list starts 4
// later at 478; both lists end at 152 + 264 = 416, where the status area begins; the search box
// ends at 305 + 484 = 789, 4 short of the close box. Changing one number means changing its
// neighbours.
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
    // Width and height are limited separately. For 400 x 300 the browser gets 400 - 16 = 384 by
    // 300 - 16 = 284 instead of 520 x 320. In the second case the height rounds as well: (571 -
    // 320) / 2 = 125.5 becomes 126.
    const Case cases[] = {
        {1120, 570, {300, 125, 520, 320}},
        {1121, 571, {301, 126, 520, 320}},  // (1121 - 520) / 2 = 300.5
        {400, 300, {8, 8, 384, 284}},       // 8 clear of the edges of a smaller editor
    };
    for (const auto& c : cases) {
        const velloquine_core::layout::Layout layout{{}, {}, {c.w, c.h}};
        EditorState state{layout, TABLE, {}, std::make_unique<DiscardingLink>()};
        // A state without presets has nothing to browse, so browser_for answers null. The same
        // state yields a browser once set_presets has been called.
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
        // The service is set before the browser is opened, so the labels are checked as they stand
        // at opening.
        rig.state.set_preset_io(c.io);
        const auto browser = open(rig);
        EXPECT_EQ(browser->footer_labels(), c.labels);
        // One row against the right edge, in label order, 4 apart.
        const std::size_t n = c.labels.size();
        // The row is anchored at the right: the last button ends about 5 inside the browser's
        // edge, and further labels extend the row to the left.
        const Rect last = browser->footer_button(n - 1);
        EXPECT_NEAR(last.x + last.w, BROWSER.x + BROWSER.w - 5.0f, 1.0f);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const Rect a = browser->footer_button(i);
            // Accepts gaps from 3 to 6, which leaves room for rounding positions and widths to
            // whole units around the nominal 4.
            EXPECT_NEAR(browser->footer_button(i + 1).x - (a.x + a.w), 4.5f, 1.5f);
        }
        // The status area gives way to the buttons: its width is what remains left of the first
        // one, so a longer row of labels shortens it.
        EXPECT_EQ(browser->status_rect().w, browser->footer_button(0).x - BROWSER.x - 5.0f);
    }
}

TEST(BrowserFooter, TooNarrowButtonsShrinkByOneFactor) {
    Rig rig;
    rig.state.set_preset_io(std::make_shared<SharingIo>(true));
    const Rect narrow{10, 10, 200, 200};
    // Built directly instead of through browser_for, which would choose the rectangle from the
    // editor's size. The SharedStore wraps the session's own store, so both see the same presets.
    PresetBrowser browser(narrow, std::make_unique<SharedStore>(rig.state.preset_session->store), FACTORY, rig.state);
    const auto& labels = browser.footer_labels();
    const auto lettering = velloquine::tooltip::Lettering::shared();
    float total = 0.0f;
    // Each label claims its text width plus 16 for the button's padding and 4 for the gap, hence
    // 20.
    for (const auto& label : labels) total += lettering.width(label, 11.0f, 1.0f) + 20.0f;
    const float g = (narrow.w - 6.0f) / total;
    // Guards the premise: with a factor of 1 or more the labels would fit and the shrinking below
    // would not be tested.
    ASSERT_LT(g, 1.0f);
    float right = 0.0f;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const Rect b = browser.footer_button(i);
        // Padding and text shrink by the same factor, and the width is rounded down so that the
        // row cannot outgrow the space.
        EXPECT_EQ(b.w, std::floor(g * (lettering.width(labels[i], 11.0f, 1.0f) + 16.0f))) << labels[i];
        EXPECT_GE(b.x, narrow.x) << labels[i];
        if (i > 0) {
            EXPECT_GT(b.x, right) << "no overlap";
        }
        right = b.x + b.w;
    }
    // The right margin is 1 for the frame plus one gap, and that gap shrinks by the factor as
    // well.
    EXPECT_NEAR(right, narrow.x + narrow.w - 1.0f - 4.0f * g, 1.0f);
}

TEST(BrowserPresses, CloseBoxFactoryRowsAndTheMenuZone) {
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    ASSERT_EQ(browser->entries.size(), 2u);

    // The point (805, 130) lies in the close box (793, 126, 26, 26). Closing does not depend on
    // the button, unlike the rows, where a secondary press asks for a menu.
    for (const Which which : {Which::Primary, Which::Secondary, Which::Middle, Which::Other}) {
        EXPECT_TRUE(is(browser->input(press(805, 130, which), rig.state), reply::Close{}));
    }

    // A right press on a factory preset opens nothing.
    browser->place = Place::factory("Bass");
    // Assigning place alone leaves the listed entries as they were; without this call the press
    // would still hit a preset of "Pads".
    browser->rebuild_presets(rig.state);
    EXPECT_TRUE(is(browser->input(press(PRESET_X, row_y(0), Which::Secondary), rig.state), reply::Redraw{}));
    // On the root and a heading neither.
    EXPECT_TRUE(is(browser->input(press(PLACE_X, row_y(ROOT_ROW), Which::Secondary), rig.state), reply::Redraw{}));
    // Row 0 is the FACTORY heading. It belongs to no folder that could be renamed or deleted, so
    // no menu opens.
    EXPECT_TRUE(is(browser->input(press(PLACE_X, row_y(0), Which::Secondary), rig.state), reply::Redraw{}));

    browser->place = Place::user("Pads");
    browser->rebuild_presets(rig.state);
    // The right edge computed next holds for a list without a scroll bar, so this has to be
    // settled before the menu zone is measured from it.
    ASSERT_FALSE(browser->presets_list.geometry().bar);
    const float end = BROWSER.x + BROWSER.w - 5.0f;  // the preset rows' right edge

    // 10 from the end: the menu, at the pointer.
    Reply menu = browser->input(press(end - 10, row_y(1)), rig.state);
    const auto* list = opened_panel<List>(menu);
    ASSERT_NE(list, nullptr);
    // The menu's top left corner is the pointer itself. Its height is three rows of 18 plus 6, so
    // 60; the folder menu with two rows comes to 42.
    EXPECT_EQ(list->rect(), (Rect{end - 10, row_y(1), 150, 60}));
    EXPECT_EQ(list->items, (std::vector<std::string>{"Rename", "Move to\u2026", "Delete"}));
    // A press that opens a menu must not also arm a drag, or the next move would carry the preset
    // off.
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
    // The view is 1120 x 570. At y = 540 a menu 60 high would reach 600, so it is flipped to end
    // at the pointer: 540 - 60 = 480. At x = 1110 it is shifted instead, to 1120 - 2 - 150 = 968.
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
    // The menu's bottom edge meets the button's top: with the footer at 420 and a height of 42 it
    // starts at 378.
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
    // The threshold is strict: a distance of exactly 4 still counts as a click, and 4.1 is the
    // first step tried that starts a drag.
    browser->input(move(PRESET_X + 4, row_y(1)), rig.state);
    EXPECT_FALSE(browser->drag) << "4 px is not a drag";
    Reply step = browser->input(move(PRESET_X + 4.1f, row_y(1)), rig.state);
    ASSERT_TRUE(browser->drag) << "4.1 px is";
    EXPECT_TRUE(is(step, reply::Damage{}));

    // Over its own folder there is no target; the release drops nothing.
    browser->input(move(PLACE_X, row_y(PADS_ROW)), rig.state);
    // Dropping a preset where it already is would change nothing, so its own folder is no target.
    // The release still ends the drag, and Grain stays in place.
    EXPECT_FALSE(browser->drop_target(*browser->drag));
    EXPECT_TRUE(is(browser->input(release(PLACE_X, row_y(PADS_ROW)), rig.state), reply::Redraw{}));
    EXPECT_FALSE(browser->drag);
    EXPECT_TRUE(rig.shared().borrow()->store->exists(PresetPath("Pads", "Grain")));

    // Onto "Uncategorised": into the root. The browser shows the root.
    browser->input(press(PRESET_X, row_y(1)), rig.state);
    // One long move is enough: it passes the threshold and reaches the target in the same step.
    browser->input(move(PLACE_X, row_y(ROOT_ROW)), rig.state);
    ASSERT_TRUE(browser->drop_target(*browser->drag));
    EXPECT_EQ(browser->drop_target(*browser->drag)->row, ROOT_ROW);
    EXPECT_TRUE(is(browser->input(release(PLACE_X, row_y(ROOT_ROW)), rig.state), reply::Redraw{}));
    EXPECT_TRUE(rig.shared().borrow()->store->exists(PresetPath(std::nullopt, "Grain")));
    // The browser goes to the folder of the dropped preset even though Grain is not current; the
    // editor's current_place stays at "Pads", because it belongs to Glass.
    EXPECT_EQ(browser->place, Place::user(std::nullopt));
    EXPECT_EQ(rig.state.current_place, Place::user("Pads")) << "not the current preset";

    // The current preset, dropped on Leads: the browser and the editor follow it there.
    browser->place = Place::user("Pads");
    // After place is set by hand both columns are stale, so both are rebuilt. Grain has left,
    // which makes Glass the sole entry of "Pads", at row 0.
    browser->rebuild_places();
    browser->rebuild_presets(rig.state);
    browser->input(press(PRESET_X, row_y(0)), rig.state);  // Glass
    browser->input(move(PLACE_X, row_y(LEADS_ROW)), rig.state);
    browser->input(release(PLACE_X, row_y(LEADS_ROW)), rig.state);
    // Moving the current preset has to update the editor's own record too; otherwise it would go
    // on naming "Pads", where Glass no longer exists.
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
    // The outline's damage is the row rectangle grown by 2 on each side: the Leads row at (305,
    // 263, 168, 18) becomes (303, 261, 172, 22).
    EXPECT_EQ(before[0], (Rect{303, 155 + 18 * 6 - 2, 172, 22}));
    const Rect ghost = *browser->ghost_rect(*browser->drag);
    // The ghost hangs 10 to the right of the pointer and 9 above it, half a row, so that it is
    // level with the pointer.
    EXPECT_EQ(ghost.x, PLACE_X + 10);
    EXPECT_EQ(ghost.y, row_y(LEADS_ROW) - 9);
    Reply step = browser->input(move(PLACE_X, row_y(ROOT_ROW)), rig.state);
    const auto* damage = std::get_if<reply::Damage>(&step.kind);
    ASSERT_NE(damage, nullptr);
    // A step repaints where the outline and ghost were before where they are now, in that order.
    // Leaving out the old rectangles would leave a trail on the screen.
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
    // Factory presets come first, then the user's root, then the folders by name: Aqua, then Saw
    // from Leads, then Glass and Grain from Pads.
    EXPECT_EQ(names, (std::vector<std::string>{"Deep Bass", "Aqua", "Saw", "Glass", "Grain"}));
    EXPECT_EQ(browser->presets_list.items[0], "Deep Bass  \u00B7  Factory \u00B7 Bass");
    EXPECT_EQ(browser->presets_list.selected, std::optional<std::size_t>(3)) << "the current preset";

    EXPECT_TRUE(is(browser->input(named(NamedKey::ArrowDown), rig.state), reply::Redraw{}));
    // The arrow moves the selection from row 3 to row 4, which is Grain, while Glass stays current
    // until Enter is pressed.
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

    // Loading has to be a single undo step, so the number of undo groups is noted here and
    // compared after the click.
    const std::size_t groups = rig.state.model.undo_stack.undo.size();
    browser->input(press(PRESET_X, row_y(1)), rig.state);
    EXPECT_TRUE(is(browser->input(release(PRESET_X, row_y(1)), rig.state), reply::Redraw{}));
    EXPECT_EQ(loads(*sent), 1u);
    EXPECT_EQ(rig.state.model.undo_stack.undo.size(), groups + 1);
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Grain"));
    EXPECT_EQ(rig.state.current_place, Place::user("Pads"));
    // A successful load clears whatever message stood in the status area, here the one set through
    // say above.
    EXPECT_EQ(browser->shared.borrow()->message, std::nullopt);
    EXPECT_FALSE(rig.state.modified);

    // A press that turns into a drag loads nothing.
    sent->clear();
    browser->input(press(PRESET_X, row_y(0)), rig.state);
    // The move covers (30, 20), about 36 units, well past the drag threshold, yet stays over the
    // preset list, where there is no folder to drop on.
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
    // Only the start is compared, since the rest is the parser's own wording.
    EXPECT_TRUE(message->starts_with("\u201CGrain\u201D: ")) << *message;
    EXPECT_EQ(loads(*sent), 0u);
    // Two presets are listed, so row 9 is past the end: nothing is loaded and nothing needs
    // repainting.
    EXPECT_TRUE(is(browser->load(9, rig.state), reply::Nothing{}));
}

TEST(BrowserLoading, AListedPresetThatCannotBeReadSaysWhy) {
    Rig rig(FACTORY, {{"Pads", "bad one"}, {"Pads", "Glass"}}, {}, std::make_unique<PatchyStore>());
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    // Pins the row numbers: the load below relies on the unreadable preset being row 0.
    ASSERT_EQ(browser->presets_list.items, (std::vector<std::string>{"bad one", "Glass"}));
    EXPECT_TRUE(is(browser->load(0, rig.state), reply::Redraw{}));
    EXPECT_EQ(browser->shared.borrow()->message, std::optional<std::string>("\u201Cbad one\u201D: not UTF-8 text"));
    // A failed read must leave the editor as it was: Glass stays current and the state does not
    // become modified.
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Glass"));
    EXPECT_FALSE(rig.state.modified);
}

TEST(BrowserPlaces, NewFolderOpensItsRenameFieldAndTheHeadingRestoresTheSelection) {
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    // Puts text into the search first, so that the test can tell a press on a heading, which keeps
    // the search, from creating a folder, which empties it.
    browser->input(key(Key{U'g'}), rig.state);

    // The FACTORY heading: nothing changes but the selection comes back.
    browser->input(press(PLACE_X, row_y(0)), rig.state);
    // The list selects whatever row is pressed, headings included. The release finds that the row
    // is no place and sets the selection back to "Pads".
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
    // The rename field has to cover the new folder's own row, 7, which pushes "Pads" down to 8; a
    // row number taken before the rebuild would put the field elsewhere.
    EXPECT_EQ(field->rect(), browser->place_row_rect(LEADS_ROW + 1));
    EXPECT_EQ(field->text, "New Folder");
}

TEST(BrowserMends, AThumbDragScrollsAndNeverDragsAPreset) {
    std::vector<PresetPath> many;
    many.reserve(20);
    // Numbering from 10 to 29 keeps two digits in each name, so sorting by text gives the numeric
    // order. Twenty rows of 18 need 360 and the list is 264 high, so a scroll bar appears.
    for (int i = 0; i < 20; ++i) many.push_back(PresetPath("Pads", "Pad " + std::to_string(10 + i)));
    Rig rig(FACTORY, many);
    rig.current("Pad 10", Place::user("Pads"));
    auto browser = open(rig);
    const auto g = browser->presets_list.geometry();
    ASSERT_TRUE(g.bar);
    const float thumb_x = 478 + 338 - 6;
    const float thumb_y = (g.thumb_top + g.thumb_bottom) / 2.0f;
    // This makes the case a real conflict: the same point is both thumb and preset row, and the
    // thumb has to win.
    ASSERT_TRUE(browser->preset_at(thumb_x, thumb_y)) << "the thumb lies over a row";

    browser->input(press(thumb_x, thumb_y), rig.state);
    EXPECT_FALSE(browser->pressed);
    // Forty units would be more than enough to start a preset drag had the press armed one.
    browser->input(move(thumb_x, thumb_y + 40), rig.state);
    EXPECT_FALSE(browser->drag);
    const float scrolled = browser->presets_list.scroll;
    EXPECT_GT(scrolled, 0.0f);
    browser->input(release(thumb_x, thumb_y + 40), rig.state);
    // The release must reach the list as well, or the list would go on scrolling with each later
    // move.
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
        // The block ends the mutable borrow before update looks at the same shared state. Setting
        // changed is what tells update to rebuild the lists.
        const auto guard = browser->shared.borrow_mut();
        EXPECT_TRUE(guard->store->remove_folder("Pads"));
        guard->changed = true;
    }
    EXPECT_TRUE(std::holds_alternative<velloquine::panel::update::Redraw>(browser->update(rig.state)));
    // The folder being shown no longer exists, so the browser falls back to the root, which holds
    // Aqua alone; the hover on row 1 now points past its end.
    EXPECT_EQ(browser->place, Place::user(std::nullopt));
    auto pixmap = Pixmap::make(1120, 570);
    ASSERT_TRUE(pixmap);
    // Plants row numbers beyond the lists, here in the hover and below in a drag from row 7.
    // Drawing has to tolerate them, and so does the release, which then moves nothing.
    browser->hover_place = 40;
    EXPECT_NO_THROW(browser->draw(pixmap->view(), Transform::identity()));
    browser->drag = RowPoint{7, PLACE_X, row_y(LEADS_ROW)};
    EXPECT_NO_THROW(browser->draw(pixmap->view(), Transform::identity()));
    EXPECT_TRUE(is(browser->input(release(PLACE_X, row_y(LEADS_ROW)), rig.state), reply::Redraw{}));
}

// The parameter is the zoom: the factor from editor units to device pixels.
class BrowserPixels : public ::testing::TestWithParam<float> {};

TEST_P(BrowserPixels, TheDropOutlineIsTheFixedRed) {
    const float s = GetParam();
    Rig rig(FACTORY, USER);
    rig.current("Glass", Place::user("Pads"));
    auto browser = open(rig);
    browser->input(press(PRESET_X, row_y(0)), rig.state);
    // The ghost starts 10 right of the pointer, at 400, which keeps it clear of the sampled points
    // near x = 325.
    browser->input(move(PLACE_X + 60, row_y(LEADS_ROW)), rig.state);
    ASSERT_TRUE(browser->drag);
    auto pixmap = Pixmap::make(static_cast<std::uint32_t>(1120 * s), static_cast<std::uint32_t>(570 * s));
    ASSERT_TRUE(pixmap);
    browser->draw(pixmap->view(), Transform::scale(s, s));
    const Rect row = browser->place_row_rect(LEADS_ROW);
    // Scales an editor point and truncates it to a device pixel. With the bottom edge at 263 +
    // 17.5 = 280.5, zoom 1 reads row 280 and zoom 2 reads row 561, in both cases the last one of
    // the place row.
    const auto at = [&](float x, float y) {
        return pixmap->pixel(static_cast<std::uint32_t>(x * s), static_cast<std::uint32_t>(y * s));
    };
    EXPECT_EQ(at(row.x + 20, row.y + 0.5f), (Rgba8{226, 38, 46, 255}));   // top edge
    EXPECT_EQ(at(row.x + 0.5f, row.y + 9), (Rgba8{226, 38, 46, 255}));    // left edge
    EXPECT_EQ(at(row.x + 20, row.y + 17.5f), (Rgba8{226, 38, 46, 255}));  // bottom edge
    // Three units inside the edge the colour must differ, which shows an outline and not a filled
    // row.
    EXPECT_NE(at(row.x + 20, row.y + 3.0f), (Rgba8{226, 38, 46, 255}));   // inside
}

INSTANTIATE_TEST_SUITE_P(Zooms, BrowserPixels, ::testing::Values(1.0f, 2.0f));

}  // namespace
