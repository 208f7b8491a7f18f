#include "tamrix_dsp/fx/delay.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/numeric.hpp"
#include "tamrix_dsp/vec.hpp"

namespace tamrix_dsp::fx::delay {

namespace {

std::size_t ring_length(std::size_t min_length) { return std::bit_ceil(min_length < 2 ? std::size_t{2} : min_length); }

}  // namespace

Ring::Ring(std::size_t min_length) : buf_(ring_length(min_length)), mask_(buf_.size() - 1), fresh_(buf_.size()) {}

CubicTap cubic_tap(float d) {
    const std::size_t n = base::numeric::to_u32(d);
    const float t = d - static_cast<float>(n);
    const float t2 = t * t;
    const float t3 = t2 * t;
    return {n, {-t3 + 2.f * t2 - t, 3.f * t3 - 5.f * t2 + 2.f, -3.f * t3 + 4.f * t2 + t, t3 - t2}};
}

namespace {

#pragma GCC diagnostic ignored "-Wpsabi"

using vec::F32x4;

inline F32x4 load4(const float* p) {
    F32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

bool Ring::read_ahead(const CubicTap& tap, float* y, std::size_t count) const {
    const std::size_t n = tap.n;
    if (count > n || fresh_ != buf_.size()) return false;
    // After i pushes the read is centred on position pos_ + i − n; the four samples run
    // from two before it to one after.
    const std::size_t first = (pos_ - n) & mask_;
    if (first < 2 || first + count > mask_) return false;
    const float* p = buf_.data() + first;
    std::size_t i = 0;
    // Four samples side by side, each element the scalar arithmetic of `read`.
    const F32x4 w0 = {tap.w[0], tap.w[0], tap.w[0], tap.w[0]};
    const F32x4 w1 = {tap.w[1], tap.w[1], tap.w[1], tap.w[1]};
    const F32x4 w2 = {tap.w[2], tap.w[2], tap.w[2], tap.w[2]};
    const F32x4 w3 = {tap.w[3], tap.w[3], tap.w[3], tap.w[3]};
    for (; i + 4 <= count; i += 4) {
        const F32x4 v =
            0.5f * (load4(p + i + 1) * w0 + load4(p + i) * w1 + load4(p + i - 1) * w2 + load4(p + i - 2) * w3);
        std::memcpy(y + i, &v, sizeof v);
    }
    // Indexed from the sample's own place: i − 1 in unsigned arithmetic would wrap at 0.
    for (; i < count; ++i) {
        const float* const q = p + i;
        y[i] = 0.5f * (q[1] * tap.w[0] + q[0] * tap.w[1] + q[-1] * tap.w[2] + q[-2] * tap.w[3]);
    }
    return true;
}

TiltGains tilt_gains(float colour) {
    const float x = colour < -1.f ? -1.f : (colour > 1.f ? 1.f : colour);
    const float a = std::pow(10.f, -12.f * std::fabs(x) / 20.f);
    if (x >= 0.f) return {a, 1.f};
    return {1.f, a};
}

}  // namespace tamrix_dsp::fx::delay
