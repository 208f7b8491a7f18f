/*
 * Turns text into filled squares. The short list of drawn characters is expanded into a constant
 * table indexed by character; draw decodes the UTF-8 text one scalar at a time, looks each up
 * through glyph and fills one square per set mask bit. No state is kept between calls.
 */
#include "velloquine_core/text.hpp"

#include "base/utf8.hpp"

namespace velloquine_core::text {

namespace {

struct Entry {
    char character;
    Glyph rows;
};

// The font's drawn characters; every other index from "+" to "z" is blank.
constexpr Entry ENTRIES[] = {
    {'+', {0, 2, 7, 2, 0}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}}, {'/', {1, 1, 2, 4, 4}},
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'a', {2, 5, 7, 5, 5}},
    {'b', {6, 5, 6, 5, 6}}, {'c', {3, 4, 4, 4, 3}}, {'d', {6, 5, 5, 5, 6}}, {'e', {7, 4, 6, 4, 7}},
    {'f', {7, 4, 6, 4, 4}}, {'g', {3, 4, 5, 5, 3}}, {'h', {5, 5, 7, 5, 5}}, {'i', {7, 2, 2, 2, 7}},
    {'j', {1, 1, 1, 5, 2}}, {'k', {5, 5, 6, 5, 5}}, {'l', {4, 4, 4, 4, 7}}, {'m', {5, 7, 7, 5, 5}},
    {'n', {6, 5, 5, 5, 5}}, {'o', {2, 5, 5, 5, 2}}, {'p', {6, 5, 6, 4, 4}}, {'q', {2, 5, 5, 6, 3}},
    {'r', {6, 5, 6, 5, 5}}, {'s', {3, 4, 2, 1, 6}}, {'t', {7, 2, 2, 2, 2}}, {'u', {5, 5, 5, 5, 7}},
    {'v', {5, 5, 5, 5, 2}}, {'w', {5, 5, 7, 7, 5}}, {'x', {5, 5, 2, 5, 5}}, {'y', {5, 5, 2, 2, 2}},
    {'z', {7, 1, 2, 4, 7}},
};

// Evaluated at compile time for GLYPHS, so an entry outside the table's range stops the build. The
// index is the distance from "+": "a" (97) goes to 97 - 43 = 54, and "z" (122) to 79, the last
// slot.
constexpr std::array<Glyph, GLYPH_COUNT> make_table() {
    std::array<Glyph, GLYPH_COUNT> table{};
    for (const Entry& e : ENTRIES) table[static_cast<std::size_t>(e.character - FIRST_GLYPH)] = e.rows;
    return table;
}

constexpr std::array<Glyph, GLYPH_COUNT> GLYPHS = make_table();

}  // namespace

std::optional<Glyph> glyph(char32_t character) {
    // Folding must come before the lookup: the slots of the capitals are blank and would give
    // none.
    if (character >= U'A' && character <= U'Z') character += U'a' - U'A';
    if (character < FIRST_GLYPH || character - FIRST_GLYPH >= GLYPH_COUNT) return std::nullopt;
    const Glyph& g = GLYPHS[character - FIRST_GLYPH];
    if (g == Glyph{}) return std::nullopt;
    return g;
}

std::size_t length(std::string_view text) { return base::utf8::count(text); }

void draw(velloquine_core::draw::PixmapView target, std::string_view text, velloquine_core::draw::Colour colour,
          const velloquine_core::draw::Transform& transform, float x, float y, float dot) {
    namespace d = velloquine_core::draw;
    d::Paint paint = d::Paint::solid(colour);
    // Neighbouring dots share an edge; smoothing that edge at a fractional pixel position would
    // leave faint seams inside the strokes.
    paint.anti_alias = false;
    std::size_t n = 0;
    // n counts cells while at counts bytes. Both still advance when a character has no glyph, so a
    // space leaves a gap: in "a b" the "b" starts 2 x 4 = 8 dots right of x.
    for (std::size_t at = 0; at < text.size(); ++n) {
        const base::utf8::Scalar c = base::utf8::next(text, at);
        at += c.length;
        const auto g = glyph(c.value);
        if (!g) continue;
        const float left = x + static_cast<float>(n) * 4.0f * dot;
        for (std::size_t r = 0; r < 5; ++r) {
            const float top = y + static_cast<float>(r) * dot;
            for (std::size_t k = 0; k < 3; ++k) {
                // k = 0, 1, 2 tests bits 4, 2, 1, so a row mask of 5 fills the outer dots and
                // leaves the middle one empty.
                if (((*g)[r] & (4u >> k)) == 0) continue;
                // A square the rasteriser refuses (a non-finite size, say) is skipped.
                d::fill_rect(target, {left + static_cast<float>(k) * dot, top, dot, dot}, paint, transform);
            }
        }
    }
}

}  // namespace velloquine_core::text
