#include "tamrix_dsp/fx/adaa.hpp"

#include <cmath>

namespace tamrix_dsp::fx::adaa {

namespace {

constexpr float PADE_LIMIT = 4.3731f;
// Below this both inputs sit where the series of log cosh converges fast.
constexpr float SERIES_LIMIT = 0.5f;
// Closer than this, the divided difference cancels; the midpoint tanh is exact enough.
constexpr float NEAR = 0.001f;

}  // namespace

float tanh_pade(float x) {
    if (x >= PADE_LIMIT) return 1.f;
    if (x <= -PADE_LIMIT) return -1.f;
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float x6 = x4 * x2;
    const float num = x * (10395.f + 1260.f * x2 + 21.f * x4);
    const float den = 10395.f + 4725.f * x2 + 210.f * x4 + x6;
    return num / den;
}

float AdaaTanh::process(float x) {
    const float x1 = x1_;
    x1_ = x;
    const float ax = std::fabs(x);
    const float ax1 = std::fabs(x1);
    if (ax < SERIES_LIMIT && ax1 < SERIES_LIMIT) {
        g1_ = NONE;
        // Complete symmetric polynomials hₙ of (x, x₁): hₙ = s·hₙ₋₁ − q·hₙ₋₂, the divided
        // differences of xⁿ⁺¹. Applied to the series of log cosh term by term.
        const float s = x + x1;
        const float q = x * x1;
        const float h1 = s;
        const float h2 = s * s - q;
        const float h3 = s * h2 - q * h1;
        const float h4 = s * h3 - q * h2;
        const float h5 = s * h4 - q * h3;
        const float h6 = s * h5 - q * h4;
        const float h7 = s * h6 - q * h5;
        const float h8 = s * h7 - q * h6;
        const float h9 = s * h8 - q * h7;
        return h1 / 2.f - h3 / 12.f + h5 / 45.f - 17.f * h7 / 2520.f + 62.f * h9 / 28350.f;
    }
    if (std::fabs(x - x1) < NEAR) {
        g1_ = NONE;
        return std::tanh((x + x1) / 2.f);
    }
    const float g = std::log1p(std::exp(-2.f * ax));
    const float g1 = std::isnan(g1_) ? std::log1p(std::exp(-2.f * ax1)) : g1_;
    g1_ = g;
    return ((ax - ax1) + (g - g1)) / (x - x1);
}

}  // namespace tamrix_dsp::fx::adaa
