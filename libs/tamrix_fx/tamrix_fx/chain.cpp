#include "tamrix_fx/chain.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/sync.hpp"

namespace tamrix_fx::chain {

namespace {

using base::numeric::clamp;

constexpr float VOLUME_START = 0.1f;  // −20 dB
constexpr float VOLUME_GLIDE_S = 0.005f;
constexpr float LIMITER_FADE_S = 0.010f;
constexpr float HP_MIN_LIMIT_HZ = 5.f;
constexpr float HP_G_MIN = 1e-5f;
constexpr float HP_G_MAX = 0.999f;

// The rate, checked before anything is built: the high-pass needs its limit 0.45 × sr at
// 5 Hz or more. Written so that a NaN rate fails too. Checked once here, so the coefficient
// the audio thread recomputes on every parameter change never has to stop.
float checked_rate(float sr) {
    if (!(HP_MAX_FRACTION * sr >= HP_MIN_LIMIT_HZ)) {
        base::error::fail("effects chain: sample rate too low for the high-pass");
    }
    return sr;
}

bool all_zero(std::span<const float> x) {
    for (const float v : x) {
        if (v != 0.f) return false;
    }
    return true;
}

void filter(HighPass& h, std::span<float> x) {
    HighPass f = h;
    for (float& sample : x) sample = f.step(sample);
    h = f;
}

// Both channels in one loop: each filter is a chain of dependent steps, and two chains
// side by side take hardly longer than one.
void filter_pair(HighPass& hl, HighPass& hr, std::span<float> l, std::span<float> r) {
    const std::size_t n = l.size() < r.size() ? l.size() : r.size();
    HighPass fl = hl, fr = hr;
    for (std::size_t i = 0; i < n; ++i) {
        l[i] = fl.step(l[i]);
        r[i] = fr.step(r[i]);
    }
    hl = fl;
    hr = fr;
    filter(hl, l.subspan(n));
    filter(hr, r.subspan(n));
}

}  // namespace

float high_pass_coef(float cutoff, float sr) noexcept {
    const float limit = HP_MAX_FRACTION * sr;
    LUMINTROPE_ASSERT(limit >= HP_MIN_LIMIT_HZ, "effects chain: sample rate too low for the high-pass");
    // A NaN cutoff reads as the lowest one rather than poisoning the filter for good.
    const float fc = base::numeric::min(limit, base::numeric::max(cutoff, HP_MIN_HZ));
    const float t = std::tan(std::numbers::pi_v<float> * fc / sr);
    return clamp(t / (1.f + t), HP_G_MIN, HP_G_MAX);
}

TailFx::TailFx(float sr)
    : limiter(checked_rate(sr)),
      reverb(sr),
      delay(sr),
      dynamics(sr),
      phaser(sr),
      volume{VOLUME_START, VOLUME_START, tamrix_dsp::glide::glide_coef(VOLUME_GLIDE_S, sr)},
      sample_rate(sr) {
    const float g = high_pass_coef(HP_MIN_HZ, sr);
    for (HighPass& h : high_pass) h.g = g;
    limiter_fade.glide.coef = tamrix_dsp::glide::glide_coef(LIMITER_FADE_S, sr);
}

void TailFx::set_params(const TailParams& params, bool phaser_2x) {
    delay.set_params(params.delay, tamrix_dsp::sync::SUBDIVISIONS);
    reverb.set_params(params.reverb);

    const float g = high_pass_coef(params.hp_cutoff, sample_rate);
    for (HighPass& h : high_pass) h.g = g;

    // Each kernel clamps the same values and steps its LFO at its own rate.
    phaser.base.set_params(params.phaser);
    phaser.twice.set_params(params.phaser);
    phaser.wants_2x = phaser_2x;

    dynamics.base.set_from(params.dynamics);
    dynamics.twice.set_from(params.dynamics);
    dynamics.wants_2x = params.dynamics.drive_db > 0.f;

    const float v = clamp(params.volume, VOLUME_MIN_DB, VOLUME_MAX_DB);
    volume.target = std::pow(10.f, v / 20.f);
}

void TailFx::set_tempo(float bpm, const TailParams& params) {
    delay.set_tempo(bpm);
    delay.set_params(params.delay, tamrix_dsp::sync::SUBDIVISIONS);
}

namespace {

// Silent inputs and both high-passes' memories below HP_QUIET: the filters are skipped.
bool quiet_inputs(const std::array<HighPass, 2>& high_pass, std::span<const float> in_l, std::span<const float> in_r) {
    return std::fabs(high_pass[0].s) < HP_QUIET && std::fabs(high_pass[1].s) < HP_QUIET && all_zero(in_l) &&
           all_zero(in_r);
}

}  // namespace

bool TailFx::filter_inputs(std::span<float> in_l, std::span<float> in_r) {
    HighPass& hl = high_pass[0];
    HighPass& hr = high_pass[1];
    if (quiet_inputs(high_pass, in_l, in_r)) {
        hl.s = 0.f;
        hr.s = 0.f;
        return true;
    }
    filter_pair(hl, hr, in_l, in_r);
    return false;
}

void TailFx::process(std::span<float> in_l, std::span<float> in_r, std::span<float> out_l,
                     std::span<float> out_r) noexcept {
    // The delay's and the reverb's memory is large, and in a busy engine it has left
    // the processor's caches by the next block: asked for now, it arrives while the
    // high-pass, the dynamics and the phaser work.
    delay.prefetch(in_l.size());
    reverb.prefetch(in_l.size());
    // With the dynamics' and the phaser's gates shut and the delay not running, the block
    // reaches the reverb as it leaves the high-passes, and the reverb runs them in its own
    // loop (the idle tests below touch neither gate nor the delay).
    const std::size_t len = in_l.size();
    const bool straight = len > 0 && in_r.size() == len && out_l.size() == len && out_r.size() == len &&
                          !dynamics.gate_open() && !phaser.gate_open() && !delay.runs();
    bool skipped = false;
    bool reverb_done = false;
    if (straight && !quiet_inputs(high_pass, in_l, in_r)) {
        reverb.process(high_pass[0], high_pass[1], in_l, in_r, out_l, out_r);
        reverb_done = true;
    } else {
        skipped = filter_inputs(in_l, in_r);
    }

    bool dynamics_idle = false;
    bool phaser_idle = false;
    if (skip_idle && (skipped || (all_zero(in_l) && all_zero(in_r)))) {
        const std::uint64_t len = in_l.size();
        bool test_phaser = false;
        if (dynamics.idle()) {
            dynamics_idle = true;
            test_phaser = true;
            dynamics.idle_kernel().decay_envelope(dynamics.idle_kernel_samples(len));
        } else if (dynamics.bypassed()) {
            test_phaser = true;
        }
        if (test_phaser && phaser.idle()) {
            phaser_idle = true;
            phaser.idle_kernel().skip(phaser.idle_kernel_samples(len));
        }
    }

    std::size_t n = in_l.size();
    for (const std::size_t len : {in_r.size(), out_l.size(), out_r.size()}) n = len < n ? len : n;

    // A settled volume stays settled through the block (its target only moves in
    // set_params), and stepping it would give the same value every time.
    const bool volume_settled = volume.current == volume.target;
    // A closed gate or a delay that does not run stays so while its stage is not
    // processed; with all three so, the block passes to the reverb as it is.
    if (reverb_done) {
        delay.pass();
    } else if (n > 0 && (dynamics_idle || !dynamics.gate_open()) && (phaser_idle || !phaser.gate_open()) &&
               !delay.runs()) {
        delay.pass();
        for (std::size_t i = 0; i < n; ++i) {
            out_l[i] = in_l[i];
            out_r[i] = in_r[i];
        }
        reverb.process(out_l.first(n), out_r.first(n));
    } else {
        // The stages share no state and each gate depends on its own stage alone, so
        // each stage can take the whole block in turn.
        for (std::size_t i = 0; i < n; ++i) {
            out_l[i] = in_l[i];
            out_r[i] = in_r[i];
        }
        if (!dynamics_idle) dynamics.process_block(out_l.data(), out_r.data(), n);
        if (!phaser_idle) phaser.process_block(out_l.data(), out_r.data(), n);
        delay.process_block(out_l.data(), out_r.data(), n);
        // The reverb too takes the whole block after the others: its lines stay in
        // registers and its path is chosen once per block.
        reverb.process(out_l.first(n), out_r.first(n));
    }
    if (volume_settled) {
        const float gain = volume.current;
        for (std::size_t i = 0; i < n; ++i) {
            out_l[i] *= gain;
            out_r[i] *= gain;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const float gain = volume.step();
            out_l[i] *= gain;
            out_r[i] *= gain;
        }
    }
}

void TailFx::reset_limiter() { limiter.reset(); }

void TailFx::limit(bool on, std::span<float> out_l, std::span<float> out_r) noexcept {
    LimiterFade& fade = limiter_fade;
    tamrix_dsp::glide::Glide& c = fade.glide;
    fade.on = on;
    fade.set(on ? fade.on_value : 0.f);
    if (!on && c.current <= 0.f) return;

    const std::size_t n = out_l.size() < out_r.size() ? out_l.size() : out_r.size();

    if (on && c.current == 1.f) {
        c.step();
        if (!fade.active) reset_limiter();
        fade.active = true;
        limiter.process_block(out_l.data(), out_r.data(), n);
        return;
    }

    for (std::size_t i = 0; i < n; ++i) {
        if (!fade.on && c.current <= 0.f) {
            fade.active = false;
            continue;
        }
        c.step();
        const bool was_active = fade.active;
        fade.active = fade.on || c.current > 0.f;
        if (!was_active && fade.active) reset_limiter();
        if (c.current == 0.f) continue;
        const float xl = out_l[i];
        const float xr = out_r[i];
        const auto [yl, yr] = limiter.process(xl, xr);
        if (c.current == 1.f) {
            out_l[i] = yl;
            out_r[i] = yr;
        } else {
            out_l[i] = xl + c.current * (yl - xl);
            out_r[i] = xr + c.current * (yr - xr);
        }
    }
}

void TailFx::run(bool limiter_on, std::span<float> in_l, std::span<float> in_r, std::span<float> out_l,
                 std::span<float> out_r) noexcept {
    process(in_l, in_r, out_l, out_r);
    limit(limiter_on, out_l, out_r);
}

void TailFx::reset() {
    for (HighPass& h : high_pass) h.s = 0.f;

    dynamics.base.reset();
    dynamics.twice.reset();
    dynamics.reset();

    phaser.base.reset();
    phaser.twice.reset();
    phaser.reset();

    delay.reset();
    reverb.reset();

    reset_limiter();
    limiter_fade.glide.jump(0.f);
    limiter_fade.reset();
    limiter_fade.on = false;
    limiter_fade.active = false;
}

}  // namespace tamrix_fx::chain
