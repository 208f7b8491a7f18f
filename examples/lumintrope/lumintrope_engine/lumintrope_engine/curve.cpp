#include "lumintrope_engine/curve.hpp"

#include <cstring>

#include <immintrin.h>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/cpu.hpp"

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
    base::error::check_index(index, SHAPE_COUNT);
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

// All segments side by side, one per element (the eighth is spare); every element does
// the scalar arithmetic of its segment, and the sums that run across segments stay
// scalar and in order.
typedef float F32x8 __attribute__((vector_size(32)));

#define COMPILE_INLINE inline __attribute__((always_inline))
// Every helper is inlined into both forms of the kernel below; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

COMPILE_INLINE F32x8 row(const CurvePair::Row& r) {
    F32x8 v;
    std::memcpy(&v, r.data(), sizeof v);
    return v;
}

COMPILE_INLINE F32x8 blend8(const CurvePair::Row& x, const CurvePair::Row& y, float m) {
    return row(x) * (1.f - m) + row(y) * m;
}

// The jumps at each segment's start against the end of the one before it (the last wraps
// to the first), the mean, and the unused segments cleared; shared by both forms of the
// compile, whose per-segment values come as vectors or as arrays.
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

COMPILE_INLINE void compile(LaneParams& out, const CurvePair& pair, std::uint32_t phase_inc, float morph) {
    const std::size_t n = pair.count;
    out.count = n;
    // A NaN morph would silence the lane with NaNs; it counts as curve A.
    const float m = base::numeric::min(base::numeric::max(morph, 0.f), 1.f);
    const F32x8 zero{};

    // Widths: max(0, w) ignoring NaN, as base::numeric::max(0, w) does.
    const F32x8 blended = blend8(pair.weights_a, pair.weights_b, m);
    F32x8 w = zero < blended ? blended : zero;
    float sum = 0.f;
    for (std::size_t k = 0; k < n; ++k) sum += w[k];
    if (sum > 0.f) {
        w = w * (1.f / sum);
    } else {
        w = zero + 1.f / static_cast<float>(n);
    }

    const auto step = static_cast<float>(static_cast<double>(phase_inc) / PHASE_CYCLE);
    const float min_width = base::numeric::max(step, 0.0001f);

    const F32x8 y0 = blend8(pair.y0_a, pair.y0_b, m);
    const F32x8 d = blend8(pair.y1_a, pair.y1_b, m) - y0;
    const F32x8 a1 = blend8(pair.a1_a, pair.a1_b, m);
    const F32x8 a2 = blend8(pair.a2_a, pair.a2_b, m);
    const F32x8 a3 = blend8(pair.a3_a, pair.a3_b, m);
    const F32x8 seg_mean = y0 + d * (a1 / 2.f + a2 / 3.f + a3 / 4.f);

    // Segments at least one sample step wide keep their shape; narrower ones (their
    // detail would only alias) are flat at their mean.
    const auto wide = w >= min_width;
    const F32x8 w2 = w * w;
    const F32x8 c1 = wide ? d * a1 : zero;
    const F32x8 c2 = wide ? d * a2 : zero;
    const F32x8 c3 = wide ? d * a3 : zero;
    const F32x8 head_value = wide ? y0 : seg_mean;
    const F32x8 head_slope = wide ? d * a1 / w : zero;
    const F32x8 head_curve = wide ? 2.f * d * a2 / w2 : zero;
    const F32x8 tail_value = wide ? y0 + d * (a1 + a2 + a3) : seg_mean;
    const F32x8 tail_slope = wide ? d * (a1 + 2.f * a2 + 3.f * a3) / w : zero;
    const F32x8 tail_curve = wide ? (2.f * d * a2 + 6.f * d * a3) / w2 : zero;
    const F32x8 weighted_mean = w * seg_mean;

    float before = 0.f;  // W: the widths of the segments so far
    float mean_sum = 0.f;
    for (std::size_t k = 0; k < n; ++k) {
        out.starts[k] = k == 0 ? 0u : base::numeric::to_u32(static_cast<double>(before) * PHASE_CYCLE);
        out.cubics[k] = {head_value[k], c1[k], c2[k], c3[k]};
        mean_sum += weighted_mean[k];
        before += w[k];
    }

    finish(out, n, mean_sum, head_value, head_slope, head_curve, tail_value, tail_slope, tail_curve);
}

// All segments side by side with AVX2's 256-bit registers.
__attribute__((target("avx2"))) void compile_avx2(LaneParams& out, const CurvePair& pair, std::uint32_t phase_inc,
                                                  float morph) {
    compile(out, pair, phase_inc, morph);
}

float blend(float x, float y, float m) { return x * (1.f - m) + y * m; }

// The segment by segment form of `compile` for processors without AVX2, where eight-wide
// vectors would only be emulated: the same arithmetic, one segment at a time.
void compile_baseline(LaneParams& out, const CurvePair& pair, std::uint32_t phase_inc, float morph) {
    const std::size_t n = pair.count;
    out.count = n;
    const float m = base::numeric::min(base::numeric::max(morph, 0.f), 1.f);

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

    const auto step = static_cast<float>(static_cast<double>(phase_inc) / PHASE_CYCLE);
    const float min_width = base::numeric::max(step, 0.0001f);

    std::array<float, MAX_SEGMENTS> head_value, head_slope, head_curve;
    std::array<float, MAX_SEGMENTS> tail_value, tail_slope, tail_curve;
    float before = 0.f;  // W: the widths of the segments so far
    float mean_sum = 0.f;
    for (std::size_t k = 0; k < n; ++k) {
        out.starts[k] = k == 0 ? 0u : base::numeric::to_u32(static_cast<double>(before) * PHASE_CYCLE);

        const float y0 = blend(pair.y0_a[k], pair.y0_b[k], m);
        const float y1 = blend(pair.y1_a[k], pair.y1_b[k], m);
        const float d = y1 - y0;
        const float a1 = blend(pair.a1_a[k], pair.a1_b[k], m);
        const float a2 = blend(pair.a2_a[k], pair.a2_b[k], m);
        const float a3 = blend(pair.a3_a[k], pair.a3_b[k], m);

        const float seg_mean = y0 + d * (a1 / 2.f + a2 / 3.f + a3 / 4.f);
        const float w = widths[k];
        if (w >= min_width) {
            out.cubics[k] = {y0, d * a1, d * a2, d * a3};
            const float w2 = w * w;
            head_value[k] = y0;
            head_slope[k] = d * a1 / w;
            head_curve[k] = 2.f * d * a2 / w2;
            tail_value[k] = y0 + d * (a1 + a2 + a3);
            tail_slope[k] = d * (a1 + 2.f * a2 + 3.f * a3) / w;
            tail_curve[k] = (2.f * d * a2 + 6.f * d * a3) / w2;
        } else {
            out.cubics[k] = {seg_mean, 0.f, 0.f, 0.f};
            head_value[k] = tail_value[k] = seg_mean;
            head_slope[k] = tail_slope[k] = 0.f;
            head_curve[k] = tail_curve[k] = 0.f;
        }
        mean_sum += w * seg_mean;
        before += w;
    }

    finish(out, n, mean_sum, head_value, head_slope, head_curve, tail_value, tail_slope, tail_curve);
}

}  // namespace

void LaneParams::compute(const CurvePair& pair, std::uint32_t phase_inc, float morph) {
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2)
        compile_avx2(*this, pair, phase_inc, morph);
    else
        compile_baseline(*this, pair, phase_inc, morph);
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
// Four at a time with AVX2; each element does the arithmetic of `eval_in`. The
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
        const __m128 v = _mm_add_ps(c0, _mm_mul_ps(t, _mm_add_ps(c1, _mm_mul_ps(t, _mm_add_ps(c2, _mm_mul_ps(t, c3))))));
        _mm_storeu_ps(out.data() + i, v);
        x = _mm256_add_epi64(x, dx4);
    }
    for (; i < out.size(); ++i) out[i] = eval_in(lane, k, phase + static_cast<std::uint32_t>(i) * step);
}

}  // namespace

float LaneParams::eval(std::uint32_t phase) const { return eval_in(*this, segment_at(phase), phase); }

void LaneParams::eval_run(std::uint32_t first, std::uint32_t step, std::span<float> out) const {
    const std::size_t n = used_count(count);
    const bool wide = tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2;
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
        if (wide) {
            eval_segment_avx2(*this, k, phase, step, run);
        } else {
            for (std::size_t m = 0; m < run.size(); ++m)
                run[m] = eval_in(*this, k, phase + static_cast<std::uint32_t>(m) * step);
        }
        const std::uint32_t next = p + step;
        if (next < p) k = 0;
        phase = next;
        i = j;
    }
}

}  // namespace lumintrope_engine::curve
