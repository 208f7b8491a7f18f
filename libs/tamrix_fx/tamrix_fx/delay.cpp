#include "tamrix_fx/delay.hpp"

#include <cmath>

#include "base/error.hpp"
#include "base/numeric.hpp"

namespace tamrix_fx::delay {

namespace {

using base::numeric::clamp;

constexpr float TWO_PI = 6.2831855f;
constexpr float RING_SECONDS = 4.f;
constexpr float DC_CUTOFF_HZ = 10.f;
constexpr float TILT_CROSSOVER_HZ = 1000.f;
constexpr float TIME_GLIDE_S = 0.100f;
constexpr float TILT_GLIDE_S = 0.020f;
constexpr float MIX_GLIDE_S = 0.030f;
constexpr float MAX_FEEDBACK = 0.95f;
constexpr float MIN_TIME_MS = 1.f;
constexpr float MAX_TIME_MS = 4000.f;
// The division "1/8." (0.75 beats) at 120 beats per minute.
constexpr float START_SECONDS = 0.75f * 0.5f;

std::size_t ring_min_length(float sr) { return base::numeric::to_usize(std::ceil(RING_SECONDS * sr)); }

}  // namespace

StereoDelay::StereoDelay(float sample_rate)
    : left_(ring_min_length(sample_rate)),
      right_(ring_min_length(sample_rate)),
      dc_r_coef_(1.f - TWO_PI * DC_CUTOFF_HZ / sample_rate),
      sr_(sample_rate),
      tilt_coef_(1.f - std::exp(-TWO_PI * TILT_CROSSOVER_HZ / sample_rate)) {
    const float len_minus_4 = static_cast<float>(left_.length()) - 4.f;
    longest_ = base::numeric::max(len_minus_4, 1.f);

    time_.glide.coef = tamrix_dsp::glide::glide_coef(TIME_GLIDE_S, sr_);
    time_.glide.jump(clamp(START_SECONDS * sr_, 1.f, longest_));
    time_.initialised = true;

    const float tilt_coef = tamrix_dsp::glide::glide_coef(TILT_GLIDE_S, sr_);
    low_ = {1.f, 1.f, tilt_coef};
    high_ = {1.f, 1.f, tilt_coef};

    mix_.glide.coef = tamrix_dsp::glide::glide_coef(MIX_GLIDE_S, sr_);
}

void StereoDelay::set_params(const DelayParams& group, float sync_beats) {
    on_ = group.on;
    mix_param_ = clamp(group.mix, 0.f, 1.f);
    mix_.set(on_ ? mix_param_ : 0.f);

    feedback_ = clamp(group.feedback, 0.f, MAX_FEEDBACK);
    ping_pong_ = group.ping_pong;

    const auto gains = tamrix_dsp::fx::delay::tilt_gains(group.colour);
    low_.target = gains.low;
    high_.target = gains.high;

    const float seconds =
        group.sync ? sync_beats / (tempo_ / 60.f) : clamp(group.time, MIN_TIME_MS, MAX_TIME_MS) / 1000.f;
    time_.set(clamp(seconds * sr_, 1.f, longest_));
}

void StereoDelay::reset() {
    left_.restart();
    right_.restart();
    repeats_ = {};
    mix_.glide.jump(0.f);
    mix_.reset();
    time_.reset();
    on_ = false;
    active_ = false;
}

void StereoDelay::prefetch(std::size_t n) const {
    if (!runs() || !active_) return;
    // More than a few blocks ahead would only push out what is needed before.
    constexpr std::size_t MOST = 1024;
    n = n < MOST ? n : MOST;
    // Any age is a place in the ring once masked; a wrong one only wastes the hint.
    const std::size_t age = base::numeric::to_usize(time_.glide.current);
    left_.prefetch(age, n);
    right_.prefetch(age, n);
}

bool StereoDelay::at_rest() const {
    return on_ && active_ && mix_.glide.at_rest() && time_.glide.at_rest() && low_.at_rest() && high_.at_rest();
}

void StereoDelay::process_block(float* l, float* r, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        if (!runs()) {
            pass();
        } else if (at_rest()) {
            run_at_rest(l + i, r + i, n - i);
            return;
        } else {
            run(l[i], r[i]);
        }
    }
}

// `run` with the glides held: on and active stay so, every step gives the value it had.
void StereoDelay::run_at_rest(float* l, float* r, std::size_t n) noexcept {
    const float m = mix_.glide.current;
    const float dry = std::sqrt(1.f - m);
    const float wet = std::sqrt(m);
    const tamrix_dsp::fx::delay::CubicTap tap = tamrix_dsp::fx::delay::cubic_tap(time_.glide.current);
    const RepeatCoefs coefs{dc_r_coef_, tilt_coef_, low_.current, high_.current, feedback_, ping_pong_};
    RepeatState state = repeats_;
    // The reads of a run no longer than the delay only reach samples written before it,
    // so they can be worked out first, several side by side.
    constexpr std::size_t RUN = 64;
    float ahead_l[RUN];
    float ahead_r[RUN];
    for (std::size_t done = 0; done < n;) {
        std::size_t run = n - done < RUN ? n - done : RUN;
        if (run > tap.n) run = tap.n > 0 ? tap.n : 1;
        const bool ahead = left_.read_ahead(tap, ahead_l, run) && right_.read_ahead(tap, ahead_r, run);
        for (std::size_t i = done; i < done + run; ++i) {
            const float y_l = ahead ? ahead_l[i - done] : left_.read(tap);
            const float y_r = ahead ? ahead_r[i - done] : right_.read(tap);

            const float x_l = l[i];
            const float x_r = r[i];
            repeat(state, coefs, y_l, y_r, x_l, x_r);
            l[i] = dry * x_l + wet * y_l;
            r[i] = dry * x_r + wet * y_r;
        }
        done += run;
    }
    repeats_ = state;
}

void StereoDelay::activate() {
    // Logical clears: O(1) however long the rings are, and reads give the zeros a full
    // clear would have left.
    left_.restart();
    right_.restart();
    repeats_ = {};
}

}  // namespace tamrix_fx::delay
