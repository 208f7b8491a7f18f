#pragma once
// The editor is shown at one of a few zoom factors of its base size. These snap a factor,
// or a window size a host proposes, to one of those steps. Portable: the shell uses them
// on every platform.

#include <array>

namespace velloquine_host_native::zoom {

inline constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// The step nearest to `zoom`; a tie goes to the smaller step, and a NaN or infinite zoom
// gives the smallest step.
float nearest_zoom(float zoom);

// The step whose window best fits a proposed logical size: the geometric mean of the
// width and height ratios, 1.0 when that is not finite (a zero base size), then snapped.
float zoom_for_size(float base_width, float base_height, double width, double height);

}  // namespace velloquine_host_native::zoom
