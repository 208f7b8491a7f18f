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
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <tuple>
#include <utility>

#include "base/numeric.hpp"
#include "tamrix_dsp/glide.hpp"
#include "tamrix_dsp/steep.hpp"

namespace tamrix_fx::local_os {

using Stereo = std::pair<float, float>;

// What a kernel gives the wrapper. Built for a sample rate; processes one stereo sample;
// says whether it is on, whether it is active (on, or its mix glide's current above 0)
// and whether its memories have died out; and moves its running state into the other
// kernel.
template <typename K>
concept Kernel = std::constructible_from<K, float> && requires(K& k, const K& ck, float x) {
    { k.process(x, x) } -> std::same_as<Stereo>;
    { ck.active() } -> std::same_as<bool>;
    { ck.quiescent() } -> std::same_as<bool>;
    { K::follow(k, ck) } -> std::same_as<void>;
    // While on, a kernel stays active whatever it processes.
    { ck.on } -> std::convertible_to<bool>;
};

// True when one more step would leave the glide's current where it is.
bool glide_settled(const tamrix_dsp::glide::Glide& g);

// Samples in which both paths run before the crossfade starts: enough for the
// interpolator's 43-tap window to fill with the new signal.
inline constexpr std::uint32_t WARM_UP = 42;
// The silent counter saturates here.
inline constexpr std::uint32_t SILENT_MAX = 128;

// A kernel may also take a block of pairs in place, `process_block(l, r, n)`, giving
// what n calls of `process` give; the wrapper then hands it whole steady stretches.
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

    // `process` for each pair of a block in place, where the wrapper has something to do
    // (`gate_open`); other pairs pass. The same samples and state as that sample by
    // sample, but a steady stretch (the 2x path alone, or the base path alone, with a
    // kernel that stays on) runs as a whole: the resamplers and the kernel each take it
    // at once.
    void process_block(float* l, float* r, std::size_t n) {
        std::size_t i = 0;
        while (i < n) {
            if (!gate_open()) {
                ++i;
            } else if (const std::size_t m = steady_run(l + i, r + i, n - i); m > 0) {
                i += m;
            } else {
                std::tie(l[i], r[i]) = process(l[i], r[i]);
                ++i;
            }
        }
    }

    Stereo process(float l, float r) {
        count_silence(l, r);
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

private:
    void count_silence(float l, float r) {
        silent = l == 0.f && r == 0.f ? (silent < SILENT_MAX ? silent + 1 : SILENT_MAX) : 0;
    }

    static void kernel_block(K& k, float* l, float* r, std::size_t n) {
        if constexpr (requires { k.process_block(l, r, n); }) {
            k.process_block(l, r, n);
        } else {
            for (std::size_t i = 0; i < n; ++i) std::tie(l[i], r[i]) = k.process(l[i], r[i]);
        }
    }

    // Runs the rest of a block when the wrapper is in a state that every sample of it
    // keeps, and returns how many samples it ran (0 when not). Nothing in `process` moves
    // such a state: with the switch at rest and the kernel on, the position stays at its
    // end, the countdown at 0 and the path as it is.
    std::size_t steady_run(float* l, float* r, std::size_t n) {
        if (countdown != 0) return 0;
        if (wants_2x && running && pos == 1.f && twice.on) {
            // Per sample, `process` would keep pos at min(1 + step, 1) = 1, skip the base
            // path, and mix the paths with c(1) (the same c each time).
            const float c = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * pos);
            for (std::size_t done = 0; done < n; done += RUN_CHUNK) {
                const std::size_t m = n - done < RUN_CHUNK ? n - done : RUN_CHUNK;
                float twice_l[2 * RUN_CHUNK];
                float twice_r[2 * RUN_CHUNK];
                float x2_l[RUN_CHUNK];
                float x2_r[RUN_CHUNK];
                for (std::size_t i = done; i < done + m; ++i) count_silence(l[i], r[i]);
                interpolator_l.process_block({l + done, m}, {twice_l, 2 * m});
                interpolator_r.process_block({r + done, m}, {twice_r, 2 * m});
                kernel_block(twice, twice_l, twice_r, 2 * m);
                decimator_l.process_block({twice_l, 2 * m}, {x2_l, m});
                decimator_r.process_block({twice_r, 2 * m}, {x2_r, m});
                for (std::size_t i = 0; i < m; ++i) {
                    float& a = l[done + i];
                    float& b = r[done + i];
                    a = a + c * (x2_l[i] - a);
                    b = b + c * (x2_r[i] - b);
                }
            }
            return n;
        }
        if (!wants_2x && !running && pos == 0.f && base.on) {
            // Per sample, `process` would keep pos at max(0 − step, 0) = 0 and run the
            // base kernel alone.
            pos = base::numeric::max(pos - step, 0.f);
            for (std::size_t i = 0; i < n; ++i) count_silence(l[i], r[i]);
            kernel_block(base, l, r, n);
            return n;
        }
        return 0;
    }

    // Base-rate samples per pass of a steady 2x stretch (its scratch is on the stack).
    static constexpr std::size_t RUN_CHUNK = 128;
};

}  // namespace tamrix_fx::local_os
