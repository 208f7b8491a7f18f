#include "tamrix_dsp/fx/delay.hpp"

#include <bit>
#include <cmath>

#include "base/numeric.hpp"

namespace tamrix_dsp::fx::delay {

namespace {

std::size_t ring_length(std::size_t min_length) { return std::bit_ceil(min_length < 2 ? std::size_t{2} : min_length); }

}  // namespace

Ring::Ring(std::size_t min_length) : buf_(ring_length(min_length), 0.f), mask_(buf_.size() - 1), fresh_(buf_.size()) {}

CubicTap cubic_tap(float d) {
    const std::size_t n = base::numeric::to_u32(d);
    const float t = d - static_cast<float>(n);
    const float t2 = t * t;
    const float t3 = t2 * t;
    return {n, {-t3 + 2.f * t2 - t, 3.f * t3 - 5.f * t2 + 2.f, -3.f * t3 + 4.f * t2 + t, t3 - t2}};
}

TiltGains tilt_gains(float colour) {
    const float x = colour < -1.f ? -1.f : (colour > 1.f ? 1.f : colour);
    const float a = std::pow(10.f, -12.f * std::fabs(x) / 20.f);
    if (x >= 0.f) return {a, 1.f};
    return {1.f, a};
}

}  // namespace tamrix_dsp::fx::delay
