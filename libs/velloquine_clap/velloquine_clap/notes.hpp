#pragma once
// The host's note input as the engine's note events. CLAP notes are taken on port 0 or
// the wildcard port, on channels 0 to 15 and keys 0 to 127; MIDI only on port 0 (the one
// note port). Everything else, and every other kind of event, gives no note event.
//
// A host also ends notes with wildcards: a note-off carrying only the note id it gave the
// note-on, or a choke with every field -1 when the transport stops. `HeldNotes` remembers
// which notes the engine was given, so such an event releases the notes it matches.

#include <array>
#include <cstdint>
#include <optional>

#include "clap_glue/abi.hpp"
#include "velloquine_bridge/note.hpp"

namespace velloquine_clap::notes {

using velloquine_bridge::note::NoteEvent;

inline constexpr std::int16_t CHANNELS = 16;
inline constexpr std::int16_t KEYS = 128;

// Note on and off keep their velocity clamped to 0 to 1 (a NaN velocity counts as 0);
// a choke is a note off with velocity 0; MIDI goes through NoteEvent::from_midi.
// Allocation-free, for the audio thread.
std::optional<NoteEvent> note_event(const clap_glue::abi::EventHeader& event);

// A note-off or choke that names no single note: channel -1 stands for every channel,
// key -1 for every key, and a note id of 0 or more limits it to the note started with
// that id. Velocity as `note_event` gives it (0 for a choke).
struct Release {
    std::int16_t channel = -1;
    std::int16_t key = -1;
    std::int32_t note_id = -1;
    float velocity = 0.0f;
};

// The release a note-off or choke on the note port asks for when its channel or key (or
// both) is -1; none for every other event, and for one whose channel or key is out of
// range.
std::optional<Release> wildcard_release(const clap_glue::abi::EventHeader& event);

// The notes the engine was given and has not been told to release, each with the note
// id the host gave it (-1 for none, and for MIDI), by channel and key. A fixed table, so
// the audio thread can keep it.
class HeldNotes {
public:
    HeldNotes() { clear(); }

    // Hands the engine's note events for one host event to `play` (called with a
    // NoteEvent) and answers whether the event was one the notes take: a single note, a
    // MIDI message, or a wildcard release (which releases every held note it matches).
    template <typename Play>
    bool apply(const clap_glue::abi::EventHeader& event, Play&& play) {
        if (const auto release = wildcard_release(event)) {
            for (std::int16_t c = 0; c < CHANNELS; ++c) {
                if (release->channel >= 0 && release->channel != c) continue;
                for (std::int16_t k = 0; k < KEYS; ++k) {
                    if (release->key >= 0 && release->key != k) continue;
                    std::int32_t& id = ids_[slot(c, k)];
                    if (id == FREE || (release->note_id >= 0 && id != release->note_id)) continue;
                    id = FREE;
                    play(NoteEvent::note_off(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(k),
                                             release->velocity));
                }
            }
            return true;
        }
        const auto note = note_event(event);
        if (!note) return false;
        if (note->kind == velloquine_bridge::note::NoteKind::NoteOn) {
            ids_[slot(note->channel, note->key)] = note_id_of(event);
        } else if (note->kind == velloquine_bridge::note::NoteKind::NoteOff) {
            ids_[slot(note->channel, note->key)] = FREE;
        }
        play(*note);
        return true;
    }

    // Forgets every note (the engine was reset).
    void clear() { ids_.fill(FREE); }

private:
    static constexpr std::int32_t FREE = INT32_MIN;
    static std::size_t slot(int channel, int key) { return static_cast<std::size_t>(channel * KEYS + key); }
    // The CLAP note id of a note-on, -1 for none (any negative id) and for MIDI.
    static std::int32_t note_id_of(const clap_glue::abi::EventHeader& event);

    std::array<std::int32_t, static_cast<std::size_t>(CHANNELS) * KEYS> ids_{};
};

}  // namespace velloquine_clap::notes
