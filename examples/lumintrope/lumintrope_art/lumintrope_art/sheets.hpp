#pragma once
// Contact sheets a person opens to judge the artwork.

#include "velloquine_core/draw.hpp"

namespace lumintrope_art::sheets {

// Every skin frame at 1, 1.5 and 2 in native pixels, over a checkerboard and over the
// faceplate's colour, with a 4x nearest-neighbour enlargement of the 1.5 frame, each
// labelled with its skin, role, scale and size. Opaque.
velloquine_core::draw::Pixmap sprites();
// The faceplate at 1x, then each page background laid over it inside its region, as the
// editor composes them. Opaque.
velloquine_core::draw::Pixmap plates();

}  // namespace lumintrope_art::sheets
