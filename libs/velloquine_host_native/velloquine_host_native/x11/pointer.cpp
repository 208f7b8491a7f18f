/*
 * Turns one X button press or release into at most one editor event, keeping no state between
 * calls.
 */
#include "velloquine_host_native/x11/pointer.hpp"

namespace velloquine_host_native::x11::pointer {

namespace ev = layer::event;

std::optional<layer::NativeEvent> button_event(std::uint8_t button, bool press, layer::event::Mods mods) {
    if (button >= 4 && button <= 7) {
        // X reports each wheel step as a press and a release; passing on both would scroll two
        // lines per step.
        if (!press) return std::nullopt;
        ev::Wheel wheel;
        wheel.mods = mods;
        switch (button) {
            case 4: wheel.dy = 1.0f; break;
            case 5: wheel.dy = -1.0f; break;
            case 6: wheel.dx = 1.0f; break;
            default: wheel.dx = -1.0f; break;
        }
        return wheel;
    }
    ev::ButtonId id;
    switch (button) {
        case 1: id.button = ev::Button::Left; break;
        case 2: id.button = ev::Button::Middle; break;
        case 3: id.button = ev::Button::Right; break;
        case 8: id.button = ev::Button::Back; break;
        case 9: id.button = ev::Button::Forward; break;
        default:
            // Only button 0 is turned away here, since 1 to 9 are handled above, so the
            // subtraction below can't wrap. Button 10 becomes number 9.
            if (button < 10) return std::nullopt;
            id.button = ev::Button::Other;
            id.number = static_cast<std::uint8_t>(button - 1);
            break;
    }
    if (press) return ev::ButtonPressed{id, mods};
    return ev::ButtonReleased{id, mods};
}

}  // namespace velloquine_host_native::x11::pointer
