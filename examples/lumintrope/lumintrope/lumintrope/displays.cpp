/*
 * Puts widgets on the faceplate's controls and works out on a tick whether they need drawing
 * again. install ties the widgets to control ids and hands the shared record to those that depend
 * on the oscillator or curve being edited. Glass, LampKey and Morphs call follow_osc_tab at the
 * start of update, so a change of tab reaches the record before a lamp or readout is computed from
 * it. An update then derives its values from the model, the record or the engine values, keeps
 * them and reports whether they moved; draw paints from what was kept. The reduction bar also
 * depends on the time between ticks.
 */
#include "lumintrope/displays.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope/curve_editor.hpp"
#include "lumintrope/palette.hpp"
#include "lumintrope_art/paint.hpp"
#include "lumintrope_engine/params.hpp"
#include "tamrix_ui/scope.hpp"
#include "velloquine/editor/live.hpp"

namespace lumintrope::displays {

namespace {

namespace ep = lumintrope_engine::params;
namespace draw = velloquine_core::draw;
namespace vcl = velloquine_core::layout;
using velloquine::editor::EditorState;
using velloquine_model::model::Model;

// These ids have to name controls of the faceplate's layout, because install attaches widgets and
// the meter source by number alone.
constexpr vcl::ControlId SEED = 5;
constexpr vcl::ControlId EDIT_A = 9;
constexpr vcl::ControlId EDIT_B = 10;
constexpr vcl::ControlId POINTS = 12;
constexpr vcl::ControlId CLOSED = 14;
// The first of five shape keys in a row: install adds 0 to 4, giving ids 15 to 19, right up to the
// editor's 20.
constexpr vcl::ControlId SHAPE_0 = 15;
constexpr vcl::ControlId EDITOR = 20;
constexpr vcl::ControlId MORPHS = 21;
constexpr vcl::ControlId SCOPE = 61;
constexpr vcl::ControlId OUTPUT = 65;
constexpr vcl::ControlId GAIN_REDUCTION = 66;

// The page group whose pages are the two oscillators.
constexpr std::size_t OSC_GROUP = 1;

// Engine values: the limiter's gain change in dB, then the live morphs.
constexpr std::size_t GAIN_CHANGE = 0;
// Oscillator 2's live morph is read from the next slot, 7.
constexpr std::size_t LIVE_MORPH_1 = 6;

using palette::CURVE_A;
using palette::CURVE_B;
using palette::LIVE;
using palette::rgb;

constexpr Colour READOUT = rgb(216, 242, 228);
constexpr Colour LABEL_DIM = rgb(154, 146, 132);
constexpr Colour TRACK = rgb(58, 64, 62);
// The same amber as the output meter's −6 dB stop.
constexpr Colour REDUCTION = rgb(232, 162, 60);

std::uint32_t osc_param(std::uint32_t osc, ep::OscForm form) {
    return static_cast<std::uint32_t>(ep::Param::of(static_cast<std::uint8_t>(osc), form).index());
}

// Checks the id before indexing and returns the stored float as it is; callers truncate it or
// compare it to get a count or a flag.
float value_of(const Model& model, std::uint32_t param) {
    base::error::check_index(param, model.values.size());
    return model.values[param];
}

// The selected segment's Shape parameter (edited curve, shown oscillator), when the
// selection lies within the shown oscillator's points, as the shape keys act on it.
std::optional<std::uint32_t> selected_shape(const curve_state::CurveEditorState& s, const Model& model) {
    if (!s.selected_segment) return std::nullopt;
    const std::uint32_t points = base::numeric::to_u32(value_of(model, osc_param(s.shown_osc, ep::OscForm::Points)));
    // Points split the curve into one more segment than there are points, so with 3 points
    // segments 0 to 3 pass and 4 does not. A selection left over from a higher point count
    // therefore lights no shape lamp.
    if (*s.selected_segment > std::min<std::uint32_t>(points, 6)) return std::nullopt;
    return static_cast<std::uint32_t>(ep::Param::of(static_cast<std::uint8_t>(s.shown_osc), s.edited_curve,
                                                    ep::CurveForm::SegShape,
                                                    static_cast<std::uint8_t>(*s.selected_segment))
                                          .index());
}

// Live morphs move in small steps; a 1/200 grid keeps their jitter from redrawing.
float morph_step(float v) { return base::numeric::round(v * 200.0f) / 200.0f; }

// Where 0..1 lies along a track; beyond it (or NaN) the nearer end.
float along(float v) { return base::numeric::max(base::numeric::min(v, 1.0f), 0.0f); }

// Butt caps end the stroke exactly at the given points, so the live part of a morph track stops at
// its position and not half a line width past it.
void stroke_line(PixmapView view, const Transform& transform, float x0, float y0, float x1, float y1, float width,
                 Colour colour) {
    draw::Path path;
    path.move_to(x0, y0);
    path.line_to(x1, y1);
    draw::Stroke stroke;
    stroke.width = width;
    stroke.miter_limit = 4.0f;
    stroke.cap = draw::Cap::Butt;
    stroke.join = draw::Join::Miter;
    draw::stroke_path(view, path, stroke, draw::Paint::solid(colour), transform);
}

// The closure keeps copies of the arguments and copies them again into each widget it makes, so
// one factory can be called many times and does not depend on install's locals.
template <typename Widget, typename... Args>
velloquine::editor::WidgetFactory factory(Args... args) {
    return [args...](const EditorState&) { return std::make_unique<Widget>(args...); };
}

}  // namespace

velloquine_core::meter_scope::MeterStyle output_meter_style() {
    velloquine_core::meter_scope::MeterStyle style;
    style.background = draw::Colour::rgba8(20, 18, 19, 255);
    style.hold = 1500.0;
    style.min = -60.0f;
    style.max = 0.0f;
    style.gap = 1.0f;
    style.stops = {
        velloquine_core::meter_scope::ColourStop{-30.0f, draw::Colour::rgba8(106, 72, 28, 255)},
        velloquine_core::meter_scope::ColourStop{-6.0f, draw::Colour::rgba8(232, 162, 60, 255)},
        velloquine_core::meter_scope::ColourStop{-0.1f, draw::Colour::rgba8(255, 106, 58, 255)},
    };
    style.unlit = 0.18f;
    style.fall = 24.0f;
    style.hold_decay = 24.0f;
    // Over the 60 dB range, 22 segments are about 2.7 dB each.
    style.segments = 22;
    return style;
}

void install(EditorState& state, const curve_state::SharedCurveState& shared) {
    using curve_state::CurveEditorState;
    using curve_state::CurveId;
    state.set_widget(EDITOR, factory<curve_editor::CurveEditor>(shared));
    // The inner lambda takes the curve by value because the predicate runs on later ticks, after
    // this helper has returned.
    const auto edits = [](CurveId curve) {
        return LampKey::Lit([curve](const CurveEditorState& s, const Model&) { return s.edited_curve == curve; });
    };
    state.set_widget(EDIT_A, factory<LampKey>(shared, edits(CurveId::A)));
    state.set_widget(EDIT_B, factory<LampKey>(shared, edits(CurveId::B)));
    state.set_widget(CLOSED, factory<LampKey>(shared, LampKey::Lit([](const CurveEditorState& s, const Model& m) {
                                                  // The flag is stored as a float with 0.5 as its
                                                  // threshold; a NaN leaves the lamp dark.
                                                  return value_of(m, osc_param(s.shown_osc, ep::OscForm::Closed)) >=
                                                         0.5f;
                                              })));
    for (std::uint32_t k = 0; k < 5; ++k) {
        state.set_widget(static_cast<vcl::ControlId>(SHAPE_0 + k),
                         factory<LampKey>(shared, LampKey::Lit([k](const CurveEditorState& s, const Model& m) {
                                              // Without a selection inside the present points
                                              // there is no parameter, and the five shape lamps
                                              // stay dark. Otherwise the truncated shape value
                                              // picks the one lamp whose k it equals.
                                              const auto param = selected_shape(s, m);
                                              return param && base::numeric::to_u32(value_of(m, *param)) == k;
                                          })));
    }
    state.set_widget(
        POINTS, factory<Glass>(shared, Glass::Formatter([](const CurveEditorState& s, const EditorState& e) {
                                   return points_text(value_of(e.model, osc_param(s.shown_osc, ep::OscForm::Points)));
                               })));
    state.set_widget(
        SEED, factory<Glass>(shared, Glass::Formatter([](const CurveEditorState&, const EditorState& e) {
                                 return seed_text(value_of(e.model, static_cast<std::uint32_t>(ep::Global::Seed)));
                             })));
    state.set_widget(MORPHS, factory<Morphs>(shared));
    state.set_widget(GAIN_REDUCTION, [](const EditorState&) { return std::make_unique<GrMeter>(); });
    // Every view's meters take their style from here, so it is set before any is built.
    state.live.meter_style = output_meter_style();
    state.set_meter_source(OUTPUT, std::nullopt);
    state.set_widget(SCOPE, [](const EditorState&) { return std::make_unique<tamrix_ui::scope::Scope>(); });
}

void follow_osc_tab(const EditorState& state, const curve_state::SharedCurveState& shared) {
    // The check has to come first, since the next line indexes the second page group.
    base::error::check(state.shown_pages.size() > OSC_GROUP, "the faceplate has an \"osc\" page group");
    // Any page but the first counts as oscillator 1, so the index stays within the two
    // oscillators.
    const std::uint32_t osc = state.shown_pages[OSC_GROUP] == 0 ? 0u : 1u;
    // Several widgets call this on a tick; the first after a switch does the work and the others
    // return here, which also keeps the selection while the tab stays put. The read borrow ends
    // with the condition, before the writable one is taken.
    if (shared.borrow()->shown_osc == osc) return;
    auto s = shared.borrow_mut();
    s->shown_osc = osc;
    s->selected_segment.reset();
}

void lamp(PixmapView view, const Rect& rect, bool lit, const Transform& transform) {
    // The painter of the faceplate's key frames, so a lamp key and its frame always match.
    lumintrope_art::paint::lamp(view, rect, lit, transform);
}

void disc(PixmapView view, Colour colour, const Transform& transform, float cx, float cy, float r) {
    lumintrope_art::paint::disc(view, colour, transform, cx, cy, r);
}

std::string seed_text(float seed) {
    char buffer[16];
    // An unsigned 32-bit number has at most ten digits, so it fits the 16 bytes with its
    // terminator: 42 gives "00000042". The max guards the length against snprintf's negative error
    // result.
    const int n = std::snprintf(buffer, sizeof buffer, "%08u", static_cast<unsigned>(base::numeric::to_u32(seed)));
    return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

std::string points_text(float points) {
    char buffer[32];
    // The shortest form of a float is far below 32 characters, so the conversion cannot run out of
    // room. to_chars writes no terminator, hence the string is built from the end pointer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, points);
    return std::string(buffer, end);
}

// --- Glass -----------------------------------------------------------------------------

Glass::Glass(curve_state::SharedCurveState shared, Formatter formatter)
    : shared_(std::move(shared)), formatter_(std::move(formatter)), lettering_(lettering::Lettering::shared()) {}

bool Glass::update(const EditorState& state) {
    follow_osc_tab(state, shared_);
    // The text is rebuilt on each call, and comparing it with the kept one decides about the
    // redraw, so a formatter may depend on anything in the record or the editor state.
    std::string text = formatter_(*shared_.borrow(), state);
    if (text == text_) return false;
    text_ = std::move(text);
    return true;
}

void Glass::draw(PixmapView view, const Rect& rect, const Transform& transform, const ControlState&) {
    // The lettering follows the control's height up to 12 units: a height of 20 gives 11, and from
    // about 22 on it stays at 12. The baseline sits 0.36 of that size below the centre, which puts
    // the digits near the middle.
    const float size = std::min(0.55f * rect.h, 12.0f);
    lettering_.draw(view, text_, READOUT, transform, rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f + 0.36f * size,
                    0.5f, size);
}

// --- LampKey ---------------------------------------------------------------------------

LampKey::LampKey(curve_state::SharedCurveState shared, Lit lit) : shared_(std::move(shared)), lit_fn_(std::move(lit)) {}

bool LampKey::update(const EditorState& state) {
    follow_osc_tab(state, shared_);
    const bool lit = lit_fn_(*shared_.borrow(), state.model);
    // The empty optional makes the first update report a change even when the lamp is dark.
    const bool changed = !lit_ || *lit_ != lit;
    lit_ = lit;
    return changed;
}

void LampKey::draw(PixmapView view, const Rect& rect, const Transform& transform, const ControlState& state) {
    lamp(view, rect, lit_.value_or(false), transform);
    // The pressed state is a faint white veil over the whole key, drawn after the lamp so that it
    // covers it too.
    if (state.pressed) draw::fill_rect(view, rect, draw::Paint::solid(rgb(255, 255, 255, 0.06f)), transform);
}

// --- Morphs ----------------------------------------------------------------------------

Morphs::Morphs(curve_state::SharedCurveState shared)
    : shared_(std::move(shared)), lettering_(lettering::Lettering::shared()) {}

bool Morphs::update(const EditorState& state) {
    follow_osc_tab(state, shared_);
    const auto& engine = state.live.engine_values;
    // Set values are compared exactly, while live ones are first put on the 0.005 grid: 0.5012 and
    // 0.4991 both become 0.5 and cause no redraw.
    const Values now = {value_of(state.model, osc_param(0, ep::OscForm::Morph)), morph_step(engine[LIVE_MORPH_1]),
                        value_of(state.model, osc_param(1, ep::OscForm::Morph)), morph_step(engine[LIVE_MORPH_1 + 1])};
    // The shown oscillator belongs to the comparison because draw brightens its label.
    const std::uint32_t osc = shared_.borrow()->shown_osc;
    // Plain float equality: a NaN is never equal, so it always redraws.
    const bool same = values_ && std::equal(now.begin(), now.end(), values_->begin()) && osc == shown_osc_;
    values_ = now;
    shown_osc_ = osc;
    return !same;
}

void Morphs::draw(PixmapView view, const Rect& rect, const Transform& transform, const ControlState&) {
    if (!values_) return;
    // The margins leave room for the label and the A on the left and the B on the right: a control
    // 200 wide gets a track of 124.
    const float x0 = rect.x + 58.0f, x1 = rect.x + rect.w - 18.0f, length = x1 - x0;
    for (std::uint32_t i = 0; i < 2; ++i) {
        // The two tracks lie at 30% and 70% of the height.
        const float cy = rect.y + (0.3f + 0.4f * static_cast<float>(i)) * rect.h;
        const float set = (*values_)[2 * i], live = (*values_)[2 * i + 1];
        const std::string label = "OSC " + std::to_string(i + 1);
        lettering_.draw(view, label, i == shown_osc_ ? READOUT : LABEL_DIM, transform, rect.x + 8.0f, cy + 3.0f, 0.0f,
                        7.5f);
        lettering_.draw(view, "A", CURVE_A, transform, x0 - 9.0f, cy + 3.0f, 0.0f, 7.0f);
        lettering_.draw(view, "B", CURVE_B, transform, x1 + 5.0f, cy + 3.0f, 0.0f, 7.0f);
        stroke_line(view, transform, x0, cy, x1, cy, 1.4f, TRACK);
        const float live_x = x0 + along(live) * length;
        stroke_line(view, transform, x0, cy, live_x, cy, 1.4f, palette::with_alpha(LIVE, 0.6f));
        const float set_x = x0 + along(set) * length;
        stroke_line(view, transform, set_x, cy - 4.0f, set_x, cy + 4.0f, 1.2f, CURVE_A);
        // Drawn last, so the live disc stays visible where it meets the tick of the set value.
        disc(view, LIVE, transform, live_x, cy, 3.5f);
    }
}

// --- GrMeter ---------------------------------------------------------------------------

bool GrMeter::update(const EditorState& state) {
    const double now = state.tick_time;
    // A NaN gain change counts as no reduction.
    const float target = base::numeric::max(-state.live.engine_values[GAIN_CHANGE], 0.0f);
    float fallen = shown_;
    if (last_time_) {
        // A clock that steps back counts as no time passed; otherwise the negative span would
        // raise the bar.
        const double elapsed = base::numeric::max(now - *last_time_, 0.0);
        // At 60 dB per second, 50 ms takes off 3 dB, so 10 dB falls to 7.
        fallen = base::numeric::narrow(static_cast<double>(shown_) - elapsed / 1000.0 * 60.0);
    }
    // Taking the larger of the two gives the instant rise and the slow fall: with 7 left from the
    // fall, a target of 9 shows 9 at once and a target of 2 shows 7.
    shown_ = base::numeric::max(fallen, target);
    last_time_ = now;
    // Moves below 0.05 dB are not worth a redraw; they add up until one is.
    if (!(std::fabs(shown_ - drawn_) >= 0.05f)) return false;
    drawn_ = shown_;
    return true;
}

void GrMeter::draw(PixmapView view, const Rect& rect, const Transform& transform, const ControlState&) {
    // The value last reported, not the one since: a frame drawn only where damaged must
    // match a full redraw of the same state.
    const float a = base::numeric::clamp(drawn_ / 20.0f, 0.0f, 1.0f);
    if (!(a > 0.0f)) return;
    draw::fill_rect(view, Rect{rect.x, rect.y, rect.w, a * rect.h}, draw::Paint::solid(REDUCTION), transform);
}

}  // namespace lumintrope::displays
