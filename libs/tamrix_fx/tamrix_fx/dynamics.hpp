#pragma once
// Dynamics: a peak compressor with a 6 dB soft knee and makeup gain, an optional tanh
// drive anti-aliased by ADAA, and a dry/wet mix whose target also carries the on/off
// fade. The chain runs it inside a 2x wrapper whenever the drive is above 0 dB; the
// drive fades in and out over 10 ms through a half-sample-delayed straight line, which
// lags exactly as much as the ADAA path.

#include <cstddef>
#include <cstdint>

#include "tamrix_dsp/fx/adaa.hpp"
#include "tamrix_dsp/glide.hpp"
#include "tamrix_fx/local_os.hpp"

namespace tamrix_fx::dynamics {

// The dynamics parameter group as the chain receives it.
struct DynamicsParams {
    float threshold_db = -12.f;
    float ratio = 4.f;
    float attack_ms = 10.f;
    float release_ms = 100.f;
    float makeup_db = 0.f;
    float drive_db = 0.f;
    float mix = 1.f;
    bool on = false;

    friend bool operator==(const DynamicsParams&, const DynamicsParams&) = default;
};

struct DynamicsBlock {
    tamrix_dsp::fx::adaa::AdaaTanh saturator_l;
    tamrix_dsp::fx::adaa::AdaaTanh saturator_r;
    float sr;
    float env = 0.f;  // detector, linear peak level
    float attack_coef;
    float release_coef;
    // Four 15 ms glides sharing the one initialised flag below.
    tamrix_dsp::glide::Glide threshold;  // dB
    tamrix_dsp::glide::Glide rf;         // 1 − 1/ratio
    tamrix_dsp::glide::Glide makeup;     // linear gain
    tamrix_dsp::glide::Glide drive;      // k = 10^(drive/20) − 1
    float memory_l = 0.f;                // last pre-drive pair
    float memory_r = 0.f;
    float p = 0.f;  // drive crossfade, [0, 1]
    float p_step;
    tamrix_dsp::glide::Glide mix;  // 30 ms; its target carries the on/off fade
    bool saturator_restart = true;
    bool drive_wanted = false;
    bool initialised = false;
    bool on = false;
    bool running = false;

    explicit DynamicsBlock(float sample_rate);

    // Clamps and converts a parameter set. The first set after construction or reset
    // puts every glide at its value at once and the drive crossfade at its end.
    void set_from(const DynamicsParams& params);

    local_os::Stereo process(float l, float r) noexcept;

    // `process` for each pair of a block in place, in order: the same samples and state.
    // Once the block is on and at rest (glides, drive crossfade) the rest of it runs
    // with those values held.
    void process_block(float* l, float* r, std::size_t n) noexcept;

    // On, or still fading out.
    bool active() const { return on || mix.current > 0.f; }

    // On, the half-sample memory exactly 0 and all five glides settled. A block that is
    // off is never quiescent: the chain's gate bypasses it instead.
    bool quiescent() const;

    // The detector decays as if n samples of silence had passed (an idle stretch).
    void decay_envelope(std::uint64_t n);

    // The chain's reset: detector, saturators, memory and mix to 0, flags cleared.
    void reset();

    // Makes dst continue where src is; each keeps its own coefficients and rate.
    static void follow(DynamicsBlock& dst, const DynamicsBlock& src);

private:
    float drive_plain(float x, float k) const;
    // Whether every value `process` glides or ramps stands still, so that a run of
    // samples may hold them, and with the drive faded in or out.
    enum class Rest { Moving, Driven, Plain };
    Rest at_rest() const;
    template <bool Driven>
    void run_at_rest(float* l, float* r, std::size_t n) noexcept;
};

}  // namespace tamrix_fx::dynamics
