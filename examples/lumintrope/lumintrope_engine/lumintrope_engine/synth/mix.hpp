#pragma once
// The synth's mixing and panning: each stack's lanes rendered (side by side in banks
// where they can be) and summed into the two outputs with their pan gains and the
// block's gain ramps, mono or spread across the stereo field. Synth::mix,
// PanRamps::follow and render_spread (declared in synth.hpp) are defined beside this
// header in synth/mix.cpp; this header holds the sample-loop helpers the synth's other
// pieces share. Private to the engine (see synth/lfo.hpp).

#include <cstring>

#include "tamrix_dsp/vec.hpp"

namespace lumintrope_engine::synth::mix {

using tamrix_dsp::vec::F32x4;

// Four (or eight, inlined into AVX2 code) floats from memory and back, without alignment.
template <typename V>
__attribute__((always_inline)) inline V load_at(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
__attribute__((always_inline)) inline void store_at(float* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace lumintrope_engine::synth::mix
