#include "lumintrope_engine/synth/control.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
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

#include "lumintrope_engine/synth.hpp"
#include "lumintrope_engine/synth/lfo.hpp"
#include "lumintrope_engine/synth/mix.hpp"

namespace lumintrope_engine::synth {

namespace control {

std::uint32_t phase_inc(float cents, float sample_rate) {
    double inc =
        REFERENCE_HZ * std::exp2(static_cast<double>(cents) / 1200.0) / static_cast<double>(sample_rate) * 4294967296.0;
    inc = base::numeric::min(inc, MAX_PHASE_INC);
    inc = base::numeric::max(inc, 0.0);
    return base::numeric::to_u32(inc);
}

}  // namespace control

namespace {

using control::phase_inc;
using mix::F32x4;
using mix::load_at;
using mix::store_at;

// std::clamp(x, lo, hi) of four values: max then min, NaN passing through.
inline F32x4 clamp4(F32x4 x, float lo, float hi) {
    const F32x4 raised = x < lo ? F32x4{} + lo : x;
    return hi < raised ? F32x4{} + hi : raised;
}

// The square root of each, correctly rounded as IEEE defines it: SSE's on x86-64, else
// the standard library's, which is the same operation (on a NaN the two may differ in
// its sign and payload, never in its being a NaN).
inline F32x4 sqrt4(F32x4 x) {
#if TAMRIX_DSP_X86
    return F32x4(_mm_sqrt_ps(__m128(x)));
#else
    return F32x4{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// What a control block gives each lane in use of an oscillator before its compile: the pitch
// in cents, the morph and the current pan gains (left, right, as `pan_pair`), four lanes
// side by side, each element doing its lane's arithmetic.
struct LaneControls {
    std::array<float, MAX_LANES> cents, morph, left, right;

    LaneControls(const Stack& s, const std::array<float, MAX_LANES>& drift, float detune, float drift_depth,
                 float pitch_base, float vibrato_depth, float mod_pitch, const OscPatch& op, float morph_base,
                 float stack_pan, std::size_t lanes) {
        static_assert(MAX_LANES % 4 == 0);
        // Only the lanes in use are read; the rest of the last group of four is left as it is.
        for (std::size_t j = 0; j < lanes; j += 4) {
            const F32x4 sp = load_at<F32x4>(&s.spread[j]);
            const F32x4 l = load_at<F32x4>(&s.lfo1_values[j]);
            store_at(&cents[j], sp * detune + pitch_base + l * vibrato_depth + mod_pitch +
                                    drift_depth * load_at<F32x4>(&drift[j]));
            store_at(&morph[j], clamp4(op.morph_spread * sp + l * op.morph_lfo1 + morph_base, 0.f, 1.f));
            const F32x4 p = clamp4(sp * stack_pan + op.pan, -1.f, 1.f);
            store_at(&left[j], sqrt4(1.f - p));
            store_at(&right[j], sqrt4(1.f + p));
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
            // Nothing reads the displays inside a render, so only its last control update
            // fills them.
            control_update(pos + CONTROL_BLOCK >= n);
            block_pos = 0;
        }
        const std::size_t chunk = std::min<std::size_t>(n - pos, CONTROL_BLOCK - block_pos);
        for (Stack& s : *stacks)
            if (s.state != StackState::Idle) mix(s, fade_step, left.subspan(pos, chunk), right.subspan(pos, chunk));
        block_pos += chunk;
        pos += chunk;
    }
}

void Synth::control_update(bool show) {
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
    if (show) display_fresh = false;
    for (std::size_t o = 0; o < OSCS; ++o) {
        const OscPatch& op = patch.oscs[o];
        CurvePairShapes& made = curve_pair_shapes[o];
        if (made.points == op.points && made.a == op.curve_a.shapes && made.b == op.curve_b.shapes) continue;
        curve_pairs[o] = curve::CurvePair(op.curve_a, op.curve_b, op.points);
        made = {op.curve_a.shapes, op.curve_b.shapes, op.points};
    }

    // Every stack's lane LFOs run, whatever its state.
    lfo::advance_lane_lfos(*stacks, rate, patch.lfo1, dt);
    // An idle stack's update does nothing: most stacks are idle, and are passed over here.
    for (std::size_t i = 0; i < STACKS; ++i)
        if ((*stacks)[i].state != StackState::Idle) update_stack(i, vibrato_depth, show);
    if (show && !display_fresh) display_fallback();
}

void Synth::update_stack(std::size_t index, float vibrato_depth, bool show) {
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
                             morph_base, stack_pan_now, lanes);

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
        if (show && display == index) update_display(o, s, pair, morph_base, c.morph[0]);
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

}  // namespace lumintrope_engine::synth
