/*
 * Levels a stereo pair by its shared peak, optionally bends it with a tanh curve, and blends the
 * result with the dry input. `set_from` turns parameters into glide targets and coefficients, and
 * `process` then moves the envelope, the glides and the drive crossfade by one step per sample.
 * `process_block` calls `process` until `at_rest` finds nothing moving, then gives the remaining
 * samples to `run_at_rest`, which has to leave the envelope and memories as `process` would.
 * `reset` clears `initialised`, so the next `set_from` jumps to its values instead of gliding.
 */
#include "tamrix_fx/dynamics.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <tuple>
#include <utility>

#include "base/numeric.hpp"

namespace tamrix_fx::dynamics {

namespace {

using base::numeric::clamp;

using tamrix_dsp::fx::adaa::tanh_pade;
using tamrix_dsp::glide::glide_coef;

constexpr float PARAM_SECONDS = 0.015f;
constexpr float MIX_SECONDS = 0.030f;
constexpr float DRIVE_FADE_SECONDS = 0.01f;
// Below this drive amount the saturator is a straight line.
constexpr float DRIVE_EPS = 1e-6f;
// Keeps log2 away from zero in silence. It equals -180 dB, far under the lowest threshold of -60
// dB, so it gives no reduction.
constexpr float LEVEL_FLOOR = 1e-9f;
constexpr float DB_PER_OCTAVE = 6.0206f;      // 20 log10 2
constexpr float OCTAVES_PER_DB = 0.1660964f;  // 1 / 6.0206
constexpr float KNEE_DB = 6.f;

float db_to_gain(float db) { return std::pow(10.f, db / 20.f); }

// The gain reduction in dB for a level `over` dB above the threshold: none below the
// 6 dB knee, the full ratio above it, a quadratic in between.
float gain_reduction(float over, float rf) {
    if (2.f * over <= -KNEE_DB) return 0.f;
    if (2.f * over >= KNEE_DB) return -over * rf;
    // Runs from 0 to 6 across the knee, so the curve meets both straight parts: at over = 3 it
    // gives -rf * 36 / 12 = -3 rf, the same as -over * rf. At the threshold itself, rf 0.75 gives
    // -0.5625 dB.
    const float knee = over + 3.f;
    return -rf * (knee * knee) / 12.f;
}

}  // namespace

// The max with 1 keeps `p_step` at or below 1 even for tiny rates. At 48000 Hz the fade takes 480
// samples, so the step is 1/480.
DynamicsBlock::DynamicsBlock(float sample_rate)
    : sr(sample_rate),
      attack_coef(glide_coef(0.010f, sample_rate)),
      release_coef(glide_coef(0.100f, sample_rate)),
      p_step(1.f / base::numeric::max(DRIVE_FADE_SECONDS * sample_rate, 1.f)) {
    const float c = glide_coef(PARAM_SECONDS, sr);
    threshold = {-12.f, -12.f, c};
    rf = {0.75f, 0.75f, c};
    makeup = {1.f, 1.f, c};
    drive = {0.f, 0.f, c};
    mix = {0.f, 0.f, glide_coef(MIX_SECONDS, sr)};
}

void DynamicsBlock::set_from(const DynamicsParams& params) {
    on = params.on;
    attack_coef = glide_coef(clamp(params.attack_ms, 0.1f, 200.f) / 1000.f, sr);
    release_coef = glide_coef(clamp(params.release_ms, 5.f, 1000.f) / 1000.f, sr);
    threshold.target = clamp(params.threshold_db, -60.f, 0.f);
    // Ratio 4 gives 0.75 dB of reduction per dB over the threshold, and ratio 1 gives none. The
    // lower clamp also rules out a division by zero.
    rf.target = 1.f - 1.f / clamp(params.ratio, 1.f, 20.f);
    makeup.target = db_to_gain(clamp(params.makeup_db, 0.f, 24.f));
    drive.target = db_to_gain(clamp(params.drive_db, 0.f, 36.f)) - 1.f;
    // Switching off only aims the mix at 0; `process` keeps working until the glide gets there, so
    // the effect fades out instead of cutting.
    mix.target = on ? clamp(params.mix, 0.f, 1.f) : 0.f;
    drive_wanted = params.drive_db > 0.f;
    if (!initialised) {
        threshold.current = threshold.target;
        rf.current = rf.target;
        makeup.current = makeup.target;
        drive.current = drive.target;
        mix.current = mix.target;
        p = params.drive_db > 0.f ? 1.f : 0.f;
        initialised = true;
    }
}

// The division makes an input of 1 come out as 1 whatever the drive. Callers check that k is above
// `DRIVE_EPS` first, as k = 0 would divide by zero.
float DynamicsBlock::drive_plain(float x, float k) const { return tanh_pade(k * x) / tanh_pade(k); }

local_os::Stereo DynamicsBlock::process(float l, float r) noexcept {
    if (!on && mix.current == 0.f) {
        running = false;
        return {l, r};
    }
    // First sample after a stretch that was switched off: old saturator and envelope state must
    // not leak into the new signal.
    if (!running) {
        saturator_l.clear();
        saturator_r.clear();
        memory_l = 0.f;
        memory_r = 0.f;
        saturator_restart = true;
        running = true;
        env = 0.f;
    }

    // The louder channel sets one gain for both, so compression does not shift the stereo balance.
    const float x = base::numeric::max(std::fabs(l), std::fabs(r));
    env = env + (x - env) * (x > env ? attack_coef : release_coef);

    threshold.step();
    rf.step();
    makeup.step();
    drive.step();

    const float level = DB_PER_OCTAVE * std::log2(base::numeric::max(env, LEVEL_FLOOR));
    const float gr = gain_reduction(level - threshold.current, rf.current);
    const float g = std::exp2(gr * OCTAVES_PER_DB) * makeup.current;
    const float w_l = l * g;
    const float w_r = r * g;

    // A linear ramp held within [0, 1]. The drive glide moves on its own, so k can still be above
    // `DRIVE_EPS` while p is falling.
    p = drive_wanted ? base::numeric::min(p + p_step, 1.f) : base::numeric::max(p - p_step, 0.f);

    const float k = drive.current;
    const bool saturating = k > DRIVE_EPS;
    float out_l = w_l;
    float out_r = w_r;
    // The memories are kept up even while the saturators stand idle, so that a later fade-in can
    // seed them with the sample just before it.
    if (p == 0.f) {
        memory_l = w_l;
        memory_r = w_r;
        saturator_restart = true;
        if (saturating) {
            out_l = drive_plain(w_l, k);
            out_r = drive_plain(w_r, k);
        }
    } else {
        float a_l;
        float a_r;
        if (saturating) {
            if (saturator_restart) {
                saturator_l.seed(k * memory_l);
                saturator_r.seed(k * memory_r);
                saturator_restart = false;
            }
            const float norm = tanh_pade(k);
            a_l = saturator_l.process(k * w_l) / norm;
            a_r = saturator_r.process(k * w_r) / norm;
        } else {
            saturator_restart = true;
            // With no curve to apply, the mean of two neighbouring samples stands in: 0.2 followed
            // by 0.4 gives 0.3.
            a_l = (memory_l + w_l) * 0.5f;
            a_r = (memory_r + w_r) * 0.5f;
        }
        memory_l = w_l;
        memory_r = w_r;
        if (p >= 1.f) {
            out_l = a_l;
            out_r = a_r;
        } else {
            const float plain_l = saturating ? drive_plain(w_l, k) : w_l;
            const float plain_r = saturating ? drive_plain(w_r, k) : w_r;
            // Raised cosine, flat at both ends: p = 0.25 gives c of about 0.146, and p = 0.5 gives
            // 0.5.
            const float c = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * p);
            out_l = plain_l + c * (a_l - plain_l);
            out_r = plain_r + c * (a_r - plain_r);
        }
    }

    const float m = mix.step();
    return {(1.f - m) * l + m * out_l, (1.f - m) * r + m * out_r};
}

DynamicsBlock::Rest DynamicsBlock::at_rest() const {
    if (!on || !running) return Rest::Moving;
    for (const tamrix_dsp::glide::Glide* g : {&threshold, &rf, &makeup, &drive, &mix}) {
        if (!g->at_rest()) return Rest::Moving;
    }
    // p_step is positive and finite: p at 1 stays at min(1 + p_step, 1), p at +0 at
    // max(0 − p_step, 0).
    if (!(p_step > 0.f && std::isfinite(p_step))) return Rest::Moving;
    // A pending seed counts as moving, because `run_at_rest<true>` has no seeding step; `process`
    // has to do it first.
    if (drive_wanted && p == 1.f && drive.current > DRIVE_EPS && !saturator_restart) return Rest::Driven;
    if (!drive_wanted && std::bit_cast<std::uint32_t>(p) == 0u) return Rest::Plain;
    return Rest::Moving;
}

// `process` with every glide and the drive crossfade held: the same arithmetic, the
// held values read once. In passes over short chunks: the detector and gain (a chain
// from sample to sample), then each saturator over its channel (whose series values it
// works out side by side), then the mix.
template <bool Driven>
void DynamicsBlock::run_at_rest(float* l, float* r, std::size_t n) noexcept {
    const float attack = attack_coef;
    const float release = release_coef;
    const float threshold_db = threshold.current;
    const float rf_now = rf.current;
    const float gain_after = makeup.current;
    const float k = drive.current;
    const bool saturating = k > DRIVE_EPS;
    // Divided by only when k is above `DRIVE_EPS`: `at_rest` demands that for the driven case, and
    // `saturating` guards the plain one.
    const float norm = tanh_pade(k);
    const float m = mix.current;
    float e = env;
    float last_power = 0.f;
    float last_exp2 = std::exp2(last_power);
    constexpr std::size_t CHUNK = 64;
    float w_l[CHUNK];
    float w_r[CHUNK];
    float a_l[CHUNK];
    float a_r[CHUNK];
    for (std::size_t done = 0; done < n; done += CHUNK) {
        // At least 1 inside the loop, so the `c - 1` index below is valid. With n = 150 the chunks
        // are 64, 64 and 22.
        const std::size_t c = n - done < CHUNK ? n - done : CHUNK;
        float* const dry_l = l + done;
        float* const dry_r = r + done;
        for (std::size_t i = 0; i < c; ++i) {
            const float x = base::numeric::max(std::fabs(dry_l[i]), std::fabs(dry_r[i]));
            e = e + (x - e) * (x > e ? attack : release);
            const float level = DB_PER_OCTAVE * std::log2(base::numeric::max(e, LEVEL_FLOOR));
            const float power = gain_reduction(level - threshold_db, rf_now) * OCTAVES_PER_DB;
            // Below the knee the power is 0 sample after sample: the same argument gives
            // the same result without the call.
            if (std::bit_cast<std::uint32_t>(power) != std::bit_cast<std::uint32_t>(last_power)) {
                last_power = power;
                last_exp2 = std::exp2(power);
            }
            const float g = last_exp2 * gain_after;
            w_l[i] = dry_l[i] * g;
            w_r[i] = dry_r[i] * g;
        }
        if constexpr (Driven) {
            for (std::size_t i = 0; i < c; ++i) {
                a_l[i] = k * w_l[i];
                a_r[i] = k * w_r[i];
            }
            saturator_l.process_block(a_l, a_l, c);
            saturator_r.process_block(a_r, a_r, c);
            for (std::size_t i = 0; i < c; ++i) {
                a_l[i] = a_l[i] / norm;
                a_r[i] = a_r[i] / norm;
            }
        } else {
            for (std::size_t i = 0; i < c; ++i) {
                a_l[i] = saturating ? tanh_pade(k * w_l[i]) / norm : w_l[i];
                a_r[i] = saturating ? tanh_pade(k * w_r[i]) / norm : w_r[i];
            }
        }
        // The dry samples are overwritten only here, after the detector and the gain have read
        // them.
        for (std::size_t i = 0; i < c; ++i) {
            dry_l[i] = (1.f - m) * dry_l[i] + m * a_l[i];
            dry_r[i] = (1.f - m) * dry_r[i] + m * a_r[i];
        }
        memory_l = w_l[c - 1];
        memory_r = w_r[c - 1];
    }
    env = e;
    // The saturators saw none of these samples, so the next drive fade has to seed them again.
    if constexpr (!Driven) saturator_restart = true;
}

void DynamicsBlock::process_block(float* l, float* r, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        // Tested before each sample. Once at rest, nothing in `process` can move the held values,
        // so the rest of the block needs no further test.
        if (const Rest rest = at_rest(); rest != Rest::Moving) {
            if (rest == Rest::Driven)
                run_at_rest<true>(l + i, r + i, n - i);
            else
                run_at_rest<false>(l + i, r + i, n - i);
            return;
        }
        std::tie(l[i], r[i]) = process(l[i], r[i]);
    }
}

bool DynamicsBlock::quiescent() const {
    return on && memory_l == 0.f && memory_r == 0.f && local_os::glide_settled(mix) &&
           local_os::glide_settled(threshold) && local_os::glide_settled(rf) && local_os::glide_settled(makeup) &&
           local_os::glide_settled(drive);
}

// The same release step as `process` takes for a zero input: with a coefficient of 0.25, an
// envelope of 1 goes to 0.75, then 0.5625.
void DynamicsBlock::decay_envelope(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        const float next = env + (0.f - env) * release_coef;
        // A step that leaves the value where it is leaves it there for good (in long
        // silences the detector ends on such a subnormal, where every step is slow).
        if (next == env) break;
        env = next;
    }
}

// `p` and the other four glides keep their values here; the next `set_from` overwrites them
// because `initialised` is false.
void DynamicsBlock::reset() {
    env = 0.f;
    saturator_l.clear();
    saturator_r.clear();
    memory_l = 0.f;
    memory_r = 0.f;
    mix.current = 0.f;
    mix.target = 0.f;
    saturator_restart = true;
    initialised = false;
    on = false;
    running = false;
}

// Coefficients and `p_step` stay behind because they depend on each block's own sample rate;
// copying them would change the glide and fade times.
void DynamicsBlock::follow(DynamicsBlock& dst, const DynamicsBlock& src) {
    dst.env = src.env;
    for (auto [d, s] :
         {std::pair{&dst.threshold, &src.threshold}, std::pair{&dst.rf, &src.rf}, std::pair{&dst.makeup, &src.makeup},
          std::pair{&dst.drive, &src.drive}, std::pair{&dst.mix, &src.mix}}) {
        d->current = s->current;
        d->target = s->target;
    }
    dst.drive_wanted = src.drive_wanted;
    dst.initialised = src.initialised;
    dst.on = src.on;
    dst.running = src.running;
    dst.p = src.p;
    dst.memory_l = src.memory_l;
    dst.memory_r = src.memory_r;
    // Saturator state is not copied, so dst seeds its own from the copied memories when it next
    // drives.
    dst.saturator_restart = true;
}

}  // namespace tamrix_fx::dynamics
