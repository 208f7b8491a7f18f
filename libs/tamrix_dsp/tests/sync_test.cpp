/*
 * Checks the table of note lengths in beats against the rule that generates it, its names against
 * the separate name list, and the lookup by index at and beyond the end of the table.
 */
#include "tamrix_dsp/sync.hpp"

#include <bit>
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace tamrix_dsp::sync;

// The table is typed as literals; these check them against the rule that defines them,
// bit for bit in f32, so a mistyped digit or a swapped entry shows.
TEST(Subdivisions, DottedAndTripletFollowEachStraightDivision) {
    const float straight[] = {4.f, 2.f, 1.f, 0.5f, 0.25f, 0.125f};
    const char* denominators[] = {"1", "2", "4", "8", "16", "32"};
    for (std::size_t g = 0; g < 6; ++g) {
        const std::string base = std::string("1/") + denominators[g];
        // Entries come in threes: straight, dotted, triplet. For g = 2 these are indices 6, 7 and
        // 8: "1/4" at 1 beat, "1/4." at 1.5 and "1/4T" at about 0.6667.
        const Subdivision& s = SUBDIVISIONS[3 * g];
        const Subdivision& dotted = SUBDIVISIONS[3 * g + 1];
        const Subdivision& triplet = SUBDIVISIONS[3 * g + 2];
        EXPECT_EQ(s.name, base);
        EXPECT_EQ(dotted.name, base + ".");
        EXPECT_EQ(triplet.name, base + "T");
        EXPECT_EQ(std::bit_cast<std::uint32_t>(s.beats), std::bit_cast<std::uint32_t>(straight[g]));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(dotted.beats), std::bit_cast<std::uint32_t>(straight[g] * 1.5f))
            << dotted.name;
        // Doubling a power of two is exact, so only the division by 3 rounds. Multiplying by a
        // rounded 2/3 instead could differ in the last bit.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(triplet.beats), std::bit_cast<std::uint32_t>(straight[g] * 2.f / 3.f))
            << triplet.name;
    }
}

TEST(Subdivisions, NamesAreUniqueAndMirrored) {
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < SUBDIVISION_COUNT; ++i) {
        EXPECT_TRUE(seen.insert(SUBDIVISIONS[i].name).second) << SUBDIVISIONS[i].name;
        EXPECT_EQ(SUBDIVISION_NAMES[i], SUBDIVISIONS[i].name);
    }
}

TEST(Subdivisions, IndexPastTheTableClampsToTheLast) {
    EXPECT_EQ(subdivision(0).name, "1/1");
    EXPECT_EQ(subdivision(17).name, "1/32T");
    EXPECT_EQ(subdivision(18).name, "1/32T");
    // The last entry is 0.125 × 2 / 3 beats.
    EXPECT_EQ(subdivision(SIZE_MAX).beats, 0.083333336f);
}

}  // namespace
