#include "velloquine_model/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using velloquine_model::text::equal_ascii_nocase;
using velloquine_model::text::trim;

TEST(Text, TrimRemovesUnicodeWhiteSpaceAndKeepsBrokenSequences) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {" \t x y \r\n", "x y"},      {"\u3000\u00A0x\u2009\u0085", "x"},
        {"\u200Bx", "\u200Bx"},        // zero width space is not white space
        {"x\xC2", "x\xC2"},            // a lead byte without its continuation
        {"\xE3\x80 x", "\xE3\x80 x"},  // a truncated ideographic space at the front
        {"x \x80\x80", "x \x80\x80"},  // stray continuation bytes at the end
        {"\xE3\x80\x80", ""},         {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(trim(c.in)), c.out) << c.in;
}

TEST(Text, CaseFoldsAsciiLettersOnly) {
    EXPECT_TRUE(equal_ascii_nocase("Saw+", "sAW+"));
    EXPECT_FALSE(equal_ascii_nocase("\xC3\x84", "\xC3\xA4"));  // Ä and ä
    EXPECT_FALSE(equal_ascii_nocase("on", "on "));
    EXPECT_FALSE(equal_ascii_nocase("[", "{"));  // differ by the case bit, but are not letters
}

}  // namespace
