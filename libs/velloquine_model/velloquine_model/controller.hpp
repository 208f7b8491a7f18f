#pragma once
// The entry point for host values and for control events.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "velloquine_core/gesture.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_model/binding.hpp"
#include "velloquine_model/model.hpp"

namespace velloquine_model::controller {

// Values from the host: one value, or a whole state (a state load).
struct HostUpdate {
    struct One {
        std::uint32_t index = 0;
        float value = 0.0f;
    };
    struct Full {
        std::vector<One> pairs;
    };

    std::variant<One, Full> update;

    static HostUpdate one(std::uint32_t index, float value) { return {One{index, value}}; }
    static HostUpdate full(std::vector<One> pairs) { return {Full{std::move(pairs)}}; }
};

class Controller {
public:
    explicit Controller(std::vector<std::unique_ptr<binding::Binding>> bindings) : bindings_(std::move(bindings)) {}

    // Applies host values with host origin; they never make undo entries. A full state starts
    // from the defaults, takes only pairs with a known index and a finite value (a later pair
    // wins), clears undo and redo, and restarts open gestures from the loaded values.
    void handle_host(model::Model& model, const HostUpdate& update) const;

    // Hands the event to the control's binding with an edit of editor origin.
    void handle_control(model::Model& model, velloquine_core::layout::ControlId control,
                        const velloquine_core::gesture::ControlEvent& event);

    const std::vector<std::unique_ptr<binding::Binding>>& bindings() const { return bindings_; }

private:
    std::vector<std::unique_ptr<binding::Binding>> bindings_;  // indexed by control id
};

}  // namespace velloquine_model::controller
