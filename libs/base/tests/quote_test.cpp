#include "base/quote.hpp"

#include <gtest/gtest.h>

namespace {

// Both forms keep a message on one line; only the straight one must escape the quote
// and the backslash, which cannot end curly quoting.
TEST(Quote, KeepsAMessageOnOneLine) {
    const struct {
        std::string_view text;
        const char* quoted;
        const char* curly;
    } cases[] = {
        {"Warm Pad", "\"Warm Pad\"", "\u201CWarm Pad\u201D"},
        {"", "\"\"", "\u201C\u201D"},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\"", "\u201Ca\\nb\\rc\\td\u201D"},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\"", "\u201Csay \"hi\" \\o/\u201D"},
        {std::string_view("\x01\x7F", 2), "\"\\x01\\x7F\"", "\u201C\\x01\\x7F\u201D"},
        {"Grüße", "\"Grüße\"", "\u201CGrüße\u201D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::quote::quoted(c.text), c.quoted) << c.quoted;
        EXPECT_EQ(base::quote::curly(c.text), c.curly) << c.curly;
    }
}

}  // namespace
