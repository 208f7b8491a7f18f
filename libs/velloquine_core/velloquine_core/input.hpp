#pragma once
// Host-neutral input records: what the window layer reports and what control events carry.

#include <cstdint>
#include <variant>

namespace velloquine_core::input {

// Modifier keys held during an input.
struct Mods {
    bool shift = false;
    bool alt = false;
    bool control = false;
    bool meta = false;

    friend bool operator==(const Mods&, const Mods&) = default;
};

// A point in logical faceplate coordinates; y grows downward.
struct Position {
    float x = 0.0f;
    float y = 0.0f;
};

// A pointer button. Buttons beyond the first three keep their native number.
struct PointerButton {
    enum class Which : std::uint8_t { Primary, Secondary, Middle, Other };

    Which which = Which::Primary;
    std::uint8_t number = 0;  // meaningful for Other only

    // Two "other" buttons are the same button only when their numbers match.
    friend bool operator==(const PointerButton& a, const PointerButton& b);
};

// The keys that have a name rather than a character.
enum class NamedKey : std::uint8_t {
    Enter,
    Escape,
    Backspace,
    Delete,
    Tab,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Home,
    End,
    PageUp,
    PageDown,
    Unidentified,
};

// A keyboard key: one character (a Unicode scalar value) or a named key.
struct Key {
    std::variant<char32_t, NamedKey> key = NamedKey::Unidentified;

    friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace velloquine_core::input
