#pragma once
// Saturation without audible aliasing: a rational tanh and a first-order
// antiderivative anti-aliased tanh (ADAA). The ADAA output is the mean of tanh over the
// straight line between two successive inputs, so it lags the input by half a sample.

#include <cmath>
#include <cstddef>
#include <limits>

namespace tamrix_dsp::fx::adaa {

inline constexpr float PADE_LIMIT = 4.3731f;

// Rational tanh: x(10395 + 1260x² + 21x⁴) / (10395 + 4725x² + 210x⁴ + x⁶), exactly ±1
// from |x| ≥ 4.3731 on. Inline, as the per-sample loops that call it are.
inline float tanh_pade(float x) {
    if (x >= PADE_LIMIT) return 1.f;
    if (x <= -PADE_LIMIT) return -1.f;
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float x6 = x4 * x2;
    const float num = x * (10395.f + 1260.f * x2 + 21.f * x4);
    const float den = 10395.f + 4725.f * x2 + 210.f * x4 + x6;
    return num / den;
}

// The divided difference of log cosh between x and x1, from its Taylor series: with the
// complete symmetric polynomials hₙ of (x, x1), hₙ = s·hₙ₋₁ − q·hₙ₋₂ (the divided
// differences of xⁿ⁺¹), term by term. Meant for |x|, |x1| < 0.5, where it converges fast.
// T is float, or a vector of floats whose every element does the float arithmetic
// (always inlined, so a vector never crosses a call).
template <typename T>
[[gnu::always_inline]] inline T log_cosh_series(T x, T x1) {
    const T s = x + x1;
    const T q = x * x1;
    const T h1 = s;
    const T h2 = s * s - q;
    const T h3 = s * h2 - q * h1;
    const T h4 = s * h3 - q * h2;
    const T h5 = s * h4 - q * h3;
    const T h6 = s * h5 - q * h4;
    const T h7 = s * h6 - q * h5;
    const T h8 = s * h7 - q * h6;
    const T h9 = s * h8 - q * h7;
    return h1 / 2.f - h3 / 12.f + h5 / 45.f - 17.f * h7 / 2520.f + 62.f * h9 / 28350.f;
}

class AdaaTanh {
public:
    // Divided difference of log cosh between the previous input and x. Inline: its
    // callers run it per sample in their loops.
    float process(float x);

    // `process` for each x[i] in turn into y[i]: the same samples and state. The series
    // values, which depend on the inputs alone, are worked out for the whole block side
    // by side first. y may be x itself.
    void process_block(const float* x, float* y, std::size_t n);

    // Forgets the past: previous input 0, nothing cached.
    void clear() { seed(0.f); }

    // Starts from a given previous input, with nothing cached.
    void seed(float previous) {
        x1_ = previous;
        g1_ = NONE;
    }

    float previous() const { return x1_; }

private:
    // The two cases past the series: the midpoint tanh, or the divided difference.
    float beyond_series(float x, float x1, float ax, float ax1);

    // Below this both inputs sit where the series of log cosh converges fast.
    static constexpr float SERIES_LIMIT = 0.5f;
    // Closer than this, the divided difference cancels; the midpoint tanh is exact enough.
    static constexpr float NEAR = 0.001f;
    static constexpr float NONE = std::numeric_limits<float>::quiet_NaN();

    float x1_ = 0.f;
    float g1_ = NONE;  // log1p(exp(−2|x₁|)), or NaN when not cached
};

inline float AdaaTanh::process(float x) {
    const float x1 = x1_;
    x1_ = x;
    const float ax = std::fabs(x);
    const float ax1 = std::fabs(x1);
    if (ax < AdaaTanh::SERIES_LIMIT && ax1 < AdaaTanh::SERIES_LIMIT) {
        g1_ = NONE;
        return log_cosh_series(x, x1);
    }
    return beyond_series(x, x1, ax, ax1);
}

inline float AdaaTanh::beyond_series(float x, float x1, float ax, float ax1) {
    if (std::fabs(x - x1) < AdaaTanh::NEAR) {
        g1_ = NONE;
        return std::tanh((x + x1) / 2.f);
    }
    const float g = std::log1p(std::exp(-2.f * ax));
    const float g1 = std::isnan(g1_) ? std::log1p(std::exp(-2.f * ax1)) : g1_;
    g1_ = g;
    return ((ax - ax1) + (g - g1)) / (x - x1);
}

}  // namespace tamrix_dsp::fx::adaa
