/*
 * Tests Face, which parses font bytes, looks up glyphs, and gives kerning, line metrics and
 * coverage bitmaps. Most tests build a Face straight from the embedded font and compare its
 * answers with known figures or with the bitmap itself. The refusal test instead copies the font,
 * damages the copy through put32 and record_of, and compares the error text that refusal returns.
 * The expected numbers belong to this particular font, so replacing it means revising them.
 */
#include "velloquine_text/face.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "velloquine_text/font.hpp"

namespace {

using namespace velloquine_text;

// A copy that the tests may alter; the embedded font stays as it is.
std::vector<std::uint8_t> jost() { return {JOST_MEDIUM.begin(), JOST_MEDIUM.end()}; }

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Font files store integers with the highest byte first, so 20 is written as 0, 0, 0, 20.
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// The directory record of a table, by tag.
std::size_t record_of(const std::vector<std::uint8_t>& b, const char* tag) {
    const std::size_t tables = (std::size_t(b[4]) << 8) | b[5];
    for (std::size_t i = 0; i < tables; ++i) {
        // A 12-byte header precedes the 16-byte records, and each record starts with its
        // four-letter tag. The third record, i = 2, begins at byte 44.
        const std::size_t record = 12 + 16 * i;
        if (std::string(b.begin() + record, b.begin() + record + 4) == tag) return record;
    }
    ADD_FAILURE() << "no table " << tag;
    // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned.
    return 0;
}

// Turns both outcomes into text, so one comparison covers whether the font was refused and why.
std::string refusal(const std::vector<std::uint8_t>& bytes, std::uint32_t id) {
    try {
        Face face(bytes, id);
    } catch (const base::error::ProgramError& e) {
        return e.what();
    }
    return "parsed";
}

TEST(Face, TheEmbeddedFont) {
    const Face face(JOST_MEDIUM, 3);
    // Pins the exact font file that the figures below were taken from.
    EXPECT_EQ(JOST_MEDIUM.size(), 61652u);
    EXPECT_EQ(face.id(), 3u);
    EXPECT_EQ(face.units_per_em(), 1000u);
    EXPECT_TRUE(face.has_kerning());  // GPOS only: the font has no kern table
    const LineMetrics m = face.line_metrics(11.0f);
    // Equals 1070 units at 1000 per em: 1070 / 1000 * 11 = 11.77. The descent is likewise -375
    // units, negative because it lies below the baseline.
    EXPECT_EQ(m.ascent, 11.77f);
    EXPECT_EQ(m.descent, -4.125f);
    for (const char* pair : {"AV", "To"})
        EXPECT_EQ(face.kerning(face.glyph_index(pair[0]), face.glyph_index(pair[1])), -100) << pair;
    EXPECT_EQ(face.kerning(face.glyph_index('H'), face.glyph_index('H')), 0);
}

TEST(Face, GlyphsLargerThanAnyPixmapAreRefused) {
    const Face face(JOST_MEDIUM, 1);
    // Gives the bitmap size or the error text, so successes and refusals can be compared as
    // strings.
    const auto rasterised = [&](char32_t c, float pixels) {
        try {
            const Glyph g = face.rasterise(face.glyph_index(c), pixels);
            return std::to_string(g.width) + " x " + std::to_string(g.height);
        } catch (const base::error::ProgramError& e) {
            return std::string(e.what());
        }
    };
    const std::string refused = "text size too large to rasterise its glyphs";
    EXPECT_EQ(rasterised('W', 1e5f), refused);  // some 90000 pixels wide
    EXPECT_EQ(rasterised('W', 1e9f), refused);  // beyond the parser's integers
    EXPECT_EQ(rasterised('W', std::numeric_limits<float>::infinity()), refused);
    EXPECT_EQ(rasterised('.', 1e9f), refused);
    EXPECT_EQ(rasterised('W', 400.0f), rasterised('W', 400.0f));
    // Shows that the limit does not catch a large but workable size.
    EXPECT_NE(rasterised('W', 400.0f), refused);
    // A glyph without an outline has no bitmap to refuse: only its advance grows.
    EXPECT_EQ(rasterised(' ', 1e9f), "0 x 0");
    EXPECT_GT(face.rasterise(face.glyph_index(' '), 1e9f).advance, 1e8f);
}

TEST(Face, LineMetricsFallBackWithoutTheFontsMetrics) {
    // Without metrics the ascent is 0.8 and the descent -0.2 of the text size, here 8 and -2 for
    // size 10.
    const LineMetrics fallback = line_metrics(std::nullopt, 1000, 10.0f);
    EXPECT_EQ(fallback.ascent, 8.0f);
    EXPECT_EQ(fallback.descent, -2.0f);
    // 800 units at 2048 per em and size 20.48 make 800 * 20.48 / 2048 = 8.
    const LineMetrics own = line_metrics(HorizontalMetrics{800, -200}, 2048, 20.48f);
    EXPECT_FLOAT_EQ(own.ascent, 8.0f);
    EXPECT_FLOAT_EQ(own.descent, -2.0f);
}

TEST(Face, CharactersTheFontLacksAreGlyphZeroWhichIsEmptyButAdvances) {
    const Face face(JOST_MEDIUM, 0);
    // A Chinese character, the replacement character, and the first number beyond the Unicode
    // range.
    EXPECT_EQ(face.glyph_index(0x4E00), 0u);
    EXPECT_EQ(face.glyph_index(0xFFFD), 0u);
    EXPECT_EQ(face.glyph_index(0x110000), 0u);
    EXPECT_NE(face.glyph_index('A'), 0u);
    const Glyph notdef = face.rasterise(0, 22.0f);
    EXPECT_EQ(notdef.width * notdef.height, 0u);
    EXPECT_GT(notdef.advance, 0.0f);
}

TEST(Face, GlyphMetricsFollowTheBitmap) {
    const Face face(JOST_MEDIUM, 0);
    const struct {
        char32_t c;
        bool below_baseline;
    } cases[] = {{'H', false}, {'A', false}, {'p', true}, {'g', true}};
    for (const auto& c : cases) {
        const Glyph g = face.rasterise(face.glyph_index(c.c), 22.0f);
        // Has to stop the test when it fails: the row checks below index the bitmap, and a height
        // of 0 would make height - 1 wrap around.
        ASSERT_GT(g.width * g.height, 0u);
        EXPECT_EQ(g.coverage.size(), std::size_t{g.width} * g.height);
        EXPECT_EQ(g.ymin < 0, c.below_baseline) << char(c.c);
        // A capital stands about 0.7 em tall on the baseline.
        if (!c.below_baseline) {
            EXPECT_GE(g.ymin, -1);
            // 0.7 * 22 is 15.4, so heights from 14 to 17 pixels pass.
            EXPECT_NEAR(double(g.height), 0.7 * 22, 2.0);
        }
        // Some pixel of the top and of the bottom row is inked, or the box would be loose.
        std::uint32_t top = 0;
        std::uint32_t bottom = 0;
        for (std::uint32_t x = 0; x < g.width; ++x) {
            top = std::max<std::uint32_t>(top, g.coverage[x]);
            // Coverage is stored row by row from the top, so the last row starts at (height - 1) *
            // width.
            bottom = std::max<std::uint32_t>(bottom, g.coverage[(g.height - 1) * g.width + x]);
        }
        EXPECT_GT(top, 0u);
        EXPECT_GT(bottom, 0u);
    }
    // The advance is the font's, scaled and not rounded.
    const Glyph h = face.rasterise(face.glyph_index('H'), 11.0f);
    const Glyph h2 = face.rasterise(face.glyph_index('H'), 22.0f);
    EXPECT_EQ(h2.advance, 2.0f * h.advance);
    // A rounded advance would equal its own whole part, so this fails if rounding is introduced.
    EXPECT_NE(h.advance, float(int(h.advance)));
}

TEST(Face, BytesThatAreNoWholeFontAreRefusedWithAReason) {
    const std::vector<std::uint8_t> whole = jost();
    std::vector<std::uint8_t> short_head = whole;
    // A table record holds tag, checksum, offset and length at four bytes each, so the length is
    // at byte 12. Twenty bytes are too few for a head table.
    put32(short_head, record_of(short_head, "head") + 12, 20);
    std::vector<std::uint8_t> no_cmap = whole;
    // Renames the table to "xmap", so a search for the character map finds nothing while the
    // directory stays well formed.
    no_cmap[record_of(no_cmap, "cmap")] = 'x';
    // A collection header announcing one font at offset 200, though the data is only 16 bytes
    // long.
    std::vector<std::uint8_t> collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 200};
    std::vector<std::uint8_t> empty_collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16};
    // The glyph outlines are the font's last bytes; the last table must reach the end.
    std::vector<std::uint8_t> last_table_cut(whole.begin(), whole.end() - 1);
    // The short cuts stop at different stages: 11 bytes is one short of the header, and 40 bytes
    // holds the header, one full record and part of the second.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* why;
    } cases[] = {
        {"empty", {}, "not a font file"},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!', '!'}, "not a font file"},
        {"header only", {whole.begin(), whole.begin() + 11}, "not a font file"},
        {"directory cut", {whole.begin(), whole.begin() + 40}, "table directory runs past the end"},
        {"cut in half", {whole.begin(), whole.begin() + whole.size() / 2}, "tables do not parse"},
        {"last byte missing", last_table_cut, "tables do not parse"},
        {"head too short", short_head, "tables do not parse"},
        {"no character map", no_cmap, "tables do not parse"},
        {"collection pointing past its end", collection, "table directory runs past the end"},
        {"collection of no fonts", empty_collection, "not a font file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.bytes, 7), std::string("embedded font 7 won't parse: ") + c.why) << c.name;
    // The undamaged copy parses, so the refusals above come from the damage and not from the
    // copying.
    EXPECT_EQ(refusal(whole, 7), "parsed");
}

}  // namespace
