#pragma once
// The colours the curve editor and the live displays share, so that curve A, curve B and
// the live position read as the same things wherever they appear.

#include <cstdint>

#include "tamrix_ui/trace.hpp"
#include "velloquine_core/draw.hpp"

namespace lumintrope::palette {

using velloquine_core::draw::Colour;

// An opaque (or `alpha`) colour from 8-bit components, each divided by 255.
constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha = 1.0f) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, alpha};
}

// The colour with another alpha.
constexpr Colour with_alpha(Colour c, float alpha) { return {c.r, c.g, c.b, alpha}; }

inline constexpr Colour CURVE_A = rgb(232, 220, 192);
inline constexpr Colour CURVE_B = rgb(183, 166, 224);
// Where the sounding voice is: the live position on a curve, the live morph.
inline constexpr Colour LIVE = rgb(111, 224, 196);
// LIVE for the glowing trace, which takes 8-bit components.
inline constexpr tamrix_ui::trace::Rgb LIVE_RGB{111, 224, 196};

}  // namespace lumintrope::palette
