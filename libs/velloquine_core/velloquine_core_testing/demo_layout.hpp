#pragma once
// Test support: the demo faceplate the toolkit's tests, tools and benchmarks share. It
// has about the mix of a real instrument: 1120 x 570 logical pixels, every control kind
// at least once, 59 knobs of 24, 32 and 52 points, sliders, keys, radio groups, tabs,
// a preset strip, a scope lying over a knob, meters and canvases, and two page groups
// whose pages carry controls of their own. Knobs and faders wear the fixture skins, and
// the pages the fixture page backgrounds. The groups:
//   "fx"  (group 0): 4 pages over (448, 460, 456, 104), switched by four tabs above it;
//   "osc" (group 1): 2 pages over (772, 54, 342, 290), switched by two tabs below it.

#include <string_view>

#include "velloquine_core/layout.hpp"
#include "velloquine_core/raster.hpp"

namespace velloquine_core_testing {

// The library's own names (its modules and types) read here as they do inside it.
using namespace velloquine_core;

inline constexpr std::uint16_t DEMO_FX_GROUP = 0;
inline constexpr std::uint16_t DEMO_OSC_GROUP = 1;

// The layout, built once; it lives until the program ends.
const layout::Layout& demo_layout();

// The faceplate image the demo is drawn on (the fixture faceplate at scales 1, 1.5, 2).
const raster::RasterSpec& demo_faceplate();

// The id of the demo control with that name; a programming error when none has it.
layout::ControlId demo_control(std::string_view name);

}  // namespace velloquine_core_testing
