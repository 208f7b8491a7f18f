#include "tamrix_fx/chain.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"

namespace {

using tamrix_fx::chain::TailFx;
using tamrix_fx::chain::TailParams;

constexpr float SR = 48000.f;

std::size_t samples(double seconds, float sr = SR) { return static_cast<std::size_t>(seconds * sr); }

struct Stereo {
    std::vector<float> l;
    std::vector<float> r;
    std::size_t size() const { return l.size(); }
};

Stereo noise(std::size_t n, float amp, std::uint64_t seed) {
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<float>(x >> 40) / 16777216.f * 2.f - 1.f;
    };
    for (std::size_t i = 0; i < n; ++i) {
        s.l[i] = amp * next();
        s.r[i] = amp * next();
    }
    return s;
}

Stereo sine(std::size_t n, float amp, float hz, float sr = SR) {
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        const double ph = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / sr;
        s.l[i] = amp * static_cast<float>(std::sin(ph));
        s.r[i] = amp * static_cast<float>(std::cos(ph));
    }
    return s;
}

Stereo silence(std::size_t n) { return {std::vector<float>(n), std::vector<float>(n)}; }

Stereo join(std::initializer_list<Stereo> parts) {
    Stereo s;
    for (const Stereo& p : parts) {
        s.l.insert(s.l.end(), p.l.begin(), p.l.end());
        s.r.insert(s.r.end(), p.r.begin(), p.r.end());
    }
    return s;
}

// Every stage off, volume at 0 dB: only the high-pass acts.
TailParams plain() {
    TailParams p;
    p.reverb.on = false;
    p.volume = 0.f;
    return p;
}

// Every stage on; the drive above 0 dB puts the dynamics on its 2x path.
TailParams everything() {
    TailParams p = plain();
    p.hp_cutoff = 40.f;
    p.dynamics = {.threshold_db = -18.f,
                  .ratio = 4.f,
                  .attack_ms = 5.f,
                  .release_ms = 80.f,
                  .makeup_db = 3.f,
                  .drive_db = 12.f,
                  .mix = 1.f,
                  .on = true};
    p.phaser = {.rate = 0.7f, .depth = 0.8f, .feedback = 0.5f, .mix = 0.6f, .spread = 1.f, .on = true};
    p.delay = {.division = 9,
               .time = 120.f,
               .feedback = 0.5f,
               .mix = 0.3f,
               .colour = 0.3f,
               .on = true,
               .sync = false,
               .ping_pong = true};
    p.reverb = {.size = 0.5f, .decay = 1.5f, .damp = 0.4f, .mix = 0.3f, .on = true};
    p.volume = -3.f;
    p.limiter = true;
    return p;
}

// A chain as the engine drives it: built, given its parameters, the volume snapped.
struct Rig {
    TailFx fx;
    TailParams params;
    bool limiter;

    Rig(const TailParams& p, float sr) : fx(sr), params(p), limiter(p.limiter) {
        fx.set_params(params, false);
        fx.snap_volume();
    }
    void apply(const TailParams& p) {
        params = p;
        limiter = p.limiter;
        fx.set_params(params, false);
    }
    void reload() {
        fx.reset();
        fx.set_params(params, false);
        fx.snap_volume();
    }
};

std::unique_ptr<Rig> rig(const TailParams& p, float sr = SR) { return std::make_unique<Rig>(p, sr); }

// Something that happens to the rig before the sample at `at`; calls are cut there.
struct Event {
    std::size_t at;
    std::function<void(Rig&)> apply;
};

// Runs the chain over the input in calls whose sizes cycle through `sizes`.
Stereo render(Rig& rig, const Stereo& in, std::span<const std::size_t> sizes, std::span<const Event> events = {}) {
    Stereo out = silence(in.size());
    std::vector<float> l;
    std::vector<float> r;
    std::size_t pos = 0;
    std::size_t k = 0;
    std::size_t e = 0;
    while (pos < in.size()) {
        while (e < events.size() && events[e].at <= pos) events[e++].apply(rig);
        std::size_t n = std::min(sizes[k++ % sizes.size()], in.size() - pos);
        if (e < events.size()) n = std::min(n, events[e].at - pos);
        l.assign(in.l.begin() + static_cast<std::ptrdiff_t>(pos), in.l.begin() + static_cast<std::ptrdiff_t>(pos + n));
        r.assign(in.r.begin() + static_cast<std::ptrdiff_t>(pos), in.r.begin() + static_cast<std::ptrdiff_t>(pos + n));
        rig.fx.run(rig.limiter, l, r, std::span(out.l).subspan(pos, n), std::span(out.r).subspan(pos, n));
        pos += n;
    }
    return out;
}

constexpr std::size_t CHUNKS[] = {256};
constexpr std::size_t RAGGED[] = {97, 1, 300, 0, 1024, 55, 3, 511};

// Index one past the last non-zero sample of either channel (0 when all are zero).
std::size_t end_of_sound(const Stereo& s) {
    for (std::size_t i = s.size(); i > 0; --i) {
        if (s.l[i - 1] != 0.f || s.r[i - 1] != 0.f) return i;
    }
    return 0;
}

float peak(const Stereo& s, std::size_t from, std::size_t to) {
    float p = 0.f;
    for (std::size_t i = from; i < to; ++i) p = std::max({p, std::fabs(s.l[i]), std::fabs(s.r[i])});
    return p;
}

float max_difference(const Stereo& a, const Stereo& b, std::size_t from, std::size_t to) {
    float d = 0.f;
    for (std::size_t i = from; i < to; ++i) {
        d = std::max({d, std::fabs(a.l[i] - b.l[i]), std::fabs(a.r[i] - b.r[i])});
    }
    return d;
}

void expect_identical(const Stereo& a, const Stereo& b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.l[i]), std::bit_cast<std::uint32_t>(b.l[i])) << "left " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.r[i]), std::bit_cast<std::uint32_t>(b.r[i])) << "right " << i;
    }
}

// ---------------------------------------------------------------------------------------
// Silence

struct SilenceCase {
    const char* name;
    TailParams params;
    std::size_t call;
    bool fade_out_tails;  // delay and reverb switched off when the input stops
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class ChainSilence : public ::testing::TestWithParam<SilenceCase> {};

// After the input stops, every stage must come to rest on exact zeros: the high-pass
// memories fall below their threshold, the wrappers count their silent samples and their
// kernels go quiescent, and from then on whole blocks are skipped.
TEST_P(ChainSilence, OutputBecomesExactlyZero) {
    const SilenceCase& c = GetParam();
    auto r = rig(c.params);
    const std::size_t sound = samples(0.5);
    const Stereo in = join({noise(sound, 0.5f, 7), silence(samples(3.0))});
    std::vector<Event> events;
    if (c.fade_out_tails) {
        events.push_back({sound, [](Rig& rg) {
                              TailParams p = rg.params;
                              p.delay.on = false;
                              p.reverb.on = false;
                              rg.apply(p);
                          }});
    }
    const std::size_t sizes[] = {c.call};
    const Stereo out = render(*r, in, sizes, events);

    EXPECT_GT(peak(out, 0, sound), 0.05f);
    const std::size_t end = end_of_sound(out);
    EXPECT_GT(end, sound);
    EXPECT_LT(end, sound + samples(1.5)) << "still sounding " << (end - sound) << " samples after the input stopped";
    EXPECT_EQ(r->fx.high_pass[0].s, 0.f);
    EXPECT_EQ(r->fx.high_pass[1].s, 0.f);
}

TailParams with_dynamics(float drive) {
    TailParams p = plain();
    p.dynamics = everything().dynamics;
    p.dynamics.drive_db = drive;
    return p;
}

TailParams with_phaser() {
    TailParams p = plain();
    p.phaser = everything().phaser;
    return p;
}

TailParams with_phaser_and_driven_dynamics() {
    TailParams p = with_dynamics(12.f);
    p.phaser = everything().phaser;
    return p;
}

INSTANTIATE_TEST_SUITE_P(Stages, ChainSilence,
                         ::testing::Values(SilenceCase{"every_stage_off", plain(), 256, false},
                                           SilenceCase{"dynamics", with_dynamics(0.f), 256, false},
                                           SilenceCase{"dynamics_driven_2x", with_dynamics(12.f), 100, false},
                                           SilenceCase{"phaser", with_phaser(), 256, false},
                                           SilenceCase{"phaser_and_driven_dynamics", with_phaser_and_driven_dynamics(),
                                                       64, false},
                                           SilenceCase{"everything_tails_faded_out", everything(), 256, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// How the calls are split

// Without an all-zero call nothing is skipped, so where the calls start cannot matter,
// not even across parameter changes that start crossfades in the wrappers and in the
// limiter.
TEST(ChainSplit, ContinuousNoiseIsBitIdenticalForAnySplit) {
    const Stereo in = noise(samples(1.2), 0.8f, 3);
    const auto changes = [] {
        return std::vector<Event>{
            {samples(0.4),
             [](Rig& rg) {
                 TailParams p = rg.params;
                 p.dynamics.drive_db = 0.f;  // back to the base rate
                 p.phaser.on = false;
                 p.limiter = false;
                 rg.apply(p);
             }},
            {samples(0.8),
             [](Rig& rg) {
                 TailParams p = rg.params;
                 p.dynamics.drive_db = 20.f;
                 p.phaser.on = true;
                 p.delay.on = false;
                 p.limiter = true;
                 rg.apply(p);
             }},
        };
    };
    const std::size_t whole[] = {4096};
    const std::size_t singles[] = {1};

    const auto ev = changes();
    auto a = rig(everything());
    const Stereo reference = render(*a, in, CHUNKS, ev);
    for (std::span<const std::size_t> sizes :
         {std::span<const std::size_t>(RAGGED), std::span<const std::size_t>(whole),
          std::span<const std::size_t>(singles)}) {
        auto b = rig(everything());
        const Stereo out = render(*b, in, sizes, ev);
        expect_identical(reference, out, 0, in.size());
    }
}

struct GapCase {
    const char* name;
    TailParams params;
    float bound;  // of the resumed output's difference, as a fraction of its peak (0: absolute 1e-4)
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class ChainGaps : public ::testing::TestWithParam<GapCase> {};

// Silent gaps let the high-pass and the phaser skip, and where a call starts decides
// when: both splits must still fall silent, and once the input resumes they must stay
// close.
TEST_P(ChainGaps, SplitsReachSilenceAndResumeClose) {
    const GapCase& c = GetParam();
    const std::size_t sound = samples(0.3);
    const std::size_t gap = samples(2.0);
    const Stereo in = join({noise(sound, 0.6f, 11), silence(gap), noise(sound, 0.6f, 12)});

    auto a = rig(c.params);
    auto b = rig(c.params);
    const Stereo out_a = render(*a, in, CHUNKS);
    const Stereo out_b = render(*b, in, RAGGED);

    const std::size_t resume = sound + gap;
    // The call that holds the resumption runs its stages over the whole call, so the
    // silence is looked for up to a little before it.
    for (const Stereo* out : {&out_a, &out_b}) {
        EXPECT_EQ(peak(*out, resume - samples(0.5), resume - samples(0.05)), 0.f);
        EXPECT_GT(peak(*out, 0, sound), 0.1f);
    }
    expect_identical(out_a, out_b, 0, sound);
    const float diff = max_difference(out_a, out_b, resume, in.size());
    if (c.bound == 0.f) {
        EXPECT_LT(diff, 1e-4f);
    } else {
        EXPECT_LE(diff, c.bound * peak(out_a, resume, in.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, ChainGaps,
                         ::testing::Values(GapCase{"phaser_and_dynamics_off", plain(), 0.f},
                                           GapCase{"phaser_on", with_phaser(), 0.01f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The stages between

struct LevelCase {
    const char* name;
    float cutoff;  // Hz
    float volume;  // dB
    float hz;      // of the test tone
    float gain;    // expected output over input level
    float tolerance;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class ChainLevel : public ::testing::TestWithParam<LevelCase> {};

// With every effect off a steady tone passes with only the high-pass and the volume
// acting: the high-pass is 3 dB down at its cutoff, the volume is held to [−60, +6] dB.
TEST_P(ChainLevel, SteadyToneGain) {
    const LevelCase& c = GetParam();
    TailParams p = plain();
    p.hp_cutoff = c.cutoff;
    p.volume = c.volume;
    auto r = rig(p);
    const Stereo in = sine(samples(1.0), 0.5f, c.hz);
    const Stereo out = render(*r, in, CHUNKS);
    const std::size_t from = samples(0.5);
    EXPECT_NEAR(peak(out, from, in.size()) / peak(in, from, in.size()), c.gain, c.gain * c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChainLevel,
                         ::testing::Values(LevelCase{"pass_band", 20.f, 0.f, 2000.f, 1.f, 1e-3f},
                                           LevelCase{"at_cutoff", 300.f, 0.f, 300.f, std::sqrt(0.5f), 5e-3f},
                                           LevelCase{"below_lowest_cutoff_is_20_hz", 1.f, 0.f, 20.f, std::sqrt(0.5f),
                                                     5e-3f},
                                           LevelCase{"volume_above_6_db", 20.f, 7.f, 2000.f, 1.9952624f, 1e-3f},
                                           LevelCase{"volume_below_minus_60_db", 20.f, -70.f, 2000.f, 0.001f, 1e-3f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChainLevel, VolumeTargetsAreTheClampedGains) {
    TailParams p = plain();
    auto r = rig(p);
    p.volume = 7.f;
    r->apply(p);
    EXPECT_EQ(r->fx.volume.target, 1.9952624f);
    EXPECT_EQ(r->fx.volume.current, 1.f) << "only the target moves";
    p.volume = -70.f;
    r->apply(p);
    EXPECT_FLOAT_EQ(r->fx.volume.target, 0.001f);
}

// A whole silent block skips the dynamics and the phaser, but their clocks go on: the
// detector decays as it would have sample by sample, and the LFO keeps its place.
TEST(ChainIdle, SkippedBlocksStillMoveDetectorAndLfo) {
    const TailParams p = with_phaser_and_driven_dynamics();
    auto skipping = rig(p);
    auto running = rig(p);
    running->fx.skip_idle = false;
    const Stereo in = join({noise(samples(0.2), 0.5f, 5), silence(samples(1.5))});
    const Stereo out = render(*skipping, in, CHUNKS);
    render(*running, in, CHUNKS);

    EXPECT_EQ(peak(out, in.size() - samples(0.5), in.size()), 0.f);
    // The 2x kernel is the one that runs, and the one whose detector is moved on.
    const float env = skipping->fx.dynamics.twice.env;
    EXPECT_GT(env, 0.f);
    EXPECT_EQ(env, running->fx.dynamics.twice.env);
    const float phase_a = skipping->fx.phaser.base.phase;
    const float phase_b = running->fx.phaser.base.phase;
    const float apart = std::fabs(phase_a - phase_b);
    // Sample by sample the f32 phase drifts a little; a skipped second moves it 0.7.
    EXPECT_LT(std::min(apart, 1.f - apart), 1e-3f);
    const double expected = std::fmod(static_cast<double>(in.size()) * 0.7 / SR, 1.0);
    EXPECT_NEAR(phase_a, expected, 1e-3);
}

// A hard-panned sound leaves one channel at exact zeros the whole time. The idle test
// must look at both channels: skipping may begin only once the sounding one has come to
// rest as well. The dynamics is quiescent only on exact zeros, so a chain that skips it is
// bit for bit a chain that never skips; the phaser counts as quiescent once its memories
// are below 1e-5, so there the two may differ only below that.
TEST(ChainIdle, SoundOnOneChannelOnlyIsNotCutShort) {
    const struct {
        const char* name;
        TailParams params;
        float bound;  // of the difference from the chain that never skips
    } chains[] = {
        {"dynamics", with_dynamics(0.f), 0.f},
        {"dynamics_driven_2x", with_dynamics(12.f), 0.f},
        {"phaser_and_driven_dynamics", with_phaser_and_driven_dynamics(), 1e-5f},
    };
    for (const auto& chain : chains) {
        for (const bool left : {true, false}) {
            SCOPED_TRACE(std::string(chain.name) + (left ? " left" : " right"));
            Stereo in = join({noise(samples(0.3), 0.5f, 11), silence(samples(2.0))});
            std::fill((left ? in.r : in.l).begin(), (left ? in.r : in.l).end(), 0.f);
            auto skipping = rig(chain.params);
            auto running = rig(chain.params);
            running->fx.skip_idle = false;
            const Stereo out = render(*skipping, in, CHUNKS);
            const Stereo reference = render(*running, in, CHUNKS);
            EXPECT_GT(peak(out, 0, samples(0.3)), 0.01f);
            EXPECT_LT(end_of_sound(out), in.size());  // it did come to rest and skip
            if (chain.bound == 0.f) {
                expect_identical(reference, out, 0, in.size());
            } else {
                EXPECT_LT(max_difference(reference, out, 0, in.size()), chain.bound);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// The limiter

Stereo loud(std::size_t n) {
    Stereo s = noise(n, 3.f, 21);
    const Stereo tone = sine(n, 2.f, 110.f);
    for (std::size_t i = 0; i < n; ++i) {
        s.l[i] += tone.l[i];
        s.r[i] += tone.r[i];
    }
    return s;
}

TailParams loud_plain(bool limiter) {
    TailParams p = plain();
    p.volume = 6.f;
    p.limiter = limiter;
    return p;
}

TEST(ChainLimiter, OnFromTheStartHoldsEverySampleWithinOne) {
    for (const TailParams& p : {loud_plain(true), everything()}) {
        auto r = rig(p);
        const Stereo in = loud(samples(0.5));
        const Stereo out = render(*r, in, RAGGED);
        EXPECT_LE(peak(out, 0, out.size()), 1.f);
        EXPECT_GT(peak(out, 0, out.size()), 0.9f);
        EXPECT_LT(r->fx.limiter.take_hold_db(), -1.f);
    }
}

// A reload with the limiter on must not fade it in (a fade would let the loud start
// through): the chain after a reset plays exactly what a new one plays.
TEST(ChainLimiter, ReloadStartsLimitingAtOnce) {
    TailParams p = loud_plain(true);
    p.dynamics = with_dynamics(0.f).dynamics;
    p.phaser = with_phaser().phaser;
    auto used = rig(p);
    render(*used, loud(samples(0.3)), CHUNKS);
    used->reload();
    auto fresh = rig(p);

    const Stereo in = loud(samples(0.2));
    const Stereo a = render(*used, in, CHUNKS);
    const Stereo b = render(*fresh, in, CHUNKS);
    expect_identical(a, b, 0, in.size());
    EXPECT_LE(peak(a, 0, in.size()), 1.f);
}

TEST(ChainLimiter, SwitchingOnFadesInOverTenMilliseconds) {
    auto r = rig(loud_plain(false));
    const std::size_t on_at = samples(0.1);
    const Stereo in = loud(samples(0.3));
    float at_10_ms = -1.f;
    const Event events[] = {
        {on_at, [](Rig& rg) { rg.limiter = true; }},
        {on_at + samples(0.010), [&at_10_ms](Rig& rg) { at_10_ms = rg.fx.limiter_fade.glide.current; }},
    };
    const Stereo out = render(*r, in, CHUNKS, events);

    EXPECT_GT(peak(out, 0, on_at), 4.f) << "off: nothing limits";
    EXPECT_GT(peak(out, on_at, on_at + samples(0.002)), 2.f) << "no jump to full limiting";
    EXPECT_NEAR(at_10_ms, 1.f - std::exp(-1.f), 0.02f);
    EXPECT_LE(peak(out, on_at + samples(0.08), in.size()), 1.f);
}

// Off means untouched once the fade is over, and the next switch-on starts from a
// limiter as new: compared with a chain whose limiter never ran.
TEST(ChainLimiter, SwitchingOffPassesSamplesUntouchedAfterTheFade) {
    auto toggled = rig(loud_plain(true));
    auto never = rig(loud_plain(false));
    const std::size_t off_at = samples(0.1);
    const std::size_t on_again = samples(0.5);
    const Stereo in = loud(samples(0.7));
    const Event events[] = {
        {off_at, [](Rig& rg) { rg.limiter = false; }},
        {on_again, [](Rig& rg) { rg.limiter = true; }},
    };
    const Event reference_events[] = {{on_again, [](Rig& rg) { rg.limiter = true; }}};
    const Stereo a = render(*toggled, in, CHUNKS, events);
    const Stereo b = render(*never, in, CHUNKS, reference_events);

    EXPECT_LE(peak(a, 0, off_at), 1.f);
    EXPECT_GT(max_difference(a, b, off_at, off_at + samples(0.05)), 0.5f) << "fades out, not at once";
    expect_identical(a, b, off_at + samples(0.2), in.size());
}

// ---------------------------------------------------------------------------------------
// Reset

// A reset clears every tail at once, but keeps the volume, the delay time and the tilt
// gains where they are; the next parameter set snaps the other glides.
TEST(ChainReset, ClearsTailsAndKeepsWhatItShould) {
    auto r = rig(everything());
    render(*r, noise(samples(0.3), 0.5f, 9), CHUNKS);
    TailParams p = r->params;
    p.volume = -12.f;
    p.delay.time = 400.f;
    p.delay.colour = -0.8f;
    p.delay.mix = 0.6f;
    r->apply(p);
    render(*r, noise(samples(0.01), 0.5f, 10), CHUNKS);

    const float volume = r->fx.volume.current;
    const float time = r->fx.delay.delay_time();
    const auto tilt = r->fx.delay.tilt();
    ASSERT_NE(volume, r->fx.volume.target);
    ASSERT_NE(time, r->fx.delay.delay_target());
    ASSERT_NE(tilt.low, r->fx.delay.tilt_target().low);

    r->fx.reset();
    EXPECT_EQ(r->fx.volume.current, volume);
    EXPECT_EQ(r->fx.delay.delay_time(), time);
    EXPECT_EQ(r->fx.delay.tilt().low, tilt.low);
    EXPECT_EQ(r->fx.delay.tilt().high, tilt.high);

    r->fx.set_params(p, false);
    EXPECT_EQ(r->fx.volume.current, volume) << "the engine snaps the volume itself";
    EXPECT_EQ(r->fx.delay.delay_time(), r->fx.delay.delay_target());
    EXPECT_EQ(r->fx.delay.tilt().low, tilt.low) << "the tilt glides on";
    EXPECT_EQ(r->fx.delay.mix(), 0.6f);
    EXPECT_EQ(r->fx.reverb.mix(), p.reverb.mix);
    EXPECT_EQ(r->fx.phaser.base.mix.glide.current, p.phaser.mix);
    EXPECT_EQ(r->fx.dynamics.base.mix.current, p.dynamics.mix);
    EXPECT_EQ(r->fx.limiter.hold(), 1.f);

    // Silence right after a reset is silence: no high-pass memory, delay or reverb tail,
    // or limiter look-ahead survives.
    r->fx.snap_volume();
    const Stereo out = render(*r, silence(samples(0.2)), CHUNKS);
    EXPECT_EQ(peak(out, 0, out.size()), 0.f);
}

// ---------------------------------------------------------------------------------------
// Rates and the audio thread

struct RateCase {
    float sr;
    std::uint64_t look_ahead;
    std::size_t delay_ring;
    std::size_t reverb_frames;
    bool cutoff_limited;  // 18 kHz lies above 0.45 × sr
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.sr << " Hz"; }

class ChainRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(ChainRates, EveryStageSizedForTheRate) {
    const RateCase& c = GetParam();
    TailParams p = everything();
    p.hp_cutoff = 18000.f;
    auto r = rig(p, c.sr);
    EXPECT_EQ(r->fx.limiter.look_ahead(), c.look_ahead);
    EXPECT_EQ(r->fx.delay.ring_length(), c.delay_ring);
    EXPECT_EQ(r->fx.reverb.frames(), c.reverb_frames);

    const float limit = 0.45f * c.sr;
    EXPECT_EQ(r->fx.high_pass[0].g == tamrix_fx::chain::high_pass_coef(limit, c.sr), c.cutoff_limited);

    const Stereo out = render(*r, noise(samples(0.2, c.sr), 0.5f, 4), CHUNKS);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::fabs(out.l[i]) <= 1.f && std::fabs(out.r[i]) <= 1.f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ChainRates,
                         ::testing::Values(RateCase{1234.5678f, 2, 8192, 256, true},
                                           RateCase{48000.f, 96, 262144, 8192, false},
                                           RateCase{768000.f, 1536, 4194304, 131072, false}));

// Every stage's rate limit is checked when the chain is built, never while it runs.
TEST(ChainRates, RateTooLowForAStageStops) {
    const auto message = [](float sr) -> std::string {
        try {
            TailFx fx(sr);
        } catch (const base::error::ProgramError& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(message(11.f), "effects chain: sample rate too low for the high-pass");
    EXPECT_EQ(message(std::nanf("")), "effects chain: sample rate too low for the high-pass");
    EXPECT_EQ(message(12.f), "phaser: sample rate too low for its sweep");
    EXPECT_EQ(message(88.f), "phaser: sample rate too low for its sweep");
    EXPECT_EQ(message(89.f), "");
}

TEST(ChainAudioThread, NothingAllocatesAfterConstruction) {
    auto r = rig(everything());
    const Stereo in = join({noise(samples(0.2), 0.7f, 2), silence(samples(0.6))});
    TailParams other = everything();
    other.dynamics.drive_db = 0.f;
    other.delay.sync = true;
    other.limiter = false;
    const Event events[] = {
        {samples(0.1), [other](Rig& rg) { rg.apply(other); }},
        {samples(0.3), [](Rig& rg) { rg.fx.set_tempo(97.f, rg.params); }},
        {samples(0.4), [](Rig& rg) { rg.reload(); }},
        {samples(0.5), [](Rig& rg) { rg.limiter = true; }},
    };
    std::vector<float> l(in.l);
    std::vector<float> rr(in.r);
    Stereo out = silence(in.size());
    // The driver's own buffers are made before the probe is armed.
    base_testing::AllocProbe probe;
    std::size_t pos = 0;
    std::size_t e = 0;
    while (pos < in.size()) {
        while (e < std::size(events) && events[e].at <= pos) events[e++].apply(*r);
        std::size_t n = std::min<std::size_t>(333, in.size() - pos);
        if (e < std::size(events)) n = std::min(n, events[e].at - pos);
        r->fx.run(r->limiter, std::span(l).subspan(pos, n), std::span(rr).subspan(pos, n),
                  std::span(out.l).subspan(pos, n), std::span(out.r).subspan(pos, n));
        pos += n;
    }
    EXPECT_EQ(probe.count(), 0u);
}

}  // namespace
