/*
 * Trims Unicode white space from UTF-8 text and compares text without regard to ASCII case.
 * Trimming steps over whole characters from either end and returns a view into the caller's bytes,
 * so those must outlive the result.
 */
#include "velloquine_model/text.hpp"

#include <cstddef>
#include <cstdint>

#include "base/utf8.hpp"

namespace velloquine_model::text {

namespace {

// Takes code points, not bytes: 0x85 and 0xA0 each occupy two bytes in UTF-8.
bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

// Length in bytes of a white-space character starting at text[i], or 0 when there is none.
std::size_t white_at_front(std::string_view text, std::size_t i) {
    const base::utf8::Scalar c = base::utf8::next(text, i);
    return c.valid && is_white_space(c.value) ? c.length : 0;
}

// Length in bytes of a white-space character ending just before text[end], or 0.
std::size_t white_at_back(std::string_view text, std::size_t end) {
    // UTF-8 can't be decoded backwards directly, so each possible start is tried. Three bytes
    // suffice because the highest white-space character, U+3000, encodes as three. The length must
    // match exactly, so the character ends right at end.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (white_at_front(text, end - len) == len) return len;
    }
    return 0;
}

// Leaves bytes of multi-byte characters alone.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trim_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = white_at_front(text, i);
        if (n == 0) break;
        i += n;
    }
    return text.substr(i);
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t n = white_at_back(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(0, end);
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    // The length test comes first because the comparison needs equal sizes.
    return text.size() >= prefix.size() && equal_ascii_nocase(text.substr(0, prefix.size()), prefix);
}

}  // namespace velloquine_model::text
