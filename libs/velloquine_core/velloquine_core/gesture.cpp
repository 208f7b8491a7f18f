/*
 * Turns raw pointer, wheel, key, focus and drop input into events for controls, appended to the
 * caller's queue in the order they happen. handle sends each input to the overload of on for its
 * type, and state_ decides what a press, move, release or leave means. A press leaves Idle, and a
 * matching release, or cancel, returns to it. Hover changes from input only while idle, so
 * finish_release catches up after a press. tick needs the same clock as handle, because it
 * compares its time with hover_since_. Hit tests see the pages last given to set_shown_pages.
 */
#include "velloquine_core/gesture.hpp"

#include <cmath>

#include "base/error.hpp"

namespace velloquine_core::gesture {

using layout::ControlId;

// state_ starts as Idle, the first alternative of its variant, with no hover, key target or click
// series.
GestureRecognizer::GestureRecognizer(double double_click_window, double hover_delay, float drag_threshold)
    : double_click_window_(double_click_window), hover_delay_(hover_delay), drag_threshold_(drag_threshold) {}

// Idle and a press on bare faceplate both give no control; pointer_state tells them apart.
std::optional<ControlId> GestureRecognizer::pressed_control() const {
    if (const auto* armed = std::get_if<pointer::Armed>(&state_)) return armed->control;
    if (const auto* dragging = std::get_if<pointer::Dragging>(&state_)) return dragging->control;
    if (const auto* pressed = std::get_if<pointer::Pressed>(&state_)) return pressed->control;
    return std::nullopt;
}

// Before the first set_shown_pages the list is empty, and is_shown then takes page 0 of each group
// as shown.
std::optional<ControlId> GestureRecognizer::hit(const layout::Layout& layout, input::Position p) const {
    return layout.hit_test_shown(shown_pages_, p.x, p.y);
}

// Overload resolution picks the handler at compile time, so a new RawKind alternative needs its
// own on overload before this builds.
void GestureRecognizer::handle(const layout::Layout& layout, const input::RawKind& input, double now, EventQueue& out) {
    std::visit([&](const auto& in) { on(layout, in, now, out); }, input);
}

void GestureRecognizer::on(const layout::Layout& layout, const input::raw::Press& in, double now, EventQueue& out) {
    // A second button pressed while one is held belongs to no gesture.
    if (!std::holds_alternative<pointer::Idle>(state_)) return;
    // Without this reset, a release over the same control would keep the old start time, since
    // set_hover leaves it alone there, and tick could report a hold straight after a click.
    hover_since_.reset();
    const std::optional<ControlId> c = hit(layout, in.position);
    if (!c) {
        // A press on bare faceplate takes the keyboard away from every control.
        key_target_.reset();
        // Still a press under way: until this button is released, moves make no hover events and
        // other presses are ignored.
        state_ = pointer::Pressed{in.button, std::nullopt};
        return;
    }
    key_target_ = c;
    out.emplace_back(*c, event::Press{in.mods, in.position, in.button});
    if (in.button.which == input::PointerButton::Which::Primary) {
        state_ = pointer::Armed{*c, in.position, now};
    } else {
        // Move has no branch for Pressed and release adds no click to it, so other buttons make
        // only a press and a release.
        state_ = pointer::Pressed{in.button, c};
    }
}

void GestureRecognizer::on(const layout::Layout& layout, const input::raw::Release& in, double now, EventQueue& out) {
    const bool primary = in.button.which == input::PointerButton::Which::Primary;
    if (const auto* pressed = std::get_if<pointer::Pressed>(&state_)) {
        // Letting go of a different button leaves the held press as it is.
        if (!(in.button == pressed->button)) return;
        if (pressed->control) out.emplace_back(*pressed->control, event::Release{in.mods, in.position, in.button});
    } else if (const auto* armed = std::get_if<pointer::Armed>(&state_)) {
        if (!primary) return;
        const ControlId c = armed->control;
        out.emplace_back(c, event::Release{in.mods, in.position, in.button});
        std::uint8_t count = 1;
        // The gap runs from the last release to this press, so how long the button is held does
        // not count. With a window of 400, a click ended at 1000 and a press at 1300 give count 2;
        // a press at 1401 starts again at 1.
        if (last_click_ && last_click_->control == c && armed->press_time - last_click_->time <= double_click_window_) {
            // A long series stays at the top count instead of wrapping to 0.
            count = last_click_->count < 255 ? static_cast<std::uint8_t>(last_click_->count + 1) : std::uint8_t{255};
        }
        last_click_ = LastClick{now, c, count};
        out.emplace_back(c, event::Click{in.mods, count});
    } else if (const auto* dragging = std::get_if<pointer::Dragging>(&state_)) {
        if (!primary) return;
        const ControlId c = dragging->control;
        out.emplace_back(c, event::Release{in.mods, in.position, in.button});
        // The drag end goes to the dragged control; the control under the pointer, which may be
        // the same one or none, travels inside the event.
        out.emplace_back(c, event::DragEnd{hit(layout, in.position), in.mods});
        // A drag ends a click series: the next click counts from 1.
        last_click_.reset();
    } else {
        return;  // idle: a release without its press
    }
    finish_release(layout, in.position, now, out);
}

void GestureRecognizer::finish_release(const layout::Layout& layout, input::Position p, double now, EventQueue& out) {
    state_ = pointer::Idle{};
    // Hover stood still during the press, so a release over another control, or over none, makes
    // its leave and enter events here, after the release events.
    set_hover(hit(layout, p), out, now);
}

void GestureRecognizer::on(const layout::Layout& layout, const input::raw::Move& in, double now, EventQueue& out) {
    if (std::holds_alternative<pointer::Idle>(state_)) {
        set_hover(hit(layout, in.position), out, now);
        if (hovered_) {
            out.emplace_back(*hovered_, event::HoverMove{in.position});
            // set_hover starts the timer only when the control changes, so a move within the same
            // control has to restart it here.
            hover_since_ = now;
        }
    } else if (const auto* armed = std::get_if<pointer::Armed>(&state_)) {
        // Measured from the press point, not the previous move, so slow movement adds up. With a
        // threshold of 3, an offset of (2, 2) is about 2.83 and stays armed; (3, 1) is about 3.16
        // and starts the drag.
        const float dx = in.position.x - armed->origin.x;
        const float dy = in.position.y - armed->origin.y;
        // Strictly beyond the threshold; a NaN distance never starts a drag.
        if (!(std::sqrt(dx * dx + dy * dy) > drag_threshold_)) return;
        const ControlId c = armed->control;
        out.emplace_back(c, event::DragStart{in.mods, armed->origin});
        // The first drag carries the whole offset since the press, so no movement is lost: a press
        // at x 10 moved to 14 and then 15 gives dx 4 and 1, together 5.
        out.emplace_back(c, event::Drag{in.mods, dx, dy, in.position});
        state_ = pointer::Dragging{c, in.position};
    } else if (auto* dragging = std::get_if<pointer::Dragging>(&state_)) {
        out.emplace_back(dragging->control, event::Drag{in.mods, in.position.x - dragging->last.x,
                                                        in.position.y - dragging->last.y, in.position});
        dragging->last = in.position;
    }
}

void GestureRecognizer::on(const layout::Layout&, const input::raw::Leave&, double, EventQueue& out) {
    // Outside a press only: a drag goes on while the pointer is outside the editor.
    if (!std::holds_alternative<pointer::Idle>(state_) || !hovered_) return;
    out.emplace_back(*hovered_, event::HoverLeave{});
    hovered_.reset();
    hover_since_.reset();
}

// The wheel goes to the control under the pointer, even while another control is pressed or
// dragged.
void GestureRecognizer::on(const layout::Layout& layout, const input::raw::Scroll& in, double, EventQueue& out) {
    if (const std::optional<ControlId> c = hit(layout, in.position)) {
        out.emplace_back(*c, event::Wheel{in.mods, in.dx, in.dy});
    }
}

void GestureRecognizer::on(const layout::Layout&, const input::raw::KeyInput& in, double, EventQueue& out) {
    if (key_target_) out.emplace_back(*key_target_, event::KeyEvent{in.key, in.mods, in.pressed});
}

void GestureRecognizer::on(const layout::Layout&, const input::raw::FocusLost&, double, EventQueue& out) {
    key_target_.reset();
    // After this the held button's release finds Idle and makes no event.
    cancel(out);
}

void GestureRecognizer::on(const layout::Layout& layout, const input::raw::Drop& in, double, EventQueue& out) {
    const std::optional<ControlId> c = hit(layout, in.position);
    if (!c) return;
    // The payload is handed on as a copy; what the paths name is the binding's business.
    if (const auto* files = std::get_if<input::DropFiles>(&in.payload)) {
        out.emplace_back(*c, event::FileDrop{files->paths});
    } else if (const auto* values = std::get_if<input::DropValues>(&in.payload)) {
        out.emplace_back(*c, event::ValueDrop{values->values});
    }
}

void GestureRecognizer::set_hover(std::optional<ControlId> found, EventQueue& out, double now) {
    // Staying on no control passes this test but changes nothing below.
    if (found && found == hovered_) return;
    if (hovered_) out.emplace_back(*hovered_, event::HoverLeave{});
    if (found) out.emplace_back(*found, event::HoverEnter{});
    hovered_ = found;
    hover_since_ = found ? std::optional<double>(now) : std::nullopt;
}

void GestureRecognizer::tick(double now, EventQueue& out) {
    if (!hover_since_ || !hovered_ || !std::holds_alternative<pointer::Idle>(state_)) return;
    // Negated so that a NaN time makes no hold. With a delay of 500 and a rest since 1000, the
    // hold comes at 1500, not at 1499.
    if (!(now - *hover_since_ >= hover_delay_)) return;
    // Clearing the start time is what limits a rest to one hold.
    hover_since_.reset();
    out.emplace_back(*hovered_, event::HoverHold{});
}

void GestureRecognizer::cancel(EventQueue& out) {
    if (const auto* dragging = std::get_if<pointer::Dragging>(&state_)) {
        out.emplace_back(dragging->control, event::DragEnd{std::nullopt, input::Mods{}});
    }
    state_ = pointer::Idle{};
}

void GestureRecognizer::set_shown_pages(std::span<const layout::ControlSpec> controls,
                                        std::span<const std::uint16_t> shown) {
    // Stored before the checks below, because hidden reads the new pages from shown_pages_. Ids
    // index controls directly, so each control must stand at the position of its id.
    shown_pages_.assign(shown.begin(), shown.end());
    const auto hidden = [&](ControlId id) {
        base::error::check(id < controls.size(), "control id is outside the layout");
        return !layout::is_shown(controls[id], shown_pages_);
    };
    // Forgotten silently: the control is gone from view, so a hover leave would address
    // a control the user can no longer see.
    if (hovered_ && hidden(*hovered_)) {
        hovered_.reset();
        hover_since_.reset();
    }
    if (key_target_ && hidden(*key_target_)) key_target_.reset();
}

}  // namespace velloquine_core::gesture
