/*
 * Turns host updates and control events into edits of the value model. One host value goes
 * straight to Edit::set; a full state is first assembled in a scratch array and then applied index
 * by index, so a parameter already at its target logs nothing. Control events go to the binding
 * stored at the control's id.
 */
#include "velloquine_model/controller.hpp"

#include <cmath>

#include "base/error.hpp"

namespace velloquine_model::controller {

void Controller::handle_host(model::Model& model, const HostUpdate& update) const {
    model::Edit edit(model, model::ORIGIN_HOST);
    if (const auto* one = std::get_if<HostUpdate::One>(&update.update)) {
        edit.set(one->index, one->value);
        return;
    }
    const auto& full = std::get<HostUpdate::Full>(update.update);
    std::vector<float> target;
    target.reserve(model.specs.size());
    for (const auto& spec : model.specs) target.push_back(spec.default_value);
    for (const auto& pair : full.pairs) {
        if (pair.index < target.size() && std::isfinite(pair.value)) target[pair.index] = pair.value;
    }
    for (std::uint32_t i = 0; i < target.size(); ++i) edit.set(i, target[i]);
    // The stacks hold values from before the load, so replaying an entry would mix the old state
    // into the new one.
    model.undo_stack.undo.clear();
    model.undo_stack.redo.clear();
    // A gesture held across the load records only what changes after it.
    for (std::size_t i = 0; i < model.gestures.size(); ++i) {
        if (model.gestures[i].owner != model::NO_GESTURE) model.gestures[i].start = model.values[i];
    }
}

void Controller::handle_control(model::Model& model, velloquine_core::layout::ControlId control,
                                const velloquine_core::gesture::ControlEvent& event) {
    base::error::check_index(control, bindings_.size());
    model::Edit edit(model, model::ORIGIN_EDITOR);
    bindings_[control]->on_event(event, edit);
}

}  // namespace velloquine_model::controller
