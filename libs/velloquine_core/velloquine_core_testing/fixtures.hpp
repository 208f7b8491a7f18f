#pragma once
// Test support: the images every toolkit test and tool works with. They are drawn by the
// code that draws the editor (the seam and the pixel font) and stored as PNG files with
// known straight colours, written by libpng directly (deterministic bytes), so a test
// knows exactly what a decoded pixel must be.
//
// What there is, each image at the scales 1, 1.5 and 2 (a variant measures
// round(size × scale) pixels):
// - the faceplate and three page backgrounds, 1120 × 570 logical, every variant in its own
//   colours with a 40-pixel grid and its scale written large ("1x", "1.5x", "2x");
// - skins whose frames are solid distinct colours marked with their number: two-frame
//   knobs (a pointer over transparency, then the body; period 360) of 24, 32 and 52
//   points, a five-frame knob (period 360, sweep 270), a 64-frame filmstrip (period 0),
//   18 × 62 faders of one to four frames, switches of two and five frames, a four-frame
//   tab;
// - records for the raster tests: the faceplate by asset names, a spec without variants,
//   and one whose 1.5 variant is a truncated PNG.
// Records and bytes are made on first use and live for the program, as embedded images do.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velloquine_core/draw.hpp"
#include "velloquine_core/raster.hpp"

namespace velloquine_core_testing {

// The library's own names (its modules and types) read here as they do inside it.
using namespace velloquine_core;

// A PNG file of w × h pixels from straight (not premultiplied) R, G, B, A bytes, row after
// row. The bytes are deterministic: the same pixels always give the same file.
std::vector<std::uint8_t> png_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
// The same for an opaque image of R, G, B bytes (a PNG without an alpha channel).
std::vector<std::uint8_t> png_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);
// A pixmap's pixels as straight R, G, B, A (each colour channel c × 255 / a, rounded);
// exact for opaque and fully transparent pixels.
std::vector<std::uint8_t> straight_rgba(const draw::Pixmap& pixmap);
// The pixmap as a fixture PNG file.
std::vector<std::uint8_t> png_of(const draw::Pixmap& pixmap);

inline constexpr std::array<float, 3> SCALES = {1.0f, 1.5f, 2.0f};
inline constexpr std::array<float, 2> FACEPLATE_SIZE = {1120.0f, 570.0f};
inline constexpr std::size_t PAGE_COUNT = 3;

// Straight colours of the backgrounds: the faceplate's at each of SCALES, and the pages'.
draw::Colour faceplate_colour(std::size_t variant);
draw::Colour page_colour(std::size_t page, std::size_t variant);
// The straight colour of frame k of any skin (its body; the knob pointer's bar too).
draw::Colour frame_colour(std::size_t frame);

// "1x", "1.5x", "2x": the shortest decimal of the scale with an "x".
std::string scale_label(float scale);

// The drawn images (before encoding), for the tool and for tests that compare pixels.
draw::Pixmap faceplate_image(float scale);
draw::Pixmap page_image(std::size_t page, float scale);

const raster::RasterSpec& faceplate();
const raster::RasterSpec& page(std::size_t page);
// The faceplate as a named source: its variants' bytes are the asset names
// "faceplate_1x", "faceplate_1.5x" and "faceplate_2x".
const raster::RasterSpec& named_faceplate();
// The PNG bytes a supplier of the asset store would give for one of those names.
std::span<const std::uint8_t> faceplate_png(std::size_t variant);
// A faceplate-sized spec without variants.
const raster::RasterSpec& no_variants();
// Variants 1 and 2 intact, 1.5 a truncated PNG.
const raster::RasterSpec& corrupt_faceplate();
// The truncated PNG itself: the first half of the 1.5 faceplate.
std::span<const std::uint8_t> truncated_png();

// Skins. Every one lists its frames in order; frame k is a solid block of frame_colour(k)
// with the number k written on it, except the knob pointer (frame 0 of a two-frame knob),
// a bar of frame_colour(0) from the centre up, over transparency.
const raster::SkinSpec& knob(std::uint32_t points);       // 24, 32 or 52
const raster::SkinSpec& knob_five_frames();               // 40 points, period 360, sweep 270
const raster::SkinSpec& filmstrip();                      // 64 frames of 40 points, period 0
const raster::SkinSpec& fader(std::size_t frames);        // 1 to 4 frames of 18 × 62
const raster::SkinSpec& switch_skin(std::size_t frames);  // 2 or 5 frames of 30 × 18
const raster::SkinSpec& tab();                            // 4 frames of 64 × 22

// Every skin above, in that order, for tools that show them all.
std::vector<const raster::SkinSpec*> all_skins();

}  // namespace velloquine_core_testing
