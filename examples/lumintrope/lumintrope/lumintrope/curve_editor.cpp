/*
 * Shows one oscillator's pair of curves, with the live signal over them and a strip for the morph
 * below the text line. update copies what the picture depends on (the model's blocks, a snapshot
 * of the shared record and the engine's latest frame) and reports whether a copy has changed. draw
 * then paints from those copies alone, back to front: the static part, the live traces, the
 * handles, the strip and the text. The static part is the costly one, since it compiles nine
 * curves, so its pixels are kept and put back while its key stays the same. Until update has run
 * once, draw paints nothing.
 */
#include "lumintrope/curve_editor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope/displays.hpp"
#include "lumintrope/palette.hpp"
#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_engine/curve.hpp"

namespace lumintrope::curve_editor {

namespace {

namespace draw = velloquine_core::draw;
namespace eb = lumintrope_engine::bridge;
namespace ec = lumintrope_engine::curve;
namespace numeric = base::numeric;
using draw::Colour;
using tamrix_ui::trace::TraceStyle;
using velloquine::editor::EditorState;

using palette::CURVE_A;
using palette::CURVE_B;
using palette::LIVE;
using palette::LIVE_RGB;
using palette::rgb;
using palette::with_alpha;

constexpr Colour GRID = rgb(42, 48, 56);
constexpr Colour SELECTION = rgb(36, 44, 54);
constexpr Colour PALE = rgb(201, 206, 214);
constexpr Colour ENVELOPE_RANGE = rgb(232, 162, 60);
constexpr Colour LFO1_RANGE = rgb(76, 200, 224);
constexpr Colour LFO2_RANGE = rgb(224, 108, 154);

// Counts inner points only. Six of them part the cycle into seven segments, which is also the
// highest segment count from_block accepts.
constexpr std::size_t MAX_POINTS = 6;
// The ghosts sit at morphs 1/8 to 7/8, so the divisor 8 in ghost and in draw_static is this count
// plus one and has to change with it.
constexpr std::size_t GHOSTS = 7;
// The steps are divided by 24, one less than this count, so that the first lies at morph 0 and the
// last at exactly 1.
constexpr std::size_t PATH_STEPS = 25;
// Curves are drawn from 257 samples, the last one at the cycle's end.
constexpr std::size_t CURVE_SAMPLES = 257;
// One sample of a 4096-sample cycle, so that no segment is flattened for being narrow.
constexpr std::uint32_t PHASE_STEP = 1u << 20;

// How far an edge may lie from a whole device pixel and still count as on it.
constexpr float ALIGNED = 0.001f;

Colour colour_of(CurveId curve) { return curve == CurveId::B ? CURVE_B : CURVE_A; }

// Ghost k of seven, between A and B; the channels are kept as floats.
Colour ghost(std::size_t k) {
    // With k = 4 this gives 0.5, the colour halfway between A and B. draw_static divides k the
    // same way for the morph, so a ghost's colour tells its morph.
    const float t = static_cast<float>(k) / 8.0f;
    return {CURVE_A.r + (CURVE_B.r - CURVE_A.r) * t, CURVE_A.g + (CURVE_B.g - CURVE_A.g) * t,
            CURVE_A.b + (CURVE_B.b - CURVE_A.b) * t, 0.14f};
}

// The cap keeps loops over the inner points within six, whatever count the block holds.
std::size_t points_of(const OscPatch& block) { return std::min(block.points, MAX_POINTS); }

// The screen point of a curve position (u across the cycle, v the level).
std::pair<float, float> screen(const Rect& plot, float u, float v) {
    const auto [x, y] = editor::to_screen(plot, editor::Uv{u, v});
    return {x, y};
}

// The curve compiled at a morph, sampled across one whole cycle.
std::array<float, CURVE_SAMPLES> sampled(const OscPatch& block, float morph) {
    ec::LaneParams lane;
    lane.compute(block.curve_a, block.curve_b, block.points, PHASE_STEP, morph);
    std::array<float, CURVE_SAMPLES> samples{};
    for (std::size_t i = 0; i < CURVE_SAMPLES; ++i) {
        // Each step is 2^24, so 256 steps make the 2^32 of a whole cycle, and i = 128 lands on
        // 2^31, the middle. The last sample, i = 256, would be 2^32 itself, which wraps to 0 in 32
        // bits and would show the cycle's start. Working in 64 bits and capping at 0xFFFFFFFF
        // keeps it at the end.
        const std::uint64_t phase = std::uint64_t{i} << 24;
        samples[i] = lane.eval(static_cast<std::uint32_t>(std::min<std::uint64_t>(phase, 0xFFFFFFFFu)));
    }
    return samples;
}

// One device pixel wide.
draw::Stroke hairline(float sx) {
    draw::Stroke stroke;
    // The width is given before the transform scales it: at a scale of 2 it is 0.5, which comes
    // out as one pixel. The scale must not be zero.
    stroke.width = 1.0f / sx;
    stroke.miter_limit = 4.0f;
    stroke.cap = draw::Cap::Butt;
    stroke.join = draw::Join::Miter;
    return stroke;
}

// Unlike hairline, the width is in the control's own units, so the line grows with the scale.
draw::Stroke thick(float width) {
    draw::Stroke stroke;
    stroke.width = width;
    stroke.miter_limit = 4.0f;
    stroke.cap = draw::Cap::Butt;
    stroke.join = draw::Join::Miter;
    return stroke;
}

// A NaN or infinite value fails the comparison and so counts as not whole, which makes aligned
// refuse it.
bool near_whole(float v) { return std::fabs(v - numeric::round(v)) <= ALIGNED; }

// Where the control's rectangle lands in device pixels, when its edges sit on whole
// pixels: only then can its pixels be kept and put back unchanged.
struct Device {
    // The position is signed because a control may start left of or above the pixmap. The sizes
    // are at least 1 when they come from aligned.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

std::optional<Device> aligned(const Rect& rect, const Transform& t) {
    // Under a skew or rotation the control no longer covers an upright block of pixels, so there
    // is nothing to copy row by row.
    if (t.kx != 0.0f || t.ky != 0.0f) return std::nullopt;
    // At a scale of 1.5 with no shift, an x of 10 lands on 15 and passes, while an x of 11 lands
    // on 16.5 and is refused.
    const float x = rect.x * t.sx + t.tx, y = rect.y * t.sy + t.ty;
    const float w = rect.w * t.sx, h = rect.h * t.sy;
    if (!near_whole(x) || !near_whole(y) || !near_whole(w) || !near_whole(h)) return std::nullopt;
    // A size such as 0.0005 passes the test above as a whole 0, and a mirrored control has a
    // negative one. Both are turned away here, before the conversion to unsigned.
    if (!(w >= 1.0f) || !(h >= 1.0f)) return std::nullopt;
    return Device{numeric::round_i32(x), numeric::round_i32(y), numeric::round_u32(w), numeric::round_u32(h)};
}

// The rows of a device rectangle that lie in the pixmap: the columns [x0, x1) and the rows
// [y0, y1) of the pixmap, with the matching offset into the rectangle.
struct Overlap {
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // A rectangle wholly outside the pixmap gives an end at or before its start, so the test is
    // for less or equal and not for equality.
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Overlap overlap(const Device& d, PixmapView view) {
    // The far edge is summed in 64 bits, because a 32-bit position plus an unsigned size could
    // wrap.
    return {std::max<std::int64_t>(d.x, 0), std::min<std::int64_t>(std::int64_t{d.x} + d.w, view.width()),
            std::max<std::int64_t>(d.y, 0), std::min<std::int64_t>(std::int64_t{d.y} + d.h, view.height())};
}

// Puts the kept rows back, cut to the part inside the pixmap. The kept pixels must measure d.w by
// d.h with four bytes each, which holds because the key compares the device size. The bytes
// replace what is there and are not blended, as the kept picture already includes its background.
void copy_in(const Still& still, const Device& d, PixmapView view) {
    const Overlap o = overlap(d, view);
    if (o.empty()) return;
    const std::size_t stride = std::size_t{d.w} * 4;
    const std::size_t bytes = static_cast<std::size_t>(o.x1 - o.x0) * 4;
    for (std::int64_t y = o.y0; y < o.y1; ++y) {
        // The offset skips the rows and columns that were cut off. With d.x = -3, o.x0 is 0 and
        // each row is read from its fourth pixel, 12 bytes in.
        const std::size_t from = static_cast<std::size_t>(y - d.y) * stride + static_cast<std::size_t>(o.x0 - d.x) * 4;
        std::memcpy(view.row(static_cast<std::uint32_t>(y)).data() + o.x0 * 4, still.pixels.data() + from, bytes);
    }
}

// The device rectangle's pixels, when it lies wholly inside the pixmap.
std::optional<std::vector<std::uint8_t>> copy_out(const Device& d, PixmapView view) {
    // A picture cut by the pixmap's edge is refused, not kept in part. The key holds no position,
    // so a partial copy could later be put back where the missing pixels are in view.
    if (d.x < 0 || d.y < 0 || std::int64_t{d.x} + d.w > view.width() || std::int64_t{d.y} + d.h > view.height()) {
        return std::nullopt;
    }
    const std::size_t stride = std::size_t{d.w} * 4;
    // Rows are packed without padding, d.w * 4 bytes each, which is the stride copy_in reads them
    // with.
    std::vector<std::uint8_t> pixels(stride * d.h);
    for (std::uint32_t y = 0; y < d.h; ++y) {
        const auto row = view.row(static_cast<std::uint32_t>(d.y) + y);
        std::memcpy(pixels.data() + y * stride, row.data() + std::size_t(d.x) * 4, stride);
    }
    return pixels;
}

// The disc of a handle, nothing for a position that is not finite.
void discs(PixmapView view, Colour colour, const Transform& transform, const Rect& plot, std::span<const editor::Uv> at,
           float radius) {
    for (const editor::Uv& h : at) {
        const auto [x, y] = screen(plot, h.u, h.v);
        displays::disc(view, colour, transform, x, y, radius);
    }
}

}  // namespace

// Unpacks one oscillator's part of the engine's frame. Each segment gives a handle at its start,
// and a last handle closes the cycle, so three segments give four handles.
Live Live::from_block(std::span<const float> block, bool sounding) {
    base::error::check(block.size() >= eb::FRAME_OSC_BLOCK, "an oscillator's frame block holds 786 values");
    Live live;
    std::copy_n(block.begin() + eb::BLOCK_CURVE, FRAME_SAMPLES, live.display.begin());
    // The lane's segment count; a count the engine never sends still gives one to seven.
    const std::size_t count = std::clamp<std::size_t>(numeric::to_usize(block[eb::BLOCK_COUNT]), 1, 7);
    for (std::size_t i = 0; i < count; ++i) {
        live.handles.push_back({block[eb::BLOCK_STARTS + i], block[eb::BLOCK_POINTS + i]});
    }
    // The end of the cycle has no start value of its own: its place is fixed at 1, and its level
    // is the one stored after those of the segments.
    live.handles.push_back({1.0f, block[eb::BLOCK_POINTS + count]});
    // The spread stays empty unless the flag is set, and draw_live takes that as the sign to leave
    // out the dashed traces. The low edge goes first and the high edge second.
    if (block[eb::BLOCK_SPREAD_FLAG] > 0.5f) {
        auto& spread = live.spread.emplace();
        std::copy_n(block.begin() + eb::BLOCK_SPREAD_LOW, FRAME_SAMPLES, spread.first.begin());
        std::copy_n(block.begin() + eb::BLOCK_SPREAD_HIGH, FRAME_SAMPLES, spread.second.begin());
    }
    live.morph = block[eb::BLOCK_MORPH];
    live.sounding = sounding;
    return live;
}

CurveEditor::CurveEditor(curve_state::SharedCurveState state)
    : state_(std::move(state)), lettering_(lettering::Lettering::shared()) {}

// Returns true when something draw shows has changed. The model and the record are compared first,
// and their result is passed on by each early return of the live part, so an edit is still
// reported when no new frame has come.
bool CurveEditor::update(const EditorState& state) {
    // Runs before the snapshot is taken, so that what it changes in the shared record counts in
    // this same update.
    displays::follow_osc_tab(state, state_);

    const std::array<OscPatch, 2> blocks = editor::closed_blocks(state.model.values);
    bool changed = false;
    if (!blocks_ || *blocks_ != blocks) {
        blocks_ = blocks;
        changed = true;
    }

    {
        // The record is borrowed just long enough to copy these fields. draw and text read the
        // snapshot and need no borrow of their own.
        const auto s = state_.borrow();
        const Snapshot now{s->selected_segment, s->hover_target, s->shown_osc, s->edited_curve, s->drag_target};
        if (now != snapshot_) {
            snapshot_ = now;
            changed = true;
        }
    }

    const auto& live = state.live;
    if (live.frame_sequence == frame_sequence_) return changed;
    // The number is stored before the frame is examined, so a frame that is too short or the same
    // as the last is looked at once and not on each update.
    frame_sequence_ = live.frame_sequence;
    if (live.frame.size() < eb::FRAME_LEN) return changed;
    const std::span<const float> frame(live.frame.data(), eb::FRAME_LEN);
    // The size test must come first: frame_ is empty until the first whole frame, and std::equal
    // would read past its end.
    if (frame_.size() == eb::FRAME_LEN && std::equal(frame.begin(), frame.end(), frame_.begin())) return changed;
    frame_.assign(frame.begin(), frame.end());
    // One flag at the head of the frame serves both oscillators.
    const bool sounding = frame[0] > 0.5f;
    for (std::size_t o = 0; o < live_.size(); ++o) {
        // The blocks lie one after the other, so oscillator 1 starts one block length after
        // oscillator 0. Both are unpacked, not just the shown one, so switching oscillators needs
        // no new frame.
        live_[o] = Live::from_block(frame.subspan(eb::FRAME_OSC_FIRST + o * eb::FRAME_OSC_BLOCK, eb::FRAME_OSC_BLOCK),
                                    sounding);
    }
    return true;
}

// The static part goes through the kept picture, and the rest is painted anew on each call. The
// order decides what covers what: the handles lie over the live traces, and the strip and text
// come last.
void CurveEditor::draw(PixmapView view, const Rect& rect, const Transform& transform,
                       const velloquine_core::widget::ControlState&) {
    if (!blocks_) return;
    base::error::check(snapshot_.osc < 2, "the shown oscillator is 0 or 1");
    const OscPatch& block = (*blocks_)[snapshot_.osc];
    const Rect plot = editor::plot_of(rect);

    const std::optional<Device> device = aligned(rect, transform);
    {
        auto still = still_.borrow_mut();
        std::optional<StillKey> key;
        if (device) {
            // Holds what draw_static depends on: the block, the edited curve, the selection, the
            // size and the scale. Something new that draw_static reads has to join the key, or an
            // outdated picture would be put back. The position is left out, so a control that
            // moved by whole pixels can still use its picture.
            key = StillKey{block,  snapshot_.osc, snapshot_.edited, snapshot_.selected, rect.w,
                           rect.h, transform.sx,  transform.sy,     device->w,          device->h};
        }
        if (key && *still && (*still)->key == *key) {
            copy_in(**still, *device, view);
        } else {
            draw_static(view, plot, transform, block);
            std::optional<std::vector<std::uint8_t>> pixels;
            // The copy has to be taken here, before the live parts are painted, or they would be
            // frozen into the kept picture.
            if (key) pixels = copy_out(*device, view);
            if (pixels) {
                *still = Still{*key, std::move(*pixels)};
            } else {
                // With edges off the pixel grid, or a control partly outside the pixmap, nothing
                // is kept and the next draw paints the static part again.
                still->reset();
            }
        }
    }

    const std::optional<Live>& live = live_[snapshot_.osc];
    if (live) draw_live(view, plot, rect, transform, block, *live);
    draw_handles(view, plot, transform, block);
    draw_strip(view, plot, rect, transform, block, live);
    lettering_.draw(view, text(), PALE, transform, plot.x, rect.y + 12.0f, 0.0f, 8.0f);
}

void CurveEditor::draw_static(PixmapView view, const Rect& plot, const Transform& transform,
                              const OscPatch& block) const {
    const std::size_t n = points_of(block);
    const ec::Curve& edited = editor::curve_of(block, snapshot_.edited);
    const std::vector<float> bounds = editor::bounds(edited, block.points);

    // n inner points make n + 1 segments, numbered 0 to n, so a selection equal to n is the last
    // segment and still valid. A higher one, left from a curve with more points, is not drawn.
    if (snapshot_.selected && *snapshot_.selected <= n) {
        const std::size_t s = *snapshot_.selected;
        const float x0 = plot.x + bounds[s] * plot.w, x1 = plot.x + bounds[s + 1] * plot.w;
        // Points that share a place make a segment of no width. It still gets half a unit, so the
        // selection stays visible.
        draw::fill_rect(view, Rect{x0, plot.y, std::max(x1 - x0, 0.5f), plot.h}, draw::Paint::solid(SELECTION),
                        transform);
    }

    const draw::Paint grid = draw::Paint::solid(GRID);
    const draw::Stroke hair = hairline(transform.sx);
    const float right = plot.x + plot.w;
    for (const float level : {-1.0f, 0.0f, 1.0f}) {
        const float y = screen(plot, 0.0f, level).second;
        editor::line(view, grid, hair, transform, plot.x, y, right, y);
    }
    // Only the inner bounds get a line; the cycle's two ends, at index 0 and n + 1, get none.
    for (std::size_t i = 1; i <= n; ++i) {
        const float x = plot.x + bounds[i] * plot.w;
        editor::line(view, grid, hair, transform, x, plot.y, x, plot.y + plot.h);
    }

    for (std::size_t k = 1; k <= GHOSTS; ++k) {
        const auto samples = sampled(block, static_cast<float>(k) / 8.0f);
        editor::polyline(view, ghost(k), transform, plot, samples, 1.0f);
    }

    // Where each point travels as the morph goes from A to B.
    std::vector<std::vector<editor::Uv>> steps;
    steps.reserve(PATH_STEPS);
    for (std::size_t j = 0; j < PATH_STEPS; ++j) {
        const float t = static_cast<float>(j) / 24.0f;
        // Outer index the morph step, inner index the handle. The loop below reads it the other
        // way round to make one path for each handle, which relies on the same number of handles
        // at each step.
        steps.push_back(editor::handles(editor::morphed(block.curve_a, block.curve_b, t), block.points));
    }
    draw::Stroke dashed = thick(1.0f);
    dashed.dash = {1.5f, 2.5f};
    const draw::Paint pale = draw::Paint::solid(with_alpha(PALE, 0.35f));
    for (std::size_t i = 0; i < steps.front().size(); ++i) {
        draw::Path path;
        for (std::size_t j = 0; j < PATH_STEPS; ++j) {
            const auto [x, y] = screen(plot, steps[j][i].u, steps[j][i].v);
            if (j == 0) {
                path.move_to(x, y);
            } else {
                path.line_to(x, y);
            }
        }
        draw::stroke_path(view, path, dashed, pale, transform);
    }

    const bool b = snapshot_.edited == CurveId::B;
    const CurveId other = b ? CurveId::A : CurveId::B;
    // Morph 0 is pure A and morph 1 pure B. With B edited, the other curve is therefore sampled at
    // 0 and the edited one at 1. The edited curve comes last and thicker, so it lies on top where
    // the two cross.
    editor::polyline(view, with_alpha(colour_of(other), 0.45f), transform, plot, sampled(block, b ? 0.0f : 1.0f), 1.0f);
    editor::polyline(view, colour_of(snapshot_.edited), transform, plot, sampled(block, b ? 1.0f : 0.0f), 1.6f);
}

// Paints what the engine last reported: the spread's edges underneath, then the signal, then the
// discs. Sound adds a glow and more opacity; silence leaves a fainter plain line.
void CurveEditor::draw_live(PixmapView view, const Rect& plot, const Rect& rect, const Transform& transform,
                            const OscPatch& block, const Live& live) {
    if (live.spread) {
        const TraceStyle dashed{tamrix_ui::trace::Dash{4.0f, 3.0f}, std::nullopt, 0.6f, 1.2f, LIVE_RGB};
        // Both edges of the spread go through trace slot 0 in turn, while the signal has slot 1 to
        // itself.
        trace(view, plot, rect, transform, live.spread->first, dashed, 0);
        trace(view, plot, rect, transform, live.spread->second, dashed, 0);
    }
    const TraceStyle display =
        live.sounding ? TraceStyle{std::nullopt, tamrix_ui::trace::Glow{2.5f, 2.0f, 0.75f, 0.3f}, 0.95f, 1.3f, LIVE_RGB}
                      : TraceStyle{std::nullopt, std::nullopt, 0.55f, 1.3f, LIVE_RGB};
    trace(view, plot, rect, transform, live.display, display, 1);

    const Colour disc_colour = with_alpha(LIVE, live.sounding ? 0.95f : 0.55f);
    if (live.sounding) {
        discs(view, disc_colour, transform, plot, live.handles, 2.5f);
    } else {
        // In silence the discs are worked out from the model's own curves at the live morph, not
        // taken from the frame, so they follow an edit at once. The morph is held to 0..1 to stay
        // between A and B.
        const float t = numeric::clamp(live.morph, 0.0f, 1.0f);
        discs(view, disc_colour, transform, plot,
              editor::handles(editor::morphed(block.curve_a, block.curve_b, t), block.points), 2.5f);
    }
}

void CurveEditor::draw_handles(PixmapView view, const Rect& plot, const Transform& transform,
                               const OscPatch& block) const {
    const bool b = snapshot_.edited == CurveId::B;
    const CurveId other = b ? CurveId::A : CurveId::B;
    // The other curve's handles are small discs painted first, so the edited curve's squares cover
    // them where they meet.
    discs(view, with_alpha(colour_of(other), 0.6f), transform, plot,
          editor::handles(editor::curve_of(block, other), block.points), 2.0f);

    const std::optional<editor::Target>& active = snapshot_.active();
    const Colour colour = colour_of(snapshot_.edited);
    const auto handles = editor::handles(editor::curve_of(block, snapshot_.edited), block.points);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const auto [px, py] = screen(plot, handles[i].u, handles[i].v);
        const auto halo = editor::halo(plot, block, snapshot_.edited, i);
        // The active target may be absent or of another kind. Both cases give a null pointer here,
        // which the next line tests before reading the handle.
        const auto* walk = active ? std::get_if<editor::Walk>(&*active) : nullptr;
        const bool box_active = walk != nullptr && walk->handle == i;
        // The box appears when the handle has a walk in either direction. Being the active target
        // is enough as well, even with both walks at zero.
        if (halo.segment_walk > 0.0f || halo.y_walk > 0.0f || box_active) {
            const Rect box{px - halo.half_width, py - halo.half_height, 2.0f * halo.half_width,
                           2.0f * halo.half_height};
            draw::fill_rect(view, box, draw::Paint::solid(with_alpha(colour, box_active ? 0.25f : 0.08f)), transform);
            draw::Path outline;
            outline.move_to(box.x, box.y);
            outline.line_to(box.x + box.w, box.y);
            outline.line_to(box.x + box.w, box.y + box.h);
            outline.line_to(box.x, box.y + box.h);
            outline.close();
            draw::stroke_path(view, outline, hairline(transform.sx),
                              draw::Paint::solid(with_alpha(colour, box_active ? 0.8f : 0.3f)), transform);
        }
        const auto* point = active ? std::get_if<editor::Point>(&*active) : nullptr;
        // The square grows from 5 to 7 units when its point is the active target. Half the side is
        // taken off both ways, so it stays centred on the handle.
        const float side = point != nullptr && point->handle == i ? 7.0f : 5.0f;
        draw::fill_rect(view, Rect{px - side / 2.0f, py - side / 2.0f, side, side}, draw::Paint::solid(colour),
                        transform);
    }
}

// Lays the morph range 0..1 across the plot's width, A on the left and B on the right, with the
// three modulation ranges as bars at separate heights around the middle line.
void CurveEditor::draw_strip(PixmapView view, const Rect& plot, const Rect& rect, const Transform& transform,
                             const OscPatch& block, const std::optional<Live>& live) const {
    const float y = rect.y, right = plot.x + plot.w, m = block.morph;
    // Holds a value to the strip's ends: a morph of 0.9 with a depth of 0.2 reaches 1.1, and its
    // bar stops at B.
    const auto along = [&](float v) { return plot.x + numeric::clamp(v, 0.0f, 1.0f) * plot.w; };

    editor::line(view, draw::Paint::solid(GRID), hairline(transform.sx), transform, plot.x, y + 24.0f, right,
                 y + 24.0f);
    lettering_.draw(view, "A", CURVE_A, transform, plot.x - 9.0f, y + 27.0f, 0.0f, 7.0f);
    lettering_.draw(view, "B", CURVE_B, transform, right + 3.0f, y + 27.0f, 0.0f, 7.0f);

    const auto range = [&](float lo, float hi, float at, Colour colour) {
        // Leaves out a bar for a source with no depth. Written as a negated test, it also drops a
        // range that is NaN.
        if (!(hi - lo > 0.0001f)) return;
        editor::line(view, draw::Paint::solid(colour), thick(2.0f), transform, along(lo), at, along(hi), at);
    };
    // The envelope moves the morph to one side only, and a negative amount swaps the ends: 0.5
    // with -0.3 runs from 0.2 to 0.5.
    range(numeric::min(m, m + block.morph_env), numeric::max(m, m + block.morph_env), y + 20.0f, ENVELOPE_RANGE);
    // An LFO swings to both sides, so only the size of its depth counts: 0.5 with 0.2 or -0.2 runs
    // from 0.3 to 0.7.
    range(m - std::fabs(block.morph_lfo1), m + std::fabs(block.morph_lfo1), y + 24.0f, LFO1_RANGE);
    range(m - std::fabs(block.morph_lfo2), m + std::fabs(block.morph_lfo2), y + 28.0f, LFO2_RANGE);

    const float set = along(m);
    editor::line(view, draw::Paint::solid(PALE), thick(1.5f), transform, set, y + 18.0f, set, y + 30.0f);

    // There is no live marker until update has taken in a first whole frame; the set morph's line
    // above is drawn regardless.
    if (live) {
        const float x = along(live->morph);
        draw::Path marker;
        marker.move_to(x, y + 31.0f);
        marker.line_to(x - 3.5f, y + 36.0f);
        marker.line_to(x + 3.5f, y + 36.0f);
        marker.close();
        draw::fill_path(view, marker, draw::Paint::solid(LIVE), transform);
    }
}

// Turns samples into device pixels itself, since the trace's draw is given finished points and no
// transform. The slot, 0 or 1, picks one of the trace objects kept between draws.
void CurveEditor::trace(PixmapView view, const Rect& plot, const Rect& rect, const Transform& transform,
                        std::span<const float> samples, const TraceStyle& style, std::size_t slot) {
    base::error::check_index(slot, 2);
    const float sx = transform.sx, sy = transform.sy;
    std::array<tamrix_ui::trace::Point, FRAME_SAMPLES> points{};
    const std::size_t count = std::min(samples.size(), FRAME_SAMPLES);
    for (std::size_t i = 0; i < count; ++i) {
        // A level of 1 lies on the plot's top edge and -1 on its bottom edge. The limit of 1.2
        // lets an overshoot show up to a tenth of the plot's height beyond them.
        const float v = numeric::clamp(samples[i], -1.2f, 1.2f);
        // Dividing by the full count puts the last sample one step short of the right edge, unlike
        // the 257 samples of the drawn curves, which include the end.
        const float u = static_cast<float>(i) / static_cast<float>(FRAME_SAMPLES);
        points[i] = {sx * (plot.x + u * plot.w) + transform.tx,
                     sy * (plot.y + (1.0f - v) * 0.5f * plot.h) + transform.ty};
    }
    // to_physical gets the scale alone, so the transform's shift is added afterwards, rounded to
    // keep the clip on whole pixels.
    velloquine_core::geom::PixelRect clip = rect.to_physical(sx);
    clip.x = numeric::to_i32(static_cast<double>(clip.x) + numeric::round(transform.tx));
    clip.y = numeric::to_i32(static_cast<double>(clip.y) + numeric::round(transform.ty));
    auto traces = traces_.borrow_mut();
    (*traces)[slot].draw(view, std::span<const tamrix_ui::trace::Point>(points.data(), count), style, clip, sx);
}

// Describes the active target when there is one, and otherwise sums up the view, for instance "OSC
// 1   EDIT A   3 POINTS" for oscillator 0. Empty before the first update.
std::string CurveEditor::text() const {
    if (!blocks_) return {};
    const OscPatch& block = (*blocks_)[std::min<std::uint32_t>(snapshot_.osc, 1)];
    const bool b = snapshot_.edited == CurveId::B;
    if (const auto& active = snapshot_.active())
        return editor::say(*active, snapshot_.edited, block, snapshot_.selected);
    const std::size_t n = points_of(block);
    // Only a count of exactly one drops the S, so none reads "0 POINTS".
    return "OSC " + std::to_string(snapshot_.osc + 1) + "   EDIT " + (b ? "B" : "A") + "   " + std::to_string(n) +
           " POINT" + (block.points == 1 ? "" : "S");
}

// Empty until the first whole frame. The reference points into the editor, so a later update
// changes what it shows.
const std::optional<Live>& CurveEditor::live(std::size_t osc) const {
    base::error::check_index(osc, live_.size());
    return live_[osc];
}

// The key of the kept static picture, as a copy, or nothing when the last draw could not keep one.
std::optional<StillKey> CurveEditor::still_key() const {
    const auto still = still_.borrow();
    if (!*still) return std::nullopt;
    return (*still)->key;
}

}  // namespace lumintrope::curve_editor
