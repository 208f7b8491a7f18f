#pragma once
// Local 2x oversampling around a per-sample stereo kernel. The wrapper holds one kernel
// built for the base rate and one for twice the rate; it runs the first alone, or the
// second between two steep resamplers, and crossfades with a 10 ms raised cosine
// whenever its wants-2x switch changes.
//
// Switching up: hand-over into the 2x kernel and cleared histories, 42 samples in which
// both paths run while the output stays on the base path (the resampler histories
// fill), the crossfade, then the 2x path alone. Switching down: a 10 ms ramp with a
// hand-over into the base kernel at its start; at position 0 the 2x path stops.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <numbers>
#include <utility>

#include "base/numeric.hpp"
#include "tamrix_dsp/glide.hpp"
#include "tamrix_dsp/steep.hpp"

namespace tamrix_fx::local_os {

using Stereo = std::pair<float, float>;

// What a kernel gives the wrapper. Built for a sample rate; processes one stereo sample;
// says whether it is active (on, or its mix glide's current above 0) and whether its
// memories have died out; and moves its running state into the other kernel.
template <typename K>
concept Kernel = std::constructible_from<K, float> && requires(K& k, const K& ck, float x) {
    { k.process(x, x) } -> std::same_as<Stereo>;
    { ck.active() } -> std::same_as<bool>;
    { ck.quiescent() } -> std::same_as<bool>;
    { K::follow(k, ck) } -> std::same_as<void>;
};

// True when one more step would leave the glide's current where it is.
bool glide_settled(const tamrix_dsp::glide::Glide& g);

// Samples in which both paths run before the crossfade starts: enough for the
// interpolator's 43-tap window to fill with the new signal.
inline constexpr std::uint32_t WARM_UP = 42;
// The silent counter saturates here.
inline constexpr std::uint32_t SILENT_MAX = 128;

template <Kernel K>
struct Local2x {
    tamrix_dsp::steep::SteepDecimatorF32 decimator_l;
    tamrix_dsp::steep::SteepDecimatorF32 decimator_r;
    tamrix_dsp::steep::SteepInterpolatorF32 interpolator_l;
    tamrix_dsp::steep::SteepInterpolatorF32 interpolator_r;
    float pos = 0.f;  // 0: base path alone; 1: 2x path alone
    float step;
    std::uint32_t countdown = 0;
    std::uint32_t silent = 0;  // exactly silent input samples in a row, up to 128
    K base;
    K twice;
    bool wants_2x = false;
    bool running = false;  // the 2x path runs

    explicit Local2x(float sr) : step(1.f / (0.01f * sr)), base(sr), twice(2.f * sr) {}
    Local2x(const Local2x&) = delete;
    Local2x& operator=(const Local2x&) = delete;

    // The kernel the switching logic looks at: the 2x kernel as soon as the 2x path
    // runs or the crossfade has left 0.
    K& switching_kernel() { return pos > 0.f || running ? twice : base; }
    const K& switching_kernel() const { return pos > 0.f || running ? twice : base; }

    // The kernel an idle test looks at: the 2x kernel only when the 2x path is alone.
    K& idle_kernel() { return pos == 1.f ? twice : base; }
    const K& idle_kernel() const { return pos == 1.f ? twice : base; }

    // How many of the idle kernel's own samples n samples at the base rate make: what an
    // idle stretch must advance it by (its LFO, its detector).
    std::uint64_t idle_kernel_samples(std::uint64_t n) const { return pos == 1.f ? 2 * n : n; }

    // Whether the wrapper has anything to do for a sample: a crossfade under way, the 2x
    // path running, or the base kernel active.
    bool gate_open() const { return pos > 0.f || running || base.active(); }

    // Nothing runs and nothing will until the base kernel turns on.
    bool bypassed() const { return pos <= 0.f && !running && !base.active(); }

    // A whole silent block may be skipped: no switch under way, the crossfade at the end
    // the switch asks for, at least 128 silent samples seen, and the kernel quiescent.
    bool idle() const {
        if (countdown != 0) return false;
        const bool settled = wants_2x && idle_kernel().active() ? pos == 1.f : pos == 0.f && !running;
        return settled && silent >= SILENT_MAX && idle_kernel().quiescent();
    }

    // The chain's reset of the wrapper itself; kernels reset by their own rules.
    void reset() {
        pos = 0.f;
        countdown = 0;
        silent = 0;
        running = false;
    }

    Stereo process(float l, float r) {
        silent = l == 0.f && r == 0.f ? (silent < SILENT_MAX ? silent + 1 : SILENT_MAX) : 0;
        const bool was_below_one = pos < 1.f;

        if (wants_2x) {
            const bool active = switching_kernel().active();
            if (active && !running) {
                K::follow(twice, base);
                decimator_l.clear();
                decimator_r.clear();
                interpolator_l.clear();
                interpolator_r.clear();
                running = true;
                countdown = WARM_UP;
            } else if (countdown > 0) {
                --countdown;
            } else if (active) {
                pos = base::numeric::min(pos + step, 1.f);
            } else {
                pos = base::numeric::max(pos - step, 0.f);
            }
        } else if (countdown > 0) {
            --countdown;
        } else {
            pos = base::numeric::max(pos - step, 0.f);
        }

        Stereo x1{l, r};
        if (pos < 1.f) {
            if (!was_below_one) K::follow(base, twice);
            x1 = base.process(l, r);
        }
        if (!running) return x1;

        const auto [l0, l1] = interpolator_l.process(l);
        const auto [r0, r1] = interpolator_r.process(r);
        const auto [l0w, r0w] = twice.process(l0, r0);
        const auto [l1w, r1w] = twice.process(l1, r1);
        const Stereo x2{decimator_l.process(l0w, l1w), decimator_r.process(r0w, r1w)};

        if (pos != 0.f || countdown > 0 || (wants_2x && switching_kernel().active())) {
            const float c = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * pos);
            return {x1.first + c * (x2.first - x1.first), x1.second + c * (x2.second - x1.second)};
        }
        running = false;
        return x1;
    }
};

}  // namespace tamrix_fx::local_os
