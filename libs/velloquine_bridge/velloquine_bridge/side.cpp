#include "velloquine_bridge/side.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/numeric.hpp"

namespace velloquine_bridge::side {

namespace {

constexpr std::uint32_t SIGN_BIT = 0x80000000u;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

}  // namespace

TelemetryTap::TelemetryTap(words::WordArray words, std::size_t base, std::uint32_t frame_capacity)
    : words_(std::move(words)),
      base_(base),
      capacity_(frame_capacity),
      counter_(words_.load(base + telemetry::SAMPLE_COUNTER)),
      sequence_(words_.load(base + telemetry::FRAME_SEQUENCE)) {}

void TelemetryTap::write_channels(std::span<const std::span<const float>> channels) {
    if (channels.empty()) return;
    const std::size_t k = channels.size() < 2 ? channels.size() : 2;
    std::size_t n = channels[0].size();
    if (k == 2 && channels[1].size() < n) n = channels[1].size();

    // The scope shows the mean of the channels; summing from -0.0 keeps a silent
    // negative-zero input as it is.
    const float scale = 1.0f / static_cast<float>(k);
    for (std::size_t i = 0; i < n; ++i) {
        float sum = -0.0f;
        for (std::size_t c = 0; c < k; ++c) sum += channels[c][i];
        const std::uint32_t position = (counter_ + static_cast<std::uint32_t>(i)) % telemetry::SCOPE_LEN;
        words_.store(base_ + telemetry::SCOPE_RING + position, bits(sum * scale));
    }
    counter_ += static_cast<std::uint32_t>(n);
    words_.store(base_ + telemetry::SAMPLE_COUNTER, counter_);

    if (n > 0) {
        for (std::size_t c = 0; c < k; ++c) {
            float peak = 0.0f;
            for (std::size_t i = 0; i < n; ++i) peak = base::numeric::max(peak, std::fabs(channels[c][i]));
            // For non-negative floats the larger bit pattern is the larger value.
            words_.fetch_max(base_ + telemetry::OUTPUT_PEAKS + c, bits(peak));
        }
    }
    words_.store(base_ + telemetry::CHANNEL_COUNT, static_cast<std::uint32_t>(k));
}

void TelemetryTap::raise_engine_peak(std::size_t pair, float left, float right) {
    if (pair >= telemetry::ENGINE_PEAK_PAIRS) return;
    const std::size_t word = base_ + telemetry::ENGINE_PEAKS + 2 * pair;
    words_.fetch_max(word, bits(left) & ~SIGN_BIT);
    words_.fetch_max(word + 1, bits(right) & ~SIGN_BIT);
}

void TelemetryTap::store_value(std::size_t index, float value) {
    if (index >= telemetry::ENGINE_VALUE_COUNT) return;
    words_.store(base_ + telemetry::ENGINE_VALUES + index, bits(value));
}

void TelemetryTap::publish_frame(std::span<const float> values) {
    if (capacity_ == 0) return;
    // 0 means "no frame yet", so the sequence skips it when it wraps; 2 rather than 1
    // keeps the halves alternating (the last sequence used half 1).
    const std::uint32_t sequence = sequence_ == 0xFFFFFFFFu ? 2u : sequence_ + 1u;
    const std::size_t half = base_ + telemetry::frame_half(capacity_, sequence & 1u);
    const std::size_t n = values.size() < capacity_ ? values.size() : capacity_;
    words_.store(half, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) words_.store(half + 1 + i, bits(values[i]));
    sequence_ = sequence;
    // Last: a reader that sees this sequence sees the frame stored before it.
    words_.store(base_ + telemetry::FRAME_SEQUENCE, sequence);
}

Telemetry telemetry_with_frame(std::size_t frame_capacity) {
    if (frame_capacity > telemetry::MAX_FRAME) {
        // Made once per plug-in instance on the main thread; the message must outlive
        // this frame, and the error type carries only a pointer.
        thread_local char message[64];
        std::snprintf(message, sizeof message, "a frame of %zu words is over MAX_FRAME", frame_capacity);
        base::error::fail(message);
    }
    words::WordArray words(telemetry::area_len(frame_capacity));
    words.store(telemetry::FRAME_CAPACITY, static_cast<std::uint32_t>(frame_capacity));
    TelemetryTap tap(words, 0, static_cast<std::uint32_t>(frame_capacity));
    auto reader = telemetry::TelemetryReader::over(std::make_unique<words::WordArray>(words), 0);
    return {std::move(tap), std::move(reader)};
}

EngineEnd::EngineEnd(std::shared_ptr<native::Shared> shared, std::vector<float> engine_copy, TelemetryTap tap)
    : shared_(std::move(shared)), engine_copy_(std::move(engine_copy)), tap_(std::move(tap)) {
    base::error::check(shared_ != nullptr, "engine end without a shared block");
    // take_load and drain walk the copy and the editor words together.
    if (engine_copy_.size() != shared_->len()) base::error::fail("index out of range");
}

bool EngineEnd::take_load() {
    return take_load_with([](std::uint32_t, float) {});
}

void EngineEnd::drop_queued() {
    event::EngineEvent queued;
    while (shared_->ring.pop(queued)) {
        if (queued.tag == event::EventTag::Marker) break;
    }
}

void EngineEnd::publish_host(std::uint32_t index, float value) {
    base::error::check_index(index, engine_copy_.size());
    engine_copy_[index] = value;
    // The host word goes first: a poll that sees the dirty bit then reads this value.
    shared_->host_words[index].store(bits(value), std::memory_order_release);
    shared_->dirty[index / native::DIRTY_BITS].fetch_or(std::uint64_t{1} << (index % native::DIRTY_BITS),
                                                        std::memory_order_seq_cst);
}

float EngineEnd::seed(std::uint32_t index) const {
    base::error::check_index(index, engine_copy_.size());
    if (shared_->load_pending.load(std::memory_order_acquire)) return editor_value(index);
    return engine_copy_[index];
}

}  // namespace velloquine_bridge::side
