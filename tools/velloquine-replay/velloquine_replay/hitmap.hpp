#pragma once
// The hit map: a picture of where the pointer reaches which control. The faceplate with
// the shown pages' backgrounds in their regions, and over it every device pixel whose
// centre the layout's hit test gives to a control, tinted in a colour taken from that
// control's id and labelled with the id in the pixel font. Scopes and meters never take
// the pointer, so what lies under them shows through; controls of hidden pages are absent.

#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/raster.hpp"

namespace velloquine_replay::hitmap {

// The tint of a control: hues spread by the golden ratio, so neighbouring ids differ.
velloquine_core::draw::Colour colour_of(velloquine_core::layout::ControlId id);

// The map at a device scale, the size of the faceplate image at that scale. Fails when
// the scale is not finite and positive or the picture would be too large to hold.
base::result::Result<velloquine_core::draw::Pixmap> render(const velloquine_core::layout::Layout& layout,
                                                           const velloquine_core::raster::RasterSpec& faceplate,
                                                           std::span<const std::uint16_t> shown, float scale);

}  // namespace velloquine_replay::hitmap
