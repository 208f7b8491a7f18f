#pragma once
// The host's note input as the engine's note events. CLAP notes are taken on port 0 or
// the wildcard port, on channels 0 to 15 and keys 0 to 127; MIDI only on port 0 (the one
// note port). Everything else, and every other kind of event, gives no note event.

#include <optional>

#include "clap_glue/abi.hpp"
#include "velloquine_bridge/note.hpp"

namespace velloquine_clap::notes {

using velloquine_bridge::note::NoteEvent;

// Note on and off keep their velocity clamped to 0 to 1 (a NaN velocity counts as 0);
// a choke is a note off with velocity 0; MIDI goes through NoteEvent::from_midi.
// Allocation-free, for the audio thread.
std::optional<NoteEvent> note_event(const clap_glue::abi::EventHeader& event);

}  // namespace velloquine_clap::notes
