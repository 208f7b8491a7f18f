#pragma once
// A smoothed value for effect parameters: one step moves current toward target by the
// coefficient and snaps to the target once within 1e-6.
//
// In f32 a slow glide can stall before it gets within 1e-6: once (target − current) ×
// coef is below half a float step, current stops moving for good (a 100 ms delay time
// would stay samples short of its synced length forever, a mix stop at 0.99996). A step
// that no longer moves the value has arrived: it snaps to the target too. Every step
// that still moves is unchanged.

#include <bit>
#include <cmath>
#include <cstdint>

namespace tamrix_dsp::glide {

// 1 − exp(−1 / max(t × r, 1)): the one-pole coefficient of a glide of t seconds stepped
// at r steps per second.
float glide_coef(float seconds, float rate);

struct Glide {
    float current = 0.f;
    float target = 0.f;
    float coef = 1.f;

    // One step; returns the new current value.
    float step() {
        const float next = current + (target - current) * coef;
        const float d = target - next;
        current = ((d < 0.f ? -d : d) < 1e-6f || next == current) ? target : next;
        return current;
    }
    // Whether a step would leave current with the very same bits, now and at every
    // later step until the target moves: current and target the same finite value and a
    // finite coefficient. (An equal +0 and −0 would step to the target's sign, an
    // infinity to NaN.) Loops may then hold current instead of stepping.
    bool at_rest() const {
        return std::bit_cast<std::uint32_t>(current) == std::bit_cast<std::uint32_t>(target) && std::isfinite(target) &&
               std::isfinite(coef);
    }
    // Both current and target, at once.
    void jump(float value) {
        current = value;
        target = value;
    }
};

// A glide that belongs to a parameter: the first set after construction or reset jumps,
// later sets only move the target.
struct ParamGlide {
    Glide glide;
    bool initialised = false;

    void set(float value) {
        if (initialised) {
            glide.target = value;
        } else {
            glide.jump(value);
            initialised = true;
        }
    }
    void reset() { initialised = false; }
    float step() { return glide.step(); }
};

}  // namespace tamrix_dsp::glide
