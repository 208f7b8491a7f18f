#pragma once
// The engine's random generators. Every seed, draw and conversion is part of the
// sound: the same patch, sample rate and note order must always play the same.

#include <cstdint>

#include "base/rng.hpp"

namespace tamrix_dsp::rng {

// The shared steps, under the names the engine calls them by.
using base::rng::fin;
using base::rng::xorshift64star;

// The finaliser for a generator state, which must never be 0: a result of 0 becomes 1.
constexpr std::uint64_t fin_nonzero(std::uint64_t z) {
    const std::uint64_t r = fin(z);
    return r == 0 ? 1 : r;
}

// One plain xorshift64 step (shifts 13, 7, 17); returns the new state.
constexpr std::uint64_t xorshift64(std::uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// Walk draws: the output read as signed, shifted right arithmetically by 11, × 2^-52.
// A value in [-1, 1).
constexpr double signed_unit(std::uint64_t output) {
    return static_cast<double>(static_cast<std::int64_t>(output) >> 11) * 0x1p-52;
}

// Lane phases: the output shifted right by 11, × 2^-53. A value in [0, 1).
constexpr double unit(std::uint64_t output) { return static_cast<double>(output >> 11) * 0x1p-53; }

// Shuffles: the output modulo n (unsigned).
constexpr std::uint64_t below(std::uint64_t output, std::uint64_t n) { return output % n; }

// Sample-and-hold: the xorshift64 state read as signed, × 2^-63. A value in [-1, 1).
constexpr double signed_state(std::uint64_t state) {
    return static_cast<double>(static_cast<std::int64_t>(state)) * 0x1p-63;
}

}  // namespace tamrix_dsp::rng
