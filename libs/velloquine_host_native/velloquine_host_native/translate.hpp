#pragma once
// Turns the window layer's native events into the editor's raw input: device pixels
// become logical editor pixels, and events that mean nothing to the editor become no
// input at all. One translator per window; the window resets it on every scale change.

#include <optional>

#include "velloquine_core/input.hpp"
#include "velloquine_host_native/layer.hpp"

namespace velloquine_host_native::translate {

class Translator {
public:
    Translator(double physical_scale, double backing_scale)
        : physical_scale_(physical_scale), backing_scale_(backing_scale) {}

    // Takes a new scale; the pointer is unknown again until the next move.
    void set_scale(double physical_scale, double backing_scale);

    // The raw input for one native event, none for events the editor has no use for.
    // Presses, releases and wheels carry the last pointer position, which only pointer
    // moves update: (-1, -1) after a scale change until the next move.
    std::optional<velloquine_core::input::RawKind> translate(const layer::NativeEvent& event);

    double physical_scale() const { return physical_scale_; }
    double backing_scale() const { return backing_scale_; }
    velloquine_core::input::Position last_pointer() const { return last_pointer_; }

private:
    velloquine_core::input::Position logical(double x, double y) const;

    double physical_scale_;
    double backing_scale_;
    velloquine_core::input::Position last_pointer_{-1.0f, -1.0f};
};

}  // namespace velloquine_host_native::translate
