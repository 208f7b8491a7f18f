#pragma once
// The curve editor's control: what the pointer can be over (`Target`) and the binding of
// the "editor" canvas, which edits the curve parameters of the shown oscillator's edited
// curve.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/shared_cell.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_model/binding.hpp"

namespace lumintrope::curve_state {
struct CurveEditorState;
}  // namespace lumintrope::curve_state

namespace lumintrope::editor {

// A handle of the edited curve: 0 the start, 1..n the inner points, n + 1 the end.
struct Point {
    std::size_t handle = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
// An edge of a handle's walk box.
struct Walk {
    std::size_t handle = 0;
    bool horizontal = false;
    bool vertical = false;
    bool diagonal = false;  // the pointer's offset from the handle differs in sign on x and y
    friend bool operator==(const Walk&, const Walk&) = default;
};
// A segment of the edited curve, between two handles.
struct Segment {
    std::size_t segment = 0;
    friend bool operator==(const Segment&, const Segment&) = default;
};

using Target = std::variant<Point, Walk, Segment>;

// The curve editor insets its plot from the control's rectangle by these (logical units).
inline constexpr float PLOT_LEFT = 14.0f;
inline constexpr float PLOT_TOP = 42.0f;
inline constexpr float PLOT_RIGHT = 14.0f;
inline constexpr float PLOT_BOTTOM = 12.0f;

// The plot rectangle of a curve editor control.
velloquine_core::geom::Rect plot_of(const velloquine_core::geom::Rect& control);

// Every curve parameter id of both oscillators, ascending: 77..150 and 164..237.
std::vector<std::uint32_t> curve_params();

class EditorBinding final : public velloquine_model::binding::Binding {
public:
    EditorBinding(std::vector<std::uint32_t> params,
                  base::shared_cell::SharedCell<curve_state::CurveEditorState> state);
    ~EditorBinding() override;

    void on_event(const velloquine_core::gesture::ControlEvent& event, velloquine_model::model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const velloquine_model::model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return params_; }
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const velloquine_model::param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    // Set by attach.
    const velloquine_core::geom::Rect& plot() const { return plot_; }
    const base::shared_cell::SharedCell<curve_state::CurveEditorState>& state() const { return state_; }

private:
    std::vector<std::uint32_t> params_;
    base::shared_cell::SharedCell<curve_state::CurveEditorState> state_;
    velloquine_core::geom::Rect plot_{};
};

}  // namespace lumintrope::editor
