#pragma once
// The delay stage of the effects chain: two rings read with Catmull-Rom interpolation, a
// time in milliseconds or in beats of the host tempo, feedback through a DC blocker and a
// two-band tilt, optional ping-pong, and an equal-power dry/wet mix that also fades the
// stage in and out.
//
// The chain calls `process` per sample, in its own loop, between the phaser and the reverb.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "base/error.hpp"
#include "tamrix_dsp/fx/delay.hpp"
#include "tamrix_dsp/glide.hpp"

namespace tamrix_fx::delay {

// The delay group of the effect parameters, defaults as the parameter table's.
struct DelayParams {
    std::uint64_t division = 10;  // index into the tempo divisions; every user clamps it
    float time = 375.f;           // ms, used when sync is off
    float feedback = 0.45f;
    float mix = 0.25f;
    float colour = 0.f;
    bool on = false;
    bool sync = true;
    bool ping_pong = false;

    friend bool operator==(const DelayParams&, const DelayParams&) = default;
};

// The last valid tempo-division index; larger indices use it.
inline constexpr std::uint64_t LAST_DIVISION = 17;

class StereoDelay {
public:
    // Allocates both rings: four seconds, up to a power of two. The time starts at 0.375 s
    // and glides to the first parameter set; the mix waits for it.
    explicit StereoDelay(float sample_rate);

    StereoDelay(const StereoDelay&) = delete;
    StereoDelay& operator=(const StereoDelay&) = delete;
    StereoDelay(StereoDelay&&) = default;
    StereoDelay& operator=(StereoDelay&&) = default;

    // Applies the delay group. `sync_beats` is the length in beats of the tempo division
    // min(group.division, LAST_DIVISION); it is read only when group.sync is set.
    void set_params(const DelayParams& group, float sync_beats);

    // The same with the tempo-division table (records with a `beats` field, at least
    // LAST_DIVISION + 1 of them): looks up the group's division, clamped to the last.
    template <typename Divisions>
    void set_params(const DelayParams& group, const Divisions& divisions) {
        const std::uint64_t i = group.division < LAST_DIVISION ? group.division : LAST_DIVISION;
        base::error::check_index(static_cast<std::size_t>(i), std::size(divisions));
        set_params(group, static_cast<float>(divisions[static_cast<std::size_t>(i)].beats));
    }

    // The host tempo in beats per minute (120 when built). Call set_params again after it
    // changes so a synced time follows.
    void set_tempo(float bpm) { tempo_ = bpm; }
    float tempo() const { return tempo_; }

    // Clears the tails and the mix, on, active and initialised flags, so the next
    // set_params snaps mix and time. Keeps the delay time's current value and target and
    // the tilt gains' current values. Does not allocate; O(1).
    void reset();

    // Asks the processor to bring the ring samples the next n samples read and write
    // into its cache, so that they arrive while the stages before the delay run.
    // Changes nothing.
    void prefetch(std::size_t n) const;

    // Whether the chain runs the stage this sample: on, or still fading out.
    bool runs() const { return on_ || mix_.glide.current > 0.f; }

    // One stereo sample in place: runs the stage when `runs`, else passes the pair and
    // marks the stage inactive, so the next run starts from empty rings.
    void process(float& l, float& r) noexcept {
        if (runs()) {
            run(l, r);
        } else {
            pass();
        }
    }

    // `process` for each pair of a block in place, in order: the same samples and state.
    // Once the stage is on and at rest (mix, time and tilt glides) the rest of the block
    // runs with those values and their derived gains and read weights held.
    void process_block(float* l, float* r, std::size_t n) noexcept;

    // A stretch the stage does not run (`runs` is false): the pairs go through
    // untouched and the next run starts from empty rings.
    void pass() noexcept { active_ = false; }

    // Observers.
    float sample_rate() const { return sr_; }
    std::size_t ring_length() const { return left_.length(); }
    float longest_delay() const { return longest_; }
    float delay_time() const { return time_.glide.current; }   // samples
    float delay_target() const { return time_.glide.target; }  // samples
    float feedback() const { return feedback_; }
    tamrix_dsp::fx::delay::TiltGains tilt() const { return {low_.current, high_.current}; }
    tamrix_dsp::fx::delay::TiltGains tilt_target() const { return {low_.target, high_.target}; }
    float mix() const { return mix_.glide.current; }
    bool on() const { return on_; }
    bool active() const { return active_; }
    bool ping_pong() const { return ping_pong_; }

private:
    void run(float& l, float& r);
    bool at_rest() const;
    void run_at_rest(float* l, float* r, std::size_t n) noexcept;
    void activate();

    struct DcBlocker {
        float x1 = 0.f;
        float y1 = 0.f;
    };

    // The running state of the repeats' path: DC blockers and tilt low-passes.
    struct RepeatState {
        DcBlocker dc_l;
        DcBlocker dc_r;
        float lp_l = 0.f;
        float lp_r = 0.f;
    };

    // What the repeats' path reads besides its state, for one sample.
    struct RepeatCoefs {
        float dc;
        float tilt;
        float low;
        float high;
        float feedback;
        bool ping_pong;
    };

    // One pair read from the rings (y) through the repeats' path into the rings with the
    // input pair (x): DC blockers, the tilt (unless both gains are 1), the feedback gain,
    // the channels crossed for ping-pong.
    void repeat(RepeatState& s, const RepeatCoefs& k, float y_l, float y_r, float x_l, float x_r) noexcept {
        float z_l = y_l - s.dc_l.x1 + k.dc * s.dc_l.y1;
        s.dc_l.x1 = y_l;
        s.dc_l.y1 = z_l;
        float z_r = y_r - s.dc_r.x1 + k.dc * s.dc_r.y1;
        s.dc_r.x1 = y_r;
        s.dc_r.y1 = z_r;

        if (k.low != 1.f || k.high != 1.f) {
            s.lp_l = s.lp_l + k.tilt * (z_l - s.lp_l);
            z_l = k.low * s.lp_l + k.high * (z_l - s.lp_l);
            s.lp_r = s.lp_r + k.tilt * (z_r - s.lp_r);
            z_r = k.low * s.lp_r + k.high * (z_r - s.lp_r);
        }

        const float fb_l = k.feedback * z_l;
        const float fb_r = k.feedback * z_r;
        if (k.ping_pong) {
            left_.push(x_r + fb_r);
            right_.push(x_l + fb_l);
        } else {
            left_.push(x_l + fb_l);
            right_.push(x_r + fb_r);
        }
    }

    tamrix_dsp::fx::delay::Ring left_;
    tamrix_dsp::fx::delay::Ring right_;
    RepeatState repeats_;
    float dc_r_coef_;
    tamrix_dsp::glide::ParamGlide time_;  // samples
    float sr_;
    float longest_;
    float feedback_ = 0.45f;
    float tempo_ = 120.f;
    float tilt_coef_;
    tamrix_dsp::glide::Glide low_;
    tamrix_dsp::glide::Glide high_;
    tamrix_dsp::glide::ParamGlide mix_;
    float mix_param_ = 1.f;
    bool on_ = false;
    bool active_ = false;
    bool ping_pong_ = false;
};

inline void StereoDelay::run(float& l, float& r) {
    const float m = mix_.step();
    const bool was_active = active_;
    active_ = on_ || m > 0.f;
    if (!was_active) activate();

    // Both rings read at the one delay.
    const tamrix_dsp::fx::delay::CubicTap tap = tamrix_dsp::fx::delay::cubic_tap(time_.step());
    const float y_l = left_.read(tap);
    const float y_r = right_.read(tap);

    const float low = low_.step();
    const float high = high_.step();
    repeat(repeats_, {dc_r_coef_, tilt_coef_, low, high, feedback_, ping_pong_}, y_l, y_r, l, r);

    const float dry = std::sqrt(1.f - m);
    const float wet = std::sqrt(m);
    l = dry * l + wet * y_l;
    r = dry * r + wet * y_r;
}

}  // namespace tamrix_fx::delay
