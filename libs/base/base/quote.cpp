/*
 * Builds each quoted form one character at a time through a shared escaper, whose flag decides
 * whether straight quotes and backslashes are escaped as well.
 */
#include "base/quote.hpp"

#include <cstdio>

namespace base::quote {

namespace {

// Appends c, or its escape when it could break the line (and, when straight, the quoting).
void append(std::string& out, char c, bool straight) {
    switch (c) {
        case '"': out += straight ? "\\\"" : "\""; return;
        case '\\': out += straight ? "\\\\" : "\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters; as
    // unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
        // Holds four characters and the terminator: byte 0x1B becomes \x1B.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        out += hex;
    } else {
        out += c;
    }
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) append(out, c, true);
    out += '"';
    return out;
}

std::string curly(std::string_view text) {
    std::string out = "\u201C";
    for (const char c : text) append(out, c, false);
    out += "\u201D";
    return out;
}

}  // namespace base::quote
