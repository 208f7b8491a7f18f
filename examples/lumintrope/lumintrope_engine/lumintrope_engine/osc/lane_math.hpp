#pragma once
// What every form of the oscillator shares: the 32-bit cycle and the 16.16 segment
// positions, the four-slot smoothing kernels, and the small helpers around them.
// Private to the engine, like every header under lumintrope_engine/osc/: only the
// engine's own sources include them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lumintrope_engine/osc.hpp"
#include "tamrix_dsp/vec.hpp"

namespace lumintrope_engine::osc::lane_math {

// Four f32 lanes, one per pending sample n − 2, n − 1, n, n + 1.
using tamrix_dsp::vec::F32x4;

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

}  // namespace lumintrope_engine::osc::lane_math
