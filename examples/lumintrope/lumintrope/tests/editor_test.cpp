#include "lumintrope/editor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "lumintrope_engine/params.hpp"
#include "velloquine_core/draw.hpp"

namespace {

namespace ed = lumintrope::editor;
namespace ep = lumintrope_engine::params;
namespace draw = velloquine_core::draw;
using velloquine_core::geom::Rect;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Oscillator 1's block from the default values, in closed form.
ed::OscPatch default_block() {
    const auto values = ep::default_values();
    return ed::closed_blocks(values)[0];
}

ed::Curve with_weights(std::vector<float> weights) {
    ed::Curve c = ed::Curve::default_curve();
    c.weights = {};
    for (std::size_t k = 0; k < weights.size(); ++k) c.weights[k] = weights[k];
    return c;
}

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
        ASSERT_EQ(b.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < b.size(); ++i) EXPECT_FLOAT_EQ(b[i], c.expected[i]) << c.what << " at " << i;
    }
}

TEST(EditorGeometry, HandlesEndOnTheLastLevel) {
    ed::Curve c = with_weights({1, 3});
    c.levels = {-0.5f, 0.25f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.75f};
    EXPECT_EQ(ed::handles(c, 1), (std::vector<ed::Uv>{{0.0f, -0.5f}, {0.25f, 0.25f}, {1.0f, 0.75f}}));
    // Level +1 is the plot's top edge, -1 its bottom.
    const Rect plot{36, 142, 700, 176};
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
    block.closed = false;
    EXPECT_EQ(ed::closed_form(block).curve_b.levels[7], 0.6f);
}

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

TEST(EditorGeometry, HaloAndXScale) {
    const Rect plot{0, 0, 400, 200};
    ed::OscPatch block = default_block();
    block.points = 2;
    block.closed = false;
    block.curve_a.weights = {1, 1, 2, 0, 0, 0, 0};
    block.walk_a.level_depths = {0.5f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f};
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
        EXPECT_FLOAT_EQ(ed::x_scale(block, ep::CurveId::A, c.handle, plot.w), c.x_scale) << c.what;
    }
    // A NaN product falls back to the floor too.
    block.points = 3;
    block.curve_a.weights[3] = 1.0f;
    const auto h = ed::halo(plot, block, ep::CurveId::A, 3);
    EXPECT_EQ(h.half_width, 8.0f);
    // Curve B's walks are its own.
    block.walk_b.segment_depths[0] = 0.0f;
    EXPECT_EQ(ed::halo(plot, block, ep::CurveId::B, 1).half_width, 8.0f);
}

std::uint8_t alpha_at(draw::Pixmap& pixmap, std::uint32_t x, std::uint32_t y) { return pixmap.pixel(x, y).a; }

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
    EXPECT_FALSE(ed::polyline(pixmap->view(), white, draw::Transform::identity(), plot, {}, 2.0f));
    // A single segment, through the transform.
    draw::Stroke stroke;
    stroke.width = 2.0f;
    EXPECT_TRUE(ed::line(pixmap->view(), draw::Paint::solid(white), stroke, draw::Transform::scale(2, 2), 1, 15, 19,
                         15));
    EXPECT_EQ(alpha_at(*pixmap, 20, 30), 255);
}

TEST(EditorSay, DescribesEachTarget) {
    ed::OscPatch block = default_block();
    block.points = 3;
    block.closed = false;
    auto& a = block.curve_a;
    a.weights = {0.3125f, 0.5f, 0.1875f, 0.0f, 0.0f, 0.0f, 0.0f};  // boundaries 0.3125 and 0.8125: ties to even
    a.levels = {-1.0f, -0.35f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.125f};
    a.shapes[0] = lumintrope_engine::curve::CurveShape::Linear;
    a.shapes[1] = lumintrope_engine::curve::CurveShape::Sine;
    block.walk_a.segment_depths[0] = 0.15f;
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

}  // namespace
