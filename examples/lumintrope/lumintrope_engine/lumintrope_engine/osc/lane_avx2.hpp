#pragma once
// The single lane's AVX2 form of `Oscillator::render`: the same samples and state as the
// plain form, eight samples side by side (sixteen in its AVX-512 form). Private to the
// engine (see osc/lane_math.hpp).

#include <cstdint>
#include <span>

#include "lumintrope_engine/osc.hpp"

namespace lumintrope_engine::osc::lane_avx2 {

// Renders as `Oscillator::render` does; only on processors with AVX2, and for glides
// shorter than 2^32 samples (the longest the f64 bookkeeping is exact for). Defined in
// builds for x86-64 only.
void render_lane_avx2(Oscillator& o, std::uint32_t phase_inc, std::span<float> out);
// The same, sixteen samples side by side; only on processors with AVX-512F.
void render_lane_avx512(Oscillator& o, std::uint32_t phase_inc, std::span<float> out);

}  // namespace lumintrope_engine::osc::lane_avx2
