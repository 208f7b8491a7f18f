#pragma once
// What a control's look is drawn from. The control bindings fill the value part of a
// control's state and the editor view its interaction flags; looks only read it.

#include <cstdint>

namespace velloquine_core::widget {

// One control's display state, kept per control in a table indexed by its ControlId.
struct ControlState {
    float value = 0.0f;        // normalized value, 0 to 1
    float arc_origin = 0.0f;   // where a knob's value arc starts: 0, or 0.5 for bipolar knobs
    std::uint16_t steps = 0;   // discrete positions; 0 for a continuous control
    // Flags are bytes holding 0 or 1, so looks can index a palette with them.
    bool hovered = false;
    bool pressed = false;
    bool focused = false;
    bool selected = false;  // a tab whose page is shown
    bool dimmed = false;    // inactive, shown faded

    friend bool operator==(const ControlState&, const ControlState&) = default;
};

}  // namespace velloquine_core::widget
