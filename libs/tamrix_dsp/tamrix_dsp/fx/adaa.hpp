#pragma once
// Saturation without audible aliasing: a rational tanh and a first-order
// antiderivative anti-aliased tanh (ADAA). The ADAA output is the mean of tanh over the
// straight line between two successive inputs, so it lags the input by half a sample.

#include <limits>

namespace tamrix_dsp::fx::adaa {

// Rational tanh: x(10395 + 1260x² + 21x⁴) / (10395 + 4725x² + 210x⁴ + x⁶), exactly ±1
// from |x| ≥ 4.3731 on.
float tanh_pade(float x);

class AdaaTanh {
public:
    // Divided difference of log cosh between the previous input and x.
    float process(float x);

    // Forgets the past: previous input 0, nothing cached.
    void clear() { seed(0.f); }

    // Starts from a given previous input, with nothing cached.
    void seed(float previous) {
        x1_ = previous;
        g1_ = NONE;
    }

    float previous() const { return x1_; }

private:
    static constexpr float NONE = std::numeric_limits<float>::quiet_NaN();

    float x1_ = 0.f;
    float g1_ = NONE;  // log1p(exp(−2|x₁|)), or NaN when not cached
};

}  // namespace tamrix_dsp::fx::adaa
