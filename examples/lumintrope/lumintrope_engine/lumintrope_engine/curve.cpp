#include "lumintrope_engine/curve.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/cpu.hpp"
#if TAMRIX_DSP_X86
#include <immintrin.h>
#endif
#include "tamrix_dsp/vec.hpp"

namespace lumintrope_engine::curve {

namespace {

// Indexed by the shape's byte value.
constexpr std::array<ShapeBasis, SHAPE_COUNT> SHAPE_BASES{{
    {0.f, 0.f, 0.f},                           // Step
    {1.f, 0.f, 0.f},                           // Linear
    {1.5707964f, -0.14159274f, -0.42920363f},  // Sine
    {0.f, 1.4292036f, -0.42920363f},           // Cosine
    {0.f, 3.f, -2.f},                          // Smooth
}};

constexpr double PHASE_CYCLE = 4294967296.0;  // 2^32
constexpr std::int64_t CYCLE = std::int64_t{1} << 32;

// A stored count clamped to the segments that exist.
std::size_t used_count(std::size_t count) {
    if (count < 1) return 1;
    return count < MAX_SEGMENTS ? count : MAX_SEGMENTS;
}

}  // namespace

ShapeBasis basis(CurveShape shape) {
    const auto index = static_cast<std::size_t>(shape);
    LUMINTROPE_ASSERT(index < SHAPE_COUNT, "curve shape out of range");
    return SHAPE_BASES[index];
}

Curve Curve::default_curve() {
    Curve c;
    c.weights.fill(1.f);
    c.levels = {-1.f, -0.71428573f, -0.4285714f, -0.14285713f, 0.1428572f, 0.42857146f, 0.71428573f, 1.f};
    c.shapes.fill(CurveShape::Linear);
    return c;
}

CurvePair::CurvePair(const Curve& a, const Curve& b, std::size_t points)
    : count((points < MAX_POINTS ? points : MAX_POINTS) + 1) {
    for (std::size_t k = 0; k < count; ++k) {
        weights_a[k] = a.weights[k];
        weights_b[k] = b.weights[k];
        y0_a[k] = a.levels[k];
        y0_b[k] = b.levels[k];
        const std::size_t end_level = k + 1 == count ? LEVEL_COUNT - 1 : k + 1;
        y1_a[k] = a.levels[end_level];
        y1_b[k] = b.levels[end_level];
        const ShapeBasis ba = basis(a.shapes[k]);
        const ShapeBasis bb = basis(b.shapes[k]);
        a1_a[k] = ba.a1;
        a2_a[k] = ba.a2;
        a3_a[k] = ba.a3;
        a1_b[k] = bb.a1;
        a2_b[k] = bb.a2;
        a3_b[k] = bb.a3;
    }
}

void LaneParams::compute(const Curve& a, const Curve& b, std::size_t points, std::uint32_t phase_inc, float morph) {
    compute(CurvePair(a, b, points), phase_inc, morph);
}

namespace {

// Eight f32 side by side: the segments of one lane, or one segment of eight lanes.
using tamrix_dsp::vec::F32x8;
using tamrix_dsp::vec::I32x8;

#define COMPILE_INLINE inline __attribute__((always_inline))
#define LANES_INLINE inline __attribute__((always_inline, target("avx2")))
// Every helper is inlined into the kernels; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

// What a segment of normalised width w compiles to, from its start level y0, end level
// y1 and shape basis: the one arithmetic of every form of the compile, for one segment
// (V = float) or eight side by side (segments of a lane, or one segment of eight lanes).
template <typename V>
struct SegmentTerms {
    V head_value, c1, c2, c3;              // the cubic: value at the start, then c1 … c3
    V head_slope, head_curve;              // slope and curvature at the start
    V tail_value, tail_slope, tail_curve;  // the same at the end
    V weighted_mean;                       // w × the segment's mean
};

template <typename V>
COMPILE_INLINE SegmentTerms<V> segment_terms(const V& y0, const V& y1, const V& a1, const V& a2, const V& a3,
                                             const V& w, const V& min_width) {
    const V zero{};
    const V d = y1 - y0;
    const V seg_mean = y0 + d * (a1 / 2.f + a2 / 3.f + a3 / 4.f);
    // Segments at least one sample step wide keep their shape; narrower ones (their
    // detail would only alias) are flat at their mean.
    const auto wide = w >= min_width;
    const V w2 = w * w;
    return {wide ? y0 : seg_mean,
            wide ? d * a1 : zero,
            wide ? d * a2 : zero,
            wide ? d * a3 : zero,
            wide ? d * a1 / w : zero,
            wide ? 2.f * d * a2 / w2 : zero,
            wide ? y0 + d * (a1 + a2 + a3) : seg_mean,
            wide ? d * (a1 + 2.f * a2 + 3.f * a3) / w : zero,
            wide ? (2.f * d * a2 + 6.f * d * a3) / w2 : zero,
            w * seg_mean};
}

// The start phase of a segment from the widths before it.
COMPILE_INLINE std::uint32_t start_phase(float before) {
    return base::numeric::to_u32(static_cast<double>(before) * PHASE_CYCLE);
}

COMPILE_INLINE float min_width(std::uint32_t phase_inc) {
    const auto step = static_cast<float>(static_cast<double>(phase_inc) / PHASE_CYCLE);
    return base::numeric::max(step, 0.0001f);
}

// The morph held to [0, 1], a NaN counting as curve A.
COMPILE_INLINE float held_morph(float morph) { return base::numeric::min(base::numeric::max(morph, 0.f), 1.f); }

// The jumps at each segment's start against the end of the one before it (the last wraps
// to the first), the mean, and the unused segments cleared; for the forms that compile
// one lane, whose per-segment values come as arrays or as vectors.
template <typename Values>
COMPILE_INLINE void finish(LaneParams& out, std::size_t n, float mean_sum, const Values& head_value,
                           const Values& head_slope, const Values& head_curve, const Values& tail_value,
                           const Values& tail_slope, const Values& tail_curve) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t prev = k == 0 ? n - 1 : k - 1;
        out.value_jumps[k] = head_value[k] - tail_value[prev];
        out.slope_jumps[k] = head_slope[k] - tail_slope[prev];
        out.curve_jumps[k] = head_curve[k] - tail_curve[prev];
    }
    out.mean = mean_sum;

    for (std::size_t k = n; k < MAX_SEGMENTS; ++k) {
        out.starts[k] = UNUSED_START;
        out.cubics[k] = {0.f, 0.f, 0.f, 0.f};
        out.value_jumps[k] = 0.f;
        out.slope_jumps[k] = 0.f;
        out.curve_jumps[k] = 0.f;
    }
}

float blend(float x, float y, float m) { return x * (1.f - m) + y * m; }

// One lane, segment by segment: the form for processors without AVX2, where eight-wide
// vectors would only be emulated.
void compile_baseline(LaneParams& out, const CurvePair& pair, std::uint32_t phase_inc, float morph) {
    const std::size_t n = pair.count;
    out.count = n;
    const float m = held_morph(morph);

    // Every array below is written for the n segments in use before it is read.
    std::array<float, MAX_SEGMENTS> widths;
    float sum = 0.f;
    for (std::size_t k = 0; k < n; ++k) {
        widths[k] = base::numeric::max(0.f, blend(pair.weights_a[k], pair.weights_b[k], m));
        sum += widths[k];
    }
    if (sum > 0.f) {
        const float inv = 1.f / sum;
        for (std::size_t k = 0; k < n; ++k) widths[k] *= inv;
    } else {
        const float equal = 1.f / static_cast<float>(n);
        for (std::size_t k = 0; k < n; ++k) widths[k] = equal;
    }

    const float narrowest = min_width(phase_inc);
    std::array<float, MAX_SEGMENTS> head_value, head_slope, head_curve;
    std::array<float, MAX_SEGMENTS> tail_value, tail_slope, tail_curve;
    float before = 0.f;  // W: the widths of the segments so far
    float mean_sum = 0.f;
    for (std::size_t k = 0; k < n; ++k) {
        out.starts[k] = k == 0 ? 0u : start_phase(before);
        const SegmentTerms<float> t =
            segment_terms(blend(pair.y0_a[k], pair.y0_b[k], m), blend(pair.y1_a[k], pair.y1_b[k], m),
                          blend(pair.a1_a[k], pair.a1_b[k], m), blend(pair.a2_a[k], pair.a2_b[k], m),
                          blend(pair.a3_a[k], pair.a3_b[k], m), widths[k], narrowest);
        out.cubics[k] = {t.head_value, t.c1, t.c2, t.c3};
        head_value[k] = t.head_value;
        head_slope[k] = t.head_slope;
        head_curve[k] = t.head_curve;
        tail_value[k] = t.tail_value;
        tail_slope[k] = t.tail_slope;
        tail_curve[k] = t.tail_curve;
        mean_sum += t.weighted_mean;
        before += widths[k];
    }

    finish(out, n, mean_sum, head_value, head_slope, head_curve, tail_value, tail_slope, tail_curve);
}

#if TAMRIX_DSP_X86

// ---------------------------------------------------------------------------------------
// AVX2: one lane with its segments side by side (the eighth element spare), or up to
// eight lanes side by side, one per element, their segments one after another. Every
// element does the arithmetic of `compile_baseline`, and the sums that run across
// segments run in the same order.

LANES_INLINE F32x8 row(const CurvePair::Row& r) {
    F32x8 v;
    std::memcpy(&v, r.data(), sizeof v);
    return v;
}

// Curve a's row times `rest` plus curve b's times `m`: one lane's whole rows, or one
// segment's values for every lane. Functions rather than lambdas: a lambda is not an AVX2
// function, and some compilers refuse eight-wide vectors crossing into one.
LANES_INLINE F32x8 blend_rows(const CurvePair::Row& x, const CurvePair::Row& y, float rest, float m) {
    return row(x) * rest + row(y) * m;
}

LANES_INLINE F32x8 blend_at(float x, float y, F32x8 rest, F32x8 m) { return x * rest + y * m; }

// A few lanes: one at a time, all its segments side by side.
__attribute__((target("avx2"))) void compile_segments_avx2(LaneParams& out, const CurvePair& pair,
                                                           std::uint32_t phase_inc, float morph) {
    const std::size_t n = pair.count;
    out.count = n;
    const float m = held_morph(morph);
    const float rest = 1.f - m;
    const F32x8 zero{};

    // Widths: max(0, w) ignoring NaN, as base::numeric::max(0, w) does.
    const F32x8 blended = blend_rows(pair.weights_a, pair.weights_b, rest, m);
    F32x8 w = zero < blended ? blended : zero;
    float sum = 0.f;
    for (std::size_t k = 0; k < n; ++k) sum += w[k];
    if (sum > 0.f) {
        w = w * (1.f / sum);
    } else {
        w = zero + 1.f / static_cast<float>(n);
    }

    const SegmentTerms<F32x8> t =
        segment_terms(blend_rows(pair.y0_a, pair.y0_b, rest, m), blend_rows(pair.y1_a, pair.y1_b, rest, m),
                      blend_rows(pair.a1_a, pair.a1_b, rest, m), blend_rows(pair.a2_a, pair.a2_b, rest, m),
                      blend_rows(pair.a3_a, pair.a3_b, rest, m), w, zero + min_width(phase_inc));

    float before = 0.f;  // W: the widths of the segments so far
    float mean_sum = 0.f;
    for (std::size_t k = 0; k < n; ++k) {
        out.starts[k] = k == 0 ? 0u : start_phase(before);
        out.cubics[k] = {t.head_value[k], t.c1[k], t.c2[k], t.c3[k]};
        mean_sum += t.weighted_mean[k];
        before += w[k];
    }

    finish(out, n, mean_sum, t.head_value, t.head_slope, t.head_curve, t.tail_value, t.tail_slope, t.tail_curve);
}

// The lane-by-lane form writes each record from rows of eight values; the starts, the
// three jump arrays and the mean follow one another, so the eighth value of a row is the
// first of the next array (or the mean), and a row goes out in one store.
static_assert(std::is_standard_layout_v<LaneParams>);
static_assert(offsetof(LaneParams, value_jumps) == offsetof(LaneParams, starts) + MAX_SEGMENTS * sizeof(float) &&
              offsetof(LaneParams, slope_jumps) == offsetof(LaneParams, value_jumps) + MAX_SEGMENTS * sizeof(float) &&
              offsetof(LaneParams, curve_jumps) == offsetof(LaneParams, slope_jumps) + MAX_SEGMENTS * sizeof(float) &&
              offsetof(LaneParams, mean) == offsetof(LaneParams, curve_jumps) + MAX_SEGMENTS * sizeof(float));
static_assert(sizeof(LaneParams::cubics) == MAX_SEGMENTS * 4 * sizeof(float) && MAX_SEGMENTS == 7 && LANE_GROUP == 8);

// The first `bytes` bytes of v to `offset` in a record.
template <std::size_t bytes>
LANES_INLINE void store(LaneParams* out, std::size_t offset, __m256 v) {
    static_assert(bytes == sizeof(F32x8) || bytes == sizeof(F32x8) / 2);
    auto* const at = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(out) + offset);
    if constexpr (bytes == sizeof(F32x8))
        _mm256_storeu_ps(at, v);
    else
        _mm_storeu_ps(at, _mm256_castps256_ps128(v));
}

// Row i of `rows` holds a value of every lane: lane j's values go, in row order, to the
// first `bytes` bytes at `offset` in its record, straight from the registers. The rows
// are transposed in place: copied first, they would go in 16-byte pieces, and each
// eight-wide read of a row written that way waits for both halves to reach memory.
// Rows that are all zeros (unused segments) need no transposition.
template <std::size_t bytes = sizeof(F32x8)>
LANES_INLINE void scatter(std::array<F32x8, 8>& rows, LaneParams* const* outs, std::size_t lanes, std::size_t offset,
                          bool zeros = false) {
    if (zeros) {
        for (std::size_t j = 0; j < lanes; ++j) store<bytes>(outs[j], offset, _mm256_setzero_ps());
        return;
    }
    tamrix_dsp::vec::transpose(rows);
    for (std::size_t j = 0; j < lanes; ++j) store<bytes>(outs[j], offset, __m256(rows[j]));
}

// `start_phase` of every element, as bits. The scaling by 2^32 only moves the exponent, so
// the f32 product is the very value the f64 one of `start_phase` is, and truncates alike;
// the range tests of base::numeric::to_u32 are asked of `before` itself: ≥ 2^31 is ≥ 0.5,
// ≥ 2^32 − 1 is ≥ 1 (no f32 lies between), > 0 is false for NaN. Truncation takes 2^31 off
// first where the value reaches it (exact there), as the processor converts only to signed.
LANES_INLINE F32x8 start_phases(F32x8 before) {
    const F32x8 scaled = before * static_cast<float>(PHASE_CYCLE);
    const I32x8 direct = I32x8(_mm256_cvttps_epi32(__m256(scaled)));
    const I32x8 past_half = I32x8(_mm256_cvttps_epi32(__m256(scaled - 2147483648.f))) ^ INT32_MIN;
    const I32x8 zero{};
    I32x8 bits = before >= 0.5f ? past_half : direct;
    bits = before >= 1.f ? zero - 1 : bits;
    bits = before > 0.f ? bits : zero;
    return F32x8(bits);
}

// Many lanes: side by side, one per element. One form per segment count `n`, and for a
// full group (`lanes` then LANE_GROUP): with the counts known, the segment loops unroll
// and every row stays at a fixed place, and a full group's stores go without a test each.
template <std::size_t n, bool full>
LANES_INLINE void compile_lanes(const CurvePair& pair, const std::uint32_t* incs, const float* morphs,
                                std::size_t group, LaneParams* const* outs) {
    const std::size_t lanes = full ? LANE_GROUP : group;
    const F32x8 zero{};
    // Elements past `lanes` compile at morph 0 and phase step 0, and are not written.
    const __m256i live =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(lanes)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // A full group in two halves: the inputs may just have been written four at a time,
    // and one eight-wide read of them would wait for both writes to land.
    // `held_morph` of each: ≥ 0 is false for NaN, and keeps -0.
    const F32x8 morph = F32x8(full ? _mm256_setr_m128(_mm_loadu_ps(morphs), _mm_loadu_ps(morphs + 4))
                                   : _mm256_maskload_ps(morphs, live));
    const F32x8 at_least_0 = morph >= 0.f ? morph : zero;
    const F32x8 m = 1.f < at_least_0 ? zero + 1.f : at_least_0;
    const F32x8 rest = 1.f - m;
    // `min_width` of each: a u32 step becomes a double exactly as a signed one 2^31 lower,
    // plus 2^31.
    const auto* const inc_bits = reinterpret_cast<const int*>(incs);
    const __m256i inc = full ? _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inc_bits)),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(inc_bits + 4)))
                             : _mm256_maskload_epi32(inc_bits, live);
    const __m256i flipped = _mm256_xor_si256(inc, _mm256_set1_epi32(INT32_MIN));
    const __m256d half = _mm256_set1_pd(2147483648.0), cycle = _mm256_set1_pd(PHASE_CYCLE);
    const __m256d step_lo =
        _mm256_div_pd(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(flipped)), half), cycle);
    const __m256d step_hi =
        _mm256_div_pd(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(flipped, 1)), half), cycle);
    const F32x8 step = F32x8(_mm256_setr_m128(_mm256_cvtpd_ps(step_lo), _mm256_cvtpd_ps(step_hi)));
    const F32x8 min_w = step < 0.0001f ? zero + 0.0001f : step;

    // Widths: max(0, w) ignoring NaN, as base::numeric::max(0, w) does, then normalised.
    F32x8 w[MAX_SEGMENTS];
    F32x8 sum = zero;
    for (std::size_t k = 0; k < n; ++k) {
        const F32x8 blended = blend_at(pair.weights_a[k], pair.weights_b[k], rest, m);
        w[k] = zero < blended ? blended : zero;
        sum = sum + w[k];
    }
    const F32x8 inv = 1.f / sum;
    const F32x8 equal = zero + 1.f / static_cast<float>(n);
    for (std::size_t k = 0; k < n; ++k) w[k] = sum > 0.f ? w[k] * inv : equal;

    // Per segment, the starts and the terms; the rows to store are put together from them
    // just before each goes out, in registers: rows filled in memory piece by piece would
    // each wait for all their pieces on the way back.
    F32x8 starts[MAX_SEGMENTS];
    SegmentTerms<F32x8> t[MAX_SEGMENTS];
    F32x8 before = zero;  // W: the widths of the segments so far
    F32x8 mean_sum = zero;
    for (std::size_t k = 0; k < n; ++k) {
        starts[k] = k == 0 ? zero : start_phases(before);
        t[k] =
            segment_terms(blend_at(pair.y0_a[k], pair.y0_b[k], rest, m), blend_at(pair.y1_a[k], pair.y1_b[k], rest, m),
                          blend_at(pair.a1_a[k], pair.a1_b[k], rest, m), blend_at(pair.a2_a[k], pair.a2_b[k], rest, m),
                          blend_at(pair.a3_a[k], pair.a3_b[k], rest, m), w[k], min_w);
        mean_sum = mean_sum + t[k].weighted_mean;
        before = before + w[k];
    }

    // Segments 2g and 2g + 1 of every lane in one transposition; of the last pair only
    // segment 6, as the count follows it. Unused segments are zeros.
    for (std::size_t g = 0; 2 * g < MAX_SEGMENTS; ++g) {
        const std::size_t offset = offsetof(LaneParams, cubics) + g * sizeof(F32x8);
        constexpr std::size_t half = sizeof(F32x8) / 2;
        std::array<F32x8, 8> rows{};
        if (2 * g < n) {
            const SegmentTerms<F32x8>& first = t[2 * g];
            rows[0] = first.head_value, rows[1] = first.c1, rows[2] = first.c2, rows[3] = first.c3;
        }
        if (2 * g + 1 < n) {
            const SegmentTerms<F32x8>& second = t[2 * g + 1];
            rows[4] = second.head_value, rows[5] = second.c1, rows[6] = second.c2, rows[7] = second.c3;
        }
        if (2 * g + 1 < MAX_SEGMENTS)
            scatter(rows, outs, lanes, offset, 2 * g >= n);
        else
            scatter<half>(rows, outs, lanes, offset, 2 * g >= n);
    }

    // The starts, then the three jumps, each row's eighth element the next array's first
    // value (the mean after the last).
    const F32x8 unused = F32x8(I32x8{} + static_cast<std::int32_t>(UNUSED_START));
    std::array<F32x8, 8> value_jumps, slope_jumps, curve_jumps;
    for (std::size_t k = 0; k < MAX_SEGMENTS; ++k) {
        if (k < n) {
            const SegmentTerms<F32x8>& prev = t[k == 0 ? n - 1 : k - 1];
            value_jumps[k] = t[k].head_value - prev.tail_value;
            slope_jumps[k] = t[k].head_slope - prev.tail_slope;
            curve_jumps[k] = t[k].head_curve - prev.tail_curve;
        } else {
            value_jumps[k] = slope_jumps[k] = curve_jumps[k] = zero;
        }
    }
    std::array<F32x8, 8> rows;
    for (std::size_t k = 0; k < MAX_SEGMENTS; ++k) rows[k] = k < n ? starts[k] : unused;
    rows[7] = value_jumps[0];
    scatter(rows, outs, lanes, offsetof(LaneParams, starts));
    value_jumps[7] = slope_jumps[0];
    scatter(value_jumps, outs, lanes, offsetof(LaneParams, value_jumps));
    slope_jumps[7] = curve_jumps[0];
    scatter(slope_jumps, outs, lanes, offsetof(LaneParams, slope_jumps));
    curve_jumps[7] = mean_sum;
    scatter(curve_jumps, outs, lanes, offsetof(LaneParams, curve_jumps));
    for (std::size_t j = 0; j < lanes; ++j) outs[j]->count = n;
}

// Side by side, lanes cost about what four lanes cost one by one; fewer go one by one.
constexpr std::size_t SIDE_BY_SIDE_FROM = 4;

template <std::size_t n, bool full>
__attribute__((target("avx2"))) void compile_lanes_avx2(const CurvePair& pair, const std::uint32_t* incs,
                                                        const float* morphs, std::size_t group,
                                                        LaneParams* const* outs) {
    compile_lanes<n, full>(pair, incs, morphs, group, outs);
}

// The same arithmetic where the processor has AVX-512: twice the registers, so fewer rows
// go to the stack and back, and selections through mask registers.
template <std::size_t n, bool full>
__attribute__((target("avx2,avx512f,avx512vl"))) void compile_lanes_avx512(const CurvePair& pair,
                                                                           const std::uint32_t* incs,
                                                                           const float* morphs, std::size_t group,
                                                                           LaneParams* const* outs) {
    compile_lanes<n, full>(pair, incs, morphs, group, outs);
}

using LanesKernel = void (*)(const CurvePair&, const std::uint32_t*, const float*, std::size_t, LaneParams* const*);

// The forms of `compile_lanes`: [with AVX-512][segment count − 1][whether the group is full].
template <std::size_t... k>
constexpr std::array<std::array<std::array<LanesKernel, 2>, MAX_SEGMENTS>, 2> lanes_kernels(std::index_sequence<k...>) {
    return {{{{{compile_lanes_avx2<k + 1, false>, compile_lanes_avx2<k + 1, true>}...}},
             {{{compile_lanes_avx512<k + 1, false>, compile_lanes_avx512<k + 1, true>}...}}}};
}
constexpr auto LANES_KERNELS = lanes_kernels(std::make_index_sequence<MAX_SEGMENTS>());

#endif

}  // namespace

void LaneParams::compute(const CurvePair& pair, std::uint32_t phase_inc, float morph) {
    LaneParams* const out = this;
    compute_lanes(pair, {&phase_inc, 1}, {&morph, 1}, {&out, 1});
}

namespace {

// Groups too small to go side by side, or every group on the baseline path. Apart from
// `compute_lanes`, whose side-by-side call then needs no stack frame of its own.
[[gnu::noinline]] void compile_one_by_one(const CurvePair& pair, std::span<const std::uint32_t> incs,
                                          std::span<const float> morphs, std::span<LaneParams* const> outs) {
#if TAMRIX_DSP_X86
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        for (std::size_t j = 0; j < outs.size(); ++j) compile_segments_avx2(*outs[j], pair, incs[j], morphs[j]);
        return;
    }
#endif
    for (std::size_t j = 0; j < outs.size(); ++j) compile_baseline(*outs[j], pair, incs[j], morphs[j]);
}

}  // namespace

void compute_lanes(const CurvePair& pair, std::span<const std::uint32_t> incs, std::span<const float> morphs,
                   std::span<LaneParams* const> outs) {
    LUMINTROPE_ASSERT(incs.size() == outs.size() && morphs.size() == outs.size() && outs.size() <= LANE_GROUP &&
                          pair.count >= 1 && pair.count <= MAX_SEGMENTS,
                      "lane group out of range");
#if TAMRIX_DSP_X86
    if (outs.size() >= SIDE_BY_SIDE_FROM && tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        LANES_KERNELS[tamrix_dsp::cpu::avx512()][pair.count - 1][outs.size() == LANE_GROUP](
            pair, incs.data(), morphs.data(), outs.size(), outs.data());
        return;
    }
#endif
    compile_one_by_one(pair, incs, morphs, outs);
}

std::size_t LaneParams::segment_at(std::uint32_t phase) const {
    const std::size_t n = used_count(count);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (phase < starts[k + 1]) return k;
    }
    return n - 1;
}

namespace {

// The part of a point's value that depends on its segment, shared by `eval` and
// `eval_run` so that both give the same bits.
float eval_in(const LaneParams& lane, std::size_t k, std::uint32_t phase) {
    const std::size_t n = used_count(lane.count);
    const std::int64_t start = lane.starts[k];
    const std::int64_t end = k + 1 < n ? std::int64_t{lane.starts[k + 1]} : CYCLE;
    std::int64_t width = end - start;
    if (width == 0) width = 1;
    const auto t = static_cast<float>(static_cast<double>(std::int64_t{phase} - start) / static_cast<double>(width));
    const auto& c = lane.cubics[k];
    return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
}

// The points of one segment's run: phase, phase + step, ... with no wrap in between.
inline void eval_segment(const LaneParams& lane, std::size_t k, std::uint32_t phase, std::uint32_t step,
                         std::span<float> out) {
    for (std::size_t m = 0; m < out.size(); ++m)
        out[m] = eval_in(lane, k, phase + static_cast<std::uint32_t>(m) * step);
}

#if TAMRIX_DSP_X86
// The same, four at a time with AVX2; each element does the arithmetic of `eval_in`. The
// integer offsets (under 2^33 in magnitude) become doubles exactly by adding them to
// the bits of 1.5·2^52 and subtracting that again as a double.
__attribute__((target("avx2"))) void eval_segment_avx2(const LaneParams& lane, std::size_t k, std::uint32_t phase,
                                                       std::uint32_t step, std::span<float> out) {
    const std::size_t n = used_count(lane.count);
    const std::int64_t start = lane.starts[k];
    const std::int64_t end = k + 1 < n ? std::int64_t{lane.starts[k + 1]} : CYCLE;
    std::int64_t width = end - start;
    if (width == 0) width = 1;
    const auto& c = lane.cubics[k];
    const std::int64_t x0 = std::int64_t{phase} - start;
    const std::int64_t dx = step;
    constexpr std::int64_t MAGIC_BITS = 0x4338000000000000;  // 1.5·2^52
    const __m256i magic_bits = _mm256_set1_epi64x(MAGIC_BITS);
    const __m256d magic = _mm256_set1_pd(0x1.8p52);
    const __m256d w = _mm256_set1_pd(static_cast<double>(width));
    const __m256i dx4 = _mm256_set1_epi64x(4 * dx);
    const __m128 c0 = _mm_set1_ps(c[0]), c1 = _mm_set1_ps(c[1]), c2 = _mm_set1_ps(c[2]), c3 = _mm_set1_ps(c[3]);
    __m256i x = _mm256_setr_epi64x(x0, x0 + dx, x0 + 2 * dx, x0 + 3 * dx);
    std::size_t i = 0;
    for (; i + 4 <= out.size(); i += 4) {
        const __m256d xd = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, magic_bits)), magic);
        const __m128 t = _mm256_cvtpd_ps(_mm256_div_pd(xd, w));
        const __m128 v =
            _mm_add_ps(c0, _mm_mul_ps(t, _mm_add_ps(c1, _mm_mul_ps(t, _mm_add_ps(c2, _mm_mul_ps(t, c3))))));
        _mm_storeu_ps(out.data() + i, v);
        x = _mm256_add_epi64(x, dx4);
    }
    for (; i < out.size(); ++i) out[i] = eval_in(lane, k, phase + static_cast<std::uint32_t>(i) * step);
}
#endif

}  // namespace

float LaneParams::eval(std::uint32_t phase) const { return eval_in(*this, segment_at(phase), phase); }

void LaneParams::eval_run(std::uint32_t first, std::uint32_t step, std::span<float> out) const {
    const std::size_t n = used_count(count);
#if TAMRIX_DSP_X86
    const bool wide = tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2;
#endif
    // `segment_at` picks the first k with phase < starts[k + 1]; the set of such k only
    // shrinks as the phase grows, so its first member never moves back until the phase
    // wraps, even where starts are out of order.
    std::size_t k = 0;
    std::uint32_t phase = first;
    std::size_t i = 0;
    while (i < out.size()) {
        while (k + 1 < n && phase >= starts[k + 1]) ++k;
        // The run of points that stay in segment k without wrapping.
        std::size_t j = i + 1;
        std::uint32_t p = phase;
        for (; j < out.size(); ++j) {
            const std::uint32_t q = p + step;
            if (q < p || (k + 1 < n && q >= starts[k + 1])) break;
            p = q;
        }
        const std::span<float> run = out.subspan(i, j - i);
#if TAMRIX_DSP_X86
        if (wide)
            eval_segment_avx2(*this, k, phase, step, run);
        else
            eval_segment(*this, k, phase, step, run);
#else
        eval_segment(*this, k, phase, step, run);
#endif
        const std::uint32_t next = p + step;
        if (next < p) k = 0;
        phase = next;
        i = j;
    }
}

}  // namespace lumintrope_engine::curve
