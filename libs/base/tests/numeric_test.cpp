/*
 * Pins down the edge cases of the numeric helpers: rounding, saturating conversion, NaN handling,
 * clamping, formatting and narrowing. The tests are independent and mostly compare exact values.
 * NaN results go through `std::isnan`, because NaN never compares equal, even to itself.
 */
#include "base/numeric.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

namespace num = base::numeric;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Some inputs defeat the usual "add 0.5 and floor" in single precision: 0.49999997f + 0.5f rounds
// up to 1, and 8388609.f + 0.5f rounds to 8388610, so both would come out one too high.
TEST(Round, HalfAwayFromZeroInSinglePrecision) {
    struct Case {
        float in, out;
    };
    const Case cases[] = {
        {0.5f, 1.f},       {-0.5f, -1.f},          {1.5f, 2.f},    {2.5f, 3.f},
        {-2.5f, -3.f},     {0.49999997f, 0.f},     {11.5f, 12.f},  {0.f, 0.f},
        {1.4999999f, 1.f}, {8388609.f, 8388609.f}, {-7.49f, -7.f},
    };
    for (const auto& c : cases) EXPECT_EQ(num::round(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(num::round(kNaN)));
    EXPECT_EQ(num::round(kInf), kInf);
}

TEST(ToInt, SaturatesAndSendsNaNToZero) {
    EXPECT_EQ(num::to_i32(kNaN), 0);
    EXPECT_EQ(num::to_u32(kNaN), 0u);
    EXPECT_EQ(num::to_i32(kInf), INT32_MAX);
    EXPECT_EQ(num::to_i32(-kInf), INT32_MIN);
    EXPECT_EQ(num::to_i32(3e9f), INT32_MAX);
    EXPECT_EQ(num::to_i32(2147483520.f), 2147483520);  // largest f32 below 2^31
    EXPECT_EQ(num::to_u32(-1.f), 0u);
    // This is 2^32, one past the largest result; the next line uses the float just below it, 256
    // less, which must convert exactly.
    EXPECT_EQ(num::to_u32(4294967296.f), UINT32_MAX);
    EXPECT_EQ(num::to_u32(4294967040.f), 4294967040u);
    EXPECT_EQ(num::to_u64(1e30), UINT64_MAX);
    EXPECT_EQ(num::to_i64(-1e30f), INT64_MIN);
    // Conversion drops the fraction toward zero, while `round_i32` at the end rounds first: -2.5
    // gives -3 there and not -2.
    EXPECT_EQ(num::to_i32(-3.9f), -3);
    // Needs the double to be converted directly. As a float it would round to 2^31 and saturate to
    // 2147483647.
    EXPECT_EQ(num::to_i32(2147483646.5), 2147483646);
    EXPECT_EQ(num::round_i32(-2.5f), -3);
}

TEST(MinMax, IgnoreNaN) {
    // NaN is tried on both sides because a plain `a > b ? a : b` returns a different operand
    // depending on the order.
    EXPECT_EQ(num::max(kNaN, 2.f), 2.f);
    EXPECT_EQ(num::max(2.f, kNaN), 2.f);
    EXPECT_EQ(num::min(kNaN, -1.f), -1.f);
    EXPECT_EQ(num::min(3.f, kNaN), 3.f);
    EXPECT_TRUE(std::isnan(num::max(kNaN, kNaN)));
    EXPECT_EQ(num::max(1.f, 2.f), 2.f);
    EXPECT_EQ(num::min(1.0, 2.0), 1.0);
}

// Unlike max/min, the clamp lets NaN through: the effects' arithmetic is defined that way.
TEST(Clamp, HoldsToTheBoundsAndLetsNaNThrough) {
    EXPECT_EQ(num::clamp(-2.f, -1.f, 1.f), -1.f);
    EXPECT_EQ(num::clamp(0.25f, -1.f, 1.f), 0.25f);
    EXPECT_EQ(num::clamp(kInf, -1.f, 1.f), 1.f);
    EXPECT_EQ(num::clamp(-kInf, 0.f, 1.f), 0.f);
    EXPECT_TRUE(std::isnan(num::clamp(kNaN, 0.f, 1.f)));
    EXPECT_EQ(num::clamp(5.0, 1.0, 4.0), 4.0);
}

// The drawing clamp, unlike clamp, gives NaN no way through and never answers -0.
TEST(Unit, HoldsToZeroToOneAndSendsNaNToZero) {
    // The smallest subnormal and the float just below 1 must come back unchanged, so neither end
    // of the range may be rounded to its bound.
    const struct {
        float x;
        float unit;
    } cases[] = {
        {kNaN, 0.0f}, {-kInf, 0.0f},          {-0.5f, 0.0f},  {-0.0f, 0.0f},
        {0.0f, 0.0f}, {0x1p-149f, 0x1p-149f}, {0.25f, 0.25f}, {std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 0.0f)},
        {1.0f, 1.0f}, {1.5f, 1.0f},           {kInf, 1.0f},
    };
    for (const auto& c : cases) {
        const float u = num::unit(c.x);
        EXPECT_EQ(u, c.unit) << c.x;
        // `EXPECT_EQ` treats -0 and 0 as equal, so the sign bit needs its own check.
        EXPECT_FALSE(std::signbit(u)) << c.x;
    }
    EXPECT_EQ(num::unit(std::numeric_limits<double>::infinity()), 1.0);
}

TEST(FormatFloat, ShortestDigitsThatReadBackAndWordsForTheRest) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.25f, "0.25"}, {-1.5f, "-1.5"}, {0.1f, "0.1"}, {1e-7f, "1e-07"},
        {-0.0f, "-0"},   {kNaN, "NaN"},   {kInf, "inf"}, {-kInf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(num::format_float(c.value), c.text) << c.text;
}

#if defined(LUMINTROPE_ASSERTIONS)
TEST(ClampDeathTest, BoundsTheWrongWayRoundStopTheProgram) {
    // The "threadsafe" style runs the death test in a freshly started copy of the test binary
    // rather than in a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)num::clamp(0.f, 1.f, -1.f), "clamp bounds out of order");
}
#endif

TEST(Narrow, BeyondSinglePrecisionBecomesInfinity) {
    // Held as a double, so `top * 2.0` stays finite and only the narrowing can make it infinite.
    const double top = std::numeric_limits<float>::max();
    EXPECT_EQ(num::narrow(0.1), 0.1f);
    EXPECT_EQ(num::narrow(top), std::numeric_limits<float>::max());
    EXPECT_EQ(num::narrow(top * 2.0), kInf);
    EXPECT_EQ(num::narrow(-top * 2.0), -kInf);
    EXPECT_EQ(num::narrow(1e300), kInf);
    EXPECT_TRUE(std::isnan(num::narrow(std::nan(""))));
}

}  // namespace
