#pragma once
// The AVX2 forms' bookkeeping in f64, shared by the single lane's AVX2 form and the
// banks.
// Private to the engine, like every header under lumintrope_engine/osc/: only the
// engine's own sources include them.

#include <cstdint>

#include "lumintrope_engine/osc/lane_math.hpp"
#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/vec.hpp"

#if !TAMRIX_DSP_X86
#error "the AVX2 forms are built for x86-64 only"
#endif
#include <immintrin.h>

namespace lumintrope_engine::osc::wide {

using namespace lane_math;

// The integer bookkeeping (phase, segment positions in 16.16) runs in f64 vectors. Every
// value involved is an integer or a multiple of 2^-17 well below 2^53 (for glides up to
// 2^32 samples), so sums and products are the integer results, and an f64 → f32 narrowing
// rounds once, as the integer conversion does.

using tamrix_dsp::vec::F32x8;
using tamrix_dsp::vec::F64x4;
using tamrix_dsp::vec::I32x8;
using tamrix_dsp::vec::I64x4;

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

}  // namespace lumintrope_engine::osc::wide
