#include "velloquine_core/input.hpp"

#include <gtest/gtest.h>

namespace {

using velloquine_core::input::PointerButton;
using Which = PointerButton::Which;

TEST(PointerButton, OtherButtonsCompareByNumberOnly) {
    struct Case {
        PointerButton a;
        PointerButton b;
        bool equal;
    };
    const Case cases[] = {
        {{Which::Primary, 0}, {Which::Primary, 7}, true},  // the number belongs to "other" only
        {{Which::Primary, 0}, {Which::Secondary, 0}, false},
        {{Which::Other, 4}, {Which::Other, 4}, true},
        {{Which::Other, 4}, {Which::Other, 5}, false},
        {{Which::Middle, 2}, {Which::Other, 2}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

}  // namespace
