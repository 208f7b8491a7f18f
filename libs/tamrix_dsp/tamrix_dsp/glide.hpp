#pragma once
// A smoothed value for effect parameters: one step moves current toward target by the
// coefficient and snaps to the target once within 1e-6.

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
        current = current + (target - current) * coef;
        const float d = target - current;
        if ((d < 0.f ? -d : d) < 1e-6f) current = target;
        return current;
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
