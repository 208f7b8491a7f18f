/*
 * Runs both ends of a bridge on one thread and checks what crosses it. Events go from the editor
 * end through a ring to the engine end's drain, host values come back through a poll, and a full
 * load bypasses the ring. The editor's values are also kept outside the ring, which is what lets a
 * drain repair an overflow by resending them. Most tests depend on the order of send, load,
 * take_load and drain, since that order decides which events survive.
 */
#include "velloquine_bridge/link.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "velloquine_bridge/event.hpp"
#include "velloquine_bridge/side.hpp"

namespace {

using velloquine_bridge::event::EngineEvent;
using velloquine_bridge::event::EventTag;
using velloquine_bridge::link::Bridge;
using velloquine_bridge::link::bridge_with_frame;

constexpr std::size_t PARAMS = 238;
constexpr std::size_t RING = 1024;

std::vector<float> initial_values() {
    std::vector<float> v(PARAMS);
    // Each parameter starts at a different multiple of a quarter, which a float holds exactly, so
    // a value landing at the wrong index fails an exact comparison.
    for (std::size_t i = 0; i < PARAMS; ++i) v[i] = static_cast<float>(i) * 0.25f;
    return v;
}

// Both ends of a product-sized bridge, and what the engine end's drains handed on.
struct Fixture {
    // Must stay declared before the bridge, whose initializer reads it; members are initialized in
    // declaration order.
    std::vector<float> initial = initial_values();
    Bridge bridge = bridge_with_frame(initial, RING, 1574);
    std::vector<EngineEvent> handled;

    // Passes on the drain's own result, which is true when that drain repaired an overflow and
    // false for an ordinary or empty one.
    bool drain() {
        return bridge.engine.drain([this](const EngineEvent& e) { handled.push_back(e); });
    }
    std::vector<std::pair<std::uint32_t, float>> poll() {
        std::vector<std::pair<std::uint32_t, float>> seen;
        bridge.ui.poll_host([&seen](std::uint32_t i, float v) { seen.emplace_back(i, v); });
        return seen;
    }
};

TEST(Bridge, StartsFromTheInitialValues) {
    Fixture f;
    const auto& shared = f.bridge.ui.shared();
    ASSERT_EQ(shared.len(), PARAMS);
    // One dirty bit per parameter in 64-bit words: 238 parameters need four words, the last one
    // partly used.
    EXPECT_EQ(shared.dirty.size(), 4u);
    for (std::size_t i = 0; i < PARAMS; ++i) {
        EXPECT_EQ(f.bridge.engine.seed(static_cast<std::uint32_t>(i)), f.initial[i]);
        EXPECT_EQ(f.bridge.engine.engine_copy()[i], f.initial[i]);
    }
    EXPECT_TRUE(f.poll().empty());
    EXPECT_FALSE(f.drain());
    EXPECT_TRUE(f.handled.empty());
    EXPECT_EQ(f.bridge.ui.telemetry().frame_capacity(), 1574u);
    EXPECT_EQ(f.bridge.engine.tap().frame_capacity(), 1574u);
    EXPECT_THROW(bridge_with_frame(f.initial, 512, 1574), base::error::ProgramError);
}

TEST(Bridge, EventsArriveInOrderAndUpdateTheEngineCopy) {
    Fixture f;
    const std::vector<EngineEvent> sent{EngineEvent::begin_gesture(7), EngineEvent::set_param(7, 0.5f),
                                        EngineEvent::end_gesture(7), EngineEvent::show_page(2, 1),
                                        EngineEvent::preset_loaded()};
    for (const auto& e : sent) f.bridge.ui.send(e);
    EXPECT_FALSE(f.drain());
    ASSERT_EQ(f.handled.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(f.handled[i].tag, sent[i].tag);
        EXPECT_EQ(f.handled[i].arg, sent[i].arg);
    }
    EXPECT_EQ(f.bridge.engine.engine_copy()[7], 0.5f);
    // 238 is one past the last index. The sender itself throws, so a bad index never reaches the
    // engine end.
    EXPECT_THROW(f.bridge.ui.send(EngineEvent::set_param(PARAMS, 1.0f)), base::error::ProgramError);
}

TEST(Bridge, AFullRingDropsTheEventAndTheDrainResendsEveryValue) {
    Fixture f;
    // Sends to the same index are not merged: each takes its own place, so 1024 of them fill the
    // ring without losing one.
    for (std::size_t i = 0; i < RING; ++i) f.bridge.ui.send(EngineEvent::set_param(1, 0.125f));
    EXPECT_EQ(f.bridge.ui.shared().dropped.load(), 0u) << "the ring holds exactly 1024";
    EXPECT_FALSE(f.bridge.ui.shared().overflow.load());

    // The event finds no room, but its value is still stored on the editor's side, so the repair
    // below can deliver -3.0 for parameter 200.
    f.bridge.ui.send(EngineEvent::set_param(200, -3.0f));
    EXPECT_EQ(f.bridge.ui.shared().dropped.load(), 1u);
    EXPECT_TRUE(f.bridge.ui.shared().overflow.load());

    EXPECT_TRUE(f.drain());
    ASSERT_EQ(f.handled.size(), PARAMS) << "queued events dropped, one SetParam per parameter";
    for (std::size_t i = 0; i < PARAMS; ++i) {
        // The repair sends current values, not the queued history: the 1024 queued events for
        // parameter 1 shrink to a single 0.125.
        const float expected = i == 1 ? 0.125f : i == 200 ? -3.0f : f.initial[i];
        EXPECT_EQ(f.handled[i].tag, EventTag::SetParam);
        EXPECT_EQ(f.handled[i].arg, i);
        EXPECT_EQ(f.handled[i].value, expected) << i;
        EXPECT_EQ(f.bridge.engine.engine_copy()[i], expected) << i;
    }
    f.handled.clear();
    EXPECT_FALSE(f.drain()) << "the overflow is taken once";
    EXPECT_TRUE(f.handled.empty());
}

TEST(Bridge, MarkersEndDrains) {
    Fixture f;
    f.bridge.ui.send(EngineEvent::set_param(1, 1.0f));
    f.bridge.ui.send(EngineEvent::marker());
    f.bridge.ui.send(EngineEvent::set_param(2, 2.0f));
    // The marker itself is not handed on; it only stops this drain, and the next one starts behind
    // it.
    f.drain();
    ASSERT_EQ(f.handled.size(), 1u);
    EXPECT_EQ(f.handled[0].arg, 1u);
    EXPECT_EQ(f.bridge.engine.engine_copy()[2], f.initial[2]) << "behind the marker: not yet";
    f.drain();
    ASSERT_EQ(f.handled.size(), 2u);
    EXPECT_EQ(f.handled[1].arg, 2u);

    // After an overflow, the queue is dropped only up to the first marker; what follows
    // it is still handed on after the resent values.
    Fixture g;
    // Ten values, one marker and 1013 gestures fill the 1024 places, so the next send overflows.
    // The drain drops the ten values, resends all 238 parameters and then hands on the 1013
    // gestures behind the marker, 1251 events in all.
    for (int i = 0; i < 10; ++i) g.bridge.ui.send(EngineEvent::set_param(1, 1.0f));
    g.bridge.ui.send(EngineEvent::marker());
    for (std::size_t i = 11; i < RING; ++i) g.bridge.ui.send(EngineEvent::begin_gesture(9));
    g.bridge.ui.send(EngineEvent::end_gesture(9));  // refused
    EXPECT_TRUE(g.drain());
    ASSERT_EQ(g.handled.size(), PARAMS + (RING - 11));
    EXPECT_EQ(g.handled[PARAMS - 1].tag, EventTag::SetParam);
    EXPECT_EQ(g.handled[PARAMS].tag, EventTag::BeginGesture);
}

TEST(Bridge, AFullLoadDropsTheQueuedEvents) {
    Fixture f;
    f.bridge.ui.send(EngineEvent::set_param(3, 9.0f));
    std::vector<float> loaded(PARAMS, 1.0f);
    f.bridge.ui.load(loaded);
    f.bridge.ui.send(EngineEvent::set_param(4, 8.0f));  // after the load, before the block
    f.bridge.ui.send(EngineEvent::begin_gesture(4));

    // Taking the load also empties the ring, so the drain after it finds nothing. That is not an
    // overflow, hence the false.
    EXPECT_TRUE(f.bridge.engine.take_load());
    EXPECT_FALSE(f.drain());
    EXPECT_TRUE(f.handled.empty()) << "every event queued before the block was dropped";
    EXPECT_EQ(f.bridge.engine.engine_copy()[3], 1.0f);
    // The editor's word holds its latest send, which is what a later repair would resend.
    EXPECT_EQ(f.bridge.engine.engine_copy()[4], 8.0f);

    // Only events queued before the load was taken are lost; a later send goes through the ring as
    // usual.
    f.bridge.ui.send(EngineEvent::set_param(5, 7.0f));
    f.drain();
    ASSERT_EQ(f.handled.size(), 1u);
    EXPECT_EQ(f.handled[0].value, 7.0f);
}

TEST(Bridge, LoadStoresAtMostOneValuePerParameter) {
    struct Case {
        std::size_t count;
        float value;
    };
    // A short load of 3 changes parameters 0 to 2 and leaves the others at their initial values; a
    // long one of 243 has its last five values ignored.
    for (const Case c : {Case{3, -1.0f}, Case{PARAMS + 5, 2.0f}}) {
        Fixture f;
        f.bridge.ui.load(std::vector<float>(c.count, c.value));
        EXPECT_TRUE(f.bridge.engine.take_load());
        for (std::size_t i = 0; i < PARAMS; ++i) {
            EXPECT_EQ(f.bridge.engine.engine_copy()[i], i < c.count ? c.value : f.initial[i]) << i;
        }
    }
}

TEST(Bridge, SeedFollowsAPendingLoadElseTheEngineCopy) {
    Fixture f;
    f.bridge.engine.publish_host(10, 5.0f);
    f.bridge.ui.send(EngineEvent::set_param(11, 6.0f));
    f.drain();
    EXPECT_EQ(f.bridge.engine.seed(10), 5.0f) << "the host's value reached the engine copy";
    EXPECT_EQ(f.bridge.engine.seed(11), 6.0f);

    std::vector<float> loaded(PARAMS, -2.0f);
    f.bridge.ui.load(loaded);
    EXPECT_EQ(f.bridge.engine.seed(10), -2.0f) << "a pending load wins";
    EXPECT_EQ(f.bridge.engine.seed(0), -2.0f);

    f.bridge.engine.take_load();
    // No drain is needed here: publish_host writes the engine copy directly, unlike a value sent
    // by the editor.
    f.bridge.engine.publish_host(10, 4.0f);
    EXPECT_EQ(f.bridge.engine.seed(10), 4.0f) << "after the load is taken, the engine copy again";
}

TEST(Bridge, HostValuesAreReportedOnceWithTheirLatestValue) {
    using Reports = std::vector<std::pair<std::uint32_t, float>>;
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, float>> published;
        Reports expected;
    };
    // Reports come in index order, whatever the order of publishing. Indices 63 and 64 are the
    // last bit of one dirty word and the first of the next, and 237 is the last parameter.
    const std::vector<Case> cases{
        {"repeated index", {{5, 0.1f}, {5, 0.2f}, {5, 0.3f}}, {{5, 0.3f}}},
        {"across a dirty word", {{64, 1.0f}, {63, 2.0f}}, {{63, 2.0f}, {64, 1.0f}}},
        {"first and last", {{237, 3.0f}, {0, 4.0f}, {128, 5.0f}}, {{0, 4.0f}, {128, 5.0f}, {237, 3.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (const auto& [index, value] : c.published) f.bridge.engine.publish_host(index, value);
        EXPECT_EQ(f.poll(), c.expected);
        EXPECT_TRUE(f.poll().empty()) << "each value is picked up once";
    }
}

}  // namespace
