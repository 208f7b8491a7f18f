/*
 * Checks how a Text measures and draws strings, judging it by the widths and pens it returns, the
 * number of entries it has cached and the bytes left in small pixmaps. Glyphs come either from one
 * shared Jost face or from a coverage bitmap put into the cache before the draw, which makes the
 * expected pixels computable by hand. Sizes, widths and pens are in the caller's units while
 * glyphs, clips and baselines are settled in device pixels, so expected values are often scaled,
 * rounded and divided back. Tests with a cache build their own Text, so entry counts start at
 * zero.
 */
#include "velloquine_text/text.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "velloquine_text/font.hpp"

namespace {

using namespace velloquine_text;
using velloquine_core::draw::Colour;
using velloquine_core::draw::Pixmap;
using velloquine_core::draw::Rgba8;
using velloquine_core::draw::Transform;

constexpr Colour WHITE{1.0f, 1.0f, 1.0f, 1.0f};

Pixmap pixmap(std::uint32_t w, std::uint32_t h) {
    std::optional<Pixmap> p = Pixmap::make(w, h);
    EXPECT_TRUE(p.has_value());
    // The dereferenced optional is an lvalue, so without the move this return would ask for a copy
    // of the pixmap.
    return std::move(*p);
}

// A pixmap whose every pixel differs, so that any stray write shows.
Pixmap patterned(std::uint32_t w, std::uint32_t h) {
    Pixmap p = pixmap(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Alpha stays within 64 to 223 and the colour channels are fractions of it, so the
            // pixels are valid premultiplied values and none is already opaque white. At (1, 0)
            // alpha is 64 + 7 = 71 and the pixel is {35, 23, 0, 71}.
            const auto a = static_cast<std::uint8_t>(64 + (x * 7 + y * 13) % 160);
            p.set_pixel(x, y, {static_cast<std::uint8_t>(a / 2), static_cast<std::uint8_t>(a / 3), 0, a});
        }
    return p;
}

// Returns a copy, so a snapshot taken before a draw is unaffected by it and can be compared
// afterwards.
std::vector<std::uint8_t> bytes_of(const Pixmap& p) { return {p.bytes().begin(), p.bytes().end()}; }

// Built on first use and shared by the tests. Cache keys take the face's id into account, so id 1
// belongs to this face and another Face needs a different one to get entries of its own.
const Face& jost() {
    static const Face face(JOST_MEDIUM, 1);
    return face;
}

TEST(TextCache, DeviceSizesShareAnEntryPerQuarterPixel) {
    Text text;
    // In quarter pixels 12.1 is 48.4 and 12.12 is 48.48, which both round to 48, while 12.13 is
    // 48.52 and rounds to 49. A negative size is held at 0.
    EXPECT_EQ(glyph_key(jost(), 'a', 12.1f).quarter_pixels, 48u);
    EXPECT_EQ(glyph_key(jost(), 'a', 12.12f).quarter_pixels, 48u);
    EXPECT_EQ(glyph_key(jost(), 'a', 12.13f).quarter_pixels, 49u);
    EXPECT_EQ(glyph_key(jost(), 'a', -3.0f).quarter_pixels, 0u);
    // The reference is read again after another glyph has been cached, so the test relies on
    // entries staying where they are while the cache grows.
    const Glyph& a = text.glyph(jost(), 'a', 12.1f);
    // Comparing addresses shows that the same entry came back, which equal contents would not
    // prove.
    EXPECT_EQ(&text.glyph(jost(), 'a', 12.12f), &a);
    EXPECT_EQ(text.cached(), 1u);
    EXPECT_NE(&text.glyph(jost(), 'a', 12.13f), &a);
    EXPECT_EQ(text.cached(), 2u);
    // The glyph is rasterised at the quarter pixel, not at the size asked for.
    EXPECT_EQ(a.advance, jost().rasterise(a.index, 12.0f).advance);
    // Another face with the same bytes is another entry.
    const Face other(JOST_MEDIUM, 2);
    // The size rounds to the same 48 quarter pixels as before, so only the face's id can make this
    // a third entry.
    text.glyph(other, 'a', 12.1f);
    EXPECT_EQ(text.cached(), 3u);
}

TEST(TextWidth, KernedPairsAreCloser) {
    Text text;
    const struct {
        const char* pair;
        float size;
        float scale;
    } cases[] = {{"AV", 11.0f, 1.0f}, {"AV", 11.0f, 2.0f}, {"To", 16.0f, 1.0f}, {"To", 16.0f, 1.5f}};
    for (const auto& c : cases) {
        const std::string left(1, c.pair[0]);
        const std::string right(1, c.pair[1]);
        const float apart = text.width(jost(), left, c.size, c.scale) + text.width(jost(), right, c.size, c.scale);
        // The font moves both pairs 0.1 em closer, and the width is in the caller's units, so the
        // scale drops out: "To" at 16 x1.5 is kerned by 2.4 device pixels, which is 1.6 after
        // dividing by 1.5. The tolerance allows for the float sums being formed in a different
        // order.
        EXPECT_NEAR(text.width(jost(), c.pair, c.size, c.scale), apart - 0.1f * c.size, 1e-5f)
            << c.pair << " at " << c.size << " x" << c.scale;
    }
    // A pair the font does not kern is the sum of its advances.
    EXPECT_EQ(text.width(jost(), "HH", 11.0f, 1.0f), 2.0f * text.width(jost(), "H", 11.0f, 1.0f));
}

TEST(TextWidth, SumsAdvancesAtTheDeviceSize) {
    Text text;
    EXPECT_EQ(text.width(jost(), "", 11.0f, 2.0f), 0.0f);
    // At scale 2 the glyphs are the 22-pixel ones, halved.
    const float h22 = text.glyph(jost(), 'H', 22.0f).advance;
    // Exact equality is fair here because dividing a float by 2 loses nothing.
    EXPECT_EQ(text.width(jost(), "H", 11.0f, 2.0f), h22 / 2.0f);
    // Sizes that are not whole quarter pixels measure with the rounded glyph.
    EXPECT_EQ(text.width(jost(), "H", 12.1f, 1.0f), text.glyph(jost(), 'H', 12.0f).advance);
}

TEST(TextWidth, MissingAndIllFormedCharactersMeasureAsGlyphZero) {
    Text text;
    const float notdef = jost().rasterise(0, 11.0f).advance;
    // With a zero advance the checks below could not tell a measured glyph from a skipped
    // character.
    ASSERT_GT(notdef, 0.0f);
    // In order: U+FFFD itself, a byte that cannot start a character, a well-formed character the
    // font lacks, and a three-byte sequence cut after two bytes. The cut sequence counts as one
    // glyph, not one for each byte.
    for (const char* s : {"\xEF\xBF\xBD", "\xFF", "\xE4\xB8\x80", "\xE4\xB8"})
        EXPECT_EQ(text.width(jost(), s, 11.0f, 1.0f), notdef) << s;
    // Two bad bytes in a row are two characters; they are not merged into one replacement.
    EXPECT_EQ(text.width(jost(), "\xFF\xFF", 11.0f, 1.0f), 2.0f * notdef);
}

TEST(TextWidth, PrefixWidthsEqualTheWidthOfEveryPrefix) {
    Text text;
    // Kerned pairs, a two-byte character and an ill-formed byte among them.
    const std::string line = "AVATo W\xC3\xA9 \xFFy.";
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        const std::vector<float> widths = text.prefix_widths(jost(), line, 11.0f, scale);
        // The line has 13 bytes but 12 characters, since the two bytes C3 A9 are one character;
        // the empty prefix makes 13 entries.
        ASSERT_EQ(widths.size(), 13u) << "one entry per character and one for the empty prefix";
        std::size_t at = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            // The index counts characters while the cut is a byte offset, so the offset moves by
            // each decoded length and no prefix splits a character. The comparison is exact, so
            // both methods must add up advances and kerning the same way.
            EXPECT_EQ(widths[i], text.width(jost(), std::string_view(line).substr(0, at), 11.0f, scale)) << i;
            // The last entry is the whole line; by then the offset equals its size and there is
            // nothing left to decode.
            if (at < line.size()) at += base::utf8::next(line, at).length;
        }
    }
    EXPECT_EQ(text.prefix_widths(jost(), "", 11.0f, 1.0f), std::vector<float>{0.0f});
}

// A glyph of known coverage under character `character` of `face` at `device_size`.
void inject(Text& text, const Face& face, char32_t character, float device_size, std::uint32_t w, std::uint32_t h,
            std::vector<std::uint8_t> coverage, std::int32_t xmin = 0, std::int32_t ymin = 0, float advance = 1.0f) {
    // The index is left at 0, so kerning between injected glyphs is looked up as glyph 0 beside
    // glyph 0, whatever the character.
    Glyph g;
    g.xmin = xmin;
    g.ymin = ymin;
    g.width = w;
    g.height = h;
    g.advance = advance;
    g.coverage = std::move(coverage);
    // A draw finds this entry only if its size times its scale rounds to the same quarter pixel,
    // for example size 10 at scale 2 for a glyph injected at 20.
    text.store(glyph_key(face, character, device_size), std::move(g));
}

TEST(TextDraw, BlendsCoverageInEightBitArithmetic) {
    struct Case {
        const char* name;
        Colour colour;
        std::uint8_t coverage;
        Rgba8 under;
        Rgba8 out;
    };
    // The source is premultiplied, scaled by coverage, then added to the pixel scaled by what
    // alpha leaves. For translucent orange the source is {128, 64, 0, 128} and 127/255 of the
    // pixel remains: 40 becomes 20 and gives 148, 20 becomes 10 and gives 74, and alpha 80 becomes
    // 40 and gives 168. In the capped case red would reach 128 + 127 = 255, but alpha is only 128
    // + 50 = 178.
    const Case cases[] = {
        {"white, full coverage, over nothing", WHITE, 255, {0, 0, 0, 0}, {255, 255, 255, 255}},
        {"white, half coverage, over nothing", WHITE, 128, {0, 0, 0, 0}, {128, 128, 128, 128}},
        {"half-transparent white is premultiplied first", {1, 1, 1, 0.5f}, 255, {0, 0, 0, 0}, {128, 128, 128, 128}},
        {"half-transparent white at half coverage", {1, 1, 1, 0.5f}, 128, {0, 0, 0, 0}, {64, 64, 64, 64}},
        {"red, half coverage, over opaque blue", {1, 0, 0, 1}, 128, {0, 0, 255, 255}, {128, 0, 127, 255}},
        {"white, full coverage, over translucent", WHITE, 255, {30, 20, 0, 90}, {255, 255, 255, 255}},
        {"translucent orange over translucent", {1, 0.5f, 0, 0.5f}, 255, {40, 20, 0, 80}, {148, 74, 0, 168}},
        {"a channel above its alpha is capped at the out alpha", WHITE, 128, {255, 0, 0, 100}, {178, 128, 128, 178}},
        // A NaN product counts as 0 and an infinite one as full, as the opaque path has it.
        {"non-finite products are held to 0 to 1", {NAN, 1, INFINITY, 0.5f}, 255, {0, 0, 0, 0}, {0, 128, 128, 128}},
        {"zero coverage leaves the pixel", WHITE, 0, {30, 20, 10, 90}, {30, 20, 10, 90}},
    };
    for (const Case& c : cases) {
        // Each case puts a different coverage under the same key, so each starts with an empty
        // cache.
        Text text;
        inject(text, jost(), 'x', 4.0f, 1, 1, {c.coverage});
        Pixmap p = pixmap(4, 4);
        p.set_pixel(2, 2, c.under);
        // Baseline 3, no offsets: the 1 x 1 bitmap lands on (2, 2).
        text.draw(p.view(), "x", TextStyle{jost(), c.colour, 4.0f}, Transform::identity(), 2.0f, 3.0f);
        EXPECT_EQ(p.pixel(2, 2), c.out) << c.name;
        // The left neighbour must stay blank, which shows that the one-pixel bitmap did not spill
        // over or land a column early.
        EXPECT_EQ(p.pixel(1, 2), (Rgba8{0, 0, 0, 0})) << c.name;
    }
    // Half of 255 is 127.5 and rounds up to 128. The colour channels are multiplied by alpha
    // before this rounding.
    EXPECT_EQ(text_rgba8({1, 1, 1, 0.5f}), (Rgba8{128, 128, 128, 128}));
    EXPECT_EQ(text_rgba8({2, -1, 0.5f, 1}), (Rgba8{255, 0, 128, 255}));  // alpha 1: used as given, limited
}

TEST(TextDraw, ClipBoundsAreRoundedDevicePixelsWithinThePixmap) {
    // The clip holds edges, not a width and height, so each edge is scaled and moved separately: a
    // left edge of 2 becomes 2 x 1.5 + 3 = 6 and a bottom edge of 12 becomes 12 x 1.5 - 1 = 17.
    const Transform zoom{1.5f, 0, 0, 1.5f, 3.0f, -1.0f};
    const struct {
        const char* name;
        std::optional<Clip> clip;
        Transform transform;
        DeviceBounds bounds;
    } cases[] = {
        {"no clip", std::nullopt, zoom, {0, 0, 40, 30}},
        {"inside", Clip{2, 3, 10, 12}, zoom, {6, 4, 18, 17}},  // 6, 3.5 -> 4, 18, 17
        {"beyond every edge", Clip{-10, -10, 100, 100}, zoom, {0, 0, 40, 30}},
        {"halves round away from zero", Clip{0.5f, 1.5f, 2.5f, 3.5f}, Transform::identity(), {1, 2, 3, 4}},
        {"inverted stays empty", Clip{10, 10, 5, 5}, Transform::identity(), {10, 10, 5, 5}},
        {"huge edges saturate", Clip{-1e30f, -1e30f, 1e30f, NAN}, Transform::identity(), {0, 0, 40, 0}},
    };
    // Inverted edges come back unswapped, so a caller must read right <= left or bottom <= top as
    // empty. A NaN bottom edge becomes 0, which also leaves no rows.
    for (const auto& c : cases) EXPECT_EQ(device_bounds(c.clip, c.transform, 40, 30), c.bounds) << c.name;
}

TEST(TextDraw, GlyphsAreCutAtTheClipAndThePixmapEdge) {
    Text text;
    // A solid 4 x 3 block on the baseline.
    inject(text, jost(), 'b', 8.0f, 4, 3, std::vector<std::uint8_t>(12, 255));
    const TextStyle style{jost(), WHITE, 8.0f};
    const Rgba8 ink{255, 255, 255, 255};
    const struct {
        const char* name;
        float x;
        float y;
        std::optional<Clip> clip;
        // Right and bottom are exclusive. With the pen at 1 and the baseline at 4 the whole block
        // covers columns 1 to 4 and rows 1 to 3; a pen at -2.4 rounds to -2, leaving only columns
        // 0 and 1 inside the pixmap. The signed 64-bit type holds the unsigned loop counters
        // without changing their value.
        std::int64_t left, top, right, bottom;  // the inked pixels
    } cases[] = {
        {"across the clip's right edge", 1.0f, 4.0f, Clip{0, 0, 3, 10}, 1, 1, 3, 4},
        {"across the clip's left and top edges", 1.0f, 4.0f, Clip{2, 2, 10, 10}, 2, 2, 5, 4},
        {"partly below the pixmap", 5.0f, 11.0f, std::nullopt, 5, 8, 9, 10},
        {"partly left of the pixmap", -2.4f, 5.0f, std::nullopt, 0, 2, 2, 5},
        {"the pen is rounded to a column", 0.5f, 4.0f, std::nullopt, 1, 1, 5, 4},
    };
    for (const auto& c : cases) {
        Pixmap p = pixmap(10, 10);
        text.draw_clipped(p.view(), "b", style, Transform::identity(), c.x, c.y, c.clip);
        for (std::uint32_t y = 0; y < 10; ++y)
            for (std::uint32_t x = 0; x < 10; ++x) {
                const bool inked = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                EXPECT_EQ(p.pixel(x, y), inked ? ink : Rgba8{}) << c.name << " at " << x << ", " << y;
            }
    }
}

TEST(TextDraw, NothingOutsideTheClipChanges) {
    Text text;
    const Transform zoom = Transform::scale(1.5f, 1.5f);
    // In device pixels the edges are 15.45, 9, 57 and 25.8, so columns 15 to 56 and rows 9 to 25
    // may change. The pen starts at device column 6, so the string is cut on the left as well.
    const Clip clip{10.3f, 6.0f, 38.0f, 17.2f};
    Pixmap p = patterned(80, 40);
    const std::vector<std::uint8_t> before = bytes_of(p);
    const float pen = text.draw_clipped(p.view(), "AV To LT gjy", TextStyle{jost(), {0.9f, 0.8f, 0.2f, 0.8f}, 14.0f},
                                        zoom, 4.0f, 16.0f, clip);
    // The pen covers the whole string, including the glyphs that the clip hides.
    EXPECT_NEAR(pen, 4.0f + text.width(jost(), "AV To LT gjy", 14.0f, 1.5f), 1e-4f);
    const DeviceBounds inside = device_bounds(clip, zoom, 80, 40);
    std::size_t changed_inside = 0;
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 80; ++x) {
            const bool in = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
            const bool changed = std::memcmp(&before[(y * 80 + x) * 4], &p.bytes()[(y * 80 + x) * 4], 4) != 0;
            if (!in) {
                EXPECT_FALSE(changed) << x << ", " << y;
            } else if (changed) {
                ++changed_inside;
            }
        }
    // Without this a draw that left no ink at all would pass the checks above.
    EXPECT_GT(changed_inside, 50u);
}

TEST(TextDraw, ALineWhollyOutsideTheClipRowsIsOnlyMeasured) {
    Text text;
    // Glyphs taller than the reach (ceil(10 x 2) = 20 device rows either side of the
    // baseline), 30 rows above and below it, so that only the band test keeps them out.
    inject(text, jost(), 'I', 20.0f, 1, 60, std::vector<std::uint8_t>(60, 255), 0, -30, 5.0f);
    const TextStyle style{jost(), WHITE, 10.0f};
    const Transform zoom = Transform::scale(2.0f, 2.0f);
    const Clip clip{0, 20, 50, 30};  // device rows [40, 60)
    // The glyph reaches 30 rows either side of its baseline, so at baseline row 20 it would ink
    // rows up to 49, well into the clip, if it were drawn. The limits are exclusive: exactly 20
    // rows away is skipped and 19 is drawn.
    const struct {
        float y;
        bool draws;
    } cases[] = {
        {10.0f, false},  // baseline row 20 = 40 - 20
        {10.5f, true},   // row 21
        {40.0f, false},  // row 80 = 60 + 20
        {39.5f, true},   // row 79
    };
    for (const auto& c : cases) {
        Pixmap p = patterned(100, 100);
        const std::vector<std::uint8_t> before = bytes_of(p);
        // Two advances of 5 device pixels are 10, or 5 in the caller's units at scale 2, so the
        // pen ends at 3 + 5 = 8 whether or not anything is drawn.
        EXPECT_EQ(text.draw_clipped(p.view(), "II", style, zoom, 3.0f, c.y, clip), 8.0f) << c.y;
        EXPECT_EQ(bytes_of(p) != before, c.draws) << c.y;
    }
}

TEST(TextDraw, BaselinesSnapToDeviceRowsAndPensAgreeWithWidth) {
    Text text;
    const TextStyle style{jost(), WHITE, 11.0f};
    const auto drawn = [&](float x, float y, const Transform& t) {
        Pixmap p = pixmap(120, 60);
        text.draw(p.view(), "Save preset as\u2026", style, t, x, y);
        return bytes_of(p);
    };
    const Transform one = Transform::identity();
    // The baseline 20.4 rounds down to row 20 and 20.5 rounds up to 21. The inequality that
    // follows shows that one row does change the bytes, so these equalities mean something.
    EXPECT_EQ(drawn(4.0f, 20.0f, one), drawn(4.0f, 20.4f, one));
    EXPECT_EQ(drawn(4.0f, 21.0f, one), drawn(4.0f, 20.5f, one));
    EXPECT_NE(drawn(4.0f, 20.0f, one), drawn(4.0f, 21.0f, one));
    const Transform zoom{2.0f, 0, 0, 2.0f, 1.0f, 0.5f};
    EXPECT_EQ(drawn(4.0f, 20.0f, zoom), drawn(4.0f, 20.2f, zoom));  // 40.5 and 40.9 both round to 41

    const struct {
        const char* s;
        Transform t;
    } pens[] = {{"AV", one}, {"To", one}, {"AV To LT", zoom}, {"Init: every control to its default", zoom}};
    for (const auto& c : pens) {
        Pixmap p = pixmap(400, 60);
        const float pen = text.draw(p.view(), c.s, style, c.t, 7.0f, 30.0f);
        // The pen is in the caller's units, so the transform's translation must not appear in it;
        // only its scale matters, as the scale given to width.
        EXPECT_NEAR(pen, 7.0f + text.width(jost(), c.s, 11.0f, c.t.sx), 1e-4f) << c.s;
    }
}

// A compositor redraws damage in a pixmap whose corner is the damage's corner (less a ring
// of one pixel), through the frame's transform moved by those whole pixels. Wherever the
// damage starts, text must leave exactly the pixels a full redraw leaves. At zoom 1.25 the
// pens at 2 and 6 and the baseline at 18 fall on half pixels (2.5, 7.5, 22.5): ties whose
// rounding must not depend on where the pixmap starts, and later glyphs whose pens are
// sums that must not depend on it either.
TEST(TextDraw, DamageCuttingThroughAStringLeavesTheSamePixels) {
    const float zoom = 1.25f;
    const std::uint32_t w = 200;
    const std::uint32_t h = 60;
    struct Line {
        const char* text;
        float x;
        float y;
        std::optional<Clip> clip;
    };
    const Line lines[] = {
        {"Without a name", 2.0f, 18.0f, std::nullopt},
        {"Deep Bass, presets", 6.0f, 30.0f, std::nullopt},
        {"Sweeping pad sounds", 1.0f, 42.4f, Clip{2.0f, 30.0f, 94.0f, 46.0f}},
    };
    Text text;
    const TextStyle style{jost(), {0.92f, 0.9f, 0.85f, 1.0f}, 11.0f};
    const auto draw_all = [&](Pixmap& p, const Transform& t) {
        for (const Line& l : lines) text.draw_clipped(p.view(), l.text, style, t, l.x, l.y, l.clip);
    };
    const Pixmap background = patterned(w, h);
    Pixmap full = patterned(w, h);
    draw_all(full, Transform::scale(zoom, zoom));
    // If the full redraw had drawn nothing, the partial ones would match it trivially, so the test
    // stops here.
    ASSERT_NE(bytes_of(full), bytes_of(background));

    // Working pixmaps from every column 2 to 9 (cutting through the first glyphs) to the
    // right edge, from the top or from row 23 (just below the first baseline).
    for (std::uint32_t top : {0u, 23u}) {
        for (std::uint32_t offset = 0; offset < 8; ++offset) {
            const std::uint32_t left = 2 + offset;
            Pixmap part = pixmap(w - left, h - top);
            for (std::uint32_t y = 0; y < part.height(); ++y)
                for (std::uint32_t x = 0; x < part.width(); ++x)
                    part.set_pixel(x, y, background.pixel(left + x, top + y));
            // The translation is a whole number of pixels, yet it changes how a tie looks. With
            // left = 3 the first pen is 2.5 - 3 = -0.5, which rounding away from zero would take
            // to -1, while the full redraw takes 2.5 to column 3, which is column 0 of this
            // pixmap.
            draw_all(part, Transform{zoom, 0, 0, zoom, -static_cast<float>(left), -static_cast<float>(top)});
            std::size_t differ = 0;
            for (std::uint32_t y = 0; y < part.height(); ++y)
                for (std::uint32_t x = 0; x < part.width(); ++x)
                    differ += part.pixel(x, y) != full.pixel(left + x, top + y);
            EXPECT_EQ(differ, 0u) << "pixmap from column " << left << ", row " << top;
        }
    }
}

TEST(TextDraw, AbsurdPositionsDrawNothingAndStillAdvance) {
    Text text;
    const TextStyle style{jost(), WHITE, 11.0f};
    // Measured at the same 1.5 scale that the transforms use, because the advances depend on the
    // device size.
    const float width = text.width(jost(), "AV", 11.0f, 1.5f);
    const struct {
        const char* name;
        float x;
        float y;
        Transform t;
    } cases[] = {
        {"pen far right", 1e30f, 10.0f, Transform::scale(1.5f, 1.5f)},
        {"pen far left", -1e30f, 10.0f, Transform::scale(1.5f, 1.5f)},
        {"pen past 32-bit columns", 3e9f, 10.0f, Transform::scale(1.5f, 1.5f)},
        {"baseline far below", 4.0f, 1e30f, Transform::scale(1.5f, 1.5f)},
        {"baseline far above", 4.0f, -1e30f, Transform::scale(1.5f, 1.5f)},
        {"moved far right", 4.0f, 10.0f, Transform{1.5f, 0, 0, 1.5f, 1e30f, 0}},
        {"moved far left and up", 4.0f, 10.0f, Transform{1.5f, 0, 0, 1.5f, -1e30f, -1e30f}},
        {"moved to infinity", 4.0f, 10.0f, Transform{1.5f, 0, 0, 1.5f, INFINITY, 0}},
    };
    for (const auto& c : cases) {
        Pixmap p = patterned(40, 20);
        const std::vector<std::uint8_t> before = bytes_of(p);
        // The clip's edges are huge as well, so they saturate to the whole pixmap and the clip is
        // not what keeps the text out.
        const float pen = text.draw_clipped(p.view(), "AV", style, c.t, c.x, c.y, Clip{-1e30f, -1e30f, 1e30f, 1e30f});
        EXPECT_EQ(bytes_of(p), before) << c.name;
        // In the last case the device position is infinite but the returned pen is still 4 plus
        // the width, so the pen cannot be worked out by converting the device position back.
        EXPECT_FLOAT_EQ(pen, c.x + width) << c.name;
    }
}

TEST(TextDraw, SizesTooLargeToRasteriseAreRefused) {
    Text text;
    // Returns the message of the ProgramError that the call throws, or "(none)" if it returns
    // normally, so a call that is not refused fails the comparison with a readable value. Other
    // exceptions pass through.
    const auto refusal = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const base::error::ProgramError& e) {
            return e.what();
        }
        return "(none)";
    };
    // Both size checks in Face::rasterise raise this same text, so a match does not tell which
    // limit stopped the call.
    const std::string refused = "text size too large to rasterise its glyphs";
    Pixmap p = pixmap(40, 20);
    EXPECT_EQ(refusal([&] { text.glyph(jost(), 'W', 1e6f); }), refused);
    EXPECT_EQ(refusal([&] { text.width(jost(), "Wide", 1e30f, 1.0f); }), refused);
    EXPECT_EQ(refusal([&] {
                  text.draw(p.view(), "Wide", TextStyle{jost(), WHITE, 1e5f}, Transform::identity(), 0, 10);
              }),
              refused);
    // The size is an ordinary 11 here; it is the scale that makes the glyphs 11 million device
    // pixels to the em, so the refusal has to depend on the product.
    EXPECT_EQ(refusal([&] {
                  text.draw(p.view(), "Wide", TextStyle{jost(), WHITE, 11.0f}, Transform::scale(1e6f, 1e6f), 0, 0);
              }),
              refused);
    // A refused glyph must not leave an entry behind, or a later lookup could return it without an
    // error.
    EXPECT_EQ(text.cached(), 0u);
}

TEST(TextDraw, KerningMovesTheSecondGlyph) {
    // "AV" drawn as a pair puts V 0.1 em closer than drawing it where A's advance ends.
    Text text;
    const TextStyle style{jost(), WHITE, 20.0f};
    Pixmap pair = pixmap(80, 40);
    text.draw(pair.view(), "AV", style, Transform::identity(), 10.0f, 30.0f);
    Pixmap apart = pixmap(80, 40);
    const float after_a = text.draw(apart.view(), "A", style, Transform::identity(), 10.0f, 30.0f);
    Pixmap kerned = pixmap(80, 40);
    text.draw(kerned.view(), "A", style, Transform::identity(), 10.0f, 30.0f);
    // 0.1 em at size 20 is 2 pixels. A is drawn before V here as in the pair, so where their edges
    // overlap the blending order is the same and the bytes can match exactly.
    text.draw(kerned.view(), "V", style, Transform::identity(), after_a - 2.0f, 30.0f);
    EXPECT_EQ(bytes_of(pair), bytes_of(kerned));
    text.draw(apart.view(), "V", style, Transform::identity(), after_a, 30.0f);
    EXPECT_NE(bytes_of(pair), bytes_of(apart));
}

TEST(TextDraw, EmptyStringsAndRepeatsTouchNothingNew) {
    Text text;
    const TextStyle style{jost(), WHITE, 11.0f};
    Pixmap p = patterned(40, 20);
    const std::vector<std::uint8_t> before = bytes_of(p);
    // The returned pen must equal 3.3 exactly, so it cannot take a detour through the 1.5 scale
    // and back, which could change its last bit.
    EXPECT_EQ(text.draw(p.view(), "", style, Transform::scale(1.5f, 1.5f), 3.3f, 10.0f), 3.3f);
    EXPECT_EQ(bytes_of(p), before);
    EXPECT_EQ(text.cached(), 0u);

    text.draw(p.view(), "Hello", style, Transform::identity(), 1.0f, 14.0f);
    const std::size_t entries = text.cached();
    EXPECT_EQ(entries, 4u);  // H, e, l, o
    text.draw(p.view(), "Hello", style, Transform::identity(), 1.0f, 14.0f);
    // Measuring uses the same cache as drawing: size 11 at scale 1 gives the same keys, so no
    // entry is added.
    text.width(jost(), "Hello", 11.0f, 1.0f);
    EXPECT_EQ(text.cached(), entries);
}

}  // namespace
