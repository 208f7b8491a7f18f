/*
 * Checks how events sent by the editor reach the engine and the host through Link::ui_to_host. A
 * UiLink queues events into a bridge, and the Link, which owns the bridge's engine end, drains
 * them, turns positions into host ids by the table and keeps track of open gestures. One form
 * takes an engine, for the audio thread, and the other does without, for the main thread. Results
 * are compared mainly as the text traces of a RecordingEngine and a HostOutput.
 */
#include "velloquine_clap/link.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "host_output.hpp"
#include "param_spec.hpp"
#include "recording_engine.hpp"
#include "velloquine_bridge/link.hpp"

namespace velloquine_clap::link {
namespace {

namespace abi = clap_glue::abi;
using velloquine_bridge::link::bridge_with_frame;
using velloquine_bridge::link::UiLink;
using velloquine_clap_testing::HostOutput;
using velloquine_clap_testing::RecordingEngine;

// Six parameters whose host ids are nothing like their positions: parameter 5 is id 77.
std::array<ParamSpec, 6> table() {
    using velloquine_clap_testing::spec;
    // Positions 0 to 5 map to ids 610, 32, 7, 1000, 2 and 77, so v1000 in a host trace goes with
    // set(3,...) in the engine's.
    return {spec("", 610, -1.0f, 1.0f),  spec("", 32, -1.0f, 1.0f), spec("", 7, -1.0f, 1.0f),
            spec("", 1000, -1.0f, 1.0f), spec("", 2, -1.0f, 1.0f),  spec("", 77, -1.0f, 1.0f)};
}

constexpr std::size_t RING = 1024;
constexpr std::size_t FRAME = 16;

EngineEvent set(std::uint32_t i, float v) { return EngineEvent::set_param(i, v); }
EngineEvent begin(std::uint32_t i) { return EngineEvent::begin_gesture(i); }
EngineEvent end(std::uint32_t i) { return EngineEvent::end_gesture(i); }
EngineEvent page(std::uint16_t group, std::uint16_t p) { return EngineEvent::show_page(group, p); }
EngineEvent preset_loaded() { return EngineEvent::preset_loaded(); }

// Both ends of a bridge over `n` parameters at 0, the engine end inside a Link.
struct Road {
    velloquine_bridge::link::Bridge bridge;
    // Refers to the bridge inside this same object, so bridge has to be declared first, and a
    // copied or moved Road would still point into the old one.
    UiLink& ui;
    Link link;
    explicit Road(std::size_t n)
        : bridge(bridge_with_frame(std::vector<float>(n, 0.0f), RING, FRAME)),
          ui(bridge.ui),
          link(std::move(bridge.engine)) {}
};

struct LinkTest : ::testing::Test {
    std::array<ParamSpec, 6> specs = table();
    Road road{6};
    UiLink& ui = road.ui;
    Link& link = road.link;
    RecordingEngine engine;
    HostOutput host;

    void send(std::initializer_list<EngineEvent> events) {
        for (const EngineEvent& e : events) ui.send(e);
    }
    void load(std::vector<float> values) { ui.load(values); }
    // Both forms drain the same queue, but only this one hands values to the engine.
    void audio_block() { link.ui_to_host(specs, host.list(), engine); }
    void main_flush() { link.ui_to_host(specs, host.list()); }
};

TEST_F(LinkTest, AnEditorGestureReachesTheEngineAndTheHostByHostId) {
    send({begin(5), set(5, 0.25f), end(5)});
    audio_block();
    // Gestures concern the host alone, so the engine sees just the value.
    EXPECT_EQ(engine.trace(), "set(5,0.25)");
    EXPECT_EQ(host.trace(), "b77 v77=0.25 e77");
    ASSERT_EQ(host.events().size(), 3u);
    for (const auto& pushed : host.events()) {
        const abi::EventHeader& h = pushed.value.header;
        EXPECT_EQ(h.time, 0u);
        EXPECT_EQ(h.space_id, abi::CORE_EVENT_SPACE_ID);
        EXPECT_EQ(h.flags, 0u);
    }
    const abi::ParamValueEvent& v = host.events()[1].value;
    EXPECT_EQ(v.header.size, 56u);
    EXPECT_EQ(v.cookie, nullptr);
    // In CLAP, -1 in these fields is a wildcard: the value holds for the whole parameter and not
    // for one note, port, channel or key.
    EXPECT_EQ(v.note_id, -1);
    EXPECT_EQ(v.port_index, -1);
    EXPECT_EQ(v.channel, -1);
    EXPECT_EQ(v.key, -1);
    EXPECT_EQ(host.events()[0].value.header.size, 20u);
    EXPECT_EQ(host.events()[2].value.header.size, 20u);
}

// Each case runs through both forms: the audio form with the engine, and the main-thread
// form, which must give the host the same events and call no engine at all.
TEST_F(LinkTest, EventsBecomeEngineCallsAndHostEvents) {
    struct Case {
        const char* name;
        std::vector<EngineEvent> events;
        const char* engine;
        const char* host;
    };
    const std::vector<Case> cases = {
        {"a second begin sends nothing", {begin(5), begin(5)}, "", "b77"},
        {"an end of a closed gesture sends nothing", {end(5), begin(1), end(1), end(1)}, "", "b32 e32"},
        {"gestures are kept per parameter",
         {begin(1), begin(2), end(1), set(2, -0.5f)},
         "set(2,-0.5)",
         "b32 b7 e32 v7=-0.5"},
        {"a page change reaches neither side", {page(1, 2)}, "", ""},
        {"a loaded preset reloads the engine; its values follow as usual",
         {preset_loaded(), set(0, 1.0f), set(3, 0.5f)},
         "reload set(0,1) set(3,0.5)",
         "v610=1 v1000=0.5"},
        {"a marker ends the drain; what follows waits for the next one",
         {set(4, 0.125f), EngineEvent::marker(), set(4, 0.375f)},
         "set(4,0.125)",
         "v2=0.125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool audio : {true, false}) {
            // Each run gets a new bridge and Link, since an open gesture or an event left behind a
            // marker would carry over into the next.
            Road fresh(6);
            RecordingEngine e;
            HostOutput out;
            for (const EngineEvent& ev : c.events) fresh.ui.send(ev);
            if (audio) {
                fresh.link.ui_to_host(specs, out.list(), e);
                EXPECT_EQ(e.trace(), c.engine);
            } else {
                fresh.link.ui_to_host(specs, out.list());
            }
            EXPECT_EQ(out.trace(), c.host) << (audio ? "audio form" : "main-thread form");
        }
    }
}

TEST_F(LinkTest, AnOverflowResendsEveryValueAndEndsOpenGestures) {
    send({begin(5), set(5, 0.5f), begin(2)});
    audio_block();
    ASSERT_EQ(host.trace(), "b77 v77=0.5 b7");
    engine.calls.clear();
    host.clear();

    // Queued events are lost with the overflow, among them the end of gesture 5 and a begin
    // of gesture 1 that never reached the host.
    send({end(5), begin(1)});
    // These 1024 events do not all fit behind the two already queued. The last has i = 1023, and
    // 1023 % 10 is 3, hence the 0.03 in the traces. The -0.75 sent next arrives although its event
    // found no room.
    for (std::size_t i = 0; i < RING; ++i) send({set(3, 0.01f * static_cast<float>(i % 10))});
    send({set(0, -0.75f)});
    audio_block();
    EXPECT_EQ(engine.trace(), "set(0,-0.75) set(1,0) set(2,0) set(3,0.03) set(4,0) set(5,0.5)");
    // The values come first, then an end for each gesture the host saw begin, by position: 2 is id
    // 7 and 5 is id 77. The host never saw gesture 1 begin, so there is no e32.
    EXPECT_EQ(host.trace(), "v610=-0.75 v32=0 v7=0 v1000=0.03 v2=0 v77=0.5 e7 e77");
    EXPECT_FALSE(link.gesture_open(5));
    EXPECT_FALSE(link.gesture_open(2));

    // Recovered: the next gesture opens as usual.
    engine.calls.clear();
    host.clear();
    send({begin(5)});
    audio_block();
    EXPECT_EQ(host.trace(), "b77");
}

TEST_F(LinkTest, AFullLoadDropsQueuedEventsReloadsTheEngineAndEndsGestures) {
    send({begin(5)});
    audio_block();
    host.clear();

    // Sent before and after the load, still queued: dropped. A value sent after the load
    // still counts, as the editor's latest word for its parameter.
    send({set(2, 0.5f)});
    load({0.1f, 0.2f, 0.3f, 0.4f, -0.5f, -0.6f});
    send({set(4, 0.9f), end(5)});
    audio_block();
    // The loaded 0.3 replaces the earlier 0.5, and the later 0.9 replaces the loaded -0.5. The
    // host is sent no values for a load, only the end of the open gesture.
    EXPECT_EQ(engine.trace(), "reload set(0,0.1) set(1,0.2) set(2,0.3) set(3,0.4) set(4,0.9) set(5,-0.6)");
    EXPECT_EQ(host.trace(), "e77");
    EXPECT_FALSE(link.gesture_open(5));
}

TEST_F(LinkTest, WhileInactiveAFullLoadLandsInTheEngineCopy) {
    send({begin(5)});
    main_flush();
    host.clear();
    load({0.1f, 0.2f, 0.3f, 0.4f, -0.5f, -0.6f});
    main_flush();
    EXPECT_EQ(host.trace(), "e77");
    // This form has no engine to call, so the loaded values show in the engine end's copy.
    const auto copy = link.end().engine_copy();
    EXPECT_EQ(std::vector<float>(copy.begin(), copy.end()), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, -0.5f, -0.6f}));
}

TEST_F(LinkTest, OpenGesturesSurviveAMoveBetweenTheThreads) {
    send({begin(3)});
    audio_block();
    // The record of open gestures has to move with the Link. Without it, end(3) would count as the
    // end of a closed gesture and send nothing.
    Link moved(std::move(link));
    send({end(3)});
    moved.ui_to_host(specs, host.list());
    EXPECT_EQ(host.trace(), "b1000 e1000");
}

TEST_F(LinkTest, AnEventForAParameterPastTheTableStopsTheOperation) {
    // Seven bridge parameters meet a table of six, so position 6 is valid in the bridge but has no
    // host id. The engine must not have been called by the time this throws.
    Road wide(7);
    wide.ui.send(set(6, 0.5f));
    EXPECT_THROW(wide.link.ui_to_host(specs, host.list(), engine), base::error::ProgramError);
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(LinkTest, TheAudioFormAllocatesNothing) {
    send({begin(5), set(5, 0.5f), end(5), begin(1)});
    {
        // The probe covers the block alone, because sending and loading on the editor's side may
        // allocate.
        base_testing::AllocProbe probe;
        audio_block();
        EXPECT_EQ(probe.count(), 0u);
    }
    // One event more than RING, sent without a drain in between, forces the overflow.
    for (std::size_t i = 0; i <= RING; ++i) send({set(2, 0.5f)});
    load({0.1f, 0.2f, 0.3f, 0.4f, -0.5f, -0.6f});
    {
        base_testing::AllocProbe probe;
        audio_block();
        EXPECT_EQ(probe.count(), 0u);
    }
    // The load and the overflow in one block: the engine reloads, then every value goes
    // again to the engine and the host, and the open gesture ends.
    EXPECT_EQ(host.trace(), "b77 v77=0.5 e77 b32 v610=0.1 v32=0.2 v7=0.3 v1000=0.4 v2=-0.5 v77=-0.6 e32");
}

}  // namespace
}  // namespace velloquine_clap::link
