#include "velloquine_host_native/zoom.hpp"

#include <cmath>
#include <limits>

namespace velloquine_host_native::zoom {

float nearest_zoom(float zoom) {
    float best = ZOOM_STEPS[0];
    for (std::size_t i = 1; i < ZOOM_STEPS.size(); ++i) {
        // Strictly closer only: a tie keeps the smaller step, and NaN distances never win.
        if (std::fabs(ZOOM_STEPS[i] - zoom) < std::fabs(best - zoom)) best = ZOOM_STEPS[i];
    }
    return best;
}

float zoom_for_size(float base_width, float base_height, double width, double height) {
    const double r = std::sqrt((width / static_cast<double>(base_width)) * (height / static_cast<double>(base_height)));
    if (!std::isfinite(r)) return nearest_zoom(1.0f);
    // A ratio beyond the f32 range narrows to infinity; spelled out, since a narrowing
    // conversion out of range is undefined in C++.
    const float z =
        r > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity() : static_cast<float>(r);
    return nearest_zoom(z);
}

}  // namespace velloquine_host_native::zoom
