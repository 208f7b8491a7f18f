/*
 * Checks the engine end of the bridge and the telemetry it writes into a shared array of words. A
 * tap mixes the output channels into a scope ring, tracks peaks, stores the values an engine
 * reports and publishes frames into two alternating halves; the tests read the words back
 * directly, at the offsets the telemetry module defines. A scripted engine supplies the reports
 * and records the calls a load makes. Counters live in the area itself, and a tap picks them up
 * when it is constructed, so tests that start from a chosen counter store it first and then build
 * a new tap.
 */
#include "velloquine_bridge/side.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/telemetry.hpp"

namespace {

namespace tm = velloquine_bridge::telemetry;
using velloquine_bridge::engine::FrameSink;
using velloquine_bridge::engine::MetersSink;
using velloquine_bridge::engine::ValuesSink;
using velloquine_bridge::event::EngineEvent;
using velloquine_bridge::side::TelemetryTap;
using velloquine_bridge::words::WordArray;

// Small enough that the frame test can exceed it with 20 values and see the cut.
constexpr std::uint32_t F = 8;

float as_float(std::uint32_t w) { return std::bit_cast<float>(w); }
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Reports what it is told to, and records what the bridge gives it, without allocating.
struct FakeEngine {
    std::vector<std::array<float, 3>> meter_calls;  // (pair, left, right)
    std::vector<std::array<float, 2>> value_calls;  // (index, value)
    std::vector<float> frame_values;                // handed to the frame sink when not empty
    // What the bridge called, in order: -1 for begin_reload, else the index of a set_param.
    std::array<std::int64_t, 64> calls{};
    // Fixed arrays keep the recording free of allocation. The largest use is a load, with one
    // reload and 40 values, and at() throws if a test ever outgrows the 64 places.
    std::array<float, 64> set_values{};
    std::size_t call_count = 0;

    void begin_reload() { calls.at(call_count++) = -1; }
    void set_param(std::uint32_t index, float value) {
        set_values.at(index) = value;
        calls.at(call_count++) = index;
    }
    void meters(MetersSink sink) {
        for (const auto& m : meter_calls) sink(static_cast<std::size_t>(m[0]), m[1], m[2]);
    }
    void values(ValuesSink sink) {
        for (const auto& v : value_calls) sink(static_cast<std::size_t>(v[0]), v[1]);
    }
    void frame(FrameSink sink) {
        if (!frame_values.empty()) sink(frame_values);
    }
};

// The words must be declared before the tap, which is constructed over them.
struct Area {
    WordArray words{tm::area_len(F)};
    TelemetryTap tap{words, 0, F};
};

TEST(TelemetryTap, ChannelsReachTheScopePeaksAndCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::vector<float>> channels;
        std::vector<float> ring;  // expected scope samples from position 0
        std::uint32_t count;
        float left_peak;
        float right_peak;  // word 3, which starts at 0.25 to show it is left alone
    };
    // The scope holds the mean of the first two channels while each peak keeps its own channel's
    // magnitude: 0.5 and 0.25 give a sample of 0.375. Opposite channels therefore cancel in the
    // scope but still show full peaks. The stored count stops at 2, and samples past the shorter
    // channel reach neither the scope nor the peaks, as the 4.0 shows.
    const std::vector<Case> cases{
        {"stereo opposite", {{1.0f, 0.5f}, {-1.0f, -0.5f}}, {0.0f, 0.0f}, 2, 1.0f, 1.0f},
        {"stereo mean", {{0.5f, -0.25f}, {0.25f, -0.5f}}, {0.375f, -0.375f}, 2, 0.5f, 0.5f},
        {"mono leaves right", {{-0.75f, 0.125f}}, {-0.75f, 0.125f}, 1, 0.75f, 0.25f},
        {"third channel ignored", {{0.5f}, {0.5f}, {8.0f}}, {0.5f}, 2, 0.5f, 0.5f},
        {"shortest length wins", {{0.5f, 0.5f, 4.0f}, {0.5f, 0.5f}}, {0.5f, 0.5f, 0.0f}, 2, 0.5f, 0.5f},
        {"NaN ignored by peaks", {{nan, -0.5f}, {0.125f, nan}}, {nan, nan}, 2, 0.5f, 0.25f},
        {"empty channels", {{}, {}}, {0.0f}, 2, 0.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area area;
        // A peak is only ever raised here, so 0.25 survives a mono block, an empty one, and the
        // NaN case, whose only usable right sample is 0.125.
        area.words.store(tm::OUTPUT_PEAKS + 1, bits(0.25f));
        std::vector<std::span<const float>> spans(c.channels.begin(), c.channels.end());
        area.tap.write_channels(spans);
        for (std::size_t i = 0; i < c.ring.size(); ++i) {
            const float got = as_float(area.words.load(tm::SCOPE_RING + i));
            // NaN never compares equal, so it needs its own check; the scope stores it even though
            // the peaks skip it.
            if (std::isnan(c.ring[i])) {
                EXPECT_TRUE(std::isnan(got)) << i;
            } else {
                EXPECT_EQ(got, c.ring[i]) << i;
            }
        }
        EXPECT_EQ(area.words.load(tm::CHANNEL_COUNT), c.count);
        EXPECT_EQ(as_float(area.words.load(tm::OUTPUT_PEAKS)), c.left_peak);
        EXPECT_EQ(as_float(area.words.load(tm::OUTPUT_PEAKS + 1)), c.right_peak);
    }
}

TEST(TelemetryTap, PeaksHoldTheLargestUntilRead) {
    Area area;
    const std::array<float, 2> loud{0.0f, -0.9f};
    const std::array<float, 2> quiet{0.1f, 0.0f};
    // The loud block comes first, so a tap that simply overwrote the peak would leave 0.1 instead
    // of 0.9.
    for (const auto& block : {loud, quiet}) {
        const std::array<std::span<const float>, 1> mono{block};
        area.tap.write_channels(mono);
    }
    EXPECT_EQ(as_float(area.words.load(tm::OUTPUT_PEAKS)), 0.9f);
}

TEST(TelemetryTap, ScopeRingWrapsWithTheCounter) {
    Area area;
    area.words.store(tm::SAMPLE_COUNTER, 4000);
    TelemetryTap tap(area.words, 0, F);  // continues from the counter in the area
    std::vector<float> left(512), right(512);
    // Values start at 1 so that an unwritten zero stands out, and equal channels make the mean the
    // same number.
    for (std::size_t i = 0; i < 512; ++i) left[i] = right[i] = static_cast<float>(i + 1);
    const std::array<std::span<const float>, 2> stereo{left, right};
    tap.write_channels(stereo);

    // The counter keeps running past the ring's 4096 places; only the position wraps. Starting at
    // 4000, samples 1 to 96 fill places 4000 to 4095, sample 97 lands at 0 and sample 512 at 415.
    EXPECT_EQ(area.words.load(tm::SAMPLE_COUNTER), 4512u);
    EXPECT_EQ(tap.sample_counter(), 4512u);
    EXPECT_EQ(as_float(area.words.load(tm::SCOPE_RING + 3999)), 0.0f);
    EXPECT_EQ(as_float(area.words.load(tm::SCOPE_RING + 4000)), 1.0f);
    EXPECT_EQ(as_float(area.words.load(tm::SCOPE_RING + 4095)), 96.0f);
    EXPECT_EQ(as_float(area.words.load(tm::SCOPE_RING + 0)), 97.0f);
    EXPECT_EQ(as_float(area.words.load(tm::SCOPE_RING + 415)), 512.0f);
    EXPECT_EQ(as_float(area.words.load(tm::SCOPE_RING + 416)), 0.0f);
}

TEST(TelemetryTap, SinksKeepTheirRanges) {
    Area area;
    FakeEngine engine;
    engine.meter_calls = {{0, -0.5f, 0.25f}, {0, 0.25f, -0.75f}, {3, -0.0f, 2.0f}, {4, 9.0f, 9.0f}};
    engine.value_calls = {{0, -6.0f}, {15, 1.5f}, {16, 7.0f}};
    area.tap.write_block(engine, std::span<const std::span<const float>>());

    // Engine peaks: magnitudes, the larger of repeated reports, pair 4 dropped.
    const std::array<float, 8> peaks{0.5f, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f};
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // Pair p occupies words 2p and 2p + 1, so pair 3 ends the range at 6 and 7. Comparing bits
        // rather than floats also proves that -0.0 was stored as +0.0, which an ordinary
        // comparison would not notice.
        EXPECT_EQ(area.words.load(tm::ENGINE_PEAKS + i), bits(peaks[i])) << i;
    }
    EXPECT_EQ(as_float(area.words.load(tm::ENGINE_VALUES)), -6.0f);
    EXPECT_EQ(as_float(area.words.load(tm::ENGINE_VALUES + 15)), 1.5f);
    EXPECT_EQ(area.words.load(tm::ENGINE_VALUES + 1), 0u) << "pair 4 must not spill into the values";
    EXPECT_EQ(area.words.load(tm::SCOPE_RING), 0u) << "value 16 must not spill into the scope";
    // Without channels the block leaves the channel words as they were.
    EXPECT_EQ(area.words.load(tm::CHANNEL_COUNT), 0u);
    EXPECT_EQ(area.words.load(tm::SAMPLE_COUNTER), 0u);
}

TEST(TelemetryTap, FramesAlternateHalvesAndSkipSequenceZero) {
    struct Case {
        std::uint32_t last_sequence;
        std::size_t length;
        std::uint32_t sequence, half;
        std::uint32_t stored_length;
    };
    // The sequence's lowest bit names the half: 8 goes to half 0 and 0xFFFFFFFF to half 1. After
    // 0xFFFFFFFF the next number would be 0, which is skipped; 1 would select half 1 again and
    // overwrite the latest frame, so the sequence moves on to 2 and half 0.
    const std::array<Case, 5> cases{{
        {0, 3, 1, 1, 3},
        {1, F, 2, 0, F},
        {7, 20, 8, 0, F},  // cut to the capacity
        {0xFFFFFFFEu, 1, 0xFFFFFFFFu, 1, 1},
        {0xFFFFFFFFu, 2, 2, 0, 2},  // wraps past 0, and past 1 to keep alternating
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_sequence);
        Area area;
        area.words.store(tm::FRAME_SEQUENCE, c.last_sequence);
        // Built after the store above, because the tap in Area had already read a sequence of 0.
        TelemetryTap tap(area.words, 0, F);
        std::vector<float> frame(c.length);
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i) + 0.5f;
        tap.publish_frame(frame);

        EXPECT_EQ(area.words.load(tm::FRAME_SEQUENCE), c.sequence);
        EXPECT_EQ(tap.frame_sequence(), c.sequence);
        const std::size_t half = tm::frame_half(F, c.half);
        EXPECT_EQ(area.words.load(half), c.stored_length);
        for (std::size_t i = 0; i < c.stored_length; ++i) {
            EXPECT_EQ(as_float(area.words.load(half + 1 + i)), frame[i]);
        }
        const std::size_t other = tm::frame_half(F, c.half ^ 1u);
        EXPECT_EQ(area.words.load(other), 0u) << "the other half is untouched";
    }
}

TEST(TelemetryTap, NoFrameCapacityPublishesNothing) {
    WordArray words(tm::area_len(0));
    TelemetryTap tap(words, 0, 0);
    const std::array<float, 2> frame{1.0f, 2.0f};
    // With no room for a frame the call leaves the sequence alone, so a reader sees no new frame.
    tap.publish_frame(frame);
    EXPECT_EQ(words.load(tm::FRAME_SEQUENCE), 0u);
    EXPECT_EQ(tap.frame_sequence(), 0u);
}

TEST(TelemetryWithFrame, MakesTheAreaUpToMaxFrame) {
    auto area = velloquine_bridge::side::telemetry_with_frame(tm::MAX_FRAME);
    EXPECT_EQ(area.tap.frame_capacity(), tm::MAX_FRAME);
    EXPECT_EQ(area.reader.frame_capacity(), tm::MAX_FRAME);
    try {
        velloquine_bridge::side::telemetry_with_frame(tm::MAX_FRAME + 1);
        // Reached only when nothing was thrown, so a missing check cannot pass unnoticed.
        FAIL() << "65537 accepted";
    } catch (const base::error::ProgramError& e) {
        EXPECT_STREQ(e.what(), "a frame of 65537 words is over MAX_FRAME");
    }
}

constexpr std::size_t PARAMS = 40;

std::vector<float> initial_values() {
    std::vector<float> v(PARAMS);
    for (std::size_t i = 0; i < PARAMS; ++i) v[i] = static_cast<float>(i);
    return v;
}

TEST(EngineEnd, TakeLoadReloadsBeforeTheFirstValue) {
    const auto initial = initial_values();
    auto bridge = velloquine_bridge::link::bridge_with_frame(initial, 1024, F);
    FakeEngine engine;
    // With no load pending the engine must not even see begin_reload.
    EXPECT_FALSE(bridge.engine.take_load(engine));
    EXPECT_EQ(engine.call_count, 0u);

    std::vector<float> loaded(PARAMS, 0.0f);
    loaded[PARAMS - 1] = 9.5f;
    bridge.ui.load(loaded);
    EXPECT_TRUE(bridge.engine.take_load(engine));
    // One begin_reload and then 40 values in index order, 41 calls. The reload has to come first
    // so that the engine knows the values belong to a load.
    ASSERT_EQ(engine.call_count, PARAMS + 1);
    EXPECT_EQ(engine.calls[0], -1);
    for (std::size_t i = 0; i < PARAMS; ++i) EXPECT_EQ(engine.calls[i + 1], static_cast<std::int64_t>(i));
    EXPECT_EQ(engine.set_values[PARAMS - 1], 9.5f);
    EXPECT_EQ(bridge.engine.engine_copy()[PARAMS - 1], 9.5f);
    EXPECT_FALSE(bridge.engine.take_load(engine)) << "a load is taken once";
}

TEST(EngineEnd, RefusesIndicesPastTheParameters) {
    auto bridge = velloquine_bridge::link::bridge_with_frame(initial_values(), 1024, F);
    // 40 is the first index past the end, and both calls check it on the engine end.
    EXPECT_THROW(bridge.engine.publish_host(PARAMS, 1.0f), base::error::ProgramError);
    EXPECT_THROW(bridge.engine.seed(PARAMS), base::error::ProgramError);
}

// After activation the audio thread may neither allocate nor lock: every engine-end and
// tap call a block makes, including the overflow repair and a frame publication.
TEST(EngineEnd, AudioSideCallsDoNotAllocate) {
    auto bridge = velloquine_bridge::link::bridge_with_frame(initial_values(), 1024, 1574);
    FakeEngine engine;
    engine.meter_calls = {{1, 0.5f, 0.5f}};
    engine.value_calls = {{0, 1.0f}, {7, 2.0f}};
    engine.frame_values.assign(1574, 0.25f);
    std::vector<float> left(256, 0.5f), right(256, -0.5f);
    const std::array<std::span<float>, 2> out{left, right};
    std::vector<float> loaded(PARAMS, 1.0f);
    std::size_t handled = 0;
    auto count = [&handled](const EngineEvent&) { ++handled; };

    bridge.ui.load(loaded);
    // The ring takes 1024 of these and refuses 76, which leaves both an overflow and a load
    // pending for the block below.
    for (int i = 0; i < 1100; ++i) bridge.ui.send(EngineEvent::set_param(3, 0.5f));  // overflows

    // Counting starts here, so everything that may allocate, such as the vectors, the bridge and
    // the filled ring, has to be set up above this line.
    base_testing::AllocProbe probe;
    EXPECT_TRUE(bridge.engine.take_load(engine));
    // Taking the load does not cancel the overflow, so this drain still goes through the repair
    // path and resends all 40 values.
    bridge.engine.drain(count);
    bridge.engine.publish_host(5, 0.25f);
    bridge.engine.tap().write_block(engine, std::span<const std::span<float>>(out));
    // Kept in a local and compared after the count is read. It is 0.25 because publish_host ran
    // after the drain, which had resent the editor's value for parameter 5.
    const float seeded = bridge.engine.seed(5);
    EXPECT_EQ(probe.count(), 0u);

    EXPECT_EQ(seeded, 0.25f);
    EXPECT_EQ(handled, PARAMS) << "the overflow repair resends every value";
    // Shows that write_block really published the engine's frame, so that path was covered by the
    // count too.
    EXPECT_EQ(bridge.engine.tap().frame_sequence(), 1u);
}

}  // namespace
