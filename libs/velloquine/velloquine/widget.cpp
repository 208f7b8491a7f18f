/*
 * Copies live data out of the editor state into two displays and paints them on request. Each
 * display holds a toolkit widget plus a handle on the cell that widget reads, so what update
 * writes through the handle is what the next draw shows. update compares a counter in the state
 * with the last one seen and copies only when it differs. Drawn forwards a paint call to whichever
 * editor widget its shared cell holds.
 */
#include "velloquine/widget.hpp"

#include "velloquine/editor.hpp"

namespace velloquine::widget {

namespace vct = velloquine_core::meter_scope;

void Drawn::draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
                 const velloquine_core::draw::Transform& transform,
                 const velloquine_core::widget::ControlState& state) {
    (*widget_.borrow())->draw(view, rect, transform, state);
}

// reading_ is taken from meter_, which works because the class declares meter_ first and members
// initialise in declaration order.
LiveMeter::LiveMeter(const vct::MeterStyle& style, velloquine_core::layout::ControlId control)
    : meter_(base::shared_cell::SharedCell<vct::MeterReading>(vct::MeterReading{}), style),
      reading_(meter_.reading()),
      control_(control) {}

bool LiveMeter::update(const editor::EditorState& state) {
    const editor::live::MeterSlot* slot = state.live.slot(control_);
    // An empty last_seen_ equals no counter, so the first update that finds a slot copies it even
    // at counter 0.
    if (slot == nullptr || last_seen_ == slot->counter) return false;
    last_seen_ = slot->counter;
    *reading_.borrow_mut() = slot->shown;
    return true;
}

void LiveMeter::draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
                     const velloquine_core::draw::Transform& transform,
                     const velloquine_core::widget::ControlState& state) {
    meter_.draw(view, rect, transform, state);
}

LiveScope::LiveScope(const vct::ScopeStyle& style)
    : scope_(style, vct::Samples(std::vector<float>{})), samples_(scope_.samples()) {}

bool LiveScope::update(const editor::EditorState& state) {
    if (last_seen_ == state.live.window_sequence) return false;
    last_seen_ = state.live.window_sequence;
    *samples_.borrow_mut() = state.live.scope_window;
    return true;
}

void LiveScope::draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
                     const velloquine_core::draw::Transform& transform,
                     const velloquine_core::widget::ControlState& state) {
    scope_.draw(view, rect, transform, state);
}

}  // namespace velloquine::widget
