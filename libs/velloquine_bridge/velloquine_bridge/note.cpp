/*
 * Builds tagged note records, either through one factory per kind or by decoding three MIDI bytes
 * and passing the parts to those factories. Each factory starts from a default record and fills in
 * its own kind's fields, which leaves the rest at 0 for the equality test. The factories store
 * their arguments unchecked, so range limits come from the caller or from the decoder's masking.
 */
#include "velloquine_bridge/note.hpp"

#include <type_traits>

namespace velloquine_bridge::note {

static_assert(std::is_trivially_copyable_v<NoteEvent>);

namespace {

constexpr std::uint8_t STATUS_BIT = 0x80;
constexpr std::uint8_t DATA_MASK = 0x7F;
constexpr std::uint8_t NOTE_OFF = 0x8;
constexpr std::uint8_t NOTE_ON = 0x9;
constexpr std::uint8_t PITCH_BEND = 0xE;
constexpr int BEND_CENTRE = 8192;

}  // namespace

NoteEvent NoteEvent::note_on(std::uint8_t channel, std::uint8_t key, float velocity) {
    NoteEvent e;
    e.kind = NoteKind::NoteOn;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

NoteEvent NoteEvent::note_off(std::uint8_t channel, std::uint8_t key, float velocity) {
    NoteEvent e = note_on(channel, key, velocity);
    e.kind = NoteKind::NoteOff;
    return e;
}

NoteEvent NoteEvent::pitch_bend(std::uint8_t channel, std::uint16_t value, float bend) {
    NoteEvent e;
    e.kind = NoteKind::PitchBend;
    e.channel = channel;
    e.value = value;
    e.bend = bend;
    return e;
}

NoteEvent NoteEvent::raw_midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    NoteEvent e;
    e.kind = NoteKind::RawMidi;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    return e;
}

std::optional<NoteEvent> NoteEvent::from_midi(std::array<std::uint8_t, 3> bytes) {
    const auto [status, data1, data2] = bytes;
    // A status byte has its top bit set. No status is remembered between calls, so data bytes
    // alone, such as 0x3C first, give nothing.
    if ((status & STATUS_BIT) == 0) return std::nullopt;
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    const auto key = static_cast<std::uint8_t>(data1 & DATA_MASK);
    const auto velocity_byte = static_cast<std::uint8_t>(data2 & DATA_MASK);
    const float velocity = static_cast<float>(velocity_byte) / 127.f;
    switch (status >> 4) {
        case NOTE_OFF: return note_off(channel, key, velocity);
        case NOTE_ON:
            if (velocity_byte == 0) return note_off(channel, key, 0.f);
            return note_on(channel, key, velocity);
        case PITCH_BEND: {
            // The second data byte carries the high seven bits: bytes 0, 64 give 8192 and bend 0;
            // 127, 127 give 16383 and 8191/8191 = 1; 0, 0 give -1.
            const int v = (data2 & DATA_MASK) * 128 + (data1 & DATA_MASK);
            // Centre to either end is exactly one: the range above the centre is one step shorter.
            const float bend = v >= BEND_CENTRE ? static_cast<float>(v - BEND_CENTRE) / 8191.f
                                                : static_cast<float>(v - BEND_CENTRE) / 8192.f;
            return pitch_bend(channel, static_cast<std::uint16_t>(v), bend);
        }
        // Passes the bytes unmasked, with the channel still in the status.
        default: return raw_midi(status, data1, data2);
    }
}

}  // namespace velloquine_bridge::note
