#include "velloquine_clap/link.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "fake_bridge.hpp"
#include "host_output.hpp"
#include "recording_engine.hpp"
#include "testing/alloc_probe.hpp"

namespace velloquine_clap::link {
namespace {

namespace abi = clap_glue::abi;
using testing::FakeEvent;
using testing::HostOutput;
using testing::RecordingEngine;

// Six parameters whose host ids are nothing like their positions: parameter 5 is id 77.
std::array<ParamSpec, 6> table() {
    std::array<ParamSpec, 6> specs{};
    const std::array<std::uint32_t, 6> ids{610, 32, 7, 1000, 2, 77};
    for (std::size_t i = 0; i < specs.size(); ++i) {
        specs[i].min = -1.0f;
        specs[i].max = 1.0f;
        specs[i].id = ids[i];
    }
    return specs;
}

constexpr std::size_t RING = 8;

FakeEvent set(std::uint32_t i, float v) { return {0, 0, i, v}; }
FakeEvent begin(std::uint32_t i) { return {1, 0, i, 0.0f}; }
FakeEvent end(std::uint32_t i) { return {2, 0, i, 0.0f}; }
FakeEvent page(std::uint16_t group, std::uint32_t p) { return {3, group, p, 0.0f}; }
FakeEvent preset_loaded() { return {4, 0, 0, 0.0f}; }

struct LinkTest : ::testing::Test {
    std::array<ParamSpec, 6> specs = table();
    testing::FakeUi ui{std::vector<float>(6, 0.0f), RING};
    Link<testing::FakeEnd> link{ui.engine_end()};
    RecordingEngine engine;
    HostOutput host;

    void send(std::initializer_list<FakeEvent> events) {
        for (const FakeEvent& e : events) ui.send(e);
    }
    void audio_block() { link.ui_to_host(specs, host.list(), engine); }
    void main_flush() { link.ui_to_host(specs, host.list()); }
};

TEST_F(LinkTest, AnEditorGestureReachesTheEngineAndTheHostByHostId) {
    send({begin(5), set(5, 0.25f), end(5)});
    audio_block();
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
        std::vector<FakeEvent> events;
        const char* engine;
        const char* host;
    };
    const std::vector<Case> cases = {
        {"a second begin sends nothing", {begin(5), begin(5)}, "", "b77"},
        {"an end of a closed gesture sends nothing", {end(5), begin(1), end(1), end(1)}, "", "b32 e32"},
        {"gestures are kept per parameter", {begin(1), begin(2), end(1), set(2, -0.5f)}, "set(2,-0.5)",
         "b32 b7 e32 v7=-0.5"},
        {"a page change reaches neither side", {page(1, 2)}, "", ""},
        {"a loaded preset reloads the engine; its values follow as usual",
         {preset_loaded(), set(0, 1.0f), set(3, 0.5f)}, "reload set(0,1) set(3,0.5)", "v610=1 v1000=0.5"},
        {"a marker ends the drain; what follows waits for the next one",
         {set(4, 0.125f), FakeEvent{5, 0, 0, 0.0f}, set(4, 0.375f)}, "set(4,0.125)", "v2=0.125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool audio : {true, false}) {
            testing::FakeUi fresh(std::vector<float>(6, 0.0f), RING);
            Link<testing::FakeEnd> l(fresh.engine_end());
            RecordingEngine e;
            HostOutput out;
            for (const FakeEvent& ev : c.events) fresh.send(ev);
            if (audio) {
                l.ui_to_host(specs, out.list(), e);
                EXPECT_EQ(e.trace(), c.engine);
            } else {
                l.ui_to_host(specs, out.list());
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
    for (int i = 0; i < 10; ++i) send({set(3, 0.01f * static_cast<float>(i))});
    send({set(0, -0.75f)});
    audio_block();
    EXPECT_EQ(engine.trace(), "set(0,-0.75) set(1,0) set(2,0) set(3,0.09) set(4,0) set(5,0.5)");
    EXPECT_EQ(host.trace(), "v610=-0.75 v32=0 v7=0 v1000=0.09 v2=0 v77=0.5 e7 e77");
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
    ui.load({0.1f, 0.2f, 0.3f, 0.4f, -0.5f, -0.6f});
    send({set(4, 0.9f), end(5)});
    audio_block();
    EXPECT_EQ(engine.trace(), "reload set(0,0.1) set(1,0.2) set(2,0.3) set(3,0.4) set(4,0.9) set(5,-0.6)");
    EXPECT_EQ(host.trace(), "e77");
    EXPECT_FALSE(link.gesture_open(5));
}

TEST_F(LinkTest, WhileInactiveAFullLoadLandsInTheEngineCopy) {
    send({begin(5)});
    main_flush();
    host.clear();
    ui.load({0.1f, 0.2f, 0.3f, 0.4f, -0.5f, -0.6f});
    main_flush();
    EXPECT_EQ(host.trace(), "e77");
    EXPECT_EQ(link.end().engine_copy(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, -0.5f, -0.6f}));
}

TEST_F(LinkTest, OpenGesturesSurviveAMoveBetweenTheThreads) {
    send({begin(3)});
    audio_block();
    Link<testing::FakeEnd> moved(std::move(link));
    send({end(3)});
    moved.ui_to_host(specs, host.list());
    EXPECT_EQ(host.trace(), "b1000 e1000");
}

TEST_F(LinkTest, AnEventForAParameterPastTheTableStopsTheOperation) {
    testing::FakeUi wide(std::vector<float>(7, 0.0f), RING);
    Link<testing::FakeEnd> l(wide.engine_end());
    wide.send(set(6, 0.5f));
    EXPECT_THROW(l.ui_to_host(specs, host.list(), engine), base::error::ProgramError);
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(LinkTest, TheAudioFormAllocatesNothing) {
    send({begin(5), set(5, 0.5f), end(5), begin(1)});
    {
        base::testing::AllocProbe probe;
        audio_block();
        EXPECT_EQ(probe.count(), 0u);
    }
    for (int i = 0; i < 12; ++i) send({set(2, 0.5f)});
    ui.load({0.1f, 0.2f, 0.3f, 0.4f, -0.5f, -0.6f});
    {
        base::testing::AllocProbe probe;
        audio_block();
        EXPECT_EQ(probe.count(), 0u);
    }
    // The load and the overflow in one block: the engine reloads, then every value goes
    // again to the engine and the host, and the open gesture ends.
    EXPECT_EQ(host.trace(), "b77 v77=0.5 e77 b32 v610=0.1 v32=0.2 v7=0.3 v1000=0.4 v2=-0.5 v77=-0.6 e32");
}

}  // namespace
}  // namespace velloquine_clap::link
