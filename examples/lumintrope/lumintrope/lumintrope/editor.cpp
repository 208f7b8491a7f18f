#include "lumintrope/editor.hpp"

#include <utility>

#include "lumintrope/curve_state.hpp"
#include "lumintrope_engine/params.hpp"

namespace lumintrope::editor {

namespace {
namespace ep = lumintrope_engine::params;
}  // namespace

velloquine_core::geom::Rect plot_of(const velloquine_core::geom::Rect& control) {
    return {control.x + PLOT_LEFT, control.y + PLOT_TOP, control.w - PLOT_LEFT - PLOT_RIGHT,
            control.h - PLOT_TOP - PLOT_BOTTOM};
}

std::vector<std::uint32_t> curve_params() {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 0; id < ep::PARAM_COUNT; ++id) {
        const auto param = ep::Param::at(id);
        if (param && param->tag == ep::Param::Tag::Curve) ids.push_back(id);
    }
    return ids;
}

EditorBinding::EditorBinding(std::vector<std::uint32_t> params,
                             base::shared_cell::SharedCell<curve_state::CurveEditorState> state)
    : params_(std::move(params)), state_(std::move(state)) {}

EditorBinding::~EditorBinding() = default;

// Dragging handles and walk boxes and picking segments are not wired yet: the canvas
// takes no input, so nothing is edited through it.
void EditorBinding::on_event(const velloquine_core::gesture::ControlEvent&, velloquine_model::model::Edit&) {}

velloquine_core::widget::ControlState EditorBinding::display(const velloquine_model::model::Model&) const { return {}; }

base::result::Status EditorBinding::attach(const velloquine_core::layout::ControlSpec& control,
                                           std::span<const velloquine_model::param::ParamSpec>,
                                           const velloquine_core::layout::Layout&) {
    plot_ = plot_of(control.rect);
    return base::result::ok();
}

}  // namespace lumintrope::editor
