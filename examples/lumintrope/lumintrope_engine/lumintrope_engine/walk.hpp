#pragma once
// Seeded random walks that keep a sounding voice's curves and lane pitches moving.
//
// A `Walk` is a smooth random function of time: a cubic Hermite spline through random
// knots placed at random intervals. Every draw, its order and its conversion are part of
// the sound: the same seed, stack index and order of calls always give the same walk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/patch.hpp"

namespace lumintrope_engine::walk {

// Knot values have variance 1; this scale brings the spline between them back to about
// unit variance.
inline constexpr float OUTPUT_SCALE = 1.105582f;

// A walk never shifts through more intervals than this in one step. Real steps stay far
// below one interval per control block; the bound keeps an absurd step (an enormous
// time, or a position past where f32 can still count down) from hanging the audio thread.
inline constexpr int MAX_SHIFTS = 64;

// Draws from an xorshift64* generator, as the walks read them.
double uniform_draw(std::uint64_t& rng);  // [-1, 1)
float knot_draw(std::uint64_t& rng);      // three uniform draws summed in f64: [-3, 3)
float span_draw(std::uint64_t& rng);      // [0.5, 1.5)

struct Walk {
    std::array<float, 4> knots{};               // K0..K3: the walk runs from K1 to K2
    std::array<float, 4> coeffs{};              // a0..a3 of the current interval, output-scaled
    std::array<float, 3> spans{1.f, 1.f, 1.f};  // previous, current, next interval length
    float pos = 0.f;                            // position in the current interval, 0 ≤ u < 1

    // A random state as if the walk had been running for a long time (16 draws).
    void start(std::uint64_t& rng);
    // Advances by dt walk time units (4 draws per interval passed) and returns the value.
    // A non-finite dt leaves the walk as it is.
    float step(std::uint64_t& rng, float dt);
    // The rest of `step` once `pos` has advanced: passes into the following intervals
    // while pos ≥ 1 and returns the value.
    float carry(std::uint64_t& rng);
    // The value at the current position.
    float value() const;
    // Recomputes the coefficients of the current interval from knots and spans.
    void update_coeffs();

    friend bool operator==(const Walk&, const Walk&) = default;
};

// The walks of one oscillator's curves in one stack.
inline constexpr std::size_t VOICE_WALKS = 30;
// Index of the first walk of each group: segment weights and levels of curves A and B.
inline constexpr std::size_t WALK_A_WEIGHTS = 0;
inline constexpr std::size_t WALK_A_LEVELS = 7;
inline constexpr std::size_t WALK_B_WEIGHTS = 15;
inline constexpr std::size_t WALK_B_LEVELS = 22;

// The lanes of a voice, each with its own pitch-drift walk.
inline constexpr std::size_t DRIFT_LANES = 8;

// The 30 walk speeds of one oscillator: a fixed spread of factors around the walk rate,
// shuffled by the seed so each walk has its own speed.
struct WalkRates {
    std::uint64_t seed = 0;
    // NaN until the first set, so that the first set always builds the factors.
    float rate = std::numeric_limits<float>::quiet_NaN();
    float dt = std::numeric_limits<float>::quiet_NaN();  // seconds per control block
    std::array<float, VOICE_WALKS> factors = ones();
    std::array<float, VOICE_WALKS> steps{};  // each walk's time step per control block
    float base = 0.f;                        // max(rate, 0) × dt
    float spread = 1.0f;                     // octave range of the factors

    void set(std::uint64_t new_seed, float new_rate, float new_dt);

    friend bool operator==(const WalkRates&, const WalkRates&) = default;

private:
    static constexpr std::array<float, VOICE_WALKS> ones() {
        std::array<float, VOICE_WALKS> a{};
        a.fill(1.f);
        return a;
    }
};

// The 30 curve walks of one oscillator of one stack, sharing one generator.
// Walks 0-6 move curve A's segment weights, 7-14 its levels (start, points 1-6, end),
// 15-21 curve B's weights and 22-29 its levels.
struct VoiceWalks {
    std::array<Walk, VOICE_WALKS> walks{};
    std::array<float, VOICE_WALKS> values{};  // each walk's latest value
    std::uint64_t rng = 1;

    // Resting walks, with a generator mixed from the seed and the stack index.
    VoiceWalks(std::uint64_t seed, std::size_t index);

    // Starts every walk in order and stores its first value.
    void start();
    // Steps walk i by the rates' step i, for i in order.
    void step(const WalkRates& rates);
    // The curve as the walks move it: segment weight k × e^(depth × walk), level j +
    // depth × walk clamped to [-1, 1]; a depth of exactly 0 leaves its value alone, and
    // shapes are copied unchanged. curve_b picks curve B's walks.
    curve::Curve apply(const curve::Curve& c, const synth::WalkDepths& depths, bool curve_b) const;
    // The rows of `pair` for curve c as `apply` moves it (B's rows when curve_b): the
    // weights and the start and end levels of the pair's segments, the bits
    // curve::CurvePair(apply(...), ...) holds; `closed` ends the last segment at the start
    // level. Only the weights and levels the pair uses are worked out.
    void apply(curve::CurvePair& pair, const curve::Curve& c, const synth::WalkDepths& depths, bool curve_b,
               bool closed) const;

    friend bool operator==(const VoiceWalks&, const VoiceWalks&) = default;
};

// The pitch-drift walks of one oscillator's lanes, sharing one generator.
struct DriftWalks {
    std::array<Walk, DRIFT_LANES> walks{};
    std::array<float, DRIFT_LANES> values{};
    std::uint64_t rng = 1;

    // Resting walks (they hold 0 for their first interval) over the given generator.
    explicit DriftWalks(std::uint64_t generator);

    // Starts every walk in order and stores its value at its start position.
    void start();
    // Steps every walk in order by dt.
    void step(float dt);

    friend bool operator==(const DriftWalks&, const DriftWalks&) = default;
};

}  // namespace lumintrope_engine::walk
