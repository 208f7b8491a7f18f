#pragma once
// The note input the shell hands the engine: a small tagged record built from the host's
// note events or from raw MIDI bytes, passed by value on the audio thread.

#include <array>
#include <cstdint>
#include <optional>

namespace velloquine_bridge::note {

// The tag values are fixed: 0 note on, 1 note off, 2 pitch bend, 3 raw MIDI.
enum class NoteKind : std::uint8_t { NoteOn = 0, NoteOff = 1, PitchBend = 2, RawMidi = 3 };

// Which fields hold meaning depends on the kind:
//   NoteOn, NoteOff  channel (0-15), key (0-127), velocity (0-1)
//   PitchBend        channel, value (raw 14 bits, centre 8192), bend (-1 to 1)
//   RawMidi          status, data1, data2 exactly as received
// The other fields stay 0, so == compares events.
struct NoteEvent {
    NoteKind kind = NoteKind::NoteOn;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint16_t value = 0;
    float velocity = 0.f;
    float bend = 0.f;

    static NoteEvent note_on(std::uint8_t channel, std::uint8_t key, float velocity);
    static NoteEvent note_off(std::uint8_t channel, std::uint8_t key, float velocity);
    static NoteEvent pitch_bend(std::uint8_t channel, std::uint16_t value, float bend);
    static NoteEvent raw_midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

    // Three MIDI bytes (status, data1, data2): notes and pitch bend become their kinds
    // (a note on of velocity 0 is a note off), any other status byte is passed on as raw
    // MIDI, and bytes without a status byte first give no event.
    static std::optional<NoteEvent> from_midi(std::array<std::uint8_t, 3> bytes);

    friend bool operator==(const NoteEvent&, const NoteEvent&) = default;
};

}  // namespace velloquine_bridge::note

namespace velloquine_bridge::engine {
using note::NoteEvent;
}
