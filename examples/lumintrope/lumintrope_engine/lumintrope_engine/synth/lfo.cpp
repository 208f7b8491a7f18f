#include "lumintrope_engine/synth/lfo.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/cpu.hpp"
#if TAMRIX_DSP_X86
#include <immintrin.h>
#endif
#include "tamrix_dsp/rng.hpp"
#include "tamrix_dsp/sync.hpp"
#include "tamrix_dsp/vec.hpp"

// The patch's operations belong to the parameter module (params.cpp); this file is the
// voice engine that plays a patch.
namespace lumintrope_engine::synth {

namespace {

// Four lanes' LFO values side by side.
using tamrix_dsp::vec::F32x4;
using tamrix_dsp::vec::I32x4;

inline float magnitude(float x) { return std::fabs(x); }
inline F32x4 magnitude(F32x4 x) { return (F32x4)((I32x4)x & (I32x4{} + 0x7FFFFFFF)); }

// Eight lanes (or samples) side by side, for the AVX2 forms only (inlined into AVX2 code, so no
// vector of this size crosses a call).
#pragma GCC diagnostic ignored "-Wpsabi"
using tamrix_dsp::vec::F32x8;
using tamrix_dsp::vec::I32x8;
__attribute__((always_inline)) inline F32x8 magnitude(const F32x8& x) {
    return (F32x8)((I32x8)x & (I32x8{} + 0x7FFFFFFF));
}

// A shape's output at a phase, the shape known at compile time; for one lane or several
// side by side, each element doing the one lane's arithmetic. Always inlined, and eight
// lanes by reference: an AVX2 caller must never pass them by value to a copy compiled
// without AVX2 (another ABI).
template <LfoShape S, typename V>
__attribute__((always_inline)) inline V shape_at(const V& p, const V& sample) {
    if constexpr (S == LfoShape::Sine) {
        // A parabolic sine: 0 at 0, +1 at 0.25, 0 at 0.5, -1 at 0.75.
        const V w = p - 0.5f;
        const V e = 16.f * w * (magnitude(w) - 0.5f);
        return e + 0.225f * e * (magnitude(e) - 1.f);
    } else if constexpr (S == LfoShape::Tri) {
        return 1.f - 4.f * magnitude(p - 0.5f);
    } else if constexpr (S == LfoShape::SawUp) {
        return 2.f * p - 1.f;
    } else if constexpr (S == LfoShape::SawDown) {
        return 1.f - 2.f * p;
    } else if constexpr (S == LfoShape::Square) {
        return p < 0.5f ? V{} + 1.f : V{} - 1.f;
    } else {
        return sample;
    }
}

// Calls f with the shape as a compile-time constant.
template <typename F>
inline auto with_shape(LfoShape shape, F f) {
    switch (shape) {
        case LfoShape::Sine: return f(std::integral_constant<LfoShape, LfoShape::Sine>{});
        case LfoShape::Tri: return f(std::integral_constant<LfoShape, LfoShape::Tri>{});
        case LfoShape::SawUp: return f(std::integral_constant<LfoShape, LfoShape::SawUp>{});
        case LfoShape::SawDown: return f(std::integral_constant<LfoShape, LfoShape::SawDown>{});
        case LfoShape::Square: return f(std::integral_constant<LfoShape, LfoShape::Square>{});
        case LfoShape::SampleHold: return f(std::integral_constant<LfoShape, LfoShape::SampleHold>{});
    }
    LUMINTROPE_ASSERT(false, "unknown LFO shape");
    return f(std::integral_constant<LfoShape, LfoShape::Sine>{});
}

// One control block of an LFO moving `step` of a cycle (its rate over its control rate).
inline void advance_phase(Lfo& l, float step) {
    l.phase = l.phase + step;
    if (l.phase >= 1.f) {
        tamrix_dsp::rng::xorshift64(l.rng);
        l.sample = static_cast<float>(tamrix_dsp::rng::signed_state(l.rng));
        l.phase = l.phase - 1.f;
        // At the lowest sample rates a fast LFO moves more than a cycle per control
        // block; one subtraction would leave the phase growing without bound and the
        // shapes out of range. It still draws once per block, as at ordinary rates.
        if (l.phase >= 1.f) l.phase = l.phase - std::floor(l.phase);
    }
}

// How much of LFO 1 reaches a stack's lanes: nothing during the delay, then a fade-in
// (from the time since the note as it was before this block).
inline float lfo1_amount(float since_on, const Lfo1Params& lfo1) {
    if (since_on < lfo1.delay) return 0.f;
    if (lfo1.fade > 0.f) return std::min((since_on - lfo1.delay) / lfo1.fade, 1.f);
    return 1.f;
}

// The lanes one by one, for a block where some lane wraps (and draws a new sample).
template <LfoShape S>
inline void advance_lanes_one_by_one(Stack& s, const std::array<float, MAX_LANES>& steps, float amount) {
    for (std::size_t k = 0; k < MAX_LANES; ++k) {
        Lfo& l = s.lane_lfos[k];
        advance_phase(l, steps[k]);
        s.lfo1_values[k] = amount * shape_at<S>(l.phase, l.sample);
    }
}

inline void pass_lfo1_time(Stack& s, const Lfo1Params& lfo1, float dt) {
    const float limit = lfo1.delay + lfo1.fade;
    if (s.since_on < limit) s.since_on = std::min(s.since_on + dt, limit);
}

// amount × the shape at eight lanes' phases, into `out`. The shapes serve every path, so
// this is no AVX2 function: the lanes come and go through references and memory, never by
// value (an AVX2 caller and a plain callee pass eight-wide vectors differently).
template <LfoShape S>
__attribute__((always_inline)) inline void shape_into(const F32x8& phases, const F32x8& samples, float amount,
                                                      float* out) {
    const F32x8 v = amount * shape_at<S>(phases, samples);
    std::memcpy(out, &v, sizeof v);
}

#if TAMRIX_DSP_X86
// Every stack's eight lane LFOs at once per stack, the shape chosen once for all stacks:
// each lane's step is its own division (as one by one), and a block where no lane wraps
// is a plain sum and a shape.
template <LfoShape S>
__attribute__((target("avx2"), flatten)) void advance_lane_lfos_avx2(std::array<Stack, STACKS>& stacks, float rate,
                                                                     const Lfo1Params& lfo1, float dt) {
    static_assert(MAX_LANES == 8);
    // The last lane worked out alone, by the bits of its phase and control rate: stacks
    // in step with each other (all that never restarted are) take its results.
    std::uint64_t known = 0;
    bool any_known = false;
    float known_phase = 0.f, known_shape = 0.f;
    for (Stack& s : stacks) {
        const float amount = lfo1_amount(s.since_on, lfo1);
        const auto& l = s.lane_lfos;
        if constexpr (S != LfoShape::SampleHold) {
            // Lanes at one phase and one control rate (as notes restart them and every
            // block moves them, mostly all eight are) share one lane's arithmetic: the
            // same operands give the same bits.
            // The two fields side by side in memory: one load of both is that key (on this
            // little-endian processor), without building it from two.
            static_assert(offsetof(Lfo, phase) == offsetof(Lfo, rate_div) + sizeof(float));
            const auto key = [](const Lfo& lane) {
                std::uint64_t both;
                std::memcpy(&both, reinterpret_cast<const unsigned char*>(&lane) + offsetof(Lfo, rate_div),
                            sizeof both);
                return both;
            };
            const std::uint64_t first = key(l[0]);
            if (std::all_of(l.begin() + 1, l.end(), [&](const Lfo& lane) { return key(lane) == first; })) {
                if (!any_known || known != first) {
                    known_phase = l[0].phase + rate / l[0].rate_div;
                    known_shape = shape_at<S>(known_phase, 0.f);
                    known = first;
                    any_known = true;
                }
                if (!(known_phase >= 1.f)) {
                    for (Lfo& lane : s.lane_lfos) lane.phase = known_phase;
                    s.lfo1_values.fill(amount * known_shape);
                    pass_lfo1_time(s, lfo1, dt);
                    continue;
                }
            }
        }
        const F32x8 divs{l[0].rate_div, l[1].rate_div, l[2].rate_div, l[3].rate_div,
                         l[4].rate_div, l[5].rate_div, l[6].rate_div, l[7].rate_div};
        const F32x8 steps = rate / divs;
        const F32x8 phases =
            F32x8{l[0].phase, l[1].phase, l[2].phase, l[3].phase, l[4].phase, l[5].phase, l[6].phase, l[7].phase} +
            steps;
        if (_mm256_movemask_ps(_mm256_cmp_ps(phases, _mm256_set1_ps(1.f), _CMP_GE_OQ)) != 0) {
            std::array<float, MAX_LANES> one_by_one;
            std::memcpy(one_by_one.data(), &steps, sizeof steps);
            advance_lanes_one_by_one<S>(s, one_by_one, amount);
        } else {
            for (std::size_t k = 0; k < MAX_LANES; ++k) s.lane_lfos[k].phase = phases[k];
            F32x8 samples{};
            if constexpr (S == LfoShape::SampleHold)
                samples = F32x8{l[0].sample, l[1].sample, l[2].sample, l[3].sample,
                                l[4].sample, l[5].sample, l[6].sample, l[7].sample};
            shape_into<S>(phases, samples, amount, s.lfo1_values.data());
        }
        pass_lfo1_time(s, lfo1, dt);
    }
}
#endif

}  // namespace

namespace lfo {

void advance_lane_lfos(std::array<Stack, STACKS>& stacks, float rate, const Lfo1Params& lfo1, float dt) {
#if TAMRIX_DSP_X86
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        with_shape(lfo1.shape, [&](auto shape) {
            advance_lane_lfos_avx2<decltype(shape)::value>(stacks, rate, lfo1, dt);
            return 0;
        });
        return;
    }
#endif
    for (Stack& s : stacks) s.advance_lfo1(rate, lfo1, dt);
}

}  // namespace lfo

float Lfo::advance(float rate, LfoShape shape) {
    phase = phase + rate / rate_div;
    if (phase >= 1.f) {
        tamrix_dsp::rng::xorshift64(rng);
        sample = static_cast<float>(tamrix_dsp::rng::signed_state(rng));
        phase = phase - 1.f;
        // At the lowest sample rates a fast LFO moves more than a cycle per control
        // block; one subtraction would leave the phase growing without bound and the
        // shapes out of range. It still draws once per block, as at ordinary rates.
        if (phase >= 1.f) phase = phase - std::floor(phase);
    }
    return lfo_output(shape, phase, sample);
}

float lfo_rate(bool sync, std::size_t division, float rate, float tempo) {
    using tamrix_dsp::sync::LAST_SUBDIVISION;
    using tamrix_dsp::sync::SUBDIVISIONS;
    const float hz = sync ? tempo / 60.f / SUBDIVISIONS[std::min(division, LAST_SUBDIVISION)].beats : rate;
    return std::clamp(hz, LFO_MIN_RATE, LFO_MAX_RATE);
}

float lfo_output(LfoShape shape, float p, float sample) {
    switch (shape) {
        case LfoShape::Sine: {
            // A parabolic sine: 0 at 0, +1 at 0.25, 0 at 0.5, -1 at 0.75.
            const float w = p - 0.5f;
            const float e = 16.f * w * (std::fabs(w) - 0.5f);
            return e + 0.225f * e * (std::fabs(e) - 1.f);
        }
        case LfoShape::Tri: return 1.f - 4.f * std::fabs(p - 0.5f);
        case LfoShape::SawUp: return 2.f * p - 1.f;
        case LfoShape::SawDown: return 1.f - 2.f * p;
        case LfoShape::Square: return p < 0.5f ? 1.f : -1.f;
        case LfoShape::SampleHold: return sample;
    }
    LUMINTROPE_ASSERT(false, "unknown LFO shape");
    return 0.f;
}

float lfo_restart_phase(LfoShape shape) {
    switch (shape) {
        case LfoShape::Tri: return 0.25f;
        case LfoShape::SawUp:
        case LfoShape::SawDown: return 0.5f;
        case LfoShape::Sine:
        case LfoShape::Square:
        case LfoShape::SampleHold: return 0.f;
    }
    LUMINTROPE_ASSERT(false, "unknown LFO shape");
    return 0.f;
}

void Stack::advance_lfo1(float rate, const Lfo1Params& lfo1, float dt) {
    const float amount = lfo1_amount(since_on, lfo1);
    // As Lfo::advance for each lane, with the shape chosen once and one division for
    // lanes that share a control rate (all of them do).
    with_shape(lfo1.shape, [&](auto shape) {
        std::array<float, MAX_LANES> steps;
        float step = 0.f;
        for (std::size_t k = 0; k < MAX_LANES; ++k) {
            if (k == 0 || lane_lfos[k].rate_div != lane_lfos[k - 1].rate_div) step = rate / lane_lfos[k].rate_div;
            steps[k] = step;
        }
        // Mostly no lane wraps in a block: then every lane is a plain sum and a shape,
        // four lanes side by side.
        static_assert(MAX_LANES == 8);
        std::array<F32x4, 2> phases, samples;
        bool wraps = false;
        for (std::size_t h = 0; h < 2; ++h) {
            const Lfo* l = &lane_lfos[4 * h];
            const F32x4 step{steps[4 * h], steps[4 * h + 1], steps[4 * h + 2], steps[4 * h + 3]};
            phases[h] = F32x4{l[0].phase, l[1].phase, l[2].phase, l[3].phase} + step;
            samples[h] = F32x4{l[0].sample, l[1].sample, l[2].sample, l[3].sample};
            const I32x4 wrapped = phases[h] >= 1.f;
            wraps |= (wrapped[0] | wrapped[1] | wrapped[2] | wrapped[3]) != 0;
        }
        if (wraps) {
            advance_lanes_one_by_one<decltype(shape)::value>(*this, steps, amount);
            return 0;
        }
        for (std::size_t h = 0; h < 2; ++h) {
            for (std::size_t k = 0; k < 4; ++k) lane_lfos[4 * h + k].phase = phases[h][k];
            const F32x4 v = amount * shape_at<decltype(shape)::value>(phases[h], samples[h]);
            std::memcpy(&lfo1_values[4 * h], &v, sizeof v);
        }
        return 0;
    });
    pass_lfo1_time(*this, lfo1, dt);
}

float Synth::lfo1_rate() const { return lfo_rate(patch.lfo1.sync, patch.lfo1.division, patch.lfo1.rate, tempo); }

void Synth::advance_lfo2() {
    const Lfo2Params& l = patch.lfo2;
    lfo2_value = lfo2_state.advance(lfo_rate(l.sync, l.division, l.rate, tempo), l.shape);
}

void Synth::update_lfos() {
    advance_lfo2();
    const float rate = lfo1_rate();
    const float dt = period();
    lfo::advance_lane_lfos(*stacks, rate, patch.lfo1, dt);
}

}  // namespace lumintrope_engine::synth
