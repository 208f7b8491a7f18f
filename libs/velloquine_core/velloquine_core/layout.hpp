#pragma once
// The faceplate's controls as the rest of the editor addresses them.

#include <cstdint>

namespace velloquine_core::layout {

// A control's index in the layout: the control at position i of the layout has id i, and
// every per-control table of the editor (bindings, widgets, display states) is indexed by it.
using ControlId = std::uint16_t;

}  // namespace velloquine_core::layout
