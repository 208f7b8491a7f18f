#pragma once
// The synth's LFOs: the six shapes, LFO 1 of every lane of a stack and the shared LFO 2.
// What synth.hpp declares for them (Lfo::advance, lfo_rate, lfo_output,
// lfo_restart_phase, Stack::advance_lfo1, the Synth's LFO members) is defined beside this
// header in synth/lfo.cpp; this header holds what the synth's other pieces call.
// Private to the engine, like every header under lumintrope_engine/synth/: only the
// engine's own sources include them.

#include <array>

#include "lumintrope_engine/synth.hpp"

namespace lumintrope_engine::synth::lfo {

// LFO 1 of every stack, idle ones included, for one control block (eight lanes side by
// side on the AVX2 path, the same values as lane by lane).
void advance_lane_lfos(std::array<Stack, STACKS>& stacks, float rate, const Lfo1Params& lfo1, float dt);

}  // namespace lumintrope_engine::synth::lfo
