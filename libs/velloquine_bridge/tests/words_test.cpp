/*
 * Pins down what the telemetry code can rely on from a WordArray: read-modify-write operations
 * return the word they replaced, maxima compare unsigned, copies are handles to the same storage,
 * and an index past the end throws. It runs on one thread, so it checks results, not memory
 * ordering.
 */
#include "velloquine_bridge/words.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace {

using velloquine_bridge::words::WordArray;

TEST(WordArray, ReadModifyWritesReturnThePreviousWord) {
    WordArray words(4);
    EXPECT_FALSE(words.is_empty());
    EXPECT_EQ(words.len(), 4u);
    words.store(0, 5);
    EXPECT_EQ(words.swap(0, 9), 5u);
    // 9 | 0x30 is 0x39: bits already set stay set.
    EXPECT_EQ(words.fetch_or(0, 0x30), 9u);
    EXPECT_EQ(words.load(0), 0x39u);
    words.store(1, 0xFFFFFFFFu);
    EXPECT_EQ(words.fetch_add(1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(words.load(1), 1u) << "fetch_add wraps";

    // A refused exchange leaves the word alone and reports what it found, so a caller can retry
    // with that value.
    auto refused = words.compare_exchange(1, 7, 8);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.found, 1u);
    auto taken = words.compare_exchange(1, 1, 8);
    EXPECT_TRUE(taken.success);
    EXPECT_EQ(taken.found, 1u);
    EXPECT_EQ(words.load(1), 8u);
}

// Peaks kept as float bits depend on this, and only for values that are not negative: a set sign
// bit would rank above every positive float.
TEST(WordArray, FetchMaxIsUnsigned) {
    struct Case {
        std::uint32_t before, offered, after;
    };
    const std::array<Case, 4> cases{{
        {0, 7, 7},
        {7, 3, 7},
        {0x7FFFFFFFu, 0x80000000u, 0x80000000u},  // a signed maximum would keep the first
        {0x3F800000u, 0x40000000u, 0x40000000u},  // 1.0f then 2.0f: bit patterns order like the values
    }};
    for (const Case& c : cases) {
        WordArray words(1);
        words.store(0, c.before);
        EXPECT_EQ(words.fetch_max(0, c.offered), c.before);
        EXPECT_EQ(words.load(0), c.after) << c.before << " vs " << c.offered;
    }
}

TEST(WordArray, CopiesShareTheWords) {
    WordArray words(3);
    WordArray other = words;
    other.store(2, 42);
    EXPECT_EQ(words.load(2), 42u);
    EXPECT_TRUE(WordArray(0).is_empty());
}

TEST(WordArray, LoadRangeCopiesFromStart) {
    WordArray words(5);
    for (std::uint32_t i = 0; i < 5; ++i) words.store(i, 10 + i);
    std::array<std::uint32_t, 3> out{};
    // The destination's size sets how many words are copied: three here, from indices 2 to 4,
    // ending exactly at the last word.
    words.load_range(2, out);
    EXPECT_EQ(out, (std::array<std::uint32_t, 3>{12, 13, 14}));
}

TEST(WordArray, EveryOperationRefusesAnIndexPastTheEnd) {
    WordArray words(4);
    std::array<std::uint32_t, 2> two{};
    // Index 4 is the first past the end. A range must fit as a whole, and a start beyond the end
    // is refused even when the range is empty.
    const std::vector<std::function<void()>> operations{
        [&] { words.load(4); },
        [&] { words.store(4, 1); },
        [&] { words.swap(4, 1); },
        [&] { words.fetch_or(4, 1); },
        [&] { words.fetch_add(4, 1); },
        [&] { words.compare_exchange(4, 0, 1); },
        [&] { words.fetch_max(4, 1); },
        [&] { words.load_range(3, two); },  // the second word is past the end
        [&] { words.load_range(5, std::span<std::uint32_t>()); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        EXPECT_THROW(operations[i](), base::error::ProgramError) << "operation " << i;
    }
}

}  // namespace
