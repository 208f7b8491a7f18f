/*
 * Pins the UTF-8 helpers with tables of byte strings: which sequences are valid, what malformed
 * bytes turn into, how a string is walked one character at a time and where it may be shortened.
 * The strings are raw bytes, so that broken input can be written down. Replacing and walking agree
 * on how many bytes one replacement stands for.
 */
#include "base/utf8.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace base::utf8;

TEST(Utf8, Validity) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xC2\xB0", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x8E\xB9", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xE0\x80\xAF", false},      // overlong
        {"\xC2", false},              // cut short
        {"\x80", false},              // a lone continuation
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    // U+FFFD in UTF-8: 0xFFFD splits into the bits 1111, 111111 and 111101, which gives EF BF BD.
    const std::string R = "\xEF\xBF\xBD";
    // Some literals are split before a letter such as b, since b is a hex digit and would
    // otherwise be read as part of the escape.
    const Case cases[] = {
        {"plain \xE2\x82\xAC \xF0\x9D\x84\x9E", "plain \xE2\x82\xAC \xF0\x9D\x84\x9E"},
        {"a\xFF"
         "b",
         "a" + R + "b"},
        {"\xE2\x82", R},  // a cut three-byte character: one replacement
        {"\xE2\x82x", R + "x"},
        {"\xC0\xAF", R + R},                  // overlong lead, then a lone continuation
        {"\xED\xA0\x80", R + R + R},          // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
        {"\xF0\x9D\x84", R},
        {"\x80\x80", R + R},
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes(c.in.begin(), c.in.end());
        EXPECT_EQ(lossy(bytes), c.out) << c.in;
    }
}

TEST(Utf8, NextWalksCharactersWithoutReadingPastTheEnd) {
    const struct {
        std::string in;
        std::vector<char32_t> values;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", {U'a', 0xE9, 0x20AC, 0x1F3B9}, {1, 2, 3, 4}},
        {"\xE2\x82", {REPLACEMENT}, {2}},  // cut at the end of the buffer
        {"\xC0\xAF"
         "b",
         {REPLACEMENT, REPLACEMENT, U'b'},
         {1, 1, 1}},
        {"\xF0\x9F\x8E"
         "x",
         {REPLACEMENT, U'x'},
         {3, 1}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<char32_t> values;
        std::vector<std::size_t> lengths;
        for (std::size_t i = 0; i < c.in.size();) {
            const Scalar s = next(c.in, i);
            values.push_back(s.value);
            lengths.push_back(s.length);
            // The walk moves only by the reported length, so malformed bytes too must give at
            // least 1, or the loop would never end.
            i += s.length;
        }
        EXPECT_EQ(values, c.values) << c.in;
        EXPECT_EQ(lengths, c.lengths) << c.in;
        EXPECT_EQ(count(c.in), c.values.size()) << c.in;
        // Asked at the very end, next reports length 0 instead of a replacement character.
        EXPECT_EQ(next(c.in, c.in.size()).length, 0u);
    }
}

TEST(Utf8, CutNeverEndsInsideACharacter) {
    const struct {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"abc", 5, "abc"},
        {"ab\xE2\x82\xAC", 4, "ab"},
        {"ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC"},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
        {"\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},  // not UTF-8: cut where the limit falls
        {"abc", 0, ""},
    };
    // In the second case the three-byte character fills offsets 2 to 4, so a limit of 4 would
    // split it and the cut falls back to 2; a limit of 5 keeps it whole.
    for (const auto& c : cases) EXPECT_EQ(cut(c.in, c.max), c.out) << c.in << " " << c.max;
}

}  // namespace
