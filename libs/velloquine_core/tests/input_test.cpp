/*
 * Checks button equality and the conversion of key names, each as a table of cases run through one
 * loop. A new case needs just a new row.
 */
#include "velloquine_core/input.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using velloquine_core::input::Key;
using velloquine_core::input::NamedKey;
using velloquine_core::input::PointerButton;
using Which = PointerButton::Which;

TEST(PointerButton, OtherButtonsCompareByNumberOnly) {
    struct Case {
        PointerButton a;
        PointerButton b;
        bool equal;
    };
    // The number counts when both sides are Other: 4 and 5 differ there, while Primary 0 equals
    // Primary 7. Different buttons stay unequal even with the same number, as Middle 2 and Other 2
    // show.
    const Case cases[] = {
        {{Which::Primary, 0}, {Which::Primary, 7}, true},  // the number belongs to "other" only
        {{Which::Primary, 0}, {Which::Secondary, 0}, false}, {{Which::Other, 4}, {Which::Other, 4}, true},
        {{Which::Other, 4}, {Which::Other, 5}, false},       {{Which::Middle, 2}, {Which::Other, 2}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        // Both orders are compared, since a rule that looked at one side's kind alone could pass
        // in one direction.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// A name has three possible outcomes. One well-formed UTF-8 character gives a character key, a
// listed name gives its named key, and a lone modifier gives nullopt. Anything else is
// Unidentified, which is still a key and must not be confused with nullopt.
TEST(Key, FromName) {
    struct Case {
        std::string_view name;
        std::optional<Key> key;
    };
    using N = NamedKey;
    // The multi-byte rows exercise real decoding: E2 82 AC carries the bits 2, 02 and 2C, which
    // join to U+20AC. Decoded the same way without checks, ED A0 80 would give the surrogate
    // U+D800 and C0 AF would give U+002F, a slash that fits in one byte.
    const Case cases[] = {
        {"a", Key{U'a'}},
        {"\xC3\xA9", Key{U'\u00E9'}},  // é, two bytes
        {"\xE2\x82\xAC", Key{U'\u20AC'}},
        {"\xF0\x9F\x8E\xB9", Key{U'\U0001F3B9'}},
        {" ", Key{U' '}},
        {"Enter", Key{N::Enter}},
        {"Escape", Key{N::Escape}},
        {"Backspace", Key{N::Backspace}},
        {"Delete", Key{N::Delete}},
        {"Tab", Key{N::Tab}},
        {"ArrowUp", Key{N::ArrowUp}},
        {"ArrowDown", Key{N::ArrowDown}},
        {"ArrowLeft", Key{N::ArrowLeft}},
        {"ArrowRight", Key{N::ArrowRight}},
        {"Home", Key{N::Home}},
        {"End", Key{N::End}},
        {"PageUp", Key{N::PageUp}},
        {"PageDown", Key{N::PageDown}},
        // Modifiers alone are no key input.
        {"Fn", std::nullopt},
        {"Alt", std::nullopt},
        {"Meta", std::nullopt},
        {"Shift", std::nullopt},
        {"Control", std::nullopt},
        {"AltGraph", std::nullopt},
        {"CapsLock", std::nullopt},
        {"F5", Key{N::Unidentified}},
        {"", Key{N::Unidentified}},
        {"ab", Key{N::Unidentified}},
        {"enter", Key{N::Unidentified}},  // names match exactly
        {"shift", Key{N::Unidentified}},
        // Ill-formed UTF-8 is no character: a lone lead byte, a surrogate, an overlong
        // form, a valid character followed by a stray byte.
        {"\xC3", Key{N::Unidentified}},
        {"\xED\xA0\x80", Key{N::Unidentified}},
        {"\xC0\xAF", Key{N::Unidentified}},
        {"a\x80", Key{N::Unidentified}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Key::from_name(c.name), c.key) << c.name;
    }
}

}  // namespace
