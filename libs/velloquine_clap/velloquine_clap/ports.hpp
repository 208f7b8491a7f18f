#pragma once
// The instance's ports as the host sees them: one note input (CLAP and MIDI dialects,
// CLAP preferred), no audio input, one stereo main output, and no latency. Every request
// for a port that does not exist answers false and leaves the record untouched.

#include <cstdint>

#include "clap_glue/abi.hpp"

namespace velloquine_clap::ports {

inline constexpr std::uint32_t LATENCY_SAMPLES = 0;

std::uint32_t note_ports_count(bool is_input);
bool note_port_info(std::uint32_t index, bool is_input, clap_glue::abi::NotePortInfo& info);

std::uint32_t audio_ports_count(bool is_input);
bool audio_port_info(std::uint32_t index, bool is_input, clap_glue::abi::AudioPortInfo& info);

}  // namespace velloquine_clap::ports
