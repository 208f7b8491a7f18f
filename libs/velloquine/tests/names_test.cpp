/*
 * Pins the names that fixed seeds produce and checks the two word tables they rest on, so an edit
 * to a table shows up as a failure here.
 */
#include "velloquine/random/names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string_view>

namespace {

using namespace velloquine::random;

TEST(Names, SeedsNameTheirSounds) {
    const struct {
        std::uint32_t seed;
        const char* name;
    } cases[] = {
        {0, "Wistful Sock"},
        {1, "Achy Marrow"},
        {12345, "Soapy Dumpling"},
        {33554431, "Tacky Whisk"},
    };
    for (const auto& c : cases) {
        // A fresh generator for each case keeps a name from depending on the cases run before it.
        Rng rng = Seed{c.seed}.rng();
        EXPECT_EQ(names::name(rng), c.name) << c.seed;
    }
}

// Every word table: its size, alphabetical order, no repeats, one capitalised word of
// 3 to 9 letters. The order is part of every seed's name, so it is checked as data.
template <std::size_t N>
void expect_word_table(const std::array<std::string_view, N>& words, std::size_t size) {
    EXPECT_EQ(words.size(), size);
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        EXPECT_TRUE(seen.insert(w).second) << w << " repeats";
        if (i > 0) {
            // Strict comparison, so equal neighbours fail here as well as in the set check.
            EXPECT_LT(words[i - 1], w) << "out of order at " << i;
        }
        EXPECT_GE(w.size(), 3u) << w;
        EXPECT_LE(w.size(), 9u) << w;
        // Stops here on an empty word, since the size checks above only record a failure and w[0]
        // and substr(1) below need a first letter.
        ASSERT_FALSE(w.empty());
        EXPECT_TRUE(w[0] >= 'A' && w[0] <= 'Z') << w;
        for (const char c : w.substr(1)) EXPECT_TRUE(c >= 'a' && c <= 'z') << w;
    }
}

TEST(Names, WordTablesAreSortedDistinctShortWords) {
    expect_word_table(names::ADJECTIVES, 824);
    expect_word_table(names::NOUNS, 193);
    EXPECT_EQ(names::ADJECTIVES.front(), "Absent");
    EXPECT_EQ(names::ADJECTIVES.back(), "Zesty");
    EXPECT_EQ(names::NOUNS.front(), "Apron");
    EXPECT_EQ(names::NOUNS.back(), "Zipper");
}

}  // namespace
