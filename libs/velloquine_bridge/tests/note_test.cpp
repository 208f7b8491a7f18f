#include "velloquine_bridge/note.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

namespace {

using velloquine_bridge::note::NoteEvent;

struct MidiCase {
    std::array<std::uint8_t, 3> bytes;
    std::optional<NoteEvent> expected;
};

TEST(FromMidi, TurnsThreeBytesIntoTheirEvent) {
    const MidiCase cases[] = {
        // No status byte first: nothing, whatever follows.
        {{0x40, 0x3C, 0x64}, std::nullopt},
        {{0x00, 0x00, 0x00}, std::nullopt},
        {{0x7F, 0x90, 0x7F}, std::nullopt},
        // Notes: channel from the low nibble, data bytes masked to seven bits.
        {{0x93, 0x3C, 0x00}, NoteEvent::note_off(3, 60, 0.f)},
        {{0x90, 0xBC, 0xFF}, NoteEvent::note_on(0, 60, 1.f)},
        {{0x9F, 0x7F, 0x01}, NoteEvent::note_on(15, 127, 1.f / 127.f)},
        {{0x91, 0x00, 0x80}, NoteEvent::note_off(1, 0, 0.f)},  // velocity 0 after masking
        {{0x85, 0x45, 0x40}, NoteEvent::note_off(5, 69, 64.f / 127.f)},
        {{0x80, 0xC5, 0xFF}, NoteEvent::note_off(0, 69, 1.f)},
        // Pitch bend: exactly -1, 0 and +1 at the ends and the centre.
        {{0xE0, 0x00, 0x00}, NoteEvent::pitch_bend(0, 0, -1.f)},
        {{0xE2, 0x00, 0x40}, NoteEvent::pitch_bend(2, 8192, 0.f)},
        {{0xEF, 0x7F, 0x7F}, NoteEvent::pitch_bend(15, 16383, 1.f)},
        {{0xE0, 0x7F, 0x3F}, NoteEvent::pitch_bend(0, 8191, -1.f / 8192.f)},
        {{0xE0, 0x01, 0x40}, NoteEvent::pitch_bend(0, 8193, 1.f / 8191.f)},
        {{0xE0, 0xFF, 0xFF}, NoteEvent::pitch_bend(0, 16383, 1.f)},
        // Everything else with a status byte passes through unchanged, data bits included.
        {{0xB0, 64, 127}, NoteEvent::raw_midi(0xB0, 64, 127)},
        {{0xF8, 0, 0}, NoteEvent::raw_midi(0xF8, 0, 0)},
        {{0xC3, 0x85, 0xFF}, NoteEvent::raw_midi(0xC3, 0x85, 0xFF)},
        {{0xA0, 60, 100}, NoteEvent::raw_midi(0xA0, 60, 100)},
        {{0xD1, 90, 0}, NoteEvent::raw_midi(0xD1, 90, 0)},
    };
    for (const MidiCase& c : cases) {
        const auto got = NoteEvent::from_midi(c.bytes);
        EXPECT_EQ(got, c.expected) << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]);
    }
}

}  // namespace
