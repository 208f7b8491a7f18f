#pragma once
// The curve editor's control: what the pointer can be over (`Target`) and the binding of
// the "editor" canvas, which edits the curve parameters of the shown oscillator's edited
// curve.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/shared_cell.hpp"
#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/params.hpp"
#include "lumintrope_engine/patch.hpp"
#include "velloquine_core/draw.hpp"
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

// ---------------------------------------------------------------------------------------
// Geometry shared by the display and the binding. A curve position (u, v), u the cycle
// fraction 0..1 and v the level -1..1, lies at (plot.x + u·plot.w, plot.y + (1 - v)·plot.h/2).
// Of a curve's inner points only the first n = min(points, 6) count: n + 1 segments and
// n + 2 handles (0 the start, 1..n the inner points, n + 1 the end, which takes level 7).

using lumintrope_engine::curve::Curve;
using lumintrope_engine::params::CurveId;
using lumintrope_engine::synth::OscPatch;

// The model values the editor reads: the whole parameter table.
inline constexpr std::size_t MODEL_VALUES = lumintrope_engine::params::PARAM_COUNT;

// The block as the editor sees it: when closed, the end level of both curves and the end
// level walk of both walk depths take their start's values.
OscPatch closed_form(const OscPatch& block);

// Both oscillators' blocks, in closed form, from the model's values. Fewer than
// MODEL_VALUES values is a programming error.
std::array<OscPatch, lumintrope_engine::params::OSC_COUNT> closed_blocks(std::span<const float> values);

// The edited curve of a block and its walk depths.
const Curve& curve_of(const OscPatch& block, CurveId curve);
const lumintrope_engine::synth::WalkDepths& walks_of(const OscPatch& block, CurveId curve);

// Segment boundaries as cycle fractions: n + 2 values, 0 first and 1 last. Weights count
// from 0 (NaN as 0); when none is positive the segments share the cycle evenly.
std::vector<float> bounds(const Curve& curve, std::size_t points);

struct Uv {
    float u = 0.0f;
    float v = 0.0f;
    friend bool operator==(const Uv&, const Uv&) = default;
};

// Where a curve position lies on the screen (logical units).
std::array<float, 2> to_screen(const velloquine_core::geom::Rect& plot, Uv position);

// (boundary i, level i) for i = 0..n, then (1, level 7): n + 2 handles.
std::vector<Uv> handles(const Curve& curve, std::size_t points);

// The curve between a (t = 0) and b (t = 1): weights (each from 0, NaN as 0) and levels
// blended, the shapes a's.
Curve morphed(const Curve& a, const Curve& b, float t);

// A handle's walk box: half extents in logical units (never below 8; the start and end
// handles never wider than 8) and the walk depths that size it.
struct Halo {
    float half_width = 8.0f;
    float half_height = 8.0f;
    float segment_walk = 0.0f;  // of the segment left of the handle; 0 for the start and end
    float y_walk = 0.0f;
};
Halo halo(const velloquine_core::geom::Rect& plot, const OscPatch& block, CurveId curve, std::size_t handle);

// The width of the segment left of a handle, for a plot `width` wide; 0 for the start and
// end handles.
float x_scale(const OscPatch& block, CurveId curve, std::size_t handle, float width);

// Strokes the segment (x0, y0)-(x1, y1); answers whether anything was drawn.
bool line(velloquine_core::draw::PixmapView pixmap, const velloquine_core::draw::Paint& paint,
          const velloquine_core::draw::Stroke& stroke, const velloquine_core::draw::Transform& transform, float x0,
          float y0, float x1, float y1);

// Strokes samples spread evenly over the plot's width, first on the left edge and last on
// the right, levels held within ±1.2 (miter joins, limit 4, butt caps). Nothing for an
// empty list; answers whether anything was drawn.
bool polyline(velloquine_core::draw::PixmapView pixmap, velloquine_core::draw::Colour colour,
              const velloquine_core::draw::Transform& transform, const velloquine_core::geom::Rect& plot,
              std::span<const float> samples, float width);

// What lies under (x, y) on the edited curve of a block: a handle within 5 of the
// pointer (the lower index on ties), else the walk box edge nearest in proportion (the
// earlier box on ties), else the segment whose column holds x, else none (outside the
// plot's width).
std::optional<Target> target_at(const velloquine_core::geom::Rect& plot, const OscPatch& block, CurveId curve, float x,
                                float y);

// The one line of text describing a target of the edited curve, for the tooltip and the
// display's text line.
std::string say(const Target& target, CurveId curve, const OscPatch& block,
                std::optional<std::size_t> selected_segment);

// The binding of the curve editor canvas. A primary press picks the target under the
// pointer; a drag from a handle moves its level (and an inner point's place, by sharing
// width between its two segments), a drag from a walk box edge sets a walk depth, and
// each drag is one undo step. A click selects a segment, and a click on the selected one
// steps its shape. Hover moves keep the shared hover target for the display.
class EditorBinding final : public velloquine_model::binding::Binding {
public:
    EditorBinding(std::vector<std::uint32_t> params,
                  base::shared_cell::SharedCell<curve_state::CurveEditorState> state);
    ~EditorBinding() override;

    void on_event(const velloquine_core::gesture::ControlEvent& event, velloquine_model::model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const velloquine_model::model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return params_; }
    // `say` of the drag target, else of the hover target; over nothing an empty text.
    std::optional<std::string> describe(const velloquine_model::model::Model& model) const override;
    std::optional<velloquine_model::binding::CursorKind> cursor() const override;
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const velloquine_model::param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    // The parameters a drag from the target may change, on the shown oscillator's edited
    // curve: a handle's level (the start's for the end of a closed curve) and, for an
    // inner point, every used segment weight; a walk box's segment and level walks.
    std::vector<std::uint32_t> moves(const Target& target, std::size_t points, bool closed) const;

    // Set by attach.
    const velloquine_core::geom::Rect& plot() const { return plot_; }
    const base::shared_cell::SharedCell<curve_state::CurveEditorState>& state() const { return state_; }

private:
    enum class DragKind : std::uint8_t { None, Point, Walk };
    struct Drag {
        DragKind kind = DragKind::None;
        std::size_t handle = 0;
        bool horizontal = false;
        bool vertical = false;
        bool diagonal = false;
        // Point: where the handle is dragged to; walk: the grabbed box edge's signed
        // offset from the handle. Logical units.
        float x = 0.0f;
        float y = 0.0f;
        // The gestures drag start opened; drag end closes exactly these.
        std::vector<std::uint32_t> begun;
    };

    OscPatch block(const velloquine_model::model::Model& model) const;
    std::optional<Target> active() const;
    void click(velloquine_model::model::Edit& edit);
    void start_drag(velloquine_model::model::Edit& edit);
    void drag(const velloquine_core::gesture::event::Drag& event, velloquine_model::model::Edit& edit);
    void end_drag(velloquine_model::model::Edit& edit);

    std::vector<std::uint32_t> params_;
    base::shared_cell::SharedCell<curve_state::CurveEditorState> state_;
    velloquine_core::geom::Rect plot_{};
    Drag drag_;
    std::optional<Target> press_target_;
    velloquine_core::input::Position press_position_{};
};

}  // namespace lumintrope::editor
