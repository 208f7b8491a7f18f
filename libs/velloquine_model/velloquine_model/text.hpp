#pragma once
// Small text helpers shared by the parameter and preset code. Texts are UTF-8; bytes that
// do not form a valid sequence are kept as they are and never count as white space.

#include <string_view>

namespace velloquine_model::text {

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim(std::string_view text);

// The text without Unicode white space at its start.
std::string_view trim_start(std::string_view text);

// Byte lengths equal and equal with A-Z and a-z compared case-insensitively; every other
// byte must match exactly.
bool equal_ascii_nocase(std::string_view a, std::string_view b);

// True when the text starts with the prefix, compared as equal_ascii_nocase does.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix);

}  // namespace velloquine_model::text
