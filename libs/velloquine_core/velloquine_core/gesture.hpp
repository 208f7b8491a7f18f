#pragma once
// Control events, and the gesture recogniser that makes them: it turns the editor's raw
// input into events addressed to controls (presses, clicks with their counts, drags past
// a threshold, hover with a hold timer, wheel turns, keys for the focused control, drops)
// and keeps which control is hovered, pressed and focused for keys. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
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
using ControlEvent = std::variant<event::FileDrop, event::ValueDrop, event::Press, event::Release, event::Click,
                                  event::DragStart, event::Drag, event::DragEnd, event::Wheel, event::HoverEnter,
                                  event::HoverMove, event::HoverLeave, event::HoverHold, event::KeyEvent>;

// The recogniser's output: pairs in the order they happened. The caller owns the queue;
// the recogniser only appends.
using EventQueue = std::vector<std::pair<layout::ControlId, ControlEvent>>;

// The settings the editor view builds its recogniser with.
inline constexpr double EDITOR_DOUBLE_CLICK_MS = 400.0;
inline constexpr double EDITOR_HOVER_DELAY_MS = 500.0;
inline constexpr float EDITOR_DRAG_THRESHOLD = 3.0f;

// Where a press stands.
namespace pointer {

struct Idle {};
// A press that cannot become a drag: a button other than primary, or a press on no control.
struct Pressed {
    input::PointerButton button;
    std::optional<layout::ControlId> control;
};
// A primary press on a control, which becomes a drag once it moves past the threshold.
struct Armed {
    layout::ControlId control = 0;
    input::Position origin;
    double press_time = 0.0;
};
struct Dragging {
    layout::ControlId control = 0;
    input::Position last;  // where the previous drag event was
};

}  // namespace pointer

using PointerState = std::variant<pointer::Idle, pointer::Pressed, pointer::Armed, pointer::Dragging>;

// The end of the last click, to count the clicks of a series.
struct LastClick {
    double time = 0.0;
    layout::ControlId control = 0;
    std::uint8_t count = 0;
};

class GestureRecognizer {
public:
    // Times in milliseconds of the editor clock, the threshold in logical pixels. The
    // double-click window runs from the release that ended a click to the next press.
    GestureRecognizer(double double_click_window, double hover_delay, float drag_threshold);

    // One raw input at time `now`; appends the events it makes. Inputs that do not fit
    // the pointer state are ignored; nothing fails.
    void handle(const layout::Layout& layout, const input::RawKind& input, double now, EventQueue& out);
    // Appends one hover hold once the pointer has rested on a control for the hover delay
    // (once per rest: the next move restarts the timer).
    void tick(double now, EventQueue& out);
    // Ends a running drag with a drag end that names no control and no modifiers; a press
    // that has not become a drag is dropped without events. Hover and key target stay.
    void cancel(EventQueue& out);
    // Takes the shown page of every page group. A hovered control or key target that
    // became hidden is forgotten without events; the pointer state stays. An id outside
    // `controls` is a programming error.
    void set_shown_pages(std::span<const layout::ControlSpec> controls, std::span<const std::uint16_t> shown);
    // Moves the hover to `found` (none: to no control), with hover leave and enter events
    // when it changes; staying on the hovered control keeps the hover timer as it is.
    void set_hover(std::optional<layout::ControlId> found, EventQueue& out, double now);

    std::optional<layout::ControlId> hovered() const { return hovered_; }
    // The control of the press under way (armed, dragging, or a plain press on a control).
    std::optional<layout::ControlId> pressed_control() const;
    std::optional<layout::ControlId> key_target() const { return key_target_; }
    const PointerState& pointer_state() const { return state_; }
    std::optional<double> hover_since() const { return hover_since_; }
    const std::optional<LastClick>& last_click() const { return last_click_; }
    std::span<const std::uint16_t> shown_pages() const { return shown_pages_; }

private:
    void on(const layout::Layout& layout, const input::raw::Drop& in, double now, EventQueue& out);
    void on(const layout::Layout& layout, const input::raw::Press& in, double now, EventQueue& out);
    void on(const layout::Layout& layout, const input::raw::Release& in, double now, EventQueue& out);
    void on(const layout::Layout& layout, const input::raw::Move& in, double now, EventQueue& out);
    void on(const layout::Layout& layout, const input::raw::Leave& in, double now, EventQueue& out);
    void on(const layout::Layout& layout, const input::raw::Scroll& in, double now, EventQueue& out);
    void on(const layout::Layout& layout, const input::raw::KeyInput& in, double now, EventQueue& out);
    void on(const layout::Layout& layout, const input::raw::FocusLost& in, double now, EventQueue& out);

    std::optional<layout::ControlId> hit(const layout::Layout& layout, input::Position p) const;
    // After a release that ended a press: idle, with the hover following the pointer.
    void finish_release(const layout::Layout& layout, input::Position p, double now, EventQueue& out);

    double double_click_window_;
    double hover_delay_;
    float drag_threshold_;
    PointerState state_;
    std::optional<layout::ControlId> hovered_;
    std::optional<double> hover_since_;
    std::optional<layout::ControlId> key_target_;
    std::optional<LastClick> last_click_;
    std::vector<std::uint16_t> shown_pages_;
};

}  // namespace velloquine_core::gesture
