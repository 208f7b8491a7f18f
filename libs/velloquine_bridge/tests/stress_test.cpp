// Two threads at once on both ends of the bridge, as the editor and the audio thread use
// them. These tests mean most under ThreadSanitizer (test.sh runs them in their own
// build); in the ordinary build they still check what each side ends up seeing.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/event.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/side.hpp"
#include "velloquine_bridge/telemetry.hpp"

namespace {

using velloquine_bridge::event::EngineEvent;
using velloquine_bridge::event::EventTag;
using velloquine_bridge::link::bridge_with_frame;
using Clock = std::chrono::steady_clock;

constexpr auto RUN_TIME = std::chrono::milliseconds(1200);
constexpr std::size_t FRAME = 1574;
constexpr std::size_t PARAMS = 238;
// The editor edits the parameters below this, the host the ones from it on: both write
// the engine's copy, so only a split shows what each of them got across.
constexpr std::uint32_t EDITOR_PARAMS = 200;
constexpr std::uint32_t KEY_RANGE = 1u << 20;  // frame keys stay exact in f32

// Frame k: its first value is k (mod 2^20), the others count up from it, and its length
// depends on k, so any mix of two frames or of one frame's length with another's values
// shows.
std::size_t frame_length(std::uint32_t key) { return 1 + (key * 7919u) % FRAME; }

struct FrameEngine {
    std::vector<float> buffer = std::vector<float>(FRAME);
    std::uint32_t key = 0;

    void meters(velloquine_bridge::engine::MetersSink sink) { sink(0, 0.5f, 0.25f); }
    void values(velloquine_bridge::engine::ValuesSink sink) {
        for (std::size_t i = 0; i < 8; ++i) sink(i, static_cast<float>(key));
    }
    void frame_next() {
        key = (key + 1) % KEY_RANGE;
        for (std::size_t i = 0; i < FRAME; ++i) buffer[i] = static_cast<float>(key + i);
    }
    void frame(velloquine_bridge::engine::FrameSink sink) {
        frame_next();
        sink(std::span<const float>(buffer.data(), frame_length(key)));
    }
};

TEST(Stress, FramesTakenByTheReaderAreNeverTorn) {
    auto bridge = bridge_with_frame(std::vector<float>(PARAMS, 0.0f), 1024, FRAME);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        FrameEngine engine;
        std::array<float, 64> left{}, right{};
        const std::array<std::span<float>, 2> out{left, right};
        std::uint32_t block = 0;
        while (!stop.load(std::memory_order_acquire)) {
            const float level = static_cast<float>(block++ % 100) / 100.0f;
            left.fill(level);
            right.fill(-level);
            bridge.engine.tap().write_block(engine, std::span<const std::span<float>>(out));
        }
    });

    auto& reader = bridge.ui.telemetry();
    auto scope = std::make_unique<std::array<float, velloquine_bridge::telemetry::SCOPE_LEN>>();
    std::size_t taken = 0, torn = 0, bad_peaks = 0, bad_scope = 0;
    const auto deadline = Clock::now() + RUN_TIME;
    while (Clock::now() < deadline) {
        if (reader.poll_frame()) {
            ++taken;
            const auto frame = reader.frame();
            const auto key = static_cast<std::uint32_t>(frame[0]);
            bool whole = frame.size() == frame_length(key);
            for (std::size_t i = 0; whole && i < frame.size(); ++i) {
                whole = frame[i] == static_cast<float>(key + i);
            }
            if (!whole) ++torn;
        }
        const auto peaks = reader.take_peaks();
        if (peaks.count == 2 && (peaks.peaks[0] > 0.99f || peaks.peaks[1] > 0.99f)) ++bad_peaks;
        reader.scope(*scope);
        for (const float s : *scope) {
            if (s != 0.0f) ++bad_scope;  // left and right cancel
        }
        reader.engine_values();
        reader.take_engine_peaks(0);
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    EXPECT_GT(taken, 0u);
    EXPECT_EQ(torn, 0u) << "of " << taken << " frames taken";
    EXPECT_EQ(bad_peaks, 0u);
    EXPECT_EQ(bad_scope, 0u);
}

TEST(Stress, EditsAndHostValuesArriveWhateverTheTiming) {
    auto bridge = bridge_with_frame(std::vector<float>(PARAMS, 0.0f), 1024, FRAME);
    std::atomic<bool> stop{false};
    std::array<float, PARAMS> published{};  // the audio thread's; read after the join
    // The editor holds the audio thread now and then, as a late block would, so that its
    // next burst certainly overflows the ring.
    std::atomic<bool> hold{false};
    std::atomic<std::uint32_t> pauses{0}, resumes{0};
    std::thread audio([&] {
        std::uint32_t round = 0;
        auto ignore = [](const EngineEvent&) {};
        while (!stop.load(std::memory_order_acquire)) {
            if (hold.load(std::memory_order_acquire)) {
                pauses.fetch_add(1, std::memory_order_acq_rel);
                while (hold.load(std::memory_order_acquire)) std::this_thread::yield();
                resumes.fetch_add(1, std::memory_order_acq_rel);
            }
            bridge.engine.take_load();
            bridge.engine.drain(ignore);
            const std::uint32_t index = EDITOR_PARAMS + (round * 7u) % (PARAMS - EDITOR_PARAMS);
            published[index] += 1.0f;
            bridge.engine.publish_host(index, published[index]);
            ++round;
        }
    });

    // The editor: bursts of edits, some long enough to overflow the ring, now and then a
    // full load; and polls for host values, which may repeat but never go back.
    std::vector<float> sent(PARAMS, 0.0f);
    std::vector<float> host_seen(PARAMS, 0.0f);
    std::size_t went_back = 0, polls = 0;
    auto poll = [&] {
        ++polls;
        bridge.ui.poll_host([&](std::uint32_t i, float v) {
            if (v < host_seen[i]) ++went_back;
            host_seen[i] = v;
        });
    };
    std::uint32_t round = 0;
    const auto deadline = Clock::now() + RUN_TIME;
    while (Clock::now() < deadline) {
        ++round;
        if (round % 50 == 0) {
            for (std::size_t i = 0; i < EDITOR_PARAMS; ++i) sent[i] += 1.0f;
            bridge.ui.load(std::span<const float>(sent).first(EDITOR_PARAMS));
        } else {
            // Every tenth burst overflows the ring while the audio thread is held, then
            // goes on a little with the audio thread running again.
            const bool overflow = round % 10 == 0;
            if (overflow) {
                const std::uint32_t before = pauses.load(std::memory_order_acquire);
                hold.store(true, std::memory_order_release);
                while (pauses.load(std::memory_order_acquire) == before) std::this_thread::yield();
            }
            const std::size_t burst = overflow ? 1100 : 20;
            for (std::size_t k = 0; k < burst; ++k) {
                if (k == 1050) hold.store(false, std::memory_order_release);
                const auto i = static_cast<std::uint32_t>((round + k * 13) % EDITOR_PARAMS);
                if (k % 7 == 0) bridge.ui.send(EngineEvent::begin_gesture(i));
                sent[i] += 1.0f;
                bridge.ui.send(EngineEvent::set_param(i, sent[i]));
            }
            if (overflow) {
                // Running again before the next hold can be asked for.
                while (resumes.load(std::memory_order_acquire) != pauses.load(std::memory_order_acquire)) {
                    std::this_thread::yield();
                }
            }
        }
        poll();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    // One last block and one last poll settle both directions.
    bridge.engine.take_load();
    bridge.engine.drain([](const EngineEvent&) {});
    poll();
    for (std::size_t i = 0; i < EDITOR_PARAMS; ++i) {
        EXPECT_EQ(bridge.engine.engine_copy()[i], sent[i]) << "editor value " << i;
    }
    for (std::size_t i = EDITOR_PARAMS; i < PARAMS; ++i) {
        EXPECT_EQ(host_seen[i], published[i]) << "host value " << i;
    }
    EXPECT_EQ(went_back, 0u);
    EXPECT_GT(bridge.ui.shared().dropped.load(), 0u) << "the run should have overflowed the ring";
    EXPECT_GT(polls, 1u);
}

}  // namespace
