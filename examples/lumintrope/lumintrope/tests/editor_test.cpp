/*
 * Checks the curve editor in two layers. The first calls the pure functions that turn an
 * oscillator block into boundaries, handles, walk boxes, strokes, descriptions and the target
 * under a pointer, mostly as tables of cases with values worked out by hand. The second sends
 * presses, drags, clicks and hovers through the controller to the editor's binding, then reads
 * back model parameters, undo steps, cursor and tooltip. A press picks the target and later drag
 * events carry only movement, so every simulated gesture has to begin with a press at the right
 * screen position. Those positions come from the same geometry functions, so a fault in the first
 * layer also upsets the second.
 */
#include "lumintrope/editor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "instance_fixture.hpp"
#include "lumintrope/curve_state.hpp"
#include "lumintrope_engine/params.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_model/model.hpp"

namespace {

namespace ed = lumintrope::editor;
namespace ep = lumintrope_engine::params;
namespace draw = velloquine_core::draw;
namespace ev = velloquine_core::gesture::event;
using velloquine_core::geom::Rect;
using velloquine_model::binding::CursorKind;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Oscillator 1's block from the default values, in closed form.
ed::OscPatch default_block() {
    const auto values = ep::default_values();
    return ed::closed_blocks(values)[0];
}

// Clears all the weights first, so entries not listed are 0 and not the default curve's. The index
// is unchecked: the list must not be longer than the curve's weight array, and seven entries is
// the most used here.
ed::Curve with_weights(std::vector<float> weights) {
    ed::Curve c = ed::Curve::default_curve();
    c.weights = {};
    for (std::size_t k = 0; k < weights.size(); ++k) c.weights[k] = weights[k];
    return c;
}

// N points make N + 1 segments and N + 2 boundaries. Each boundary is the running sum of weights
// over their total: 1, 1, 2 gives 1/4, 2/4 and 4/4. When nothing positive remains, the segments
// share the width evenly, which avoids dividing by zero.
TEST(EditorGeometry, BoundsSpreadTheWeightsAndFallBackToEvenSegments) {
    struct Case {
        const char* what;
        std::vector<float> weights;
        std::size_t points;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"weights in proportion", {1, 1, 2}, 2, {0.0f, 0.25f, 0.5f, 1.0f}},
        {"all zero: even", {0, 0, 0, 0}, 3, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        {"no points: one segment", {0}, 0, {0.0f, 1.0f}},
        {"negative and NaN count as 0", {-1, NaN, 1}, 2, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"only negative and NaN: even", {-1, NaN}, 1, {0.0f, 0.5f, 1.0f}},
        {"weights past the points are not counted", {1, 1, 5, 5}, 1, {0.0f, 0.5f, 1.0f}},
        {"more than six points count as six",
         {1, 1, 1, 1, 1, 1, 1},
         9,
         {0.0f, 1.0f / 7, 2.0f / 7, 3.0f / 7, 4.0f / 7, 5.0f / 7, 6.0f / 7, 1.0f}},
    };
    for (const auto& c : cases) {
        const auto b = ed::bounds(with_weights(c.weights), c.points);
        // Must stop the test on a mismatch, since the loop below indexes the expected list by the
        // size of the result.
        ASSERT_EQ(b.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < b.size(); ++i) EXPECT_FLOAT_EQ(b[i], c.expected[i]) << c.what << " at " << i;
    }
}

TEST(EditorGeometry, HandlesEndOnTheLastLevel) {
    // Weights 1 and 3 put the single inner point at 1/4 of the width.
    ed::Curve c = with_weights({1, 3});
    // With one point the end handle is handle 2, yet its level comes from slot 7. The 0.9 in the
    // unused slots would show up if the handle's own index were used.
    c.levels = {-0.5f, 0.25f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.75f};
    EXPECT_EQ(ed::handles(c, 1), (std::vector<ed::Uv>{{0.0f, -0.5f}, {0.25f, 0.25f}, {1.0f, 0.75f}}));
    // Level +1 is the plot's top edge, -1 its bottom.
    const Rect plot{36, 142, 700, 176};
    // x is 36 + 0.3125 × 700 = 254.75. y is 142 + (1 + 0.35) / 2 × 176 = 260.8, since level falls
    // as y grows.
    const auto at = ed::to_screen(plot, {0.3125f, -0.35f});
    EXPECT_FLOAT_EQ(at[0], 254.75f);
    EXPECT_FLOAT_EQ(at[1], 260.8f);
    EXPECT_EQ(ed::to_screen(plot, {1.0f, 1.0f}), (std::array<float, 2>{736.0f, 142.0f}));
    EXPECT_EQ(ed::to_screen(plot, {0.0f, -1.0f}), (std::array<float, 2>{36.0f, 318.0f}));
    // The closed form puts the end level (and its walk) on the start's.
    ed::OscPatch block = default_block();
    block.closed = true;
    block.curve_b.levels[7] = 0.6f;
    block.walk_b.level_depths[0] = 0.2f;
    const auto closed = ed::closed_form(block);
    EXPECT_EQ(closed.curve_b.levels[7], closed.curve_b.levels[0]);
    EXPECT_EQ(closed.walk_b.level_depths[7], 0.2f);
    // An open block passes through unchanged, so the end keeps its own 0.6.
    block.closed = false;
    EXPECT_EQ(ed::closed_form(block).curve_b.levels[7], 0.6f);
}

// A NaN or negative weight counts as 0 before blending. At 0.25, weight 0 is 0.75 × 0 + 0.25 × 1 =
// 0.25, weight 1 is 0.75 × 1 + 0.25 × 0 = 0.75, and the -2 of weight 2 adds nothing. Shapes cannot
// be blended, so the first curve's is taken. Quarters are exact in binary, which allows exact
// comparison.
TEST(EditorGeometry, MorphedBlendsFromZeroWeightsAndKeepsAsShapes) {
    ed::Curve a = with_weights({NaN, 1, -2});
    ed::Curve b = with_weights({1, NaN, 1});
    a.levels[3] = -1.0f;
    b.levels[3] = 1.0f;
    a.shapes[0] = lumintrope_engine::curve::CurveShape::Sine;
    b.shapes[0] = lumintrope_engine::curve::CurveShape::Smooth;
    const auto m = ed::morphed(a, b, 0.25f);
    EXPECT_EQ(m.weights[0], 0.25f);
    EXPECT_EQ(m.weights[1], 0.75f);
    EXPECT_EQ(m.weights[2], 0.25f);
    EXPECT_EQ(m.levels[3], -0.5f);
    EXPECT_EQ(m.shapes[0], lumintrope_engine::curve::CurveShape::Sine);
}

// A halo is the box around a handle that shows its walks. Its half width is the width of the
// segment to the handle's left times that segment's walk; its half height is the level walk times
// half the plot's height. Both have a floor of 8 so that the box can still be grabbed, while the
// walk fields keep the real depths.
TEST(EditorGeometry, HaloAndXScale) {
    const Rect plot{0, 0, 400, 200};
    ed::OscPatch block = default_block();
    block.points = 2;
    block.closed = false;
    // The weights total 4, so on a plot 400 wide the segments are 100, 100 and 200.
    block.curve_a.weights = {1, 1, 2, 0, 0, 0, 0};
    block.walk_a.level_depths = {0.5f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f};
    // The NaN belongs to the third segment. The end handle never reads it, as its x is fixed; it
    // matters only once handle 3 becomes an inner point further down.
    block.walk_a.segment_depths = {0.5f, 0.01f, NaN, 0, 0, 0, 0};

    struct Case {
        const char* what;
        std::size_t handle;
        ed::Halo expected;
        float x_scale;
    };
    const Case cases[] = {
        // Segment 1 is 100 wide: 100 × 0.5; 200 × 0.3 / 2.
        {"inner point", 1, {50.0f, 30.0f, 0.5f, 0.3f}, 100.0f},
        // 100 × 0.01 and 0 are below the floor of 8.
        {"small walks", 2, {8.0f, 8.0f, 0.01f, 0.0f}, 100.0f},
        // The start never widens, whatever the walks.
        {"start", 0, {8.0f, 50.0f, 0.0f, 0.5f}, 0.0f},
        // The end takes the last level walk.
        {"end", 3, {8.0f, 25.0f, 0.0f, 0.25f}, 0.0f},
    };
    for (const auto& c : cases) {
        const auto h = ed::halo(plot, block, ep::CurveId::A, c.handle);
        EXPECT_FLOAT_EQ(h.half_width, c.expected.half_width) << c.what;
        EXPECT_FLOAT_EQ(h.half_height, c.expected.half_height) << c.what;
        EXPECT_FLOAT_EQ(h.segment_walk, c.expected.segment_walk) << c.what;
        EXPECT_FLOAT_EQ(h.y_walk, c.expected.y_walk) << c.what;
        // The scale is the pixel width that a segment walk of 1 stands for. It is 0 for the start
        // and the end, which have no horizontal walk.
        EXPECT_FLOAT_EQ(ed::x_scale(block, ep::CurveId::A, c.handle, plot.w), c.x_scale) << c.what;
    }
    // A NaN product falls back to the floor too.
    block.points = 3;
    // A fourth positive weight makes handle 3 a true inner point, short of the right edge, with
    // the NaN walk on its left segment.
    block.curve_a.weights[3] = 1.0f;
    const auto h = ed::halo(plot, block, ep::CurveId::A, 3);
    EXPECT_EQ(h.half_width, 8.0f);
    // Curve B's walks are its own.
    block.walk_b.segment_depths[0] = 0.0f;
    // Curve A still has 0.5 in this slot, so reading the wrong curve's walks would give a box
    // wider than 8.
    EXPECT_EQ(ed::halo(plot, block, ep::CurveId::B, 1).half_width, 8.0f);
}

std::uint8_t alpha_at(draw::Pixmap& pixmap, std::uint32_t x, std::uint32_t y) { return pixmap.pixel(x, y).a; }

// A stroke 2 wide centred on a whole y covers the pixel row above it and the row below it
// completely. Level 0 therefore fills rows 19 and 20, which is why full alpha can be expected
// exactly.
TEST(EditorGeometry, PolylineSpansThePlotAndClampsLevels) {
    auto pixmap = draw::Pixmap::make(40, 40);
    ASSERT_TRUE(pixmap);
    const Rect plot{0, 10, 40, 20};
    const draw::Colour white{1, 1, 1, 1};
    // Level 0 runs along the plot's middle, y = 20, from the left edge to the right.
    const std::vector<float> flat(5, 0.0f);
    EXPECT_TRUE(ed::polyline(pixmap->view(), white, draw::Transform::identity(), plot, flat, 2.0f));
    EXPECT_EQ(alpha_at(*pixmap, 0, 19), 255);
    EXPECT_EQ(alpha_at(*pixmap, 39, 20), 255);
    EXPECT_EQ(alpha_at(*pixmap, 20, 17), 0);
    // Levels beyond 1.2 are drawn at 1.2: y = 10 - 2 = 8, not above the pixmap.
    const std::vector<float> high{5.0f, 5.0f};
    EXPECT_TRUE(ed::polyline(pixmap->view(), white, draw::Transform::identity(), plot, high, 2.0f));
    EXPECT_EQ(alpha_at(*pixmap, 20, 7), 255);
    EXPECT_EQ(alpha_at(*pixmap, 20, 10), 0);
    // No levels means there is nothing to stroke, and the result is false.
    EXPECT_FALSE(ed::polyline(pixmap->view(), white, draw::Transform::identity(), plot, {}, 2.0f));
    // A single segment, through the transform.
    draw::Stroke stroke;
    stroke.width = 2.0f;
    // Scaling by 2 moves the line from y = 15 to y = 30 and doubles its width to 4. Row 30 is far
    // from the earlier strokes, so only a transformed line can fill it.
    EXPECT_TRUE(
        ed::line(pixmap->view(), draw::Paint::solid(white), stroke, draw::Transform::scale(2, 2), 1, 15, 19, 15));
    EXPECT_EQ(alpha_at(*pixmap, 20, 30), 255);
}

// Handles are numbered with the start as 0, so point 1 is the first inner one, while segments are
// shown from 1: Segment{1} reads "segment 2". Values exactly halfway round to the even digit, so
// 0.3125 shows as 0.312 and 0.125 as 0.12.
TEST(EditorSay, DescribesEachTarget) {
    ed::OscPatch block = default_block();
    block.points = 3;
    block.closed = false;
    auto& a = block.curve_a;
    // The first four weights sum to 1, so the boundaries are plain running sums.
    a.weights = {0.3125f, 0.5f, 0.1875f, 0.0f, 0.0f, 0.0f, 0.0f};  // boundaries 0.3125 and 0.8125: ties to even
    a.levels = {-1.0f, -0.35f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.125f};
    a.shapes[0] = lumintrope_engine::curve::CurveShape::Linear;
    a.shapes[1] = lumintrope_engine::curve::CurveShape::Sine;
    block.walk_a.segment_depths[0] = 0.15f;
    // With three points the end is handle 4, but its walk is read from slot 7, the 0.5 here, just
    // as its level is.
    block.walk_a.level_depths = {0.04f, 0.04f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f};
    struct Case {
        ed::Target target;
        std::optional<std::size_t> selected;
        const char* expected;
    };
    const Case cases[] = {
        {ed::Point{0}, std::nullopt, "A start   x 0.000   y -1.00"},
        {ed::Point{1}, std::nullopt, "A point 1   x 0.312   y -0.35"},
        {ed::Point{2}, std::nullopt, "A point 2   x 0.812   y +0.00"},
        {ed::Point{4}, std::nullopt, "A end   x 1.000   y +0.12"},
        {ed::Walk{1, true, false, false}, std::nullopt, "A point 1 walks   weight 0.15   y 0.040"},
        {ed::Walk{0, false, true, false}, std::nullopt, "A start walk   y 0.040"},
        {ed::Walk{4, false, true, true}, std::nullopt, "A end walk   y 0.500"},
        {ed::Segment{1}, std::nullopt, "A segment 2   Sine   weight 0.50   click to select"},
        {ed::Segment{1}, 1, "A segment 2   Sine   weight 0.50   click for the next shape"},
        {ed::Segment{0}, 1, "A segment 1   Linear   weight 0.31   click to select"},
    };
    for (const auto& c : cases) EXPECT_EQ(ed::say(c.target, ep::CurveId::A, block, c.selected), c.expected);
    // Curve B is lettered B; a handle past the end (a target kept while the points fell)
    // reads as the end.
    EXPECT_EQ(ed::say(ed::Point{6}, ep::CurveId::B, block, std::nullopt).substr(0, 6), "B end ");
}

// A block whose handles 1 and 2 coincide (segment 2 has no width) and whose handle 3
// has a wide walk box: the plot (36, 142, 700, 176) puts the handles at
// start (36, 318), 1 and 2 (211, 186), 3 (386, 230), end (736, 318).
ed::OscPatch target_block() {
    // Coinciding handles with equal boxes set up the ties that the lookup has to settle. The walks
    // left at 0 still have boxes of the floor size, 8 each way.
    ed::OscPatch block = default_block();
    block.points = 3;
    block.closed = false;
    block.curve_a.weights = {1, 0, 1, 2, 0, 0, 0};
    block.curve_a.levels = {-1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f};
    block.walk_a.segment_depths = {0, 0, 0.5f, 0, 0, 0, 0};    // handle 3: 175 × 0.5 = 87.5 wide
    block.walk_a.level_depths = {0, 0, 0, 0.25f, 0, 0, 0, 0};  // handle 3: 22 high
    return block;
}

// Handles are tried first, then walk boxes, then segments. A handle's reach is 5 on each axis and
// not a radius: (390, 234) is 4 away both ways, about 5.7 in a straight line, and still hits. In a
// box, each offset is divided by the half size, and the larger ratio decides which edge is meant:
// at (466, 234), 80 / 87.5 beats 4 / 22, so horizontal. At (456, 248), 0.80 and 0.82 are close
// enough to mean the corner.
TEST(EditorTargetAt, HandlesThenWalkBoxesThenSegments) {
    const Rect plot{36, 142, 700, 176};
    const ed::OscPatch block = target_block();
    struct Case {
        const char* what;
        float x, y;
        std::optional<ed::Target> expected;
    };
    // The members of a walk target are the handle, whether it moves sideways, whether it moves
    // vertically, and the diagonal. The last is true when the pointer is right of and above the
    // handle, or left of and below it.
    const Case cases[] = {
        {"a handle wins over its walk box", 390, 234, ed::Point{3}},
        {"of two handles at one place the lower index", 213, 186, ed::Point{1}},
        {"just beyond 5 from a handle is its box", 386, 236, ed::Walk{3, false, true, false}},
        {"lower right corner: both edges", 456, 248, ed::Walk{3, true, true, false}},
        {"lower left corner: the other diagonal", 316, 248, ed::Walk{3, true, true, true}},
        {"upper right corner: the other diagonal", 456, 212, ed::Walk{3, true, true, true}},
        {"near the side: horizontal", 466, 234, ed::Walk{3, true, false, false}},
        {"near the top: vertical", 396, 210, ed::Walk{3, false, true, true}},
        {"the margin of 3 around the box", 476, 230, ed::Walk{3, true, false, false}},
        {"equal scores keep the earlier box", 218, 186, ed::Walk{1, true, false, false}},
        {"the start's box only sets its level walk", 44, 309, ed::Walk{0, false, true, true}},
        {"inside the first segment", 100, 150, ed::Segment{0}},
        {"on a boundary: the later segment, past the empty one", 211, 300, ed::Segment{2}},
        {"in the last segment", 700, 150, ed::Segment{3}},
        {"left of the plot", 30, 200, std::nullopt},
        {"the right edge is outside", 736, 150, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ed::target_at(plot, block, ep::CurveId::A, c.x, c.y), c.expected) << c.what;
    // Curve B's handles are its own: here all at level 0 and its walks nothing.
    ed::OscPatch b = block;
    b.curve_b = b.curve_a;
    b.curve_b.levels = {};
    b.walk_b = {};
    // Curve B's handles now lie at y = 230, so the point that hit curve A's handle 1 is 44 away
    // from them and falls through to the segment. Its x is 177 / 700, just past the boundary at
    // 0.25, hence segment 2.
    EXPECT_EQ(ed::target_at(plot, b, ep::CurveId::B, 213, 186), (std::optional<ed::Target>(ed::Segment{2})));
}

// The product's state over a real bridge, driving the curve editor's control.
struct Canvas : instance_fixture::Instance {
    static constexpr velloquine_core::layout::ControlId EDITOR = 20;

    // Both the lookup and the reference cast throw if the control is missing or is of another
    // type, so a wrong id fails the test at once.
    const ed::EditorBinding& binding() const {
        return dynamic_cast<const ed::EditorBinding&>(*state.controller.bindings().at(EDITOR));
    }
    // The returned handle shares its state with the binding: what a test writes through it is what
    // the binding then reads.
    lumintrope::curve_state::SharedCurveState shared() const { return binding().state(); }
    void send(const velloquine_core::gesture::ControlEvent& event) {
        state.controller.handle_control(state.model, EDITOR, event);
    }
    void press(
        float x, float y,
        velloquine_core::input::PointerButton::Which which = velloquine_core::input::PointerButton::Which::Primary) {
        ev::Press p;
        p.position = {x, y};
        p.button.which = which;
        send(p);
    }
    // The distances are the movement since the previous event, not since the press, so successive
    // calls add up.
    void drag(float dx, float dy, bool shift = false) {
        ev::Drag d;
        d.dx = dx;
        d.dy = dy;
        d.mods.shift = shift;
        send(d);
    }
    // Press, drag start, the moves, drag end.
    void drag_from(std::array<float, 2> at, std::initializer_list<std::array<float, 2>> moves, bool shift = false) {
        // The position of the press alone decides what is dragged, since the later events carry no
        // position.
        press(at[0], at[1]);
        send(ev::DragStart{});
        for (const auto& m : moves) drag(m[0], m[1], shift);
        send(ev::DragEnd{});
    }
    void click_at(float x, float y) {
        press(x, y);
        send(ev::Click{});
    }
    void hover(float x, float y) {
        ev::HoverMove m;
        m.position = {x, y};
        send(m);
    }
    // As the host would set it: no undo step.
    void host(std::uint32_t id, float value) {
        // The edit is a temporary that ends with the statement, so each call is a complete edit of
        // its own.
        velloquine_model::model::Edit(state.model, velloquine_model::model::ORIGIN_HOST).set(id, value);
    }
    float value(std::uint32_t id) const { return state.model.values.at(id); }
    // Uses the closed form, as the editor does, so a closed curve's end takes the start's level
    // and walk. Use value() to see the stored parameters themselves.
    ed::OscPatch block() const { return ed::closed_blocks(state.model.values)[0]; }
    // Where oscillator 1's curve A handle lies on the screen now.
    std::array<float, 2> handle(std::size_t i) const {
        const ed::OscPatch b = block();
        return ed::to_screen(binding().plot(), ed::handles(b.curve_a, b.points).at(i));
    }
    std::size_t undo_steps() const { return state.model.undo_stack.undo.size(); }
};

// Oscillator 1's curve A parameters.
std::uint32_t a_param(ep::CurveForm form, std::size_t slot) {
    return static_cast<std::uint32_t>(ep::Param::of(0, ep::CurveId::A, form, static_cast<std::uint8_t>(slot)).index());
}
std::uint32_t weight_id(std::size_t k) { return a_param(ep::CurveForm::SegWeight, k); }
std::uint32_t y_id(std::size_t i) { return a_param(ep::CurveForm::Y, i); }
std::uint32_t shape_id(std::size_t s) { return a_param(ep::CurveForm::SegShape, s); }
std::uint32_t seg_walk_id(std::size_t s) { return a_param(ep::CurveForm::SegWalk, s); }
std::uint32_t y_walk_id(std::size_t i) { return a_param(ep::CurveForm::YWalk, i); }
const std::uint32_t POINTS = static_cast<std::uint32_t>(ep::Param::of(0, ep::OscForm::Points).index());
const std::uint32_t CLOSED = static_cast<std::uint32_t>(ep::Param::of(0, ep::OscForm::Closed).index());

// Reads the stored weights and not their shares of the total, so a rescaling that leaves the
// picture alone is still visible.
std::vector<float> weights_of(const Canvas& c, std::size_t count) {
    std::vector<float> w;
    for (std::size_t k = 0; k < count; ++k) w.push_back(c.value(weight_id(k)));
    return w;
}

// Handle 2 lies between segments 1 and 2, and dragging it passes weight from one to the other
// while their sum stays the same. A weight may not exceed 1, so when the receiving side would, all
// are divided by the same factor, which keeps every boundary where it is: 0.5, 0, 1.5, 1 becomes
// 1/3, 0, 1, 2/3.
TEST(EditorBinding, InnerPointDraggedFullyLeftGivesItsWidthToTheRight) {
    struct Case {
        const char* what;
        std::vector<float> weights;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"the others stay", {0.5f, 0.25f, 0.25f, 0.5f}, {0.5f, 0.0f, 0.5f, 0.5f}},
        // The pair 1.5 would pass 1: every weight scales by 1/1.5.
        {"all rescale past 1", {0.5f, 0.5f, 1.0f, 1.0f}, {0.5f / 1.5f, 0.0f, 1.0f, 1.0f / 1.5f}},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        canvas.host(POINTS, 3);
        for (std::size_t k = 0; k < c.weights.size(); ++k) canvas.host(weight_id(k), c.weights[k]);
        // The moves go far beyond the left neighbour. The handle has to stop there, with a weight
        // of exactly 0 and not a negative one.
        canvas.drag_from(canvas.handle(2), {{-300, 0}, {-600, 0}});
        const auto w = weights_of(canvas, 4);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(w[k], c.expected[k]) << c.what << " weight " << k;
    }
}

// Vertical movement converts at two levels per plot height, so 44 of 176 pixels is half a level.
// The sideways part of each drag is there to prove that it is ignored.
TEST(EditorBinding, StartAndEndHandlesMoveOnlyVertically) {
    Canvas c;
    c.host(CLOSED, 1);
    const auto weights = weights_of(c, 7);
    const float end_level = c.value(y_id(7));
    // A quarter of the plot's height down from level 0.
    c.host(y_id(0), 0.0f);
    c.drag_from(c.handle(4), {{-200, 44}});
    EXPECT_FLOAT_EQ(c.value(y_id(0)), -0.5f);  // the closed curve's end is its start
    // The stored end level stays as it was: closing the curve only hides it, so it is there again
    // when the curve is opened.
    EXPECT_EQ(c.value(y_id(7)), end_level);
    EXPECT_EQ(weights_of(c, 7), weights);
    c.drag_from(c.handle(0), {{300, -88}});
    EXPECT_FLOAT_EQ(c.value(y_id(0)), 0.5f);
    EXPECT_EQ(weights_of(c, 7), weights);

    // Open, the end handle has a level of its own.
    c.host(CLOSED, 0);
    c.host(y_id(7), 0.0f);
    c.drag_from(c.handle(4), {{0, -44}});
    EXPECT_FLOAT_EQ(c.value(y_id(7)), 0.5f);
    EXPECT_FLOAT_EQ(c.value(y_id(0)), 0.5f);

    // The start's walk box sets only its level walk, whichever way it is dragged.
    c.host(y_walk_id(0), 0.0f);
    const float seg_walk = c.value(seg_walk_id(0));
    const auto start = c.handle(0);
    // An offset of 7 lies between the handle's reach of 5 and the box's floor of 8, so the press
    // takes the walk box.
    c.drag_from({start[0] + 7, start[1] + 7}, {{40, 22}});
    // The walk grows from its real depth of 0, not from the 8 pixels at which the box is drawn: 22
    // / 88, half the plot's height being 88.
    EXPECT_FLOAT_EQ(c.value(y_walk_id(0)), 22.0f / 88.0f);
    EXPECT_EQ(c.value(seg_walk_id(0)), seg_walk);
}

// With Shift, the moves 30 and 10 count as 3 and 1, together 4 pixels. On a walk box, movement
// away from the handle widens the walk whichever edge was grabbed, so the sign of the drag follows
// the side of the press.
TEST(EditorBinding, ShiftMovesATenthAndBoxesWorkFromEitherSide) {
    Canvas c;
    const auto h1 = c.handle(1);
    const float plot_y = c.binding().plot().y;
    c.drag_from(h1, {{0, 30}, {0, 10}}, true);
    EXPECT_FLOAT_EQ(c.value(y_id(1)), 1.0f - 2.0f * (h1[1] + 4.0f - plot_y) / 176.0f);

    // Handle 1's box, grabbed on its right edge and dragged out by 10, or on its left edge
    // and dragged out by 10 the other way: the same walk.
    c.host(seg_walk_id(0), 0.5f);
    c.host(y_walk_id(1), 0.25f);
    const ed::Halo box = ed::halo(c.binding().plot(), c.block(), ep::CurveId::A, 1);
    const float width = ed::x_scale(c.block(), ep::CurveId::A, 1, 700.0f);
    const auto h = c.handle(1);
    // Pressing at 0.9 of the half width is clear of the handle but near the edge. The drag adds
    // its 10 pixels to the walk as it was and does not jump to the pointer.
    c.drag_from({h[0] + 0.9f * box.half_width, h[1]}, {{10, 0}});
    EXPECT_FLOAT_EQ(c.value(seg_walk_id(0)), (0.5f * width + 10.0f) / width);
    // The previous drag changed this walk, so it is put back for the second drag to start from the
    // same value.
    c.host(seg_walk_id(0), 0.5f);
    c.drag_from({h[0] - 0.9f * box.half_width, h[1]}, {{-10, 0}});
    EXPECT_FLOAT_EQ(c.value(seg_walk_id(0)), (0.5f * width + 10.0f) / width);
    // Top and bottom edges, with Shift: a tenth of 40 beyond 22.
    c.drag_from({h[0], h[1] + 0.9f * box.half_height}, {{0, 40}}, true);
    EXPECT_FLOAT_EQ(c.value(y_walk_id(1)), 26.0f / 88.0f);
    c.host(y_walk_id(1), 0.25f);
    c.drag_from({h[0], h[1] - 0.9f * box.half_height}, {{0, -40}}, true);
    EXPECT_FLOAT_EQ(c.value(y_walk_id(1)), 26.0f / 88.0f);
}

// With every weight at 0 the segments are drawn evenly, but there is no weight to pass between
// neighbours, so sideways movement has no effect. A move with one non-finite part is dropped
// whole: the 5 beside the NaN does not count, and only the 20 gives 2 × 20 / 176.
TEST(EditorBinding, WithoutPositiveWeightsAPointDragMovesOnlyItsLevel) {
    Canvas c;
    for (std::size_t k = 0; k < 7; ++k) c.host(weight_id(k), 0.0f);
    const float before = c.value(y_id(2));
    c.drag_from(c.handle(2), {{50, 20}, {NaN, 5}, {std::numeric_limits<float>::infinity(), 0}});
    EXPECT_EQ(weights_of(c, 7), std::vector<float>(7, 0.0f));
    EXPECT_NEAR(c.value(y_id(2)), before - 40.0f / 176.0f, 1e-6f);  // the non-finite moves were ignored
}

// The second press lies over a segment. Had it replaced the target, the drag would no longer move
// handle 1, whose level must fall by 2 × 22 / 176 = 0.25.
TEST(EditorBinding, OnlyThePrimaryButtonPicksTheTarget) {
    Canvas c;
    const float before = c.value(y_id(1));
    const auto h1 = c.handle(1);
    c.press(h1[0], h1[1]);
    c.press(100, 150, velloquine_core::input::PointerButton::Which::Secondary);
    c.send(ev::DragStart{});
    c.drag(0, 22);
    c.send(ev::DragEnd{});
    EXPECT_FLOAT_EQ(c.value(y_id(1)), before - 0.25f);
}

TEST(EditorBinding, AWholeDragIsOneUndoStep) {
    // A drag end without a drag start changes nothing.
    {
        Canvas c;
        // Sends and discards whatever the set-up left pending, so that the empty drain at the end
        // speaks only for the press and drag end.
        c.state.flush_engine();
        c.drain();
        const auto values = c.state.model.values;
        const auto h1 = c.handle(1);
        c.press(h1[0], h1[1]);
        c.send(ev::DragEnd{});
        c.state.flush_engine();
        EXPECT_EQ(c.state.model.values, values);
        EXPECT_EQ(c.undo_steps(), 0u);
        EXPECT_TRUE(c.drain().empty());
    }
    // Many moves, and the points changing under the drag (a state load, say): every
    // gesture the drag opened is closed, and the drag undoes in one step.
    for (const bool points_change : {false, true}) {
        Canvas c;
        const auto values = c.state.model.values;
        const auto h3 = c.handle(3);
        c.press(h3[0], h3[1]);
        c.send(ev::DragStart{});
        for (int i = 0; i < 20; ++i) c.drag(-3, 2);
        if (points_change) c.host(POINTS, 1);
        for (int i = 0; i < 5; ++i) c.drag(-3, 2);
        // The target stays held even though handle 3 no longer exists with one point.
        EXPECT_TRUE(c.shared().borrow()->drag_target);
        c.send(ev::DragEnd{});
        EXPECT_FALSE(c.shared().borrow()->drag_target);
        // A gesture left open would keep the model believing that the user is still dragging, so
        // this must hold in both runs.
        EXPECT_FALSE(c.state.model.gesture_open()) << points_change;
        EXPECT_EQ(c.undo_steps(), 1u) << points_change;
        EXPECT_NE(c.value(y_id(3)), values[y_id(3)]);
        ASSERT_TRUE(c.state.undo());
        if (points_change) {
            // The moves after the change went to the handle's new level, the end's (the
            // start's, closed): a set outside the drag's gestures, which undo does not see.
            c.host(POINTS, values[POINTS]);
            c.host(y_id(0), values[y_id(0)]);
        }
        EXPECT_EQ(c.state.model.values, values) << points_change;
    }
}

// The first click on a segment only selects it and leaves no undo step. Each further click steps
// the shape by one and wraps after the fifth, giving 1, 2, 3, 4, 0 and five undo steps.
TEST(EditorBinding, ClickingTheSelectedSegmentStepsItsShape) {
    Canvas c;
    c.host(shape_id(1), 0.0f);
    const auto h1 = c.handle(1);
    const auto h2 = c.handle(2);
    const float x = (h1[0] + h2[0]) / 2.0f;
    const float y = 150.0f;
    // Makes sure that the midpoint at this height hits the segment and not a handle or walk box,
    // or the clicks would test something else.
    ASSERT_EQ(ed::target_at(c.binding().plot(), c.block(), ep::CurveId::A, x, y),
              (std::optional<ed::Target>(ed::Segment{1})));
    c.click_at(x, y);
    EXPECT_EQ(c.shared().borrow()->selected_segment, 1u);
    EXPECT_EQ(c.value(shape_id(1)), 0.0f);
    for (const float expected : {1.0f, 2.0f, 3.0f, 4.0f, 0.0f}) {
        c.click_at(x, y);
        EXPECT_EQ(c.value(shape_id(1)), expected);
    }
    EXPECT_EQ(c.undo_steps(), 5u);
    // Clicks on a handle select nothing.
    c.click_at(h1[0], h1[1]);
    EXPECT_EQ(c.shared().borrow()->selected_segment, 1u);
}

TEST(EditorBinding, TextsAndCursors) {
    Canvas c;
    const auto& b = c.binding();
    // This is the screen position of x 0.3125 and level -0.35, where handle 1 lies by default.
    c.hover(254.75f, 260.8f);
    EXPECT_EQ(c.state.describe(Canvas::EDITOR), "A point 1   x 0.312   y -0.35");
    EXPECT_EQ(b.cursor(), CursorKind::PointingHand);
    c.press(254.75f, 260.8f);
    c.send(ev::DragStart{});
    EXPECT_EQ(b.cursor(), CursorKind::ClosedHand);
    c.send(ev::DragEnd{});
    EXPECT_EQ(b.cursor(), CursorKind::PointingHand);

    const ed::OscPatch block = c.block();
    EXPECT_EQ(ed::say(ed::Walk{1, true, true, false}, ep::CurveId::A, block, std::nullopt),
              "A point 1 walks   weight 0.15   y 0.040");
    EXPECT_EQ(ed::say(ed::Walk{0, false, true, false}, ep::CurveId::A, block, std::nullopt), "A start walk   y 0.040");
    c.hover(100, 150);
    // The weight shown is the stored one, not the share of the width: this segment has weight 1.00
    // but ends at 0.3125.
    EXPECT_EQ(c.state.describe(Canvas::EDITOR), "A segment 1   Sine   weight 1.00   click to select");
    EXPECT_EQ(b.cursor(), CursorKind::Arrow);

    // The diagonal flag matters only when both axes are set, as the fourth row shows: it is true
    // there, and the cursor is still the plain sideways one.
    const struct {
        std::optional<ed::Target> target;
        CursorKind cursor;
    } rows[] = {
        {std::nullopt, CursorKind::Arrow},
        {ed::Segment{0}, CursorKind::Arrow},
        {ed::Walk{1, false, true, false}, CursorKind::ResizeUpDown},
        {ed::Walk{1, true, false, true}, CursorKind::ResizeLeftRight},
        {ed::Walk{1, true, true, false}, CursorKind::ResizeTopLeftBottomRight},
        {ed::Walk{1, true, true, true}, CursorKind::ResizeTopRightBottomLeft},
    };
    for (const auto& r : rows) {
        // Setting the hover target directly saves finding a pointer position for every kind of
        // edge.
        c.shared().borrow_mut()->hover_target = r.target;
        EXPECT_EQ(b.cursor(), r.cursor);
    }

    // Left of the plot there is nothing to describe: no tooltip, not the first
    // parameter's name and value.
    c.hover(30, 200);
    EXPECT_FALSE(c.shared().borrow()->hover_target);
    EXPECT_EQ(b.describe(c.state.model), "");
    EXPECT_EQ(c.state.describe(Canvas::EDITOR), std::nullopt);
    // Over the morph strip, within the plot's width, the column's segment.
    c.hover(100, 120);
    // A y of 120 is above the plot's top, yet a segment is still found: segments are chosen by x
    // alone.
    EXPECT_EQ(c.shared().borrow()->hover_target, (std::optional<ed::Target>(ed::Segment{0})));
    c.send(ev::HoverLeave{});
    EXPECT_FALSE(c.shared().borrow()->hover_target);
}

}  // namespace
