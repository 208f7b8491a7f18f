#include "tamrix_fx/delay.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base_testing/alloc_probe.hpp"

#include "stage_run.hpp"

namespace {

using tamrix_fx::testing::run;
using tamrix_fx::testing::Stereo;
// This file's noise, always from the same seed.
struct Noise : tamrix_fx::testing::Noise {
    Noise() : tamrix_fx::testing::Noise(12345u) {}
};

using tamrix_fx::delay::DelayParams;
using tamrix_fx::delay::StereoDelay;

constexpr float SR = 48000.f;
constexpr float QUARTER = 1.f;  // beats of the division "1/4"

DelayParams on_params(float mix, float feedback, float colour = 0.f) {
    DelayParams p;
    p.on = true;
    p.sync = true;
    p.mix = mix;
    p.feedback = feedback;
    p.colour = colour;
    return p;
}

TEST(StereoDelay, RingsHoldFourSecondsRoundedUpToAPowerOfTwo) {
    struct Case {
        float sr;
        std::size_t length;
    };
    const Case cases[] = {
        {1234.5678f, 8192}, {44100.f, 262144}, {48000.f, 262144}, {96000.f, 524288}, {768000.f, 4194304}};
    for (const auto& c : cases) {
        StereoDelay d(c.sr);
        EXPECT_EQ(d.ring_length(), c.length) << c.sr;
        EXPECT_EQ(d.longest_delay(), static_cast<float>(c.length - 4)) << c.sr;
        // Built at "1/8." of 120 bpm: 0.375 s.
        EXPECT_FLOAT_EQ(d.delay_time(), 0.375f * c.sr) << c.sr;
    }
}

TEST(StereoDelay, QuarterAtOneTwentyRepeatsAnImpulseExactly24001SamplesLater) {
    StereoDelay d(SR);
    d.set_params(on_params(1.f, 0.5f), 0.75f);  // some earlier patch
    d.reset();
    d.set_params(on_params(1.f, 0.5f), QUARTER);
    ASSERT_EQ(d.delay_time(), 24000.f);  // snapped, not gliding

    std::vector<float> l(50000, 0.f), r(50000, 0.f);
    l[0] = 1.f;
    r[0] = -0.5f;
    for (std::size_t i = 0; i < l.size(); ++i) d.process(l[i], r[i]);
    for (std::size_t i = 0; i < 24001; ++i) {
        ASSERT_EQ(l[i], 0.f) << i;  // mix 1: no dry, and nothing read before the repeat
        ASSERT_EQ(r[i], 0.f) << i;
    }
    EXPECT_EQ(l[24001], 1.f);
    EXPECT_EQ(r[24001], -0.5f);
    EXPECT_EQ(l[24002], 0.f);
    // The second repeat is the first through feedback 0.5 and the DC blocker.
    EXPECT_NEAR(l[48002], 0.5f, 1e-3f);
    EXPECT_NEAR(r[48002], -0.25f, 1e-3f);
}

TEST(StereoDelay, FirstParameterSetGlidesTheTimeFromItsBuiltValue) {
    StereoDelay d(SR);
    d.set_params(on_params(0.5f, 0.3f), QUARTER);
    EXPECT_EQ(d.delay_time(), 18000.f);
    EXPECT_EQ(d.delay_target(), 24000.f);
    EXPECT_EQ(d.mix(), 0.5f);  // the mix snaps
    run(d, 4800);              // one time constant of the 100 ms glide
    EXPECT_NEAR(d.delay_time(), 24000.f - 6000.f * std::exp(-1.f), 5.f);

    // A tempo change with sync on moves the target; the time glides after it.
    d.set_tempo(60.f);
    d.set_params(on_params(0.5f, 0.3f), QUARTER);
    EXPECT_EQ(d.delay_target(), 48000.f);
    const float before = d.delay_time();
    run(d, 1);
    EXPECT_GT(d.delay_time(), before);
    EXPECT_LT(d.delay_time(), 48000.f);
    run(d, 96000);
    // In f32 the glide's last steps round away once (target − current) × coefficient is
    // below half an ulp of the time: 100 ms at 48 kHz stops about 9 samples short.
    EXPECT_NEAR(d.delay_time(), 48000.f, 10.f);
}

TEST(StereoDelay, TimeAndFeedbackAreClampedToTheirRanges) {
    struct Case {
        bool sync;
        float beats;
        float tempo;
        float time_ms;
        float samples;
    };
    const float longest = 262140.f;
    const Case cases[] = {
        {false, 0.f, 120.f, 250.f, 12000.f},   {false, 0.f, 120.f, 0.5f, 48.f},       // below 1 ms: 1 ms
        {false, 0.f, 120.f, 5000.f, 192000.f},                                        // above 4 s: 4 s
        {false, 0.f, 120.f, -20.f, 48.f},      {true, QUARTER, 120.f, 9.f, 24000.f},  // sync ignores the time
        {true, 0.75f, 90.f, 9.f, 24000.f},                                            // "1/8." at 90 bpm
        {true, 6.f, 20.f, 9.f, longest},     // "1/1." at 20 bpm is 18 s: the ring's limit
        {true, 1e-6f, 120.f, 9.f, 1.f},      // never below one sample
        {true, QUARTER, 0.f, 9.f, longest},  // a zero tempo gives an infinite time
    };
    for (const auto& c : cases) {
        StereoDelay d(SR);
        d.set_tempo(c.tempo);
        DelayParams p = on_params(1.f, 0.5f);
        p.sync = c.sync;
        p.time = c.time_ms;
        d.set_params(p, c.beats);
        EXPECT_FLOAT_EQ(d.delay_target(), c.samples) << c.sync << " " << c.beats << " " << c.tempo << " " << c.time_ms;
    }

    // Through a division table: indices past the last use the last.
    struct Division {
        const char* name;
        float beats;
    };
    std::array<Division, 18> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = {"", 0.0625f * static_cast<float>(i + 1)};
    const std::pair<std::uint64_t, float> divisions[] = {
        {0, 1500.f}, {7, 12000.f}, {17, 27000.f}, {18, 27000.f}, {~std::uint64_t{0}, 27000.f}};
    for (const auto& [index, samples] : divisions) {
        StereoDelay d(SR);
        DelayParams p = on_params(1.f, 0.5f);
        p.division = index;
        d.set_params(p, table);
        EXPECT_FLOAT_EQ(d.delay_target(), samples) << index;
    }

    const float feedback[][2] = {{1.f, 0.95f}, {0.95f, 0.95f}, {0.3f, 0.3f}, {-0.2f, 0.f}};
    for (const auto& f : feedback) {
        StereoDelay d(SR);
        d.set_params(on_params(1.f, f[0]), QUARTER);
        EXPECT_EQ(d.feedback(), f[1]) << f[0];
    }
}

TEST(StereoDelay, PingPongSendsTheLeftInputFirstToTheRight) {
    StereoDelay d(SR);
    d.reset();
    DelayParams p = on_params(1.f, 0.5f);
    p.ping_pong = true;
    p.sync = false;
    p.time = 10.f;  // 480 samples
    d.set_params(p, 0.f);
    std::vector<float> l(2000, 0.f), r(2000, 0.f);
    l[0] = 1.f;
    for (std::size_t i = 0; i < l.size(); ++i) d.process(l[i], r[i]);
    EXPECT_EQ(r[481], 1.f);
    EXPECT_EQ(l[481], 0.f);
    EXPECT_NEAR(l[962], 0.5f, 1e-3f);
    EXPECT_EQ(r[962], 0.f);
    EXPECT_NEAR(r[1443], 0.25f, 1e-3f);
}

// The wet part does not depend on the mix, so a mix-1 run gives the wet signal of every
// other mix: output = √(1 − m) × dry + √m × wet, exactly.
TEST(StereoDelay, MixIsEqualPowerBetweenDryAndTheRawRingRead) {
    auto render = [](float mix, std::vector<float>& dry_l, std::vector<float>& dry_r) {
        StereoDelay d(SR);
        d.set_params(on_params(mix, 0.7f, 0.6f), 0.125f);  // bright, busy feedback
        Noise noise;
        Stereo out = run(d, 30000, &noise);
        Noise again;
        dry_l.resize(30000);
        dry_r.resize(30000);
        for (std::size_t i = 0; i < 30000; ++i) {
            dry_l[i] = again.next();
            dry_r[i] = again.next();
        }
        return out;
    };
    std::vector<float> dl, dr;
    const Stereo wet = render(1.f, dl, dr);
    for (float m : {0.f, 0.25f, 0.5f, 0.9f}) {
        const Stereo out = render(m, dl, dr);
        const float a = std::sqrt(1.f - m);
        const float b = std::sqrt(m);
        for (std::size_t i = 0; i < out.l.size(); ++i) {
            ASSERT_EQ(out.l[i], a * dl[i] + b * wet.l[i]) << m << " " << i;
            ASSERT_EQ(out.r[i], a * dr[i] + b * wet.r[i]) << m << " " << i;
        }
    }
}

TEST(StereoDelay, SwitchedOffItFadesOutThenPassesSamplesUntouched) {
    StereoDelay d(SR);
    d.set_params(on_params(0.6f, 0.9f), QUARTER);
    Noise noise;
    run(d, 30000, &noise);
    DelayParams off = on_params(0.6f, 0.9f);
    off.on = false;
    d.set_params(off, QUARTER);
    std::size_t n = 0;
    while (d.runs() && n < 48000) run(d, 1, &noise), ++n;
    EXPECT_FALSE(d.runs());
    EXPECT_FALSE(d.active());
    EXPECT_EQ(d.mix(), 0.f);
    for (int i = 0; i < 1000; ++i) {
        const float in_l = noise.next();
        const float in_r = noise.next();
        float l = in_l, r = in_r;
        d.process(l, r);
        ASSERT_EQ(l, in_l);
        ASSERT_EQ(r, in_r);
    }
    const Stereo silent = run(d, 1000);
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_TRUE(silent.l[i] == 0.f && silent.r[i] == 0.f);
}

// Activation and reset clear the rings without touching their memory. Both must sound
// exactly like rings that hold nothing but zeros: a delay fed noise and one fed silence,
// driven through the same parameter changes, must give identical output from each
// activation on. The schedule includes an "on with mix 0" stretch that the chain then
// skips without a fade, and a reset.
TEST(StereoDelay, ActivationAndResetSoundLikeZeroedRings) {
    StereoDelay noisy(SR);
    StereoDelay silent(SR);
    auto both_set = [&](const DelayParams& p, float beats) {
        noisy.set_params(p, beats);
        silent.set_params(p, beats);
    };
    auto fill = [&](std::size_t n) {  // history: noise for one, zeros for the other
        Noise noise;
        run(noisy, n, &noise);
        run(silent, n);
    };
    auto expect_same = [&](std::size_t n, const char* phase) {
        Noise a, b;
        const Stereo x = run(noisy, n, &a);
        const Stereo y = run(silent, n, &b);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(x.l[i], y.l[i]) << phase << " " << i;
            ASSERT_EQ(x.r[i], y.r[i]) << phase << " " << i;
        }
    };
    DelayParams p = on_params(0.8f, 0.9f, -0.4f);
    p.ping_pong = true;
    DelayParams off = p;
    off.on = false;
    DelayParams silent_mix = p;
    silent_mix.mix = 0.f;

    both_set(p, 3.f);  // 1.5 s: long repeats fill the rings
    fill(100000);
    both_set(off, 3.f);
    fill(48000);  // fades out; the chain skips the stage from then on
    ASSERT_FALSE(noisy.runs());
    both_set(p, 0.5f);
    expect_same(60000, "after fade-out");

    both_set(silent_mix, 0.5f);  // runs and fills the rings, silently
    fill(30000);
    both_set(off, 0.5f);  // skipped at once: the mix is already 0
    fill(100);
    ASSERT_FALSE(noisy.runs());
    both_set(p, 0.5f);
    expect_same(40000, "after a silent stretch");

    fill(50000);
    noisy.reset();
    silent.reset();
    both_set(p, 1.5f);
    expect_same(80000, "after reset");
}

// A newly built delay's rings really are zeros. A used delay after reset must sound the
// same; "1/8." at 120 bpm is the time a new delay starts at, so neither glides, and with
// colour 0 throughout the tilt gains are exactly 1 in both.
TEST(StereoDelay, ResetSoundsLikeANewDelay) {
    DelayParams p = on_params(0.7f, 0.8f);
    StereoDelay used(SR);
    used.set_params(p, 0.75f);
    Noise noise;
    run(used, 100000, &noise);
    used.reset();
    StereoDelay built(SR);
    used.set_params(p, 0.75f);
    built.set_params(p, 0.75f);
    ASSERT_EQ(used.delay_time(), built.delay_time());
    Noise a, b;
    const Stereo x = run(used, 60000, &a);
    const Stereo y = run(built, 60000, &b);
    for (std::size_t i = 0; i < x.l.size(); ++i) {
        ASSERT_EQ(x.l[i], y.l[i]) << i;
        ASSERT_EQ(x.r[i], y.r[i]) << i;
    }
}

TEST(StereoDelay, ResetKeepsTheTimeAndTheTiltGains) {
    StereoDelay d(SR);
    DelayParams p = on_params(0.5f, 0.4f, 1.f);
    p.sync = false;
    p.time = 100.f;
    d.set_params(p, 0.f);
    Noise noise;
    run(d, 48000, &noise);
    ASSERT_NEAR(d.tilt().low, d.tilt_target().low, 1e-4f);

    p.time = 500.f;
    p.colour = -1.f;
    d.set_params(p, 0.f);
    run(d, 300, &noise);  // both glides part-way
    const float time = d.delay_time();
    const auto tilt = d.tilt();
    ASSERT_GT(time, 4800.f);
    ASSERT_LT(time, 24000.f);
    ASSERT_GT(tilt.low, 0.2512f);
    ASSERT_LT(tilt.high, 1.f);

    d.reset();
    EXPECT_EQ(d.delay_time(), time);
    EXPECT_EQ(d.delay_target(), 24000.f);
    EXPECT_EQ(d.tilt().low, tilt.low);
    EXPECT_EQ(d.tilt().high, tilt.high);
    EXPECT_EQ(d.mix(), 0.f);
    EXPECT_FALSE(d.on());
    EXPECT_FALSE(d.active());
    EXPECT_FALSE(d.runs());

    // The next set snaps mix and time, but the tilt glides on from where it was.
    p.time = 300.f;
    p.colour = 0.f;
    d.set_params(p, 0.f);
    EXPECT_FLOAT_EQ(d.delay_time(), 14400.f);
    EXPECT_EQ(d.delay_time(), d.delay_target());
    EXPECT_EQ(d.mix(), 0.5f);
    EXPECT_EQ(d.tilt().low, tilt.low);
    EXPECT_EQ(d.tilt().high, tilt.high);
    run(d, 1, &noise);
    EXPECT_GT(d.tilt().high, tilt.high);
    EXPECT_LT(d.tilt().high, 1.f);
}

TEST(StereoDelay, ProcessingResetAndParameterSetsDoNotAllocate) {
    StereoDelay d(768000.f);
    DelayParams p = on_params(0.5f, 0.6f, 0.3f);
    std::vector<float> l(4096, 0.25f), r(4096, -0.25f);
    base_testing::AllocProbe probe;
    for (int round = 0; round < 3; ++round) {
        d.set_tempo(100.f + 10.f * static_cast<float>(round));
        d.set_params(p, 0.5f);
        for (std::size_t i = 0; i < l.size(); ++i) d.process(l[i], r[i]);
        p.on = !p.on;
        d.reset();
    }
    EXPECT_EQ(probe.count(), 0u);
}

// Blocks give the samples of sample-by-sample processing, bit for bit: the time gliding
// and at rest, rings still filling after activation and written all through, tilt and
// ping-pong, a fade out, the stretch it does not run, and a fresh activation.
TEST(StereoDelay, BlocksMatchSampleBySample) {
    constexpr float RATE = 8000.f;  // a 32768-sample ring, written all through below
    DelayParams plain = on_params(0.5f, 0.6f, 0.3f);
    DelayParams unsynced = on_params(0.8f, 0.9f, -0.5f);
    unsynced.sync = false;
    unsynced.time = 120.f;
    unsynced.ping_pong = true;
    DelayParams off = unsynced;
    off.on = false;
    const std::pair<DelayParams, std::size_t> schedule[] = {
        {plain, 20000}, {unsynced, 25000}, {off, 6000}, {plain, 3000}, {on_params(0.3f, 0.2f), 9000}};
    const auto render = [&](std::size_t block) {
        StereoDelay d(RATE);
        Noise noise;
        Stereo all;
        for (const auto& [p, samples] : schedule) {
            d.set_params(p, QUARTER);
            std::vector<float> l(samples), r(samples);
            for (std::size_t i = 0; i < samples; ++i) {
                l[i] = noise.next();
                r[i] = noise.next();
            }
            for (std::size_t done = 0; done < samples; done += block) {
                const std::size_t n = std::min(block, samples - done);
                if (block == 1)
                    d.process(l[done], r[done]);
                else
                    d.process_block(l.data() + done, r.data() + done, n);
            }
            all.l.insert(all.l.end(), l.begin(), l.end());
            all.r.insert(all.r.end(), r.begin(), r.end());
        }
        return all;
    };
    const Stereo reference = render(1);
    for (const std::size_t block : {7u, 256u, 1000u}) {
        const Stereo got = render(block);
        for (std::size_t i = 0; i < reference.l.size(); ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got.l[i]), std::bit_cast<std::uint32_t>(reference.l[i]))
                << "block " << block << " sample " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got.r[i]), std::bit_cast<std::uint32_t>(reference.r[i]))
                << "block " << block << " sample " << i;
        }
    }
}

}  // namespace
