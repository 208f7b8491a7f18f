/*
 * Checks the soft, optionally glowing and dashed line that Trace draws through a list of points in
 * device pixels. make() turns the glow, line width and scale into lookup tables: a profile across
 * the line and a ramp along its ends. draw() brings those tables up to date when the look or the
 * scale has changed, then paints inside the given clip. The expected pixel values follow from the
 * tables, so a change to the table tests usually shows in the drawing tests as well. The last test
 * paints a sheet of looks and writes it out for a person to judge.
 */
#include "tamrix_ui/trace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "base/numeric.hpp"
#include "base_testing/alloc_probe.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/text.hpp"

namespace {

namespace draw = velloquine_core::draw;
using tamrix_ui::trace::Dash;
using tamrix_ui::trace::Glow;
using tamrix_ui::trace::Point;
using tamrix_ui::trace::Trace;
using tamrix_ui::trace::TraceStyle;

// The faceplate scope's look.
const TraceStyle SCOPE_STYLE{std::nullopt, Glow{2.5f, 2.0f, 0.75f, 0.3f}, 1.0f, 1.3f, {111, 224, 196}};

// Takes the style by value and edits that copy, so the shared constant stays as it is.
TraceStyle without_glow(TraceStyle style) {
    style.glow = std::nullopt;
    return style;
}

draw::Pixmap transparent(std::uint32_t w, std::uint32_t h) {
    auto p = draw::Pixmap::make(w, h);
    EXPECT_TRUE(p);
    return std::move(*p);
}

// The clip that lets a drawing reach the entire pixmap; tests that are not about clipping use it.
velloquine_core::geom::PixelRect whole(const draw::Pixmap& p) { return {0, 0, p.width(), p.height()}; }

TEST(TraceMake, GlowTablesAtEachScale) {
    struct Case {
        float scale;
        std::uint32_t radius, steps;
        float core;
        std::uint32_t work, centre;
        std::size_t ramp, profile;
        float fade, reach, half;
    };
    // The tables hold 16 entries per device pixel. At scale 1 the profile's 103 entries reach (103
    // - 1) / 16 = 6.375 px from the line, and the ramp's 193 entries span 192 / 16 = 12 px, which
    // is the fade of 6 px on either side of the line's end. At scale 2 the same sums give 201 / 16
    // = 12.5625 px and 384 / 16 = 24 px. `half` is half the line width in device pixels: 1.3 * 2 /
    // 2 = 1.3.
    const Case cases[] = {
        {1.0f, 2, 32, 1.25f, 296, 148, 193, 103, 6.0f, 6.375f, 0.65f},
        {2.0f, 4, 64, 2.5f, 528, 264, 385, 202, 12.0f, 12.5625f, 1.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto size = tamrix_ui::trace::glow_size(*SCOPE_STYLE.glow, c.scale);
        EXPECT_EQ(size.radius, c.radius);
        EXPECT_EQ(size.steps, c.steps);
        EXPECT_EQ(size.core, c.core);
        EXPECT_EQ(size.work, c.work);
        EXPECT_EQ(size.centre, c.centre);

        Trace trace;
        trace.make(SCOPE_STYLE.glow, SCOPE_STYLE.width, c.scale);
        EXPECT_EQ(trace.ramp().size(), c.ramp);
        EXPECT_EQ(trace.profile().size(), c.profile) << "cut after the last entry that still moves a channel";
        // At 255 levels a value needs at least 0.5 to round up to 1, so entries below that would
        // cost time without changing a pixel.
        EXPECT_GE(trace.profile().back() * 255.0f, 0.5f);
        EXPECT_FLOAT_EQ(trace.fade(), c.fade);
        EXPECT_FLOAT_EQ(trace.reach(), c.reach);
        EXPECT_FLOAT_EQ(trace.half(), c.half);

        // The end ramp rises from near 0 to near 1 and crosses 0.5 just before entry 3u.
        const auto& ramp = trace.ramp();
        // Entry 3u is the middle of the ramp, 96 of 0 to 192 at scale 1, and stands for the exact
        // end of the line.
        const std::size_t mid = 3 * std::size_t{c.steps};
        EXPECT_LT(ramp.front(), 0.001f);
        EXPECT_GT(ramp.back(), 0.999f);
        EXPECT_LT(ramp[mid - 1], 0.5f);
        EXPECT_GT(ramp[mid], 0.5f);
        // The ramp must never fall, or the glow would show a dark band near the line's end.
        for (std::size_t k = 1; k < ramp.size(); ++k) ASSERT_GE(ramp[k], ramp[k - 1]) << k;
    }

    // At scale 1 the glow is held at its ceiling out to 1 px and has fallen to about
    // 0.229 at 2 px; the ramp is about 0.506 at entry 3u.
    Trace trace;
    trace.make(SCOPE_STYLE.glow, SCOPE_STYLE.width, 1.0f);
    // Entries 0 to 16 are the first pixel from the line, at 16 entries per pixel; entry 32 below
    // is therefore 2 px out.
    for (std::size_t k = 0; k <= 16; ++k) EXPECT_EQ(trace.profile()[k], 0.3f) << k;
    EXPECT_NEAR(trace.profile()[32], 0.229f, 0.001f);
    EXPECT_NEAR(trace.ramp()[96], 0.506f, 0.001f);

    // Without a glow only the line is drawn: no tables, no fade.
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        // The same Trace still holds the tables of the glow made above, so this also shows that
        // make() empties them. What is left of the reach is half the width plus one pixel for the
        // soft edge: 0.65 + 1 = 1.65 at scale 1.
        trace.make(std::nullopt, 1.3f, scale);
        EXPECT_TRUE(trace.profile().empty());
        EXPECT_TRUE(trace.ramp().empty());
        EXPECT_EQ(trace.fade(), 0.0f);
        EXPECT_FLOAT_EQ(trace.reach(), 1.3f * scale * 0.5f + 1.0f);
    }
}

TEST(TraceDraw, LongLineGlowsOutToItsReach) {
    auto pixmap = transparent(40, 24);
    Trace trace;
    // The ends lie 100 px or more outside the 40 px pixmap, so neither the fade nor the soft end
    // affects a visible column. y = 10.5 is the centre of row 10, which makes the rows above and
    // below symmetrical.
    const std::vector<Point> line = {{-100.0f, 10.5f}, {200.0f, 10.5f}};
    trace.draw(pixmap.view(), line, SCOPE_STYLE, whole(pixmap), 1.0f);

    // Line over glow on its own row; glow plus the line's soft edge one row away; glow
    // alone beyond; nothing at 7 px, past the reach of 6.375.
    const std::pair<std::uint32_t, std::uint8_t> rows[] = {{10, 255}, {9, 103}, {11, 103}, {8, 58},
                                                           {12, 58},  {3, 0},   {17, 0}};
    for (const auto& [row, alpha] : rows) EXPECT_EQ(pixmap.pixel(20, row).a, alpha) << "row " << row;
    // Row 4 is 6 px from the line, inside the reach of 6.375, whereas row 3 at 7 px is outside.
    EXPECT_GE(pixmap.pixel(20, 4).a, 1) << "the last profile entry still shows";
    EXPECT_GE(pixmap.pixel(20, 16).a, 1);
    // Premultiplied colour, B, G, R, A in memory.
    EXPECT_EQ(pixmap.pixel(20, 10), (draw::Rgba8{111, 224, 196, 255}));
    // Four bytes per pixel, so column 20 starts at byte 80 of the row.
    const auto bytes = pixmap.row(10).subspan(20 * 4, 4);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.end())), (std::vector<std::uint8_t>{196, 224, 111, 255}));
    // Every column alike.
    for (std::uint32_t x = 0; x < 40; ++x) ASSERT_EQ(pixmap.pixel(x, 9), pixmap.pixel(20, 9)) << x;
}

TEST(TraceDraw, SoftEnds) {
    // The line starts at the centre of column 20: there the glow is at the ramp's entry 3u
    // (about half strength) and the line at exactly half.
    const std::vector<Point> line = {{20.5f, 10.5f}, {300.0f, 10.5f}};
    auto glowing = transparent(40, 24);
    Trace trace;
    trace.draw(glowing.view(), line, SCOPE_STYLE, whole(glowing), 1.0f);
    EXPECT_NEAR(glowing.pixel(20, 8).a, 0.506f * 0.229f * 255.0f, 1.0f) << "glow alone, 2 px away";
    // Column 30 is 10 px past the end, beyond the 6 px fade, so it matches the 58 of an endless
    // line. On the other side column 17 is 3 px before the end, inside the fade, and column 12 is
    // 8 px before it, outside.
    EXPECT_EQ(glowing.pixel(30, 8).a, 58) << "full strength further in";
    EXPECT_GT(glowing.pixel(17, 8).a, 0) << "the glow fades out beyond the end";
    EXPECT_EQ(glowing.pixel(12, 8).a, 0);

    auto plain = transparent(40, 24);
    trace.draw(plain.view(), line, without_glow(SCOPE_STYLE), whole(plain), 1.0f);
    EXPECT_EQ(plain.pixel(19, 10).a, 0);
    // The end cuts this pixel in half, so its coverage is 0.5 and 127.5 rounds to 128. The
    // neighbours are a full pixel away on either side and get nothing or everything.
    EXPECT_EQ(plain.pixel(20, 10).a, 128);
    EXPECT_EQ(plain.pixel(21, 10).a, 255);
    EXPECT_EQ(plain.pixel(18, 10).a, 0) << "no glow: nothing beyond the end";
}

TEST(TraceDraw, DashesShapeTheLineOnly) {
    TraceStyle dashed = SCOPE_STYLE;
    dashed.dash = Dash{4.0f, 3.0f};
    // The column's centre lies `offset` px along the line past a multiple of the period 7.
    struct Case {
        float first_x;
        std::uint32_t column;
        float position;
        std::uint8_t line_alpha;
    };
    // The position is the column's centre minus first_x, modulo 7. For the first row 2.5 + 97.5 =
    // 100, and 100 - 98 = 2, inside the dash from 0 to 4; for the second 5.5 + 98 = 103.5 leaves
    // 5.5, inside the gap from 4 to 7.
    const Case cases[] = {
        {-97.5f, 2, 2.0f, 255},  // inside a dash
        {-98.0f, 5, 5.5f, 0},    // in the middle of a gap
        {-98.0f, 3, 3.5f, 255},  // half a pixel from the dash's end: still covered
        {-98.0f, 4, 4.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const std::vector<Point> line = {{c.first_x, 10.5f}, {200.0f, 10.5f}};
        auto plain = transparent(12, 24);
        Trace trace;
        trace.draw(plain.view(), line, without_glow(dashed), whole(plain), 1.0f);
        EXPECT_EQ(plain.pixel(c.column, 10).a, c.line_alpha);

        auto glowing = transparent(12, 24);
        trace.draw(glowing.view(), line, dashed, whole(glowing), 1.0f);
        // Row 8 is 2 px from the line, where only the glow paints, so 58 must appear even where
        // the line itself has a gap.
        EXPECT_EQ(glowing.pixel(c.column, 8).a, 58) << "the glow is never dashed";
    }

    // Dash lengths are logical: at scale 2 the period is 14 device pixels.
    auto twice = transparent(20, 40);
    Trace trace;
    trace.draw(twice.view(), std::vector<Point>{{-97.5f, 20.5f}, {200.0f, 20.5f}}, without_glow(dashed), whole(twice),
               2.0f);
    EXPECT_EQ(twice.pixel(5, 20).a, 255);  // position 103 ≡ 5 of 14: in the dash of 8
    EXPECT_EQ(twice.pixel(11, 20).a, 0);   // 109 ≡ 11: in the gap
}

TEST(TraceDraw, StaysInsideClipAndPixmapWhateverThePoints) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<Point> points;
        velloquine_core::geom::PixelRect clip;
        std::optional<bool> draws;  // none: may draw or not, but only inside
    };
    // clang-format off
    const Case cases[] = {
        {"x going back and forth", {{30, 2}, {-5, 18}, {15, 4}, {2, 30}, {25, -8}, {10, 10}}, {-10, -10, 100, 100}, true},
        {"non-finite points dropped", {{0, 10}, {nan, 5}, {8, inf}, {20, 10}, {-inf, 3}}, {0, 0, 20, 20}, true},
        {"one finite point", {{nan, 1}, {5, 5}}, {0, 0, 20, 20}, false},
        {"far outside", {{-1e6f, -1e6f}, {1e6f, 1e6f}}, {0, 0, 20, 20}, true},
        {"beyond any length", {{-1e30f, -1e30f}, {1e30f, 1e30f}}, {0, 0, 20, 20}, std::nullopt},
        {"clip beside the pixmap", {{0, 10}, {20, 10}}, {25, 0, 10, 20}, false},
        {"clip at the far corner", {{0, 10}, {20, 10}}, {2147483600, 2147483600, 4000000000u, 4000000000u}, false},
        {"clip of part", {{0, 10}, {20, 10}}, {5, 8, 3, 2}, true},
    };
    // clang-format on
    const draw::Rgba8 mark{7, 7, 7, 7};
    // Points with a NaN or infinite coordinate are dropped and their neighbours joined, so {0, 10}
    // and {20, 10} still make a line; a single remaining point makes none. Points at 1e30 may draw
    // or not, but must not throw or leave the clip.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pixmap = transparent(20, 20);
        for (std::uint32_t y = 0; y < 20; ++y) {
            for (std::uint32_t x = 0; x < 20; ++x) pixmap.set_pixel(x, y, mark);
        }
        Trace trace;
        ASSERT_NO_THROW(trace.draw(pixmap.view(), c.points, SCOPE_STYLE, c.clip, 1.0f));
        bool changed = false;
        for (std::uint32_t y = 0; y < 20; ++y) {
            for (std::uint32_t x = 0; x < 20; ++x) {
                if (pixmap.pixel(x, y) == mark) continue;
                changed = true;
                // Widened to 64 bits because a clip at 2147483600 with a size of 4000000000 ends
                // far beyond what 32 bits hold.
                const bool inside = std::int64_t{x} >= c.clip.x &&
                                    std::int64_t{x} < c.clip.x + std::int64_t{c.clip.w} &&
                                    std::int64_t{y} >= c.clip.y && std::int64_t{y} < c.clip.y + std::int64_t{c.clip.h};
                ASSERT_TRUE(inside) << x << ", " << y;
            }
        }
        // An empty `draws` leaves the outcome open; only the containment check above applies to
        // that case.
        if (c.draws) {
            EXPECT_EQ(changed, *c.draws);
        }
    }
}

TEST(TraceDraw, RemakesOnlyWhenTheLookChangesAndReusesItsLists) {
    auto pixmap = transparent(60, 30);
    std::vector<Point> wave;
    for (int i = 0; i <= 50; ++i) wave.push_back({5.0f + static_cast<float>(i), 15.0f + 8.0f * std::sin(0.3f * i)});
    Trace trace;
    trace.draw(pixmap.view(), wave, SCOPE_STYLE, whole(pixmap), 1.0f);
    EXPECT_EQ(trace.profile().size(), 103u);
    {
        // The first draw has already made the tables and grown the lists, so a second one with the
        // same points, style and scale must do without a single allocation. The block ends the
        // probe before the remaking draws that follow.
        base_testing::AllocProbe probe;
        trace.draw(pixmap.view(), wave, SCOPE_STYLE, whole(pixmap), 1.0f);
        EXPECT_EQ(probe.count(), 0u);
    }
    // The points stay the same here and only the scale changes, which alone must be enough to
    // replace the 103 entries by 202.
    trace.draw(pixmap.view(), wave, SCOPE_STYLE, whole(pixmap), 2.0f);  // a zoom change remakes
    EXPECT_EQ(trace.profile().size(), 202u);
    trace.draw(pixmap.view(), wave, without_glow(SCOPE_STYLE), whole(pixmap), 2.0f);
    EXPECT_TRUE(trace.profile().empty());
}

// A sheet for the eye: each look at zoom 1, 1.5 and 2 in a cell of the faceplate scope's
// size on its dark glass, written as trace-sheet.png beside the test.
TEST(TraceSheet, EachLookAtEachZoom) {
    constexpr float W = 176.0f, H = 70.0f, MARGIN = 12.0f, LABEL = 14.0f;
    constexpr float ZOOMS[] = {1.0f, 1.5f, 2.0f};
    using Wave = std::function<std::vector<Point>()>;  // logical points in a W x H cell
    // `count` must be at least 2, since count - 1 is a divisor. The height is measured from the
    // cell's middle with one unit kept free: 0.8 puts the crest at 35 - 0.8 * 34 = 7.8, and a full
    // 1 would reach 1, not 0.
    const auto wave = [](float periods, float height, float from, float to, int count) {
        std::vector<Point> points;
        for (int i = 0; i < count; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(count - 1);
            const float v = height * std::sin(2.0f * std::numbers::pi_v<float> * periods * u);
            points.push_back({from + u * (to - from), H / 2.0f - v * (H / 2.0f - 1.0f)});
        }
        return points;
    };
    TraceStyle dashed = SCOPE_STYLE;
    dashed.dash = Dash{4.0f, 3.0f};
    struct Look {
        const char* name;
        TraceStyle style;
        Wave points;
    };
    const Look looks[] = {
        {"scope", SCOPE_STYLE, [&] { return wave(2.5f, 0.8f, 1.0f, W - 1.0f, 383); }},
        {"no glow", without_glow(SCOPE_STYLE), [&] { return wave(2.5f, 0.8f, 1.0f, W - 1.0f, 383); }},
        {"dashed", dashed, [&] { return wave(1.0f, 0.6f, 1.0f, W - 1.0f, 383); }},
        {"steep", SCOPE_STYLE,
         [&] {
             // Fast swings, then a square wave whose edges are vertical segments.
             std::vector<Point> points = wave(9.0f, 0.9f, 1.0f, 100.0f, 300);
             // Each round adds a vertical edge and a flat top or bottom. For k = 0 that is (104,
             // 62), (104, 8), (122, 8); k = 1 starts again at (122, 8), so consecutive rounds
             // share a point and the line gets a segment of zero length. The last round ends at
             // 176, the cell's right side.
             for (int k = 0; k < 4; ++k) {
                 const float x = 104.0f + 18.0f * static_cast<float>(k);
                 const float y = k % 2 == 0 ? 8.0f : H - 8.0f;
                 points.push_back({x, H - y});
                 points.push_back({x, y});
                 points.push_back({x + 18.0f, y});
             }
             return points;
         }},
        {"soft ends", SCOPE_STYLE, [&] { return wave(0.5f, 0.4f, 48.0f, 128.0f, 100); }},
    };
    constexpr std::size_t LOOKS = std::size(looks);

    float sheet_h = MARGIN;
    for (const float z : ZOOMS) sheet_h += LABEL + H * z + MARGIN;
    // Columns are spaced for the widest zoom, 2, so that the looks line up in all three rows. With
    // five looks this gives 12 + 5 * (352 + 12) = 1832 pixels.
    const float sheet_w = MARGIN + static_cast<float>(LOOKS) * (W * 2.0f + MARGIN);
    auto sheet = draw::Pixmap::make(base::numeric::to_u32(sheet_w), base::numeric::to_u32(sheet_h));
    ASSERT_TRUE(sheet);
    sheet->fill(draw::Colour::rgba8(40, 40, 44, 255));
    const draw::Colour label = draw::Colour::rgba8(237, 237, 237, 255);
    const draw::Colour glass = draw::Colour::rgba8(20, 18, 19, 255);

    // One Trace serves the entire sheet, so its tables are remade on the way as the look and the
    // zoom change.
    Trace trace;
    float oy = MARGIN;
    for (const float z : ZOOMS) {
        for (std::size_t i = 0; i < LOOKS; ++i) {
            const float ox = MARGIN + static_cast<float>(i) * (W * 2.0f + MARGIN);
            char zoom[16];
            std::snprintf(zoom, sizeof zoom, "  x%g", static_cast<double>(z));
            velloquine_core::text::draw(sheet->view(), std::string(looks[i].name) + zoom, label,
                                        draw::Transform::identity(), ox, oy, 2.0f);
            const float top = oy + LABEL;
            draw::fill_rect(sheet->view(), {ox, top, W * z, H * z}, draw::Paint::solid(glass),
                            draw::Transform::identity());
            std::vector<Point> device;
            // Trace takes its points in device pixels and the zoom separately for widths, glow and
            // dashes, so the points have to be scaled and moved here.
            for (const Point& p : looks[i].points()) device.push_back({ox + z * p.x, top + z * p.y});
            // Clipping to the cell keeps the glow from spilling over the glass onto the sheet's
            // background.
            const velloquine_core::geom::PixelRect cell{base::numeric::to_i32(ox), base::numeric::to_i32(top),
                                                        base::numeric::to_u32(W * z), base::numeric::to_u32(H * z)};
            trace.draw(sheet->view(), device, looks[i].style, cell, z);
        }
        oy += LABEL + H * z + MARGIN;
    }
    const auto written = draw::write_png(*sheet, "trace-sheet.png");
    EXPECT_TRUE(written.ok()) << written.message();
}

}  // namespace
