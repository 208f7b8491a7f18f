#pragma once
// Steep 2x resamplers around one 85-tap minimum-phase low-pass prototype at the doubled
// rate: flat to 0.18, -3 dB near 0.213 and at least 82 dB down from 0.25 (fractions of
// the doubled rate), about 4 doubled-rate samples of group delay. The interpolator runs
// the two polyphase halves of the prototype; the decimator runs it whole.
//
// Each history is stored twice in a row and the write position moves backwards, so
// the newest sample starts a window that never wraps: every dot product is a straight
// multiply-add loop over contiguous memory.

#include <array>
#include <cstddef>
#include <span>
#include <utility>

namespace tamrix_dsp::steep {

inline constexpr std::size_t PROTOTYPE_TAPS = 85;

// h[0..84]. Σh = 1; the even and the odd taps each sum to 0.5.
extern const std::array<float, PROTOTYPE_TAPS> PROTOTYPE;

class SteepInterpolatorF32 {
public:
    static constexpr std::size_t HISTORY = 48;

    // One input sample in, two output samples at the doubled rate, earlier one first.
    std::pair<float, float> process(float x);

    // n inputs in, 2n outputs out, y[2i] and y[2i + 1] those of x[i]: the same samples
    // and the same history as n calls of `process`. y holds at least 2n samples
    // and does not overlap x.
    void process_block(std::span<const float> x, std::span<float> y);

    // Zeroes the history (the position may stay: a zero history has no phase).
    void clear();

private:
    std::array<float, 2 * HISTORY> history_{};
    std::size_t pos_ = 0;
};

class SteepDecimatorF32 {
public:
    static constexpr std::size_t HISTORY = PROTOTYPE_TAPS;

    // Two samples at the doubled rate in (a before b), one output sample.
    float process(float a, float b);

    // 2n samples at the doubled rate in, n outputs out, y[i] that of (x[2i], x[2i + 1]):
    // the same samples and the same history as n calls of `process`. y may be x itself.
    void process_block(std::span<const float> x, std::span<float> y);

    void clear();

private:
    std::array<float, 2 * HISTORY> history_{};
    std::size_t pos_ = 0;
};

}  // namespace tamrix_dsp::steep
