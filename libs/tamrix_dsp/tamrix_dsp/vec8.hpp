#pragma once
// Eight floats side by side, and the one 8 × 8 transposition the kernels share. Plain
// vector code (no target of its own), always inlined and taking its rows by reference:
// it serves AVX2 kernels and the plain helpers inlined into them alike, and no eight-wide
// vector crosses a call, where AVX2 code and plain code pass them differently.

#include <array>

namespace tamrix_dsp::vec8 {

typedef float F32x8 __attribute__((vector_size(32)));
// Two rows of eight side by side, for 512-bit code.
typedef float F32x16 __attribute__((vector_size(64)));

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
// Pure data movement: every value keeps its bits.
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

}  // namespace tamrix_dsp::vec8
