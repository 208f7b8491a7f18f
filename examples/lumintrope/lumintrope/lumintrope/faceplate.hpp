#pragma once
// The instrument's faceplate: its 115 controls, the two page groups, the faceplate image
// and the 14 sprite skins, each image with variants drawn for the scales 1, 1.5 and 2.
// Constant-initialised: safe to read from other static initialisers.

#include <array>
#include <cstddef>

#include "lumintrope_art/table.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/raster.hpp"

namespace lumintrope::faceplate {

extern const std::array<velloquine_core::layout::ControlSpec, lumintrope_art::table::CONTROL_COUNT> CONTROLS;
extern const std::array<velloquine_core::layout::PageGroup, lumintrope_art::table::PAGES.size()> PAGES;
extern const velloquine_core::layout::Layout LAYOUT;
// The faceplate background, the skin source the plug-in hands to its editor window.
extern const velloquine_core::raster::RasterSpec FACEPLATE;

namespace skins {

extern const velloquine_core::raster::SkinSpec FADER_18X62;
extern const velloquine_core::raster::SkinSpec KNOB_24;
extern const velloquine_core::raster::SkinSpec KNOB_32;
extern const velloquine_core::raster::SkinSpec KNOB_52;
extern const velloquine_core::raster::SkinSpec KEY_30X15;
extern const velloquine_core::raster::SkinSpec KEY_44X17;
extern const velloquine_core::raster::SkinSpec KEY_50X17;
extern const velloquine_core::raster::SkinSpec KEY_52X17;
extern const velloquine_core::raster::SkinSpec KEY_54X19;
extern const velloquine_core::raster::SkinSpec KEY_56X17;
extern const velloquine_core::raster::SkinSpec KEY_62X17;
extern const velloquine_core::raster::SkinSpec KEY_64X15;
extern const velloquine_core::raster::SkinSpec KEY_68X22;
extern const velloquine_core::raster::SkinSpec KEY_98X17;

// Every skin above, in the table's skin order.
extern const std::array<const velloquine_core::raster::SkinSpec*, lumintrope_art::table::SKIN_COUNT> ALL;

}  // namespace skins

}  // namespace lumintrope::faceplate
