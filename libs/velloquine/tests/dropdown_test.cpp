/*
 * Checks where a drop-down menu opens, which row it marks and what choosing a row does, and how
 * the closed field picks and paints its label. The first tests call menu() directly on an editor
 * state built from a small hand-made layout and parameter table, with a link that records engine
 * events in sent. The field tests draw into small pixmaps and compare pixels with a field that has
 * no labels. The last tests send presses and keys through the editor view, so opening, closing and
 * the events sent are seen as a whole. A menu reads the parameter's value when it is built, so a
 * test sets the value first.
 */
#include "velloquine/dropdown.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live_fixture.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine_testing/product.hpp"

namespace {

using velloquine::dropdown::DropDownField;
using velloquine::list::List;
using velloquine::panel::Input;
using velloquine::panel::Reply;
using velloquine_bridge::event::EngineEvent;
using velloquine_core::draw::Pixmap;
using velloquine_core::draw::Rgba8;
using velloquine_core::draw::Transform;
using velloquine_core::geom::Rect;
using velloquine_core::layout::ControlKind;
using velloquine_core::layout::ControlSpec;
using velloquine_core::layout::KindCode;
using velloquine_core::layout::Layout;
using velloquine_model::param::ParamSpec;
namespace raw = velloquine_core::input::raw;

constexpr std::array<std::string_view, 5> WAVES = {"Sine", "Tri", "Saw", "Pulse", "Noise"};

// "S1" to "S30", kept alive for the table's string views.
const std::array<std::string, 30> STEP_TEXTS = [] {
    std::array<std::string, 30> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = "S" + std::to_string(i + 1);
    return out;
}();
// Must stay below STEP_TEXTS and above TABLE: within one source file these are initialised in
// order of definition, and the views point into the strings of STEP_TEXTS.
const std::array<std::string_view, 30> STEPS = [] {
    std::array<std::string_view, 30> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = STEP_TEXTS[i];
    return out;
}();

// Each entry's index is also its id, and the tests use that number for model.values too. Wave
// starts at 1, which is the row found selected before a choice is made. Level is given no steps,
// so its menu has no rows.
const std::array<ParamSpec, 4> TABLE = [] {
    std::array<ParamSpec, 4> t{};
    t[0] = ParamSpec::stepped("Wave", WAVES, 1.0f, 0);
    t[1] = ParamSpec::stepped("Step", STEPS, 0.0f, 1);
    t[2] = ParamSpec::toggle("Sync", 0.0f, 2);
    t[3].name = "Level";
    t[3].id = 3;
    return t;
}();

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr ControlKind DROP = ControlKind::of(KindCode::Dropdown);

// Control ids in layout order; each names the parameter in its comment.
enum : velloquine_core::layout::ControlId { FIVE, THIRTY_LOW, THIRTY_HIGH, TWO, PLAIN, RIGHT, LOW_FITS, NAN_X };

// Entries stand in the order of the ids above, and the rig's list of bindings follows the same
// order. A new control has to be added in all three places.
const std::array<ControlSpec, 8> CONTROLS = {
    ControlSpec{{100, 100, 120, 20}, "five", nullptr, DROP, FIVE, {}},                // Wave
    ControlSpec{{400, 500, 120, 20}, "thirty_low", nullptr, DROP, THIRTY_LOW, {}},    // Step
    ControlSpec{{400, 200, 120, 20}, "thirty_high", nullptr, DROP, THIRTY_HIGH, {}},  // Step
    ControlSpec{{10, 10, 60, 20}, "two", nullptr, DROP, TWO, {}},                     // Sync
    ControlSpec{{700, 100, 10, 20}, "plain", nullptr, DROP, PLAIN, {}},               // Level
    ControlSpec{{1100, 300, 20, 20}, "right", nullptr, DROP, RIGHT, {}},              // Wave
    ControlSpec{{400, 450, 120, 20}, "low_fits", nullptr, DROP, LOW_FITS, {}},        // Wave
    ControlSpec{{NaN, 300, 120, 20}, "nan_x", nullptr, DROP, NAN_X, {}},              // Wave
};
// The editor is 1120 by 570. Menus keep 2 px from the right edge, hence the 1118 in the expected
// rectangles.
const Layout LAYOUT{CONTROLS, {}, {1120, 570}};

// The link inside state writes to sent, so sent is declared first and outlives it.
struct Rig {
    std::vector<EngineEvent> sent;
    std::optional<velloquine::editor::EditorState> state;

    Rig() {
        std::vector<std::unique_ptr<velloquine_model::binding::Binding>> bindings;
        // One parameter per control, in layout order: the fifth entry, 3, ties PLAIN to Level.
        for (const std::uint32_t p : {0u, 1u, 1u, 2u, 3u, 0u, 0u, 0u}) {
            bindings.push_back(std::make_unique<live_fixture::Bound>(std::vector<std::uint32_t>{p}));
        }
        auto area = velloquine_bridge::side::telemetry_with_frame(0);
        state.emplace(LAYOUT, TABLE, std::move(bindings),
                      std::make_unique<live_fixture::TapLink>(sent, std::move(area.reader)));
        // Drops whatever was sent while the state was being built, so a test counts only its own
        // events.
        sent.clear();
    }
};

// The menu width that the labels alone ask for, measured at scale 1. With no labels it is 26, the
// width expected for the continuous parameter.
float widest_plus_26(std::span<const std::string_view> labels) {
    float widest = 0;
    for (const auto label : labels)
        widest = std::fmax(widest, velloquine::tooltip::Lettering::shared().width(label, 11, 1));
    return widest + 26;
}

TEST(DropdownMenu, Placement) {
    const float wave_w = widest_plus_26(WAVES);
    // The expected rectangles rest on these bounds: the 120 px fields must be wider than the Wave
    // labels need, while the 20 px field at the right edge must be narrower.
    ASSERT_GT(wave_w, 26);
    ASSERT_LT(wave_w, 120);
    // A menu is 18 px per row plus 6, so 5 rows give 96, and 12 rows, the most shown at once, give
    // 222. It starts 2 px below its field: 100 + 20 + 2 = 122. For the field at y 500 that would
    // end at 744, past 570, so it ends 2 px above the field instead: 500 - 2 - 222 = 276. The
    // field at 450 still opens downward, since 472 + 96 = 568.
    const struct {
        const char* name;
        velloquine_core::layout::ControlId control;
        std::uint32_t param;
        Rect rect;
        std::size_t rows;
    } cases[] = {
        {"5 steps below", FIVE, 0, {100, 122, 120, 96}, 5},
        {"30 steps: 12 rows, 222 high below", THIRTY_HIGH, 1, {400, 222, 120, 222}, 30},
        {"30 steps near the bottom open upward", THIRTY_LOW, 1, {400, 276, 120, 222}, 30},
        {"2 steps", TWO, 2, {10, 32, 60, 42}, 2},
        {"continuous: one empty row, 26 wide", PLAIN, 3, {700, 122, 26, 24}, 0},
        {"at the right edge, pulled in", RIGHT, 0, {1118 - wave_w, 322, wave_w, 96}, 5},
        {"low, but 4 rows fit below", LOW_FITS, 0, {400, 472, 120, 96}, 5},
        {"NaN x: against the right edge", NAN_X, 0, {998, 322, 120, 96}, 5},
    };
    Rig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const List menu = velloquine::dropdown::menu(*rig.state, c.control, c.param, 1.0f);
        EXPECT_EQ(menu.rect(), c.rect);
        EXPECT_EQ(menu.items.size(), c.rows);
    }
}

TEST(DropdownMenu, TheWidestLabelSetsTheWidthWithinTheEditor) {
    Rig rig;
    // Measured at the device scale: zoom 2 may measure a little differently.
    const List menu = velloquine::dropdown::menu(*rig.state, RIGHT, 1, 2.0f);
    // The menu was asked for parameter 1 although RIGHT is bound to 0. The expected width comes
    // from the Step labels, so the argument decides the rows, not the binding.
    float widest = 0;
    for (const auto label : STEPS)
        widest = std::fmax(widest, velloquine::tooltip::Lettering::shared().width(label, 11, 2));
    EXPECT_EQ(menu.rect().w, widest + 26);
    EXPECT_EQ(menu.rect().x, 1118 - menu.rect().w);
}

TEST(DropdownMenu, SelectsTheCurrentRowAndCentresIt) {
    // Halves round away from zero; rounding to even would turn 2.5 into 2. The scroll puts the
    // row's middle at the middle of the 216 px shown: row * 18 + 9 - 108, so row 20 gives 261. It
    // is held between 0 and the content height less 216: row 2 would give -63 and becomes 0, and
    // row 29 would give 423 and becomes 324.
    const struct {
        const char* name;
        velloquine_core::layout::ControlId control;
        std::uint32_t param;
        float value;
        std::optional<std::size_t> selected;
        float scroll;
    } cases[] = {
        {"2.5 rounds away from zero", FIVE, 0, 2.5f, 3, 0},
        {"negative gives 0", FIVE, 0, -1.0f, 0, 0},
        {"NaN gives 0", FIVE, 0, NaN, 0, 0},
        {"at n: none", FIVE, 0, 5.0f, std::nullopt, 0},
        {"past n: none", FIVE, 0, 1e30f, std::nullopt, 0},
        {"near the top: not scrolled", THIRTY_HIGH, 1, 2.0f, 2, 0},
        {"centred", THIRTY_HIGH, 1, 20.0f, 20, 20 * 18 - 99},
        {"the last row: scrolled to the end", THIRTY_HIGH, 1, 29.0f, 29, 540 - 216},
    };
    Rig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig is shared by the cases, so each one overwrites the value before its menu is
        // built.
        rig.state->model.values[c.param] = c.value;
        const List menu = velloquine::dropdown::menu(*rig.state, c.control, c.param, 1.0f);
        EXPECT_EQ(menu.selected, c.selected);
        EXPECT_EQ(menu.scroll, c.scroll);
    }
}

TEST(DropdownMenu, ChoosingARowIsOneGestureAndOneUndoStepAndCloses) {
    Rig rig;
    auto& state = *rig.state;
    const std::size_t undo_before = state.model.undo_stack.undo.size();
    List menu = velloquine::dropdown::menu(state, FIVE, 0, 1.0f);
    ASSERT_EQ(menu.selected, 1u);
    // The middle of row 3: 122 for the menu's top, 3 of padding, three rows of 18 and half a row,
    // 188 in all.
    const float y = menu.rect().y + 3 + 3 * 18 + 9;
    EXPECT_TRUE(std::holds_alternative<velloquine::panel::reply::Redraw>(
        menu.input({raw::Press{{}, {150, y}, {}}, 0.0}, state).kind));
    // The press only asked for a redraw; the choice is made on the release. No panel stack is
    // involved here, so the reply itself is what shows that the menu wants to close.
    const Reply reply = menu.input({raw::Release{{}, {150, y}, {}}, 0.0}, state);
    EXPECT_TRUE(std::holds_alternative<velloquine::panel::reply::Close>(reply.kind));
    EXPECT_EQ(state.model.values[0], 3.0f);
    const std::vector<EngineEvent> want{EngineEvent::begin_gesture(0), EngineEvent::set_param(0, 3.0f),
                                        EngineEvent::end_gesture(0)};
    // An assertion that stops the test, because the loop indexes sent by the length of want.
    ASSERT_EQ(rig.sent.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(rig.sent[i].tag, want[i].tag) << i;
        EXPECT_EQ(rig.sent[i].arg, want[i].arg) << i;
        EXPECT_EQ(rig.sent[i].value, want[i].value) << i;
    }
    EXPECT_EQ(state.model.undo_stack.undo.size(), undo_before + 1);
    EXPECT_FALSE(state.model.gesture_open());
    // A single undo returns to the starting value 1, so the gesture left no second step behind.
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(state.model.values[0], 1.0f);
}

TEST(DropDownField, LabelIndex) {
    const struct {
        float value;
        std::uint16_t steps;
        std::size_t index;
    } cases[] = {
        {0.5f, 5, 2}, {0.625f, 5, 3}, {1.0f, 5, 4}, {7.0f, 5, 4}, {-3.0f, 5, 0},
        {NaN, 5, 0},  {0.9f, 0, 0},   {0.9f, 1, 0}, {0.5f, 2, 1}, {1.0f, 30, 29},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velloquine::dropdown::label_index(c.value, c.steps), c.index) << c.value << " of " << c.steps;
    }
}

// Draws a field at (10, 10, 120, 20) into a fresh 140 x 40 pixmap at zoom s.
Pixmap draw_field(std::vector<std::string_view> labels, velloquine_core::widget::ControlState cs, float s = 1) {
    auto pixmap = Pixmap::make(static_cast<std::uint32_t>(140 * s), static_cast<std::uint32_t>(40 * s));
    DropDownField field(std::move(labels), velloquine::tooltip::Lettering::shared());
    field.draw(pixmap->view(), Rect{10, 10, 120, 20}, Transform::scale(s, s), cs);
    // The pixmap sits inside the wrapper that make() returned, so it is not moved out on return
    // without an explicit std::move.
    return std::move(*pixmap);
}

// Compares full-height columns from up to but not including to. Both pixmaps need the same height
// and at least to columns; an empty range counts as equal.
bool same_columns(const Pixmap& a, const Pixmap& b, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t y = 0; y < a.height(); ++y) {
        for (std::uint32_t x = from; x < to; ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
        }
    }
    return true;
}

TEST(DropDownField, FaceColoursAndLabel) {
    EXPECT_EQ(velloquine::dropdown::hovered_face(velloquine::theme::Theme{}),
              (velloquine::theme::Rgba8{40, 40, 43, 255}));
    for (const float s : {1.0f, 2.0f}) {
        SCOPED_TRACE(s);
        // Turns a point in field units into a device pixel, so the same coordinates serve both
        // scales. The point (100, 20) used below lies on the face, left of the arrow square.
        const auto at = [s](const Pixmap& p, float x, float y) {
            return p.pixel(static_cast<std::uint32_t>(x * s), static_cast<std::uint32_t>(y * s));
        };
        velloquine_core::widget::ControlState cs;
        cs.steps = 5;
        cs.value = 0.5f;
        cs.hovered = true;
        EXPECT_EQ(at(draw_field({}, cs, s), 100, 20), (Rgba8{40, 40, 43, 255}));
        cs.hovered = false;
        cs.pressed = true;
        EXPECT_EQ(at(draw_field({}, cs, s), 100, 20), (Rgba8{40, 40, 43, 255}));
        cs.pressed = false;
        // The reference for the label checks: the same state with face and arrow but no text, so
        // any differing pixel comes from the label.
        const Pixmap bare = draw_field({}, cs, s);
        EXPECT_EQ(at(bare, 100, 20), (Rgba8{24, 24, 27, 255}));

        // Label 2 is drawn from x + 6; labels that do not reach index 2 draw nothing.
        const Pixmap labelled = draw_field({"A", "B", "Crescendo"}, cs, s);
        EXPECT_FALSE(
            same_columns(labelled, bare, static_cast<std::uint32_t>(16 * s), static_cast<std::uint32_t>(40 * s)));
        EXPECT_TRUE(same_columns(draw_field({"A", "B"}, cs, s), bare, 0, bare.width()));
        // A label too long for the field stops before the arrow square (the last min(h, 16)).
        const Pixmap long_label = draw_field({"A", "B", "An extremely long label that runs past the arrow"}, cs, s);
        // The field spans x 10 to 130 and the arrow square takes the last 16, so it starts at 114.
        // The check after this one makes sure the text does run close to it and is not cut off
        // much earlier.
        EXPECT_TRUE(same_columns(long_label, bare, static_cast<std::uint32_t>(114 * s), bare.width()));
        EXPECT_FALSE(
            same_columns(long_label, bare, static_cast<std::uint32_t>(100 * s), static_cast<std::uint32_t>(114 * s)));
    }
}

TEST(DropDownField, StepsZeroShowsLabelZero) {
    velloquine_core::widget::ControlState cs;
    cs.value = 0.8f;
    const Pixmap bare = draw_field({}, cs);
    // steps is left at its default here, and the value 0.8 still leads to label 0. The NaN case
    // below reaches the same label with 4 steps.
    EXPECT_FALSE(same_columns(draw_field({"Only"}, cs), bare, 0, bare.width()));
    cs.value = NaN;
    cs.steps = 4;
    EXPECT_FALSE(same_columns(draw_field({"Only"}, cs), bare, 0, bare.width()));
}

// Through the editor view over the test product.
namespace through_the_view {

namespace vt = velloquine_testing;
using velloquine::editor::EditorView;
using velloquine_bridge::event::EventTag;
using velloquine_core::input::Key;
using velloquine_core::input::NamedKey;
using velloquine_core::input::Position;

// Each input is stamped 20 later than the one before, so a click's press and release never share a
// time. As the view is built from product's state, product is declared first.
struct ViewRig {
    vt::Product product;
    std::optional<EditorView> view;
    double now = 1000.0;

    ViewRig() { view.emplace(state(), vt::raster()); }
    velloquine::editor::EditorState& state() { return product.state(); }
    void in(velloquine_core::input::RawKind kind) {
        now += 20;
        view->handle(state(), Input{std::move(kind), now});
    }
    void click(Position p) {
        in(raw::Press{{}, p, {}});
        in(raw::Release{{}, p, {}});
    }
    Position centre(const char* name) const {
        const Rect r = vt::layout().controls[vt::control(name)].rect;
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // Empty when no panel is open, so comparing it with a rectangle also checks that one is.
    // top_list() has no such guard and needs an open list.
    std::optional<Rect> top() const {
        if (view->panel_count() == 0) return std::nullopt;
        return (*view->panels().back().borrow())->rect();
    }
    const List& top_list() const { return dynamic_cast<const List&>(**view->panels().back().borrow()); }
    // The engine has to run first, so that queued events reach product.sent. The list is then
    // emptied, and each call returns only what came since the last one.
    std::vector<EventTag> tags() {
        product.run_engine();
        std::vector<EventTag> out;
        for (const auto& e : product.sent) out.push_back(e.tag);
        product.sent.clear();
        return out;
    }
};

TEST(DropdownThroughTheView, AClickOpensTheMenuAtItsRectangle) {
    const struct {
        const char* control;
        Rect rect;
        std::optional<std::size_t> selected;
        float scroll;
    } cases[] = {
        {"voice_mode", {14, 36, 120, 96}, 0, 0},
        // Near the bottom edge: upward, 12 rows, scrolled to centre step 13.
        {"division_menu", {460, 310, 120, 222}, 13, 13 * 18 - 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // A fresh rig for each case, so no menu from the case before can take the press.
        ViewRig rig;
        rig.in(raw::Press{{}, rig.centre(c.control), {}});
        EXPECT_EQ(rig.view->panel_count(), 0u) << "the menu opens on the click, not the press";
        rig.in(raw::Release{{}, rig.centre(c.control), {}});
        ASSERT_EQ(rig.top(), c.rect);
        EXPECT_EQ(rig.top_list().selected, c.selected);
        EXPECT_EQ(rig.top_list().scroll, c.scroll);
        // Opening a menu is no edit: the engine hears nothing until a row is chosen.
        EXPECT_TRUE(rig.tags().empty());
    }
}

TEST(DropdownThroughTheView, EscapeOrAPressOutsideClosesWithoutReachingTheControlBeneath) {
    ViewRig rig;
    rig.click(rig.centre("voice_mode"));
    ASSERT_EQ(rig.view->panel_count(), 1u);
    rig.in(raw::KeyInput{Key{NamedKey::Escape}, {}, true});
    EXPECT_EQ(rig.view->panel_count(), 0u);

    rig.click(rig.centre("voice_mode"));
    ASSERT_EQ(rig.view->panel_count(), 1u);
    // The drive knob lies outside the menu: the press closes the menu, and the drag that
    // follows reaches nothing.
    const float drive = rig.state().model.values[vt::P_DRIVE];
    const Position knob = rig.centre("drive");
    rig.in(raw::Press{{}, knob, {}});
    EXPECT_EQ(rig.view->panel_count(), 0u);
    // A drag of 40 px upward would move the knob if it had received the press. The unchanged value
    // and the empty event list show that the whole press, drag and release was swallowed.
    rig.in(raw::Move{{}, {knob.x, knob.y - 40}});
    rig.in(raw::Release{{}, {knob.x, knob.y - 40}, {}});
    EXPECT_EQ(rig.state().model.values[vt::P_DRIVE], drive);
    EXPECT_TRUE(rig.tags().empty());
    EXPECT_EQ(rig.state().model.values[vt::P_MODE], 0.0f);
}

TEST(DropdownThroughTheView, ChoosingARowSetsTheValueAsOneGestureAndCloses) {
    ViewRig rig;
    rig.click(rig.centre("voice_mode"));
    ASSERT_EQ(rig.top(), (Rect{14, 36, 120, 96}));
    // The middle of row 2, at y 84. It relies on the menu's top being 36, which is why the
    // rectangle is asserted first.
    rig.click({60, 36 + 3 + 2 * 18 + 9});
    EXPECT_EQ(rig.view->panel_count(), 0u);
    EXPECT_EQ(rig.state().model.values[vt::P_MODE], 2.0f);
    EXPECT_EQ(rig.tags(), (std::vector<EventTag>{EventTag::BeginGesture, EventTag::SetParam, EventTag::EndGesture}));
    ASSERT_TRUE(rig.state().undo());
    EXPECT_EQ(rig.state().model.values[vt::P_MODE], 0.0f);
}

TEST(DropdownThroughTheView, TheRowsListPicksARowIntoTheStatus) {
    ViewRig rig;
    rig.click(rig.centre("list"));
    ASSERT_EQ(rig.top(), vt::LIST_RECT);
    EXPECT_EQ(rig.top_list().items.size(), 1000u);
    EXPECT_EQ(rig.top_list().items.back(), "Row 1000");
    const Rect r = vt::LIST_RECT;
    rig.in(raw::Scroll{{}, {r.x + 50, r.y + 50}, 0, -2});  // two lines down: row 3 on top
    // The middle of the topmost visible row. Two lines of scrolling hide rows 1 and 2, so this
    // position now belongs to row 3.
    rig.click({r.x + 50, r.y + 3 + 9});
    EXPECT_EQ(rig.view->panel_count(), 0u);
    EXPECT_EQ(rig.state().status, "Picked row 3");
}

}  // namespace through_the_view

}  // namespace
