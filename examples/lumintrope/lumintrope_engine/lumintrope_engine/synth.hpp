#pragma once
// The engine's patch: the 238 parameter values as typed fields, already clamped, rounded
// and converted to what the engine computes with. `Patch::set` writes one value;
// `Patch::from_values` builds a whole patch; `params::init_patch` gives the defaults.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/params.hpp"

namespace lumintrope_engine::synth {

// Walk depths of one curve (the curve's "Y Walk" and "Seg Walk" rows). Note the order:
// levels first, although the parameters list the segment rows first.
struct WalkDepths {
    std::array<float, params::LEVEL_COUNT> level_depths{};      // start, points 1-6, end
    std::array<float, params::SEGMENT_COUNT> segment_depths{};  // segments 1-7

    friend bool operator==(const WalkDepths&, const WalkDepths&) = default;
};

// The effects chain's parameters (ids 33-62), grouped as the chain reads them.
struct TailParams {
    // Delay
    std::uint64_t delay_division = 0;  // index into SUBDIVISIONS
    float delay_time = 0.f;            // ms
    float delay_feedback = 0.f;
    float delay_mix = 0.f;
    float delay_colour = 0.f;
    bool delay_on = false;
    bool delay_sync = false;
    bool delay_ping_pong = false;
    // High-pass
    float hp_cutoff = 0.f;  // Hz
    // Dynamics
    float dyn_threshold = 0.f;  // dB
    float dyn_ratio = 0.f;
    float dyn_attack = 0.f;   // ms
    float dyn_release = 0.f;  // ms
    float dyn_makeup = 0.f;   // dB
    float dyn_drive = 0.f;    // dB
    float dyn_mix = 0.f;
    bool dyn_on = false;
    // Phaser
    float phaser_rate = 0.f;  // Hz
    float phaser_depth = 0.f;
    float phaser_feedback = 0.f;
    float phaser_mix = 0.f;
    float phaser_spread = 0.f;
    bool phaser_on = false;
    // Reverb
    float reverb_size = 0.f;
    float reverb_decay = 0.f;  // s
    float reverb_damp = 0.f;
    float reverb_mix = 0.f;
    bool reverb_on = false;
    // Output
    float volume = 0.f;    // dB
    bool limiter = false;  // not read by the chain; the engine copies it into its limiter switch

    friend bool operator==(const TailParams&, const TailParams&) = default;
};

// One oscillator's 87 parameters.
struct OscPatch {
    float level = 0.f;
    float walk_rate = 0.f;  // Hz
    float morph = 0.f;
    float morph_env = 0.f;
    float morph_lfo1 = 0.f;
    float morph_lfo2 = 0.f;
    float morph_spread = 0.f;
    std::int32_t octave = 0;  // -3 to +3
    std::int32_t semi = 0;    // -12 to +12
    float fine = 0.f;         // cents
    float pan = 0.f;
    std::size_t points = 0;  // inner points 0 to 6
    bool closed = false;
    curve::Curve curve_a{};
    curve::Curve curve_b{};
    WalkDepths walk_a{};
    WalkDepths walk_b{};

    friend bool operator==(const OscPatch&, const OscPatch&) = default;
};

// LFO shapes in the order of the "Shape" labels.
enum class LfoShape : std::uint8_t { Sine, Tri, SawUp, SawDown, Square, SampleHold };

struct Lfo1Params {
    std::size_t division = 0;  // index into SUBDIVISIONS
    float rate = 0.f;          // Hz
    LfoShape shape = LfoShape::Sine;
    bool sync = false;
    float delay = 0.f;  // s
    float fade = 0.f;   // s
    bool free = false;

    friend bool operator==(const Lfo1Params&, const Lfo1Params&) = default;
};

struct Lfo2Params {
    std::size_t division = 0;
    float rate = 0.f;
    LfoShape shape = LfoShape::Sine;
    bool sync = false;

    friend bool operator==(const Lfo2Params&, const Lfo2Params&) = default;
};

struct EnvParams {
    float attack = 0.f;   // s
    float decay = 0.f;    // s
    float sustain = 0.f;  // 0 to 1
    float release = 0.f;  // s
    bool exp = false;     // the envelope's "Shape" is "Exp"

    friend bool operator==(const EnvParams&, const EnvParams&) = default;
};

// A plain value: copied freely, owns nothing.
struct Patch {
    float lfo1_pitch = 0.f;     // cents
    float wheel_vibrato = 0.f;  // cents
    float mod_env_pitch = 0.f;  // semitones
    float drift = 0.f;          // cents
    std::uint64_t seed = 0;
    std::array<OscPatch, params::OSC_COUNT> oscs{};
    Lfo1Params lfo1{};
    TailParams fx{};
    Lfo2Params lfo2{};
    std::size_t lanes = 1;  // unison lanes 1 to 8
    float stack_detune = 0.f;  // cents
    float stack_phase = 0.f;
    float stack_pan = 0.f;
    bool solo = false;
    bool legato = false;
    float velocity = 0.f;
    EnvParams amp{};
    EnvParams mod_env{};
    bool velocity_exp = false;

    // Stores one value into the field the parameter feeds, and nothing else: NaN becomes
    // the row's minimum, anything else is clamped to the row's range; stepped and toggle
    // values are rounded half away from zero. ("Closed" is applied where the curve is
    // compiled; the end level stays as set.)
    void set(params::Param param, float value);

    // init_patch(), then `set` for every id in ascending order.
    static Patch from_values(std::span<const float, params::PARAM_COUNT> values);

    friend bool operator==(const Patch&, const Patch&) = default;
};

}  // namespace lumintrope_engine::synth
