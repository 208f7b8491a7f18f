#pragma once
// Host-neutral input records: what the window layer reports and what control events carry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

    friend bool operator==(const Position&, const Position&) = default;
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

    // The key for a key name as the window layer reports it (the key values of the web's
    // keyboard events): one of the named keys by its name, a name of exactly one
    // character as that character, anything else (empty, "F5", ill-formed UTF-8)
    // Unidentified. Modifier names ("Shift", "Control", ...) give no key at all:
    // pressing a modifier alone is no key input.
    static std::optional<Key> from_name(std::string_view name);

    friend bool operator==(const Key&, const Key&) = default;
};

// What a drop carries: file paths, or 32-bit values.
struct DropFiles {
    std::vector<std::string> paths;

    friend bool operator==(const DropFiles&, const DropFiles&) = default;
};
struct DropValues {
    std::vector<std::uint32_t> values;

    friend bool operator==(const DropValues&, const DropValues&) = default;
};
using DropPayload = std::variant<DropFiles, DropValues>;

// One raw input, as the window layer hands it to the editor with its time. A native event
// that means nothing to the editor becomes no raw input at all (an empty optional at the
// translator), never a kind of its own.
namespace raw {

struct Drop {
    DropPayload payload;
    Position position;
};
struct Press {
    Mods mods;
    Position position;
    PointerButton button;
};
struct Release {
    Mods mods;
    Position position;
    PointerButton button;
};
struct Move {
    Mods mods;
    Position position;
};
// The pointer left the editor.
struct Leave {};
struct Scroll {
    Mods mods;
    Position position;
    float dx = 0.0f;
    float dy = 0.0f;
};
struct KeyInput {
    Key key;
    Mods mods;
    bool pressed = false;  // true for key down
};
// The editor lost keyboard focus.
struct FocusLost {};

}  // namespace raw

using RawKind = std::variant<raw::Drop, raw::Press, raw::Release, raw::Move, raw::Leave, raw::Scroll, raw::KeyInput,
                             raw::FocusLost>;

}  // namespace velloquine_core::input
