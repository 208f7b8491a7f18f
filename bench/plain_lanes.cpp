/*
 * Adds up detuned lanes of a piecewise cubic wave whose shape keeps morphing between two curves.
 * The constructor gives each lane its pitch, morph and starting phase, and primes it with a flat
 * glide. From then on render cuts its output at control-block edges; at each edge glide takes a
 * fresh compilation as the lane's new target, and step then advances one sample at a time. Phase,
 * segment and pending corrections live in the lane, so output continues across render calls of any
 * length.
 */
#include "plain_lanes.hpp"

#include <algorithm>
#include <cmath>

#include "lumintrope_engine/osc.hpp"

namespace plain_lanes {

namespace {

using lumintrope_engine::curve::LaneParams;
using lumintrope_engine::curve::MAX_SEGMENTS;

constexpr std::size_t CONTROL_BLOCK = 64;
constexpr std::int64_t CYCLE = std::int64_t{1} << 32;
constexpr std::int64_t ONE = std::int64_t{1} << 16;
constexpr std::size_t POINTS = 6;

std::size_t used(std::size_t count) { return count < 1 ? 1 : (count < MAX_SEGMENTS ? count : MAX_SEGMENTS); }

// Start of segment k at the current glide position, in phase units: a start moving by 640 has a
// step of 655360, so 32 samples in it has moved by 320.
std::int64_t bound(const Lane& l, std::size_t k) { return (l.steps[k] * l.pos + l.bounds[k]) >> 16; }

float blend(float from, float to, float c) { return from + (to - from) * c; }

// The old target becomes the new start, which is continuous because the finished block ended
// exactly there. With a different segment count the segments can't be paired, so both ends take
// the new curve and nothing glides.
void glide(Lane& l, const LaneParams& next) {
    const bool kept = l.target.count == next.count;
    if (kept) l.current = l.target;
    l.target = next;
    if (!kept) {
        l.current = next;
        const std::size_t last = used(next.count) - 1;
        if (l.segment > last) l.segment = last;
    }
    l.len = CONTROL_BLOCK;
    l.pos = 0;
    l.used = used(l.target.count);
    for (std::size_t k = 0; k <= MAX_SEGMENTS; ++k) {
        // The entry just past the last used segment holds the cycle's end, which step reads as
        // that segment's upper bound.
        const bool in_use = k < l.used;
        l.bounds[k] = in_use ? std::int64_t{l.current.starts[k]} * ONE : CYCLE * ONE;
        l.steps[k] =
            in_use ? ((std::int64_t{l.target.starts[k]} - std::int64_t{l.current.starts[k]}) * ONE) / l.len : 0;
    }
    l.dt = static_cast<float>(l.inc) * 0x1p-32f;
    l.dt2 = l.dt * l.dt;
    l.inv_inc = 1.f / static_cast<float>(l.inc);
    l.inv_len = 1.f / static_cast<float>(l.len);
}

float step(Lane& l) {
    // Advancing before use makes the block's last sample land on the target, with c at 1.
    l.pos = l.pos + 1 < l.len ? l.pos + 1 : l.len;
    const float c = static_cast<float>(l.pos) * l.inv_len;
    l.phase += l.inc;
    const std::size_t n = l.used;
    std::int64_t end = bound(l, l.segment + 1);
    for (int crossing = 0; crossing < lumintrope_engine::osc::MAX_CROSSINGS && l.phase >= end; ++crossing) {
        // Fraction of a sample since the crossing: an overshoot of a quarter of inc gives 0.25.
        float f = static_cast<float>(l.phase - end) * l.inv_inc;
        f = f < 0.f ? 0.f : (f > 1.f ? 1.f : f);
        l.segment = l.segment + 1 == n ? 0 : l.segment + 1;
        const std::size_t s = l.segment;
        const float jv = blend(l.current.value_jumps[s], l.target.value_jumps[s], c);
        const float js = blend(l.current.slope_jumps[s], l.target.slope_jumps[s], c);
        const float jc = blend(l.current.curve_jumps[s], l.target.curve_jumps[s], c);
        const lumintrope_engine::osc::Kernels k = lumintrope_engine::osc::kernels(f);
        for (std::size_t q = 0; q < 4; ++q)
            l.pending[q] += jv * k.value[q] + js * l.dt * k.slope[q] + jc * l.dt2 * k.curvature[q];
        if (s == 0) l.phase -= CYCLE;
        end = bound(l, s + 1);
    }
    const std::int64_t start = bound(l, l.segment);
    std::int64_t width = end - start;
    // Keeps a collapsed segment from dividing by zero.
    if (width < 2) width = 1;
    float u = static_cast<float>(l.phase - start) / static_cast<float>(width);
    u = u < 0.f ? 0.f : (u > 1.f ? 1.f : u);
    float cubic[4];
    for (std::size_t q = 0; q < 4; ++q)
        cubic[q] = blend(l.current.cubics[l.segment][q], l.target.cubics[l.segment][q], c);
    const float mean = blend(l.current.mean, l.target.mean, c);
    // The plain sample enters slot 2 and leaves two calls later, so a crossing can still correct
    // the two samples before it.
    l.pending[2] += cubic[0] + u * (cubic[1] + u * (cubic[2] + u * cubic[3])) - mean;
    const float out = l.pending[0];
    l.pending[0] = l.pending[1];
    l.pending[1] = l.pending[2];
    l.pending[2] = l.pending[3];
    l.pending[3] = 0.f;
    return out;
}

}  // namespace

PlainLanes::PlainLanes(std::size_t keys, std::size_t width, float sample_rate)
    : a_(lumintrope_engine::curve::Curve::default_curve()), b_(a_) {
    // B: the ramp turned over, with rounded segments, so that morphing moves every bound.
    for (std::size_t k = 0; k < b_.levels.size(); ++k) b_.levels[k] = -a_.levels[k];
    for (std::size_t k = 0; k < b_.weights.size(); ++k) b_.weights[k] = 1.f + 0.25f * static_cast<float>(k);
    b_.shapes.fill(lumintrope_engine::curve::CurveShape::Smooth);
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (std::size_t key = 0; key < keys; ++key) {
        for (std::size_t osc = 0; osc < 2; ++osc) {
            for (std::size_t j = 0; j < width; ++j) {
                Lane l;
                const float spread =
                    width < 2 ? 0.f : 2.f * static_cast<float>(j) / static_cast<float>(width - 1) - 1.f;
                // Keys lie three semitones apart, the second oscillator an octave up; key 0's
                // centre is 2900 cents below 440 Hz, about 82.4 Hz.
                const double cents =
                    (40.0 + 3.0 * static_cast<double>(key) - 69.0) * 100.0 + 1200.0 * osc + 12.0 * spread;
                const double hz = 440.0 * std::exp2(cents / 1200.0);
                l.inc = static_cast<std::uint32_t>(std::ldexp(hz / sample_rate, 32));
                // Spans 0.1 to 0.9, leaving room for render's sweep of 0.05 either way.
                l.morph = 0.5f + 0.4f * spread;
                // Xorshift from a fixed nonzero seed: phases differ between lanes but repeat on
                // every run.
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                l.target.compute(a_, b_, POINTS, l.inc, l.morph);
                l.current = l.target;
                l.phase = static_cast<std::uint32_t>(seed);
                l.segment = l.current.segment_at(static_cast<std::uint32_t>(l.phase));
                // Needs inc, phase and segment already set.
                glide(l, l.target);
                lanes_.push_back(l);
            }
        }
    }
}

void PlainLanes::render(std::span<float> out) {
    std::size_t i = 0;
    while (i < out.size()) {
        if (block_pos_ == CONTROL_BLOCK) {
            // A slow morph sweep: every block each lane compiles anew and glides there.
            ++blocks_;
            const float sweep = 0.05f * std::sin(0.01f * static_cast<float>(blocks_));
            for (Lane& l : lanes_) {
                LaneParams next;
                next.compute(a_, b_, POINTS, l.inc, l.morph + sweep);
                glide(l, next);
            }
            block_pos_ = 0;
        }
        // With 100 samples asked at a block edge, this renders 64, then 36, leaving 28 for the
        // next call.
        const std::size_t n = std::min(out.size() - i, CONTROL_BLOCK - block_pos_);
        for (Lane& l : lanes_)
            for (std::size_t k = 0; k < n; ++k) out[i + k] += step(l);
        block_pos_ += n;
        i += n;
    }
}

}  // namespace plain_lanes
