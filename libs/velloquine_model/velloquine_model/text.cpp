#include "velloquine_model/text.hpp"

#include <cstddef>
#include <cstdint>

namespace velloquine_model::text {

namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Length in bytes of a white-space character starting at text[i], or 0 when there is none.
std::size_t white_at_front(std::string_view text, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
    const std::size_t left = text.size() - i;
    if (left >= 1 && b(0) < 0x80) return is_white_space(b(0)) ? 1 : 0;
    if (left >= 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) {
        const char32_t c = (char32_t{b(0) & 0x1Fu} << 6) | (b(1) & 0x3Fu);
        return c >= 0x80 && is_white_space(c) ? 2 : 0;
    }
    if (left >= 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
        const char32_t c = (char32_t{b(0) & 0x0Fu} << 12) | (char32_t{b(1) & 0x3Fu} << 6) | (b(2) & 0x3Fu);
        return c >= 0x800 && is_white_space(c) ? 3 : 0;
    }
    return 0;
}

// Length in bytes of a white-space character ending just before text[end], or 0.
std::size_t white_at_back(std::string_view text, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (white_at_front(text, end - len) == len) return len;
    }
    return 0;
}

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
    return text.size() >= prefix.size() && equal_ascii_nocase(text.substr(0, prefix.size()), prefix);
}

}  // namespace velloquine_model::text
