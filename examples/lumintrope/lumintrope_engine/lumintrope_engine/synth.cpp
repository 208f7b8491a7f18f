#include "lumintrope_engine/synth.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/rng.hpp"
#include "tamrix_dsp/sync.hpp"

// The patch's operations belong to the parameter module (params.cpp); this file holds the
// voices and stacks of the engine that plays a patch: building and resetting them, taking
// a patch, notes, the pedal and stealing. The LFOs, the mixing and panning, and the
// control update with the display are its pieces under synth/.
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

template <std::size_t... I>
base::spare_memory::Spare<std::array<Stack, STACKS>> make_stacks(std::uint64_t seed, float control_rate,
                                                                 std::index_sequence<I...>) {
    // Built in place: a stack is large and is never copied or moved.
    return base::spare_memory::Spare<std::array<Stack, STACKS>>::make_with(
        [&] { return std::array<Stack, STACKS>{Stack(seed, I, control_rate)...}; });
}

}  // namespace

PanPair pan_pair(float pan) {
    const float p = std::clamp(pan, -1.f, 1.f);
    const float left = std::sqrt(1.f - p);
    const float right = std::sqrt(1.f + p);
    return {left, right, left, right};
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

}  // namespace lumintrope_engine::synth
