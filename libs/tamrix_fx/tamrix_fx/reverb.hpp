#pragma once
// The reverb stage of the effects chain: a feedback delay network of eight lines read
// with slow modulation, a one-pole damping filter per line, a normalised 8 × 8 Hadamard
// feedback matrix scaled for the decay time, and an equal-power dry/wet mix that also
// fades the stage in and out.
//
// The chain calls `process` per sample, in its own loop, after the delay.

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/numeric.hpp"
#include "tamrix_dsp/glide.hpp"

namespace tamrix_fx::reverb {

// The reverb group of the effect parameters, defaults as the parameter table's.
struct ReverbParams {
    float size = 0.55f;
    float decay = 2.4f;  // s
    float damp = 0.5f;
    float mix = 0.2f;
    bool on = true;

    friend bool operator==(const ReverbParams&, const ReverbParams&) = default;
};

inline constexpr std::size_t LINES = 8;

// Line lengths in seconds, scaled by the sample rate and by the size.
inline constexpr std::array<float, LINES> LINE_SECONDS = {0.0297f, 0.0371f, 0.0411f, 0.0437f,
                                                          0.0533f, 0.0597f, 0.0671f, 0.0793f};

// v ← H v, with H the unnormalised Sylvester Hadamard matrix in natural order,
// H[k][j] = (−1)^popcount(k & j): three stages of sums and differences.
inline void hadamard8(std::array<float, LINES>& v) {
    for (std::size_t stride = 1; stride < LINES; stride *= 2) {
        for (std::size_t j = 0; j < LINES; ++j) {
            if (j & stride) continue;
            const float a = v[j];
            const float b = v[j + stride];
            v[j] = a + b;
            v[j + stride] = a - b;
        }
    }
}

class FdnReverb {
public:
    // Allocates the line store: the longest line at size 2, plus modulation headroom, up
    // to a power of two. The size starts at 1.19 and glides to the first parameter set;
    // the mix waits for it.
    explicit FdnReverb(float sample_rate);

    FdnReverb(const FdnReverb&) = delete;
    FdnReverb& operator=(const FdnReverb&) = delete;
    FdnReverb(FdnReverb&&) = default;
    FdnReverb& operator=(FdnReverb&&) = default;

    void set_params(const ReverbParams& group);

    // Clears the tail and the damping states, puts the modulation back to its start and
    // clears the mix, on, active and initialised flags, so the next set_params snaps mix
    // and size. Does not allocate; O(1).
    void reset();

    // Whether the chain runs the stage this sample: on, or still fading out.
    bool runs() const { return on_ || mix_.glide.current > 0.f; }

    // One stereo sample in place: runs the stage when `runs`, else passes the pair and
    // marks the stage inactive, so the next run starts from an empty store.
    void process(float& l, float& r) {
        if (runs()) {
            run(l, r);
        } else {
            active_ = false;
        }
    }

    // Observers.
    std::size_t frames() const { return frames_; }
    float longest_read() const { return longest_read_; }
    const std::array<float, LINES>& line_lengths() const { return lengths_; }
    float feedback_gain() const { return g_; }
    float damping() const { return damp_a_; }
    float size() const { return size_.glide.current; }
    float size_target() const { return size_.glide.target; }
    float mix() const { return mix_.glide.current; }
    bool on() const { return on_; }
    bool active() const { return active_; }

private:
    void run(float& l, float& r);
    void activate();
    void clear_store();
    float mean_length() const;

    std::array<float, LINES> lengths_{};
    std::array<float, LINES> phases_{};
    std::array<float, LINES> damp_{};
    std::vector<float> store_;  // frames × LINES, interleaved
    std::size_t frames_;
    std::size_t mask_;
    std::size_t pos_ = 0;
    // Frames written since the store was last cleared, saturating at the frame count:
    // older frames read as 0, so a clear costs nothing however large the store.
    std::size_t fresh_;
    bool written_ = false;  // since the store was built
    float sr_;
    float longest_read_;
    tamrix_dsp::glide::ParamGlide size_;
    float mod_inc_;
    float damp_a_;
    float g_;
    tamrix_dsp::glide::ParamGlide mix_;
    float mix_param_ = 1.f;
    bool on_ = false;
    bool active_ = false;
};

inline void FdnReverb::run(float& l, float& r) {
    const float m = mix_.step();
    const bool was_active = active_;
    active_ = on_ || m > 0.f;
    if (!was_active) activate();

    const float s_cur = size_.step();
    const bool all_fresh = fresh_ >= frames_;
    std::array<float, LINES> taps;
    for (std::size_t i = 0; i < LINES; ++i) {
        const float q = phases_[i] - 0.5f;
        const float y = 16.f * q * (std::fabs(q) - 0.5f);
        const float w = y + 0.225f * y * (std::fabs(y) - 1.f);
        float d = lengths_[i] * s_cur + 2.f * w;
        d = d < 1.f ? 1.f : (d > longest_read_ ? longest_read_ : d);
        // d ≥ 1 here (or NaN), so truncation is ⌊d⌋ without a library call. The ages of
        // the two frames read stay below the frame count.
        const std::size_t n = base::numeric::to_u32(d);
        const float t = d - static_cast<float>(n);
        const std::size_t age_b = n + 1;
        float a = store_[((pos_ - n) & mask_) * LINES + i];
        float b = store_[((pos_ - age_b) & mask_) * LINES + i];
        if (!all_fresh) {
            if (n >= fresh_) a = 0.f;
            if (age_b >= fresh_) b = 0.f;
        }
        taps[i] = a + (b - a) * t;
        float ph = phases_[i] + mod_inc_;
        if (ph >= 1.f) ph -= 1.f;
        phases_[i] = ph;
    }

    for (std::size_t i = 0; i < LINES; ++i) damp_[i] = (1.f - damp_a_) * taps[i] + damp_a_ * damp_[i];

    pos_ = (pos_ + 1) & mask_;

    std::array<float, LINES> o = damp_;
    hadamard8(o);
    const float k = g_ * 0.35355339f;
    float* frame = &store_[pos_ * LINES];
    frame[0] = k * o[0] + l;
    frame[1] = k * o[1] - l;
    frame[2] = k * o[2] + l;
    frame[3] = k * o[3] + l;
    frame[4] = k * o[4] - r;
    frame[5] = k * o[5] + r;
    frame[6] = k * o[6] - r;
    frame[7] = k * o[7] - r;
    written_ = true;
    if (fresh_ < frames_) ++fresh_;

    const float wet_l = 0.5f * (damp_[0] + damp_[1] + damp_[2] + damp_[3]);
    const float wet_r = 0.5f * (damp_[4] + damp_[5] + damp_[6] + damp_[7]);
    const float dry_gain = std::sqrt(1.f - m);
    const float wet_gain = std::sqrt(m);
    l = dry_gain * l + wet_gain * wet_l;
    r = dry_gain * r + wet_gain * wet_r;
}

}  // namespace tamrix_fx::reverb
