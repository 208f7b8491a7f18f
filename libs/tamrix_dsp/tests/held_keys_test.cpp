/*
 * Drives a fixed-size stack of held keys through presses and releases and checks what remains. A
 * table of short sequences runs each on a fresh object, comparing the answer of every press as it
 * happens, then the live keys and the top at the end. Longer tests cover a full stack, clearing
 * and, where assertions are built in, a corrupt count.
 */
#include "tamrix_dsp/held_keys.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace {

using tamrix_dsp::held_keys::HeldKeys;

// A release leaves `others` at its default, since only presses have their answer compared.
struct Op {
    bool down;
    std::uint8_t key;
    bool others = false;  // what a down must answer
};

struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<std::uint8_t> live;  // the held keys afterwards, oldest first
    // Checked even when `live` is empty: the top is then the key released last, kept in slot 0.
    std::uint8_t top;
};

// Copies only the first `count` slots. Slots past the count may still hold old keys, as slot 0
// does after the last release, so comparing the whole array would be wrong.
std::vector<std::uint8_t> live_keys(const HeldKeys& h) {
    return {h.keys.begin(), h.keys.begin() + static_cast<std::ptrdiff_t>(h.count)};
}

TEST(HeldKeys, SequencesOfPressesAndReleases) {
    const Case cases[] = {
        {"first key holds nothing else", {{true, 60, false}}, {60}, 60},
        {"second key sees the first", {{true, 60, false}, {true, 64, true}}, {60, 64}, 64},
        {"restrike alone is not another key", {{true, 60, false}, {true, 60, false}}, {60}, 60},
        {"restrike moves to the top", {{true, 60, false}, {true, 64, true}, {true, 60, true}}, {64, 60}, 60},
        {"release walks back to the older key", {{true, 60, false}, {true, 64, true}, {false, 64}}, {60}, 60},
        {"release of a middle key keeps the order",
         {{true, 1, false}, {true, 2, true}, {true, 3, true}, {false, 2}},
         {1, 3},
         3},
        {"last release is remembered in slot 0",
         {{true, 60, false}, {true, 64, true}, {false, 60}, {false, 64}},
         {},
         64},
        {"release of a key not held changes nothing", {{true, 60, false}, {false, 61}}, {60}, 60},
        {"release of an unknown key keeps the remembered one", {{true, 60, false}, {false, 60}, {false, 70}}, {}, 60},
        {"a remembered key counts as nothing held", {{true, 60, false}, {false, 60}, {true, 62, false}}, {62}, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldKeys h;
        for (const Op& op : c.ops) {
            if (op.down)
                EXPECT_EQ(h.down(op.key), op.others) << "down " << int(op.key);
            else
                h.up(op.key);
        }
        EXPECT_EQ(live_keys(h), c.live);
        EXPECT_EQ(h.top(), c.top);
    }
}

TEST(HeldKeys, SeventeenKeysForgetTheOldestAndWalkBackThroughSixteen) {
    HeldKeys h;
    // Keys 0 to 16 go in: the first press answers false, the other sixteen true, and the last one
    // pushes key 0 out.
    for (std::uint8_t k = 0; k < 17; ++k) EXPECT_EQ(h.down(k), k > 0);
    EXPECT_EQ(h.count, 16u);
    EXPECT_EQ(h.top(), 16);
    EXPECT_EQ(h.keys[0], 1);  // key 0 was dropped

    // A restrike when full moves the key up rather than dropping another one.
    EXPECT_TRUE(h.down(5));
    EXPECT_EQ(h.count, 16u);
    EXPECT_EQ(h.keys[0], 1);
    EXPECT_EQ(h.top(), 5);

    // Releasing from the top walks back through the remembered keys only.
    std::vector<std::uint8_t> seen;
    // The order is now 1 to 4, 6 to 16, then 5. Each pass records the top after a release, so
    // releasing 5 records 16, and releasing 1 empties the stack but records the remembered 1
    // again, hence the doubled 1 at the end.
    while (h.count > 0) {
        h.up(h.top());
        seen.push_back(h.top());
    }
    const std::vector<std::uint8_t> want = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2, 1, 1};
    EXPECT_EQ(seen, want);
}

TEST(HeldKeys, ClearForgetsEverythingAndABrokenCountStops) {
    HeldKeys h;
    h.down(10);
    h.down(20);
    h.clear();
    EXPECT_EQ(h.count, 0u);
    EXPECT_EQ(h.top(), 0);

#if defined(LUMINTROPE_ASSERTIONS)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One past the sixteen slots, written directly because presses stop the count at 16. Each
    // death check runs in a child process, so the second still starts from 17.
    h.count = 17;
    EXPECT_DEATH((void)h.top(), "held key count out of range");
    EXPECT_DEATH(h.up(3), "held key count out of range");
#endif
}

}  // namespace
