#pragma once
// A plain model of the synthesizer's lane work, for comparison with the engine in the
// same run: every lane on its own, one sample at a time, in scalar code, with the
// oscillator's curve and glide arithmetic (each control block a fresh compilation per
// lane, glided to over the block; crossings smoothed by the correction kernels). It is
// built without the engine's vector forms and is no part of the product.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lumintrope_engine/curve.hpp"

namespace plain_lanes {

struct Lane {
    lumintrope_engine::curve::LaneParams current, target;
    // 16.16 segment starts and their change per sample, the cycle's end past the used ones.
    std::int64_t bounds[lumintrope_engine::curve::MAX_SEGMENTS + 1]{};
    std::int64_t steps[lumintrope_engine::curve::MAX_SEGMENTS + 1]{};
    std::int64_t pos = 0, len = 1, phase = 0;
    std::size_t segment = 0, used = 1;
    float pending[4]{};
    std::uint32_t inc = 1;
    float dt = 0.f, dt2 = 0.f, inv_inc = 1.f, inv_len = 1.f;
    float morph = 0.f;
};

class PlainLanes {
public:
    // `keys` keys, each with two oscillators of `width` lanes, at `sample_rate`.
    PlainLanes(std::size_t keys, std::size_t width, float sample_rate);

    std::size_t lanes() const { return lanes_.size(); }

    // One host block: for every 64 samples, each lane compiles and glides, then renders
    // its samples into `out` (added).
    void render(std::span<float> out);

private:
    lumintrope_engine::curve::Curve a_, b_;
    std::vector<Lane> lanes_;
    std::size_t block_pos_ = 64;
    std::uint64_t blocks_ = 0;
};

}  // namespace plain_lanes
