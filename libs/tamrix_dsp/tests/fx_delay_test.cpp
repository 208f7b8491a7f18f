#include "tamrix_dsp/fx/delay.hpp"

#include <cmath>
#include <cstddef>

#include <gtest/gtest.h>

namespace {

using tamrix_dsp::fx::delay::Ring;
using tamrix_dsp::fx::delay::tilt_gains;

TEST(Ring, LengthIsAPowerOfTwoOfAtLeastTwo) {
    struct Case {
        std::size_t min_length;
        std::size_t length;
    };
    const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {4939, 8192}, {8192, 8192}, {192000, 262144}};
    for (const auto& c : cases) {
        Ring ring(c.min_length);
        EXPECT_EQ(ring.length(), c.length) << c.min_length;
        EXPECT_EQ(ring.mask(), c.length - 1) << c.min_length;
        EXPECT_EQ(ring.position(), 0u);
    }
}

TEST(Ring, CubicReadInterpolatesBetweenTheTwoMiddleNeighbours) {
    // Pushed oldest first, so age 0 holds 9, age 1 holds 4, age 2 holds 1, ...
    Ring ring(8);
    for (float v : {25.f, 16.f, 9.f, 4.f, 1.f, 0.f, 1.f, 4.f, 9.f}) ring.push(v);
    // Ages 0..7 now hold 9 4 1 0 1 4 9 16: the squares of (3 − age).
    struct Case {
        float d;
        float expected;
    };
    const Case cases[] = {
        {1.f, 4.f},                       // t = 0 gives the sample at age ⌊d⌋ exactly
        {3.f, 0.f},       {2.5f, 0.25f},  // Catmull-Rom reproduces a parabola: (3 − 2.5)²
        {3.25f, 0.0625f},                 // (3 − 3.25)²
        {4.75f, 3.0625f},                 // (3 − 4.75)²
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(ring.read_cubic(c.d), c.expected) << c.d;

    // A lone 1 at age 3 shows each neighbour's weight: as the newer outer neighbour
    // (d = 1.5), as the newer (2.5) and older (3.25, 3.5) inner one, as the older outer one
    // (4.5).
    Ring impulse(8);
    for (float v : {1.f, 0.f, 0.f, 0.f}) impulse.push(v);
    const Case weights[] = {
        {1.5f, -0.0625f}, {2.5f, 0.5625f}, {3.25f, 0.8671875f}, {3.5f, 0.5625f}, {4.5f, -0.0625f}, {6.f, 0.f},
    };
    for (const auto& c : weights) EXPECT_FLOAT_EQ(impulse.read_cubic(c.d), c.expected) << c.d;
}

// A restart must read exactly like a ring whose memory was zeroed: compare a ring full of
// stale values against a newly built one after the same writes, for every write count
// around the ring's length and every read distance.
TEST(Ring, RestartReadsLikeAZeroedRing) {
    constexpr std::size_t LEN = 16;
    for (std::size_t writes = 0; writes <= LEN + 3; ++writes) {
        Ring stale(LEN);
        for (std::size_t i = 0; i < 3 * LEN; ++i) stale.push(100.f + static_cast<float>(i));
        stale.restart();
        Ring zeroed(LEN);
        for (std::size_t i = 0; i < writes; ++i) {
            const float v = static_cast<float>(i % 5) - 1.5f;
            stale.push(v);
            zeroed.push(v);
        }
        ASSERT_EQ(stale.position(), zeroed.position());
        for (std::size_t age = 0; age < LEN; ++age)
            ASSERT_EQ(stale.at(age), zeroed.at(age)) << "writes " << writes << " age " << age;
        for (float d = 1.f; d <= static_cast<float>(LEN - 4); d += 0.25f)
            ASSERT_EQ(stale.read_cubic(d), zeroed.read_cubic(d)) << "writes " << writes << " d " << d;
    }
}

TEST(Ring, OutOfRangeDistancesStayInsideTheBuffer) {
    // Sub-1, NaN and huge distances only happen on a bug upstream; they must not read
    // outside the buffer (the sanitizers watch this test).
    Ring ring(8);
    for (int i = 0; i < 5; ++i) ring.push(1.f);
    for (float d : {0.f, 0.5f, -3.f, 1e30f, INFINITY, NAN}) (void)ring.read_cubic(d);
    SUCCEED();
}

TEST(TiltGains, ColourCutsOneBandByUpToTwelveDecibels) {
    const float db12 = std::pow(10.f, -12.f / 20.f);
    const float db6 = std::pow(10.f, -6.f / 20.f);
    struct Case {
        float colour, low, high;
    };
    const Case cases[] = {
        {0.f, 1.f, 1.f},   {1.f, db12, 1.f}, {-1.f, 1.f, db12}, {0.5f, db6, 1.f},
        {-0.5f, 1.f, db6}, {3.f, db12, 1.f}, {-7.f, 1.f, db12},
    };
    for (const auto& c : cases) {
        const auto g = tilt_gains(c.colour);
        EXPECT_FLOAT_EQ(g.low, c.low) << c.colour;
        EXPECT_FLOAT_EQ(g.high, c.high) << c.colour;
    }
    // Colour 0 must give exactly 1, not merely close: the delay skips its tilt filter then.
    EXPECT_EQ(tilt_gains(0.f).low, 1.f);
    EXPECT_EQ(tilt_gains(0.f).high, 1.f);
    EXPECT_NEAR(tilt_gains(1.f).low, 0.2512f, 1e-4f);
}

}  // namespace
