#include "lumintrope_engine/curve.hpp"

#include "base/error.hpp"
#include "base/numeric.hpp"

namespace lumintrope_engine::curve {

namespace {

// Indexed by the shape's byte value.
constexpr std::array<ShapeBasis, SHAPE_COUNT> SHAPE_BASES{{
    {0.f, 0.f, 0.f},                          // Step
    {1.f, 0.f, 0.f},                          // Linear
    {1.5707964f, -0.14159274f, -0.42920363f}, // Sine
    {0.f, 1.4292036f, -0.42920363f},          // Cosine
    {0.f, 3.f, -2.f},                         // Smooth
}};

constexpr double PHASE_CYCLE = 4294967296.0;  // 2^32
constexpr std::int64_t CYCLE = std::int64_t{1} << 32;

float blend(float x, float y, float m) { return x * (1.f - m) + y * m; }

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
    c.levels = {-1.f, -0.71428573f, -0.4285714f, -0.14285713f,
                0.1428572f, 0.42857146f, 0.71428573f, 1.f};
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
        basis_a[k] = basis(a.shapes[k]);
        basis_b[k] = basis(b.shapes[k]);
    }
}

void LaneParams::compute(const Curve& a, const Curve& b, std::size_t points,
                         std::uint32_t phase_inc, float morph) {
    compute(CurvePair(a, b, points), phase_inc, morph);
}

void LaneParams::compute(const CurvePair& pair, std::uint32_t phase_inc, float morph) {
    const std::size_t n = pair.count;
    count = n;
    // A NaN morph would silence the lane with NaNs; it counts as curve A.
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
        starts[k] = k == 0 ? 0u : base::numeric::to_u32(static_cast<double>(before) * PHASE_CYCLE);

        const float y0 = blend(pair.y0_a[k], pair.y0_b[k], m);
        const float y1 = blend(pair.y1_a[k], pair.y1_b[k], m);
        const float d = y1 - y0;

        const ShapeBasis& ba = pair.basis_a[k];
        const ShapeBasis& bb = pair.basis_b[k];
        const float a1 = blend(ba.a1, bb.a1, m);
        const float a2 = blend(ba.a2, bb.a2, m);
        const float a3 = blend(ba.a3, bb.a3, m);

        const float seg_mean = y0 + d * (a1 / 2.f + a2 / 3.f + a3 / 4.f);
        const float w = widths[k];
        if (w >= min_width) {
            cubics[k] = {y0, d * a1, d * a2, d * a3};
            const float w2 = w * w;
            head_value[k] = y0;
            head_slope[k] = d * a1 / w;
            head_curve[k] = 2.f * d * a2 / w2;
            tail_value[k] = y0 + d * (a1 + a2 + a3);
            tail_slope[k] = d * (a1 + 2.f * a2 + 3.f * a3) / w;
            tail_curve[k] = (2.f * d * a2 + 6.f * d * a3) / w2;
        } else {
            // Narrower than one sample step: its detail would only alias.
            cubics[k] = {seg_mean, 0.f, 0.f, 0.f};
            head_value[k] = tail_value[k] = seg_mean;
            head_slope[k] = tail_slope[k] = 0.f;
            head_curve[k] = tail_curve[k] = 0.f;
        }
        mean_sum += w * seg_mean;
        before += w;
    }

    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t prev = k == 0 ? n - 1 : k - 1;
        value_jumps[k] = head_value[k] - tail_value[prev];
        slope_jumps[k] = head_slope[k] - tail_slope[prev];
        curve_jumps[k] = head_curve[k] - tail_curve[prev];
    }
    mean = mean_sum;

    for (std::size_t k = n; k < MAX_SEGMENTS; ++k) {
        starts[k] = UNUSED_START;
        cubics[k] = {0.f, 0.f, 0.f, 0.f};
        value_jumps[k] = 0.f;
        slope_jumps[k] = 0.f;
        curve_jumps[k] = 0.f;
    }
}

std::size_t LaneParams::segment_at(std::uint32_t phase) const {
    const std::size_t n = used_count(count);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (phase < starts[k + 1]) return k;
    }
    return n - 1;
}

float LaneParams::eval(std::uint32_t phase) const {
    const std::size_t n = used_count(count);
    const std::size_t k = segment_at(phase);
    const std::int64_t start = starts[k];
    const std::int64_t end = k + 1 < n ? std::int64_t{starts[k + 1]} : CYCLE;
    std::int64_t width = end - start;
    if (width == 0) width = 1;
    const auto t = static_cast<float>(static_cast<double>(std::int64_t{phase} - start) /
                                      static_cast<double>(width));
    const auto& c = cubics[k];
    return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
}

}  // namespace lumintrope_engine::curve
