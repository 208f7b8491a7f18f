#pragma once
// Eight floats side by side, and the one 8 × 8 transposition the kernels share. Plain
// vector code (no target of its own), always inlined and taking its rows by reference:
// it serves AVX2 kernels and the plain helpers inlined into them alike, and no eight-wide
// vector crosses a call, where AVX2 code and plain code pass them differently.

#include <array>

namespace tamrix_dsp::vec8 {

typedef float F32x8 __attribute__((vector_size(32)));

// Rows become columns: m[j][i] ← m[i][j]. Pure data movement: every value keeps its bits.
[[gnu::always_inline]] inline void transpose(std::array<F32x8, 8>& m) {
    std::array<F32x8, 8> t, u;
    for (int j = 0; j < 8; j += 2) {
        t[j] = __builtin_shufflevector(m[j], m[j + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[j + 1] = __builtin_shufflevector(m[j], m[j + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int j = 0; j < 8; j += 4) {
        u[j] = __builtin_shufflevector(t[j], t[j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[j + 1] = __builtin_shufflevector(t[j], t[j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[j + 2] = __builtin_shufflevector(t[j + 1], t[j + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[j + 3] = __builtin_shufflevector(t[j + 1], t[j + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int j = 0; j < 4; ++j) {
        m[j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        m[j + 4] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

}  // namespace tamrix_dsp::vec8
