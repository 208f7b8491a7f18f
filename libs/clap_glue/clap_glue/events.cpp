/*
 * Turns the host's raw event records into typed pointers, and builds records to send back. An
 * incoming header passes through is_core and a type test before typed casts it, so the result
 * points into the same record, not a copy. Outgoing events take the reverse path: core_header
 * fills the header of a complete local record, and push gives that header's address to the host.
 * The list classes keep nothing but the list pointer.
 */
#include "clap_glue/events.hpp"

namespace clap_glue::events {

namespace {

// The null test has to come first because the others read the header. A record larger than
// min_size passes, so extra trailing fields do no harm.
bool is_core(const abi::EventHeader* e, std::uint32_t min_size) {
    return e != nullptr && e->space_id == abi::CORE_EVENT_SPACE_ID && e->size >= min_size;
}

template <typename Record>
const Record* typed(const abi::EventHeader* e) {
    // Nothing is checked here: callers must have matched type and size first. The cast relies on
    // the header standing at the start of Record.
    return reinterpret_cast<const Record*>(e);
}

}  // namespace

std::uint32_t InputEventList::size() const {
    // A list that can count but has no get reports 0, so loops over it never start.
    if (list_ == nullptr || list_->size == nullptr || list_->get == nullptr) return 0;
    return list_->size(list_);
}

const abi::EventHeader* InputEventList::get(std::uint32_t index) const {
    // With 3 events, index 3 gives null. The count is asked of the host again on every call.
    if (list_ == nullptr || list_->get == nullptr || index >= size()) return nullptr;
    return list_->get(list_, index);
}

const abi::NoteEvent* as_note(const abi::EventHeader* e) {
    if (!is_core(e, sizeof(abi::NoteEvent))) return nullptr;
    // These four types share one record layout, so the single size check above covers them.
    switch (e->type) {
        case abi::EVENT_NOTE_ON:
        case abi::EVENT_NOTE_OFF:
        case abi::EVENT_NOTE_CHOKE:
        case abi::EVENT_NOTE_END: return typed<abi::NoteEvent>(e);
        default: return nullptr;
    }
}

const abi::NoteExpressionEvent* as_note_expression(const abi::EventHeader* e) {
    if (!is_core(e, sizeof(abi::NoteExpressionEvent)) || e->type != abi::EVENT_NOTE_EXPRESSION) return nullptr;
    return typed<abi::NoteExpressionEvent>(e);
}

const abi::ParamValueEvent* as_param_value(const abi::EventHeader* e) {
    if (!is_core(e, sizeof(abi::ParamValueEvent)) || e->type != abi::EVENT_PARAM_VALUE) return nullptr;
    return typed<abi::ParamValueEvent>(e);
}

const abi::ParamGestureEvent* as_param_gesture(const abi::EventHeader* e) {
    if (!is_core(e, sizeof(abi::ParamGestureEvent))) return nullptr;
    if (e->type != abi::EVENT_PARAM_GESTURE_BEGIN && e->type != abi::EVENT_PARAM_GESTURE_END) return nullptr;
    return typed<abi::ParamGestureEvent>(e);
}

const abi::TransportEvent* as_transport(const abi::EventHeader* e) {
    if (!is_core(e, sizeof(abi::TransportEvent)) || e->type != abi::EVENT_TRANSPORT) return nullptr;
    return typed<abi::TransportEvent>(e);
}

const abi::MidiEvent* as_midi(const abi::EventHeader* e) {
    // The record's last byte is padding; a host may count only the bytes it uses.
    constexpr std::uint32_t used = offsetof(abi::MidiEvent, data) + 3;
    if (!is_core(e, used) || e->type != abi::EVENT_MIDI) return nullptr;
    return typed<abi::MidiEvent>(e);
}

abi::EventHeader core_header(std::uint16_t type, std::uint32_t size, std::uint32_t time) {
    return abi::EventHeader{size, time, abi::CORE_EVENT_SPACE_ID, type, 0};
}

bool OutputEventList::push(const abi::EventHeader& event) const {
    if (list_ == nullptr || list_->try_push == nullptr) return false;
    // Only the header's address crosses over, and the host reads the rest of the record from
    // there. The header must therefore sit inside a full record of header.size bytes; a detached
    // copy would be read past its end.
    return list_->try_push(list_, &event);
}

abi::ParamValueEvent param_value_event(std::uint32_t time, abi::Id param_id, double value) {
    abi::ParamValueEvent e{};
    e.header = core_header(abi::EVENT_PARAM_VALUE, sizeof(e), time);
    e.param_id = param_id;
    e.cookie = nullptr;
    // The fields from here to key use -1 as the wildcard; the zeros left by e{} would instead
    // address note 0, port 0, channel 0 and key 0.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

bool OutputEventList::push_param_value(std::uint32_t time, abi::Id param_id, double value) const {
    const abi::ParamValueEvent e = param_value_event(time, param_id, value);
    return push(e.header);
}

bool OutputEventList::push_gesture(std::uint32_t time, abi::Id param_id, bool begin) const {
    abi::ParamGestureEvent e{};
    // The size is that of the whole gesture record, not of the header alone.
    e.header = core_header(begin ? abi::EVENT_PARAM_GESTURE_BEGIN : abi::EVENT_PARAM_GESTURE_END, sizeof(e), time);
    e.param_id = param_id;
    return push(e.header);
}

}  // namespace clap_glue::events
