/*
 * Checks that a result holds either a value or a message: a digit gives one, any other character
 * the other, and asking for the absent side throws a ProgramError.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

namespace {

using base::result::Result;

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return base::result::failure(std::string("not a digit: ") + c);
    return c - '0';
}

TEST(Result, CarriesValueOrMessageAndRefusesTheOther) {
    auto good = parse_digit('7');
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 7);
    EXPECT_THROW((void)good.message(), base::error::ProgramError);

    auto bad = parse_digit('x');
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "not a digit: x");
    EXPECT_THROW((void)bad.value(), base::error::ProgramError);
}

}  // namespace
