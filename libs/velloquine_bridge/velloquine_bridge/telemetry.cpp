/*
 * Reads the telemetry words on the editor's side and turns their bit patterns back into floats.
 * The reader's frame capacity is settled once at creation, and every frame read is bounded by it.
 * Frames are accepted only if their sequence number is unchanged after the copy, peaks are taken
 * by swapping in 0, and the engine values are simply loaded one by one.
 */
#include "velloquine_bridge/telemetry.hpp"

#include <algorithm>
#include <bit>

namespace velloquine_bridge::telemetry {

namespace {

constexpr int FRAME_ATTEMPTS = 4;

}  // namespace

TelemetryReader TelemetryReader::over(std::unique_ptr<ReaderWords> words, std::size_t base) {
    const std::size_t len = words->len();
    std::size_t capacity = 0;
    // Room for the fixed words and at least one frame word in each half.
    if (len >= base && len - base >= FIXED_WORDS + 2) {
        // Each half is one count word plus its values: 10 words from FRAME_HALVES on leave 10 / 2
        // - 1 = 4 values. The stored capacity is cut to this, so a larger one cannot lead reads
        // past the area.
        const std::size_t room = (len - base - FRAME_HALVES) / 2 - 1;
        capacity = std::min<std::size_t>(words->load(base + FRAME_CAPACITY), room);
    }
    return TelemetryReader(std::move(words), base, capacity);
}

TelemetryReader::TelemetryReader(std::unique_ptr<ReaderWords> words, std::size_t base, std::size_t capacity)
    : words_(std::move(words)), base_(base), capacity_(capacity), scratch_(capacity, 0u) {
    // Sized up front so that polling never has to grow either buffer.
    latest_.reserve(capacity);
}

bool TelemetryReader::poll_frame() {
    std::uint32_t sequence = words_->load(base_ + FRAME_SEQUENCE);
    if (sequence == 0 || sequence == last_sequence_) return false;
    for (int attempt = 0; attempt < FRAME_ATTEMPTS; ++attempt) {
        const std::size_t half = base_ + frame_half(capacity_, sequence & 1u);
        const std::size_t n = std::min<std::size_t>(capacity_, words_->load(half));
        words_->load_range(half + 1, std::span(scratch_).first(n));
        // The writer returns to a half only after publishing in the other, so an unchanged
        // sequence means this half was not being rewritten during the copy. Until then latest_
        // keeps the previous frame.
        if (words_->load(base_ + FRAME_SEQUENCE) == sequence) {
            latest_.resize(n);
            std::transform(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n), latest_.begin(),
                           [](std::uint32_t w) { return std::bit_cast<float>(w); });
            last_sequence_ = sequence;
            return true;
        }
        sequence = words_->load(base_ + FRAME_SEQUENCE);
        if (sequence == 0 || sequence == last_sequence_) return false;
    }
    // last_sequence_ is untouched here, so the next poll tries again.
    return false;
}

Peaks TelemetryReader::take_peaks() {
    const std::uint32_t count = words_->load(base_ + CHANNEL_COUNT);
    if (count == 0) return {};
    Peaks result{std::min<std::uint32_t>(count, 2), {}};
    result.peaks[0] = std::bit_cast<float>(words_->swap(base_ + OUTPUT_PEAKS, 0));
    // With one channel the second peak word is left as it is.
    if (count != 1) result.peaks[1] = std::bit_cast<float>(words_->swap(base_ + OUTPUT_PEAKS + 1, 0));
    return result;
}

std::array<float, ENGINE_VALUE_COUNT> TelemetryReader::engine_values() const {
    std::array<float, ENGINE_VALUE_COUNT> values{};
    for (std::size_t i = 0; i < ENGINE_VALUE_COUNT; ++i) {
        values[i] = std::bit_cast<float>(words_->load(base_ + ENGINE_VALUES + i));
    }
    return values;
}

PeakPair TelemetryReader::take_engine_peaks(std::size_t pair) {
    if (pair >= ENGINE_PEAK_PAIRS) return {};
    const std::size_t left = base_ + ENGINE_PEAKS + 2 * pair;
    return {std::bit_cast<float>(words_->swap(left, 0)), std::bit_cast<float>(words_->swap(left + 1, 0))};
}

bool TelemetryReader::scope(std::span<float, SCOPE_LEN> destination) {
    const std::uint32_t counter = words_->load(base_ + SAMPLE_COUNTER);
    std::array<std::uint32_t, SCOPE_LEN> ring;
    words_->load_range(base_ + SCOPE_RING, ring);
    for (std::size_t i = 0; i < SCOPE_LEN; ++i) {
        // The counter modulo SCOPE_LEN is the slot written next, hence the oldest sample: at
        // SCOPE_LEN + 3 the output runs from slot 3 round to slot 2.
        destination[i] = std::bit_cast<float>(ring[(counter + i) % SCOPE_LEN]);
    }
    const bool moved = counter != last_counter_;
    last_counter_ = counter;
    return moved;
}

}  // namespace velloquine_bridge::telemetry
