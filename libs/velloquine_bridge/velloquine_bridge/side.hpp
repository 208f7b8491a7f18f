#pragma once
// The audio side of the bridge: the engine end (EngineEnd), which takes the editor's
// loads and events and publishes the host's values, and the telemetry writer
// (TelemetryTap) it carries. The engine end lives on the main thread while the plug-in
// is inactive and on the audio thread while it is active; one thread at a time.
// Nothing here allocates, locks or waits after construction.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/event.hpp"
#include "velloquine_bridge/native.hpp"
#include "velloquine_bridge/telemetry.hpp"
#include "velloquine_bridge/words.hpp"

namespace velloquine_bridge::side {

// Writes the telemetry area once per processed block (audio thread).
class TelemetryTap {
public:
    // A tap on the area at `base` in `words`, with frame capacity F; the sample counter
    // and the frame sequence continue from the words already there.
    TelemetryTap(words::WordArray words, std::size_t base, std::uint32_t frame_capacity);

    // After the block's audio is rendered: the scope ring, sample counter, output peaks
    // and channel count from `channels`, then the engine's meters, values and frame
    // through their sinks, in that order.
    template <typename Engine>
    void write_block(Engine& synth, std::span<const std::span<const float>> channels) {
        write_channels(channels);
        auto meters = [this](std::size_t pair, float left, float right) { raise_engine_peak(pair, left, right); };
        synth.meters(engine::MetersSink(meters));
        auto values = [this](std::size_t index, float value) { store_value(index, value); };
        synth.values(engine::ValuesSink(values));
        auto frame = [this](std::span<const float> values) { publish_frame(values); };
        synth.frame(engine::FrameSink(frame));
    }

    // The same for writable channels (what the engine just rendered into).
    template <typename Engine>
    void write_block(Engine& synth, std::span<const std::span<float>> channels) {
        // Only the first two channels reach the area.
        std::array<std::span<const float>, 2> first{};
        const std::size_t k = channels.size() < first.size() ? channels.size() : first.size();
        for (std::size_t c = 0; c < k; ++c) first[c] = channels[c];
        write_block(synth, std::span<const std::span<const float>>(first.data(), k));
    }

    // Step one of a block: scope ring, counter, output peaks, channel count. A block
    // without channels writes nothing here.
    void write_channels(std::span<const std::span<const float>> channels);
    // The meters sink: raises engine peak pair `pair` (0 to 3; others are ignored).
    void raise_engine_peak(std::size_t pair, float left, float right);
    // The values sink: stores engine value `index` (0 to 15; others are ignored).
    void store_value(std::size_t index, float value);
    // The frame sink: publishes `values`, cut to the frame capacity, into the half the
    // published frame is not in, then the new sequence.
    void publish_frame(std::span<const float> values);

    std::uint32_t frame_capacity() const { return capacity_; }
    std::uint32_t sample_counter() const { return counter_; }
    std::uint32_t frame_sequence() const { return sequence_; }

private:
    words::WordArray words_;
    std::size_t base_;
    std::uint32_t capacity_;
    std::uint32_t counter_;   // our copy of the sample counter word
    std::uint32_t sequence_;  // our copy of the frame sequence word
};

struct Telemetry {
    TelemetryTap tap;
    telemetry::TelemetryReader reader;
};

// Makes an area of 2F + 4128 words, all 0 but the capacity word, with its tap (for the
// engine end) and its reader (for the editor end), both at base 0. F above MAX_FRAME is
// a programming error.
Telemetry telemetry_with_frame(std::size_t frame_capacity);

// The engine end as the plug-in sees it at activation.
class EngineSide {
public:
    virtual ~EngineSide() = default;
    // The value the engine is given for a parameter at activation: the editor's word
    // while a full load is pending (the engine takes it at its first block), else the
    // engine end's copy.
    virtual float seed(std::uint32_t index) const = 0;
};

class EngineEnd final : public EngineSide {
public:
    // `engine_copy` holds one value per parameter, as many as the shared block has.
    EngineEnd(std::shared_ptr<native::Shared> shared, std::vector<float> engine_copy, TelemetryTap tap);
    EngineEnd(EngineEnd&&) noexcept = default;
    EngineEnd& operator=(EngineEnd&&) noexcept = default;
    EngineEnd(const EngineEnd&) = delete;
    EngineEnd& operator=(const EngineEnd&) = delete;

    // Takes a pending full load: drops the queued events (up to a marker), then gives the
    // engine `begin_reload` and every editor value from index 0 upward. False when no
    // load was pending.
    template <typename Engine>
    bool take_load(Engine& synth) {
        return take_load_with([&synth](std::uint32_t index, float value) {
            if (index == 0) synth.begin_reload();
            synth.set_param(index, value);
        });
    }
    // The same without an engine (main thread, inactive): only the copy is updated.
    bool take_load();

    // Hands the queued editor events to `handler` (an EngineEvent each). After a lost
    // event it first drops the queue and resends every editor value as SetParam events.
    // A marker ends the drain; it is not handed on. True when an overflow was seen: the
    // caller then ends every open gesture, whose end may have been lost.
    template <typename Handler>
    bool drain(Handler&& handler) {
        const bool overflowed = shared_->overflow.exchange(false, std::memory_order_seq_cst);
        if (overflowed) {
            drop_queued();
            for (std::uint32_t i = 0; i < engine_copy_.size(); ++i) {
                const float value = editor_value(i);
                engine_copy_[i] = value;
                handler(event::EngineEvent::set_param(i, value));
            }
        }
        event::EngineEvent queued;
        while (shared_->ring.pop(queued)) {
            if (queued.tag == event::EventTag::Marker) break;
            if (queued.tag == event::EventTag::SetParam) {
                base::error::check_index(queued.arg, engine_copy_.size());
                engine_copy_[queued.arg] = queued.value;
            }
            handler(queued);
        }
        return overflowed;
    }

    // The host set a value: the engine's copy, the host word, then its dirty bit.
    void publish_host(std::uint32_t index, float value);

    float seed(std::uint32_t index) const override;

    TelemetryTap& tap() { return tap_; }
    // What the engine end has been given of each parameter.
    std::span<const float> engine_copy() const { return engine_copy_; }

private:
    template <typename OnValue>
    bool take_load_with(OnValue&& on_value) {
        if (!shared_->load_pending.exchange(false, std::memory_order_seq_cst)) return false;
        drop_queued();
        for (std::uint32_t i = 0; i < engine_copy_.size(); ++i) {
            const float value = editor_value(i);
            engine_copy_[i] = value;
            on_value(i, value);
        }
        return true;
    }

    // Pops events until a marker has been popped or the ring is empty.
    void drop_queued();
    float editor_value(std::uint32_t index) const {
        return std::bit_cast<float>(shared_->editor_words[index].load(std::memory_order_acquire));
    }

    std::shared_ptr<native::Shared> shared_;
    std::vector<float> engine_copy_;
    TelemetryTap tap_;
};

}  // namespace velloquine_bridge::side
