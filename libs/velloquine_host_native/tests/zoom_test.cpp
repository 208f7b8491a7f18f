/*
 * Checks, table by table, which zoom step a free zoom factor snaps to and which step a proposed
 * window size leads to, including input that is not finite.
 */
#include "velloquine_host_native/zoom.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using velloquine_host_native::zoom::nearest_zoom;
using velloquine_host_native::zoom::zoom_for_size;

// 1.375 lies halfway between 1.25 and 1.5 and must give 1.25, while 1.376 already gives 1.5. NaN
// and both infinities give 0.75.
TEST(Zoom, NearestStepWithTiesToTheSmaller) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float zoom;
        float step;
    } cases[] = {
        {1.125f, 1.0f},
        {0.875f, 0.75f},
        {1.75f, 1.5f},
        {1.375f, 1.25f},  // ties
        {1.376f, 1.5f},
        {0.6f, 0.75f},
        {3.0f, 2.0f},
        {1.0f, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.75f},
        {inf, 0.75f},
        {-inf, 0.75f},
    };
    for (const auto& c : cases) EXPECT_EQ(nearest_zoom(c.zoom), c.step) << c.zoom;
}

// In the first row 1400/1120 and 712.5/570 are both 1.25, which is itself a step. A zero base size
// must not escape as a division result.
TEST(Zoom, StepForAProposedSize) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        float base_w, base_h;
        double w, h;
        float step;
    } cases[] = {
        {1120, 570, 1400, 712.5, 1.25f},
        {1120, 570, 2240, 1140, 2.0f},
        {1120, 570, 1120, 570, 1.0f},
        {1120, 570, 800, 400, 0.75f},
        // Not finite: 1.0 itself, not the step a NaN would snap to (0.75).
        {0, 570, 1120, 570, 1.0f},
        {1120, 0, 1120, 570, 1.0f},
        {0, 0, 0, 0, 1.0f},
        {1120, 570, inf, 570, 1.0f},
        // A negative ratio has no square root: also 1.0.
        {1120, 570, -1120, 570, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zoom_for_size(c.base_w, c.base_h, c.w, c.h), c.step) << c.w << "x" << c.h;
    }
}

}  // namespace
