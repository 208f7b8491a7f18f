/*
 * Runs a stereo signal through two swept all-pass chains and blends the result with the input. For
 * each sample, advance moves the LFO and the coefficients, run_channel then filters each side with
 * them, and the mix glide sets the blend. targets turns an LFO position into coefficients: advance
 * glides towards them over 16 samples, while jump_coefficients sets them at once after skip or
 * follow. The update counter and each channel's countdown form one cycle, so code that restarts
 * one must restart the other. A new phaser is off and passes its input through until set_params
 * turns it on.
 */
#include "tamrix_fx/phaser.hpp"

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <tuple>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/fx/adaa.hpp"

namespace tamrix_fx::phaser {

namespace {

using base::numeric::clamp;

constexpr std::array<float, STAGES> LEFT_FACTORS = {0.9987436f, 1.0223615f, 1.0257484f, 1.0039043f};
constexpr std::array<float, STAGES> RIGHT_FACTORS = {0.978919f, 0.99145275f, 0.97695017f, 0.9883956f};
constexpr float REST_CENTRE = 600.f;  // Hz, the sweep's centre and the resting frequency
constexpr float MIN_CENTRE = 40.f;
constexpr float MIX_SECONDS = 0.030f;
// 1/16 is exact in binary, so multiplying by it gives the same result as dividing by 16.
constexpr float GLIDE_STEP = 1.f / static_cast<float>(UPDATE_PERIOD);

// −1 at v = 0, +1 at v = 0.5.
float triangle(float u) {
    // Taking the fraction lets callers pass positions past 1, as targets does: u = 1.25 gives v =
    // 0.25 and a result of 0.
    const float v = u - std::floor(u);
    return clamp(4.f * std::fabs(v - std::floor(v + 0.5f)) - 1.f, -1.f, 1.f);
}

// All-pass coefficient for a break frequency. 600 Hz at 48 kHz gives t ≈ 0.0393 and a ≈ −0.924.
// The ratio is held below 0.5, where the tangent blows up, and above 0, so a stays strictly
// between −1 and 1 and the stage is stable.
float coefficient(float freq, float sr) {
    const float t = std::tan(std::numbers::pi_v<float> * clamp(freq / sr, 1e-4f, 0.49f));
    return (t - 1.f) / (t + 1.f);
}

// Sets the coefficients for 600 Hz whatever the LFO position, and leaves the stage memories alone.
// The next update glides from here to the sweep.
void rest(PhaserChannel& ch, const std::array<float, STAGES>& factors, float sr) {
    ch.factors = factors;
    for (std::size_t k = 0; k < STAGES; ++k) {
        const float a = coefficient(REST_CENTRE * factors[k], sr);
        ch.stages[k].a = a;
        ch.current[k] = a;
        ch.delta[k] = 0.f;
    }
    ch.countdown = 0;
}

void apply_targets(PhaserChannel& ch, const std::array<float, STAGES>& t) {
    for (std::size_t k = 0; k < STAGES; ++k) {
        ch.current[k] = t[k];
        ch.stages[k].a = t[k];
        ch.delta[k] = 0.f;
    }
    // Cancels a glide still under way, which would otherwise carry the coefficients off these
    // targets.
    ch.countdown = 0;
}

// One channel through the feedback term and the four all-passes; returns stage 4.
inline __attribute__((always_inline)) float run_channel(PhaserChannel& ch, float x, float feedback) {
    const float g = tamrix_dsp::fx::adaa::tanh_pade(feedback * ch.feedback);
    float w = x + g;
    for (AllPass& s : ch.stages) {
        // Equals a·x[n] + x[n−1] − a·y[n−1], so y must be worked out before the two memories are
        // overwritten.
        const float y = s.a * (w - s.y1) + s.x1;
        s.x1 = w;
        s.y1 = y;
        w = y;
    }
    // Only normal floats feed back: a subnormal tail, an overflow or a NaN must not
    // circulate.
    ch.feedback = std::isnormal(w) ? w : 0.f;
    return w;
}

// Must run once per sample, before the channel is filtered.
inline __attribute__((always_inline)) void glide_coefficients(PhaserChannel& ch) {
    if (ch.countdown == 0) return;
    for (std::size_t k = 0; k < STAGES; ++k) {
        ch.current[k] = ch.current[k] + ch.delta[k];
        ch.stages[k].a = ch.current[k];
    }
    --ch.countdown;
}

bool memories_quiet(const PhaserChannel& ch) {
    for (const AllPass& s : ch.stages) {
        // The negated tests make a NaN count as not quiet.
        if (!(std::fabs(s.x1) < QUIET) || !(std::fabs(s.y1) < QUIET)) return false;
    }
    return std::fabs(ch.feedback) < QUIET;
}

}  // namespace

StereoPhaser::StereoPhaser(float sample_rate) : sr(sample_rate), max_centre(0.45f * sample_rate) {
    // Checked here, where the phaser is built, so that its updates on the audio thread
    // never have to stop. Written so that a NaN rate fails too.
    if (!(max_centre >= MIN_CENTRE)) base::error::fail("phaser: sample rate too low for its sweep");
    rest(left, LEFT_FACTORS, sr);
    rest(right, RIGHT_FACTORS, sr);
    mix.glide.coef = tamrix_dsp::glide::glide_coef(MIX_SECONDS, sr);
}

void StereoPhaser::set_params(const PhaserParams& p) {
    // The rate limit and the constructor's check keep increment well below 1. New depth and spread
    // are heard from the next coefficient update, a new feedback from the next sample.
    rate = clamp(p.rate, 0.05f, 10.f);
    depth = clamp(p.depth, 0.f, 1.f);
    feedback = clamp(p.feedback, -0.9f, 0.9f);
    spread = clamp(p.spread, 0.f, 1.f);
    increment = rate / sr;
    mix_param = clamp(p.mix, 0.f, 1.f);
    mix.set(p.on ? mix_param : 0.f);
    on = p.on;
}

void StereoPhaser::clear_memories() {
    for (PhaserChannel* ch : {&left, &right}) {
        for (AllPass& s : ch->stages) {
            s.x1 = 0.f;
            s.y1 = 0.f;
        }
        ch->feedback = 0.f;
    }
}

void StereoPhaser::clear() {
    phase = 0.f;
    counter = 0;
    clear_memories();
    rest(left, LEFT_FACTORS, sr);
    rest(right, RIGHT_FACTORS, sr);
}

void StereoPhaser::reset() {
    clear();
    mix.glide.jump(0.f);
    mix.reset();
    on = false;
}

// The sweep spans 2 × depth octaves either side of 600 Hz. With depth 1, spread 1 and u = 0, the
// left triangle is at −1 (150 Hz) and the right, half a cycle on, at +1 (2400 Hz), before the
// stage factors.
void StereoPhaser::targets(float u, std::array<float, STAGES>& left_t, std::array<float, STAGES>& right_t) const {
    LUMINTROPE_ASSERT(max_centre >= MIN_CENTRE, "phaser: sample rate too low for its sweep");
    const float fc_l = clamp(REST_CENTRE * std::exp2(2.f * depth * triangle(u)), MIN_CENTRE, max_centre);
    const float fc_r =
        clamp(REST_CENTRE * std::exp2(2.f * depth * triangle(u + 0.5f * spread)), MIN_CENTRE, max_centre);
    for (std::size_t k = 0; k < STAGES; ++k) {
        left_t[k] = coefficient(fc_l * left.factors[k], sr);
        right_t[k] = coefficient(fc_r * right.factors[k], sr);
    }
}

void StereoPhaser::jump_coefficients() {
    std::array<float, STAGES> lt{};
    std::array<float, STAGES> rt{};
    targets(phase, lt, rt);
    apply_targets(left, lt);
    apply_targets(right, rt);
    counter = 0;
}

inline void StereoPhaser::advance(float& at, std::uint32_t& count, PhaserChannel& l, PhaserChannel& r) const {
    at = at + increment;
    // One subtraction is enough, as increment is below 1.
    if (at >= 1.f) at = at - 1.f;

    if (count == 0) {
        std::array<float, STAGES> lt{};
        std::array<float, STAGES> rt{};
        targets(at, lt, rt);
        for (std::size_t k = 0; k < STAGES; ++k) {
            // Measured from where the coefficient really is, so rounding left by the last glide
            // does not build up.
            l.delta[k] = (lt[k] - l.current[k]) * GLIDE_STEP;
            r.delta[k] = (rt[k] - r.current[k]) * GLIDE_STEP;
        }
        l.countdown = UPDATE_PERIOD;
        r.countdown = UPDATE_PERIOD;
        count = 1;
    } else {
        // Counts 1 to 15, then 0. The update sample takes the first of the 16 glide steps itself,
        // so countdown reaches 0 just as count does.
        count = (count + 1) % UPDATE_PERIOD;
    }
    glide_coefficients(l);
    glide_coefficients(r);
}

local_os::Stereo StereoPhaser::process(float l, float r) {
    // The LFO and memories stand still here; skip accounts for the time passed.
    if (!on && mix.glide.current <= 0.f) return {l, r};

    advance(phase, counter, left, right);
    const float wet_l = run_channel(left, l, feedback);
    const float wet_r = run_channel(right, r, feedback);

    const float m = mix.step();
    const float dry_gain = 1.f - m;
    // Lifts the wet side in mid-blend and leaves the ends alone: m = 0.5 gives 0.6875 against a
    // dry gain of 0.5, m = 1 gives exactly 1.
    const float wet_gain = m * (1.f + 1.5f * m * (1.f - m));
    return {dry_gain * l + wet_gain * wet_l, dry_gain * r + wet_gain * wet_r};
}

void StereoPhaser::process_block(float* l, float* r, std::size_t n) {
    if (!on) {
        // Fading out, or standing still: rare, and sample by sample.
        for (std::size_t i = 0; i < n; ++i) std::tie(l[i], r[i]) = process(l[i], r[i]);
        return;
    }
    // Local copies: the samples written through l and r could otherwise be the members.
    float at = phase;
    std::uint32_t count = counter;
    PhaserChannel cl = left;
    PhaserChannel cr = right;
    tamrix_dsp::glide::Glide m_glide = mix.glide;
    const float fb = feedback;
    for (std::size_t i = 0; i < n; ++i) {
        advance(at, count, cl, cr);
        const float x_l = l[i];
        const float x_r = r[i];
        const float wet_l = run_channel(cl, x_l, fb);
        const float wet_r = run_channel(cr, x_r, fb);
        const float m = m_glide.step();
        const float dry_gain = 1.f - m;
        const float wet_gain = m * (1.f + 1.5f * m * (1.f - m));
        l[i] = dry_gain * x_l + wet_gain * wet_l;
        r[i] = dry_gain * x_r + wet_gain * wet_r;
    }
    // Everything advanced on copies must be stored back, or the next block would repeat this one's
    // state.
    phase = at;
    counter = count;
    left = cl;
    right = cr;
    mix.glide = m_glide;
}

bool StereoPhaser::quiescent() const {
    // When off, the mix must be exactly 0, not merely near it.
    const bool mix_settled = on ? local_os::glide_settled(mix.glide) : mix.glide.current == 0.f;
    return mix_settled && memories_quiet(left) && memories_quiet(right);
}

void StereoPhaser::skip(std::uint64_t n) {
    // In double, so a long stretch keeps its fraction: 120000 samples at 0.5 Hz and 48 kHz move
    // the phase by 1.25 cycles, from 0 to 0.25.
    const double moved = static_cast<double>(phase) + static_cast<double>(increment) * static_cast<double>(n);
    const float next = static_cast<float>(moved - std::floor(moved));
    // A fraction just below 1 can round up to 1 in f32; the phase lives in [0, 1).
    phase = next < 1.f ? next : 0.f;
    jump_coefficients();
}

void StereoPhaser::follow(StereoPhaser& dst, const StereoPhaser& src) {
    dst.rate = clamp(src.rate, 0.05f, 10.f);
    dst.depth = clamp(src.depth, 0.f, 1.f);
    dst.feedback = clamp(src.feedback, -0.9f, 0.9f);
    dst.spread = clamp(src.spread, 0.f, 1.f);
    // Uses dst's own sample rate, so the sweep keeps its speed in Hz if the two rates differ. The
    // mix glide's coef is likewise left as dst's own.
    dst.increment = dst.rate / dst.sr;
    dst.phase = src.phase;
    dst.mix.glide.current = src.mix.glide.current;
    dst.mix.glide.target = src.mix.glide.target;
    dst.mix.initialised = src.mix.initialised;
    dst.mix_param = src.mix_param;
    dst.on = src.on;
    dst.clear_memories();
    // Comes last because it reads the phase, depth and spread set above.
    dst.jump_coefficients();
}

}  // namespace tamrix_fx::phaser
