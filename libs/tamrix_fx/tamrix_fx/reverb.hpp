#pragma once
// The reverb stage of the effects chain: a feedback delay network of eight lines read
// with slow modulation, a one-pole damping filter per line, a normalised 8 × 8 Hadamard
// feedback matrix scaled for the decay time, and an equal-power dry/wet mix that also
// fades the stage in and out.
//
// The chain calls `process` on whole blocks, after the stages before it.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/numeric.hpp"
#include "base/spare_memory.hpp"
#include "tamrix_dsp/glide.hpp"
#include "tamrix_fx/high_pass.hpp"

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
// H[k][j] = (−1)^popcount(k & j): three stages of sums and differences. T is a float, or
// a vector of floats transformed element by element.
template <typename T>
inline void hadamard8(std::array<T, LINES>& v) {
    for (std::size_t stride = 1; stride < LINES; stride *= 2) {
        for (std::size_t j = 0; j < LINES; ++j) {
            if (j & stride) continue;
            const T a = v[j];
            const T b = v[j + stride];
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

    // A block of stereo samples in place, each exactly as `process` would do it.
    void process(std::span<float> l, std::span<float> r);

    // A block that reaches the stage straight from the chain's input high-passes: each
    // pair of `in` goes through them and keeps the result (as the chain's own filter
    // leaves it), then through the stage into `out`. The same samples and states as
    // filtering the whole block, copying it to `out` and processing that. The four spans
    // have one length.
    void process(high_pass::HighPass& hl, high_pass::HighPass& hr, std::span<float> in_l, std::span<float> in_r,
                 std::span<float> out_l, std::span<float> out_r);

    // Asks the processor to bring the frames the next n samples read and write into its
    // cache, so that they arrive while the stages before the reverb run. Changes nothing.
    void prefetch(std::size_t n) const;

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
    friend struct Lines;
    void run(float& l, float& r);
    void activate();
    void clear_store();
    float mean_length() const;

    std::array<float, LINES> lengths_{};
    std::array<float, LINES> phases_{};
    std::array<float, LINES> damp_{};
    base::spare_memory::ZeroedFloats store_;  // LINES × (frames + a gap), each line's frames together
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
    // The mix the dry and wet gains were last worked out for (its bits), and the gains.
    std::uint32_t gains_mix_bits_ = 0;
    bool gains_known_ = false;
    float dry_gain_ = 1.f;
    float wet_gain_ = 0.f;
    bool on_ = false;
    bool active_ = false;
};

}  // namespace tamrix_fx::reverb
