#pragma once
// The engine's patch: the 238 parameter values as typed fields, already clamped, rounded
// and converted to what the engine computes with. `Patch::set` writes one value;
// `Patch::from_values` builds a whole patch; `params::init_patch` gives the defaults (all
// three live with the parameter rows, in params.cpp).
//
// The records are the synthesizer's (`synth::Patch`), kept in a header of their own so
// that the envelope, the walks and the parameter rows can read them without the voices.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/params.hpp"
#include "tamrix_fx/chain.hpp"

namespace lumintrope_engine::synth {

// Walk depths of one curve (the curve's "Y Walk" and "Seg Walk" rows). Note the order:
// levels first, although the parameters list the segment rows first.
struct WalkDepths {
    std::array<float, params::LEVEL_COUNT> level_depths{};      // start, points 1-6, end
    std::array<float, params::SEGMENT_COUNT> segment_depths{};  // segments 1-7

    friend bool operator==(const WalkDepths&, const WalkDepths&) = default;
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
    tamrix_fx::chain::TailParams fx{};  // ids 33-62
    Lfo2Params lfo2{};
    std::size_t lanes = 1;     // unison lanes 1 to 8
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
