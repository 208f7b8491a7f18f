#include "tamrix_dsp/fx/delay.hpp"

#include <bit>
#include <cmath>

#include "base/numeric.hpp"

namespace tamrix_dsp::fx::delay {

namespace {

std::size_t ring_length(std::size_t min_length) { return std::bit_ceil(min_length < 2 ? std::size_t{2} : min_length); }

}  // namespace

Ring::Ring(std::size_t min_length) : buf_(ring_length(min_length), 0.f), mask_(buf_.size() - 1), fresh_(buf_.size()) {}

float Ring::read_cubic(float d) const {
    // Truncation is ⌊d⌋ for every d ≥ 0 and costs no library call; NaN gives n = 0 and a
    // NaN fraction, as ⌊NaN⌋ would.
    const std::size_t n = base::numeric::to_u32(d);
    const float t = d - static_cast<float>(n);
    float xm1, x0, x1, x2;
    if (fresh_ == buf_.size()) {
        xm1 = buf_[(pos_ - n + 1) & mask_];
        x0 = buf_[(pos_ - n) & mask_];
        x1 = buf_[(pos_ - n - 1) & mask_];
        x2 = buf_[(pos_ - n - 2) & mask_];
    } else {
        // n − 1 wraps for n = 0 (only a NaN or sub-1 delay gives it); `at` masks it.
        xm1 = at(n - 1);
        x0 = at(n);
        x1 = at(n + 1);
        x2 = at(n + 2);
    }
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f * (xm1 * (-t3 + 2.f * t2 - t) + x0 * (3.f * t3 - 5.f * t2 + 2.f) + x1 * (-3.f * t3 + 4.f * t2 + t) +
                   x2 * (t3 - t2));
}

TiltGains tilt_gains(float colour) {
    const float x = colour < -1.f ? -1.f : (colour > 1.f ? 1.f : colour);
    const float a = std::pow(10.f, -12.f * std::fabs(x) / 20.f);
    if (x >= 0.f) return {a, 1.f};
    return {1.f, a};
}

}  // namespace tamrix_dsp::fx::delay
