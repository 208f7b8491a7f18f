#include "velloquine/editor/live.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "base_testing/alloc_probe.hpp"
#include "live_fixture.hpp"
#include "velloquine_bridge/side.hpp"

namespace {

using live_fixture::Engine;
using velloquine::editor::live::Live;
using velloquine_bridge::side::TelemetryTap;
using velloquine_core::meter_scope::NO_LEVEL;

// A telemetry area with its tap, read by a Live over the fixture's layout.
struct Area {
    velloquine_bridge::side::Telemetry telemetry = velloquine_bridge::side::telemetry_with_frame(live_fixture::FRAME);
    Live live{live_fixture::LAYOUT};
    Engine engine;

    // One processed block of `n` frames of a constant stereo signal.
    void process(float left, float right, std::size_t n = 256) {
        std::vector<float> l(n, left), r(n, right);
        const std::array<std::span<const float>, 2> channels = {l, r};
        telemetry.tap.write_block(engine, std::span<const std::span<const float>>(channels));
    }
    void copy(double now) { live.copy(telemetry.reader, now); }
};

TEST(LiveNew, OneMeterSlotPerMeterControlInLayoutOrder) {
    const Live live(live_fixture::LAYOUT);
    ASSERT_EQ(live.meters.size(), 2u);
    EXPECT_EQ(live.meters[0].control, live_fixture::OUTPUT);
    EXPECT_EQ(live.meters[1].control, live_fixture::PAIR);
    for (const auto& slot : live.meters) {
        EXPECT_FALSE(slot.source);
        EXPECT_EQ(slot.counter, 0u);
        EXPECT_EQ(slot.shown, velloquine_core::meter_scope::MeterReading{});
        EXPECT_EQ(slot.ballistics.reading(), velloquine_core::meter_scope::MeterReading{});
    }
    EXPECT_EQ(live.slot(live_fixture::PAIR), &live.meters[1]);
    EXPECT_EQ(live.slot(live_fixture::SCOPE), nullptr);

    ASSERT_NE(live.scope_block, nullptr);
    for (const float x : *live.scope_block) ASSERT_EQ(std::bit_cast<std::uint32_t>(x), 0u);
    EXPECT_TRUE(live.scope_window.empty());
    EXPECT_TRUE(live.frame.empty());
    EXPECT_FALSE(live.last_scope_read);
    EXPECT_EQ(live.window_sequence + live.scope_sequence + live.values_sequence + live.frame_sequence, 0u);
    // The displays' defaults: the scope trace red and read every tick, the meter's scale.
    EXPECT_EQ(live.scope_style.trace, velloquine_core::draw::Colour::rgba8(226, 38, 46, 255));
    EXPECT_EQ(live.scope_style.refresh_interval, 0.0);
    EXPECT_EQ(live.scope_style.hysteresis, 0.01f);
    EXPECT_EQ(live.meter_style.segments, 27);
    EXPECT_EQ(live.meter_style.hold, 1500.0);

    constexpr velloquine_core::layout::Layout none{{live_fixture::CONTROLS.data(), 3}, {}, {100, 100}};
    EXPECT_TRUE(Live(none).meters.empty());
}

TEST(LiveCopy, ScopeReadsGrowTheirSequencesOnlyForNewSamplesAndNewWindows) {
    Area a;
    // Before anything was processed there is nothing new to read.
    a.copy(0.0);
    EXPECT_EQ(a.live.scope_sequence, 0u);
    EXPECT_EQ(a.live.window_sequence, 0u);
    EXPECT_FALSE(a.live.last_scope_read);

    // Silence: every read brings samples; only the first fills the (empty) window.
    for (int tick = 1; tick <= 3; ++tick) {
        a.process(0.0f, 0.0f);
        a.copy(16.0 * tick);
        EXPECT_EQ(a.live.scope_sequence, static_cast<std::uint64_t>(tick));
        EXPECT_EQ(a.live.window_sequence, 1u);
        EXPECT_EQ(a.live.last_scope_read, 16.0 * tick);
    }
    EXPECT_EQ(a.live.scope_window, std::vector<float>(1024, 0.0f));

    // Not processing: nothing moves, and the last read time stays.
    a.copy(64.0);
    a.copy(80.0);
    EXPECT_EQ(a.live.scope_sequence, 3u);
    EXPECT_EQ(a.live.window_sequence, 1u);
    EXPECT_EQ(a.live.last_scope_read, 48.0);

    // A sine: a new window, starting where the signal rises through zero.
    std::vector<float> sine(2048);
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5f * std::sin(0.05f * static_cast<float>(i) + 1.0f);
    const std::array<std::span<const float>, 1> mono = {sine};
    a.telemetry.tap.write_block(a.engine, std::span<const std::span<const float>>(mono));
    a.copy(96.0);
    EXPECT_EQ(a.live.scope_sequence, 4u);
    EXPECT_EQ(a.live.window_sequence, 2u);
    ASSERT_EQ(a.live.scope_window.size(), 1024u);
    const std::size_t t = velloquine_core::meter_scope::trigger(*a.live.scope_block, 1024, 0.01f);
    EXPECT_LT(t, 3072u) << "the sine has crossings to trigger on";
    EXPECT_LT((*a.live.scope_block)[t - 1], 0.0f);
    EXPECT_GE(a.live.scope_window[0], 0.0f);
    EXPECT_EQ(a.live.scope_window[0], (*a.live.scope_block)[t]);
    EXPECT_EQ(a.live.scope_block->back(), sine.back()) << "the block holds the ring oldest first";
}

TEST(LiveCopy, ScopeWaitsForItsRefreshInterval) {
    Area a;
    a.live.scope_style.refresh_interval = 40.0;
    const struct {
        double now;
        std::uint64_t sequence;
    } ticks[] = {{0.0, 1}, {16.0, 1}, {39.9, 1}, {40.0, 2}, {56.0, 2}, {96.0, 3}};
    for (const auto& t : ticks) {
        a.process(0.25f, 0.25f);
        a.copy(t.now);
        EXPECT_EQ(a.live.scope_sequence, t.sequence) << "at " << t.now;
    }
}

TEST(LiveCopy, EngineValuesAndFramesChangeTheirSequencesOnlyWhenNew) {
    Area a;
    a.process(0.0f, 0.0f);
    a.copy(0.0);
    EXPECT_EQ(a.live.values_sequence, 0u) << "all zeros, as the record starts";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::size_t index;
        float value;
        std::uint64_t sequence;
    } steps[] = {
        {3, 0.0f, 0},                                                             // equal bits
        {3, -0.0f, 1},                                                            // equal as floats, not as bits
        {3, -0.0f, 1}, {6, 0.75f, 2}, {6, 0.75f, 2}, {15, nan, 3}, {15, nan, 3},  // the same NaN bits
    };
    for (const auto& s : steps) {
        a.engine.value_words[s.index] = s.value;
        a.process(0.0f, 0.0f);
        a.copy(16.0);
        EXPECT_EQ(a.live.values_sequence, s.sequence) << "value " << s.index << " = " << s.value;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.live.engine_values[s.index]), std::bit_cast<std::uint32_t>(s.value));
    }

    EXPECT_TRUE(a.live.frame.empty());
    a.engine.next_frame = std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8};
    a.process(0.0f, 0.0f);
    a.copy(32.0);
    EXPECT_EQ(a.live.frame, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(a.live.frame_sequence, 1u);
    a.process(0.0f, 0.0f);
    a.copy(48.0);
    EXPECT_EQ(a.live.frame_sequence, 1u) << "no frame published since";
    // The same content published again is a new frame.
    a.engine.next_frame = std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8};
    a.process(0.0f, 0.0f);
    a.copy(64.0);
    EXPECT_EQ(a.live.frame_sequence, 2u);
}

TEST(LiveCopy, EnginePeakPairsAreReadAndCleared) {
    Area a;
    a.engine.peak_pairs[2] = {0.5f, 0.25f};
    a.process(0.0f, 0.0f);
    a.copy(0.0);
    EXPECT_EQ(a.live.engine_peaks[2].left, 0.5f);
    EXPECT_EQ(a.live.engine_peaks[2].right, 0.25f);
    EXPECT_EQ(a.live.engine_peaks[0].left, 0.0f);
    a.copy(16.0);
    EXPECT_EQ(a.live.engine_peaks[2].left, 0.0f) << "nothing measured since the last tick";
    EXPECT_EQ(a.live.engine_peaks[2].right, 0.0f);
}

float db(float peak) { return 20.0f * std::log10(peak); }

TEST(LiveCopy, MetersFollowTheirSourcesAndCountOnlyBallisticsChanges) {
    const struct {
        std::optional<std::size_t> source;
        std::uint8_t channels;
        std::array<float, 2> bars;
    } cases[] = {
        {std::nullopt, 2, {db(0.5f), db(0.25f)}},  // the output peaks of the stereo block
        {1, 2, {db(0.125f), db(0.0625f)}},         // engine pair 1
        {7, 2, {NO_LEVEL, NO_LEVEL}},              // no such pair: zeros
    };
    for (const auto& c : cases) {
        Area a;
        a.live.meters[0].source = c.source;
        a.engine.peak_pairs[1] = {0.125f, 0.0625f};
        a.process(0.5f, 0.25f);
        a.copy(0.0);
        const auto& slot = a.live.meters[0];
        const std::string label = c.source ? std::to_string(*c.source) : "output";
        EXPECT_EQ(slot.counter, 1u) << label;
        EXPECT_EQ(slot.shown.channels, c.channels) << label;
        EXPECT_EQ(slot.shown.bars, c.bars) << label;
        EXPECT_EQ(slot.shown.holds, c.bars) << label;

        // The same level again changes nothing the meter shows.
        a.process(0.5f, 0.25f);
        a.copy(16.0);
        EXPECT_EQ(slot.counter, 1u) << label;
    }

    // Silence after a level: the bar falls 24 dB/s, and each visible fall is one change.
    Area a;
    a.process(0.5f, 0.5f);
    a.copy(0.0);
    ASSERT_EQ(a.live.meters[0].counter, 1u);
    a.copy(1.0);  // 0.024 dB: below what the meter shows
    EXPECT_EQ(a.live.meters[0].counter, 1u);
    a.copy(16.0);
    EXPECT_EQ(a.live.meters[0].counter, 2u);
    EXPECT_EQ(a.live.meters[0].shown, a.live.meters[0].ballistics.reading());
    EXPECT_FLOAT_EQ(a.live.meters[0].shown.bars[0], db(0.5f) - 24.0f * 0.016f);
    // A meter without output channels yet: the output meter of a plug-in that never
    // processed stays empty, and a pair meter counts its first update (two channels).
    Area idle;
    idle.live.meters[1].source = 0;
    idle.copy(0.0);
    EXPECT_EQ(idle.live.meters[0].counter, 0u);
    EXPECT_EQ(idle.live.meters[1].counter, 1u);
    EXPECT_EQ(idle.live.meters[1].shown.channels, 2);
}

TEST(LiveCopy, ATickAllocatesNothingOnceTheFrameCopyHasItsSize) {
    Area a;
    a.live.meters[1].source = 1;
    a.engine.next_frame = std::vector<float>(live_fixture::FRAME, 1.0f);
    a.process(0.5f, 0.25f);
    a.copy(0.0);  // the first window and frame copies take their room
    std::vector<float> block(256);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(0.1f * static_cast<float>(i));
    const std::array<std::span<const float>, 2> channels = {block, block};
    const std::vector<float> frame(live_fixture::FRAME, 2.0f);

    base_testing::AllocProbe probe;
    for (int tick = 1; tick <= 4; ++tick) {
        a.engine.value_words[0] = static_cast<float>(tick);
        a.engine.peak_pairs[1] = {0.1f * static_cast<float>(tick), 0.0f};
        a.telemetry.tap.write_block(a.engine, std::span<const std::span<const float>>(channels));
        a.telemetry.tap.publish_frame(frame);
        a.copy(16.0 * tick);
    }
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_EQ(a.live.frame_sequence, 5u);
    EXPECT_EQ(a.live.values_sequence, 4u);
}

}  // namespace
