#pragma once
// Drawn curves and their compiled form. A `Curve` is what the user edits: segment
// weights, point levels and segment shapes. `LaneParams` is one pair of curves (A and
// B) compiled at one morph amount and one pitch: a cubic per segment, the segment
// starts on the 32-bit phase circle, the value/slope/curvature jumps at each boundary
// (which the oscillator smooths) and the cycle's mean (which it removes). Nothing here
// allocates; compiling runs on the audio thread once per control block and lane.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumintrope_engine::curve {

// Most segments a curve has; a curve with p inner points uses p + 1 of them.
inline constexpr std::size_t MAX_SEGMENTS = 7;
// Point levels: start, six inner points, end.
inline constexpr std::size_t LEVEL_COUNT = 8;
// The most inner points a curve can use.
inline constexpr std::size_t MAX_POINTS = 6;
// A start phase that lies past the end of the cycle: the starts of unused segments.
inline constexpr std::uint32_t UNUSED_START = 4294967295u;

enum class CurveShape : std::uint8_t {
    Step = 0,    // holds the start level for the whole segment
    Linear = 1,  // straight line
    Sine = 2,    // quarter sine: steep start, flat end
    Cosine = 3,  // quarter cosine: flat start, steep end
    Smooth = 4,  // smoothstep
};

inline constexpr std::size_t SHAPE_COUNT = 5;

// The normalized segment shape b(t) = a1·t + a2·t² + a3·t³ on 0 ≤ t ≤ 1 (b(0) = 0 and
// b(1) = 1 except for Step, which is 0 throughout).
struct ShapeBasis {
    float a1 = 0.f;
    float a2 = 0.f;
    float a3 = 0.f;
    bool operator==(const ShapeBasis&) const = default;
};

// The basis of a shape; a byte outside the known shapes is a programming error.
ShapeBasis basis(CurveShape shape);

struct Curve {
    std::array<float, MAX_SEGMENTS> weights{};  // relative widths of segments 1 to 7
    std::array<float, LEVEL_COUNT> levels{};    // start, six inner points, end
    std::array<CurveShape, MAX_SEGMENTS> shapes{};

    // An even ramp from -1 to 1 over seven equal Linear segments.
    static Curve default_curve();

    bool operator==(const Curve&) const = default;
};

// What compiling a pair of curves needs that no lane's morph or pitch changes: the
// used segments' weights, end levels and shape bases of both curves, one row per
// quantity with a spare zero entry so that a row fills a vector of eight. The
// synthesizer prepares it once per oscillator and control block and compiles every
// lane from it.
struct CurvePair {
    using Row = std::array<float, MAX_SEGMENTS + 1>;
    std::size_t count = 1;  // used segments, 1 to 7
    Row weights_a{}, weights_b{};
    Row y0_a{}, y0_b{};                                  // start level of each segment
    Row y1_a{}, y1_b{};                                  // end level (the curve's end level for the last)
    Row a1_a{}, a1_b{}, a2_a{}, a2_b{}, a3_a{}, a3_b{};  // shape bases

    CurvePair() = default;
    CurvePair(const Curve& a, const Curve& b, std::size_t points);
};

// One compiled cycle. The default value is the silent placeholder lane: one flat
// segment at 0 covering the whole cycle.
struct LaneParams {
    // Segment k at local position t (0 ≤ t < 1) is c0 + t·(c1 + t·(c2 + t·c3)).
    std::array<std::array<float, 4>, MAX_SEGMENTS> cubics{};
    std::size_t count = 1;
    // Start phase of each segment (2^32 = one cycle); UNUSED_START from `count` on.
    std::array<std::uint32_t, MAX_SEGMENTS> starts{
        0, UNUSED_START, UNUSED_START, UNUSED_START, UNUSED_START, UNUSED_START, UNUSED_START};
    // At the start of segment k: the value, slope (per cycle) and curvature (per cycle
    // squared) of segment k minus those at the end of the segment before it; for k = 0
    // the segment before is the last one.
    std::array<float, MAX_SEGMENTS> value_jumps{};
    std::array<float, MAX_SEGMENTS> slope_jumps{};
    std::array<float, MAX_SEGMENTS> curve_jumps{};
    float mean = 0.f;

    // Compiles curves a and b blended at `morph` (0 is a, 1 is b; clamped) with
    // `points` inner points (at most 6 count) for a lane advancing `phase_inc` per
    // sample. Segments narrower than one sample step are flattened to their mean.
    void compute(const Curve& a, const Curve& b, std::size_t points, std::uint32_t phase_inc, float morph);
    // The same from a prepared pair: the same result bit for bit.
    void compute(const CurvePair& pair, std::uint32_t phase_inc, float morph);

    // The compiled curve at a phase; the mean is not removed.
    float eval(std::uint32_t phase) const;
    // `eval` at first, first + step, first + 2·step, ... (wrapping on the circle) into
    // `out`, the same values bit for bit, walking the segments in order rather than
    // searching for each point.
    void eval_run(std::uint32_t first, std::uint32_t step, std::span<float> out) const;

    // The segment that contains `phase` (a phase on a start lies in the later segment).
    std::size_t segment_at(std::uint32_t phase) const;

    bool operator==(const LaneParams&) const = default;
};

// The most lanes `compute_lanes` takes in one call.
inline constexpr std::size_t LANE_GROUP = 8;

// outs[j]->compute(pair, incs[j], morphs[j]) for every lane j, the same bits, for up to
// LANE_GROUP lanes (the three spans of one length): on the AVX2 path the lanes are
// compiled side by side, one per vector element. Every record named is a distinct one.
void compute_lanes(const CurvePair& pair, std::span<const std::uint32_t> incs, std::span<const float> morphs,
                   std::span<LaneParams* const> outs);

}  // namespace lumintrope_engine::curve
