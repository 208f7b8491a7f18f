#include "base/quote.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Quote, KeepsAMessageOnOneLine) {
    const struct {
        std::string_view text;
        const char* quoted;
    } cases[] = {
        {"Warm Pad", "\"Warm Pad\""},
        {"", "\"\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {std::string_view("\x01\x7F", 2), "\"\\x01\\x7F\""},
        {"Grüße", "\"Grüße\""},
    };
    for (const auto& c : cases) EXPECT_EQ(base::quote::quoted(c.text), c.quoted) << c.quoted;
}

}  // namespace
