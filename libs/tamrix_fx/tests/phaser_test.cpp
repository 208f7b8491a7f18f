#include "tamrix_fx/phaser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "tamrix_fx/local_os.hpp"

namespace {

using namespace tamrix_fx::phaser;

constexpr float SR = 48000.f;

// The stage coefficient of a frequency, worked out in double.
double expected_coef(double freq, double sr) {
    const double t = std::tan(std::numbers::pi * std::clamp(freq / sr, 1e-4, 0.49));
    return (t - 1.0) / (t + 1.0);
}

StereoPhaser make(PhaserParams p, float sr = SR) {
    StereoPhaser ph(sr);
    ph.set_params(p);
    return ph;
}

// Where the LFO puts each channel's centre: 600 Hz × 2^(2 × depth × triangle), the
// right channel half a cycle × spread behind.
TEST(StereoPhaser, CentreFrequencyFollowsLfoDepthAndSpread) {
    struct Case {
        float depth;
        float spread;
        float phase;
        double centre_l;
        double centre_r;
    };
    const Case cases[] = {
        {0.f, 1.f, 0.3f, 600.0, 600.0},     // depth 0: every stage at 600 Hz × factor
        {1.f, 1.f, 0.f, 150.0, 2400.0},     // triangle −1 left, +1 right
        {1.f, 0.f, 0.f, 150.0, 150.0},      // spread 0: the same position
        {1.f, 1.f, 0.25f, 600.0, 600.0},    // both at the triangle's zero crossings
        {0.5f, 0.5f, 0.5f, 1200.0, 600.0},  // right a quarter cycle behind
        {1.f, 1.f, 0.5f, 2400.0, 150.0},
    };
    const std::array<double, STAGES> lf = {0.9987436, 1.0223615, 1.0257484, 1.0039043};
    const std::array<double, STAGES> rf = {0.978919, 0.99145275, 0.97695017, 0.9883956};
    for (const Case& c : cases) {
        StereoPhaser ph = make({.depth = c.depth, .spread = c.spread, .on = true});
        ph.phase = c.phase;
        ph.skip(0);
        for (std::size_t k = 0; k < STAGES; ++k) {
            EXPECT_NEAR(ph.left.stages[k].a, expected_coef(c.centre_l * lf[k], SR), 2e-6)
                << c.depth << " " << c.spread << " " << c.phase << " stage " << k;
            EXPECT_NEAR(ph.right.stages[k].a, expected_coef(c.centre_r * rf[k], SR), 2e-6)
                << c.depth << " " << c.spread << " " << c.phase << " stage " << k;
        }
    }
}

// Coefficients glide in straight lines and land on each new target as the next update
// starts.
TEST(StereoPhaser, CoefficientsReachTargetsEverySixteenSamples) {
    StereoPhaser ph = make({.rate = 8.f, .depth = 1.f, .on = true});
    EXPECT_FLOAT_EQ(ph.increment, 1.f / 6000.f);
    for (int n = 0; n < 16 * 40; ++n) {
        ph.process(0.1f, 0.1f);
        if (n % 16 == 15) {
            // The next update would aim at the present LFO position minus one step:
            // compare against a fresh kernel jumped to the phase of the last update.
            StereoPhaser ref = make({.rate = 8.f, .depth = 1.f, .on = true});
            ref.phase = ph.phase - 15.f * ph.increment;
            ref.skip(0);
            for (std::size_t k = 0; k < STAGES; ++k) {
                ASSERT_NEAR(ph.left.stages[k].a, ref.left.stages[k].a, 1e-5f) << n;
            }
        }
    }
}

TEST(StereoPhaser, FeedbackTermAndMemory) {
    // A feedback memory of 5 at feedback 0.9: tanh_pade(4.5) is exactly 1.
    StereoPhaser ph = make({.feedback = 0.9f, .mix = 1.f, .on = true});
    ph.left.feedback = 5.f;
    ph.process(0.f, 0.f);
    EXPECT_EQ(ph.left.stages[0].x1, 1.f);

    // Feedback 0 adds exactly nothing, whatever the memory.
    StereoPhaser zero = make({.feedback = 0.f, .on = true});
    zero.left.feedback = 3.f;
    zero.process(0.25f, 0.f);
    EXPECT_EQ(zero.left.stages[0].x1, 0.25f);

    // Only normal floats enter the memory.
    const float inputs[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min()};
    for (float x : inputs) {
        StereoPhaser p = make({.feedback = 0.5f, .on = true});
        p.process(x, 0.f);
        EXPECT_EQ(p.left.feedback, 0.f) << x;
        p.process(0.5f, 0.f);
        EXPECT_TRUE(std::isfinite(p.left.stages[0].x1)) << x;
    }
}

TEST(StereoPhaser, MixZeroPassesInputWhileStateRuns) {
    StereoPhaser ph = make({.mix = 0.f, .on = true});
    for (int n = 0; n < 100; ++n) {
        const float x = std::sin(0.1f * n);
        const auto [l, r] = ph.process(x, -x);
        ASSERT_EQ(l, x);
        ASSERT_EQ(r, -x);
    }
    EXPECT_GT(ph.phase, 0.f);
    EXPECT_NE(ph.left.stages[3].y1, 0.f);
}

TEST(StereoPhaser, OffAndFadedStandsStill) {
    StereoPhaser ph = make({.mix = 0.5f, .on = true});
    for (int n = 0; n < 100; ++n) ph.process(0.3f, 0.3f);
    ph.set_params({.mix = 0.5f, .on = false});
    int samples = 0;
    while (ph.mix.glide.current > 0.f) {
        ph.process(0.3f, 0.3f);
        ASSERT_LT(++samples, 48000);
    }
    const StereoPhaser frozen = ph;
    const auto [l, r] = ph.process(0.7f, -0.2f);
    EXPECT_EQ(l, 0.7f);
    EXPECT_EQ(r, -0.2f);
    EXPECT_EQ(ph.phase, frozen.phase);
    EXPECT_EQ(ph.left.stages[2].y1, frozen.left.stages[2].y1);
}

// Quiescent as soon as every memory is under 1e-5 and the mix has settled, not before.
TEST(StereoPhaser, QuiescentWhenMemoriesDieOut) {
    StereoPhaser ph = make({.feedback = 0.7f, .mix = 0.8f, .on = true});
    for (int n = 0; n < 2000; ++n) ph.process(std::sin(0.05f * n), std::cos(0.05f * n));
    EXPECT_FALSE(ph.quiescent());
    auto all_below = [](const StereoPhaser& p) {
        for (const PhaserChannel* ch : {&p.left, &p.right}) {
            if (!(std::fabs(ch->feedback) < QUIET)) return false;
            for (const AllPass& s : ch->stages) {
                if (!(std::fabs(s.x1) < QUIET && std::fabs(s.y1) < QUIET)) return false;
            }
        }
        return true;
    };
    int n = 0;
    while (!ph.quiescent()) {
        ASSERT_FALSE(all_below(ph)) << "memories quiet but not reported";
        ph.process(0.f, 0.f);
        ASSERT_LT(++n, 48000);
    }
    EXPECT_TRUE(all_below(ph));

    // Off: the mix must be exactly 0, not merely settling.
    ph.set_params({.feedback = 0.7f, .mix = 0.8f, .on = false});
    EXPECT_FALSE(ph.quiescent());
    while (ph.mix.glide.current > 0.f) ph.process(0.f, 0.f);
    EXPECT_TRUE(ph.quiescent());
}

TEST(StereoPhaser, SkipMovesTheLfoLikeProcessing) {
    StereoPhaser run = make({.rate = 3.f, .depth = 0.9f, .on = true});
    StereoPhaser skipped = make({.rate = 3.f, .depth = 0.9f, .on = true});
    for (int n = 0; n < 10000; ++n) run.process(0.f, 0.f);
    skipped.skip(10000);
    EXPECT_NEAR(skipped.phase, run.phase, 1e-4f);
    EXPECT_EQ(skipped.counter, 0u);
    EXPECT_EQ(skipped.left.countdown, 0u);
    // A phase that lands a hair under 1 stays inside [0, 1).
    skipped.phase = 0.f;
    skipped.increment = 1.f - 1e-9f;
    skipped.skip(1);
    EXPECT_LT(skipped.phase, 1.f);
}

// The hand-over to the kernel at twice the rate keeps the LFO where it is, halves the
// increment and starts from clean memories with coefficients for its own rate.
TEST(StereoPhaser, FollowCarriesLfoAndMixAcrossRates) {
    const PhaserParams params{.rate = 2.f, .depth = 0.6f, .feedback = 0.4f, .mix = 0.7f, .spread = 0.3f, .on = true};
    StereoPhaser src = make(params);
    for (int n = 0; n < 3000; ++n) src.process(std::sin(0.02f * n), 0.f);
    StereoPhaser dst(2.f * SR);
    StereoPhaser::follow(dst, src);
    EXPECT_EQ(dst.phase, src.phase);
    EXPECT_FLOAT_EQ(dst.increment, 2.f / (2.f * SR));
    EXPECT_EQ(dst.mix.glide.current, src.mix.glide.current);
    EXPECT_EQ(dst.mix.glide.target, src.mix.glide.target);
    EXPECT_TRUE(dst.on);
    EXPECT_TRUE(dst.mix.initialised);
    EXPECT_EQ(dst.left.stages[1].y1, 0.f);
    EXPECT_EQ(dst.left.feedback, 0.f);
    StereoPhaser ref = make(params, 2.f * SR);
    ref.phase = src.phase;
    ref.skip(0);
    for (std::size_t k = 0; k < STAGES; ++k) {
        EXPECT_EQ(dst.left.stages[k].a, ref.left.stages[k].a);
        EXPECT_EQ(dst.right.stages[k].a, ref.right.stages[k].a);
    }
}

TEST(StereoPhaser, TooLowRateIsRefusedWhereThePhaserIsBuilt) {
    EXPECT_THROW(make({.on = true}, 80.f), base::error::ProgramError);
    EXPECT_THROW(make({.on = true}, std::nanf("")), base::error::ProgramError);
    StereoPhaser lowest = make({.on = true}, 89.f);
    EXPECT_TRUE(std::isfinite(lowest.process(0.5f, -0.5f).first));
}

TEST(StereoPhaser, ProcessingInsideTheWrapperDoesNotAllocate) {
    tamrix_fx::local_os::Local2x<StereoPhaser> w(SR);
    for (StereoPhaser* k : {&w.base, &w.twice}) k->set_params({.feedback = 0.5f, .on = true});
    base_testing::AllocProbe probe;
    for (int n = 0; n < 4000; ++n) {
        if (n == 500) w.wants_2x = true;
        if (n == 2500) w.wants_2x = false;
        w.process(std::sin(0.03f * n), std::cos(0.03f * n));
    }
    EXPECT_EQ(probe.count(), 0u);
}

}  // namespace
