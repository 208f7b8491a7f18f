/*
 * Passes stereo audio through the effects chain chunk by chunk, by way of scratch copies. The
 * chunk count is settled first from all four lengths, and the offsets in the loop rely on it.
 */
#include "lumintrope_engine/fx.hpp"

#include <algorithm>

#include "base/error.hpp"

namespace lumintrope_engine::fx {

namespace {

// Rounds up so that a partial chunk counts: 257 samples give 2.
std::size_t chunks_in(std::size_t len) { return (len + CHUNK - 1) / CHUNK; }

// Needs offset no greater than len, or the unsigned subtraction wraps.
std::size_t at_most_a_chunk(std::size_t len, std::size_t offset) {
    const std::size_t rest = len - offset;
    return rest < CHUNK ? rest : CHUNK;
}

}  // namespace

void Fx::process(std::span<const float> in_l, std::span<const float> in_r, std::span<float> out_l,
                 std::span<float> out_r) noexcept {
    std::size_t chunks = chunks_in(in_l.size());
    // The smallest count keeps each offset below all four lengths: with 300 samples in and 256
    // out, one chunk runs and the last 44 inputs are left.
    for (const std::size_t len : {in_r.size(), out_l.size(), out_r.size()}) {
        const std::size_t c = chunks_in(len);
        chunks = c < chunks ? c : chunks;
    }

    for (std::size_t k = 0; k < chunks; ++k) {
        const std::size_t offset = k * CHUNK;
        const std::size_t m = at_most_a_chunk(in_l.size(), offset);
        const bool same = at_most_a_chunk(in_r.size(), offset) == m;
        LUMINTROPE_ASSERT(same, "effects: input lengths differ");
        // Without assertions the chunk whose inputs differ and the rest are left out, so
        // that neither input is read past its end.
        if (!same) return;
        std::copy_n(in_l.begin() + static_cast<std::ptrdiff_t>(offset), m, scratch_l.begin());
        std::copy_n(in_r.begin() + static_cast<std::ptrdiff_t>(offset), m, scratch_r.begin());
        tail.run(limiter, std::span<float>(scratch_l).first(m), std::span<float>(scratch_r).first(m),
                 out_l.subspan(offset, at_most_a_chunk(out_l.size(), offset)),
                 out_r.subspan(offset, at_most_a_chunk(out_r.size(), offset)));
    }
}

}  // namespace lumintrope_engine::fx
