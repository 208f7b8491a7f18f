#include "lumintrope_engine/osc/lane_avx2.hpp"

#include "tamrix_dsp/cpu.hpp"

// Built for x86-64 only: other processors render every lane in its plain form.
#if TAMRIX_DSP_X86

#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include "lumintrope_engine/osc/lane_run.hpp"
#include "lumintrope_engine/osc/wide.hpp"

namespace lumintrope_engine::osc::lane_avx2 {

namespace {

using namespace wide;
using lane_run::LaneRun;

// ---- The single lane's AVX2 form --------------------------------------------------------
//
// Eight samples side by side. A group that reaches a boundary still takes the samples
// before it; the sample with the crossing goes through `step`. The segment's
// coefficients stay in registers until the segment changes.

constexpr std::size_t WIDE = 8;

}  // namespace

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

// ---- The same, sixteen samples side by side (AVX-512F) ---------------------------------
//
// Element for element the arithmetic of the eight-wide form: a group of sixteen is the
// two groups of eight it replaces, its pending slots moving on exactly as theirs do.

namespace {

constexpr std::size_t WIDE16 = 16;

using tamrix_dsp::vec::F32x16;
using tamrix_dsp::vec::F64x8;
typedef std::int32_t I32x16 __attribute__((vector_size(64)));

#define AVX512_INLINE inline __attribute__((always_inline, target("avx512f")))

AVX512_INLINE F32x16 narrow16(const F64x8& lo, const F64x8& hi) {
    const F32x8 a = __builtin_convertvector(lo, F32x8);
    const F32x8 b = __builtin_convertvector(hi, F32x8);
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

AVX512_INLINE F64x8 min8(const F64x8& a, const F64x8& b) {
    const auto x = reinterpret_cast<__m512d>(a);
    return reinterpret_cast<F64x8>(_mm512_mask_min_pd(x, 0xFF, x, reinterpret_cast<__m512d>(b)));
}

AVX512_INLINE F64x8 max8(const F64x8& a, const F64x8& b) {
    const auto x = reinterpret_cast<__m512d>(a);
    return reinterpret_cast<F64x8>(_mm512_mask_max_pd(x, 0xFF, x, reinterpret_cast<__m512d>(b)));
}

// Element j of v at `at[j]`.
AVX512_INLINE F32x16 permute16(const F32x16& v, __m512i at) {
    const auto x = reinterpret_cast<__m512>(v);
    return reinterpret_cast<F32x16>(_mm512_mask_permutexvar_ps(x, 0xFFFF, at, x));
}

// Bit j set where element j's phase has reached its segment's end (ordered ≥).
AVX512_INLINE unsigned reached8(const F64x8& ph, const F64x8& end) {
    return _mm512_cmp_pd_mask(reinterpret_cast<__m512d>(ph), reinterpret_cast<__m512d>(end), _CMP_GE_OQ);
}

}  // namespace

__attribute__((target("avx512f"), flatten)) void render_lane_avx512(Oscillator& o, std::uint32_t phase_inc,
                                                                    std::span<float> out) {
    LaneRun r(o, phase_inc);
    std::array<double, MAX_SEGMENTS + 1> from, steps;
    for (std::size_t k = 0; k <= MAX_SEGMENTS; ++k) {
        from[k] = static_cast<double>(r.from[k]) * UNSHIFT - FLOOR_BIAS;
        steps[k] = static_cast<double>(r.steps[k]) * UNSHIFT;
    }
    const F64x8 len = F64x8{} + static_cast<double>(r.len);
    const F64x8 ahead_lo{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
    const F64x8 ahead_hi{9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0};
    const F64x8 inc_lo = static_cast<double>(r.inc) * ahead_lo;
    const F64x8 inc_hi = static_cast<double>(r.inc) * ahead_hi;
    const F32x16 zero{};
    const F32x16 nothing = -zero;
    const I32x16 iota{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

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
        // The glide position and the phase (plus ROUNDER) as f64, the same integers as
        // r.pos and r.ph: a whole group moves them by constants.
        double pos = static_cast<double>(r.pos);
        double ph = static_cast<double>(r.ph) + ROUNDER;
        while (i < n) {
            const F64x8 at_lo = min8(pos + ahead_lo, len);
            const F64x8 at_hi = min8(pos + ahead_hi, len);
            const F64x8 ph_lo = ph + inc_lo, ph_hi = ph + inc_hi;
            const F64x8 e_lo = (end_from + end_step * at_lo) + ROUNDER;
            const F64x8 e_hi = (end_from + end_step * at_hi) + ROUNDER;
            const unsigned crossed = reached8(ph_lo, e_lo) | reached8(ph_hi, e_hi) << 8;
            const std::size_t first = crossed != 0 ? static_cast<std::size_t>(__builtin_ctz(crossed)) : WIDE16;
            const std::size_t k = first < n - i ? first : n - i;
            if (k == 0) break;

            const F64x8 s_lo = (start_from + start_step * at_lo) + ROUNDER;
            const F64x8 s_hi = (start_from + start_step * at_hi) + ROUNDER;
            const F64x8 one = F64x8{} + 1.0;
            const F32x16 den = narrow16(max8(e_lo - s_lo, one), max8(e_hi - s_hi, one));
            const F32x16 c = narrow16(at_lo, at_hi) * r.inv_len;
            F32x16 u = narrow16(ph_lo - s_lo, ph_hi - s_hi) / den;
            u = u < 0.f ? zero : u;
            u = u > 1.f ? zero + 1.f : u;
            const F32x16 c0 = cur[0] + d0 * c;
            const F32x16 c1 = cur[1] + d1 * c;
            const F32x16 c2 = cur[2] + d2 * c;
            const F32x16 c3 = cur[3] + d3 * c;
            const F32x16 mean = mean_from + mean_diff * c;
            F32x16 v = c0 + u * (c1 + u * (c2 + u * c3)) - mean;

            // Sample j's value goes to output j + 2 (as in the eight-wide form); the slots
            // pending from before reach the first four outputs.
            const F32x16 pending =
                __builtin_shufflevector(r.slots, F32x4{}, 0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4);
            if (k == WIDE16) {
                F32x16 samples;
                std::memcpy(&samples, dst + i, sizeof samples);
                samples +=
                    pending + __builtin_shufflevector(v, nothing, 16, 17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
                std::memcpy(dst + i, &samples, sizeof samples);
                r.slots = F32x4{} + __builtin_shufflevector(v, zero, 14, 15, 16, 17);
                const auto whole = static_cast<std::int64_t>(WIDE16);
                r.pos = r.pos + whole < r.len ? r.pos + whole : r.len;
                r.ph += whole * r.inc;
                pos = at_hi[7];
                ph = ph_hi[7];
                i += WIDE16;
                continue;
            } else {
                const I32x16 taken = iota < static_cast<std::int32_t>(k);
                v = taken ? v : nothing;
                const F32x16 sums =
                    pending + __builtin_shufflevector(v, nothing, 16, 17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
                const auto mask = static_cast<__mmask16>((1u << k) - 1u);
                const F32x16 samples = reinterpret_cast<F32x16>(_mm512_maskz_loadu_ps(mask, dst + i)) + sums;
                _mm512_mask_storeu_ps(dst + i, mask, reinterpret_cast<__m512>(samples));
                const F32x16 later = zero + __builtin_shufflevector(v, nothing, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                                                    24, 25, 26, 27, 28, 29);
                const I32x16 at = I32x16{0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} + static_cast<std::int32_t>(k);
                const __m512i within = reinterpret_cast<__m512i>(at & 15);
                const F32x16 moved = at < 16 ? permute16(sums, within) : permute16(later, within);
                r.slots = __builtin_shufflevector(moved, moved, 0, 1, 2, 3);
            }
            const auto taken = static_cast<std::int64_t>(k);
            r.pos = r.pos + taken < r.len ? r.pos + taken : r.len;
            r.ph += taken * r.inc;
            i += k;
            if (k < WIDE16) break;
        }
        if (i < n) r.step(dst[i++]);
    }
    r.finish(o);
}

}  // namespace lumintrope_engine::osc::lane_avx2

#endif
