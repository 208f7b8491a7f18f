#pragma once
// The effects chain: high-pass, dynamics, phaser, delay, reverb, volume and limiter, in
// that order, over blocks of stereo samples.
//
// Idle stages cost nothing: a block of exact silence whose high-pass memories have died
// out leaves the inputs as they are, a whole silent block can skip the dynamics and the
// phaser when their wrappers are settled and their kernels quiescent (the detector and
// the LFO still move on), and per sample each stage runs only while it is on or still
// fading out. The whole-block tests look at each call as given: dropping a high-pass
// memory below HP_QUIET and jumping the phaser's sweep are not quite what running the
// samples would do, so once the input has been exact silence the output depends,
// slightly, on where the calls begin. Until then the call boundaries change nothing.
//
// Built with its allocations on the thread that creates it; afterwards every call is
// meant for the audio thread and neither allocates nor locks.

#include <array>
#include <cstdint>
#include <span>

#include "tamrix_dsp/glide.hpp"
#include "tamrix_fx/delay.hpp"
#include "tamrix_fx/dynamics.hpp"
#include "tamrix_fx/high_pass.hpp"
#include "tamrix_fx/local_os.hpp"
#include "tamrix_fx/phaser.hpp"
#include "tamrix_fx/reverb.hpp"
#include "tamrix_fx/util/limiter.hpp"

namespace tamrix_fx::chain {

// The effect parameters as one plain record, grouped as the stages read them. The
// defaults are the kernels' own; a host-facing owner fills every field from its table.
struct TailParams {
    delay::DelayParams delay{};
    float hp_cutoff = 20.f;  // Hz
    dynamics::DynamicsParams dynamics{};
    phaser::PhaserParams phaser{};
    reverb::ReverbParams reverb{};
    float volume = -20.f;  // dB
    bool limiter = false;  // not read by the chain: its owner passes the switch to `run`/`limit`

    friend bool operator==(const TailParams&, const TailParams&) = default;
};

// The lowest and highest high-pass cutoffs: 20 Hz, and 0.45 of the sample rate.
inline constexpr float HP_MIN_HZ = 20.f;
inline constexpr float HP_MAX_FRACTION = 0.45f;
// High-pass memories below this magnitude count as died out.
inline constexpr float HP_QUIET = 1e-7f;
inline constexpr float VOLUME_MIN_DB = -60.f;
inline constexpr float VOLUME_MAX_DB = 6.f;

// The switch that crossfades the limiter in and out: a parameter glide of 10 ms whose
// initialised flag is the crossfade's own, so the first target after construction or
// reset is taken at once and a reload with the limiter on does not fade it in.
struct LimiterFade : tamrix_dsp::glide::ParamGlide {
    float on_value = 1.f;  // the target while the switch is on
    bool on = false;
    bool active = false;  // the limiter ran on the last sample it saw
};

using high_pass::HighPass;

struct TailFx {
    util::limiter::StereoLimiter limiter;
    LimiterFade limiter_fade;
    reverb::FdnReverb reverb;
    delay::StereoDelay delay;
    local_os::Local2x<dynamics::DynamicsBlock> dynamics;
    local_os::Local2x<phaser::StereoPhaser> phaser;
    tamrix_dsp::glide::Glide volume;      // linear gain, 5 ms, no initialised flag
    std::array<HighPass, 2> high_pass{};  // left, right
    float sample_rate;
    bool skip_idle = true;  // whether the whole-block idle test runs

    // Builds every stage for the rate (this allocates the delay rings, the reverb store
    // and the limiter rings). The high-pass starts at 20 Hz, the volume at −20 dB, both
    // wrappers at their base rate, the limiter switch off. Stops on a rate whose
    // high-pass limit 0.45 × sr lies below 5 Hz, or whose phaser sweep limit (the same
    // 0.45 × sr) lies below 40 Hz.
    explicit TailFx(float sr);
    TailFx(const TailFx&) = delete;
    TailFx& operator=(const TailFx&) = delete;

    // Applies a whole parameter set. The volume only gets a new target; a glide with an
    // initialised flag takes its first value after construction or reset at once.
    void set_params(const TailParams& params, bool phaser_2x);

    // High-pass over both inputs in place (each over its whole length), then n = the
    // shortest of the four lengths samples of dynamics, phaser, delay, reverb and volume
    // into the outputs.
    void process(std::span<float> in_l, std::span<float> in_r, std::span<float> out_l, std::span<float> out_r) noexcept;

    // The limiter in place over the shorter output, crossfaded by its switch over 10 ms.
    void limit(bool on, std::span<float> out_l, std::span<float> out_r) noexcept;

    // process, then limit.
    void run(bool limiter_on, std::span<float> in_l, std::span<float> in_r, std::span<float> out_l,
             std::span<float> out_r) noexcept;

    // Clears every effect state and tail. Keeps the volume glide, the delay time's and
    // the tilt gains' current values, and the parameter targets; call set_params after.
    void reset();

    // The volume at its target at once (after construction and after a reset: no glide
    // follows a reload).
    void snap_volume() { volume.current = volume.target; }

    // A new host tempo for a synced delay: takes the tempo and recomputes the delay time
    // from the same parameters.
    void set_tempo(float bpm, const TailParams& params);

private:
    // True when the block was exact silence on died-out memories and was left alone.
    bool filter_inputs(std::span<float> in_l, std::span<float> in_r);
    void reset_limiter();
};

// The high-pass coefficient g for a cutoff at a sample rate: the cutoff held to
// [20 Hz, 0.45 × sr], g = t / (1 + t) with t = tan(π fc / sr), held to [1e-5, 0.999]. The
// rate is one `TailFx` accepts (0.45 × sr at least 5 Hz).
float high_pass_coef(float cutoff, float sr) noexcept;

}  // namespace tamrix_fx::chain
