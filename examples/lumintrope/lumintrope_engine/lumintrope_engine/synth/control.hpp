#pragma once
// The synth's control and display: `render` cuts the host's pieces at the 64-sample
// control blocks, and every block's control update moves the envelopes, LFOs, walks and
// drift, compiles each lane's curve for its pitch and morph, and keeps the display
// stack's curves and points for the editor. Synth::render, control_update,
// update_stack, update_display and display_fallback (declared in synth.hpp) are defined
// beside this header in synth/control.cpp. Private to the engine (see synth/lfo.hpp).

#include <cstdint>

namespace lumintrope_engine::synth::control {

// A lane's phase increment for a pitch in cents relative to the reference key, at most
// half a cycle per sample.
std::uint32_t phase_inc(float cents, float sample_rate);

}  // namespace lumintrope_engine::synth::control
