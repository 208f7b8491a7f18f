#include "tamrix_dsp/fx/delay.hpp"

#include <bit>
#include <cmath>

#include "base/numeric.hpp"

namespace tamrix_dsp::fx::delay {

namespace {

std::size_t ring_length(std::size_t min_length) {
    return std::bit_ceil(min_length < 2 ? std::size_t{2} : min_length);
}

}  // namespace

Ring::Ring(std::size_t min_length)
    : buf_(ring_length(min_length), 0.f), mask_(buf_.size() - 1), fresh_(buf_.size()) {}

float Ring::read_cubic(float d) const {
    const float whole = std::floor(d);
    const float t = d - whole;
    const std::size_t n = base::numeric::to_usize(whole);
    // n − 1 wraps for n = 0 (only a NaN or sub-1 delay gives it); `at` masks it.
    const float xm1 = at(n - 1);
    const float x0 = at(n);
    const float x1 = at(n + 1);
    const float x2 = at(n + 2);
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f * (xm1 * (-t3 + 2.f * t2 - t) + x0 * (3.f * t3 - 5.f * t2 + 2.f) +
                   x1 * (-3.f * t3 + 4.f * t2 + t) + x2 * (t3 - t2));
}

TiltGains tilt_gains(float colour) {
    const float x = colour < -1.f ? -1.f : (colour > 1.f ? 1.f : colour);
    const float a = std::pow(10.f, -12.f * std::fabs(x) / 20.f);
    if (x >= 0.f) return {a, 1.f};
    return {1.f, a};
}

}  // namespace tamrix_dsp::fx::delay
