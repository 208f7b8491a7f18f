#include "tamrix_fx/dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "base_testing/alloc_probe.hpp"
#include "tamrix_dsp/fx/adaa.hpp"
#include "tamrix_fx/local_os.hpp"

namespace {

using namespace tamrix_fx::dynamics;
using tamrix_fx::local_os::Local2x;

constexpr float SR = 48000.f;

DynamicsBlock make(const DynamicsParams& p, float sr = SR) {
    DynamicsBlock b(sr);
    b.set_from(p);
    return b;
}

// The wrapper the chain holds, with the parameters set on both blocks as the chain does.
void set(Local2x<DynamicsBlock>& w, const DynamicsParams& p) {
    w.base.set_from(p);
    w.twice.set_from(p);
    w.wants_2x = p.drive_db > 0.f;
}

TEST(DynamicsBlock, SetFromClampsAndConverts) {
    struct Case {
        DynamicsParams p;
        float threshold;
        float rf;
        float makeup;
        float k;
        float mix;
    };
    const Case cases[] = {
        {{.threshold_db = -70.f, .ratio = 0.5f, .makeup_db = 30.f, .drive_db = 40.f, .mix = 2.f, .on = true},
         -60.f,
         0.f,
         15.848933f,
         62.0957f,
         1.f},
        {{.threshold_db = 3.f, .ratio = 40.f, .makeup_db = -5.f, .drive_db = -1.f, .mix = 0.4f, .on = true},
         0.f,
         0.95f,
         1.f,
         0.f,
         0.4f},
        {{.threshold_db = -20.f, .ratio = 4.f, .makeup_db = 6.f, .drive_db = 6.f, .mix = 0.4f, .on = false},
         -20.f,
         0.75f,
         1.9952623f,
         0.9952623f,
         0.f},  // off: the mix aims at 0
    };
    for (const Case& c : cases) {
        const DynamicsBlock b = make(c.p);
        EXPECT_EQ(b.threshold.current, c.threshold);
        EXPECT_FLOAT_EQ(b.rf.current, c.rf);
        EXPECT_FLOAT_EQ(b.makeup.current, c.makeup);
        EXPECT_NEAR(b.drive.current, c.k, 1e-4f);
        EXPECT_EQ(b.mix.current, c.mix);
        EXPECT_EQ(b.p, c.p.drive_db > 0.f ? 1.f : 0.f);
        EXPECT_EQ(b.drive_wanted, c.p.drive_db > 0.f);
    }
}

TEST(DynamicsBlock, OnlyTheFirstSetJumps) {
    DynamicsBlock b = make({.threshold_db = -30.f, .drive_db = 0.f, .on = true});
    b.set_from({.threshold_db = -10.f, .drive_db = 12.f, .on = true});
    EXPECT_EQ(b.threshold.current, -30.f);
    EXPECT_EQ(b.threshold.target, -10.f);
    EXPECT_EQ(b.p, 0.f);  // ramps over 10 ms instead
    b.reset();
    b.set_from({.threshold_db = -10.f, .drive_db = 12.f, .on = true});
    EXPECT_EQ(b.threshold.current, -10.f);
    EXPECT_EQ(b.p, 1.f);
}

// Steady DC through the compressor: the output level is the input level times
// 10^(gr/20), gr from the soft knee (6 dB wide around the threshold) or the line above.
TEST(DynamicsBlock, SoftKneeGainReduction) {
    constexpr double THRESHOLD = -20.0;
    struct Case {
        double ratio;
        double over_db;  // input level above the threshold
    };
    const Case cases[] = {
        {4.0, -5.0}, {4.0, -3.0}, {4.0, -1.0},  {4.0, 0.0},  {4.0, 2.0},
        {4.0, 3.0},  {4.0, 9.0},  {20.0, 15.0}, {1.0, 15.0},  // ratio 1: no reduction
    };
    for (const Case& c : cases) {
        DynamicsBlock b = make({.threshold_db = static_cast<float>(THRESHOLD),
                                .ratio = static_cast<float>(c.ratio),
                                .attack_ms = 0.1f,
                                .on = true});
        const float x = static_cast<float>(std::pow(10.0, (THRESHOLD + c.over_db) / 20.0));
        float y = 0.f;
        for (int n = 0; n < 20000; ++n) y = b.process(x, -x).first;
        const double rf = 1.0 - 1.0 / c.ratio;
        const double o = c.over_db;
        const double gr = 2 * o <= -6 ? 0.0 : (2 * o >= 6 ? -o * rf : -rf * (o + 3) * (o + 3) / 12);
        EXPECT_NEAR(20.0 * std::log10(y / x), gr, 2e-3) << c.ratio << " at " << o << " dB over";
    }
    // At exactly 3 dB over, the knee and the line agree.
    EXPECT_DOUBLE_EQ(-0.75 * (3.0 + 3.0) * (3.0 + 3.0) / 12.0, -3.0 * 0.75);
}

TEST(DynamicsBlock, RatioOnePassesExactly) {
    DynamicsBlock b = make({.threshold_db = -60.f, .ratio = 1.f, .on = true});
    for (int n = 0; n < 1000; ++n) {
        const float x = 0.9f * std::sin(0.01f * n);
        const auto [l, r] = b.process(x, 0.5f * x);
        ASSERT_EQ(l, x);
        ASSERT_EQ(r, 0.5f * x);
    }
}

// Exact zeros from the second silent sample on, in every drive state: no drive, the
// ADAA drive, the fade between them, and the straight line left when the drive goes to
// 0 dB while the crossfade still runs.
TEST(DynamicsBlock, SilenceGivesExactZerosFromTheSecondSample) {
    struct Case {
        const char* name;
        float drive_db;
        float p;  // forced crossfade position, or < 0 to leave it
        float k;  // forced drive amount, or < 0 to leave it
    };
    const Case cases[] = {
        {"no drive", 0.f, -1.f, -1.f},
        {"adaa", 24.f, -1.f, -1.f},
        {"crossfade", 24.f, 0.3f, -1.f},
        {"straight line", 0.f, 0.6f, 0.f},
    };
    for (const Case& c : cases) {
        DynamicsBlock b = make({.makeup_db = 6.f, .drive_db = c.drive_db, .mix = 1.f, .on = true});
        if (c.k >= 0.f) b.drive.current = b.drive.target = c.k;
        for (int n = 0; n < 300; ++n) {
            if (c.p >= 0.f) b.p = c.p;
            b.process(0.8f * std::sin(0.3f * n), 0.6f * std::cos(0.2f * n));
        }
        if (c.p >= 0.f) b.p = c.p;
        b.process(0.f, 0.f);  // may still carry the half-sample memory
        for (int n = 0; n < 200; ++n) {
            if (c.p >= 0.f) b.p = c.p;
            const auto [l, r] = b.process(0.f, 0.f);
            ASSERT_EQ(l, 0.f) << c.name << " sample " << n + 2;
            ASSERT_EQ(r, 0.f) << c.name << " sample " << n + 2;
        }
        EXPECT_TRUE(b.quiescent()) << c.name;
    }
}

TEST(DynamicsBlock, ThroughTheWrapperSilenceTurnsToZerosAndIdle) {
    Local2x<DynamicsBlock> w(SR);
    set(w, {.drive_db = 24.f, .mix = 1.f, .on = true});
    for (int n = 0; n < 2000; ++n) w.process(0.7f * std::sin(0.05f * n), 0.5f * std::sin(0.07f * n));
    ASSERT_EQ(w.pos, 1.f);
    int last_nonzero = -1;
    for (int n = 0; n < 400; ++n) {
        const auto [l, r] = w.process(0.f, 0.f);
        if (l != 0.f || r != 0.f) last_nonzero = n;
    }
    EXPECT_LT(last_nonzero, 128);
    EXPECT_TRUE(w.idle());
}

TEST(DynamicsBlock, OffKeepsProcessingUntilTheMixIsZero) {
    DynamicsBlock b = make({.threshold_db = -40.f, .ratio = 10.f, .mix = 1.f, .on = true});
    for (int n = 0; n < 1000; ++n) b.process(0.5f, 0.5f);
    b.set_from({.threshold_db = -40.f, .ratio = 10.f, .mix = 1.f, .on = false});
    EXPECT_FALSE(b.quiescent());  // a block that is off is never quiescent
    int n = 0;
    while (b.mix.current != 0.f) {
        const auto [l, r] = b.process(0.5f, 0.5f);
        if (b.mix.current != 0.f) {
            ASSERT_NE(l, 0.5f) << "still compressing while fading out";
        }
        ASSERT_LT(++n, 48000);
    }
    EXPECT_GT(n, 1000);  // about 30 ms of fade and then some
    const auto [l, r] = b.process(0.5f, 0.5f);
    EXPECT_EQ(l, 0.5f);
    EXPECT_FALSE(b.running);
    // Turned on again it starts fresh: detector from 0.
    b.set_from({.threshold_db = -40.f, .ratio = 10.f, .mix = 1.f, .on = true});
    b.process(0.5f, 0.5f);
    EXPECT_EQ(b.env, 0.5f * b.attack_coef);
}

TEST(DynamicsBlock, IdleEnvelopeDecayMatchesSilentProcessing) {
    DynamicsBlock a = make({.on = true});
    for (int n = 0; n < 500; ++n) a.process(0.9f, 0.9f);
    DynamicsBlock b = a;
    for (int n = 0; n < 700; ++n) a.process(0.f, 0.f);
    b.decay_envelope(700);
    EXPECT_EQ(a.env, b.env);
}

// Switching the drive on and off fades between the paths without a click: the largest
// step between output samples around each switch stays near the larger of the steady
// steps before and after it.
TEST(DynamicsBlock, DriveSwitchIsClickFree) {
    Local2x<DynamicsBlock> w(SR);
    auto input = [](int n) {
        return 0.4f * std::sin(2.f * std::numbers::pi_v<float> * 220.f * static_cast<float>(n) / SR);
    };
    int n = 0;
    float prev = 0.f;
    // Largest sample-to-sample step over `count` samples.
    auto run = [&](int count) {
        float largest = 0.f;
        for (int i = 0; i < count; ++i, ++n) {
            const float y = w.process(input(n), input(n)).first;
            largest = std::max(largest, std::fabs(y - prev));
            prev = y;
        }
        return largest;
    };
    set(w, {.drive_db = 0.f, .mix = 1.f, .on = true});
    run(2000);
    const float clean = run(2000);
    set(w, {.drive_db = 12.f, .mix = 1.f, .on = true});
    const float going_up = run(1500);
    EXPECT_TRUE(w.running);
    EXPECT_EQ(w.pos, 1.f);
    const float driven = run(2000);
    set(w, {.drive_db = 0.f, .mix = 1.f, .on = true});
    const float going_down = run(1500);
    EXPECT_FALSE(w.running);
    const float bound = 1.5f * std::max(clean, driven);
    EXPECT_LT(going_up, bound);
    EXPECT_LT(going_down, bound);
}

// Driven hard at a high pitch, the 2x ADAA path folds back far less into the audible
// band than a plain tanh at the base rate.
TEST(DynamicsBlock, OversampledDriveAliasesLessThanPlainTanh) {
    constexpr int N = 4800;
    constexpr int BIN = 497;  // 4970 Hz
    Local2x<DynamicsBlock> w(SR);
    set(w, {.ratio = 1.f, .drive_db = 30.f, .mix = 1.f, .on = true});
    std::vector<float> driven;
    std::vector<float> plain;
    const float k = w.base.drive.current;
    for (int i = 0; i < 3 * N; ++i) {
        const float x = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * BIN * i / N));
        const float y = w.process(x, x).first;
        if (i >= 2 * N) {
            driven.push_back(y);
            plain.push_back(std::tanh(k * x));
        }
    }
    auto power = [&](const std::vector<float>& y, int bin) {
        std::complex<double> s = 0.0;
        for (int i = 0; i < N; ++i)
            s += static_cast<double>(y[i]) * std::polar(1.0, -2.0 * std::numbers::pi * bin * i / N);
        return std::norm(s);
    };
    auto alias_db = [&](const std::vector<float>& y) {
        double a = 0.0;
        for (int h = 3; h * BIN < 40 * N; h += 2) {
            if (h * BIN <= N / 2) continue;
            int f = (h * BIN) % N;
            if (f > N / 2) f = N - f;
            if (f <= 1600) a += power(y, f);
        }
        return 10.0 * std::log10(a / power(y, BIN));
    };
    const double driven_db = alias_db(driven);
    const double plain_db = alias_db(plain);
    EXPECT_LT(driven_db, plain_db - 20.0) << "plain " << plain_db << ", 2x adaa " << driven_db;
}

TEST(DynamicsBlock, ProcessingDoesNotAllocate) {
    Local2x<DynamicsBlock> w(SR);
    set(w, {.on = true});
    base_testing::AllocProbe probe;
    for (int n = 0; n < 6000; ++n) {
        if (n == 100) set(w, {.drive_db = 18.f, .on = true});
        if (n == 3000) set(w, {.drive_db = 0.f, .on = true});
        w.process(std::sin(0.03f * n), std::cos(0.03f * n));
    }
    EXPECT_EQ(probe.count(), 0u);
}

}  // namespace
