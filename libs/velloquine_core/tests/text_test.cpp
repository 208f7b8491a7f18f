#include "velloquine_core/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace {

using namespace velloquine_core::draw;
namespace text = velloquine_core::text;

const Colour WHITE{1, 1, 1, 1};
// Scale 2 and dot 1.5: every dot is a 3 × 3 block of whole device pixels.
const Transform SCALE2 = Transform::scale(2, 2);

Pixmap blank(std::uint32_t w, std::uint32_t h) { return std::move(*Pixmap::make(w, h)); }

// Whether the dot at column k, row r of cell n (drawn from logical (1, 1)) is filled: all
// nine pixels of its block must agree, else the test fails.
bool dot_at(const Pixmap& p, std::size_t n, std::uint32_t k, std::uint32_t r) {
    const std::uint32_t x0 = 2 + static_cast<std::uint32_t>(n) * 12 + k * 3, y0 = 2 + r * 3;
    const bool first = p.pixel(x0, y0).a != 0;
    for (std::uint32_t dy = 0; dy < 3; ++dy) {
        for (std::uint32_t dx = 0; dx < 3; ++dx) {
            EXPECT_EQ(p.pixel(x0 + dx, y0 + dy).a != 0, first) << "cell " << n << " dot " << k << "," << r;
        }
    }
    return first;
}

// The masks of one drawn cell, as "rows" of digits like the font's table.
std::string drawn_masks(const Pixmap& p, std::size_t n) {
    std::string out;
    for (std::uint32_t r = 0; r < 5; ++r) {
        int mask = 0;
        for (std::uint32_t k = 0; k < 3; ++k) mask |= dot_at(p, n, k, r) ? (4 >> k) : 0;
        out += static_cast<char>('0' + mask);
    }
    return out;
}

Pixmap drawn(std::string_view s, std::uint32_t w = 200) {
    Pixmap p = blank(w, 20);
    text::draw(p.view(), s, WHITE, SCALE2, 1, 1, 1.5f);
    return p;
}

TEST(PixelFont, EveryGlyphMatchesItsTable) {
    // The font's table: each character with its row masks, top to bottom.
    const std::pair<char, const char*> table[] = {
        {'+', "02720"}, {'-', "00700"}, {'.', "00002"}, {'/', "11244"}, {'0', "75557"}, {'1', "26227"}, {'2', "71747"},
        {'3', "71317"}, {'4', "55711"}, {'5', "74717"}, {'6', "74757"}, {'7', "71222"}, {'8', "75757"}, {'9', "75717"},
        {':', "02020"}, {'a', "25755"}, {'b', "65656"}, {'c', "34443"}, {'d', "65556"}, {'e', "74647"}, {'f', "74644"},
        {'g', "34553"}, {'h', "55755"}, {'i', "72227"}, {'j', "11152"}, {'k', "55655"}, {'l', "44447"}, {'m', "57755"},
        {'n', "65555"}, {'o', "25552"}, {'p', "65644"}, {'q', "25563"}, {'r', "65655"}, {'s', "34216"}, {'t', "72222"},
        {'u', "55557"}, {'v', "55552"}, {'w', "55775"}, {'x', "55255"}, {'y', "55222"}, {'z', "71247"},
    };
    std::string all;
    for (const auto& [c, rows] : table) all += c;
    const Pixmap p = drawn(all, 2 + 41 * 12 + 4);
    for (std::size_t n = 0; n < std::size(table); ++n) {
        EXPECT_EQ(drawn_masks(p, n), table[n].second) << "glyph " << table[n].first;
    }
    // Every other character from "+" to "z" is blank, and so are those outside.
    for (char32_t c = 0; c < 0x300; ++c) {
        const bool listed = std::any_of(std::begin(table), std::end(table),
                                        [&](const auto& e) { return static_cast<char32_t>(e.first) == c; });
        const bool capital = c >= U'A' && c <= U'Z';
        EXPECT_EQ(text::glyph(c).has_value(), listed || capital) << static_cast<std::uint32_t>(c);
    }
}

TEST(PixelFont, CapitalsDrawAsLowerCase) {
    const Pixmap upper = drawn("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 330);
    const Pixmap lower = drawn("abcdefghijklmnopqrstuvwxyz", 330);
    EXPECT_TRUE(std::equal(upper.bytes().begin(), upper.bytes().end(), lower.bytes().begin()));
}

TEST(PixelFont, CharactersWithoutAGlyphLeaveAnEmptyCell) {
    const Pixmap reference = drawn("a b");
    EXPECT_EQ(drawn_masks(reference, 1), "00000");
    EXPECT_EQ(drawn_masks(reference, 2), "65656");
    // A two-byte character and an invalid byte are one character each: "b" lands 4 dots
    // (12 pixels) after the empty cell, exactly as after a blank.
    for (const std::string s : {"a\xC3\xA9"
                                "b",
                                "a\xFF"
                                "b",
                                "a\xE2\x82"
                                "b",
                                "a~b"}) {
        const Pixmap p = drawn(s);
        EXPECT_TRUE(std::equal(p.bytes().begin(), p.bytes().end(), reference.bytes().begin())) << s;
        EXPECT_EQ(text::length(s), 3u) << s;
    }
    EXPECT_EQ(text::length(""), 0u);
    const Pixmap empty = drawn("");
    EXPECT_TRUE(std::all_of(empty.bytes().begin(), empty.bytes().end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(PixelFont, SixCharactersCoverTheirBox) {
    // Dot 1.5 at scale 2: (4·6 − 1) × 1.5 = 34.5 by 7.5 logical pixels, 69 × 15 device ones.
    const Pixmap p = drawn("888888");
    std::uint32_t x0 = 999, y0 = 999, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            if (p.pixel(x, y).a == 0) continue;
            EXPECT_EQ(p.pixel(x, y), (Rgba8{255, 255, 255, 255}));
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    }
    EXPECT_EQ(x0, 2u);
    EXPECT_EQ(y0, 2u);
    EXPECT_EQ(x1 - x0, 69u);
    EXPECT_EQ(y1 - y0, 15u);
}

TEST(PixelFont, DotsAtScaleOneAreOneTwoOnePixelsWide) {
    // The badge's case: dots of 1.5 from x = 7 start at 7, 8.5, 10: columns 7, 8–9, 10.
    Pixmap p = blank(16, 10);
    text::draw(p.view(), "-", WHITE, Transform::identity(), 7, 1, 1.5f);
    std::string row;
    for (std::uint32_t x = 6; x < 12; ++x) row += p.pixel(x, 4).a ? '#' : '.';
    EXPECT_EQ(row, ".####.");
    // A dot the rasteriser refuses draws nothing and nothing breaks.
    Pixmap q = blank(8, 8);
    text::draw(q.view(), "8", WHITE, Transform::identity(), 0, 0, std::numeric_limits<float>::quiet_NaN());
    text::draw(q.view(), "8", WHITE, Transform::identity(), 0, 0, -1);
    EXPECT_TRUE(std::all_of(q.bytes().begin(), q.bytes().end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
