/*
 * Pins the integer mixers and xorshift generators to known 64-bit values, then checks the
 * conversions to floating point and to a bounded integer at the edges of their ranges.
 */
#include "tamrix_dsp/rng.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

using namespace tamrix_dsp::rng;

// Reference sequences computed independently with arbitrary-precision integers.
TEST(Rng, GeneratorsMatchReferenceSequences) {
    EXPECT_EQ(fin(1), 0x5692161d100b05e5ULL);
    EXPECT_EQ(fin(12345), 0xf36cf1164265dd51ULL);
    EXPECT_EQ(fin(0), 0u);
    // A xorshift state of zero would stay zero for good, so the nonzero form turns it into 1.
    EXPECT_EQ(fin_nonzero(0), 1u);

    std::uint64_t x = 1;
    // Each row holds the state after the step, then the value returned. The state carries over, so
    // a wrong step also fails the rows after it.
    const std::uint64_t star[][2] = {{0x2000001ULL, 0x47e4ce4b896cdd1dULL},
                                     {0x4004000802801ULL, 0xabcfa6a8e079651dULL},
                                     {0xd004003202803ULL, 0xb9d10d8feb731f57ULL}};
    for (const auto& s : star) {
        EXPECT_EQ(xorshift64star(x), s[1]);
        EXPECT_EQ(x, s[0]);
    }

    std::uint64_t y = 1;
    for (std::uint64_t want : {0x40822041ULL, 0x100041060c011441ULL, 0x9b1e842f6e862629ULL})
        EXPECT_EQ(xorshift64(y), want);
}

TEST(Rng, ConversionsCoverTheirRanges) {
    EXPECT_EQ(signed_unit(0), 0.0);
    EXPECT_EQ(signed_unit(0x8000000000000000ULL), -1.0);
    EXPECT_LT(signed_unit(0x7FFFFFFFFFFFFFFFULL), 1.0);
    EXPECT_EQ(signed_unit(UINT64_MAX), -0x1p-52);  // arithmetic shift keeps the sign

    EXPECT_EQ(unit(0), 0.0);
    // The largest input stays one step of 2^-53 below 1, so 1.0 itself is not reached.
    EXPECT_EQ(unit(UINT64_MAX), 1.0 - 0x1p-53);
    EXPECT_EQ(unit(0x8000000000000000ULL), 0.5);

    EXPECT_EQ(below(17, 5), 2u);
    EXPECT_EQ(signed_state(0x8000000000000000ULL), -1.0);
    EXPECT_EQ(signed_state(0x4000000000000000ULL), 0.5);
}

}  // namespace
