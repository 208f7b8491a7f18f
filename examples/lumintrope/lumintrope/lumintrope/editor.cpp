/*
 * Maps an oscillator's curve values to handles, walk boxes and segments on the plot, and turns
 * pointer gestures there back into parameter edits. The free functions do the geometry, hit
 * testing and wording on a closed-form block; EditorBinding rebuilds that block from the model
 * whenever it needs one, so it keeps no copy that could go stale. attach must set the plot before
 * events arrive. A press then records its target, which a following click or drag start acts on,
 * and a drag runs until end_drag closes its gestures. The shared record supplies the shown
 * oscillator and edited curve and receives the selection, hover and drag targets.
 */
#include "lumintrope/editor.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope/curve_state.hpp"
#include "lumintrope_engine/params.hpp"
#include "velloquine_model/model.hpp"
#include "velloquine_model/param.hpp"

namespace lumintrope::editor {

namespace {
namespace ep = lumintrope_engine::params;
namespace draw = velloquine_core::draw;
namespace num = base::numeric;
using velloquine_core::geom::Rect;

// With n inner points there are n + 1 segments and n + 2 handles: 3 points give segments 0 to 3
// and handles 0 to 4. The cap keeps loops up to n inside the curve's fixed arrays when a count is
// too large.
std::size_t inner_count(std::size_t points) {
    return std::min<std::size_t>(points, lumintrope_engine::curve::MAX_POINTS);
}

// A weight as the geometry counts it: never negative, NaN as nothing.
float weight(float w) { return num::max(w, 0.0f); }

// The level index a handle shows: its own for the start and inner points, 7 for the end
// (and for a handle past the end, which a target kept across a change of points can name).
std::size_t level_of(std::size_t handle, std::size_t n) {
    // With 3 points, handle 4 is the end and reads level 7; slots 4 to 6 belong to points not in
    // use.
    return handle <= n ? handle : lumintrope_engine::curve::LEVEL_COUNT - 1;
}

std::string handle_name(std::size_t handle, std::size_t n) {
    if (handle == 0) return "start";
    if (handle > n) return "end";
    return "point " + std::to_string(handle);
}

std::string letter(CurveId curve) { return curve == CurveId::B ? "B" : "A"; }

}  // namespace

// attach stores this rectangle for hit testing and dragging, so whatever draws the curve has to
// use the same insets for handles to be found where they appear.
velloquine_core::geom::Rect plot_of(const velloquine_core::geom::Rect& control) {
    return {control.x + PLOT_LEFT, control.y + PLOT_TOP, control.w - PLOT_LEFT - PLOT_RIGHT,
            control.h - PLOT_TOP - PLOT_BOTTOM};
}

std::vector<std::uint32_t> curve_params() {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 0; id < ep::PARAM_COUNT; ++id) {
        const auto param = ep::Param::at(id);
        // Ids are gathered in ascending order, and an index that yields no parameter is skipped.
        if (param && param->tag == ep::Param::Tag::Curve) ids.push_back(id);
    }
    return ids;
}

// On a closed curve the end repeats the start. Copying slot 0 into the last slot, for both curves
// and both walks, lets handles, halo and say read the end slot without asking about the flag. The
// stored end values stay untouched because this works on a copy; edits go the other way through
// y_index.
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
    // Has to precede the fixed-size first, which is undefined on a shorter span.
    base::error::check(values.size() >= MODEL_VALUES, "the model holds fewer values than the instrument's parameters");
    const auto patch = lumintrope_engine::synth::Patch::from_values(values.first<MODEL_VALUES>());
    return {closed_form(patch.oscs[0]), closed_form(patch.oscs[1])};
}

// The result refers into the block, so the block must outlive it; callers keep theirs in a local
// for that reason.
const Curve& curve_of(const OscPatch& block, CurveId curve) {
    return curve == CurveId::B ? block.curve_b : block.curve_a;
}

const lumintrope_engine::synth::WalkDepths& walks_of(const OscPatch& block, CurveId curve) {
    return curve == CurveId::B ? block.walk_b : block.walk_a;
}

// Returns each segment's start as a fraction of the width, then 1, which makes n + 2 values.
// Weights 0.5, 0.5 and 1 with 2 points give 0, 0.25, 0.5 and 1. The weights matter by their ratio
// alone, which drag relies on when it rescales them.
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
        // Without any positive weight the segments are equally wide: 3 points give 0, 0.25, 0.5,
        // 0.75 and 1.
        for (std::size_t k = 0; k <= n; ++k) b.push_back(static_cast<float>(k) / static_cast<float>(n + 1));
    }
    // The end is written as exactly 1 and not computed, so rounding in the running sum cannot move
    // it.
    b.push_back(1.0f);
    return b;
}

// Levels run from 1 at the top to −1 at the bottom while screen y grows downwards: on a plot 100
// high, 0.5 lies 25 below the top. The point drag in EditorBinding inverts this formula and must
// change with it.
std::array<float, 2> to_screen(const Rect& plot, Uv position) {
    return {plot.x + position.u * plot.w, plot.y + (1.0f - position.v) * 0.5f * plot.h};
}

std::vector<Uv> handles(const Curve& curve, std::size_t points) {
    const std::size_t n = inner_count(points);
    const auto b = bounds(curve, points);
    std::vector<Uv> h;
    h.reserve(n + 2);
    for (std::size_t i = 0; i <= n; ++i) h.push_back({b[i], curve.levels[i]});
    // The end's level comes from the last slot, not from slot n + 1, so it keeps its value when
    // the number of points changes.
    h.push_back({1.0f, curve.levels[lumintrope_engine::curve::LEVEL_COUNT - 1]});
    return h;
}

Curve morphed(const Curve& a, const Curve& b, float t) {
    // Starting from a copy of a keeps its segment shapes; weights and levels are what gets mixed.
    // Negative weights are cut to 0 before mixing, so −1 and 1 at t = 0.5 give 0.5 and not 0.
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
    // The start and the end do not walk sideways, so their box gets the smallest half width.
    h.segment_walk = inner ? walks.segment_depths[handle - 1] : 0.0f;
    h.y_walk = walks.level_depths[level_of(handle, n)];
    const float width = x_scale(block, curve, handle, plot.w);
    h.half_width = num::max(8.0f, width * h.segment_walk);
    // The extent is at least 8 units, so a walk of 0 can still be grabbed and target_at never
    // divides by zero. On a plot 200 high a depth of 0.1 gives 10, while 0.05 would give 5 and is
    // raised to 8.
    h.half_height = num::max(8.0f, 0.5f * plot.h * h.y_walk);
    return h;
}

// The width of the segment left of a handle, which is how far a segment walk of 1 reaches: a
// quarter of a plot 400 wide gives 100. Start and end have no such walk and give 0.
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
    // At least 1, so that a single sample does not divide by zero; with 256 samples the last one
    // lands exactly on the right edge.
    const float divisor = static_cast<float>(std::max<std::size_t>(samples.size() - 1, 1));
    draw::Path path;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = plot.x + (static_cast<float>(i) / divisor) * plot.w;
        // Values beyond ±1 may leave the plot, but by no more than a tenth of its height: 1.2 lies
        // 0.1 of it above the top.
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
        // A target kept across a drop in the number of points can name a handle past the end,
        // which then reads the end's position, 1.
        const float x = b[std::min(point->handle, b.size() - 1)];
        std::string y = format_fixed(c.levels[level_of(point->handle, n)], 2);
        // A plus sign keeps the text equally wide for both signs: 0.5 reads "+0.50" beside
        // "-0.50".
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
    // The shape indexes the label table, so it is checked against the table's size before use.
    const auto shape = static_cast<std::size_t>(c.shapes[s]);
    base::error::check_index(shape, ep::labels::CURVE_SHAPE.size());
    return who + " segment " + std::to_string(s + 1) + "   " + std::string(ep::labels::CURVE_SHAPE[shape]) +
           "   weight " + format_fixed(c.weights[s], 2) + "   click " +
           (selected_segment == s ? "for the next shape" : "to select");
}

// Tries handles first, then walk boxes, then segments. The order matters because a box surrounds
// its handle and lies over segments, so the larger target would otherwise hide the smaller one.
std::optional<Target> target_at(const Rect& plot, const OscPatch& block, CurveId curve, float x, float y) {
    const std::size_t n = inner_count(block.points);
    const auto hs = handles(curve_of(block, curve), block.points);
    std::optional<std::size_t> nearest;
    float nearest_distance = 0.0f;
    for (std::size_t i = 0; i < hs.size(); ++i) {
        const auto [hx, hy] = to_screen(plot, hs[i]);
        // The larger of the two axis distances, so the catch area of a handle is a square reaching
        // 5 units each way. On a tie the earlier handle wins.
        const float d = num::max(std::abs(hx - x), std::abs(hy - y));
        if (!nearest || d < nearest_distance) {
            nearest = i;
            nearest_distance = d;
        }
    }
    if (nearest && nearest_distance <= 5.0f) return Point{*nearest};

    std::optional<Walk> box;
    float best = 0.0f;
    for (std::size_t j = 0; j < hs.size(); ++j) {
        const Halo h = halo(plot, block, curve, j);
        const auto [hx, hy] = to_screen(plot, hs[j]);
        const float dx = x - hx;
        const float dy = y - hy;
        // Boxes reach 3 units past their edge. The negated comparisons also reject a NaN position,
        // which would pass a plain test for being outside.
        if (!(std::abs(dx) <= h.half_width + 3.0f) || !(std::abs(dy) <= h.half_height + 3.0f)) continue;
        const float u = std::abs(dx) / h.half_width;
        const float v = std::abs(dy) / h.half_height;
        Walk w{j};
        if (j >= 1 && j <= n) {
            // Past half the extent on both axes is a corner and moves both walks; elsewhere the
            // relatively farther axis wins. With half extents 20 and 10, an offset of (18, 8)
            // gives 0.9 and 0.8 and takes both, while (18, 2) gives 0.9 and 0.2 and takes the
            // horizontal one.
            if (u > 0.5f && v > 0.5f) {
                w.horizontal = true;
                w.vertical = true;
            } else {
                w.horizontal = u >= v;
                w.vertical = !w.horizontal;
            }
        } else {
            w.vertical = true;
        }
        // Screen y grows downwards, so offsets of opposite sign mean the upper right or lower left
        // corner; cursor picks the matching diagonal arrow from this.
        w.diagonal = (dy >= 0.0f) != (dx >= 0.0f);
        const float score = num::max(u, v);
        // Where boxes overlap, the one whose centre is nearest in proportion to its size wins.
        if (!box || score < best) {
            box = w;
            best = score;
        }
    }
    if (box) return *box;

    const float f = (x - plot.x) / plot.w;
    // Only x is tested, so a segment is hit at any height. A NaN fails the comparison and yields
    // no target.
    if (!(f >= 0.0f && f < 1.0f)) return std::nullopt;
    const auto b = bounds(curve_of(block, curve), block.points);
    std::size_t s = 0;
    // The last start at or before f wins, which passes over segments of zero width: with starts 0,
    // 0.5 and 0.5, f = 0.5 gives segment 2.
    for (std::size_t k = 0; k <= n; ++k)
        if (b[k] <= f) s = k;
    return Segment{s};
}

EditorBinding::EditorBinding(std::vector<std::uint32_t> params,
                             base::shared_cell::SharedCell<curve_state::CurveEditorState> state)
    : params_(std::move(params)), state_(std::move(state)) {}

EditorBinding::~EditorBinding() = default;

namespace {

// The id of a curve parameter of the shown oscillator's edited curve.
std::uint32_t curve_param(std::uint32_t osc, CurveId curve, ep::CurveForm form, std::size_t slot) {
    return static_cast<std::uint32_t>(
        ep::Param::of(static_cast<std::uint8_t>(osc), curve, form, static_cast<std::uint8_t>(slot)).index());
}

// The level a handle moves: its own, or for the end handle the start's when the curve is
// closed (the end level is then not the curve's).
std::size_t y_index(std::size_t handle, std::size_t n, bool closed) {
    // The counterpart of closed_form, which overwrites the end level with the start's. On a closed
    // curve an edit of the end slot would vanish in the next block, so dragging the end handle has
    // to write slot 0.
    if (handle <= n) return handle;
    return closed ? 0 : lumintrope_engine::curve::LEVEL_COUNT - 1;
}

bool inner(std::size_t handle, std::size_t n) { return handle >= 1 && handle <= n; }

}  // namespace

OscPatch EditorBinding::block(const velloquine_model::model::Model& model) const {
    const std::uint32_t osc = state_.borrow()->shown_osc;
    base::error::check(osc < ep::OSC_COUNT, "the shown oscillator is neither 0 nor 1");
    return closed_blocks(model.values)[osc];
}

// Lists the parameters a drag on the target may set, so it must cover whatever drag writes. Moving
// an inner point can rescale the weights, so all n + 1 belong here: point 2 of 3 gives its level
// and four weights. A segment gives none.
std::vector<std::uint32_t> EditorBinding::moves(const Target& target, std::size_t points, bool closed) const {
    const auto s = state_.borrow();
    const std::size_t n = inner_count(points);
    std::vector<std::uint32_t> ids;
    if (const auto* point = std::get_if<Point>(&target)) {
        ids.push_back(curve_param(s->shown_osc, s->edited_curve, ep::CurveForm::Y, y_index(point->handle, n, closed)));
        if (inner(point->handle, n))
            for (std::size_t k = 0; k <= n; ++k)
                ids.push_back(curve_param(s->shown_osc, s->edited_curve, ep::CurveForm::SegWeight, k));
    } else if (const auto* walk = std::get_if<Walk>(&target)) {
        if (walk->horizontal && inner(walk->handle, n))
            ids.push_back(curve_param(s->shown_osc, s->edited_curve, ep::CurveForm::SegWalk, walk->handle - 1));
        if (walk->vertical)
            ids.push_back(
                curve_param(s->shown_osc, s->edited_curve, ep::CurveForm::YWalk, y_index(walk->handle, n, closed)));
    }
    return ids;
}

void EditorBinding::on_event(const velloquine_core::gesture::ControlEvent& event, velloquine_model::model::Edit& edit) {
    namespace ev = velloquine_core::gesture::event;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::Press>) {
                if (e.button.which != velloquine_core::input::PointerButton::Which::Primary) return;
                const OscPatch blk = block(edit.model());
                // A press changes no value; it records what lies under the pointer. click and
                // start_drag take no position of their own and rely on this.
                press_target_ = target_at(plot_, blk, state_.borrow()->edited_curve, e.position.x, e.position.y);
                press_position_ = e.position;
            } else if constexpr (std::is_same_v<E, ev::Click>) {
                click(edit);
            } else if constexpr (std::is_same_v<E, ev::DragStart>) {
                start_drag(edit);
            } else if constexpr (std::is_same_v<E, ev::Drag>) {
                drag(e, edit);
            } else if constexpr (std::is_same_v<E, ev::DragEnd>) {
                end_drag(edit);
            } else if constexpr (std::is_same_v<E, ev::HoverMove>) {
                const OscPatch blk = block(edit.model());
                // The curve is copied out so that the read borrow ends before the writable one is
                // taken.
                const CurveId curve = state_.borrow()->edited_curve;
                state_.borrow_mut()->hover_target = target_at(plot_, blk, curve, e.position.x, e.position.y);
            } else if constexpr (std::is_same_v<E, ev::HoverLeave>) {
                state_.borrow_mut()->hover_target.reset();
            }
        },
        event);
}

void EditorBinding::click(velloquine_model::model::Edit& edit) {
    const auto* segment = press_target_ ? std::get_if<Segment>(&*press_target_) : nullptr;
    if (!segment) return;
    auto s = state_.borrow_mut();
    // The first click on a segment selects it, and a further click on the selected one steps its
    // shape, as the text from say announces. An empty selection differs from any segment and so
    // selects.
    if (s->selected_segment != segment->segment) {
        s->selected_segment = segment->segment;
        return;
    }
    base::error::check(s->shown_osc < ep::OSC_COUNT, "the shown oscillator is neither 0 nor 1");
    const std::uint32_t id = curve_param(s->shown_osc, s->edited_curve, ep::CurveForm::SegShape, segment->segment);
    // The remainder wraps from the last shape back to 0.
    const float next = std::fmod(edit.value(id) + 1.0f, static_cast<float>(lumintrope_engine::curve::SHAPE_COUNT));
    edit.begin(id);
    edit.set(id, next);
    edit.end(id);
}

void EditorBinding::start_drag(velloquine_model::model::Edit& edit) {
    // A drag start never arrives inside a drag; if one did, the earlier drag's gestures
    // would be left open, and undo refuses to run while any is.
    end_drag(edit);
    if (!press_target_) return;
    const OscPatch blk = block(edit.model());
    const CurveId curve = state_.borrow()->edited_curve;
    // The list is kept with the drag because end_drag must close exactly these gestures.
    drag_.begun = moves(*press_target_, blk.points, blk.closed);
    for (const std::uint32_t id : drag_.begun) edit.begin(id);
    const auto hs = handles(curve_of(blk, curve), blk.points);
    auto screen_of = [&](std::size_t i) { return to_screen(plot_, hs[std::min(i, hs.size() - 1)]); };
    std::optional<Target> dragged;
    if (const auto* point = std::get_if<Point>(&*press_target_)) {
        const auto [px, py] = screen_of(point->handle);
        drag_.kind = DragKind::Point;
        drag_.handle = point->handle;
        // The drag starts from the handle's own position, not the pointer's, so a point grabbed a
        // few units off its centre does not jump.
        drag_.x = px;
        drag_.y = py;
        dragged = *point;
    } else if (const auto* walk = std::get_if<Walk>(&*press_target_)) {
        const Halo h = halo(plot_, blk, curve, walk->handle);
        const auto [px, py] = screen_of(walk->handle);
        // The grabbed edge, signed: from the left or upper half the extent is negative,
        // and the drag works on its absolute value.
        const float c = press_position_.x < px ? -h.segment_walk : h.segment_walk;
        const float e = press_position_.y < py ? -h.y_walk : h.y_walk;
        drag_.kind = DragKind::Walk;
        drag_.handle = walk->handle;
        drag_.horizontal = walk->horizontal;
        drag_.vertical = walk->vertical;
        drag_.diagonal = walk->diagonal;
        // The signed reach of the walk on screen, without the minimum that halo applies. With a
        // segment 100 wide and a walk of 0.2 grabbed on the left this is −20; moving 10 further
        // left makes −30, which drag turns into 0.3.
        drag_.x = x_scale(blk, curve, walk->handle, plot_.w) * c;
        drag_.y = plot_.h * e * 0.5f;
        dragged = *walk;
    } else {
        // Dragging a segment edits nothing: no gestures were begun, and drag returns on this kind.
        drag_.kind = DragKind::None;
        drag_.x = 0.0f;
        drag_.y = 0.0f;
    }
    state_.borrow_mut()->drag_target = dragged;
}

void EditorBinding::drag(const velloquine_core::gesture::event::Drag& e, velloquine_model::model::Edit& edit) {
    // A non-finite movement would reach the values as NaN, which a set keeps.
    if (!std::isfinite(e.dx) || !std::isfinite(e.dy)) return;
    // Shift scales each movement and not the total, so pressing it during a drag causes no jump.
    const float fine = e.mods.shift ? 0.1f : 1.0f;
    // The position is summed without limits and the values are clamped from it, so after
    // overshooting the pointer has to come back to the limit before the value moves again.
    drag_.x += e.dx * fine;
    drag_.y += e.dy * fine;
    if (drag_.kind == DragKind::None) return;

    const OscPatch blk = block(edit.model());
    const auto s = state_.borrow();
    const std::uint32_t osc = s->shown_osc;
    const CurveId curve = s->edited_curve;
    const std::size_t n = inner_count(blk.points);
    const std::size_t i = drag_.handle;
    if (drag_.kind == DragKind::Point) {
        // The inverse of to_screen: on a plot 200 high, 50 below the top gives 0.5.
        const float y = num::clamp(1.0f - 2.0f * (drag_.y - plot_.y) / plot_.h, -1.0f, 1.0f);
        edit.set(curve_param(osc, curve, ep::CurveForm::Y, y_index(i, n, blk.closed)), y);
        if (!inner(i, n)) return;
        const Curve& c = curve_of(blk, curve);
        std::array<float, lumintrope_engine::curve::MAX_SEGMENTS> w{};
        float total = 0.0f;
        for (std::size_t k = 0; k <= n; ++k) {
            w[k] = weight(c.weights[k]);
            total += w[k];
        }
        // Without a positive weight there is no width to share: only the level moves.
        if (!(total > 0.0f)) return;
        const auto b = bounds(c, blk.points);
        // Only the two segments beside the point trade weight. Their sum stays the same, so the
        // other handles stay where they are, and the clamp stops the point at its neighbours.
        const float pair = w[i - 1] + w[i];
        const float fx = (drag_.x - plot_.x) / plot_.w;
        w[i - 1] = num::clamp(total * (fx - b[i - 1]), 0.0f, pair);
        w[i] = pair - w[i - 1];
        float largest = 0.0f;
        for (std::size_t k = 0; k <= n; ++k) largest = num::max(largest, w[k]);
        // Brings the largest weight down to 1 when it exceeds it; dividing all by the same number
        // leaves the bounds alone. Weights 1 and 1 with the point dragged to 0.9 become 1.8 and
        // 0.2, then 1 and about 0.11, still split at 0.9.
        const float scale = largest > 1.0f ? 1.0f / largest : 1.0f;
        for (std::size_t k = 0; k <= n; ++k)
            edit.set(curve_param(osc, curve, ep::CurveForm::SegWeight, k), w[k] * scale);
        return;
    }
    if (drag_.horizontal && inner(i, n)) {
        const float width = x_scale(blk, curve, i, plot_.w);
        // A segment without width has no scale to divide by, so its walk is left as it is.
        if (width > 0.0f) edit.set(curve_param(osc, curve, ep::CurveForm::SegWalk, i - 1), std::abs(drag_.x) / width);
    }
    if (drag_.vertical)
        edit.set(curve_param(osc, curve, ep::CurveForm::YWalk, y_index(i, n, blk.closed)),
                 std::abs(drag_.y) / (0.5f * plot_.h));
}

void EditorBinding::end_drag(velloquine_model::model::Edit& edit) {
    // The record is emptied before anything else, so a second call finds no drag and returns;
    // start_drag calls this on every start.
    const Drag ended = std::exchange(drag_, Drag{});
    if (ended.kind == DragKind::None && ended.begun.empty()) return;
    // The gestures that drag start opened, whatever the points or the closed flag are now:
    // recomputing them could leave one open.
    edit.begin_group();
    for (const std::uint32_t id : ended.begun) edit.end(id);
    edit.end_group();
    state_.borrow_mut()->drag_target.reset();
}

velloquine_core::widget::ControlState EditorBinding::display(const velloquine_model::model::Model&) const { return {}; }

// The drag target goes first, so the text and the cursor stay with what was grabbed even when the
// pointer passes over something else.
std::optional<Target> EditorBinding::active() const {
    const auto s = state_.borrow();
    return s->drag_target ? s->drag_target : s->hover_target;
}

std::optional<std::string> EditorBinding::describe(const velloquine_model::model::Model& model) const {
    const auto target = active();
    // Over nothing the editor has nothing to say; an empty text shows no tooltip.
    if (!target) return std::string{};
    const OscPatch blk = block(model);
    const auto s = state_.borrow();
    return say(*target, s->edited_curve, blk, s->selected_segment);
}

std::optional<velloquine_model::binding::CursorKind> EditorBinding::cursor() const {
    using velloquine_model::binding::CursorKind;
    const auto target = active();
    const bool dragging = drag_.kind != DragKind::None;
    if (!target) return CursorKind::Arrow;
    if (std::holds_alternative<Point>(*target)) return dragging ? CursorKind::ClosedHand : CursorKind::PointingHand;
    if (std::holds_alternative<Segment>(*target)) return dragging ? CursorKind::ClosedHand : CursorKind::Arrow;
    const Walk& w = std::get<Walk>(*target);
    // The start and end walk vertically alone and so get the up-down arrow; the diagonal arrows
    // are left for corners, where both walks move.
    if (!w.horizontal) return CursorKind::ResizeUpDown;
    if (!w.vertical) return CursorKind::ResizeLeftRight;
    return w.diagonal ? CursorKind::ResizeTopRightBottomLeft : CursorKind::ResizeTopLeftBottomRight;
}

base::result::Status EditorBinding::attach(const velloquine_core::layout::ControlSpec& control,
                                           std::span<const velloquine_model::param::ParamSpec>,
                                           const velloquine_core::layout::Layout&) {
    // Event positions are compared with this rectangle directly, so they have to be in the same
    // coordinates as the control's rectangle.
    plot_ = plot_of(control.rect);
    return base::result::ok();
}

}  // namespace lumintrope::editor
