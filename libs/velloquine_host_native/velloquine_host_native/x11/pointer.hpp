#pragma once
// X pointer buttons as the editor's buttons and wheel lines.

#include <cstdint>
#include <optional>

#include "velloquine_host_native/layer.hpp"

namespace velloquine_host_native::x11::pointer {

// Buttons 1 to 3 are left, middle and right, 8 and 9 back and forward, 10 and up other
// buttons numbered one less (the editor counts left, middle and right from 0). Buttons 4
// to 7 are the wheel: one line down, up, left, right, on the press alone.
std::optional<layer::NativeEvent> button_event(std::uint8_t button, bool press, layer::event::Mods mods);

}  // namespace velloquine_host_native::x11::pointer
