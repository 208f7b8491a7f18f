#pragma once
// Control events: what the gesture recogniser reports to the binding of one control.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velloquine_core/input.hpp"
#include "velloquine_core/layout.hpp"

namespace velloquine_core::gesture {

namespace event {

struct FileDrop {
    std::vector<std::string> paths;
};
struct ValueDrop {
    std::vector<std::uint32_t> values;
};
struct Press {
    input::Mods mods;
    input::Position position;
    input::PointerButton button;
};
struct Release {
    input::Mods mods;
    input::Position position;
    input::PointerButton button;
};
struct Click {
    input::Mods mods;
    std::uint8_t count = 1;  // 1 single, 2 double, ...
};
struct DragStart {
    input::Mods mods;
    input::Position origin;  // where the press was
};
struct Drag {
    input::Mods mods;
    float dx = 0.0f;  // movement since the previous drag event (or since the press, for the first)
    float dy = 0.0f;
    input::Position position;
};
struct DragEnd {
    std::optional<layout::ControlId> over;  // the shown control under the release point
    input::Mods mods;
};
struct Wheel {
    input::Mods mods;
    float dx = 0.0f;
    float dy = 0.0f;
};
struct HoverEnter {};
struct HoverMove {
    input::Position position;
};
struct HoverLeave {};
struct HoverHold {};
struct KeyEvent {
    input::Key key;
    input::Mods mods;
    bool pressed = false;  // true for key down
};

}  // namespace event

// One control event; the alternative's index is the event's code (0 file drop ... 13 key).
using ControlEvent = std::variant<event::FileDrop, event::ValueDrop, event::Press, event::Release,
                                  event::Click, event::DragStart, event::Drag, event::DragEnd,
                                  event::Wheel, event::HoverEnter, event::HoverMove,
                                  event::HoverLeave, event::HoverHold, event::KeyEvent>;

}  // namespace velloquine_core::gesture
