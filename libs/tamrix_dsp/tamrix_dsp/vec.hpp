#pragma once
// Numbers side by side, and the transpositions the kernels share. The types are the
// compiler's generic vectors: every operation on them rounds exactly as the same scalar
// operation, and every processor builds them (SSE or AVX registers on x86-64, NEON on
// arm64, pairs of registers where a type is wider than the processor's). What is wider
// than 16 bytes serves the AVX2 and AVX-512 kernels and the plain helpers inlined into
// them; such a vector never crosses a call, where code built for AVX2 and plain code
// pass it differently.
//
// The transpositions are plain vector code (no target of their own), always inlined and
// taking their rows by reference; pure data movement: every value keeps its bits.

#include <array>
#include <cstdint>

namespace tamrix_dsp::vec {

typedef float F32x4 __attribute__((vector_size(16)));
typedef std::int32_t I32x4 __attribute__((vector_size(16)));

typedef float F32x8 __attribute__((vector_size(32)));
typedef std::int32_t I32x8 __attribute__((vector_size(32)));
typedef double F64x4 __attribute__((vector_size(32)));
typedef std::int64_t I64x4 __attribute__((vector_size(32)));

// Two rows of eight side by side, for 512-bit code.
typedef float F32x16 __attribute__((vector_size(64)));
typedef double F64x8 __attribute__((vector_size(64)));

// Rows become columns: v[j][i] ← v[i][j]. Its own inverse.
[[gnu::always_inline]] inline void transpose4(F32x4 (&v)[4]) {
    const F32x4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const F32x4 t1 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const F32x4 t2 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const F32x4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

namespace detail {

// out ← eight floats picked from a and b (indices 0–7 in a, 8–15 in b); for sixteen-wide
// rows the same pick in each half.
template <int I0, int I1, int I2, int I3, int I4, int I5, int I6, int I7>
[[gnu::always_inline]] inline void pick(const F32x8& a, const F32x8& b, F32x8& out) {
    out = __builtin_shufflevector(a, b, I0, I1, I2, I3, I4, I5, I6, I7);
}

constexpr int low(int i) { return i < 8 ? i : i + 8; }
constexpr int high(int i) { return i < 8 ? i + 8 : i + 16; }

template <int I0, int I1, int I2, int I3, int I4, int I5, int I6, int I7>
[[gnu::always_inline]] inline void pick(const F32x16& a, const F32x16& b, F32x16& out) {
    out = __builtin_shufflevector(a, b, low(I0), low(I1), low(I2), low(I3), low(I4), low(I5), low(I6), low(I7),
                                  high(I0), high(I1), high(I2), high(I3), high(I4), high(I5), high(I6), high(I7));
}

}  // namespace detail

// Rows become columns: m[j][i] ← m[i][j]; with sixteen-wide rows, each half on its own.
template <typename V>
[[gnu::always_inline]] inline void transpose(std::array<V, 8>& m) {
    using detail::pick;
    std::array<V, 8> t, u;
    for (int j = 0; j < 8; j += 2) {
        pick<0, 8, 1, 9, 4, 12, 5, 13>(m[j], m[j + 1], t[j]);
        pick<2, 10, 3, 11, 6, 14, 7, 15>(m[j], m[j + 1], t[j + 1]);
    }
    for (int j = 0; j < 8; j += 4) {
        pick<0, 1, 8, 9, 4, 5, 12, 13>(t[j], t[j + 2], u[j]);
        pick<2, 3, 10, 11, 6, 7, 14, 15>(t[j], t[j + 2], u[j + 1]);
        pick<0, 1, 8, 9, 4, 5, 12, 13>(t[j + 1], t[j + 3], u[j + 2]);
        pick<2, 3, 10, 11, 6, 7, 14, 15>(t[j + 1], t[j + 3], u[j + 3]);
    }
    for (int j = 0; j < 4; ++j) {
        pick<0, 1, 2, 3, 8, 9, 10, 11>(u[j], u[j + 4], m[j]);
        pick<4, 5, 6, 7, 12, 13, 14, 15>(u[j], u[j + 4], m[j + 4]);
    }
}

}  // namespace tamrix_dsp::vec
