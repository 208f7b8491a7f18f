#pragma once
// The built-in 3 × 5 pixel font, with which the compositor writes its corner badge. It
// needs no font file and no glyph cache: every glyph is five rows of three dots, each dot
// a hard-edged square filled through the drawing transform.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velloquine_core/draw.hpp"

namespace velloquine_core::text {

// One glyph: the dot masks of rows 0 (top) to 4. In a mask, 4 is the left dot, 2 the
// middle one and 1 the right one.
using Glyph = std::array<std::uint8_t, 5>;

// The first character with a table entry ("+"); the table runs up to "z".
inline constexpr char32_t FIRST_GLYPH = U'+';
inline constexpr std::size_t GLYPH_COUNT = 80;

// The glyph drawn for a character: capitals fold to lower case; characters without an
// entry, and blank entries, give none.
std::optional<Glyph> glyph(char32_t character);

// Characters in a text as the font counts them: scalar values, each ill-formed UTF-8
// sequence counting as one.
std::size_t length(std::string_view text);

// Draws the text with the top-left corner of its first cell at logical (x, y); every
// character, with a glyph or not, takes a cell 4 dots wide. Solid colour, source-over,
// no anti-aliasing. A text of n characters covers (4n − 1) × dot by 5 × dot.
void draw(velloquine_core::draw::PixmapView target, std::string_view text, velloquine_core::draw::Colour colour,
          const velloquine_core::draw::Transform& transform, float x, float y, float dot);

}  // namespace velloquine_core::text
