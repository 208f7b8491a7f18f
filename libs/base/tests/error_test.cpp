/*
 * Checks that a `ProgramError` owns its message and that `fail` and `check` throw it with the
 * given text.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using base::error::ProgramError;

TEST(ProgramError, BuiltMessageOutlivesItsSourceAndSurvivesCopies) {
    std::optional<ProgramError> kept;
    try {
        // This string is destroyed as the stack unwinds, before the handler copies the error.
        std::string name = "control \"knob.cutoff\" is wrong";
        base::error::fail(name);
    } catch (const ProgramError& e) {
        kept.emplace(e);
    }
    ASSERT_TRUE(kept);
    const ProgramError copy = *kept;
    // Destroying the source shows that the copy's text does not depend on it.
    kept.reset();
    EXPECT_STREQ(copy.what(), "control \"knob.cutoff\" is wrong");

    try {
        base::error::check(false, "fixed");
    } catch (const ProgramError& e) {
        EXPECT_STREQ(e.what(), "fixed");
    }
}

}  // namespace
