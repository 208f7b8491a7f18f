#pragma once
// The two generator steps the project's random numbers are built from: the SplitMix64
// output function, which mixes a seed, and one xorshift64* draw. The engine's sound and
// the editor's random names both stand on them, so neither may change by a bit.

#include <cstdint>

namespace base::rng {

// SplitMix64's increment (the golden ratio in 64 bits), added before mixing a seed.
inline constexpr std::uint64_t GOLDEN_GAMMA = 0x9E3779B97F4A7C15ULL;

// SplitMix64 finaliser (wrapping arithmetic), used to mix seeds.
constexpr std::uint64_t fin(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z;
}

// One xorshift64* draw: advances the state (shifts 12, 25, 27) and returns the output.
constexpr std::uint64_t xorshift64star(std::uint64_t& x) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x * 0x2545F4914F6CDD1DULL;
}

}  // namespace base::rng
