#pragma once
// Reading the host's input events and pushing output events, allocation-free and safe
// on the audio thread.
//
// Input events are read through typed accessors that check the event space, the type
// and the record size, so a short or foreign event is never read past its end.
// `for_each_batch` walks a block's events in order and splits the block at their sample
// times: all events at one time are handed over together, then the audio up to the next
// event time is rendered.

#include <cstdint>

#include "clap_glue/abi.hpp"

namespace clap_glue::events {

// A null-safe view of the host's input list.
class InputEventList {
public:
    explicit InputEventList(const abi::InputEvents* list) : list_(list) {}

    std::uint32_t size() const;
    // Null for an index past the end or when the host answers null.
    const abi::EventHeader* get(std::uint32_t index) const;

private:
    const abi::InputEvents* list_;
};

// The typed record of an event, or null when the event is not of that kind (another
// space, another type, or a record shorter than the kind's).
const abi::NoteEvent* as_note(const abi::EventHeader* e);  // on, off, choke, end
const abi::NoteExpressionEvent* as_note_expression(const abi::EventHeader* e);
const abi::ParamValueEvent* as_param_value(const abi::EventHeader* e);
const abi::ParamGestureEvent* as_param_gesture(const abi::EventHeader* e);  // begin, end
const abi::TransportEvent* as_transport(const abi::EventHeader* e);
const abi::MidiEvent* as_midi(const abi::EventHeader* e);

// Walks the events of a block of `frames` samples in list order.
//   on_event(const abi::EventHeader&)             for each event
//   on_render(std::uint32_t from, std::uint32_t to) for each stretch between event times
// An event time before the previous one (a host that does not sort) is taken as the
// previous time, so no sample is rendered twice; a time at or past the block's end is
// taken as the end: the event is still handed over, after the last stretch. A null entry
// in the list is skipped. The stretches cover [0, frames) exactly once, in order, never
// empty. Allocation-free.
template <typename OnEvent, typename OnRender>
void for_each_batch(const InputEventList& in, std::uint32_t frames, OnEvent&& on_event, OnRender&& on_render) {
    std::uint32_t cursor = 0;
    const std::uint32_t n = in.size();
    for (std::uint32_t i = 0; i < n; ++i) {
        const abi::EventHeader* e = in.get(i);
        if (e == nullptr) continue;
        std::uint32_t t = e->time < cursor ? cursor : e->time;
        if (t > frames) t = frames;
        if (t > cursor) {
            on_render(cursor, t);
            cursor = t;
        }
        on_event(*e);
    }
    if (cursor < frames) on_render(cursor, frames);
}

// A null-safe handle on the host's output list. Every push answers whether the host
// took the event.
class OutputEventList {
public:
    explicit OutputEventList(const abi::OutputEvents* list) : list_(list) {}

    bool push(const abi::EventHeader& event) const;
    bool push_param_value(std::uint32_t time, abi::Id param_id, double value) const;
    bool push_gesture(std::uint32_t time, abi::Id param_id, bool begin) const;

private:
    const abi::OutputEvents* list_;
};

// The header of a core event of type `type` whose record has `size` bytes.
abi::EventHeader core_header(std::uint16_t type, std::uint32_t size, std::uint32_t time);

// A value for the whole parameter: no cookie, and every note, port, channel and key.
abi::ParamValueEvent param_value_event(std::uint32_t time, abi::Id param_id, double value);

}  // namespace clap_glue::events
