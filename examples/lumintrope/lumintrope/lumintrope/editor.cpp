#include "lumintrope/editor.hpp"

#include <algorithm>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope/curve_state.hpp"
#include "lumintrope_engine/params.hpp"
#include "velloquine_model/param.hpp"

namespace lumintrope::editor {

namespace {
namespace ep = lumintrope_engine::params;
namespace draw = velloquine_core::draw;
namespace num = base::numeric;
using velloquine_core::geom::Rect;

std::size_t inner_count(std::size_t points) { return std::min<std::size_t>(points, lumintrope_engine::curve::MAX_POINTS); }

// A weight as the geometry counts it: never negative, NaN as nothing.
float weight(float w) { return num::max(w, 0.0f); }

// The level index a handle shows: its own for the start and inner points, 7 for the end
// (and for a handle past the end, which a target kept across a change of points can name).
std::size_t level_of(std::size_t handle, std::size_t n) {
    return handle <= n ? handle : lumintrope_engine::curve::LEVEL_COUNT - 1;
}

std::string handle_name(std::size_t handle, std::size_t n) {
    if (handle == 0) return "start";
    if (handle > n) return "end";
    return "point " + std::to_string(handle);
}

std::string letter(CurveId curve) { return curve == CurveId::B ? "B" : "A"; }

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

OscPatch closed_form(const OscPatch& block) {
    OscPatch closed = block;
    if (closed.closed) {
        constexpr std::size_t last = lumintrope_engine::curve::LEVEL_COUNT - 1;
        for (Curve* c : {&closed.curve_a, &closed.curve_b}) c->levels[last] = c->levels[0];
        for (auto* w : {&closed.walk_a, &closed.walk_b}) w->level_depths[last] = w->level_depths[0];
    }
    return closed;
}

std::array<OscPatch, ep::OSC_COUNT> closed_blocks(std::span<const float> values) {
    base::error::check(values.size() >= MODEL_VALUES, "the model holds fewer values than the instrument's parameters");
    const auto patch = lumintrope_engine::synth::Patch::from_values(values.first<MODEL_VALUES>());
    return {closed_form(patch.oscs[0]), closed_form(patch.oscs[1])};
}

const Curve& curve_of(const OscPatch& block, CurveId curve) {
    return curve == CurveId::B ? block.curve_b : block.curve_a;
}

const lumintrope_engine::synth::WalkDepths& walks_of(const OscPatch& block, CurveId curve) {
    return curve == CurveId::B ? block.walk_b : block.walk_a;
}

std::vector<float> bounds(const Curve& curve, std::size_t points) {
    const std::size_t n = inner_count(points);
    float sum = 0.0f;
    for (std::size_t k = 0; k <= n; ++k) sum += weight(curve.weights[k]);
    std::vector<float> b;
    b.reserve(n + 2);
    if (sum > 0.0f) {
        float run = 0.0f;
        for (std::size_t k = 0; k <= n; ++k) {
            b.push_back(run / sum);
            run += weight(curve.weights[k]);
        }
    } else {
        for (std::size_t k = 0; k <= n; ++k) b.push_back(static_cast<float>(k) / static_cast<float>(n + 1));
    }
    b.push_back(1.0f);
    return b;
}

std::array<float, 2> to_screen(const Rect& plot, Uv position) {
    return {plot.x + position.u * plot.w, plot.y + (1.0f - position.v) * 0.5f * plot.h};
}

std::vector<Uv> handles(const Curve& curve, std::size_t points) {
    const std::size_t n = inner_count(points);
    const auto b = bounds(curve, points);
    std::vector<Uv> h;
    h.reserve(n + 2);
    for (std::size_t i = 0; i <= n; ++i) h.push_back({b[i], curve.levels[i]});
    h.push_back({1.0f, curve.levels[lumintrope_engine::curve::LEVEL_COUNT - 1]});
    return h;
}

Curve morphed(const Curve& a, const Curve& b, float t) {
    Curve m = a;
    for (std::size_t k = 0; k < m.weights.size(); ++k)
        m.weights[k] = weight(a.weights[k]) * (1.0f - t) + weight(b.weights[k]) * t;
    for (std::size_t k = 0; k < m.levels.size(); ++k) m.levels[k] = a.levels[k] * (1.0f - t) + b.levels[k] * t;
    return m;
}

Halo halo(const Rect& plot, const OscPatch& block, CurveId curve, std::size_t handle) {
    const std::size_t n = inner_count(block.points);
    const auto& walks = walks_of(block, curve);
    const bool inner = handle >= 1 && handle <= n;
    Halo h;
    h.segment_walk = inner ? walks.segment_depths[handle - 1] : 0.0f;
    h.y_walk = walks.level_depths[level_of(handle, n)];
    const float width = x_scale(block, curve, handle, plot.w);
    h.half_width = num::max(8.0f, width * h.segment_walk);
    h.half_height = num::max(8.0f, 0.5f * plot.h * h.y_walk);
    return h;
}

float x_scale(const OscPatch& block, CurveId curve, std::size_t handle, float width) {
    const std::size_t n = inner_count(block.points);
    if (handle < 1 || handle > n) return 0.0f;
    const auto b = bounds(curve_of(block, curve), block.points);
    return width * (b[handle] - b[handle - 1]);
}

bool line(draw::PixmapView pixmap, const draw::Paint& paint, const draw::Stroke& stroke,
          const draw::Transform& transform, float x0, float y0, float x1, float y1) {
    draw::Path path;
    path.move_to(x0, y0);
    path.line_to(x1, y1);
    return draw::stroke_path(pixmap, path, stroke, paint, transform);
}

bool polyline(draw::PixmapView pixmap, draw::Colour colour, const draw::Transform& transform, const Rect& plot,
              std::span<const float> samples, float width) {
    if (samples.empty()) return false;
    const float divisor = static_cast<float>(std::max<std::size_t>(samples.size() - 1, 1));
    draw::Path path;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = plot.x + (static_cast<float>(i) / divisor) * plot.w;
        const float y = plot.y + (1.0f - num::clamp(samples[i], -1.2f, 1.2f)) * 0.5f * plot.h;
        if (i == 0)
            path.move_to(x, y);
        else
            path.line_to(x, y);
    }
    draw::Stroke stroke;
    stroke.width = width;
    stroke.miter_limit = 4.0f;
    stroke.cap = draw::Cap::Butt;
    stroke.join = draw::Join::Miter;
    return draw::stroke_path(pixmap, path, stroke, draw::Paint::solid(colour), transform);
}

std::string say(const Target& target, CurveId curve, const OscPatch& block,
                std::optional<std::size_t> selected_segment) {
    using velloquine_model::param::format_fixed;
    const std::size_t n = inner_count(block.points);
    const Curve& c = curve_of(block, curve);
    const auto& walks = walks_of(block, curve);
    const std::string who = letter(curve);
    if (const auto* point = std::get_if<Point>(&target)) {
        const auto b = bounds(c, block.points);
        const float x = b[std::min(point->handle, b.size() - 1)];
        std::string y = format_fixed(c.levels[level_of(point->handle, n)], 2);
        if (y.empty() || y.front() != '-') y.insert(0, "+");
        return who + " " + handle_name(point->handle, n) + "   x " + format_fixed(x, 3) + "   y " + y;
    }
    if (const auto* walk = std::get_if<Walk>(&target)) {
        const std::string name = handle_name(walk->handle, n);
        const std::string y = format_fixed(walks.level_depths[level_of(walk->handle, n)], 3);
        if (walk->handle >= 1 && walk->handle <= n)
            return who + " " + name + " walks   weight " + format_fixed(walks.segment_depths[walk->handle - 1], 2) +
                   "   y " + y;
        return who + " " + name + " walk   y " + y;
    }
    const std::size_t s = std::get<Segment>(target).segment;
    base::error::check_index(s, c.shapes.size());
    const auto shape = static_cast<std::size_t>(c.shapes[s]);
    base::error::check_index(shape, ep::labels::CURVE_SHAPE.size());
    return who + " segment " + std::to_string(s + 1) + "   " + std::string(ep::labels::CURVE_SHAPE[shape]) +
           "   weight " + format_fixed(c.weights[s], 2) + "   click " +
           (selected_segment == s ? "for the next shape" : "to select");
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
