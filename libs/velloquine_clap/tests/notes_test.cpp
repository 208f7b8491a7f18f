/*
 * Feeds host note and MIDI events to note_event, which turns one event into at most one engine
 * note, and to HeldNotes, which remembers sounding notes so that a wildcard release can be
 * expanded into a note off per match. The note_event tests put events in an EventList, read them
 * back and compare the optional result. The HeldNotes tests share the Held fixture, which plays
 * four notes first and then records what a later event hands to the callback. In the CLAP note
 * records, -1 is the wildcard for port, channel, key and note id.
 */
#include "velloquine_clap/notes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "clap_glue/events.hpp"
#include "lumintrope_host/event_list.hpp"

namespace velloquine_clap::notes {
namespace {

namespace abi = clap_glue::abi;
using lumintrope_host::event_list::EventList;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(NoteEventTest, HostNotesBecomeEngineNotesOnlyWhereTheyNameOneNote) {
    struct Case {
        const char* name;
        std::uint16_t type;
        std::int16_t port, channel, key;
        double velocity;
        std::optional<NoteEvent> expected;
    };
    const std::vector<Case> cases = {
        {"note on", abi::EVENT_NOTE_ON, 0, 0, 60, 0.5, NoteEvent::note_on(0, 60, 0.5f)},
        {"wildcard port plays", abi::EVENT_NOTE_ON, -1, 0, 60, 0.5, NoteEvent::note_on(0, 60, 0.5f)},
        {"last channel and key", abi::EVENT_NOTE_ON, 0, 15, 127, 1.0, NoteEvent::note_on(15, 127, 1.0f)},
        {"second port", abi::EVENT_NOTE_ON, 1, 0, 60, 0.5, std::nullopt},
        {"wildcard channel", abi::EVENT_NOTE_ON, 0, -1, 60, 0.5, std::nullopt},
        {"channel 16", abi::EVENT_NOTE_ON, 0, 16, 60, 0.5, std::nullopt},
        {"wildcard key", abi::EVENT_NOTE_OFF, 0, 0, -1, 0.5, std::nullopt},
        {"key 128", abi::EVENT_NOTE_ON, 0, 0, 128, 0.5, std::nullopt},
        {"velocity above 1", abi::EVENT_NOTE_ON, 0, 0, 60, 1.7, NoteEvent::note_on(0, 60, 1.0f)},
        {"velocity below 0", abi::EVENT_NOTE_ON, 0, 0, 60, -0.2, NoteEvent::note_on(0, 60, 0.0f)},
        {"NaN velocity plays silent", abi::EVENT_NOTE_ON, 0, 0, 60, NaN, NoteEvent::note_on(0, 60, 0.0f)},
        {"velocity 0 stays a note on", abi::EVENT_NOTE_ON, 0, 0, 60, 0.0, NoteEvent::note_on(0, 60, 0.0f)},
        {"narrowed to f32", abi::EVENT_NOTE_ON, 0, 0, 60, 0.1, NoteEvent::note_on(0, 60, 0.1f)},
        {"note off keeps its velocity", abi::EVENT_NOTE_OFF, 0, 2, 61, 0.25, NoteEvent::note_off(2, 61, 0.25f)},
        {"choke is a silent note off", abi::EVENT_NOTE_CHOKE, -1, 3, 62, 0.9, NoteEvent::note_off(3, 62, 0.0f)},
        {"note end", abi::EVENT_NOTE_END, 0, 0, 60, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        EventList in;
        in.note(c.type, 0, c.port, c.channel, c.key, c.velocity);
        EXPECT_EQ(note_event(*in.list().get(0)), c.expected) << c.name;
    }
}

// The low half of the status byte is the channel, so 0x91 plays on channel 1. Velocity is divided
// by 127: 127 gives 1.0 and 64 gives about 0.504. A MIDI note on with velocity 0 is a release,
// unlike a CLAP note on with velocity 0, which the test above keeps as a note on.
TEST(NoteEventTest, MidiOnlyOnTheNotePort) {
    struct Case {
        const char* name;
        std::uint16_t port;
        std::uint8_t bytes[3];
        std::optional<NoteEvent> expected;
    };
    const std::vector<Case> cases = {
        {"note on", 0, {0x91, 60, 127}, NoteEvent::note_on(1, 60, 1.0f)},
        {"velocity 0 releases", 0, {0x90, 60, 0}, NoteEvent::note_off(0, 60, 0.0f)},
        {"note off", 0, {0x80, 60, 64}, NoteEvent::note_off(0, 60, 64.0f / 127.0f)},
        {"control change passes on raw", 0, {0xB0, 64, 127}, NoteEvent::raw_midi(0xB0, 64, 127)},
        {"second port", 1, {0x90, 60, 100}, std::nullopt},
        {"no status byte", 0, {0x40, 60, 100}, std::nullopt},
    };
    for (const Case& c : cases) {
        EventList in;
        in.midi(0, c.port, c.bytes[0], c.bytes[1], c.bytes[2]);
        EXPECT_EQ(note_event(*in.list().get(0)), c.expected) << c.name;
    }
}

TEST(NoteEventTest, OtherEventsAndForeignRecordsGiveNothing) {
    EventList in;
    in.param(0, 5, 0.5);
    abi::NoteEvent foreign{};
    foreign.header = clap_glue::events::core_header(abi::EVENT_NOTE_ON, sizeof foreign, 0);
    // Type, size, key and velocity still describe a playable note on, so the event space is the
    // one thing that can reject this record. Type numbers have a meaning only within their own
    // space.
    foreign.header.space_id = 7;
    foreign.key = 60;
    foreign.velocity = 1.0;
    in.add(foreign);
    abi::NoteEvent short_record = foreign;
    // Back in the core space, so this copy can be refused for its stated size alone. The size has
    // to be checked before the velocity is read.
    short_record.header.space_id = abi::CORE_EVENT_SPACE_ID;
    short_record.header.size = 24;  // too short to hold a velocity
    in.add(short_record);
    abi::TransportEvent transport{};
    transport.header = clap_glue::events::core_header(abi::EVENT_TRANSPORT, sizeof transport, 0);
    in.add(transport);
    for (std::uint32_t i = 0; i < in.list().size(); ++i) EXPECT_EQ(note_event(*in.list().get(i)), std::nullopt) << i;
}

// Four held notes: two with the same key on channels 0 and 1, one more on channel 1, and
// one from MIDI (no note id) on channel 2.
struct Held {
    HeldNotes held;
    // Notes in the order the callback received them. The comparisons below depend on that order.
    std::vector<NoteEvent> played;

    Held() {
        EventList in;
        note(in, abi::EVENT_NOTE_ON, 1, 0, 0, 60, 0.8);
        note(in, abi::EVENT_NOTE_ON, 2, 0, 1, 60, 0.8);
        note(in, abi::EVENT_NOTE_ON, 3, 0, 1, 64, 0.8);
        in.midi(0, 0, 0x92, 67, 100);
        // Each setup event names a single note, so apply must report true for all four. Clearing
        // the record afterwards leaves the notes held but keeps their note ons out of what release
        // returns.
        for (std::uint32_t i = 0; i < in.list().size(); ++i) EXPECT_TRUE(apply(*in.list().get(i)));
        played.clear();
    }
    // Fills the record by hand because the wildcard tests need a note id, which the
    // EventList::note call used above has no argument for.
    static void note(EventList& in, std::uint16_t type, std::int32_t id, std::int16_t port, std::int16_t channel,
                     std::int16_t key, double velocity) {
        abi::NoteEvent e{};
        e.header = clap_glue::events::core_header(type, sizeof e, 0);
        e.note_id = id;
        e.port_index = port;
        e.channel = channel;
        e.key = key;
        e.velocity = velocity;
        in.add(e);
    }
    bool apply(const abi::EventHeader& e) {
        return held.apply(e, [this](const NoteEvent& n) { played.push_back(n); });
    }
    // Clears the record before applying the event, so the result holds what this one event
    // released and nothing from an earlier call. The bool from apply is dropped; callers judge by
    // the returned notes.
    std::vector<NoteEvent> release(std::uint16_t type, std::int32_t id, std::int16_t port, std::int16_t channel,
                                   std::int16_t key, double velocity = 0.5) {
        EventList in;
        note(in, type, id, port, channel, key, velocity);
        played.clear();
        apply(*in.list().get(0));
        return played;
    }
};

// A held note is released when it agrees with all the fields that are not -1. With id -1, channel
// 1 and key -1, the notes on keys 60 and 64 of channel 1 match; with id 2 and key 64 nothing does,
// since id 2 was played on key 60. Releases come out in the order the notes were played. A choke
// replaces the event's velocity of 0.5 with 0.
TEST(HeldNotesTest, WildcardNoteOffsAndChokesReleaseTheHeldNotesTheyMatch) {
    const NoteEvent off0_60 = NoteEvent::note_off(0, 60, 0.5f), off1_60 = NoteEvent::note_off(1, 60, 0.5f),
                    off1_64 = NoteEvent::note_off(1, 64, 0.5f), off2_67 = NoteEvent::note_off(2, 67, 0.5f);
    struct Case {
        const char* name;
        std::uint16_t type;
        std::int32_t id;
        std::int16_t port, channel, key;
        std::vector<NoteEvent> released;
    };
    const std::vector<Case> cases = {
        {"note id only", abi::EVENT_NOTE_OFF, 2, 0, -1, -1, {off1_60}},
        {"note id on the wildcard port", abi::EVENT_NOTE_OFF, 3, -1, -1, -1, {off1_64}},
        {"note id with its key", abi::EVENT_NOTE_OFF, 2, 0, -1, 60, {off1_60}},
        {"note id with another key", abi::EVENT_NOTE_OFF, 2, 0, -1, 64, {}},
        {"note id nobody holds", abi::EVENT_NOTE_OFF, 9, 0, -1, -1, {}},
        {"key 60 on any channel", abi::EVENT_NOTE_OFF, -1, 0, -1, 60, {off0_60, off1_60}},
        {"any key on channel 1", abi::EVENT_NOTE_OFF, -1, 0, 1, -1, {off1_60, off1_64}},
        {"note off of everything", abi::EVENT_NOTE_OFF, -1, -1, -1, -1, {off0_60, off1_60, off1_64, off2_67}},
        {"choke of everything",
         abi::EVENT_NOTE_CHOKE,
         -1,
         -1,
         -1,
         -1,
         {NoteEvent::note_off(0, 60, 0.0f), NoteEvent::note_off(1, 60, 0.0f), NoteEvent::note_off(1, 64, 0.0f),
          NoteEvent::note_off(2, 67, 0.0f)}},
        {"second port", abi::EVENT_NOTE_OFF, -1, 1, -1, -1, {}},
        {"channel out of range", abi::EVENT_NOTE_OFF, -1, 0, 16, -1, {}},
        {"a note on stays dropped", abi::EVENT_NOTE_ON, 5, 0, -1, 60, {}},
    };
    for (const Case& c : cases) {
        // A new fixture per case, since the releases of one case would otherwise shrink the set
        // the next one matches against.
        Held h;
        EXPECT_EQ(h.release(c.type, c.id, c.port, c.channel, c.key), c.released) << c.name;
        // What was released is no longer held: the same event again releases nothing.
        EXPECT_EQ(h.release(c.type, c.id, c.port, c.channel, c.key), std::vector<NoteEvent>{}) << c.name;
    }
}

// A note off that names one note must remove it from the held set as well as play it. Key 60 on
// channel 0 and key 67 on channel 2 are released singly, so the wildcard that follows finds the
// two notes of channel 1 and does not release the others a second time.
TEST(HeldNotesTest, SingleNoteOffsAndAResetForgetTheirNotes) {
    Held h;
    EXPECT_EQ(h.release(abi::EVENT_NOTE_OFF, -1, 0, 0, 60), std::vector<NoteEvent>{NoteEvent::note_off(0, 60, 0.5f)});
    EventList in;
    in.midi(0, 0, 0x92, 67, 0);  // MIDI velocity 0: a note off
    ASSERT_TRUE(h.apply(*in.list().get(0)));
    EXPECT_EQ(h.release(abi::EVENT_NOTE_OFF, -1, -1, -1, -1),
              (std::vector<NoteEvent>{NoteEvent::note_off(1, 60, 0.5f), NoteEvent::note_off(1, 64, 0.5f)}));
    Held reset;
    // Takes no callback, so the notes are forgotten without note offs being played for them.
    reset.held.clear();
    EXPECT_EQ(reset.release(abi::EVENT_NOTE_CHOKE, -1, -1, -1, -1), std::vector<NoteEvent>{});
}

}  // namespace
}  // namespace velloquine_clap::notes
