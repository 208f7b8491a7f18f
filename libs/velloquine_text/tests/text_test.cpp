#include "velloquine_text/text.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "velloquine_text/font.hpp"

namespace {

using namespace velloquine_text;

const Face& jost() {
    static const Face face(JOST_MEDIUM, 1);
    return face;
}

TEST(TextCache, DeviceSizesShareAnEntryPerQuarterPixel) {
    Text text;
    EXPECT_EQ(glyph_key(jost(), 'a', 12.1f).quarter_pixels, 48u);
    EXPECT_EQ(glyph_key(jost(), 'a', 12.12f).quarter_pixels, 48u);
    EXPECT_EQ(glyph_key(jost(), 'a', 12.13f).quarter_pixels, 49u);
    EXPECT_EQ(glyph_key(jost(), 'a', -3.0f).quarter_pixels, 0u);
    const Glyph& a = text.glyph(jost(), 'a', 12.1f);
    EXPECT_EQ(&text.glyph(jost(), 'a', 12.12f), &a);
    EXPECT_EQ(text.cached(), 1u);
    EXPECT_NE(&text.glyph(jost(), 'a', 12.13f), &a);
    EXPECT_EQ(text.cached(), 2u);
    // The glyph is rasterised at the quarter pixel, not at the size asked for.
    EXPECT_EQ(a.advance, jost().rasterise(a.index, 12.0f).advance);
    // Another face with the same bytes is another entry.
    const Face other(JOST_MEDIUM, 2);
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
    EXPECT_EQ(text.width(jost(), "H", 11.0f, 2.0f), h22 / 2.0f);
    // Sizes that are not whole quarter pixels measure with the rounded glyph.
    EXPECT_EQ(text.width(jost(), "H", 12.1f, 1.0f), text.glyph(jost(), 'H', 12.0f).advance);
}

TEST(TextWidth, MissingAndIllFormedCharactersMeasureAsGlyphZero) {
    Text text;
    const float notdef = jost().rasterise(0, 11.0f).advance;
    ASSERT_GT(notdef, 0.0f);
    for (const char* s : {"\xEF\xBF\xBD", "\xFF", "\xE4\xB8\x80", "\xE4\xB8"})
        EXPECT_EQ(text.width(jost(), s, 11.0f, 1.0f), notdef) << s;
    EXPECT_EQ(text.width(jost(), "\xFF\xFF", 11.0f, 1.0f), 2.0f * notdef);
}

}  // namespace
