#pragma once
// Drop-down controls: the field that shows a stepped parameter's current label, and the
// value menu a value-menu request opens at the control (a List popup of the parameter's
// labels, where choosing a row is one undo step and one host gesture).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "velloquine/list.hpp"
#include "velloquine/theme.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_model/param.hpp"

namespace velloquine::editor {
class EditorState;
}  // namespace velloquine::editor

namespace velloquine::dropdown {

// The labels a drop-down shows for a parameter: a stepped parameter's labels, a toggle's
// (its own two, else "Off" and "On"); none for a continuous parameter.
std::span<const std::string_view> labels_of(const velloquine_model::param::ParamSpec& spec);

// The value menu of parameter `param` for `control`: below the control when it fits (or
// has at least as much room there as above), else above; at most 12 rows; as wide as the
// widest label plus 26 (at least the control, at most the editor less 4), kept 2 pixels
// inside the editor; the current value's row selected and centred. Choosing a row sets
// the parameter to the row's index as one editor gesture, flushes the engine and closes
// the menu. `scale` is the device scale the labels are measured at.
list::List menu(editor::EditorState& state, velloquine_core::layout::ControlId control, std::uint32_t param,
                float scale);

// The face of a drop-down while hovered or pressed: `hover` over `panel`, per channel
// (hover x a + panel x (255 - a) + 127) / 255 in integers, with panel's alpha.
theme::Rgba8 hovered_face(const theme::Theme& theme);

// The label a control state shows: round(clamp(value, 0, 1) x (steps - 1)), steps - 1
// being 0 for steps 0; NaN gives 0.
std::size_t label_index(float value, std::uint16_t steps);

// A drop-down control: the toolkit's field look in the theme's colours with the current
// label over it, clipped before the arrow square at the right end.
class DropDownField final : public velloquine_core::widget::Widget {
public:
    DropDownField(std::vector<std::string_view> labels, tooltip::Lettering lettering)
        : labels(std::move(labels)), lettering(std::move(lettering)) {}

    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
              const velloquine_core::draw::Transform& transform,
              const velloquine_core::widget::ControlState& state) override;

    std::vector<std::string_view> labels;  // static strings of the parameter table
    tooltip::Lettering lettering;
};

}  // namespace velloquine::dropdown
