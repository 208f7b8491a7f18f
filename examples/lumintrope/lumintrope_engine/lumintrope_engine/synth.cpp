#include "lumintrope_engine/synth.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <immintrin.h>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/rng.hpp"
#include "tamrix_dsp/sync.hpp"
#include "tamrix_dsp/vec8.hpp"

// The patch's operations belong to the parameter module (params.cpp); this file is the
// voice engine that plays a patch.

namespace lumintrope_engine::synth {

namespace {

namespace rng = tamrix_dsp::rng;

// The drift generator of a stack's oscillator: never 0.
std::uint64_t drift_seed(std::uint64_t seed, std::size_t index, std::uint64_t mix) {
    return rng::fin_nonzero(((static_cast<std::uint64_t>(index) + 1) * STACK_SEED_MIX) ^ seed ^ mix);
}

// A lane's start phase from its draw: a uniform fraction of the cycle scaled by the
// Stack Phase amount.
std::uint32_t lane_start_phase(std::uint64_t draw, float amount) {
    const double u = rng::unit(draw);
    const float v = static_cast<float>(((2.0 * u - 1.0) + 1.0) * 0.5);
    return base::numeric::to_u32(static_cast<double>(v) * static_cast<double>(amount) * 4294967296.0);
}

PanPair pan_pair(float pan) {
    const float p = std::clamp(pan, -1.f, 1.f);
    const float left = std::sqrt(1.f - p);
    const float right = std::sqrt(1.f + p);
    return {left, right, left, right};
}

template <std::size_t... I>
std::unique_ptr<std::array<Stack, STACKS>> make_stacks(std::uint64_t seed, float control_rate,
                                                       std::index_sequence<I...>) {
    // Built in place: a stack is large and is never copied or moved.
    return std::unique_ptr<std::array<Stack, STACKS>>(new std::array<Stack, STACKS>{Stack(seed, I, control_rate)...});
}

}  // namespace

namespace {

// Four lanes' LFO values side by side.
typedef float LaneF4 __attribute__((vector_size(16)));
typedef std::int32_t LaneI4 __attribute__((vector_size(16)));

inline float magnitude(float x) { return std::fabs(x); }
inline LaneF4 magnitude(LaneF4 x) { return (LaneF4)((LaneI4)x & (LaneI4{} + 0x7FFFFFFF)); }

// Eight lanes (or samples) side by side, for the AVX2 forms only (inlined into AVX2 code, so no
// vector of this size crosses a call).
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float LaneF8 __attribute__((vector_size(32)));
typedef std::int32_t LaneI8 __attribute__((vector_size(32)));
__attribute__((always_inline)) inline LaneF8 magnitude(const LaneF8& x) {
    return (LaneF8)((LaneI8)x & (LaneI8{} + 0x7FFFFFFF));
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
__attribute__((always_inline)) inline void shape_into(const LaneF8& phases, const LaneF8& samples, float amount,
                                                      float* out) {
    const LaneF8 v = amount * shape_at<S>(phases, samples);
    std::memcpy(out, &v, sizeof v);
}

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
            const auto key = [](const Lfo& lane) {
                return std::uint64_t{std::bit_cast<std::uint32_t>(lane.phase)} << 32 |
                       std::bit_cast<std::uint32_t>(lane.rate_div);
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
        const LaneF8 divs{l[0].rate_div, l[1].rate_div, l[2].rate_div, l[3].rate_div,
                          l[4].rate_div, l[5].rate_div, l[6].rate_div, l[7].rate_div};
        const LaneF8 steps = rate / divs;
        const LaneF8 phases =
            LaneF8{l[0].phase, l[1].phase, l[2].phase, l[3].phase, l[4].phase, l[5].phase, l[6].phase, l[7].phase} +
            steps;
        if (_mm256_movemask_ps(_mm256_cmp_ps(phases, _mm256_set1_ps(1.f), _CMP_GE_OQ)) != 0) {
            std::array<float, MAX_LANES> one_by_one;
            std::memcpy(one_by_one.data(), &steps, sizeof steps);
            advance_lanes_one_by_one<S>(s, one_by_one, amount);
        } else {
            for (std::size_t k = 0; k < MAX_LANES; ++k) s.lane_lfos[k].phase = phases[k];
            LaneF8 samples{};
            if constexpr (S == LfoShape::SampleHold)
                samples = LaneF8{l[0].sample, l[1].sample, l[2].sample, l[3].sample,
                                 l[4].sample, l[5].sample, l[6].sample, l[7].sample};
            shape_into<S>(phases, samples, amount, s.lfo1_values.data());
        }
        pass_lfo1_time(s, lfo1, dt);
    }
}

// LFO 1 of every stack, idle ones included, for one control block.
void advance_lane_lfos(std::array<Stack, STACKS>& stacks, float rate, const Lfo1Params& lfo1, float dt) {
    if (tamrix_dsp::cpu::path() != tamrix_dsp::cpu::Path::Avx2) {
        for (Stack& s : stacks) s.advance_lfo1(rate, lfo1, dt);
        return;
    }
    with_shape(lfo1.shape, [&](auto shape) {
        advance_lane_lfos_avx2<decltype(shape)::value>(stacks, rate, lfo1, dt);
        return 0;
    });
}

}  // namespace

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

Stack::Stack(std::uint64_t seed, std::size_t index, float control_rate)
    : walks{walk::VoiceWalks(seed, index), walk::VoiceWalks(seed ^ OSC2_SEED_MIX, index)},
      drift_walks{walk::DriftWalks(drift_seed(seed, index, DRIFT1_SEED_MIX)),
                  walk::DriftWalks(drift_seed(seed, index, DRIFT2_SEED_MIX))} {
    reset(seed, index, control_rate);
}

void Stack::reset(std::uint64_t seed, std::size_t index, float control_rate) {
    LUMINTROPE_ASSERT(index < STACKS, "stack index out of range");
    for (auto& lanes_of_osc : oscs)
        for (auto& o : lanes_of_osc) o = osc::Oscillator(curve::LaneParams{}, 0);
    walks[0] = walk::VoiceWalks(seed, index);
    walks[1] = walk::VoiceWalks(seed ^ OSC2_SEED_MIX, index);
    drift_walks[0] = walk::DriftWalks(drift_seed(seed, index, DRIFT1_SEED_MIX));
    drift_walks[1] = walk::DriftWalks(drift_seed(seed, index, DRIFT2_SEED_MIX));
    for (std::size_t k = 0; k < MAX_LANES; ++k) {
        lane_lfos[k] = Lfo{LANE_LFO_SEED + LANE_LFO_STRIDE * (MAX_LANES * index + k), control_rate, 0.f, 0.f};
    }
    lfo1_values.fill(0.f);
    amp = {0.f, envelope::AdsrStage::Idle};
    mod_env = {0.f, envelope::AdsrStage::Idle};
    started = 0;
    stolen_at = 0;
    lanes = 1;
    spread.fill(0.f);
    for (auto& p : pending) p.fill(std::nullopt);
    for (auto& osc_pans : lane_pan)
        for (auto& pan : osc_pans) pan.fill(1.f);
    for (auto& g : gains) g.fill(0.f);
    for (auto& i : incs) i.fill(0);
    for (auto& c : inc_cents) c.fill(std::numeric_limits<float>::quiet_NaN());
    // A stack that never played counts as past any LFO 1 delay and fade.
    since_on = std::numeric_limits<float>::max();
    vel_gain = 1.f;
    norm = 1.f;
    fade = 1.f;
    state = StackState::Idle;
    key = 60;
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
        std::array<LaneF4, 2> phases, samples;
        bool wraps = false;
        for (std::size_t h = 0; h < 2; ++h) {
            const Lfo* l = &lane_lfos[4 * h];
            const LaneF4 step{steps[4 * h], steps[4 * h + 1], steps[4 * h + 2], steps[4 * h + 3]};
            phases[h] = LaneF4{l[0].phase, l[1].phase, l[2].phase, l[3].phase} + step;
            samples[h] = LaneF4{l[0].sample, l[1].sample, l[2].sample, l[3].sample};
            const LaneI4 wrapped = phases[h] >= 1.f;
            wraps |= (wrapped[0] | wrapped[1] | wrapped[2] | wrapped[3]) != 0;
        }
        if (wraps) {
            advance_lanes_one_by_one<decltype(shape)::value>(*this, steps, amount);
            return 0;
        }
        for (std::size_t h = 0; h < 2; ++h) {
            for (std::size_t k = 0; k < 4; ++k) lane_lfos[4 * h + k].phase = phases[h][k];
            const LaneF4 v = amount * shape_at<decltype(shape)::value>(phases[h], samples[h]);
            std::memcpy(&lfo1_values[4 * h], &v, sizeof v);
        }
        return 0;
    });
    pass_lfo1_time(*this, lfo1, dt);
}

Synth::Synth(const Patch& p, float rate)
    : patch(p),
      stacks(make_stacks(p.seed, rate / static_cast<float>(CONTROL_BLOCK), std::make_index_sequence<STACKS>{})),
      sample_rate(rate) {
    reset_rates();
    smoothing = 1.f - std::exp(-static_cast<float>(CONTROL_BLOCK) / (0.01f * sample_rate));
    lfo2_state = Lfo{LFO2_SEED, control_rate(), 0.f, 0.f};
    reset_pans_and_displays();
}

Stack& Synth::stack(std::size_t index) {
    LUMINTROPE_ASSERT(index < STACKS, "stack index out of range");
    return (*stacks)[index];
}

const Stack& Synth::stack(std::size_t index) const {
    LUMINTROPE_ASSERT(index < STACKS, "stack index out of range");
    return (*stacks)[index];
}

void Synth::reset_rates() {
    const float dt = period();
    rates = {};
    rates[0].set(patch.seed, patch.oscs[0].walk_rate, dt);
    rates[1].set(patch.seed ^ OSC2_SEED_MIX, patch.oscs[1].walk_rate, dt);
}

void Synth::reset_pans_and_displays() {
    stack_pan = {patch.stack_pan, patch.stack_pan};
    for (std::size_t o = 0; o < OSCS; ++o) osc_pan[o] = pan_pair(patch.oscs[o].pan);
    displays = {};
    display_fresh = false;
}

std::size_t Synth::start_stack(std::uint8_t new_key, float gain) {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < STACKS && !chosen; ++i)
        if ((*stacks)[i].state == StackState::Idle) chosen = i;
    if (!chosen) {
        for (std::size_t i = 0; i < STACKS; ++i) {
            const Stack& s = (*stacks)[i];
            if (s.state == StackState::Stolen && (!chosen || s.stolen_at < (*stacks)[*chosen].stolen_at)) chosen = i;
        }
    }
    LUMINTROPE_ASSERT(chosen.has_value(), "no idle or stolen stack to start");
    const std::size_t index = chosen.value_or(0);
    Stack& s = (*stacks)[index];

    ++start_count;
    const std::uint64_t n = std::clamp<std::uint64_t>(patch.lanes, 1, MAX_LANES);
    const bool was_idle = s.state == StackState::Idle;

    if (was_idle) {
        for (auto& w : s.walks) w.start();
        s.amp.level = 0.f;
        s.mod_env.level = 0.f;
        for (auto& g : s.gains) g.fill(0.f);
    } else {
        // Carry on from the level the steal had faded to, without a click.
        s.amp.level = s.amp.level * std::clamp(s.fade, 0.f, 1.f);
        for (auto& g : s.gains)
            for (float& x : g) x = x * s.fade;
        s.fade = 1.f;
    }

    // Both draws of every slot are taken whatever the width, so the phases of later
    // notes do not depend on this one's width.
    const float amount = n == 1 ? 0.f : std::clamp(patch.stack_phase, 0.f, 1.f);
    for (std::size_t k = 0; k < MAX_LANES; ++k) {
        std::array<std::uint64_t, OSCS> draws{};
        for (auto& d : draws) d = rng::xorshift64star(lane_rng);
        const bool fresh = k < n && (was_idle || k >= s.lanes);
        for (std::size_t o = 0; o < OSCS; ++o)
            s.pending[o][k] = fresh ? std::optional<std::uint32_t>(lane_start_phase(draws[o], amount)) : std::nullopt;
        s.spread[k] = n >= 2 ? static_cast<float>(k) / static_cast<float>(n - 1) * 2.f - 1.f : 0.f;
    }

    s.lanes = n;
    s.norm = 1.f / std::sqrt(static_cast<float>(n));
    s.key = new_key;
    s.started = start_count;
    s.state = StackState::Held;

    s.amp.stage = envelope::AdsrStage::Attack;
    s.mod_env.stage = envelope::AdsrStage::Attack;
    s.vel_gain = gain;
    s.since_on = 0.f;
    if (!patch.lfo1.free) {
        const float phase = lfo_restart_phase(patch.lfo1.shape);
        for (Lfo& l : s.lane_lfos) l.phase = phase;
    }
    display = index;
    return index;
}

void Synth::set_patch(const Patch& new_patch) {
    if (new_patch.seed != patch.seed) {
        const std::uint64_t seed = new_patch.seed;
        for (std::size_t i = 0; i < STACKS; ++i) {
            Stack& s = (*stacks)[i];
            s.walks[0] = walk::VoiceWalks(seed, i);
            s.walks[0].start();
            s.drift_walks[0] = walk::DriftWalks(drift_seed(seed, i, DRIFT1_SEED_MIX));
            s.drift_walks[0].start();
            s.walks[1] = walk::VoiceWalks(seed ^ OSC2_SEED_MIX, i);
            s.walks[1].start();
            s.drift_walks[1] = walk::DriftWalks(drift_seed(seed, i, DRIFT2_SEED_MIX));
            s.drift_walks[1].start();
        }
    }
    patch = new_patch;
}

void Synth::clear() {
    reset_rates();
    lfo2_state = Lfo{LFO2_SEED, control_rate(), 0.f, 0.f};
    lfo2_value = 0.f;
    for (std::size_t i = 0; i < STACKS; ++i) (*stacks)[i].reset(patch.seed, i, control_rate());
    block_pos = CONTROL_BLOCK;
    lane_rng = LANE_PHASE_SEED;
    solo_stack.reset();
    display.reset();
    pedal_down = false;
    pedal_keys.reset();
    held_keys.clear();
    start_count = 0;
    steal_count = 0;
    bend = 0.f;
    wheel = 0.f;
    wheel_smooth = 0.f;
    reset_pans_and_displays();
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
    advance_lane_lfos(*stacks, rate, patch.lfo1, dt);
}

// ---------------------------------------------------------------------------------------
// Notes

float Synth::velocity_gain(float velocity) const {
    float v = std::clamp(velocity, 0.f, 1.f);
    if (patch.velocity_exp) v = v * v;
    const float amount = std::clamp(patch.velocity, 0.f, 1.f);
    return 1.f - (1.f - v) * amount;
}

void Synth::release(Stack& s) {
    s.state = StackState::Released;
    if (s.amp.stage != envelope::AdsrStage::Idle) s.amp.stage = envelope::AdsrStage::Release;
    if (s.mod_env.stage != envelope::AdsrStage::Idle) s.mod_env.stage = envelope::AdsrStage::Release;
}

void Synth::retrigger(Stack& s, float gain) {
    // The levels stay: the attack climbs from wherever the envelopes are.
    s.amp.stage = envelope::AdsrStage::Attack;
    s.mod_env.stage = envelope::AdsrStage::Attack;
    s.vel_gain = gain;
    s.since_on = 0.f;
    if (!patch.lfo1.free) {
        const float phase = lfo_restart_phase(patch.lfo1.shape);
        for (Lfo& l : s.lane_lfos) l.phase = phase;
    }
}

void Synth::note_on(std::uint8_t raw_key, float velocity) {
    pedal_keys.reset(raw_key % KEYS);
    const float gain = velocity_gain(velocity);
    const auto key = static_cast<std::uint8_t>(raw_key & 0x7F);

    if (patch.solo) {
        const bool others = held_keys.down(key);
        if (solo_stack) {
            Stack& s = stack(*solo_stack);
            if (s.state != StackState::Stolen) {
                // Whatever its state, the solo stack carries on: walks, lanes and
                // oscillators run on, only the key, the state and the envelopes change.
                s.key = key;
                s.state = StackState::Held;
                if (!(patch.legato && others)) retrigger(s, gain);
                display = solo_stack;
                return;
            }
        }
        solo_stack.reset();
        make_room();
        solo_stack = start_stack(key, gain);
        return;
    }

    for (std::size_t i = 0; i < STACKS; ++i) {
        Stack& s = (*stacks)[i];
        if (s.state == StackState::Held && s.key == key && solo_stack != i) {
            retrigger(s, gain);
            display = i;
            return;
        }
    }
    make_room();
    start_stack(key, gain);
}

void Synth::note_off(std::uint8_t raw_key) {
    const auto key = static_cast<std::uint8_t>(raw_key & 0x7F);
    if (pedal_down) {
        pedal_keys.set(key);
    } else {
        for (std::size_t i = 0; i < STACKS; ++i) {
            Stack& s = (*stacks)[i];
            if (s.state == StackState::Held && s.key == key && solo_stack != i) release(s);
        }
    }
    held_keys.up(key);

    if (!solo_stack) return;
    Stack& s = stack(*solo_stack);
    if (s.state != StackState::Held) return;
    // Back to the most recent key still down, or stay on the one released last; the
    // pitch follows at the next control update without a retrigger.
    s.key = held_keys.top();
    if (held_keys.count == 0 && !pedal_down) release(s);
}

void Synth::pedal(bool down) {
    pedal_down = down;
    if (down) return;
    const std::bitset<KEYS> keys = pedal_keys;
    pedal_keys.reset();
    const bool solo_keeps = solo_stack && held_keys.count > 0;
    for (std::size_t i = 0; i < STACKS; ++i) {
        Stack& s = (*stacks)[i];
        if (s.state != StackState::Held) continue;
        if (solo_stack == i) {
            // The solo stack ends only when no key holds it any more.
            if (!solo_keeps) release(s);
        } else if (keys.test(s.key)) {
            release(s);
        }
    }
}

void Synth::release_all() {
    pedal_down = false;
    pedal_keys.reset();
    held_keys.count = 0;
    for (Stack& s : *stacks)
        if (s.state == StackState::Held) release(s);
}

std::uint32_t Synth::sounding() const {
    std::uint32_t n = 0;
    for (const Stack& s : *stacks)
        if (s.state == StackState::Held || s.state == StackState::Released) ++n;
    return n;
}

void Synth::make_room() {
    if (sounding() < MAX_SOUNDING) return;
    do {
        ++steal_count;
        // The oldest released stack, else the oldest held one; ties to the lowest index.
        std::optional<std::size_t> victim;
        for (const StackState wanted : {StackState::Released, StackState::Held}) {
            for (std::size_t i = 0; i < STACKS; ++i) {
                const Stack& s = (*stacks)[i];
                if (s.state == wanted && (!victim || s.started < (*stacks)[*victim].started)) victim = i;
            }
            if (victim) break;
        }
        LUMINTROPE_ASSERT(victim.has_value(), "no stack to steal");
        Stack& s = (*stacks)[*victim];
        // The envelopes are left as they are: render freezes the amp level and fades out.
        s.state = StackState::Stolen;
        s.stolen_at = steal_count;
        if (solo_stack == victim) solo_stack.reset();
    } while (sounding() > MAX_SOUNDING - 1);
}

// ---------------------------------------------------------------------------------------
// Render

namespace {

using Block = std::array<float, CONTROL_BLOCK>;

// The eight-wide forms of the helpers below are only used inlined into AVX2 code; no
// vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

// A value ramped from `from` to `to` over a control block, at position t (1..64); t is
// one position or a vector of them, each element computed as the scalar would be.
template <typename T>
__attribute__((always_inline)) inline T ramp(float from, float to, const T& t) {
    return from + (to - from) * t / static_cast<float>(CONTROL_BLOCK);
}

typedef float F32x4 __attribute__((vector_size(16)));

// Ramp positions 1 … 64 as floats, made once.
constexpr std::array<float, CONTROL_BLOCK> RAMP_POSITIONS = [] {
    std::array<float, CONTROL_BLOCK> a{};
    for (std::size_t i = 0; i < CONTROL_BLOCK; ++i) a[i] = static_cast<float>(i + 1);
    return a;
}();

// The ramp positions of a chunk's samples, t = block_pos + i + 1 for sample i.
const float* ramp_positions(std::uint64_t block_pos, std::size_t chunk) {
    LUMINTROPE_ASSERT(block_pos + chunk <= CONTROL_BLOCK, "chunk past the control block");
    return RAMP_POSITIONS.data() + block_pos;
}

template <typename V>
__attribute__((always_inline)) inline V load_at(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
__attribute__((always_inline)) inline void store_at(float* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// Runs f<F32x4>(i) for i = 0, 4, 8 … while four samples remain, then f<float>(i) for
// the rest: the mixing loops below, four samples at a time.
template <typename F>
inline void by_four(std::size_t n, F f) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) f.template operator()<F32x4>(i);
    for (; i < n; ++i) f.template operator()<float>(i);
}

// by_four with eight samples at a time first, compiled for AVX2 with f inlined (and the
// vector helpers it calls always are), so no eight-wide vector crosses a call.
template <typename F>
__attribute__((target("avx2"), flatten)) void by_eight_avx2(std::size_t n, F f) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) f.template operator()<LaneF8>(i);
    for (; i + 4 <= n; i += 4) f.template operator()<F32x4>(i);
    for (; i < n; ++i) f.template operator()<float>(i);
}

// The widest of the two the processor runs.
template <typename F>
inline void by_vectors(std::size_t n, F f) {
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2)
        by_eight_avx2(n, f);
    else
        by_four(n, f);
}

// A lane's phase increment for a pitch in cents relative to the reference key, at most
// half a cycle per sample.
std::uint32_t phase_inc(float cents, float sample_rate) {
    double inc =
        REFERENCE_HZ * std::exp2(static_cast<double>(cents) / 1200.0) / static_cast<double>(sample_rate) * 4294967296.0;
    inc = base::numeric::min(inc, MAX_PHASE_INC);
    inc = base::numeric::max(inc, 0.0);
    return base::numeric::to_u32(inc);
}

typedef float F32x8 __attribute__((vector_size(32)));

// Rows i … i + N − 1 of a bank (N samples of up to eight lanes) turned into one vector of
// N samples per lane.
template <typename V>
[[gnu::always_inline]] inline void lanes_of_rows(const osc::BankRows& rows, std::size_t i, std::array<V, 8>& lane) {
    for (std::size_t q = 0; q < 8; ++q) {
        F32x8 row;
        std::memcpy(&row, rows[i + q].data(), sizeof row);
        if constexpr (sizeof(V) == sizeof(F32x8)) {
            lane[q] = row;
        } else {
            // Rows q and 8 + q side by side: two transpositions at once.
            F32x8 later;
            std::memcpy(&later, rows[i + 8 + q].data(), sizeof later);
            lane[q] = __builtin_shufflevector(row, later, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        }
    }
    tamrix_dsp::vec8::transpose(lane);
}

// The panned sums of `LaneSet::pan` N samples at a time (N floats to a vector V) from
// sample i on, each lane's gains read from `ramps` from the chunk's place in the block on;
// returns the samples done. A lane rendered alone into a cleared block holds 0 + x where
// the bank holds x; the two differ only for x = −0, and then (0 + x)·g and x·g are zeros
// of opposite signs, which give the same sum added to anything but −0. The sums start at
// +0 (in registers: the blocks are written, not cleared and read back), and a sum reaches
// −0 only from −0, so x serves as it is. Plain vector code inlined into the wrappers
// below, which build it for their instruction sets.
template <typename V>
[[gnu::always_inline]] inline std::size_t pan_rows(const osc::BankRows& rows, std::size_t i, std::size_t count,
                                                   std::size_t chunk, const PanRamps& ramps, std::uint64_t block_pos,
                                                   Block& sum_l, Block& sum_r) {
    static_assert(osc::BANK_WIDTH == 8);
    constexpr std::size_t N = sizeof(V) / sizeof(float);
    for (; i + N <= chunk; i += N) {
        std::array<V, 8> lane;
        lanes_of_rows(rows, i, lane);
        V acc_l{}, acc_r{}, gain_l, gain_r;
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(&gain_l, &ramps.left[k][block_pos + i], sizeof gain_l);
            std::memcpy(&gain_r, &ramps.right[k][block_pos + i], sizeof gain_r);
            acc_l = acc_l + lane[k] * gain_l;
            acc_r = acc_r + lane[k] * gain_r;
        }
        std::memcpy(&sum_l[i], &acc_l, sizeof acc_l);
        std::memcpy(&sum_r[i], &acc_r, sizeof acc_r);
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t pan_rows_avx2(const osc::BankRows& rows, std::size_t i, std::size_t count,
                                                          std::size_t chunk, const PanRamps& ramps,
                                                          std::uint64_t block_pos, Block& sum_l, Block& sum_r) {
    if (tamrix_dsp::cpu::path() != tamrix_dsp::cpu::Path::Avx2) return i;
    return pan_rows<F32x8>(rows, i, count, chunk, ramps, block_pos, sum_l, sum_r);
}

__attribute__((target("avx512f"))) std::size_t pan_rows_avx512(const osc::BankRows& rows, std::size_t count,
                                                               std::size_t chunk, const PanRamps& ramps,
                                                               std::uint64_t block_pos, Block& sum_l, Block& sum_r) {
    if (!tamrix_dsp::cpu::avx512()) return 0;
    return pan_rows<tamrix_dsp::vec8::F32x16>(rows, 0, count, chunk, ramps, block_pos, sum_l, sum_r);
}

// The lanes of one oscillator of a stack that have been built, in lane order.
struct LaneSet {
    std::array<osc::Oscillator*, MAX_LANES> oscs{};
    std::array<std::uint32_t, MAX_LANES> incs{};
    std::array<std::size_t, MAX_LANES> index{};
    std::size_t count = 0;
    // Two lanes or more at one point of one glide render faster side by side, where
    // the processor has eight-wide vectors (emulating them on the baseline is slower
    // than lane by lane).
    bool banked = false;

    LaneSet(Stack& s, std::size_t o) {
        // Counted in a local: the member, written through on every lane, would chain
        // each lane's store to the next one's load.
        std::size_t n = 0;
        const std::size_t width = s.lanes;
        for (std::size_t j = 0; j < width; ++j) {
            if (s.pending[o][j]) continue;
            oscs[n] = &s.oscs[o][j];
            incs[n] = s.incs[o][j];
            index[n] = j;
            ++n;
        }
        count = n;
        banked = count >= 2 && tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2 && osc::shareable(lanes());
    }

    std::span<osc::Oscillator* const> lanes() const { return std::span<osc::Oscillator* const>(oscs).first(count); }
    std::span<const std::uint32_t> steps() const { return std::span<const std::uint32_t>(incs).first(count); }

    // Renders the lanes side by side into rows.
    void render_bank(std::size_t chunk, osc::BankRows& rows) const { osc::render_bank(lanes(), steps(), chunk, rows); }

    // The rendered rows as blocks: lanes[k] gets lane k's samples added to zeros (0 + x,
    // as rendering it alone into a cleared block gives).
    void to_lanes(const osc::BankRows& rows, std::size_t chunk, std::array<Block, MAX_LANES>& lanes) const {
        // Rows of lanes into blocks of samples, four by four.
        typedef float F32x4 __attribute__((vector_size(16)));
        const F32x4 zero{};
        static_assert(osc::BANK_WIDTH == MAX_LANES && MAX_LANES % 4 == 0);
        std::size_t i = 0;
        for (; i + 4 <= chunk; i += 4) {
            for (std::size_t k = 0; k < count; k += 4) {
                F32x4 r[4];
                for (std::size_t q = 0; q < 4; ++q) std::memcpy(&r[q], rows[i + q].data() + k, sizeof r[q]);
                const F32x4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
                const F32x4 t1 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
                const F32x4 t2 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
                const F32x4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
                const F32x4 c[4] = {zero + __builtin_shufflevector(t0, t1, 0, 1, 4, 5),
                                    zero + __builtin_shufflevector(t0, t1, 2, 3, 6, 7),
                                    zero + __builtin_shufflevector(t2, t3, 0, 1, 4, 5),
                                    zero + __builtin_shufflevector(t2, t3, 2, 3, 6, 7)};
                for (std::size_t q = 0; q < 4 && k + q < count; ++q)
                    std::memcpy(lanes[k + q].data() + i, &c[q], sizeof c[q]);
            }
        }
        for (; i < chunk; ++i)
            for (std::size_t k = 0; k < count; ++k) lanes[k][i] = 0.f + rows[i][k];
    }

    // The rendered lanes, each weighted by its pan gains ramped across the block (`ramps`,
    // made for these lanes), summed in lane order into the first `chunk` samples of the
    // two sums: what clearing them, `to_lanes` and `add_panned` for every lane give, with
    // the lanes going from the bank's rows to the sums in registers.
    void pan(const osc::BankRows& rows, std::size_t chunk, const PanRamps& ramps, std::uint64_t block_pos, Block& sum_l,
             Block& sum_r) const {
        static_assert(osc::BANK_WIDTH == MAX_LANES && MAX_LANES % 4 == 0);
        const F32x4 zero{};
        // Banks only run where AVX2 does: sixteen or eight samples at a time there.
        std::size_t i = pan_rows_avx512(rows, count, chunk, ramps, block_pos, sum_l, sum_r);
        i = pan_rows_avx2(rows, i, count, chunk, ramps, block_pos, sum_l, sum_r);
        for (; i + 4 <= chunk; i += 4) {
            F32x4 acc_l{}, acc_r{};
            for (std::size_t k = 0; k < count; k += 4) {
                F32x4 r[4];
                for (std::size_t q = 0; q < 4; ++q) std::memcpy(&r[q], rows[i + q].data() + k, sizeof r[q]);
                const F32x4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
                const F32x4 t1 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
                const F32x4 t2 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
                const F32x4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
                // 0 + x, as a lane rendered alone into a cleared block holds.
                const F32x4 c[4] = {zero + __builtin_shufflevector(t0, t1, 0, 1, 4, 5),
                                    zero + __builtin_shufflevector(t0, t1, 2, 3, 6, 7),
                                    zero + __builtin_shufflevector(t2, t3, 0, 1, 4, 5),
                                    zero + __builtin_shufflevector(t2, t3, 2, 3, 6, 7)};
                for (std::size_t q = 0; q < 4 && k + q < count; ++q) {
                    acc_l = acc_l + c[q] * load_at<F32x4>(&ramps.left[k + q][block_pos + i]);
                    acc_r = acc_r + c[q] * load_at<F32x4>(&ramps.right[k + q][block_pos + i]);
                }
            }
            store_at(&sum_l[i], acc_l);
            store_at(&sum_r[i], acc_r);
        }
        for (; i < chunk; ++i) {
            float l = 0.f, r = 0.f;
            for (std::size_t k = 0; k < count; ++k) {
                const float x = 0.f + rows[i][k];
                l = l + x * ramps.left[k][block_pos + i];
                r = r + x * ramps.right[k][block_pos + i];
            }
            sum_l[i] = l;
            sum_r[i] = r;
        }
    }
};

// The lanes of a stack's two oscillators, and their rows where banked.
struct StackLanes {
    std::array<LaneSet, OSCS> sets;
    std::array<osc::BankRows, OSCS> rows;

    StackLanes(Stack& s, std::size_t chunk) : sets{LaneSet(s, 0), LaneSet(s, 1)} {
        static_assert(OSCS == 2);
        // Both banked: one pass where the processor pairs banks.
        if (sets[0].banked && sets[1].banked)
            osc::render_bank_pair(sets[0].lanes(), sets[0].steps(), sets[1].lanes(), sets[1].steps(), chunk, rows[0],
                                  rows[1]);
        else
            for (std::size_t o = 0; o < OSCS; ++o)
                if (sets[o].banked) sets[o].render_bank(chunk, rows[o]);
    }
};

// Adds one lane into the two sums, weighted by its pan gains ramped across the block.
void add_panned(const Block& lane, const PanPair& p, const float* t, std::size_t chunk, Block& sum_l, Block& sum_r) {
    const float l0 = p[0], r0 = p[1], l1 = p[2], r1 = p[3];
    by_four(chunk, [&]<typename V>(std::size_t i) {
        const V x = load_at<V>(&lane[i]);
        const V ti = load_at<V>(&t[i]);
        store_at(&sum_l[i], load_at<V>(&sum_l[i]) + x * ramp(l0, l1, ti));
        store_at(&sum_r[i], load_at<V>(&sum_r[i]) + x * ramp(r0, r1, ti));
    });
}

// std::clamp(x, lo, hi) of four values: max then min, NaN passing through.
inline F32x4 clamp4(F32x4 x, float lo, float hi) {
    const F32x4 raised = x < lo ? F32x4{} + lo : x;
    return hi < raised ? F32x4{} + hi : raised;
}

// What a control block gives every lane of an oscillator before its compile: the pitch
// in cents, the morph and the current pan gains (left, right, as `pan_pair`), four lanes
// side by side, each element doing its lane's arithmetic.
struct LaneControls {
    std::array<float, MAX_LANES> cents, morph, left, right;

    LaneControls(const Stack& s, const std::array<float, MAX_LANES>& drift, float detune, float drift_depth,
                 float pitch_base, float vibrato_depth, float mod_pitch, const OscPatch& op, float morph_base,
                 float stack_pan) {
        static_assert(MAX_LANES % 4 == 0);
        for (std::size_t j = 0; j < MAX_LANES; j += 4) {
            const F32x4 sp = load_at<F32x4>(&s.spread[j]);
            const F32x4 l = load_at<F32x4>(&s.lfo1_values[j]);
            store_at(&cents[j], sp * detune + pitch_base + l * vibrato_depth + mod_pitch +
                                    drift_depth * load_at<F32x4>(&drift[j]));
            store_at(&morph[j], clamp4(op.morph_spread * sp + l * op.morph_lfo1 + morph_base, 0.f, 1.f));
            const F32x4 p = clamp4(sp * stack_pan + op.pan, -1.f, 1.f);
            store_at(&left[j], F32x4(_mm_sqrt_ps(__m128(1.f - p))));
            store_at(&right[j], F32x4(_mm_sqrt_ps(__m128(1.f + p))));
        }
    }
};

// The curve's end level at its start level, so the cycle closes without a jump.
void close_curve(curve::Curve& c) { c.levels[curve::LEVEL_COUNT - 1] = c.levels[0]; }

// The display's point levels: start, the inner points in use, end, then zeros, each
// mixed from the two curves at the display morph. The pair holds them as the segments'
// start levels and the last segment's end level.
std::array<float, DISPLAY_POINTS> display_points(const curve::CurvePair& pair, float dm) {
    std::array<float, DISPLAY_POINTS> out{};
    const std::size_t n = pair.count;
    for (std::size_t k = 0; k < n; ++k) out[k] = pair.y0_a[k] * (1.f - dm) + pair.y0_b[k] * dm;
    out[n] = pair.y1_a[n - 1] * (1.f - dm) + pair.y1_b[n - 1] * dm;
    return out;
}

}  // namespace

void Synth::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) return;
    const float fade_step = 1.f / (sample_rate * STEAL_FADE_SECONDS);
    std::size_t pos = 0;
    while (pos < n) {
        if (block_pos == CONTROL_BLOCK) {
            control_update();
            block_pos = 0;
        }
        const std::size_t chunk = std::min<std::size_t>(n - pos, CONTROL_BLOCK - block_pos);
        for (Stack& s : *stacks) mix(s, fade_step, left.subspan(pos, chunk), right.subspan(pos, chunk));
        block_pos += chunk;
        pos += chunk;
    }
}

void Synth::control_update() {
    const float dt = period();
    for (std::size_t o = 0; o < OSCS; ++o) {
        const PanPair next = pan_pair(patch.oscs[o].pan);
        osc_pan[o] = {osc_pan[o][2], osc_pan[o][3], next[2], next[3]};
    }
    stack_pan = {stack_pan[1], std::clamp(patch.stack_pan, 0.f, 1.f)};
    rates[0].set(patch.seed, patch.oscs[0].walk_rate, dt);
    rates[1].set(patch.seed ^ OSC2_SEED_MIX, patch.oscs[1].walk_rate, dt);
    wheel_smooth += (wheel - wheel_smooth) * smoothing;
    advance_lfo2();
    const float vibrato_depth = patch.wheel_vibrato * wheel_smooth + patch.lfo1_pitch;
    const float rate = lfo1_rate();
    display_fresh = false;
    for (std::size_t o = 0; o < OSCS; ++o) {
        const OscPatch& op = patch.oscs[o];
        CurvePairShapes& made = curve_pair_shapes[o];
        if (made.points == op.points && made.a == op.curve_a.shapes && made.b == op.curve_b.shapes) continue;
        curve_pairs[o] = curve::CurvePair(op.curve_a, op.curve_b, op.points);
        made = {op.curve_a.shapes, op.curve_b.shapes, op.points};
    }

    // Every stack's lane LFOs run, whatever its state.
    advance_lane_lfos(*stacks, rate, patch.lfo1, dt);
    for (std::size_t i = 0; i < STACKS; ++i) update_stack(i, vibrato_depth);
    if (!display_fresh) display_fallback();
}

void Synth::update_stack(std::size_t index, float vibrato_depth) {
    Stack& s = (*stacks)[index];
    const float dt = period();

    float amp_level = s.amp.level;
    switch (s.state) {
        case StackState::Idle: return;
        case StackState::Released:
            if (s.amp.stage == envelope::AdsrStage::Idle) {
                s.state = StackState::Idle;
                return;
            }
            amp_level = s.amp.step(patch.amp, dt);
            break;
        case StackState::Held: amp_level = s.amp.step(patch.amp, dt); break;
        case StackState::Stolen:
            if (s.fade <= 0.f) {
                s.state = StackState::Idle;
                s.fade = 1.f;
                s.amp.level = 0.f;
                s.amp.stage = envelope::AdsrStage::Idle;
                return;
            }
            break;  // the amp level stays frozen while the stack fades out
    }
    const float mod_level = s.mod_env.step(patch.mod_env, dt);
    const float key_cents = (static_cast<float>(s.key) - static_cast<float>(REFERENCE_KEY) + bend) * 100.f;
    const float mod_pitch = patch.mod_env_pitch * 100.f * mod_level;
    const float stack_pan_now = stack_pan[1];
    LUMINTROPE_ASSERT(s.lanes >= 1 && s.lanes <= MAX_LANES, "lane count out of range");
    const std::size_t lanes = s.lanes;

    for (std::size_t o = 0; o < OSCS; ++o) {
        const OscPatch& op = patch.oscs[o];
        s.gains[o] = {s.gains[o][1], s.vel_gain * amp_level * s.norm * op.level};
        s.walks[o].step(rates[o]);
        s.drift_walks[o].step(rates[o].base);
        const std::array<float, walk::DRIFT_LANES>& drift = s.drift_walks[o].values;

        // This block's shapes, then what this stack's walks make of the weights and levels.
        curve::CurvePair& pair = curve_pairs[o];
        s.walks[o].apply(pair, op.curve_a, op.walk_a, false, op.closed);
        s.walks[o].apply(pair, op.curve_b, op.walk_b, true, op.closed);
        const float morph_base = op.morph_env * mod_level + op.morph + op.morph_lfo2 * lfo2_value;
        const float pitch_base =
            static_cast<float>(op.octave) * 1200.f + static_cast<float>(op.semi) * 100.f + op.fine + key_cents;

        const LaneControls c(s, drift, patch.stack_detune, patch.drift, pitch_base, vibrato_depth, mod_pitch, op,
                             morph_base, stack_pan_now);

        // The lanes compile as one group, each straight into its oscillator's target.
        static_assert(MAX_LANES <= curve::LANE_GROUP);
        std::array<curve::LaneParams*, MAX_LANES> targets;
        std::array<bool, MAX_LANES> kept;
        for (std::size_t j = 0; j < lanes; ++j) {
            const float cents = c.cents[j];
            // The step depends on nothing else that changes after construction (the sample
            // rate is fixed), and equal pitches give equal steps (±0 included).
            if (!(cents == s.inc_cents[o][j])) {
                s.incs[o][j] = phase_inc(cents, sample_rate);
                s.inc_cents[o][j] = cents;
            }
            osc::Oscillator& lane = s.oscs[o][j];
            // A lane still to be built is rebuilt from its target below.
            kept[j] = s.pending[o][j] || lane.retarget(pair.count);
            targets[j] = &lane.target();
        }
        curve::compute_lanes(pair, std::span(s.incs[o]).first(lanes), std::span(c.morph).first(lanes),
                             std::span(targets).first(lanes));
        for (std::size_t j = 0; j < lanes; ++j) {
            const PanPair g = {c.left[j], c.right[j], c.left[j], c.right[j]};
            PanPair& lp = s.lane_pan[o][j];
            osc::Oscillator& lane = s.oscs[o][j];
            if (s.pending[o][j]) {
                lp = g;
                lane.restart(*s.pending[o][j]);
                s.pending[o][j].reset();
            } else {
                lp = {lp[2], lp[3], g[2], g[3]};
            }
            lane.glide(kept[j], CONTROL_BLOCK);
        }
        if (display == index) update_display(o, s, pair, morph_base, c.morph[0]);
    }
}

void Synth::update_display(std::size_t o, const Stack& s, const curve::CurvePair& pair, float morph_base,
                           float lane0_morph) {
    const OscPatch& op = patch.oscs[o];
    OscDisplay& d = displays[o];
    const float l0 = s.lfo1_values[0];
    const std::uint32_t inc = s.incs[o][0];
    const float centre = l0 * op.morph_lfo1 + morph_base;
    const float dm = std::clamp(centre, 0.f, 1.f);
    // Mostly the display lane is lane 0 (one lane, or no spread): the same compile
    // inputs, bit for bit, give the lane its oscillator already holds.
    if (std::bit_cast<std::uint32_t>(dm) == std::bit_cast<std::uint32_t>(lane0_morph))
        d.lane = s.oscs[o][0].target();
    else
        d.lane.compute(pair, inc, dm);
    d.morph = dm;
    d.points = display_points(pair, dm);
    if (s.lanes >= 2 && op.morph_spread != 0.f) {
        std::pair<curve::LaneParams, curve::LaneParams> spread;
        spread.first.compute(pair, inc, std::clamp(centre - op.morph_spread, 0.f, 1.f));
        spread.second.compute(pair, inc, std::clamp(centre + op.morph_spread, 0.f, 1.f));
        d.spread_pair = spread;
    } else {
        d.spread_pair.reset();
    }
    display_fresh = true;
}

void Synth::display_fallback() {
    for (std::size_t o = 0; o < OSCS; ++o) {
        const OscPatch& op = patch.oscs[o];
        curve::Curve a = op.curve_a;
        curve::Curve b = op.curve_b;
        if (op.closed) {
            close_curve(a);
            close_curve(b);
        }
        OscDisplay& d = displays[o];
        const float dm = std::clamp(op.morph, 0.f, 1.f);
        const curve::CurvePair pair(a, b, op.points);
        d.lane.compute(pair, DISPLAY_FALLBACK_INC, dm);
        d.morph = dm;
        d.points = display_points(pair, dm);
        d.spread_pair.reset();
    }
}

namespace {

// Ramp positions t / 64 of a chunk's samples (t = block_pos + i + 1, from 1 to 64), and
// the steal fade at each sample. Kept apart from the mixing so that the mixing loops
// run four samples at a time.
struct ChunkRamps {
    const float* t;
    Block fade;  // the chunk's samples only: nothing reads past them
    std::size_t n = 0;

    ChunkRamps(Stack& s, std::uint64_t block_pos, std::size_t chunk, float fade_step)
        : t(ramp_positions(block_pos, chunk)), n(chunk) {
        if (s.state == StackState::Stolen) {
            for (std::size_t i = 0; i < chunk; ++i) {
                s.fade = base::numeric::max(s.fade - fade_step, 0.f);
                fade[i] = s.fade;
            }
        } else {
            std::fill_n(fade.begin(), chunk, s.fade);
        }
    }
};

}  // namespace

void Synth::mix(Stack& s, float fade_step, std::span<float> left, std::span<float> right) {
    // A stack started after the last control update stays silent until the next one.
    if (s.state == StackState::Idle || s.pending[0][0]) return;
    const std::size_t chunk = left.size();
    LUMINTROPE_ASSERT(chunk <= CONTROL_BLOCK && right.size() == chunk, "chunk longer than a control block");
    if (!((stack_pan[0] == 0.f && stack_pan[1] == 0.f) || s.lanes < 2)) {
        render_spread(s, lane_scratch, spread_sums, pan_ramps, block_pos, fade_step, left, right);
        return;
    }
    LUMINTROPE_ASSERT(s.lanes <= MAX_LANES, "lane count out of range");
    const StackLanes stack(s, chunk);
    for (std::size_t o = 0; o < OSCS; ++o) {
        const std::span<float> sum = std::span<float>(mono[o]).first(chunk);
        std::fill(sum.begin(), sum.end(), 0.f);
        const LaneSet& set = stack.sets[o];
        if (set.banked) {
            std::array<Block, MAX_LANES> lanes;
            set.to_lanes(stack.rows[o], chunk, lanes);
            // Lane by lane into the sum, in lane order, as rendering them one by one adds
            // (0 + x is x here: the sum is never -0).
            for (std::size_t j = 0; j < set.count; ++j)
                for (std::size_t i = 0; i < chunk; ++i) sum[i] += lanes[j][i];
        } else {
            for (std::size_t j = 0; j < set.count; ++j) set.oscs[j]->render(set.incs[j], sum);
        }
    }
    const ChunkRamps ramps(s, block_pos, chunk, fade_step);
    const std::array<float, 2> g1 = s.gains[0];
    const std::array<float, 2> g2 = s.gains[1];
    const PanPair p1 = osc_pan[0];
    const PanPair p2 = osc_pan[1];
    float* const out_l = left.data();
    float* const out_r = right.data();
    // Everything taken by value: the writes to the outputs could otherwise alias the
    // gains and pointers, and they would be read again for every vector.
    const float* const positions = ramps.t;
    const float* const fade = ramps.fade.data();
    const float* const mono1 = mono[0].data();
    const float* const mono2 = mono[1].data();
    by_vectors(chunk, [=]<typename V>(std::size_t i) {
        const V t = load_at<V>(&positions[i]);
        const V a1 = ramp(g1[0], g1[1], t);
        const V a2 = ramp(g2[0], g2[1], t);
        const V m1 = load_at<V>(&mono1[i]);
        const V m2 = load_at<V>(&mono2[i]);
        const V scale = MIX_SCALE * load_at<V>(&fade[i]);
        const V l = load_at<V>(out_l + i) + scale * (m1 * a1 * ramp(p1[0], p1[2], t) + m2 * a2 * ramp(p2[0], p2[2], t));
        const V r = load_at<V>(out_r + i) + scale * (m1 * a1 * ramp(p1[1], p1[3], t) + m2 * a2 * ramp(p2[1], p2[3], t));
        store_at(out_l + i, l);
        store_at(out_r + i, r);
    });
}

void PanRamps::follow(const std::array<PanPair, MAX_LANES>& lane_pans, const std::array<std::size_t, MAX_LANES>& lanes,
                      std::size_t n) {
    LUMINTROPE_ASSERT(n <= MAX_LANES, "lane count out of range");
    bool same = n == count;
    for (std::size_t k = 0; k < n && same; ++k)
        same = std::memcmp(&lane_pans[lanes[k]], &pans[k], sizeof(PanPair)) == 0;
    if (same) return;
    count = n;
    constexpr auto steps = static_cast<float>(CONTROL_BLOCK);
    for (std::size_t k = 0; k < n; ++k) {
        pans[k] = lane_pans[lanes[k]];
        // Start and change, the change worked out as `ramp` does.
        const float l0 = pans[k][0], ld = pans[k][2] - pans[k][0];
        const float r0 = pans[k][1], rd = pans[k][3] - pans[k][1];
        for (std::size_t i = 0; i < CONTROL_BLOCK; ++i) {
            left[k][i] = l0 + ld * RAMP_POSITIONS[i] / steps;
            right[k][i] = r0 + rd * RAMP_POSITIONS[i] / steps;
        }
    }
}

void render_spread(Stack& s, Block& lane_scratch, std::array<Block, 4>& spread_sums,
                   std::array<PanRamps, OSCS>& pan_ramps, std::uint64_t block_pos, float fade_step,
                   std::span<float> left, std::span<float> right) {
    const std::size_t chunk = left.size();
    LUMINTROPE_ASSERT(chunk <= CONTROL_BLOCK && right.size() == chunk, "chunk longer than a control block");
    LUMINTROPE_ASSERT(s.lanes <= MAX_LANES, "lane count out of range");
    const float* const t = ramp_positions(block_pos, chunk);
    const StackLanes stack(s, chunk);
    for (std::size_t o = 0; o < OSCS; ++o) {
        Block& sum_l = spread_sums[2 * o];
        Block& sum_r = spread_sums[2 * o + 1];
        const LaneSet& set = stack.sets[o];
        if (set.banked) {
            pan_ramps[o].follow(s.lane_pan[o], set.index, set.count);
            set.pan(stack.rows[o], chunk, pan_ramps[o], block_pos, sum_l, sum_r);
            continue;
        }
        std::fill_n(sum_l.begin(), chunk, 0.f);
        std::fill_n(sum_r.begin(), chunk, 0.f);
        for (std::size_t k = 0; k < set.count; ++k) {
            std::fill_n(lane_scratch.begin(), chunk, 0.f);
            set.oscs[k]->render(set.incs[k], std::span<float>(lane_scratch).first(chunk));
            add_panned(lane_scratch, s.lane_pan[o][set.index[k]], t, chunk, sum_l, sum_r);
        }
    }
    const ChunkRamps ramps(s, block_pos, chunk, fade_step);
    const std::array<float, 2> g1 = s.gains[0];
    const std::array<float, 2> g2 = s.gains[1];
    float* const out_l = left.data();
    float* const out_r = right.data();
    // By value, as in `Synth::mix`.
    const float* const fade = ramps.fade.data();
    const float* const sum1_l = spread_sums[0].data();
    const float* const sum1_r = spread_sums[1].data();
    const float* const sum2_l = spread_sums[2].data();
    const float* const sum2_r = spread_sums[3].data();
    by_vectors(
        chunk, [=]<typename V>(std::size_t i) __attribute__((always_inline)) {
            const V ti = load_at<V>(&t[i]);
            const V a1 = ramp(g1[0], g1[1], ti);
            const V a2 = ramp(g2[0], g2[1], ti);
            const V scale = MIX_SCALE * load_at<V>(&fade[i]);
            const V l = load_at<V>(out_l + i) + scale * (load_at<V>(&sum1_l[i]) * a1 + load_at<V>(&sum2_l[i]) * a2);
            const V r = load_at<V>(out_r + i) + scale * (load_at<V>(&sum1_r[i]) * a1 + load_at<V>(&sum2_r[i]) * a2);
            store_at(out_l + i, l);
            store_at(out_r + i, r);
        });
}

}  // namespace lumintrope_engine::synth
