/*
 * Turns the recogniser's events into text, one string per event. line picks a formatter by the
 * event's type and puts the control's id in front; the formatters share the small helpers for
 * numbers, points, modifiers, keys, buttons and optional controls, so a field reads alike in
 * whichever event carries it. Nothing is kept between calls.
 */
#include "velloquine_replay/transcript.hpp"

#include <array>
#include <cstdio>
#include <variant>

namespace velloquine_replay::transcript {

namespace {

using namespace velloquine_core;

// The largest float has 39 digits before the point, so with a sign, the point, two decimals and
// the terminator it needs 44 characters and fits the buffer. Values are rounded, and a tiny
// negative one keeps its sign: -0.001 becomes "-0.00".
std::string fixed(float v) {
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), "%.2f", static_cast<double>(v));
    return buf.data();
}

std::string point(input::Position p) { return fixed(p.x) + "," + fixed(p.y); }

// Joins several lambdas into one visitor. The using line brings their call operators into one
// overload set; without it a call would be ambiguous between the bases.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string mods(const input::Mods& m) {
    std::string out;
    // The joining '+' goes in only once a name is there, so shift with control gives
    // "shift+control". The order of the add calls fixes the order of the names.
    const auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!out.empty()) out += '+';
        out += name;
    };
    add(m.shift, "shift");
    add(m.alt, "alt");
    add(m.control, "control");
    add(m.meta, "meta");
    return out.empty() ? "-" : out;
}

std::string key(const input::Key& k) {
    static constexpr std::array<const char*, 14> NAMES = {
        "Enter",     "Escape",     "Backspace", "Delete", "Tab",    "ArrowUp",  "ArrowDown",
        "ArrowLeft", "ArrowRight", "Home",      "End",    "PageUp", "PageDown", "Unidentified",
    };
    if (const auto* named = std::get_if<input::NamedKey>(&k.key)) {
        // The enumerator's value is the index, so NAMES has to keep the order of NamedKey. A value
        // past the table gives "?" instead of a read beyond its end.
        const auto index = static_cast<std::size_t>(*named);
        return index < NAMES.size() ? NAMES[index] : "?";
    }
    const char32_t c = std::get<char32_t>(k.key);
    // Space is left out of the printable range because fields are separated by spaces: it is
    // written as U+0020, while 'a' stays "a".
    if (c > U' ' && c < 0x7F) return std::string(1, static_cast<char>(c));
    std::array<char, 16> buf{};
    std::snprintf(buf.data(), buf.size(), "U+%04X", static_cast<unsigned>(c));
    return buf.data();
}

std::string button(const input::PointerButton& b) {
    switch (b.which) {
        case input::PointerButton::Which::Primary: return "primary";
        case input::PointerButton::Which::Secondary: return "secondary";
        case input::PointerButton::Which::Middle: return "middle";
        case input::PointerButton::Which::Other: return "other" + std::to_string(b.number);
    }
    // Reached only when the value matches none of the enumerators above.
    return "?";
}

std::string control(std::optional<layout::ControlId> id) { return id ? std::to_string(*id) : "-"; }

std::string line(layout::ControlId id, const gesture::ControlEvent& event) {
    namespace ev = gesture::event;
    // Each lambda has to return std::string, as std::visit needs one common type; hence the
    // explicit std::string around the bare names. In the lists the comma comes before every entry
    // but the first, and an empty list leaves nothing after the '='.
    const std::string body = std::visit(
        Overloaded{
            [](const ev::FileDrop& e) {
                std::string s = "file-drop paths=";
                for (std::size_t i = 0; i < e.paths.size(); ++i) s += (i ? "," : "") + e.paths[i];
                return s;
            },
            [](const ev::ValueDrop& e) {
                std::string s = "value-drop values=";
                for (std::size_t i = 0; i < e.values.size(); ++i) s += (i ? "," : "") + std::to_string(e.values[i]);
                return s;
            },
            [](const ev::Press& e) {
                return "press mods=" + mods(e.mods) + " at=" + point(e.position) + " button=" + button(e.button);
            },
            [](const ev::Release& e) {
                return "release mods=" + mods(e.mods) + " at=" + point(e.position) + " button=" + button(e.button);
            },
            [](const ev::Click& e) { return "click mods=" + mods(e.mods) + " count=" + std::to_string(e.count); },
            [](const ev::DragStart& e) { return "drag-start mods=" + mods(e.mods) + " origin=" + point(e.origin); },
            [](const ev::Drag& e) {
                return "drag mods=" + mods(e.mods) + " dx=" + fixed(e.dx) + " dy=" + fixed(e.dy) +
                       " at=" + point(e.position);
            },
            [](const ev::DragEnd& e) { return "drag-end over=" + control(e.over) + " mods=" + mods(e.mods); },
            [](const ev::Wheel& e) {
                return "wheel mods=" + mods(e.mods) + " dx=" + fixed(e.dx) + " dy=" + fixed(e.dy);
            },
            [](const ev::HoverEnter&) { return std::string("hover-enter"); },
            [](const ev::HoverMove& e) { return "hover-move at=" + point(e.position); },
            [](const ev::HoverLeave&) { return std::string("hover-leave"); },
            [](const ev::HoverHold&) { return std::string("hover-hold"); },
            [](const ev::KeyEvent& e) {
                return "key key=" + key(e.key) + " mods=" + mods(e.mods) + (e.pressed ? " down" : " up");
            },
        },
        event);
    return std::to_string(id) + " " + body;
}

}  // namespace velloquine_replay::transcript
