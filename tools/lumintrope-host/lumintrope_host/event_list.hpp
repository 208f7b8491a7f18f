/*
 * Copies event records of different types into equal slots and presents them to a plug-in through
 * the C callback table in list_. The helpers fill in a record with its core header and pass it to
 * add, which stores its bytes; size and get find the object again through the table's ctx pointer.
 * Nothing sorts or checks times, so a test can also hand over a badly ordered list.
 */
#pragma once
// A host input event list built event by event: any kind of event, kept in the order
// added (sorted or not, as a host may hand it over). Reading it never allocates, so a
// list built on the main thread can be handed to a plug-in's audio thread.

#include <cstdint>
#include <cstring>
#include <vector>

#include "clap_glue/abi.hpp"
#include "clap_glue/events.hpp"

namespace lumintrope_host::event_list {

class EventList {
public:
    EventList() { events_.reserve(64); }
    // list_ carries this object's address as its ctx, so a copy would go on reading the events of
    // the object it came from.
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Record has to be a plain struct that begins with an event header, because get hands the
    // stored bytes back as an EventHeader. Going beyond the reserved 64 slots may move the
    // storage, so pointers taken from get do not outlast further adds.
    template <typename Record>
    EventList& add(const Record& record) {
        static_assert(sizeof(Record) <= sizeof(Slot::bytes));
        Slot s{};
        std::memcpy(s.bytes, &record, sizeof record);
        events_.push_back(s);
        return *this;
    }

    EventList& note(std::uint16_t type, std::uint32_t time, std::int16_t port, std::int16_t channel, std::int16_t key,
                    double velocity) {
        clap_glue::abi::NoteEvent e{};
        e.header = clap_glue::events::core_header(type, sizeof e, time);
        // In CLAP, -1 means no note id was given, which leaves port, channel and key to identify
        // the note.
        e.note_id = -1;
        e.port_index = port;
        e.channel = channel;
        e.key = key;
        e.velocity = velocity;
        return add(e);
    }
    EventList& note_on(std::uint32_t time, std::int16_t key, double velocity = 0.8) {
        return note(clap_glue::abi::EVENT_NOTE_ON, time, 0, 0, key, velocity);
    }
    EventList& note_off(std::uint32_t time, std::int16_t key) {
        return note(clap_glue::abi::EVENT_NOTE_OFF, time, 0, 0, key, 0.0);
    }
    EventList& midi(std::uint32_t time, std::uint16_t port, std::uint8_t status, std::uint8_t data1,
                    std::uint8_t data2) {
        clap_glue::abi::MidiEvent e{};
        e.header = clap_glue::events::core_header(clap_glue::abi::EVENT_MIDI, sizeof e, time);
        e.port_index = port;
        e.data[0] = status;
        e.data[1] = data1;
        e.data[2] = data2;
        return add(e);
    }
    EventList& param(std::uint32_t time, clap_glue::abi::Id id, double value) {
        return add(clap_glue::events::param_value_event(time, id, value));
    }

    const clap_glue::abi::InputEvents* raw() const { return &list_; }
    clap_glue::events::InputEventList list() const { return clap_glue::events::InputEventList(&list_); }
    void clear() { events_.clear(); }

private:
    struct Slot {
        // The alignment lets the bytes be read in place as event structs with 64-bit members such
        // as a double.
        alignas(8) unsigned char bytes[128];
    };

    static std::uint32_t size(const clap_glue::abi::InputEvents* l) {
        return static_cast<std::uint32_t>(static_cast<const EventList*>(l->ctx)->events_.size());
    }
    static const clap_glue::abi::EventHeader* get(const clap_glue::abi::InputEvents* l, std::uint32_t i) {
        const auto& slots = static_cast<const EventList*>(l->ctx)->events_;
        return i < slots.size() ? reinterpret_cast<const clap_glue::abi::EventHeader*>(slots[i].bytes) : nullptr;
    }

    std::vector<Slot> events_;
    clap_glue::abi::InputEvents list_{this, &size, &get};
};

}  // namespace lumintrope_host::event_list
