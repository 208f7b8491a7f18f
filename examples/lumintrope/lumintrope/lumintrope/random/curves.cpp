/*
 * Generates curves from five random families and converts stored parameter values back into
 * curves. draw starts from the default curve, lets one family fill the levels, weights and shapes
 * of the p + 1 segments in use, repairs a flat result and finishes with normalise. Level 7 is the
 * end of the curve whatever the point count, so the inner points stop at index 6. The families
 * draw in a fixed order, and their loops cannot be merged or reordered without changing what a
 * seed gives.
 */
#include "lumintrope/random/curves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope/random/shared.hpp"

namespace lumintrope::random {

namespace curves {

namespace {

using lumintrope_engine::curve::CurveShape;

constexpr float TWO_PI = 6.28318530717958647692f;
constexpr float PI = 3.14159265358979323846f;

float uniform(Rng& rng, float a, float b) { return a + (b - a) * rng.uniform(); }

}  // namespace

// Samples a sine with a little second harmonic and noise at p + 1 even steps from a random phase.
// The last step lands a full turn after the first, so the end level is then set equal to the
// start.
void harmonic(Rng& rng, Curve& c, std::size_t p) {
    const float phi = rng.uniform();
    const float a2 = uniform(rng, -0.3f, 0.3f);
    const float q = uniform(rng, 0.f, 0.4f);
    const std::size_t n = p + 1;
    for (std::size_t i = 0; i <= n; ++i) {
        const float x = (static_cast<float>(i) / static_cast<float>(n) + phi) * TWO_PI;
        const float noise = 2.f * q * rng.uniform() - q;
        // With fewer than six points the last step writes slot p + 1, which is not in use and
        // which normalise clears. Its noise draw still advances the generator.
        c.levels[i < 7 ? i : 7] = (std::sin(x + x) * a2 + std::sin(x)) + noise;
    }
    c.levels[7] = c.levels[0];
    for (std::size_t k = 0; k <= p; ++k) c.weights[k] = uniform(rng, 0.6f, 1.f);
    for (std::size_t k = 0; k <= p; ++k) {
        const float from = c.levels[k];
        const float to = k == p ? c.levels[7] : c.levels[k + 1];
        const float smaller = std::fabs(from) < std::fabs(to) ? std::fabs(from) : std::fabs(to);
        // A large swing through zero is Smooth, such as 0.8 to -0.7. Otherwise a segment moving
        // towards zero is Cosine (0.9 to 0.3) and one moving away is Sine (0.3 to 0.9).
        if (from * to < 0.f && smaller > 0.5f)
            c.shapes[k] = CurveShape::Smooth;
        else if (std::fabs(to) < std::fabs(from))
            c.shapes[k] = CurveShape::Cosine;
        else
            c.shapes[k] = CurveShape::Sine;
    }
}

// Gives each level a random size and changes sign with probability 0.75, so neighbours usually lie
// on opposite sides of zero.
void alternating(Rng& rng, Curve& c, std::size_t p) {
    bool positive = rng.uniform() < 0.5f;
    for (std::size_t k = 0; k <= p; ++k) {
        const float m = uniform(rng, 0.2f, 1.f);
        c.levels[k] = positive ? m : -m;
        const bool flip = rng.uniform() < 0.75f;
        c.weights[k] = uniform(rng, 0.25f, 1.f);
        const float u = rng.uniform();
        c.shapes[k] = u < 0.7f ? CurveShape::Linear : (u - 0.7f < 0.15f ? CurveShape::Sine : CurveShape::Cosine);
        positive = positive != flip;
    }
    c.levels[7] = c.levels[0];
    // In two cases out of five one segment is made very narrow, which puts a steep edge in the
    // curve.
    if (rng.uniform() < 0.4f) {
        const std::size_t k = static_cast<std::size_t>(rng.next() % (p + 1));
        c.weights[k] = uniform(rng, 0.03f, 0.12f);
    }
}

void ramp(Rng& rng, Curve& c, std::size_t p) {
    const float g = rng.uniform() < 0.7f ? 1.f : -1.f;
    const float t = uniform(rng, -0.25f, 0.25f);
    // Keeps the division below valid when there are no inner points.
    const float d = static_cast<float>(p > 1 ? p : 1);
    for (std::size_t i = 0; i <= p; ++i) {
        const float j = i == 0 ? 0.f : uniform(rng, -0.12f, 0.12f);
        const float m = static_cast<float>(i) / d;
        // A straight line from -1 to 1, bowed by a half sine that vanishes at both ends, then
        // jittered and turned over when g is -1.
        c.levels[i] = ((std::sin(m * PI) * t + (2.f * m - 1.f)) + j) * g;
    }
    c.levels[7] = c.levels[0];
    const float u = rng.uniform();
    const CurveShape rise = u < 0.6f ? CurveShape::Linear : (u - 0.6f < 0.2f ? CurveShape::Sine : CurveShape::Cosine);
    // With one segment there is no room for a return stroke, so the curve stays open and runs from
    // -g to g.
    if (p == 0) {
        c.levels[0] = -g;
        c.levels[7] = g;
        c.shapes[0] = rise;
        return;
    }
    for (std::size_t k = 0; k < p; ++k) {
        c.weights[k] = uniform(rng, 0.7f, 1.f);
        c.shapes[k] = rise;
    }
    // Replaces the jittered last point so that the peak is exact.
    c.levels[p] = g;
    // Scaling by p keeps the return stroke short against the p rising segments: with p = 4 it
    // weighs 0.16 to 0.6, against 2.8 to 4 for the rise.
    c.weights[p] = uniform(rng, 0.04f, 0.15f) * static_cast<float>(p);
    c.shapes[p] = rng.uniform() < 0.6f ? CurveShape::Linear : CurveShape::Cosine;
}

// Alternates between one high and one low level, so the variety comes from the segment widths and
// the occasional Linear edge.
void pulse(Rng& rng, Curve& c, std::size_t p) {
    const float hi = uniform(rng, 0.6f, 1.f);
    const float b = uniform(rng, 0.6f, 1.f);
    const float lo = -b;
    for (std::size_t k = 0; k <= p; ++k) {
        c.levels[k] = k % 2 == 0 ? hi : lo;
        c.weights[k] = uniform(rng, 0.2f, 1.f);
        c.shapes[k] = rng.uniform() < 0.85f ? CurveShape::Step : CurveShape::Linear;
    }
    c.levels[7] = hi;
}

void noise(Rng& rng, Curve& c, std::size_t p) {
    for (std::size_t k = 0; k <= p; ++k) {
        c.levels[k] = uniform(rng, -1.f, 1.f);
        c.weights[k] = uniform(rng, 0.3f, 1.f);
        c.shapes[k] = rng.uniform() >= 0.8f ? CurveShape::Linear : CurveShape::Step;
    }
    c.levels[7] = c.levels[0];
}

}  // namespace curves

namespace {

using lumintrope_engine::curve::CurveShape;
using shared::check_length;
using shared::curve_id;
using shared::MAX_POINTS;
using shared::osc_id;
using shared::point_count;
using shared::Range;
using CurveForm = lumintrope_engine::params::CurveForm;
using OscForm = lumintrope_engine::params::OscForm;

CurveShape shape_of(std::uint8_t n) { return static_cast<CurveShape>(n); }

}  // namespace

Curve draw(Rng& rng, std::uint8_t family, std::size_t points) {
    base::error::check(points <= MAX_POINTS, "a curve has at most 6 points");
    Curve c = Curve::default_curve();
    const std::size_t p = points;
    switch (family) {
        case 0: curves::harmonic(rng, c, p); break;
        case 1: curves::alternating(rng, c, p); break;
        case 2: curves::ramp(rng, c, p); break;
        case 3: curves::pulse(rng, c, p); break;
        case 4: curves::noise(rng, c, p); break;
        default: base::error::fail("curve family out of range");
    }
    // With no inner points, the families that copy the start to the end give a flat line, which
    // normalise could not stretch. It becomes a full swing starting on the side the level was on;
    // a ramp already differs at its ends and is left alone.
    if (p == 0 && c.levels[7] == c.levels[0]) {
        c.levels[0] = c.levels[0] > 0.f ? 1.f : -1.f;
        c.levels[7] = -c.levels[0];
    }
    normalise(c, p);
    return c;
}

void normalise(Curve& curve, std::size_t points) {
    base::error::check(points <= MAX_POINTS, "a curve has at most 6 points");
    Range r;
    for (std::size_t i = 0; i <= points; ++i) r.add(curve.levels[i]);
    r.add(curve.levels[7]);
    // These values leave a nearly flat curve unscaled, so it is only clamped. Levels from -0.2 to
    // 0.6 give scale 2.5 and centre 0.2, and so reach -1 and 1.
    float scale = 1.f;
    float centre = 0.f;
    if (r.hi - r.lo > 0.001f) {
        scale = 2.f / (r.hi - r.lo);
        centre = (r.lo + r.hi) / 2.f;
    }
    const auto stretch = [&](float& y) { y = std::clamp((y - centre) * scale, -1.f, 1.f); };
    for (std::size_t i = 0; i <= points; ++i) stretch(curve.levels[i]);
    stretch(curve.levels[7]);
    // With 4 points, slots 5 and 6 are reset. Slot 7 is outside the loop because it holds the end
    // level.
    for (std::size_t i = points + 1; i < 7; ++i) {
        curve.levels[i] = 0.f;
        curve.weights[i] = 1.f;
        curve.shapes[i] = CurveShape::Linear;
    }
}

std::pair<Curve, std::size_t> read_curve(std::span<const float> values, std::size_t osc, CurveId which) {
    check_length(values);
    const std::size_t points = point_count(values[osc_id(osc, OscForm::Points)]);
    Curve c = Curve::default_curve();
    for (std::size_t k = 0; k < 7; ++k) {
        c.weights[k] = values[curve_id(osc, which, CurveForm::SegWeight, k)];
        const std::uint32_t shape = base::numeric::to_u32(values[curve_id(osc, which, CurveForm::SegShape, k)]);
        // Larger stored numbers are cut to 4, so the cast stays within the shape numbers.
        c.shapes[k] = shape_of(static_cast<std::uint8_t>(shape < 4 ? shape : 4));
    }
    for (std::size_t i = 0; i < 8; ++i) c.levels[i] = values[curve_id(osc, which, CurveForm::Y, i)];
    // Has to follow the loop above, which would otherwise overwrite the end level with the stored
    // one.
    if (values[osc_id(osc, OscForm::Closed)] >= 0.5f) c.levels[7] = c.levels[0];
    return {c, points};
}

}  // namespace lumintrope::random
