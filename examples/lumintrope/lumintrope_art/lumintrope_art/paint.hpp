#pragma once
// The painters of the faceplate's images, each drawn natively at its device scale from the
// table's geometry and the design record: the faceplate, the page backgrounds and the skin
// frames. Deterministic: the same scale always gives the same pixels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumintrope_art/design.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"

namespace lumintrope_art::paint {

using velloquine_core::draw::Pixmap;

// The device size of an image of logical size `size` at `scale`: round(size × scale).
std::array<std::uint32_t, 2> device_size(std::array<float, 2> size, float scale);

// The faceplate background: opaque.
Pixmap faceplate(float scale);
// A page background of a page group: the faceplate with that page's art inside the group's
// region, equal to the faceplate within 4 logical pixels around it and flat beyond. Opaque.
// A group or page past the table's is a programming error.
Pixmap page(std::size_t group, std::size_t page, float scale);
// Frame `frame` of table skin `skin`, over transparency. Past the table is a programming
// error.
Pixmap frame(std::size_t skin, std::size_t frame, float scale);

// The key lamp: centred on (x + 6, y + h / 2) of `rect`; lit, six glow discs and the core
// in the lit colour, else only the core in the unlit colour.
void lamp(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect, bool lit,
          const velloquine_core::draw::Transform& transform);
// A filled circle; nothing for a radius that is not positive.
void disc(velloquine_core::draw::PixmapView view, velloquine_core::draw::Colour colour,
          const velloquine_core::draw::Transform& transform, float cx, float cy, float r);

// The logical box a legend's letters fill (cap height above the baseline, nothing below).
velloquine_core::geom::Rect legend_box(const design::Legend& legend);
// The size a legend's style prints at.
float legend_size(design::Style style);
// The colour a legend prints in.
design::Rgb legend_colour(const design::Legend& legend);

// The image as the PNG file that is embedded: without an alpha channel when `opaque`.
std::vector<std::uint8_t> png(const Pixmap& image, bool opaque);

}  // namespace lumintrope_art::paint
