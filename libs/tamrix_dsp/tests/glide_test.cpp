#include "tamrix_dsp/glide.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace tamrix_dsp::glide;

TEST(Glide, CoefficientFollowsTimeAndRate) {
    EXPECT_FLOAT_EQ(glide_coef(0.030f, 48000.f), 1.f - std::exp(-1.f / 1440.f));
    // Shorter than one step: the glide jumps.
    EXPECT_FLOAT_EQ(glide_coef(0.f, 48000.f), 1.f - std::exp(-1.f));
    EXPECT_FLOAT_EQ(glide_coef(1e-9f, 44100.f), 1.f - std::exp(-1.f));
}

TEST(Glide, StepsTowardTargetAndSnapsWithinTolerance) {
    Glide g{0.f, 1.f, 0.5f};
    EXPECT_EQ(g.step(), 0.5f);
    EXPECT_EQ(g.step(), 0.75f);
    for (int i = 0; i < 30; ++i) g.step();
    EXPECT_EQ(g.current, 1.f);  // exactly the target, not merely close
}

TEST(Glide, ParameterGlideJumpsOnFirstSetOnly) {
    ParamGlide p;
    p.glide.coef = 0.5f;
    p.set(2.f);
    EXPECT_EQ(p.glide.current, 2.f);
    p.set(4.f);
    EXPECT_EQ(p.glide.current, 2.f);
    EXPECT_EQ(p.step(), 3.f);
    p.reset();
    p.set(-1.f);
    EXPECT_EQ(p.glide.current, -1.f);
}

}  // namespace

namespace {

TEST(Glide, SlowGlideArrivesInsteadOfStallingShort) {
    // A 100 ms glide at 768 kHz heading for a long delay: in f32 the step shrinks below
    // half an ulp of the current value long before the 1e-6 snap would take over.
    Glide g{0.f, 384000.f, tamrix_dsp::glide::glide_coef(0.1f, 768000.f)};
    int steps = 0;
    while (g.current != g.target && steps < 10'000'000) {
        g.step();
        ++steps;
    }
    EXPECT_EQ(g.current, 384000.f);
    EXPECT_LT(steps, 10'000'000);
}

}  // namespace
