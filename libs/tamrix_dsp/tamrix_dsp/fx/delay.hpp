#pragma once
// Building blocks of a tempo-syncable delay: a power-of-two ring of f32 read with
// Catmull-Rom interpolation, and the two-band tilt that colours the repeats.

#include <cstddef>

#include "base/spare_memory.hpp"

namespace tamrix_dsp::fx::delay {

// Where a Catmull-Rom read falls: the whole delay n = ⌊d⌋ and the weights of the four
// samples at ages n − 1, n, n + 1 and n + 2 for the fraction d − n. Two rings read at one
// delay, or one ring at a delay that stands still, share it.
struct CubicTap {
    std::size_t n;
    float w[4];
};

// The tap of a delay d ≥ 0. Truncation is ⌊d⌋ for every d ≥ 0 and costs no library
// call; NaN gives n = 0 and NaN weights, as ⌊NaN⌋ would.
CubicTap cubic_tap(float d);

// A ring of f32 whose length is a power of two, so positions wrap with a mask.
//
// Clearing is logical: `restart` forgets everything written so far in O(1), and reads of
// positions older than the writes since then give 0, exactly as if the whole buffer had
// been zeroed. A 4-second ring at 768 kHz is 12 MiB; clearing it for real on the audio
// thread would stall a block.
class Ring {
public:
    // Length: the next power of two ≥ max(min_length, 2). Allocates; zeroed; position 0.
    explicit Ring(std::size_t min_length);

    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    Ring(Ring&&) = default;
    Ring& operator=(Ring&&) = default;

    std::size_t length() const { return buf_.size(); }
    std::size_t mask() const { return mask_; }
    std::size_t position() const { return pos_; }

    // Position 0 and every stored sample reads as 0 from now on.
    void restart() {
        pos_ = 0;
        // A ring never written since it was built is all zeros already and keeps reading
        // its memory.
        if (written_) fresh_ = 0;
    }

    // Advances the write position by one (masked) and stores x there.
    void push(float x) {
        pos_ = (pos_ + 1) & mask_;
        buf_[pos_] = x;
        written_ = true;
        if (fresh_ < buf_.size()) ++fresh_;
    }

    // The sample `age` positions behind the write position (0: the latest write).
    float at(std::size_t age) const {
        // Ages wrap like positions: an age past the length aliases a newer sample,
        // exactly as the masked position would.
        age &= mask_;
        return age < fresh_ ? buf_[(pos_ - age) & mask_] : 0.f;
    }

    // Catmull-Rom read d ≥ 0 samples behind the write position: between the sample at
    // age ⌊d⌋ (t = 0) and the one a step older (t = 1), with one neighbour each side.
    float read_cubic(float d) const { return read(cubic_tap(d)); }

    // The reads `read(tap)` gives after each of the next `count` pushes, into y, worked
    // out now, several side by side: possible when none of them reaches a sample those
    // pushes write (count ≤ tap.n), every position holds real data and the positions
    // read do not wrap round the end. Returns false, writing nothing, otherwise.
    bool read_ahead(const CubicTap& tap, float* y, std::size_t count) const;

    // Asks the processor to bring what the next `count` reads at ages around n and the
    // next `count` pushes touch into its cache. Changes nothing.
    void prefetch(std::size_t n, std::size_t count) const {
        constexpr std::size_t PER_LINE = 64 / sizeof(float);
        // The four neighbours of a read reach one newer and two older.
        constexpr std::size_t MARGIN = 2;
        const float* const base = buf_.data();
        for (std::size_t k = 0; k < count + 2 * MARGIN + PER_LINE; k += PER_LINE) {
            __builtin_prefetch(base + ((pos_ + 1 + k - n - MARGIN) & mask_), 0, 3);
            __builtin_prefetch(base + ((pos_ + 1 + k) & mask_), 1, 3);
        }
    }

    // The same read at a tap worked out before.
    float read(const CubicTap& tap) const {
        const std::size_t n = tap.n;
        float xm1, x0, x1, x2;
        if (fresh_ == buf_.size()) {
            xm1 = buf_[(pos_ - n + 1) & mask_];
            x0 = buf_[(pos_ - n) & mask_];
            x1 = buf_[(pos_ - n - 1) & mask_];
            x2 = buf_[(pos_ - n - 2) & mask_];
        } else {
            // n − 1 wraps for n = 0 (only a NaN or sub-1 delay gives it); `at` masks it.
            xm1 = at(n - 1);
            x0 = at(n);
            x1 = at(n + 1);
            x2 = at(n + 2);
        }
        return 0.5f * (xm1 * tap.w[0] + x0 * tap.w[1] + x1 * tap.w[2] + x2 * tap.w[3]);
    }

private:
    base::spare_memory::ZeroedFloats buf_;
    std::size_t mask_;
    std::size_t pos_ = 0;
    // Samples written since the last restart, saturating at the length: ages below it
    // hold real data.
    std::size_t fresh_;
    bool written_ = false;
};

// Low-band and high-band gains of the repeat's tilt.
struct TiltGains {
    float low = 1.f;
    float high = 1.f;
};

// Colour in [−1, 1] (clamped): positive cuts the lows by up to 12 dB (brighter repeats),
// negative cuts the highs (darker repeats); 0 leaves both at exactly 1.
TiltGains tilt_gains(float colour);

}  // namespace tamrix_dsp::fx::delay
