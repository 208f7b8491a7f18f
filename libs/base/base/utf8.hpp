#pragma once
// UTF-8 as every library reads it: one decoder, so the state blob, parameter texts, the
// pixel font, the text library and key names agree on what a character is. Ill-formed
// input follows one rule everywhere: each maximal ill-formed subsequence (the longest
// start of a sequence that could still have become valid, or a lone bad byte) counts as
// one character, U+FFFD.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;
inline constexpr std::string_view REPLACEMENT_TEXT = "\xEF\xBF\xBD";

// One character: its scalar value (U+FFFD when ill-formed), how many bytes it spans
// (at least 1 while bytes remain), and whether those bytes were well formed.
struct Scalar {
    char32_t value = REPLACEMENT;
    std::size_t length = 0;
    bool valid = false;
};

// The character starting at `at`; never reads past the end. At or past the end the
// answer has length 0.
Scalar next(std::span<const std::uint8_t> bytes, std::size_t at);
Scalar next(std::string_view text, std::size_t at);

// Whether every byte belongs to a well-formed character (no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence).
bool valid(std::string_view text);

// Characters in the text, by the rule above.
std::size_t count(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not end inside a character.
// A character has at most three continuation bytes, so a longer run of them (not UTF-8
// anyway) is cut where the limit falls.
std::string_view cut(std::string_view text, std::size_t max_bytes);

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy(std::span<const std::uint8_t> bytes);
std::string lossy(std::string_view text);

}  // namespace base::utf8
