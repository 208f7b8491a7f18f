/*
 * Compares pointer buttons and turns the window layer's key names into Key values.
 */
#include "velloquine_core/input.hpp"

#include <array>
#include <utility>

#include "base/utf8.hpp"

namespace velloquine_core::input {

bool operator==(const PointerButton& a, const PointerButton& b) {
    if (a.which != b.which) return false;
    // The number counts only for Other, so a stray number on a primary button does not make it a
    // different button.
    return a.which != PointerButton::Which::Other || a.number == b.number;
}

namespace {

constexpr std::array<std::pair<std::string_view, NamedKey>, 13> NAMED_KEYS = {{
    {"Enter", NamedKey::Enter},
    {"Escape", NamedKey::Escape},
    {"Backspace", NamedKey::Backspace},
    {"Delete", NamedKey::Delete},
    {"Tab", NamedKey::Tab},
    {"ArrowUp", NamedKey::ArrowUp},
    {"ArrowDown", NamedKey::ArrowDown},
    {"ArrowLeft", NamedKey::ArrowLeft},
    {"ArrowRight", NamedKey::ArrowRight},
    {"Home", NamedKey::Home},
    {"End", NamedKey::End},
    {"PageUp", NamedKey::PageUp},
    {"PageDown", NamedKey::PageDown},
}};

constexpr std::array<std::string_view, 7> MODIFIER_NAMES = {
    "Fn", "Alt", "Meta", "Shift", "Control", "AltGraph", "CapsLock",
};

}  // namespace

std::optional<Key> Key::from_name(std::string_view name) {
    if (name.empty()) return Key{NamedKey::Unidentified};
    for (const auto& [text, named] : NAMED_KEYS) {
        if (name == text) return Key{named};
    }
    // Tested before the fallback below, which would otherwise report "Shift" as an Unidentified
    // key press.
    for (std::string_view modifier : MODIFIER_NAMES) {
        if (name == modifier) return std::nullopt;
    }
    // Ill-formed bytes are no character, so they cannot be "exactly one character".
    const base::utf8::Scalar first = base::utf8::next(name, 0);
    // The first character must fill the whole name: "a" has length 1 of 1 byte and "é" 2 of 2, so
    // both are characters, while "F5" has 1 of 2 and falls through.
    if (first.valid && first.length == name.size()) return Key{first.value};
    return Key{NamedKey::Unidentified};
}

}  // namespace velloquine_core::input
