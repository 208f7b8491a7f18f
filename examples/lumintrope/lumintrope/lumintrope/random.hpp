#pragma once
// The Random action's sound generator: one seeded generator in, one complete playable
// sound out (238 values, a two-word name and a flavour). A sound is built in one pass:
// defaults, resets, the flavour's recipe, up to two effects, the playability rules, and
// a volume that brings it to its flavour's loudness target.
//
// Everything is single-precision and every draw is taken in one fixed order, so the same
// seed gives the same sound bit for bit. C++ leaves the order of argument evaluation
// open, so every call that draws more than once among its arguments draws into named
// locals first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/params.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/random.hpp"

namespace lumintrope::random {

using lumintrope_engine::curve::Curve;
using lumintrope_engine::params::CurveId;
using velloquine::random::Rng;

// ---------------------------------------------------------------------------------------
// Flavours

struct Flavour {
    std::string_view name;
    // The effects amount e = e_base + e_scale·c4 (c4 the recipe's fourth character number).
    float e_base = 0.f;
    float e_scale = 0.f;
    float reverb_weight = 0.f;
    float delay_weight = 0.f;
    float phaser_weight = 0.f;
    float target_db = 0.f;  // the loudness the volume step aims for
};

inline constexpr std::size_t FLAVOUR_COUNT = 9;

inline constexpr std::array<Flavour, FLAVOUR_COUNT> FLAVOURS{{
    {"Bass", 0.f, 0.6f, 0.4f, 0.6f, 0.2f, 0.f},
    {"Keys", 0.3f, 0.7f, 0.7f, 0.3f, 0.2f, -1.5f},
    {"Pluck", 0.3f, 0.7f, 0.3f, 0.7f, 0.15f, 3.f},
    {"Lead", 0.25f, 0.75f, 0.35f, 0.6f, 0.15f, 0.f},
    {"Pad", 0.4f, 0.6f, 0.8f, 0.2f, 0.3f, -8.f},
    {"Ensemble", 0.5f, 0.5f, 0.85f, 0.15f, 0.2f, -7.f},
    {"Texture", 0.6f, 0.4f, 0.8f, 0.3f, 0.3f, -4.f},
    {"Rhythm", 0.3f, 0.7f, 0.3f, 0.8f, 0.2f, 0.f},
    {"FX", 0.f, 1.f, 0.4f, 0.4f, 0.3f, -1.f},
}};

inline constexpr std::uint8_t FX_FLAVOUR = 8;

// The flavour a fresh generator of this seed gives `random_sound`: its first output mod 9.
std::uint8_t flavour(velloquine::random::Seed seed);

// ---------------------------------------------------------------------------------------
// Curve families and weighted lists

// One (item, weight) entry of a weighted pick.
using Choice = velloquine::random::Weighted;
using ChoiceList = std::span<const Choice>;

// Curve families: 0 harmonic, 1 alternating, 2 ramp, 3 pulse, 4 noise.
inline constexpr std::uint8_t FAMILY_COUNT = 5;

inline constexpr std::array<Choice, 2> L2{{{0, 0.7f}, {1, 0.3f}}};
inline constexpr std::array<Choice, 4> L4{{{0, 0.3f}, {1, 0.3f}, {2, 0.25f}, {3, 0.15f}}};
inline constexpr std::array<Choice, 4> LB{{{1, 0.35f}, {2, 0.35f}, {3, 0.2f}, {4, 0.1f}}};
inline constexpr std::array<Choice, 4> LR{{{1, 0.3f}, {4, 0.3f}, {3, 0.2f}, {2, 0.2f}}};
inline constexpr std::array<Choice, 3> LT{{{1, 0.4f}, {4, 0.35f}, {0, 0.25f}}};
inline constexpr std::array<Choice, 5> L5{{{0, 0.2f}, {1, 0.2f}, {2, 0.2f}, {3, 0.2f}, {4, 0.2f}}};

// Kinds of second oscillator set up by `Sound::second`.
enum class Second : std::uint8_t { Off = 0, Sub = 1, Double = 2, Octave = 3, Fifth = 4, High = 5 };

// ---------------------------------------------------------------------------------------
// Curves

// A random curve of `family` (0..4) with `points` inner points (0..6), normalised.
// Anything outside those ranges is a programming error.
Curve draw(Rng& rng, std::uint8_t family, std::size_t points);

// Stretches the used levels (start, points 1..p, end) to span -1..1 when they vary by
// more than 0.001, and resets the unused levels to 0 and the unused segments to weight 1,
// shape Linear.
void normalise(Curve& curve, std::size_t points);

// One curve of an oscillator as the values hold it, with the oscillator's point count
// (at most 6). A closed oscillator's end level follows its start.
std::pair<Curve, std::size_t> read_curve(std::span<const float> values, std::size_t osc, CurveId which);

// The playability rules every random sound passes through; `is_fx` relaxes some limits.
void safe(std::span<float> values, bool is_fx);

// The loudness measure: the level-weighted AC RMS of both oscillators' curves, averaged
// over five morph positions, combined as a root sum of squares.
float sound_rms(std::span<const float> values);

// The position of a tempo division among the 18 division names; 6 ("1/4") for any other text.
float division(std::string_view name);

// ---------------------------------------------------------------------------------------
// The working record of one build

class Sound {
public:
    Sound(std::vector<float>& values, Rng& rng) : values_(values), rng_(rng) {}

    // Draws.
    float u();                    // a uniform number in [0, 1)
    std::uint64_t out();          // a raw output
    float uni(float a, float b);  // a + (b - a)·U
    float nudge(float p);         // p moved by up to ±0.12, kept in 0..1
    bool coin(float p);           // U < p
    std::uint8_t pick(ChoiceList list);

    // A value written through its row's clamp.
    void set(std::size_t id, float value);
    float get(std::size_t id) const { return values_[id]; }

    void amp(float attack, float decay, float sustain, float release);
    void g_by(std::size_t id, float p, float lo, float hi);
    void solo(float p);
    void morph(std::size_t osc, float morph, float env, float lfo1, float lfo2);
    void pitch(float octave, float semi, float fine);
    void stack(std::uint64_t voices, float detune, float pan);
    void walks(std::size_t osc, float y, float s, float rate);
    void strike(float amount, float decay, float sustain);
    void vibrato(float pitch, float wheel, float delay, float fade);
    void slow_lfo2(float lo, float hi);
    void second(Second kind, float level, float walk_position, float walk_rate);
    void curves(std::size_t osc, std::size_t points, ChoiceList list_a, ChoiceList list_b, float blend);

    // Writes one curve's seven weights and shapes and eight levels (walks untouched).
    static void put_curve(std::span<float> values, std::size_t osc, CurveId which, const Curve& curve);

    std::vector<float>& values() { return values_; }

private:
    std::vector<float>& values_;
    Rng& rng_;
};

// The 238 values of one sound of flavour `flavour` (0..8) from `defaults` (238 values).
std::vector<float> build(std::uint8_t flavour, Rng& rng, std::span<const float> defaults);

// The random-sound hook: the flavour (one draw), the build, then the name (two draws).
// `current` is accepted and not used.
velloquine::editor::presets::RandomSound random_sound(Rng& rng, std::span<const float> current,
                                                      std::span<const float> defaults);

}  // namespace lumintrope::random
