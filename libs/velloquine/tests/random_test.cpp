/*
 * Pins down the random generator and the seeds that start it. Known numbers fix the state, output
 * and uniform value for seed zero; pairs of generators from one seed then show how many draws an
 * operation uses, since their states must stay equal. Weighted picks are checked against the
 * uniform number that a copy predicts. The seed tests cover the five-character text form in both
 * directions.
 */
#include "velloquine/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace {

using namespace velloquine::random;

TEST(Rng, SeedZeroGivesTheKnownStateOutputAndUniform) {
    Rng rng = Seed{0}.rng();
    EXPECT_EQ(rng.state(), 0xE220A8397B1DCDAFu);
    Rng copy = rng;
    EXPECT_EQ(copy.next(), 0x7BBCB40D550682D0u);
    // The top 24 bits of the output above, 0x7BBCB4 or 8109236, divided by 2^24 give this value.
    EXPECT_EQ(rng.uniform(), 0.48334813f);
    // The advanced state is kept, never the multiplied output.
    EXPECT_EQ(rng.state(), copy.state());
    EXPECT_NE(rng.state(), 0x7BBCB40D550682D0u);
}

TEST(Rng, SeedUsesTheWholeNumberAndWholeStatesUseTheSameSteps) {
    EXPECT_EQ(Seed{0}.rng(), Rng::from_u64(0));
    EXPECT_EQ(Seed{12345}.rng(), Rng::from_u64(12345));
    // Bits above the 25th still reach the generator: only the text shows 25 bits.
    EXPECT_NE(Seed{SEED_MASK + 1}.rng(), Seed{0}.rng());
    // A state of zero is replaced by 1 when it is given directly; seed zero, by contrast, is mixed
    // into a state first.
    EXPECT_EQ(Rng::with_state(0).state(), 1u);
}

TEST(Rng, TwoGeneratorsFromOneSeedAgree) {
    Rng a = Seed{4242}.rng();
    Rng b = Seed{4242}.rng();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.next(), b.next());
    Rng c = Seed{4243}.rng();
    EXPECT_NE(a.next(), c.next());
}

TEST(Rng, UniformStaysBelowOneAndBelowTakesOneOutputModuloN) {
    Rng rng = Seed{7}.rng();
    for (int i = 0; i < 10000; ++i) {
        const float u = rng.uniform();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
    // The largest possible output still maps below 1.
    EXPECT_LT(static_cast<float>(~std::uint64_t{0} >> 40) * 0x1p-24f, 1.0f);

    Rng a = Seed{9}.rng();
    Rng b = Seed{9}.rng();
    EXPECT_EQ(a.below(9), b.next() % 9);
    // Equal states show that one output was used and none was thrown away to even out the
    // remainder.
    EXPECT_EQ(a.state(), b.state());
    EXPECT_THROW(a.below(0), base::error::ProgramError);
}

// The uniform number the next draw of a copy would give.
float peek_uniform(Rng rng) { return rng.uniform(); }

TEST(Rng, PickFollowsTheWeights) {
    const std::array<Weighted, 2> second_only{{{10, 0.0f}, {20, 1.0f}}};
    const std::array<Weighted, 1> single_zero{{{7, 0.0f}}};
    const std::array<Weighted, 2> halves{{{1, 0.5f}, {2, 0.5f}}};
    const std::array<Weighted, 3> zeros{{{1, 0.0f}, {2, 0.0f}, {3, 0.0f}}};
    bool seen_low = false;
    bool seen_high = false;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        Rng rng = Seed{seed}.rng();
        EXPECT_EQ(rng.pick(second_only), 20);
        EXPECT_EQ(rng.pick(single_zero), 7);
        // With no weight in the list the pick falls to the last item.
        EXPECT_EQ(rng.pick(zeros), 3);
        // The copy has to be taken right here: the three picks above have each used a draw, and
        // the next pick uses the number seen now.
        const float u = peek_uniform(rng);
        const std::uint8_t expected = u < 0.5f ? 1 : 2;
        (u < 0.5f ? seen_low : seen_high) = true;
        EXPECT_EQ(rng.pick(halves), expected) << "u = " << u;
    }
    // Without both halves having come up, the comparison in the loop would have tested only one
    // side.
    EXPECT_TRUE(seen_low && seen_high);
}

TEST(Rng, PickTakesExactlyOneDrawAndRefusesAnEmptyList) {
    const std::array<Weighted, 3> items{{{0, 1.0f}, {1, 2.0f}, {2, 3.0f}}};
    Rng a = Seed{5}.rng();
    Rng b = Seed{5}.rng();
    a.pick(items);
    b.next();
    EXPECT_EQ(a, b);
    EXPECT_THROW(a.pick({}), base::error::ProgramError);
}

TEST(Seed, TextShowsTheLowTwentyFiveBitsInCrockfordBase32) {
    const struct {
        std::uint32_t seed;
        const char* text;
    } cases[] = {
        {0, "00000"},
        {12345, "00C1S"},
        {33554431, "ZZZZZ"},
        {838141, "0SJFX"},
        {5411228, "554CW"},
        {0xFFFFFFFFu, "ZZZZZ"},
        {(1u << 25) | 12345u, "00C1S"},
    };
    // Each character holds five bits, highest first: 12345 is 12 * 1024 + 1 * 32 + 25, which reads
    // C, 1, S after two zeros.
    for (const auto& c : cases) EXPECT_EQ(Seed{c.seed}.to_string(), c.text) << c.seed;
    // The first number has its low 25 bits clear, so only 12345 is left once the higher bits are
    // dropped.
    EXPECT_EQ(Seed::from_output(0xFFFF'FFFF'FE00'0000u | 12345u), Seed{12345});
}

TEST(Seed, TextReadsBackInEitherCaseAndNothingElseReads) {
    for (const std::uint32_t seed : {0u, 32u, 44u, 12345u, 838141u, 5411228u, SEED_MASK}) {
        const std::string text = Seed{seed}.to_string();
        EXPECT_EQ(Seed::from_text(text), Seed{seed}) << text;
        std::string lower = text;
        // The cast matters because std::tolower is undefined for negative values other than EOF,
        // and char may be signed.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(Seed::from_text(lower), Seed{seed}) << lower;
    }
    EXPECT_EQ(Seed::from_text("0sJfX"), Seed{838141});
    // Wrong lengths, the four letters the alphabet leaves out, and anything else.
    for (const char* text : {"", "0000", "000000", "0000I", "0000L", "0000O", "0000U", "0000-", "0000 ", " 0000"}) {
        EXPECT_EQ(Seed::from_text(text), std::nullopt) << text;
    }
}

}  // namespace
