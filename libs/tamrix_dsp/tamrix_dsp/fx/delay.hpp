#pragma once
// Building blocks of a tempo-syncable delay: a power-of-two ring of f32 read with
// Catmull-Rom interpolation, and the two-band tilt that colours the repeats.

#include <cstddef>
#include <vector>

namespace tamrix_dsp::fx::delay {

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
    float read_cubic(float d) const;

private:
    std::vector<float> buf_;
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
