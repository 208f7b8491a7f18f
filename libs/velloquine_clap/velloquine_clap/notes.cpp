#include "velloquine_clap/notes.hpp"

#include <array>
#include <cmath>

#include "clap_glue/events.hpp"

namespace velloquine_clap::notes {

namespace abi = clap_glue::abi;

namespace {

constexpr std::int16_t NOTE_PORT = 0;

// Within 0 to 1 in f64, then narrowed (exactly representable bounds, no overflow). A NaN
// velocity would reach the voices as NaN gain and poison the whole output: it plays as 0.
float velocity(double v) {
    if (std::isnan(v) || v < 0.0) return 0.0f;
    if (v > 1.0) return 1.0f;
    return static_cast<float>(v);
}

}  // namespace

std::optional<NoteEvent> note_event(const abi::EventHeader& event) {
    if (const abi::NoteEvent* n = clap_glue::events::as_note(&event)) {
        // Port -1 is the wildcard and plays; channel or key -1 names no single note.
        if (n->port_index > NOTE_PORT) return std::nullopt;
        if (n->channel < 0 || n->channel >= CHANNELS || n->key < 0 || n->key >= KEYS) return std::nullopt;
        const auto channel = static_cast<std::uint8_t>(n->channel);
        const auto key = static_cast<std::uint8_t>(n->key);
        switch (event.type) {
            case abi::EVENT_NOTE_ON: return NoteEvent::note_on(channel, key, velocity(n->velocity));
            case abi::EVENT_NOTE_OFF: return NoteEvent::note_off(channel, key, velocity(n->velocity));
            case abi::EVENT_NOTE_CHOKE: return NoteEvent::note_off(channel, key, 0.0f);
            default: return std::nullopt;  // note end: the host's report, not a request
        }
    }
    if (const abi::MidiEvent* m = clap_glue::events::as_midi(&event)) {
        if (m->port_index != static_cast<std::uint16_t>(NOTE_PORT)) return std::nullopt;
        return NoteEvent::from_midi(std::array<std::uint8_t, 3>{m->data[0], m->data[1], m->data[2]});
    }
    return std::nullopt;
}

std::optional<Release> wildcard_release(const abi::EventHeader& event) {
    if (event.type != abi::EVENT_NOTE_OFF && event.type != abi::EVENT_NOTE_CHOKE) return std::nullopt;
    const abi::NoteEvent* n = clap_glue::events::as_note(&event);
    if (n == nullptr || n->port_index > NOTE_PORT) return std::nullopt;
    if (n->channel != -1 && n->key != -1) return std::nullopt;  // one note, or none: note_event's
    if (n->channel < -1 || n->channel >= CHANNELS || n->key < -1 || n->key >= KEYS) return std::nullopt;
    Release r;
    r.channel = n->channel;
    r.key = n->key;
    r.note_id = n->note_id < 0 ? -1 : n->note_id;
    r.velocity = event.type == abi::EVENT_NOTE_CHOKE ? 0.0f : velocity(n->velocity);
    return r;
}

std::int32_t HeldNotes::note_id_of(const abi::EventHeader& event) {
    const abi::NoteEvent* n = clap_glue::events::as_note(&event);
    return n == nullptr || n->note_id < 0 ? -1 : n->note_id;
}

}  // namespace velloquine_clap::notes
