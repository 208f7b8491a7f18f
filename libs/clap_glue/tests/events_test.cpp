/*
 * Checks how a block of audio is cut at event times, which records the typed accessors accept and
 * what the output list hands to a host. Two fakes play the host's lists: each stores its own
 * address as the list's ctx, and static callbacks cast it back to reach the recorded events. The
 * batching table turns the handler calls into one string, so order, sample ranges and event
 * identity are compared at once.
 */
#include "clap_glue/events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clap_glue::events {
namespace {

// A host input list over note-on events at the given times.
struct FakeInput {
    std::vector<abi::NoteEvent> notes;
    // ctx is this object's own address, so a copy would still read the notes of the object it was
    // copied from; use a FakeInput where it was built.
    abi::InputEvents list{this, &size, &get};

    explicit FakeInput(const std::vector<std::uint32_t>& times) {
        std::int16_t key = 0;
        for (std::uint32_t t : times) {
            abi::NoteEvent e{};
            e.header = core_header(abi::EVENT_NOTE_ON, sizeof(e), t);
            // Keys number the events from 0 in list order, which lets a trace tell apart events
            // that share a time.
            e.key = key++;
            notes.push_back(e);
        }
    }
    static std::uint32_t size(const abi::InputEvents* l) {
        return static_cast<std::uint32_t>(static_cast<const FakeInput*>(l->ctx)->notes.size());
    }
    static const abi::EventHeader* get(const abi::InputEvents* l, std::uint32_t i) {
        // Points into the vector, which stays valid because no note is added after the
        // constructor.
        return &static_cast<const FakeInput*>(l->ctx)->notes[i].header;
    }
};

// The batching as a trace: "r0-10" a rendered stretch, "e3" the event of key 3.
std::string trace(const std::vector<std::uint32_t>& times, std::uint32_t frames) {
    FakeInput in(times);
    std::string out;
    for_each_batch(
        InputEventList(&in.list), frames,
        [&](const abi::EventHeader& e) { out += " e" + std::to_string(as_note(&e)->key); },
        [&](std::uint32_t from, std::uint32_t to) { out += " r" + std::to_string(from) + "-" + std::to_string(to); });
    return out;
}

TEST(BatchingTest, SplitsTheBlockAtEventTimes) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> times;
        std::uint32_t frames;
        const char* expected;
    };
    // Two rows worth tracing: with times 30, 20, 60 the audio up to 30 is already rendered when 20
    // is met, so that event joins the batch at 30 and rendering never goes back. With 100 frames
    // and times 100, 150 both events follow r0-100, and no empty stretch is rendered after them.
    const std::vector<Case> cases = {
        {"no events", {}, 100, " r0-100"},
        {"an event inside the block", {100}, 256, " r0-100 e0 r100-256"},
        {"event at the start", {0}, 100, " e0 r0-100"},
        {"events sharing a time form one batch", {10, 10, 50}, 100, " r0-10 e0 e1 r10-50 e2 r50-100"},
        {"a shared time after an event at the start", {0, 40, 40, 90}, 128, " e0 r0-40 e1 e2 r40-90 e3 r90-128"},
        {"event on the last sample", {99}, 100, " r0-99 e0 r99-100"},
        {"unsorted time taken as the previous one", {30, 20, 60}, 100, " r0-30 e0 e1 r30-60 e2 r60-100"},
        {"times at or past the end come after the audio", {100, 150}, 100, " r0-100 e0 e1"},
        {"past the end after one inside: still handed over, nothing rendered after",
         {100, 300, 301},
         256,
         " r0-100 e0 r100-256 e1 e2"},
        {"empty block still hands over its events", {0, 5}, 0, " e0 e1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trace(c.times, c.frames), c.expected);
    }
}

TEST(BatchingTest, ANullListRendersTheWholeBlockAndANullEntryIsSkipped) {
    std::string out;
    const auto render = [&](std::uint32_t from, std::uint32_t to) {
        out += " r" + std::to_string(from) + "-" + std::to_string(to);
    };
    for_each_batch(
        InputEventList(nullptr), 64, [&](const abi::EventHeader&) { out += " e"; }, render);
    EXPECT_EQ(out, " r0-64");

    // A host that answers null for one entry: the others still split the block.
    FakeInput in({10, 20});
    // size still answers 2, so the batching does meet the null at index 0. The event at 10 is lost
    // with it and no longer cuts the block, which leaves r0-20, then key 1 at 20, then r20-64.
    in.list.get = [](const abi::InputEvents* l, std::uint32_t i) -> const abi::EventHeader* {
        return i == 0 ? nullptr : FakeInput::get(l, i);
    };
    out.clear();
    for_each_batch(
        InputEventList(&in.list), 64,
        [&](const abi::EventHeader& e) { out += " e" + std::to_string(as_note(&e)->key); }, render);
    EXPECT_EQ(out, " r0-20 e1 r20-64");
}

TEST(TypedEventTest, AccessorsCheckSpaceTypeAndSize) {
    abi::ParamValueEvent pv{};
    pv.header = core_header(abi::EVENT_PARAM_VALUE, sizeof(pv), 0);
    EXPECT_NE(as_param_value(&pv.header), nullptr);
    EXPECT_EQ(as_note(&pv.header), nullptr);
    EXPECT_EQ(as_param_gesture(&pv.header), nullptr);

    pv.header.size = sizeof(pv) - 8;  // shorter than the record: never read
    EXPECT_EQ(as_param_value(&pv.header), nullptr);
    // The full size is restored first, so that the foreign space is the only reason left for a
    // refusal.
    pv.header.size = sizeof(pv);
    pv.header.space_id = 7;  // another event space
    EXPECT_EQ(as_param_value(&pv.header), nullptr);

    abi::NoteEvent note{};
    // The four note types share one record, so a single accessor has to accept them all.
    for (std::uint16_t type : {abi::EVENT_NOTE_ON, abi::EVENT_NOTE_OFF, abi::EVENT_NOTE_CHOKE, abi::EVENT_NOTE_END}) {
        note.header = core_header(type, sizeof(note), 0);
        EXPECT_NE(as_note(&note.header), nullptr) << type;
    }
    // The record is still a NoteEvent and just its header names another type: the accessors decide
    // from the header. The result is only compared with null, not read through.
    note.header = core_header(abi::EVENT_NOTE_EXPRESSION, sizeof(note), 0);
    EXPECT_EQ(as_note(&note.header), nullptr);
    EXPECT_NE(as_note_expression(&note.header), nullptr);

    abi::MidiEvent midi{};
    midi.header = core_header(abi::EVENT_MIDI, sizeof(midi), 0);
    EXPECT_NE(as_midi(&midi.header), nullptr);
    abi::TransportEvent tr{};
    tr.header = core_header(abi::EVENT_TRANSPORT, sizeof(tr), 0);
    EXPECT_NE(as_transport(&tr.header), nullptr);
    EXPECT_EQ(as_midi(&tr.header), nullptr);
    EXPECT_EQ(as_note(nullptr), nullptr);
}

// Keeps copies of the pushed records, so the test can inspect them after the push has returned.
struct FakeOutput {
    std::vector<abi::ParamValueEvent> values;
    std::vector<abi::ParamGestureEvent> gestures;
    bool accept = true;
    abi::OutputEvents list{this, &push};
    static bool push(const abi::OutputEvents* l, const abi::EventHeader* e) {
        auto* self = static_cast<FakeOutput*>(l->ctx);
        // A refusing host records nothing, and its false has to come back as the result of the
        // push.
        if (!self->accept) return false;
        // Sorting through the accessors also tests the headers: a record pushed with a wrong type,
        // space or too small a size would be missing from both vectors.
        if (const auto* v = as_param_value(e)) self->values.push_back(*v);
        if (const auto* g = as_param_gesture(e)) self->gestures.push_back(*g);
        return true;
    }
};

TEST(OutputEventsTest, PushesCompleteParameterEvents) {
    FakeOutput out;
    OutputEventList list(&out.list);
    EXPECT_TRUE(list.push_gesture(3, 42, true));
    EXPECT_TRUE(list.push_param_value(3, 42, 0.25));
    EXPECT_TRUE(list.push_gesture(3, 42, false));
    ASSERT_EQ(out.values.size(), 1u);
    const abi::ParamValueEvent& v = out.values[0];
    EXPECT_EQ(v.header.time, 3u);
    EXPECT_EQ(v.header.size, sizeof(abi::ParamValueEvent));
    EXPECT_EQ(v.param_id, 42u);
    EXPECT_EQ(v.value, 0.25);
    // In CLAP, -1 in these four fields is a wildcard: the value applies to the parameter as a
    // whole, not to one note, port, channel or key.
    EXPECT_EQ(v.note_id, -1);
    EXPECT_EQ(v.port_index, -1);
    EXPECT_EQ(v.channel, -1);
    EXPECT_EQ(v.key, -1);
    ASSERT_EQ(out.gestures.size(), 2u);
    // The last argument of push_gesture chooses the type: true gave the begin event, false the end
    // event.
    EXPECT_EQ(out.gestures[0].header.type, abi::EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.gestures[1].header.type, abi::EVENT_PARAM_GESTURE_END);

    out.accept = false;
    EXPECT_FALSE(list.push_param_value(0, 1, 1.0));
    // A null host list must answer false too, the same as a host that refuses the event.
    EXPECT_FALSE(OutputEventList(nullptr).push_param_value(0, 1, 1.0));
}

}  // namespace
}  // namespace clap_glue::events
