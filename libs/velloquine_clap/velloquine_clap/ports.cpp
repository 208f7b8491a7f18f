/*
 * Describes a fixed port layout to the host: the counts say which side has a port, and the info
 * functions fill the record for index 0 on that side only.
 */
#include "velloquine_clap/ports.hpp"

#include <cstring>

namespace velloquine_clap::ports {

namespace abi = clap_glue::abi;

namespace {

constexpr char NOTE_PORT_NAME[] = "notes";
constexpr char AUDIO_PORT_NAME[] = "main";
static_assert(sizeof NOTE_PORT_NAME <= abi::NAME_SIZE && sizeof AUDIO_PORT_NAME <= abi::NAME_SIZE);

template <std::size_t N>
void set_name(char (&field)[abi::NAME_SIZE], const char (&name)[N]) {
    // Clears the whole field first so no old bytes remain after the name; N counts the terminating
    // NUL, so "notes" copies 6 bytes.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name, N);
}

}  // namespace

std::uint32_t note_ports_count(bool is_input) { return is_input ? 1 : 0; }

bool note_port_info(std::uint32_t index, bool is_input, abi::NotePortInfo& info) {
    if (!is_input || index != 0) return false;
    info.id = 0;
    info.supported_dialects = abi::NOTE_DIALECT_CLAP | abi::NOTE_DIALECT_MIDI;
    info.preferred_dialect = abi::NOTE_DIALECT_CLAP;
    set_name(info.name, NOTE_PORT_NAME);
    return true;
}

std::uint32_t audio_ports_count(bool is_input) { return is_input ? 0 : 1; }

bool audio_port_info(std::uint32_t index, bool is_input, abi::AudioPortInfo& info) {
    if (is_input || index != 0) return false;
    info.id = 0;
    set_name(info.name, AUDIO_PORT_NAME);
    info.flags = abi::AUDIO_PORT_IS_MAIN;
    info.channel_count = 2;
    info.port_type = abi::PORT_STEREO;
    // No input port exists that this output could share a buffer with.
    info.in_place_pair = abi::INVALID_ID;
    return true;
}

}  // namespace velloquine_clap::ports
