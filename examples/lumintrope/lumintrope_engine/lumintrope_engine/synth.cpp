#include "lumintrope_engine/synth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/rng.hpp"
#include "tamrix_dsp/sync.hpp"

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
    return std::unique_ptr<std::array<Stack, STACKS>>(
        new std::array<Stack, STACKS>{Stack(seed, I, control_rate)...});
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
    const float hz =
        sync ? tempo / 60.f / SUBDIVISIONS[std::min(division, LAST_SUBDIVISION)].beats : rate;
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
        case LfoShape::Tri:
            return 1.f - 4.f * std::fabs(p - 0.5f);
        case LfoShape::SawUp:
            return 2.f * p - 1.f;
        case LfoShape::SawDown:
            return 1.f - 2.f * p;
        case LfoShape::Square:
            return p < 0.5f ? 1.f : -1.f;
        case LfoShape::SampleHold:
            return sample;
    }
    base::error::fail("unknown LFO shape");
}

float lfo_restart_phase(LfoShape shape) {
    switch (shape) {
        case LfoShape::Tri:
            return 0.25f;
        case LfoShape::SawUp:
        case LfoShape::SawDown:
            return 0.5f;
        case LfoShape::Sine:
        case LfoShape::Square:
        case LfoShape::SampleHold:
            return 0.f;
    }
    base::error::fail("unknown LFO shape");
}

Stack::Stack(std::uint64_t seed, std::size_t index, float control_rate)
    : walks{walk::VoiceWalks(seed, index), walk::VoiceWalks(seed ^ OSC2_SEED_MIX, index)},
      drift_walks{walk::DriftWalks(drift_seed(seed, index, DRIFT1_SEED_MIX)),
                  walk::DriftWalks(drift_seed(seed, index, DRIFT2_SEED_MIX))} {
    reset(seed, index, control_rate);
}

void Stack::reset(std::uint64_t seed, std::size_t index, float control_rate) {
    base::error::check_index(index, STACKS);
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
    // A stack that never played counts as past any LFO 1 delay and fade.
    since_on = std::numeric_limits<float>::max();
    vel_gain = 1.f;
    norm = 1.f;
    fade = 1.f;
    state = StackState::Idle;
    key = 60;
}

void Stack::advance_lfo1(float rate, const Lfo1Params& lfo1, float dt) {
    float amount = 1.f;
    if (since_on < lfo1.delay)
        amount = 0.f;
    else if (lfo1.fade > 0.f)
        amount = std::min((since_on - lfo1.delay) / lfo1.fade, 1.f);
    for (std::size_t k = 0; k < MAX_LANES; ++k)
        lfo1_values[k] = amount * lane_lfos[k].advance(rate, lfo1.shape);
    const float limit = lfo1.delay + lfo1.fade;
    if (since_on < limit) since_on = std::min(since_on + dt, limit);
}

Synth::Synth(const Patch& p, float rate)
    : patch(p),
      stacks(make_stacks(p.seed, rate / static_cast<float>(CONTROL_BLOCK),
                         std::make_index_sequence<STACKS>{})),
      sample_rate(rate) {
    reset_rates();
    smoothing = 1.f - std::exp(-static_cast<float>(CONTROL_BLOCK) / (0.01f * sample_rate));
    lfo2_state = Lfo{LFO2_SEED, control_rate(), 0.f, 0.f};
    reset_pans_and_displays();
}

Stack& Synth::stack(std::size_t index) {
    base::error::check_index(index, STACKS);
    return (*stacks)[index];
}

const Stack& Synth::stack(std::size_t index) const {
    base::error::check_index(index, STACKS);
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
            if (s.state == StackState::Stolen && (!chosen || s.stolen_at < (*stacks)[*chosen].stolen_at))
                chosen = i;
        }
    }
    base::error::check(chosen.has_value(), "no idle or stolen stack to start");
    const std::size_t index = *chosen;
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
            s.pending[o][k] = fresh ? std::optional<std::uint32_t>(lane_start_phase(draws[o], amount))
                                    : std::nullopt;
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
    pedal = false;
    pedal_keys.reset();
    held_keys.clear();
    start_count = 0;
    steal_count = 0;
    bend = 0.f;
    wheel = 0.f;
    wheel_smooth = 0.f;
    reset_pans_and_displays();
}

float Synth::lfo1_rate() const {
    return lfo_rate(patch.lfo1.sync, patch.lfo1.division, patch.lfo1.rate, tempo);
}

void Synth::advance_lfo2() {
    const Lfo2Params& l = patch.lfo2;
    lfo2_value = lfo2_state.advance(lfo_rate(l.sync, l.division, l.rate, tempo), l.shape);
}

void Synth::update_lfos() {
    advance_lfo2();
    const float rate = lfo1_rate();
    const float dt = period();
    for (Stack& s : *stacks) s.advance_lfo1(rate, patch.lfo1, dt);
}

}  // namespace lumintrope_engine::synth
