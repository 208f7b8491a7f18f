#pragma once
// The telemetry area: one array of 32-bit atomic words that the audio thread writes once
// per block (side::TelemetryTap) and the editor reads on its tick (TelemetryReader).
// Floats travel as their IEEE 754 bit patterns. Word map, counted from the area's base
// word, F being the frame capacity:
//
//   0                sample counter: samples written into the scope ring, wrapping at 2^32
//   1                channel count of the last block that had a channel (1 or 2)
//   2-3              output peaks per channel since the last read (raised by fetch_max)
//   4-11             four engine peak pairs (left, right)
//   12-27            16 engine values
//   28-4123          scope ring of 4096 mono samples; the next position is counter mod 4096
//   4124             frame sequence of the last published frame; 0: none yet
//   4125             frame capacity F
//   4126 + h(F + 1)  frame half h: a length word n <= F, then F frame words
//
// The frame is double-buffered: the published frame lives in the half given by its
// sequence's lowest bit, and the writer always fills the other half before storing the
// new sequence, so a reader's copy is disturbed only by two publications during it.
// The reader checks the sequence before and after each copy.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "velloquine_bridge/words.hpp"

namespace velloquine_bridge::telemetry {

inline constexpr std::size_t SAMPLE_COUNTER = 0;
inline constexpr std::size_t CHANNEL_COUNT = 1;
inline constexpr std::size_t OUTPUT_PEAKS = 2;
inline constexpr std::size_t ENGINE_PEAKS = 4;
inline constexpr std::size_t ENGINE_PEAK_PAIRS = 4;
inline constexpr std::size_t ENGINE_VALUES = 12;
inline constexpr std::size_t ENGINE_VALUE_COUNT = 16;
inline constexpr std::size_t SCOPE_RING = 28;
inline constexpr std::size_t SCOPE_LEN = 4096;
inline constexpr std::size_t FRAME_SEQUENCE = 4124;
inline constexpr std::size_t FRAME_CAPACITY = 4125;
inline constexpr std::size_t FRAME_HALVES = 4126;
// Words of an area whose frame capacity is 0; each frame word adds two.
inline constexpr std::size_t FIXED_WORDS = 4128;
inline constexpr std::size_t MAX_FRAME = 65536;

static_assert(SCOPE_RING + SCOPE_LEN == FRAME_SEQUENCE);
static_assert(FRAME_HALVES + 2 == FIXED_WORDS);

// Number of words of an area with frame capacity F.
constexpr std::size_t area_len(std::size_t frame_capacity) { return 2 * frame_capacity + FIXED_WORDS; }

// First word (the length word) of frame half h, relative to the base.
constexpr std::size_t frame_half(std::size_t frame_capacity, std::uint32_t h) {
    return FRAME_HALVES + h * (frame_capacity + 1);
}

// How the reader holds its words: exactly the shared word operations.
using ReaderWords = words::SharedWords;

struct Peaks {
    std::uint32_t count = 0;  // channels of the last block with channels: 0, 1 or 2
    std::array<float, 2> peaks{};
};

struct PeakPair {
    float left = 0.0f;
    float right = 0.0f;
};

// Editor side; main thread only.
class TelemetryReader {
public:
    // A reader of the area at `base` in `words`. Its frame capacity is the capacity
    // stored in the area, limited to what the words can hold (0 when they are too few).
    static TelemetryReader over(std::unique_ptr<ReaderWords> words, std::size_t base);

    TelemetryReader(TelemetryReader&&) noexcept = default;
    TelemetryReader& operator=(TelemetryReader&&) noexcept = default;

    // True when a frame not taken before was copied into `frame()`. Gives up (false,
    // frame unchanged) after four copies the writer disturbed; the next tick retries.
    bool poll_frame();
    // The frame of the last successful poll_frame (empty before one).
    std::span<const float> frame() const { return latest_; }

    // The channel count and the output peaks since the last call.
    Peaks take_peaks();
    std::array<float, ENGINE_VALUE_COUNT> engine_values() const;
    // Pair 0 to 3 since the last call; (0, 0) for any other pair.
    PeakPair take_engine_peaks(std::size_t pair);
    // Fills `destination` with the scope ring, oldest sample first; true when samples
    // were written since the previous call.
    bool scope(std::span<float, SCOPE_LEN> destination);

    std::size_t frame_capacity() const { return capacity_; }

private:
    TelemetryReader(std::unique_ptr<ReaderWords> words, std::size_t base, std::size_t capacity);

    std::unique_ptr<ReaderWords> words_;
    std::size_t base_;
    std::size_t capacity_;
    std::vector<float> latest_;           // at most capacity_ values, reserved up front
    std::vector<std::uint32_t> scratch_;  // capacity_ words: the copy being checked
    std::uint32_t last_counter_ = 0;
    std::uint32_t last_sequence_ = 0;
};

}  // namespace velloquine_bridge::telemetry
