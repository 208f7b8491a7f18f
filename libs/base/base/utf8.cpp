/*
 * Decodes UTF-8 one character at a time and builds checking, counting and lossy conversion on that
 * single step. The span form of `next` does the decoding, and the `string_view` forms view the
 * text as unsigned bytes and forward. `valid`, `count` and `lossy` walk the input by adding the
 * returned length, which is at least 1 while bytes remain, so their loops end. `cut` does without
 * the decoder and only looks for continuation bytes near the limit.
 */
#include "base/utf8.hpp"

namespace base::utf8 {

namespace {

bool is_continuation(std::uint8_t b) { return (b & 0xC0u) == 0x80u; }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Scalar next(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at >= bytes.size()) return {REPLACEMENT, 0, false};
    const std::uint8_t lead = bytes[at];
    if (lead < 0x80u) return {lead, 1, true};
    // The length of the sequence and the range its second byte must fall in, which rules
    // out overlong forms, surrogates and values beyond U+10FFFF.
    std::size_t length = 0;
    std::uint8_t lo = 0x80u, hi = 0xBFu;
    char32_t value = 0;
    if (lead >= 0xC2u && lead <= 0xDFu) {
        length = 2, value = lead & 0x1Fu;
    } else if (lead >= 0xE0u && lead <= 0xEFu) {
        length = 3, value = lead & 0x0Fu;
        if (lead == 0xE0u) lo = 0xA0u;
        if (lead == 0xEDu) hi = 0x9Fu;
    } else if (lead >= 0xF0u && lead <= 0xF4u) {
        length = 4, value = lead & 0x07u;
        if (lead == 0xF0u) lo = 0x90u;
        if (lead == 0xF4u) hi = 0x8Fu;
    } else {
        return {REPLACEMENT, 1, false};
    }
    std::size_t good = 1;
    while (good < length && at + good < bytes.size()) {
        const std::uint8_t b = bytes[at + good];
        const bool ok = good == 1 ? (b >= lo && b <= hi) : is_continuation(b);
        if (!ok) break;
        // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (b & 0x3Fu);
        ++good;
    }
    if (good == length) return {value, length, true};
    // The byte that failed is not part of `good`, so the caller looks at it again as a possible
    // lead: E2 82 41 gives length 2 here, then a valid "A".
    return {REPLACEMENT, good, false};
}

Scalar next(std::string_view text, std::size_t at) { return next(bytes_of(text), at); }

bool valid(std::string_view text) {
    const auto bytes = bytes_of(text);
    for (std::size_t i = 0; i < bytes.size();) {
        const Scalar c = next(bytes, i);
        if (!c.valid) return false;
        i += c.length;
    }
    return true;
}

std::size_t count(std::string_view text) {
    const auto bytes = bytes_of(text);
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes.size(); i += next(bytes, i).length) ++n;
    return n;
}

std::string_view cut(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // `text[end]` is the first byte left out, so a continuation byte there means the cut splits a
    // character. With E2 82 AC and a limit of 2, `end` steps back to 0 and the result is empty.
    for (int step = 0; step < 3 && end > 0 && is_continuation(static_cast<std::uint8_t>(text[end])); ++step) --end;
    if (is_continuation(static_cast<std::uint8_t>(text[end]))) end = max_bytes;
    return text.substr(0, end);
}

std::string lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Scalar c = next(bytes, i);
        if (c.valid) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), c.length);
        } else {
            out.append(REPLACEMENT_TEXT);
        }
        i += c.length;
    }
    return out;
}

std::string lossy(std::string_view text) { return lossy(bytes_of(text)); }

}  // namespace base::utf8
