#include "lumintrope_engine/osc.hpp"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include "base/error.hpp"
#include "tamrix_dsp/cpu.hpp"

namespace lumintrope_engine::osc {

namespace {

// Four f32 lanes, one per pending sample n − 2, n − 1, n, n + 1. GCC and Clang map
// these onto SSE/NEON registers; every lane-wise operation rounds exactly as the same
// scalar operation would.
typedef float F32x4 __attribute__((vector_size(16)));

constexpr std::int64_t CYCLE = std::int64_t{1} << 32;
constexpr int BOUND_SHIFT = 16;
constexpr std::int64_t BOUND_ONE = std::int64_t{1} << BOUND_SHIFT;  // 16.16 fixed point

constexpr F32x4 lanes(float a, float b, float c, float d) { return F32x4{a, b, c, d}; }

// Kernel coefficients by power of F, highest first; each vector holds the rows for
// samples n − 2, n − 1, n, n + 1. They are the residuals of a cubic B-spline (support
// four samples) smoothing a unit step (V), a ramp (S) and a half parabola (C, less a
// sixth of the smoothed step so that it vanishes past the support).
constexpr F32x4 V4 = lanes(1.f / 24, -1.f / 8, 1.f / 8, -1.f / 24);
constexpr F32x4 V3 = lanes(0.f, 1.f / 6, -1.f / 3, 1.f / 6);
constexpr F32x4 V2 = lanes(0.f, 1.f / 4, 0.f, -1.f / 4);
constexpr F32x4 V1 = lanes(0.f, 1.f / 6, 2.f / 3, 1.f / 6);
constexpr F32x4 V0 = lanes(0.f, 1.f / 24, -1.f / 2, -1.f / 24);

constexpr F32x4 S5 = lanes(1.f / 120, -1.f / 40, 1.f / 40, -1.f / 120);
constexpr F32x4 S4 = lanes(0.f, 1.f / 24, -1.f / 12, 1.f / 24);
constexpr F32x4 S3 = lanes(0.f, 1.f / 12, 0.f, -1.f / 12);
constexpr F32x4 S2 = lanes(0.f, 1.f / 12, 1.f / 3, 1.f / 12);
constexpr F32x4 S1 = lanes(0.f, 1.f / 24, -1.f / 2, -1.f / 24);
constexpr F32x4 S0 = lanes(0.f, 1.f / 120, 7.f / 30, 1.f / 120);

constexpr F32x4 C6 = lanes(1.f / 720, -1.f / 240, 1.f / 240, -1.f / 720);
constexpr F32x4 C5 = lanes(0.f, 1.f / 120, -1.f / 60, 1.f / 120);
constexpr F32x4 C4 = lanes(-1.f / 144, 1.f / 24, -1.f / 48, -1.f / 72);
constexpr F32x4 C3 = lanes(0.f, 0.f, 1.f / 6, 0.f);
constexpr F32x4 C2 = lanes(0.f, -1.f / 48, -1.f / 4, 1.f / 48);
constexpr F32x4 C1 = lanes(0.f, -7.f / 360, 11.f / 90, -7.f / 360);
constexpr F32x4 C0 = lanes(0.f, -1.f / 180, 0.f, 1.f / 180);

inline F32x4 kernel_v(float f) { return (((V4 * f + V3) * f + V2) * f + V1) * f + V0; }
inline F32x4 kernel_s(float f) { return ((((S5 * f + S4) * f + S3) * f + S2) * f + S1) * f + S0; }
inline F32x4 kernel_c(float f) { return (((((C6 * f + C5) * f + C4) * f + C3) * f + C2) * f + C1) * f + C0; }

inline F32x4 load4(const std::array<float, 4>& a) {
    F32x4 v;
    std::memcpy(&v, a.data(), sizeof v);
    return v;
}

inline std::array<float, 4> store4(F32x4 v) {
    std::array<float, 4> a;
    std::memcpy(a.data(), &v, sizeof v);
    return a;
}

inline float blend(float from, float to, float c) { return from + (to - from) * c; }

inline std::size_t clamp_count(std::size_t count) {
    if (count < 1) return 1;
    return count < MAX_SEGMENTS ? count : MAX_SEGMENTS;
}

}  // namespace

Kernels kernels(float f) { return {store4(kernel_v(f)), store4(kernel_s(f)), store4(kernel_c(f))}; }

Oscillator::Oscillator() : Oscillator(LaneParams{}, 0) {}

Oscillator::Oscillator(const LaneParams& lane, std::uint32_t start_phase) : records{lane, lane} {
    start_at(start_phase);
}

void Oscillator::restart(std::uint32_t start_phase) {
    current() = target();
    start_at(start_phase);
}

void Oscillator::start_at(std::uint32_t start_phase) {
    const LaneParams& current = this->current();
    for (std::size_t k = 0; k < MAX_SEGMENTS; ++k) bounds[k] = std::int64_t{current.starts[k]} * BOUND_ONE;
    bound_steps = {};
    ramp_pos = 0;
    ramp_len = 1;
    phase = start_phase;
    segment = current.segment_at(start_phase);
    const float v = current.eval(start_phase) - current.mean;
    pending = {v, v, 0.f, 0.f};
}

void Oscillator::set(const LaneParams& lane, std::size_t samples) {
    const bool kept = retarget(lane.count);
    target() = lane;
    glide(kept, samples);
}

namespace {

// The segment starts are worked on two at a time, as 64-bit values in one SSE2 register:
// segments 0-1, 2-3, 4-5, and 6 alone (its pair would lie past the seven). Pairs at even
// segments stay within one of the 16- or 32-byte pieces a record is written in, so that
// reading one never waits on two stores.
constexpr std::size_t START_PAIRS[] = {0, 2, 4, 6};
static_assert(MAX_SEGMENTS == 7);

// Starts k and k + 1 of a record (start 6 alone, then 0), widened without sign to 64 bits.
inline __m128i start_pair(const LaneParams& lane, std::size_t k) {
    const __m128i two = k + 1 < MAX_SEGMENTS ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&lane.starts[k]))
                                             : _mm_cvtsi32_si128(static_cast<int>(lane.starts[k]));
    return _mm_unpacklo_epi32(two, _mm_setzero_si128());
}

inline void store_pair(std::array<std::int64_t, MAX_SEGMENTS>& to, std::size_t k, __m128i v) {
    if (k + 1 < MAX_SEGMENTS)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&to[k]), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&to[k]), v);
}

}  // namespace

void Oscillator::glide(bool kept, std::size_t samples) {
    if (!kept) {
        current() = target();
        const std::size_t last = target().count == 0 ? 0 : clamp_count(target().count) - 1;
        if (segment > last) segment = last;
    }
    constexpr auto max_len = static_cast<std::size_t>(INT64_MAX);
    ramp_len = samples < 1 ? 1 : static_cast<std::int64_t>(samples < max_len ? samples : max_len);
    ramp_pos = 0;
    const LaneParams& current = this->current();
    const LaneParams& target = this->target();
    // start × 2^16 as a shift: a start is below 2^32, far from overflowing.
    for (const std::size_t k : START_PAIRS) store_pair(bounds, k, _mm_slli_epi64(start_pair(current, k), BOUND_SHIFT));
    // A ramp length dividing 2^16 (a power of two up to it: the synthesizer's 64 is one)
    // makes the truncating division exact: a shift gives the same steps without seven
    // divisions (nor one to find that out).
    if (ramp_len <= BOUND_ONE && (ramp_len & (ramp_len - 1)) == 0) {
        const __m128i shift = _mm_cvtsi32_si128(BOUND_SHIFT - __builtin_ctzll(static_cast<std::uint64_t>(ramp_len)));
        // On the bits of the difference: a product by a power of two, its sign kept.
        for (const std::size_t k : START_PAIRS)
            store_pair(bound_steps, k,
                       _mm_sll_epi64(_mm_sub_epi64(start_pair(target, k), start_pair(current, k)), shift));
    } else {
        for (std::size_t k = 0; k < MAX_SEGMENTS; ++k)
            bound_steps[k] =
                ((std::int64_t{target.starts[k]} - std::int64_t{current.starts[k]}) * BOUND_ONE) / ramp_len;
    }
}

namespace {

// One lane over one call of `render`: what stays fixed, and the working state kept in
// locals so that it stays in registers across the loop.
struct LaneRun {
    const LaneParams& current;
    const LaneParams& target;
    // The 16.16 bounds, with the end of the cycle in place of every segment from nseg on
    // (steps 0 there), so that finding where segment k starts needs no branch.
    std::array<std::int64_t, MAX_SEGMENTS + 1> from;
    std::array<std::int64_t, MAX_SEGMENTS + 1> steps;
    std::int64_t len;
    std::int64_t inc;
    std::size_t nseg;
    float dt, dt2, inv_inc, inv_len;

    std::int64_t ph;
    std::int64_t pos;
    std::size_t seg;
    F32x4 slots;

    LaneRun(const Oscillator& o, std::uint32_t phase_inc)
        : current(o.current()),
          target(o.target()),
          len(o.ramp_len),
          ph(o.phase),
          pos(o.ramp_pos),
          seg(o.segment),
          slots(load4(o.pending)) {
        const std::uint32_t inc32 = phase_inc < 1 ? 1 : phase_inc;
        inc = inc32;
        nseg = clamp_count(target.count);
        dt = static_cast<float>(inc32) * 0x1p-32f;
        dt2 = dt * dt;
        inv_inc = 1.f / static_cast<float>(inc32);
        inv_len = 1.f / static_cast<float>(len);
        for (std::size_t k = 0; k <= MAX_SEGMENTS; ++k) {
            const bool used = k < nseg;
            from[k] = used ? o.bounds[k] : CYCLE * BOUND_ONE;
            steps[k] = used ? o.bound_steps[k] : 0;
        }
    }

    void finish(Oscillator& o) const {
        o.phase = ph;
        o.ramp_pos = pos;
        o.segment = seg;
        o.pending = store4(slots);
    }

    // Where segment k starts at glide position p.
    std::int64_t position(std::size_t k, std::int64_t p) const { return (steps[k] * p + from[k]) >> BOUND_SHIFT; }

    // One sample, exactly as the algorithm reads: ramp, phase, crossings, curve value.
    void step(float& sample) {
        pos = pos + 1 < len ? pos + 1 : len;
        const float c = static_cast<float>(pos) * inv_len;
        ph += inc;

        // `end` is where the next segment starts: the crossing test and, once no more
        // crossings are due, the end of the segment the phase is in.
        std::int64_t end = position(seg + 1, pos);
        for (int crossing = 0; crossing < MAX_CROSSINGS && ph >= end; ++crossing) {
            float f = static_cast<float>(ph - end) * inv_inc;
            f = f < 0.f ? 0.f : (f > 1.f ? 1.f : f);
            seg = seg + 1 == nseg ? 0 : seg + 1;
            const float jv = blend(current.value_jumps[seg], target.value_jumps[seg], c);
            const float js = blend(current.slope_jumps[seg], target.slope_jumps[seg], c);
            const float jc = blend(current.curve_jumps[seg], target.curve_jumps[seg], c);
            slots += jv * kernel_v(f) + js * dt * kernel_s(f) + jc * dt2 * kernel_c(f);
            if (seg == 0) ph -= CYCLE;
            end = position(seg + 1, pos);
        }

        const std::int64_t s = position(seg, pos);
        std::int64_t width = end - s;
        if (width < 2) width = 1;
        float u = static_cast<float>(ph - s) / static_cast<float>(width);
        u = u < 0.f ? 0.f : (u > 1.f ? 1.f : u);

        const F32x4 left = load4(current.cubics[seg]);
        const F32x4 cubic = left + (load4(target.cubics[seg]) - left) * c;
        const float mean = blend(current.mean, target.mean, c);
        const float v = cubic[0] + u * (cubic[1] + u * (cubic[2] + u * cubic[3])) - mean;

        // -0 is the exact identity of addition, so the other three slots keep their
        // values bit for bit.
        slots += F32x4{-0.f, -0.f, v, -0.f};
        sample += slots[0];
        slots = __builtin_shufflevector(slots, F32x4{}, 1, 2, 3, 4);
    }
};

// Most samples cross no boundary. Four such samples in a row are computed side by side,
// one per vector lane, each lane doing exactly the arithmetic of `step`; the slots then
// simply move on by four. Any group with a crossing goes through `step`.
void render_lane(Oscillator& o, std::uint32_t phase_inc, std::span<float> out) {
    LaneRun r(o, phase_inc);
    const F32x4 zero{};
    float* dst = out.data();
    const std::size_t n = out.size();
    std::size_t i = 0;
    while (i < n) {
        // A quick look ahead at the current bounds keeps lanes that cross often (high
        // pitches, many segments) from trying groups that will not be clear.
        if (n - i >= 4 && r.ph + 4 * r.inc < r.position(r.seg + 1, r.pos)) {
            const std::size_t seg = r.seg;
            std::int64_t at[4], num[4], den[4];
            int clear = 0;
            for (int k = 0; k < 4; ++k) {
                const std::int64_t p = r.pos + k + 1;
                at[k] = p < r.len ? p : r.len;
                const std::int64_t phk = r.ph + (k + 1) * r.inc;
                const std::int64_t e = r.position(seg + 1, at[k]);
                const std::int64_t sk = r.position(seg, at[k]);
                if (phk >= e) break;
                num[k] = phk - sk;
                den[k] = e - sk < 2 ? 1 : e - sk;
                ++clear;
            }
            if (clear == 4) {
                const auto f4 = [](const std::int64_t(&x)[4]) {
                    return F32x4{static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]),
                                 static_cast<float>(x[3])};
                };
                const F32x4 c = f4(at) * r.inv_len;
                F32x4 u = f4(num) / f4(den);
                u = u < 0.f ? zero : u;
                u = u > 1.f ? zero + 1.f : u;
                const auto& cur = r.current.cubics[seg];
                const auto& tgt = r.target.cubics[seg];
                const F32x4 c0 = cur[0] + (tgt[0] - cur[0]) * c;
                const F32x4 c1 = cur[1] + (tgt[1] - cur[1]) * c;
                const F32x4 c2 = cur[2] + (tgt[2] - cur[2]) * c;
                const F32x4 c3 = cur[3] + (tgt[3] - cur[3]) * c;
                const F32x4 mean = r.current.mean + (r.target.mean - r.current.mean) * c;
                const F32x4 v = c0 + u * (c1 + u * (c2 + u * c3)) - mean;

                F32x4 samples;
                std::memcpy(&samples, dst + i, sizeof samples);
                samples += r.slots + __builtin_shufflevector(v, zero - 0.f, 4, 5, 0, 1);
                std::memcpy(dst + i, &samples, sizeof samples);
                r.slots = zero + __builtin_shufflevector(v, zero, 2, 3, 4, 5);

                r.pos = at[3];
                r.ph += 4 * r.inc;
                i += 4;
                continue;
            }
            // Step up to and through the sample with the crossing, then try again.
            for (int k = 0; k <= clear && i < n; ++k) r.step(dst[i++]);
            continue;
        }
        r.step(dst[i++]);
    }
    r.finish(o);
}

// ---- The AVX2 forms: bookkeeping in f64 ------------------------------------------------
//
// The integer bookkeeping (phase, segment positions in 16.16) runs in f64 vectors. Every
// value involved is an integer or a multiple of 2^-17 well below 2^53 (for glides up to
// 2^32 samples), so sums and products are the integer results, and an f64 → f32 narrowing
// rounds once, as the integer conversion does.

typedef float F32x8 __attribute__((vector_size(32)));
typedef double F64x4 __attribute__((vector_size(32)));
typedef std::int64_t I64x4 __attribute__((vector_size(32)));
typedef std::int32_t I32x8 __attribute__((vector_size(32)));

// The helpers are AVX2 functions, all inlined into the kernels, so no vector crosses a
// call (hence no ABI note about it).
#define AVX2_INLINE inline __attribute__((always_inline, target("avx2")))
#pragma GCC diagnostic ignored "-Wpsabi"

// The longest glide the f64 bookkeeping is exact for.
constexpr std::int64_t MAX_WIDE_RAMP = std::int64_t{1} << 32;
constexpr double UNSHIFT = 1.0 / static_cast<double>(BOUND_ONE);
// Adding 1.5 × 2^52 to an f64 below 2^51 in magnitude rounds it to an integer, kept as
// that integer plus 1.5 × 2^52 (exact: the spacing of f64 there is 1).
constexpr double ROUNDER = 6755399441055744.0;
// A 16.16 position y times 2^-16 less (1/2 − 2^-17) lies strictly between ⌊y⌋ − 1/2 and
// ⌊y⌋ + 1/2, so adding ROUNDER to it gives ⌊y⌋ + ROUNDER: the arithmetic shift right by
// 16. Positions are kept with this bias taken off, and phases with ROUNDER added, so
// comparing or subtracting a floored position from a phase needs no further step.
constexpr double FLOOR_BIAS = 0.5 - 0x1p-17;

AVX2_INLINE F32x8 narrow(F64x4 lo, F64x4 hi) {
    return reinterpret_cast<F32x8>(
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1));
}

// Bit j set where element j's phase has reached its segment's end (ordered ≥, as the
// scalar compare).
AVX2_INLINE unsigned reached(F64x4 ph, F64x4 end) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(ph, end, _CMP_GE_OQ)));
}

// ---- The single lane's AVX2 form --------------------------------------------------------
//
// Eight samples side by side. A group that reaches a boundary still takes the samples
// before it; the sample with the crossing goes through `step`. The segment's
// coefficients stay in registers until the segment changes.

constexpr std::size_t WIDE = 8;

__attribute__((target("avx2"), flatten)) void render_lane_avx2(Oscillator& o, std::uint32_t phase_inc,
                                                               std::span<float> out) {
    LaneRun r(o, phase_inc);
    // The bounds times 2^-16 less the bias, and their steps times 2^-16.
    std::array<double, MAX_SEGMENTS + 1> from, steps;
    for (std::size_t k = 0; k <= MAX_SEGMENTS; ++k) {
        from[k] = static_cast<double>(r.from[k]) * UNSHIFT - FLOOR_BIAS;
        steps[k] = static_cast<double>(r.steps[k]) * UNSHIFT;
    }
    const F64x4 len = F64x4{} + static_cast<double>(r.len);
    const F64x4 ahead_lo{1.0, 2.0, 3.0, 4.0};
    const F64x4 ahead_hi{5.0, 6.0, 7.0, 8.0};
    const F64x4 inc_lo = static_cast<double>(r.inc) * ahead_lo;
    const F64x4 inc_hi = static_cast<double>(r.inc) * ahead_hi;
    const F32x8 zero{};
    const F32x8 nothing = -zero;  // -0: adding it leaves any value as it is, bit for bit
    const I32x8 iota{0, 1, 2, 3, 4, 5, 6, 7};

    float* dst = out.data();
    const std::size_t n = out.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t seg = r.seg;
        const double start_from = from[seg], start_step = steps[seg];
        const double end_from = from[seg + 1], end_step = steps[seg + 1];
        const auto& cur = r.current.cubics[seg];
        const auto& tgt = r.target.cubics[seg];
        const float d0 = tgt[0] - cur[0], d1 = tgt[1] - cur[1], d2 = tgt[2] - cur[2], d3 = tgt[3] - cur[3];
        const float mean_from = r.current.mean, mean_diff = r.target.mean - r.current.mean;
        while (i < n) {
            const F64x4 at_lo = reinterpret_cast<F64x4>(_mm256_min_pd(static_cast<double>(r.pos) + ahead_lo, len));
            const F64x4 at_hi = reinterpret_cast<F64x4>(_mm256_min_pd(static_cast<double>(r.pos) + ahead_hi, len));
            const double ph = static_cast<double>(r.ph) + ROUNDER;
            const F64x4 ph_lo = ph + inc_lo, ph_hi = ph + inc_hi;
            const F64x4 e_lo = (end_from + end_step * at_lo) + ROUNDER;
            const F64x4 e_hi = (end_from + end_step * at_hi) + ROUNDER;
            const unsigned crossed = reached(ph_lo, e_lo) | reached(ph_hi, e_hi) << 4;
            // Samples before the first crossing, within the span.
            const std::size_t first = crossed != 0 ? static_cast<std::size_t>(__builtin_ctz(crossed)) : WIDE;
            const std::size_t k = first < n - i ? first : n - i;
            if (k == 0) break;

            const F64x4 s_lo = (start_from + start_step * at_lo) + ROUNDER;
            const F64x4 s_hi = (start_from + start_step * at_hi) + ROUNDER;
            // A width below 2 counts as 1: widths are whole numbers, so that is the larger
            // of the width and 1.
            const F64x4 one = F64x4{} + 1.0;
            const F32x8 den = narrow(reinterpret_cast<F64x4>(_mm256_max_pd(e_lo - s_lo, one)),
                                     reinterpret_cast<F64x4>(_mm256_max_pd(e_hi - s_hi, one)));
            const F32x8 c = narrow(at_lo, at_hi) * r.inv_len;
            F32x8 u = narrow(ph_lo - s_lo, ph_hi - s_hi) / den;
            u = u < 0.f ? zero : u;
            u = u > 1.f ? zero + 1.f : u;
            const F32x8 c0 = cur[0] + d0 * c;
            const F32x8 c1 = cur[1] + d1 * c;
            const F32x8 c2 = cur[2] + d2 * c;
            const F32x8 c3 = cur[3] + d3 * c;
            const F32x8 mean = mean_from + mean_diff * c;
            F32x8 v = c0 + u * (c1 + u * (c2 + u * c3)) - mean;

            // Sample j's value goes to slot n of that sample: output j + 2, the first two
            // outputs being the slots already pending.
            const F32x8 pending = __builtin_shufflevector(r.slots, F32x4{}, 0, 1, 2, 3, 4, 5, 6, 7);
            if (k == WIDE) {
                F32x8 samples;
                std::memcpy(&samples, dst + i, sizeof samples);
                samples += pending + __builtin_shufflevector(v, nothing, 8, 9, 0, 1, 2, 3, 4, 5);
                std::memcpy(dst + i, &samples, sizeof samples);
                r.slots = F32x4{} + __builtin_shufflevector(v, zero, 6, 7, 8, 9);
            } else {
                // Only the first k samples happen: the others add nothing anywhere.
                const I32x8 taken = iota < static_cast<std::int32_t>(k);
                v = taken ? v : nothing;
                const F32x8 sums = pending + __builtin_shufflevector(v, nothing, 8, 9, 0, 1, 2, 3, 4, 5);
                const __m256i mask = reinterpret_cast<__m256i>(taken);
                const F32x8 samples = reinterpret_cast<F32x8>(_mm256_maskload_ps(dst + i, mask)) + sums;
                _mm256_maskstore_ps(dst + i, mask, reinterpret_cast<__m256>(samples));
                // The slots move on by k: elements k … k + 3 of the sums followed by what
                // the group leaves for the samples after it (fresh slots plus v6, v7).
                const F32x8 later = zero + __builtin_shufflevector(v, nothing, 6, 7, 8, 9, 10, 11, 12, 13);
                const I32x8 at = I32x8{0, 1, 2, 3, 0, 0, 0, 0} + static_cast<std::int32_t>(k);
                const __m256i within = reinterpret_cast<__m256i>(at & 7);
                const F32x8 moved = at < 8 ? reinterpret_cast<F32x8>(_mm256_permutevar8x32_ps(sums, within))
                                           : reinterpret_cast<F32x8>(_mm256_permutevar8x32_ps(later, within));
                r.slots = __builtin_shufflevector(moved, moved, 0, 1, 2, 3);
            }
            const auto taken = static_cast<std::int64_t>(k);
            r.pos = r.pos + taken < r.len ? r.pos + taken : r.len;
            r.ph += taken * r.inc;
            i += k;
            if (k < WIDE) break;
        }
        // The sample with the crossing (if the span holds it), then the segment it is in.
        if (i < n) r.step(dst[i++]);
    }
    r.finish(o);
}

}  // namespace

void Oscillator::render(std::uint32_t phase_inc, std::span<float> out) {
    // A glide longer than the f64 bookkeeping is exact for (never the synthesizer's) takes
    // the integer form.
    if (ramp_len < MAX_WIDE_RAMP && tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2)
        render_lane_avx2(*this, phase_inc, out);
    else
        render_lane(*this, phase_inc, out);
}

}  // namespace lumintrope_engine::osc

// ---------------------------------------------------------------------------------------
// Banks: lanes side by side.
//
// Each vector element does exactly what `Oscillator::render` does for its lane, with the
// bookkeeping in f64 as above; a segment bound costs one addition per sample. Only lanes
// whose phase reaches a boundary in a sample leave the vectors, one by one, for the
// crossing work of `render` done on their own. The bank runs only where AVX2 does
// (elsewhere lanes go one by one through `render`): eight lanes in AVX2 registers, or,
// where the processor has AVX-512, two banks' sixteen lanes in 512-bit ones, which do
// twice the work per instruction.

namespace lumintrope_engine::osc {

namespace {

constexpr double END_OF_CYCLE = static_cast<double>(CYCLE);  // the last segment's end

// What a lane needs for its crossings; fixed over one call.
struct LaneFixed {
    const LaneParams* current = nullptr;
    const LaneParams* target = nullptr;
    // 16.16 bounds (the cycle's end from nseg on) times 2^-16 less FLOOR_BIAS, and their
    // steps (0 from nseg on) times 2^-16.
    std::array<double, MAX_SEGMENTS + 1> from;
    std::array<double, MAX_SEGMENTS + 1> steps;
    std::size_t nseg;
    float dt, dt2, inv_inc;
};

// The working state of W lanes side by side, one element per lane. Nothing is cleared
// first: set-up writes every element, idle ones included.
template <std::size_t W>
struct Bank {
    alignas(64) std::array<double, W> ph;  // phase + ROUNDER
    alignas(64) std::array<double, W> inc;
    // Where the lane's segment and the next one start, as LaneFixed::from at the glide
    // position, and how much that moves per sample.
    alignas(64) std::array<double, W> start;
    alignas(64) std::array<double, W> end;
    alignas(64) std::array<double, W> start_step;
    alignas(64) std::array<double, W> end_step;
    // The segment's cubic coefficients on the current side, and target minus current.
    alignas(64) std::array<std::array<float, W>, 4> cubic;
    alignas(64) std::array<std::array<float, W>, 4> cubic_diff;
    alignas(64) std::array<float, W> mean;
    alignas(64) std::array<float, W> mean_diff;
    alignas(64) std::array<std::array<float, W>, 4> slots;  // samples n − 2 … n + 1
    std::array<std::size_t, W> seg;
    std::array<LaneFixed, W> fixed;
    std::int64_t pos = 0;
    std::int64_t len = 1;
    float inv_len = 1.f;
};

// The value and slope kernels in one eight-wide Horner scheme: V in the low half, its
// rows led by a zero coefficient (0 · f + V4 is V4 exactly for the f ≥ 0 seen here), S in
// the high half; every element then takes the very steps of kernel_v or kernel_s.
AVX2_INLINE F32x8 pair8(F32x4 lo, F32x4 hi) { return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); }

AVX2_INLINE F32x8 kernel_vs(float f) {
    const F32x8 k5 = pair8(F32x4{}, S5), k4 = pair8(V4, S4), k3 = pair8(V3, S3);
    const F32x8 k2 = pair8(V2, S2), k1 = pair8(V1, S1), k0 = pair8(V0, S0);
    return ((((k5 * f + k4) * f + k3) * f + k2) * f + k1) * f + k0;
}

// jv · kernel_v(f) + js · dt · kernel_s(f) + jc · dt2 · kernel_c(f), summed in that order.
AVX2_INLINE F32x4 correction(float f, float jv, float js_dt, float jc_dt2) {
    const F32x8 terms = F32x8{jv, jv, jv, jv, js_dt, js_dt, js_dt, js_dt} * kernel_vs(f);
    const F32x4 v = __builtin_shufflevector(terms, terms, 0, 1, 2, 3);
    const F32x4 s = __builtin_shufflevector(terms, terms, 4, 5, 6, 7);
    return v + s + jc_dt2 * kernel_c(f);
}

}  // namespace

// The kernel, once per instruction set from one source.
namespace {
namespace avx2 {
#define BANK_ATTR AVX2_INLINE
constexpr std::size_t W = BANK_WIDTH;
using F64V = F64x4;
using F32V = F32x8;
using I64V = I64x4;
using I32V = I32x8;
AVX2_INLINE F64V vmax(F64V a, F64V b) { return reinterpret_cast<F64V>(_mm256_max_pd(a, b)); }
AVX2_INLINE F32V vmax(F32V a, F32V b) { return reinterpret_cast<F32V>(_mm256_max_ps(a, b)); }
AVX2_INLINE F32V vmin(F32V a, F32V b) { return reinterpret_cast<F32V>(_mm256_min_ps(a, b)); }
AVX2_INLINE void set_segment(Bank<W>& b, std::size_t j, double start_step, double end_step,
                             const std::array<float, 4>& cur, const std::array<float, 4>& tgt) {
    b.start_step[j] = start_step;
    b.end_step[j] = end_step;
    for (std::size_t q = 0; q < 4; ++q) {
        b.cubic[q][j] = cur[q];
        b.cubic_diff[q][j] = tgt[q] - cur[q];
    }
}
AVX2_INLINE unsigned due_lanes(const F64V (&ph)[2], const F64V (&end)[2]) {
    return reached(ph[0], end[0]) | reached(ph[1], end[1]) << 4;
}
// Rows of eight lanes: one bank.
struct Out {
    BankRows& rows;
};
AVX2_INLINE void put(Out& out, std::size_t i, F32V v) { std::memcpy(out.rows[i].data(), &v, sizeof v); }
// A crossing lane's new values wait in the spill; the vectors take them back, for the
// crossing lanes only, once all are done.
template <typename Moving, typename Spill>
AVX2_INLINE void put_lane(Moving&, Spill& s, std::size_t j, double ph, double start, double end, F32x4 slots) {
    s.ph[j] = ph;
    s.start[j] = start;
    s.end[j] = end;
    for (std::size_t r = 0; r < 4; ++r) s.slots[r][j] = slots[r];
}
template <typename Moving, typename Spill>
AVX2_INLINE void take_back(Moving& v, const Spill& s, unsigned due) {
    const auto bits = static_cast<std::int32_t>(due);
    for (std::size_t h = 0; h < 2; ++h) {
        const std::int64_t one = std::int64_t{1} << (4 * h);
        const I64V m = (I64V{one, one << 1, one << 2, one << 3} & bits) != 0;
        F64V ph, start, end;
        std::memcpy(&ph, s.ph.data() + 4 * h, sizeof ph);
        std::memcpy(&start, s.start.data() + 4 * h, sizeof start);
        std::memcpy(&end, s.end.data() + 4 * h, sizeof end);
        v.ph[h] = m ? ph : v.ph[h];
        v.start[h] = m ? start : v.start[h];
        v.end[h] = m ? end : v.end[h];
    }
    const I32V m = (I32V{1, 2, 4, 8, 16, 32, 64, 128} & bits) != 0;
    for (std::size_t r = 0; r < 4; ++r) {
        F32V slots;
        std::memcpy(&slots, s.slots[r].data(), sizeof slots);
        v.slots[r] = m ? slots : v.slots[r];
    }
}
#include "lumintrope_engine/bank_kernel.inc"
#undef BANK_ATTR
}  // namespace avx2

namespace avx512 {
#define AVX512_INLINE inline __attribute__((always_inline, target("avx512f")))
#define BANK_ATTR AVX512_INLINE
constexpr std::size_t W = 2 * BANK_WIDTH;
typedef double F64V __attribute__((vector_size(64)));
typedef float F32V __attribute__((vector_size(64)));
// The masked forms with every lane taken are the plain instructions; the unmasked
// intrinsics trip a false "uninitialised" warning in this compiler's headers.
constexpr __mmask8 ALL8 = 0xff;
constexpr __mmask16 ALL16 = 0xffff;
AVX512_INLINE F64V vmax(F64V a, F64V b) { return reinterpret_cast<F64V>(_mm512_mask_max_pd(a, ALL8, a, b)); }
AVX512_INLINE F32V vmax(F32V a, F32V b) { return reinterpret_cast<F32V>(_mm512_mask_max_ps(a, ALL16, a, b)); }
AVX512_INLINE F32V vmin(F32V a, F32V b) { return reinterpret_cast<F32V>(_mm512_mask_min_ps(a, ALL16, a, b)); }
// Ordered ≥, as the scalar compare; both halves' masks joined in mask registers.
AVX512_INLINE unsigned due_lanes(const F64V (&ph)[2], const F64V (&end)[2]) {
    return _mm512_kunpackb(_mm512_cmp_pd_mask(ph[1], end[1], _CMP_GE_OQ),
                           _mm512_cmp_pd_mask(ph[0], end[0], _CMP_GE_OQ));
}
// Rounds each f64 to f32 once, as `narrow` does.
AVX512_INLINE F32V narrow(F64V lo, F64V hi) {
    const __m512 l = _mm512_castps256_ps512(__builtin_convertvector(lo, F32x8));
    const __m256d h = reinterpret_cast<__m256d>(__builtin_convertvector(hi, F32x8));
    const auto low = reinterpret_cast<__m512d>(l);
    return reinterpret_cast<F32V>(_mm512_mask_insertf64x4(low, ALL8, low, h, 1));
}
AVX512_INLINE void set_segment(Bank<W>& b, std::size_t j, double start_step, double end_step,
                               const std::array<float, 4>& cur, const std::array<float, 4>& tgt) {
    // The f64 rows only in the half that holds lane j.
    const auto in_half = static_cast<__mmask8>(1u << (j % 8));
    double* ss = b.start_step.data() + 8 * (j / 8);
    double* es = b.end_step.data() + 8 * (j / 8);
    _mm512_store_pd(ss, _mm512_mask_broadcastsd_pd(_mm512_load_pd(ss), in_half, _mm_set_sd(start_step)));
    _mm512_store_pd(es, _mm512_mask_broadcastsd_pd(_mm512_load_pd(es), in_half, _mm_set_sd(end_step)));
    const auto k = static_cast<__mmask16>(1u << j);
    for (std::size_t q = 0; q < 4; ++q) {
        float* c = b.cubic[q].data();
        float* d = b.cubic_diff[q].data();
        _mm512_store_ps(c, _mm512_mask_broadcastss_ps(_mm512_load_ps(c), k, _mm_set_ss(cur[q])));
        _mm512_store_ps(d, _mm512_mask_broadcastss_ps(_mm512_load_ps(d), k, _mm_set_ss(tgt[q] - cur[q])));
    }
}
// Two banks' rows: the low eight lanes are the first bank's, the high eight the second's.
struct Out {
    BankRows& first;
    BankRows& second;
};
AVX512_INLINE void put(Out& out, std::size_t i, F32V v) {
    const F32x8 lo = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
    const F32x8 hi = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    std::memcpy(out.first[i].data(), &lo, sizeof lo);
    std::memcpy(out.second[i].data(), &hi, sizeof hi);
}
// A crossing lane's new values go straight into its elements of the vectors, by masked
// broadcasts: no trip through memory, whose narrow stores a wide load could not take.
template <typename Moving, typename Spill>
AVX512_INLINE void put_lane(Moving& v, Spill&, std::size_t j, double ph, double start, double end, F32x4 slots) {
    const unsigned bit = 1u << j;
    for (std::size_t h = 0; h < 2; ++h) {
        const auto k = static_cast<__mmask8>(bit >> (8 * h));
        v.ph[h] = reinterpret_cast<F64V>(_mm512_mask_broadcastsd_pd(v.ph[h], k, _mm_set_sd(ph)));
        v.start[h] = reinterpret_cast<F64V>(_mm512_mask_broadcastsd_pd(v.start[h], k, _mm_set_sd(start)));
        v.end[h] = reinterpret_cast<F64V>(_mm512_mask_broadcastsd_pd(v.end[h], k, _mm_set_sd(end)));
    }
    const auto k = static_cast<__mmask16>(bit);
    for (std::size_t r = 0; r < 4; ++r)
        v.slots[r] = reinterpret_cast<F32V>(_mm512_mask_broadcastss_ps(v.slots[r], k, _mm_set_ss(slots[r])));
}
template <typename Moving, typename Spill>
AVX512_INLINE void take_back(Moving&, const Spill&, unsigned) {}
#include "lumintrope_engine/bank_kernel.inc"
#undef BANK_ATTR
}  // namespace avx512
}  // namespace

namespace {

__attribute__((target("avx2"))) void run_avx2(Bank<BANK_WIDTH>& b, std::size_t n, BankRows& rows) {
    avx2::Out out{rows};
    avx2::run(b, n, out);
}

__attribute__((target("avx512f"))) void run_avx512(Bank<2 * BANK_WIDTH>& b, std::size_t n, BankRows& first,
                                                   BankRows& second) {
    avx512::Out out{first, second};
    avx512::run(b, n, out);
}

// An element with no lane: it never reaches its segment's end and renders zeros (its
// segment and rows `take` fills with the lanes').
template <std::size_t W>
void idle_element(Bank<W>& b, std::size_t j) {
    b.ph[j] = ROUNDER;
    b.inc[j] = 0.0;
    b.start[j] = b.end[j] = END_OF_CYCLE - FLOOR_BIAS;
    b.start_step[j] = b.end_step[j] = 0.0;
}

// What a lane reads from its two compilations, for element j: the segment count (its
// segment checked against it) and the segment's mean and coefficients, these last given
// back in `cubic` and `diff` for `put_rows`.
template <std::size_t W>
void lane_segment(Bank<W>& b, std::size_t j, const Oscillator& o, F32x4& cubic, F32x4& diff) {
    const LaneParams& current = o.current();
    const LaneParams& target = o.target();
    LaneFixed& f = b.fixed[j];
    f.current = &current;
    f.target = &target;
    f.nseg = clamp_count(target.count);
    const std::size_t seg = o.segment;
    LUMINTROPE_ASSERT(seg < f.nseg, "lane segment out of range");
    b.seg[j] = seg;
    b.mean[j] = current.mean;
    b.mean_diff[j] = target.mean - current.mean;
    cubic = load4(current.cubics[seg]);
    diff = load4(target.cubics[seg]) - cubic;
}

// The rest of element j's lane (after `lane_segment`): its phase, step and bounds.
template <std::size_t W>
void lane_bounds(Bank<W>& b, std::size_t j, const Oscillator& o, std::uint32_t phase_inc) {
    LaneFixed& f = b.fixed[j];
    const std::uint32_t inc32 = phase_inc < 1 ? 1 : phase_inc;
    f.dt = static_cast<float>(inc32) * 0x1p-32f;
    f.dt2 = f.dt * f.dt;
    f.inv_inc = 1.f / static_cast<float>(inc32);
    // A lane's segment stays below nseg, so its next one is at most nseg: the cycle's end.
    for (std::size_t k = 0; k < f.nseg; ++k) {
        f.from[k] = static_cast<double>(o.bounds[k]) * UNSHIFT - FLOOR_BIAS;
        f.steps[k] = static_cast<double>(o.bound_steps[k]) * UNSHIFT;
    }
    f.from[f.nseg] = END_OF_CYCLE - FLOOR_BIAS;
    f.steps[f.nseg] = 0.0;
    const std::size_t seg = b.seg[j];
    const auto pd = static_cast<double>(b.pos);
    b.ph[j] = static_cast<double>(o.phase) + ROUNDER;
    b.inc[j] = static_cast<double>(inc32);
    b.start[j] = f.from[seg] + f.steps[seg] * pd;
    b.end[j] = f.from[seg + 1] + f.steps[seg + 1] * pd;
    b.start_step[j] = f.steps[seg];
    b.end_step[j] = f.steps[seg + 1];
}

// Four lanes' four values (lane k's in v[k]) as four rows of four lanes, or back: its
// own inverse.
inline void transpose4(F32x4 (&v)[4]) {
    const F32x4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const F32x4 t1 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const F32x4 t2 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const F32x4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// Lane k's four values v[k] into elements j + k of the four rows: one transpose in
// registers and four stores in place of sixteen scalar ones.
template <std::size_t W>
void put_rows(std::array<std::array<float, W>, 4>& rows, std::size_t j, F32x4 (&v)[4]) {
    transpose4(v);
    for (std::size_t q = 0; q < 4; ++q) std::memcpy(rows[q].data() + j, &v[q], sizeof v[q]);
}

template <std::size_t W>
void get_rows(const std::array<std::array<float, W>, 4>& rows, std::size_t j, F32x4 (&v)[4]) {
    for (std::size_t q = 0; q < 4; ++q) std::memcpy(&v[q], rows[q].data() + j, sizeof v[q]);
    transpose4(v);
}

// Takes `oscs` (at least one) into elements `first` … `first + BANK_WIDTH − 1`, idle past
// their count. The glide position must already be in `b`. Returns whether every lane
// stands where the first does in a glide of the same length (`shareable`), read with the
// rest of the lane rather than in a pass of its own.
template <std::size_t W>
bool take(Bank<W>& b, std::size_t first, std::span<Oscillator* const> oscs, std::span<const std::uint32_t> incs) {
    static_assert(BANK_WIDTH % 4 == 0);
    // The lanes' compilations first, with little work between one lane's reads and the
    // next's, so that they overlap: those are the set-up's slowest reads, the records
    // having been written well before (each lane's in lines of its own).
    for (std::size_t g = 0; g < BANK_WIDTH; g += 4) {
        F32x4 cubic[4], diff[4], slots[4];
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t j = g + k;
            if (j < oscs.size()) {
                lane_segment(b, first + j, *oscs[j], cubic[k], diff[k]);
                slots[k] = load4(oscs[j]->pending);
            } else {
                b.seg[first + j] = 0;
                b.mean[first + j] = b.mean_diff[first + j] = 0.f;
                cubic[k] = diff[k] = slots[k] = F32x4{};
            }
        }
        put_rows(b.cubic, first + g, cubic);
        put_rows(b.cubic_diff, first + g, diff);
        put_rows(b.slots, first + g, slots);
    }
    const Oscillator& lead = *oscs[0];
    bool shared = true;
    for (std::size_t j = 0; j < BANK_WIDTH; ++j) {
        if (j < oscs.size()) {
            const Oscillator& o = *oscs[j];
            shared &= (o.ramp_pos == lead.ramp_pos) & (o.ramp_len == lead.ramp_len);
            lane_bounds(b, first + j, o, incs[j]);
        } else {
            idle_element(b, first + j);
        }
    }
    return shared;
}

// Hands the lanes of elements `first` on back to `oscs`.
template <std::size_t W>
void give_back(const Bank<W>& b, std::size_t first, std::span<Oscillator* const> oscs) {
    for (std::size_t g = 0; g < oscs.size(); g += 4) {
        F32x4 slots[4];
        get_rows(b.slots, first + g, slots);
        for (std::size_t k = 0; k < 4 && g + k < oscs.size(); ++k) {
            Oscillator& o = *oscs[g + k];
            const std::size_t j = first + g + k;
            o.phase = static_cast<std::int64_t>(b.ph[j] - ROUNDER);
            o.ramp_pos = b.pos;
            o.segment = b.seg[j];
            o.pending = store4(slots[k]);
        }
    }
}

// Where the glide of shareable oscillators is, for a bank.
template <std::size_t W>
void glide_point(Bank<W>& b, const Oscillator& o) {
    b.len = o.ramp_len;
    // Past its end (which `set` never leaves) the glide's first sample puts it back on the
    // end, so starting there gives the same samples.
    b.pos = o.ramp_pos < b.len ? o.ramp_pos : b.len;
    b.inv_len = 1.f / static_cast<float>(b.len);
}

// The bank's sizes; whether its lanes are shareable `take` finds, and `check_shared`
// checks before anything of theirs changes.
void check_sizes(std::span<Oscillator* const> oscs, std::span<const std::uint32_t> incs, std::size_t n) {
    LUMINTROPE_ASSERT(oscs.size() <= BANK_WIDTH && incs.size() == oscs.size() && n <= BANK_CHUNK, "bank out of range");
}

void check_shared(bool shared) {
    LUMINTROPE_ASSERT(shared, "bank out of range");
}

}  // namespace

bool shareable(std::span<Oscillator* const> oscs) {
    for (const Oscillator* o : oscs)
        if (o->ramp_pos != oscs[0]->ramp_pos || o->ramp_len != oscs[0]->ramp_len) return false;
    return true;
}

void render_bank(std::span<Oscillator* const> oscs, std::span<const std::uint32_t> incs, std::size_t n,
                 BankRows& rows) {
    check_sizes(oscs, incs, n);
    if (oscs.empty() || n == 0 || tamrix_dsp::cpu::path() != tamrix_dsp::cpu::Path::Avx2) {
        check_shared(shareable(oscs));
        // Lane by lane, each into a cleared block.
        for (std::size_t j = 0; j < oscs.size() && n != 0; ++j) {
            std::array<float, BANK_CHUNK> lane{};
            oscs[j]->render(incs[j], std::span<float>(lane).first(n));
            for (std::size_t i = 0; i < n; ++i) rows[i][j] = lane[i];
        }
        return;
    }
    Bank<BANK_WIDTH> b;
    glide_point(b, *oscs[0]);
    check_shared(take(b, 0, oscs, incs));
    run_avx2(b, n, rows);
    give_back(b, 0, oscs);
}

void render_bank_pair(std::span<Oscillator* const> first, std::span<const std::uint32_t> first_incs,
                      std::span<Oscillator* const> second, std::span<const std::uint32_t> second_incs, std::size_t n,
                      BankRows& first_rows, BankRows& second_rows) {
    check_sizes(first, first_incs, n);
    check_sizes(second, second_incs, n);
    const bool together = !first.empty() && !second.empty() && shareable(std::array{first[0], second[0]});
    if (!together || n == 0 || !tamrix_dsp::cpu::avx512()) {
        // Each bank checks its own lanes.
        render_bank(first, first_incs, n, first_rows);
        render_bank(second, second_incs, n, second_rows);
        return;
    }
    Bank<2 * BANK_WIDTH> b;
    glide_point(b, *first[0]);
    // Both banks stand where their first lanes do, and those two together.
    const bool shared = take(b, 0, first, first_incs);
    check_shared(take(b, BANK_WIDTH, second, second_incs) && shared);
    run_avx512(b, n, first_rows, second_rows);
    give_back(b, 0, first);
    give_back(b, BANK_WIDTH, second);
}

}  // namespace lumintrope_engine::osc
