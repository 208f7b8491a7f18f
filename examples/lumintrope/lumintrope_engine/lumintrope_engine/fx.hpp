#pragma once
// The engine's end of the effects chain: it cuts every rendered piece into chunks of at
// most 256 samples, copies each chunk into its own scratch buffers (the chain filters
// its inputs in place, and the synthesizer's buffers must stay as they are), and hands
// the chain the limiter switch that the engine keeps.

#include <array>
#include <cstddef>
#include <span>

#include "tamrix_fx/chain.hpp"

namespace lumintrope_engine::fx {

inline constexpr std::size_t CHUNK = 256;

struct Fx {
    tamrix_fx::chain::TailFx tail;
    std::array<float, CHUNK> scratch_l{};
    std::array<float, CHUNK> scratch_r{};
    bool limiter = false;  // the "Limiter" switch, written by the engine

    explicit Fx(float sample_rate) : tail(sample_rate) {}
    Fx(const Fx&) = delete;
    Fx& operator=(const Fx&) = delete;

    // Runs the chain over the shortest whole number of chunks the four slices share;
    // an empty slice does nothing. Each output chunk gets as many samples as it and
    // both input chunks hold. A chunk of the two inputs differing in length is a broken
    // invariant (asserted; without assertions it and the chunks after it are left out).
    void process(std::span<const float> in_l, std::span<const float> in_r, std::span<float> out_l,
                 std::span<float> out_r) noexcept;
};

}  // namespace lumintrope_engine::fx
