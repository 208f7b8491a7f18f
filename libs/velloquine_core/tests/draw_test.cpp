/*
 * Exercises the drawing layer by painting into small pixmaps and comparing the resulting pixels,
 * mostly byte for byte. The tests build a target with blank, draw through its view with a paint,
 * stroke and transform, and read back through pixel or the column helpers. Pixels hold
 * premultiplied colour, so expected values are already scaled by alpha. Drawing calls report by
 * their bool result whether they accepted the input, while out-of-range pixel access throws. The
 * PNG tests at the end go through memory and check the conversion to and from premultiplied form.
 */
#include "velloquine_core/draw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace {

using namespace velloquine_core::draw;
using velloquine_core::geom::Rect;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();
const Rgba8 CLEAR{0, 0, 0, 0};

// Both sides must be from 1 to 32767: make returns no value otherwise, and the optional is
// dereferenced without a check.
Pixmap blank(std::uint32_t w, std::uint32_t h) { return std::move(*Pixmap::make(w, h)); }

// Fields not set here keep the defaults of Stroke; an empty dash list means a continuous line.
Stroke stroke_of(float width, Cap cap = Cap::Butt, std::vector<float> dash = {}) {
    Stroke s;
    s.width = width;
    s.cap = cap;
    s.dash = std::move(dash);
    return s;
}

// Without anti-aliasing a pixel is either painted in full or left alone, which lets tests compare
// exact lists of columns.
Paint hard(Colour c) {
    Paint p = Paint::solid(c);
    p.anti_alias = false;
    return p;
}

// The columns of row y whose alpha is not 0.
std::vector<std::uint32_t> painted_columns(const Pixmap& p, std::uint32_t y) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t x = 0; x < p.width(); ++x) {
        if (p.pixel(x, y).a != 0) out.push_back(x);
    }
    return out;
}

std::size_t painted_count(const Pixmap& p) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < p.height(); ++y) n += painted_columns(p, y).size();
    return n;
}

TEST(Pixmap, MakeRefusesSidesCairoCannotHold) {
    struct Case {
        std::uint32_t w, h;
        bool made;
    };
    // The limit is tested from both sides: 32767 is the largest side accepted and 32768 the first
    // refused. Zero is refused in either direction.
    const Case cases[] = {{0, 10, false}, {10, 0, false},   {32768, 1, false}, {1, 32768, false},
                          {1, 1, true},   {32767, 1, true}, {7, 3, true}};
    for (const auto& c : cases) {
        const auto p = Pixmap::make(c.w, c.h);
        EXPECT_EQ(p.has_value(), c.made) << c.w << " x " << c.h;
        if (p) {
            // Four bytes per pixel with no padding between rows, so 7 x 3 gives 84. Widening c.w
            // to size_t first keeps the product out of 32-bit arithmetic.
            EXPECT_EQ(p->byte_size(), std::size_t{c.w} * c.h * 4);
            EXPECT_EQ(p->pixel(c.w - 1, c.h - 1), CLEAR);  // made transparent
        }
    }
}

TEST(Pixmap, AccessorNamesChannelsWhateverTheMemoryOrder) {
    Pixmap p = blank(3, 2);
    p.set_pixel(2, 1, {10, 20, 30, 40});
    EXPECT_EQ(p.pixel(2, 1), (Rgba8{10, 20, 30, 40}));
    // cairo keeps B, G, R, A in memory; raw rows show that order.
    const auto row = p.row(1);
    // Three pixels of 4 bytes make 12, and the pixel at x = 2 starts at byte 8.
    ASSERT_EQ(row.size(), 12u);
    EXPECT_EQ(row[8 + CHANNEL_R], 10);
    EXPECT_EQ(row[8 + CHANNEL_A], 40);
    EXPECT_EQ(row[8], 30);  // blue first
    // The first column or row past the end must already throw: x = 3 at width 3, y = 2 at height
    // 2.
    EXPECT_THROW(p.pixel(3, 0), base::error::ProgramError);
    EXPECT_THROW(p.set_pixel(0, 2, {}), base::error::ProgramError);
    EXPECT_THROW(p.row(2), base::error::ProgramError);
}

TEST(Pixmap, AMovedFromPixmapIsEmpty) {
    Pixmap a = blank(2, 2);
    Pixmap b = std::move(a);
    EXPECT_EQ(b.width(), 2u);
    // The move has to reset the dimensions as well as hand over the pixels; with width 0 the
    // bounds check in pixel rejects every coordinate.
    EXPECT_EQ(a.width(), 0u);  // NOLINT(bugprone-use-after-move): the state after a move is the point
    EXPECT_EQ(a.byte_size(), 0u);
    EXPECT_THROW(a.pixel(0, 0), base::error::ProgramError);
}

TEST(Pixmap, FillWritesTheSolidBytes) {
    Pixmap p = blank(4, 3);
    const Colour c = Colour::rgba8(100, 50, 25, 200);
    p.fill(c);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(p.pixel(x, y), solid_rgba8(c));
    }
}

TEST(PixmapView, WrapRefusesShortUnalignedAndEmptyBuffers) {
    // The alignment makes buffer + 1 certainly misaligned, and the 4 spare bytes keep that 64-byte
    // span within the array. A 4 x 4 view needs exactly 64 bytes, a 4 x 5 view 80.
    alignas(4) std::uint8_t buffer[64 + 4] = {};
    const std::span<std::uint8_t> all(buffer, 64);
    EXPECT_TRUE(PixmapView::wrap(all, 4, 4).has_value());
    EXPECT_TRUE(PixmapView::wrap(all, 2, 3).has_value());   // a longer buffer: its start is used
    EXPECT_FALSE(PixmapView::wrap(all, 4, 5).has_value());  // short
    EXPECT_FALSE(PixmapView::wrap(all.subspan(0, 63), 4, 4).has_value());
    EXPECT_FALSE(PixmapView::wrap({buffer + 1, 64}, 4, 4).has_value());  // unaligned
    EXPECT_FALSE(PixmapView::wrap({}, 0, 0).has_value());
    EXPECT_FALSE(PixmapView::wrap(all, 0, 4).has_value());
    // A huge size must not overflow into "long enough".
    EXPECT_FALSE(PixmapView::wrap(all, 32767, 32767).has_value());

    // Drawing through a view touches only the first w·h·4 bytes.
    std::memset(buffer, 0xAB, sizeof buffer);
    // A 2 x 3 view owns 24 bytes, so the 10 x 10 rectangle has to be clipped and the marker bytes
    // from index 24 on must survive.
    auto view = *PixmapView::wrap(all, 2, 3);
    EXPECT_TRUE(fill_rect(view, {0, 0, 10, 10}, Paint::solid({1, 0, 0, 1}), Transform::identity()));
    EXPECT_EQ(view.pixel(1, 2), (Rgba8{255, 0, 0, 255}));
    for (std::size_t i = 24; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xAB) << i;
}

TEST(Draw, OpaqueRedFillReadsRedThroughTheAccessor) {
    Pixmap p = blank(4, 4);
    EXPECT_TRUE(fill_rect(p.view(), {0, 0, 4, 4}, Paint::solid({1, 0, 0, 1}), Transform::identity()));
    EXPECT_EQ(p.pixel(0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(p.pixel(3, 3), (Rgba8{255, 0, 0, 255}));
}

TEST(Draw, SolidBytesAreWhatFillsWrite) {
    // Premultiplying gives 100·200/255 = 78.4, 50·200/255 = 39.2 and 25·200/255 = 19.6. The last
    // one becomes 19, so the fraction is cut off here and not rounded.
    EXPECT_EQ(solid_rgba8(Colour::rgba8(100, 50, 25, 200)), (Rgba8{78, 39, 19, 200}));
    const Colour colours[] = {
        Colour::rgba8(100, 50, 25, 200), Colour::rgba8(255, 255, 255, 255), Colour::rgba8(230, 230, 230, 255),
        Colour::rgba8(0, 0, 0, 200),     Colour::rgba8(32, 32, 36, 255),    Colour::rgba8(255, 128, 1, 1),
        Colour::rgba8(17, 250, 99, 127), Colour::rgba8(200, 100, 50, 128),  Colour{0.3f, 0.6f, 0.9f, 0.5f},
    };
    for (const Colour& c : colours) {
        for (const bool aa : {true, false}) {
            for (const Blend blend : {Blend::SourceOver, Blend::Source}) {
                // The target is fresh and transparent each time, which is why source-over must
                // give the same bytes as source.
                Pixmap p = blank(3, 3);
                Paint paint = Paint::solid(c);
                paint.anti_alias = aa;
                paint.blend = blend;
                ASSERT_TRUE(fill_rect(p.view(), {0, 0, 3, 3}, paint, Transform::identity()));
                EXPECT_EQ(p.pixel(1, 1), solid_rgba8(c)) << c.r << " " << c.a << " aa " << aa;
            }
        }
    }
    // Components outside 0..1 are limited; NaN counts as 0.
    EXPECT_EQ(solid_rgba8({2.0f, -1.0f, NaN, 1.0f}), (Rgba8{255, 0, 0, 255}));
    // An alpha that counts as 0 also wipes the colour, because the channels are multiplied by it.
    EXPECT_EQ(solid_rgba8({1.0f, 1.0f, 1.0f, NaN}), CLEAR);
}

TEST(Draw, RefusedShapesAndTransformsDrawNothing) {
    const Paint red = Paint::solid({1, 0, 0, 1});
    const Transform id = Transform::identity();
    struct RectCase {
        const char* what;
        Rect rect;
        Transform transform;
    };
    // Each entry has one defect. The scale by 0 and the matrix of ones both have determinant 0, so
    // they flatten the shape and have no inverse.
    const RectCase rects[] = {
        {"zero width", {1, 1, 0, 4}, id},
        {"negative height", {1, 1, 4, -1}, id},
        {"NaN x", {NaN, 1, 4, 4}, id},
        {"infinite w", {1, 1, INF, 4}, id},
        {"singular transform", {1, 1, 4, 4}, Transform::scale(0, 1)},
        {"rank-one transform", {1, 1, 4, 4}, Transform{1, 1, 1, 1, 0, 0}},
        {"NaN transform", {1, 1, 4, 4}, Transform::translate(NaN, 0)},
        {"infinite transform", {1, 1, 4, 4}, Transform::scale(INF, 1)},
    };
    Path line;
    line.move_to(1, 1);
    line.line_to(6, 6);
    Path one_point;
    one_point.move_to(2, 2);
    Path nan_point = line;
    // The first two points stay valid, so the whole path must be refused for a single bad point
    // instead of being drawn up to it.
    nan_point.line_to(NaN, 3);
    Path flat_circle;
    flat_circle.circle(4, 4, 0);
    Path nan_circle;
    nan_circle.circle(4, NaN, 2);
    Path no_points;
    no_points.close();
    struct PathCase {
        const char* what;
        const Path* path;
        Transform transform;
        Stroke stroke;
    };
    const PathCase paths[] = {
        {"one point", &one_point, id, {}},
        {"no points", &no_points, id, {}},
        {"NaN point", &nan_point, id, {}},
        {"zero radius", &flat_circle, id, {}},
        {"NaN centre", &nan_circle, id, {}},
        {"singular transform", &line, Transform::scale(1, 0), {}},
        {"zero stroke width", &line, id, stroke_of(0)},
        {"NaN stroke width", &line, id, stroke_of(NaN)},
        {"negative dash", &line, id, stroke_of(1, Cap::Butt, {2, -1})},
        {"all-zero dash", &line, id, stroke_of(1, Cap::Butt, {0, 0})},
    };
    // All refused calls share this pixmap, so the one painted_count check after them covers every
    // case.
    Pixmap p = blank(8, 8);
    for (const auto& c : rects) {
        EXPECT_FALSE(fill_rect(p.view(), c.rect, red, c.transform)) << c.what;
    }
    for (const auto& c : paths) {
        EXPECT_FALSE(stroke_path(p.view(), *c.path, c.stroke, red, c.transform)) << c.what;
        // A fill ignores the stroke, so cases whose defect is the width or the dash are left out:
        // widths 0 and NaN fail the first test, the two dash lists the second.
        if (c.stroke.width == 1.0f && c.stroke.dash.empty()) {
            EXPECT_FALSE(fill_path(p.view(), *c.path, red, c.transform)) << c.what;
        }
    }
    Pixmap image = blank(2, 2);
    EXPECT_FALSE(draw_pixmap(p.view(), image, Transform::scale(0, 0), 1, Blend::Source, Filter::Bilinear));
    // Opacity 0 and NaN both count as nothing to draw and return false.
    EXPECT_FALSE(draw_pixmap(p.view(), image, id, 0, Blend::SourceOver, Filter::Bilinear));
    EXPECT_FALSE(draw_pixmap(p.view(), image, id, NaN, Blend::SourceOver, Filter::Bilinear));
    // The image's own transform must be invertible too, even when the shape and its transform are
    // valid.
    EXPECT_FALSE(fill_rect(p.view(), {0, 0, 4, 4}, Paint::image(image, Transform::scale(0, 1)), id));
    EXPECT_EQ(painted_count(p), 0u);

    // Nothing is poisoned: a valid fill afterwards on the same view still draws.
    EXPECT_TRUE(fill_rect(p.view(), {1, 1, 2, 2}, red, id));
    EXPECT_EQ(painted_count(p), 4u);
    EXPECT_EQ(p.pixel(2, 2), (Rgba8{255, 0, 0, 255}));
}

TEST(Draw, HugeButFiniteShapesStayInsideThePixmap) {
    // Far beyond cairo's fixed-point range: accepted, drawn clipped, nothing outside the
    // buffer touched and no endless work (a dash pattern of a million tiny dashes).
    const Paint red = Paint::solid({1, 0, 0, 1});
    Pixmap p = blank(16, 16);
    // The rectangle runs from −1e30 to 1e30 on both axes, so it covers the whole pixmap, including
    // the last pixel checked next.
    EXPECT_TRUE(fill_rect(p.view(), {-1e30f, -1e30f, 2e30f, 2e30f}, red, Transform::identity()));
    EXPECT_EQ(p.pixel(15, 15), (Rgba8{255, 0, 0, 255}));
    Path wide;
    wide.move_to(-3e38f, 0);
    wide.line_to(3e38f, 8);
    wide.line_to(0, 3e38f);
    wide.close();
    EXPECT_TRUE(fill_path(p.view(), wide, red, Transform::identity()));
    EXPECT_TRUE(
        stroke_path(p.view(), wide, stroke_of(1e30f, Cap::Round, {1e-30f, 1e-30f}), red, Transform::identity()));
    Path long_line;
    long_line.move_to(0, 0);
    long_line.line_to(1e6f, 1e6f);
    // The line is about 1.4 million units long and the dash period is 0.000002, so laying out the
    // full pattern would take some 7e11 dashes. The work has to be limited to the part near the
    // pixmap.
    EXPECT_TRUE(stroke_path(p.view(), long_line, stroke_of(1, Cap::Butt, {1e-6f, 1e-6f}), red, Transform::identity()));
    Path giant;
    giant.circle(8, 8, 1e30f);
    // The radius of 1e30 shrinks to 1 under the scale, so the size of a shape can be judged only
    // after its transform.
    EXPECT_TRUE(fill_path(p.view(), giant, red, Transform::scale(1e-30f, 1e-30f)));
}

TEST(Draw, WithoutAntiAliasingAPixelIsPaintedWhenItsCentreIsInside) {
    struct Case {
        float x0, x1;
        std::vector<std::uint32_t> columns;
    };
    // Column x has its centre at x + 0.5. From 1.5 to 3.0 the centres 1.5 and 2.5 are in; from 3.0
    // to 4.5 only 3.5 is, as 4.5 lies on the right edge. Neighbours sharing an edge therefore
    // neither overlap nor leave a gap. From 1.6 to 1.9 there is no centre, so nothing is painted.
    const Case cases[] = {
        {1.5f, 3.0f, {1, 2}}, {3.0f, 4.5f, {3}}, {4.5f, 6.0f, {4, 5}},
        {1.6f, 1.9f, {}},     {0.5f, 1.5f, {0}},  // left edge in, right edge out
    };
    for (const auto& c : cases) {
        Pixmap p = blank(8, 1);
        fill_rect(p.view(), {c.x0, 0, c.x1 - c.x0, 1}, hard({1, 1, 1, 1}), Transform::identity());
        EXPECT_EQ(painted_columns(p, 0), c.columns) << c.x0 << ".." << c.x1;
        for (std::uint32_t x : c.columns) EXPECT_EQ(p.pixel(x, 0).a, 255);
    }
    // The same through a transform: logical dots of 1.5 at scale 1 give 1, 2, 1 pixels.
    Pixmap p = blank(8, 1);
    // The three unit rectangles scale to 1.5–3, 3–4.5 and 4.5–6 and paint columns 1–2, 3 and 4–5,
    // which join into 1 to 5.
    for (int i = 0; i < 3; ++i) {
        fill_rect(p.view(), {static_cast<float>(1 + i), 0, 1, 1}, hard({1, 1, 1, 1}), Transform::scale(1.5f, 1));
    }
    EXPECT_EQ(painted_columns(p, 0), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));

    // A path along the grid follows the same rule as a rectangle.
    Path square;
    // Along both axes the centres 1.5, 2.5 and 3.5 are inside and 4.5 is on the excluded edge,
    // which leaves rows and columns 1 to 3.
    square.move_to(1.5f, 1.5f);
    square.line_to(4.5f, 1.5f);
    square.line_to(4.5f, 4.5f);
    square.line_to(1.5f, 4.5f);
    square.close();
    Pixmap q = blank(6, 6);
    fill_path(q.view(), square, hard({1, 1, 1, 1}), Transform::identity());
    for (std::uint32_t y = 0; y < 6; ++y) {
        const auto want = y >= 1 && y <= 3 ? std::vector<std::uint32_t>{1, 2, 3} : std::vector<std::uint32_t>{};
        EXPECT_EQ(painted_columns(q, y), want) << y;
    }
}

TEST(Draw, PixelsDrawnAtAWholeOffsetLandByteForByte) {
    Pixmap image = blank(3, 2);
    // No channel exceeds its alpha, as premultiplied data requires. The translucent entries would
    // show any rounding from an extra conversion.
    const Rgba8 pixels[] = {{255, 0, 0, 255}, {0, 128, 0, 128},  {1, 2, 3, 4},
                            {0, 0, 0, 0},     {10, 20, 30, 255}, {50, 0, 50, 100}};
    for (std::uint32_t i = 0; i < 6; ++i) image.set_pixel(i % 3, i / 3, pixels[i]);
    for (const Filter filter : {Filter::Bilinear, Filter::Bicubic}) {
        // Over a transparent target, source-over and source agree.
        for (const Blend blend : {Blend::SourceOver, Blend::Source}) {
            Pixmap p = blank(8, 6);
            // At a whole offset each target centre falls on a source centre, so neither filter may
            // blend in neighbouring pixels.
            EXPECT_TRUE(draw_pixmap(p.view(), image, Transform::translate(4, 3), 1, blend, filter));
            for (std::uint32_t y = 0; y < 6; ++y) {
                for (std::uint32_t x = 0; x < 8; ++x) {
                    const bool inside = x >= 4 && x < 7 && y >= 3 && y < 5;
                    const Rgba8 want = inside ? pixels[(y - 3) * 3 + (x - 4)] : CLEAR;
                    EXPECT_EQ(p.pixel(x, y), want) << x << "," << y;
                }
            }
        }
    }
}

TEST(Draw, SourceBlendReplacesOnlyTheImagesRectangle) {
    Pixmap image = blank(4, 4);
    image.fill({0, 0, 1, 0.5f});
    for (const float degrees : {0.0f, 30.0f}) {
        Pixmap p = blank(8, 8);
        p.fill({1, 0, 0, 1});
        // The image's 4 x 4 square is centred on (4, 4), and its corners are 2.8 away from there.
        // The target's corner pixels are about 4.9 away, so they stay outside at either angle and
        // must keep their red; a source blend applied to the whole target would clear them.
        draw_pixmap(p.view(), image, Transform::rotate_about(degrees, 4, 4) * Transform::translate(2, 2), 1,
                    Blend::Source, Filter::Bilinear);
        EXPECT_EQ(p.pixel(0, 0), (Rgba8{255, 0, 0, 255})) << degrees;
        EXPECT_EQ(p.pixel(7, 7), (Rgba8{255, 0, 0, 255})) << degrees;
        EXPECT_EQ(p.pixel(4, 4), solid_rgba8({0, 0, 1, 0.5f})) << degrees;
    }
}

TEST(Draw, AnAxisAlignedResampledImageStaysOpaqueToItsBorder) {
    Pixmap image = blank(4, 4);
    image.fill({0.2f, 0.4f, 0.6f, 1});
    for (const Filter filter : {Filter::Bilinear, Filter::Bicubic}) {
        Pixmap p = blank(5, 5);
        // 4 · 1.25 = 5, so the scaled image covers the target exactly. Samples at the border reach
        // past the image, and mixing in transparency there would lower the alpha of the outer
        // pixels.
        draw_pixmap(p.view(), image, Transform::scale(1.25f, 1.25f), 1, Blend::Source, filter);
        for (std::uint32_t y = 0; y < 5; ++y) {
            for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(p.pixel(x, y), solid_rgba8({0.2f, 0.4f, 0.6f, 1}));
        }
    }
}

TEST(Draw, OpacityScalesTheImage) {
    Pixmap image = blank(1, 1);
    image.set_pixel(0, 0, {200, 100, 0, 255});
    Pixmap p = blank(1, 1);
    draw_pixmap(p.view(), image, Transform::identity(), 0.5f, Blend::SourceOver, Filter::Bilinear);
    const Rgba8 got = p.pixel(0, 0);
    // Half of 255 is 127.5, hence the tolerance of 1. The colour channels shrink along with alpha
    // because they are premultiplied.
    EXPECT_NEAR(got.a, 128, 1);
    EXPECT_NEAR(got.r, 100, 1);
    EXPECT_NEAR(got.g, 50, 1);
}

TEST(Transform, ComposesRightToLeftAndRotatesClockwise) {
    const Transform t = Transform::translate(10, 20) * Transform::scale(2, 3);
    // The scale applies first.
    EXPECT_EQ(t.apply(1, 1), (std::array<float, 2>{12, 23}));
    const Transform u = Transform::scale(2, 3) * Transform::translate(10, 20);
    EXPECT_EQ(u.apply(1, 1), (std::array<float, 2>{22, 63}));
    // 90 degrees about (5, 5): the point to the right of the centre goes below it.
    const auto r = Transform::rotate_about(90, 5, 5).apply(6, 5);
    EXPECT_NEAR(r[0], 5, 1e-5);
    EXPECT_NEAR(r[1], 6, 1e-5);
    // This is an exact comparison, so a rotation by 0 may not leave rounding residue from moving
    // to the centre and back.
    EXPECT_EQ(Transform::rotate_about(0, 5, 5), Transform::identity());
    const auto inv = t.inverse();
    ASSERT_TRUE(inv.has_value());
    const auto back = inv->apply(12, 23);
    EXPECT_FLOAT_EQ(back[0], 1);
    EXPECT_FLOAT_EQ(back[1], 1);
    EXPECT_FALSE(Transform::scale(0, 1).inverse().has_value());
}

TEST(Path, AQuadFillsThePixelsOfItsParabola) {
    // The curve from (0, 0) through the control point (16, 32) to (32, 0) is the parabola
    // y = 2x − x²/16. Closed along the x axis, its filled pixels are those whose centres
    // lie under it; centres very near the curve are left to the flattening tolerance.
    Path path;
    path.move_to(0, 0);
    path.quad_to(16, 32, 32, 0);
    path.close();
    // The curve peaks at y = 16 for x = 16, so 18 rows leave two empty ones beyond the peak.
    Pixmap p = blank(32, 18);
    ASSERT_TRUE(fill_path(p.view(), path, hard({1, 1, 1, 1}), Transform::identity()));
    std::size_t checked = 0;
    for (std::uint32_t y = 0; y < 18; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const double curve = 2.0 * cx - cx * cx / 16.0;
            // At x = 15 the curve is at about 15.98, so the centres 15.5 and 16.5 are both far
            // enough away to be checked: the first must be painted, the second not.
            if (std::fabs(curve - cy) < 0.3) continue;
            ++checked;
            EXPECT_EQ(p.pixel(x, y).a != 0, cy < curve) << x << "," << y;
        }
    }
    // Guards against the tolerance skipping so many of the 576 pixels that the test proves little.
    EXPECT_GT(checked, 400u);
}

TEST(Path, CirclesFillAndStrokesFollowCapsAndDashes) {
    Path circle;
    circle.circle(8, 8, 5);
    Pixmap p = blank(16, 16);
    ASSERT_TRUE(fill_path(p.view(), circle, hard({1, 1, 1, 1}), Transform::identity()));
    EXPECT_EQ(p.pixel(8, 8).a, 255);
    // The centre of this pixel is about 4.5 from the circle's centre and so within the radius of
    // 5; the one at x = 14 is about 6.5 away.
    EXPECT_EQ(p.pixel(12, 8).a, 255);
    EXPECT_EQ(p.pixel(1, 1).a, 0);
    EXPECT_EQ(p.pixel(14, 8).a, 0);

    Path line;
    line.move_to(2, 2);
    line.line_to(14, 2);
    const Paint white = hard({1, 1, 1, 1});
    Pixmap butt = blank(16, 4);
    // A width of 2 around y = 2 covers rows 1 and 2, so row 1 shows the stroke. A butt cap ends at
    // the end points 2 and 14, making 13 the last column.
    stroke_path(butt.view(), line, stroke_of(2), white, Transform::identity());
    EXPECT_EQ(painted_columns(butt, 1).front(), 2u);
    EXPECT_EQ(painted_columns(butt, 1).back(), 13u);
    Pixmap round = blank(16, 4);
    // Round caps add up to half the width at each end. In row 1, half a unit off the axis, they
    // reach 0.87 further, enough to take in the centres 1.5 and 14.5.
    stroke_path(round.view(), line, stroke_of(2, Cap::Round), white, Transform::identity());
    EXPECT_EQ(painted_columns(round, 1).front(), 1u);
    EXPECT_EQ(painted_columns(round, 1).back(), 14u);
    Pixmap dashed = blank(16, 4);
    // Starting at x = 2, the dashes cover 2–5 and 8–11, and the gaps are 5–8 and 11–14.
    stroke_path(dashed.view(), line, stroke_of(2, Cap::Butt, {3, 3}), white, Transform::identity());
    EXPECT_EQ(painted_columns(dashed, 1), (std::vector<std::uint32_t>{2, 3, 4, 8, 9, 10}));
}

TEST(Paint, AnImagePatternIsLaidWhereItsTransformPutsIt) {
    Pixmap image = blank(2, 1);
    image.set_pixel(0, 0, {255, 0, 0, 255});
    image.set_pixel(1, 0, {0, 0, 255, 255});
    Pixmap p = blank(8, 2);
    // Laid at x = 3; left of it the first pixel pads, right of it the last one.
    ASSERT_TRUE(
        fill_rect(p.view(), {0, 0, 8, 1}, Paint::image(image, Transform::translate(3, 0)), Transform::identity()));
    EXPECT_EQ(p.pixel(0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(p.pixel(3, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(p.pixel(4, 0), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(p.pixel(7, 0), (Rgba8{0, 0, 255, 255}));
    // The rectangle is one unit high, so padding the image does not spill paint into the second
    // row.
    EXPECT_EQ(p.pixel(0, 1), CLEAR);
}

TEST(Png, DecodesPremultipliedAsCairoDoes) {
    // The input has straight alpha. 200·128/255 = 100.4 becomes 100, 1·127/255 = 0.498 becomes 0,
    // and a pixel with alpha 0 loses its colour entirely.
    const std::uint8_t rgba[] = {200, 100, 50, 128, 1, 1, 1, 127, 255, 255, 255, 255, 9, 8, 7, 0};
    auto decoded = decode_png(velloquine_core_testing::png_rgba(2, 2, rgba));
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    const Pixmap& p = decoded.value();
    ASSERT_EQ(p.width(), 2u);
    ASSERT_EQ(p.height(), 2u);
    EXPECT_EQ(p.pixel(0, 0), (Rgba8{100, 50, 25, 128}));
    EXPECT_EQ(p.pixel(1, 0), (Rgba8{0, 0, 0, 127}));
    EXPECT_EQ(p.pixel(0, 1), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(p.pixel(1, 1), CLEAR);

    // An opaque PNG has alpha 255 everywhere.
    const std::uint8_t rgb[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    auto opaque = decode_png(velloquine_core_testing::png_rgb(3, 1, rgb));
    ASSERT_TRUE(opaque.ok()) << opaque.message();
    EXPECT_EQ(opaque.value().pixel(0, 0), (Rgba8{10, 20, 30, 255}));
    EXPECT_EQ(opaque.value().pixel(2, 0), (Rgba8{70, 80, 90, 255}));
}

TEST(Png, AFailedDecodeGivesTheDecodersText) {
    const std::uint8_t rgb[] = {10, 20, 30, 40, 50, 60};
    auto whole = velloquine_core_testing::png_rgb(2, 1, rgb);
    // The span only refers to the bytes of whole, which must stay alive until the decode is done.
    const std::span<const std::uint8_t> truncated(whole.data(), whole.size() / 2);
    auto decoded = decode_png(truncated);
    ASSERT_FALSE(decoded.ok());
    // The text is compared exactly, so wrapping or rewording the decoder's message would fail
    // here.
    EXPECT_EQ(decoded.message(), "error while reading from input stream");
    EXPECT_FALSE(decode_png({}).ok());
    const std::string text = "not a PNG file at all";
    EXPECT_FALSE(decode_png({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).ok());
}

TEST(Png, EncodingRoundTrips) {
    Pixmap p = blank(3, 2);
    p.set_pixel(0, 0, {255, 0, 0, 255});
    // PNG stores straight alpha, so 100 at alpha 128 is written as about 199, and reading gives
    // 199·128/255 = 99.9, which must round back up to 100.
    p.set_pixel(2, 1, {100, 50, 25, 128});
    auto png = encode_png(p);
    ASSERT_TRUE(png.ok());
    auto back = decode_png(png.value());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().pixel(0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(back.value().pixel(2, 1), (Rgba8{100, 50, 25, 128}));
    EXPECT_EQ(back.value().pixel(1, 0), CLEAR);
    // A file that cannot be created is reported through the result and not by an exception.
    EXPECT_FALSE(write_png(p, "/nonexistent-dir/x.png").ok());
}

}  // namespace
