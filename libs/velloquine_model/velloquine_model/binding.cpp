/*
 * Turns gesture events on one control into parameter edits or editor requests, and turns the
 * model's values back into what the control shows. A binding is attached first: it checks the
 * control and the parameter table and keeps what later events need, such as a step count, fader
 * geometry or control id. After that on_event writes only through the edit it is given, wrapping
 * its value changes in begin and end, while display and describe only read the model. Knob, fader
 * and synced knob share the drag, wheel and attach helpers at the top. Fader and preset strip
 * remember at the press what the following click will do, so the order of events matters to them.
 */
#include "velloquine_model/binding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "base/quote.hpp"
#include "velloquine_model/model.hpp"

namespace velloquine_model::binding {

namespace num = base::numeric;
using base::result::failure;
using base::result::ok;
using base::result::Status;
using velloquine_core::geom::Rect;
using velloquine_core::layout::ControlKind;
using velloquine_core::layout::ControlSpec;
using velloquine_core::layout::KindCode;
using velloquine_core::layout::Layout;
using velloquine_core::widget::ControlState;
namespace ev = velloquine_core::gesture::event;

namespace {

// Zero would come out as -1, so both callers return on a zero delta before asking for the sign.
float sign(float x) { return x > 0.0f ? 1.0f : -1.0f; }

// The stored plain value; a parameter past the model's values is a programming error.
float value_of(const model::Model& model, std::uint32_t index) {
    // The index was fixed when the binding was made, so it is checked against the model at hand on
    // each read.
    base::error::check_index(index, model.values.size());
    return model.values[index];
}

// Values and specs are parallel: one index picks the stored plain value and the spec that maps it
// to the knob's range.
float normalized_of(const model::Model& model, std::uint32_t index) {
    return model.specs[index].normalize(value_of(model, index));
}

// Fills only the three fields a binding decides; everything else in the state keeps its default.
ControlState shown(float value, float arc_origin, std::uint16_t steps) {
    ControlState state;
    state.value = value;
    state.arc_origin = arc_origin;
    state.steps = steps;
    return state;
}

// The kind refusal of a binding that drives a family of kinds rather than one.
Status refuse_kind(const ControlSpec& control, std::string_view binding_and_what) {
    // Refusal texts start with a verb and leave out the subject, so they read on after a control's
    // name. New messages should keep that form.
    return failure("is a " + std::string(control.kind.name()) + " but is bound with " + std::string(binding_and_what) +
                   ". Use the " + std::string(control.kind.name()) + "'s own binding");
}

// The checks knobs and faders share: the parameter, the control's kind, and a parameter
// that can be swept. A stepped parameter gives its label count as steps.
Status attach_sweep(std::string_view name, KindCode kind, const ControlSpec& control,
                    std::span<const param::ParamSpec> table, std::uint32_t param, std::uint16_t& steps) {
    // The parameter index is checked before the control's kind, so a binding wrong in both ways
    // reports the index. `steps` is written only for a stepped parameter; for a continuous one the
    // caller's value stays as it was.
    const auto spec = spec_of(table, param);
    if (!spec) return failure(spec.message());
    if (const auto is = control_is(name, control, ControlKind::of(kind)); !is) return is;
    const param::ParamSpec& p = *spec.value();
    switch (p.kind.tag) {
        case param::ParamKind::Tag::Continuous: break;
        case param::ParamKind::Tag::Stepped:
            // Without the limit the narrowing would wrap: 65536 labels would become 0 steps, which
            // the wheel and the knob's display take for a continuous parameter.
            steps = static_cast<std::uint16_t>(std::min<std::size_t>(p.kind.labels.size(), 65535));
            break;
        // A toggle has no range to sweep, so it is refused here while the binding is attached.
        case param::ParamKind::Tag::Toggle:
            return failure("uses " + std::string(name) + " on param " + base::quote::quoted(p.name) +
                           ", which is discrete (a toggle). " + std::string(name) +
                           " needs a continuous param; use a selector, toggle or radio control for discrete ones");
    }
    return ok();
}

// One wheel event as a whole gesture: a plain step on a stepped parameter, else a step of
// the normalized range. A delta that is not finite would carry NaN into the model.
void wheel(const ev::Wheel& w, model::Edit& edit, std::uint32_t param, std::uint16_t steps, float fine_factor,
           float wheel_step) {
    // Returning before begin means a wheel event without movement opens no gesture at all.
    if (w.dy == 0.0f || !std::isfinite(w.dy)) return;
    const model::Model& model = edit.model();
    // A stepped parameter with a single label also takes this branch, since it has no second step
    // to go to.
    if (steps < 2) {
        const float f = w.mods.shift ? fine_factor : 1.0f;
        // Here the size of the delta counts. From 0.5 with a wheel step of 0.01, a dy of 2 aims at
        // 0.52, or at 0.502 with shift held and a fine factor of 0.1.
        const float target = normalized_of(model, param) + f * w.dy * wheel_step;
        edit.begin(param);
        edit.set_normalized(param, target);
    } else {
        // Only the direction counts here: from plain value 3 a dy of 2.5 aims at 4, and shift
        // makes no difference.
        const float target = value_of(model, param) + sign(w.dy);
        edit.begin(param);
        edit.set(param, target);
    }
    // Closes the edit opened in either branch; a new branch that calls begin must reach this line
    // too.
    edit.end(param);
}

// A count of 2 or more covers double clicks and anything faster; meta makes a single click do the
// same.
bool resets(const ev::Click& click) { return click.count > 1 || click.mods.meta; }

// The IEEE 754 total order of f32 values as a signed key: negative values have their
// magnitude bits flipped, so -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int32_t total_order_key(float x) {
    // Comparing floats with < gives no valid sort order once a NaN is among them; comparing these
    // integer keys does.
    const auto bits = std::bit_cast<std::int32_t>(x);
    // The shift copies the sign bit into every bit, so the mask is 0x7fffffff for negative values
    // and 0 for the others. For -0 the bits 0x80000000 become 0xffffffff, which is -1 and sorts
    // just below the 0 of +0.
    return bits ^ ((bits >> 31) & 0x7fffffff);
}

// The drag the knobs and the fader share. DragStart opens the parameter's edit at
// `from()`; each Drag moves the position by dy over `pixels()` (times the fine factor with
// shift held, nothing when there are no pixels or dy is not finite) and hands it to `set`;
// DragEnd closes the edit. False for every other event.
template <typename From, typename Pixels, typename Set>
bool follow_drag(VerticalDrag& drag, const velloquine_core::gesture::ControlEvent& event, model::Edit& edit,
                 std::uint32_t param, float fine_factor, From from, Pixels pixels, Set set) {
    if (std::holds_alternative<ev::DragStart>(event)) {
        // The edit opened here stays open across the following Drag events until DragEnd, so the
        // whole drag is one gesture. `active` records that an end is still owed.
        edit.begin(param);
        drag.position = from();
        drag.active = true;
    } else if (const auto* moved = std::get_if<ev::Drag>(&event)) {
        const std::optional<float> over = pixels();
        // Still answers true: the event was a drag, and the caller must not go on to try it as a
        // click or wheel. The position stays where it was.
        if (!drag.active || !over || !std::isfinite(moved->dy)) return true;
        const float f = moved->mods.shift ? fine_factor : 1.0f;
        // Screen y grows downward, so moving up (negative dy) raises the position: over 200 pixels
        // a dy of -50 adds 0.25, or 0.025 with a fine factor of 0.1. The limit applies at every
        // move, so from 0.95 that drag stops at 1, and coming back down by 20 pixels gives 0.9 at
        // once.
        drag.position = num::unit(drag.position - moved->dy / *over * f);
        set(drag.position);
    } else if (std::holds_alternative<ev::DragEnd>(event)) {
        // An end without a start is swallowed, which keeps end from being called without its
        // begin.
        if (!drag.active) return true;
        drag.active = false;
        edit.end(param);
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> Binding::describe(const model::Model&) const { return std::nullopt; }

std::optional<CursorKind> Binding::cursor() const { return std::nullopt; }

Status Binding::attach(const ControlSpec&, std::span<const param::ParamSpec>, const Layout&) { return ok(); }

// The result points into the table's own storage, so it can be used only as long as that storage
// stays in place.
base::result::Result<const param::ParamSpec*> spec_of(std::span<const param::ParamSpec> table, std::uint32_t index) {
    if (index >= table.size()) {
        return failure("is bound to param " + std::to_string(index) + " but the param table has only " +
                       std::to_string(table.size()) + " entries");
    }
    return &table[index];
}

Status control_is(std::string_view binding_name, const ControlSpec& control, const ControlKind& kind) {
    // Compares the whole kind and not just its code. Bindings that accept several kinds, or any
    // option of a group, test the code themselves and call refuse_kind directly.
    if (control.kind == kind) return ok();
    return refuse_kind(control, std::string(binding_name) + ", which drives " + std::string(kind.name()) + "s");
}

// --- ParamKnob -------------------------------------------------------------------------

void ParamKnob::on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    // The drag starts from the value the model holds at that moment, so changes made since the
    // last gesture are picked up. The lambdas refer to locals and members and are used only during
    // this call.
    const bool dragged = follow_drag(
        drag, event, edit, param, fine_factor, [&] { return num::unit(normalized_of(edit.model(), param)); },
        [&] { return std::optional<float>(pixels_per_range); }, [&](float at) { edit.set_normalized(param, at); });
    if (dragged) return;
    if (const auto* click = std::get_if<ev::Click>(&event)) {
        // A plain single click does nothing on a knob.
        if (resets(*click)) edit.reset(param);
    } else if (const auto* w = std::get_if<ev::Wheel>(&event)) {
        wheel(*w, edit, param, steps, fine_factor, wheel_step);
    }
}

// A stepped parameter draws its arc from 0 with its step count. A continuous one passes 0 steps,
// and with a bipolar curve its arc starts in the middle, so a normalized 0.5 shows no arc to
// either side.
ControlState ParamKnob::display(const model::Model& model) const {
    const float value = normalized_of(model, param);
    if (steps > 0) return shown(value, 0.0f, steps);
    return shown(value, model.specs[param].curve == param::ParamCurve::Bipolar ? 0.5f : 0.0f, 0);
}

Status ParamKnob::attach(const ControlSpec& control, std::span<const param::ParamSpec> table, const Layout&) {
    return attach_sweep("ParamKnob", KindCode::Knob, control, table, param, steps);
}

// --- ParamFader ------------------------------------------------------------------------

void ParamFader::on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    using Which = velloquine_core::input::PointerButton::Which;
    // The press only notes a possible jump. The value changes at the click, and a drag in between
    // cancels the jump, so pressing the track and dragging moves the cap from where it stands.
    if (const auto* press = std::get_if<ev::Press>(&event)) {
        if (press->button.which != Which::Primary) return;
        // Drops a jump left over from an earlier press that never got its click.
        jump_pending = false;
        if (!geometry || !std::isfinite(press->position.y)) return;
        const Rect cap = geometry->cap(normalized_of(edit.model(), param));
        const auto p = press->position;
        // A press on the cap is a grab; jumping to the pointer would shift the value whenever the
        // cap is held off its centre.
        if (cap.contains(p.x, p.y)) return;
        jump_pending = true;
        // The target is worked out at the press, so pointer movement before the click does not
        // alter it.
        jump_position = geometry->value_at(p.y);
    } else if (const auto* click = std::get_if<ev::Click>(&event)) {
        if (resets(*click)) {
            // A reset wins over a waiting jump, which is dropped so that it cannot be applied by a
            // later click.
            jump_pending = false;
            edit.reset(param);
        } else if (jump_pending) {
            jump_pending = false;
            edit.begin(param);
            edit.set_normalized(param, jump_position);
            edit.end(param);
        }
    } else if (const auto* w = std::get_if<ev::Wheel>(&event)) {
        wheel(*w, edit, param, steps, fine_factor, wheel_step);
    } else {
        if (std::holds_alternative<ev::DragStart>(event)) jump_pending = false;
        follow_drag(
            drag, event, edit, param, fine_factor, [&] { return num::unit(normalized_of(edit.model(), param)); },
            [&] { return geometry ? std::optional<float>(geometry->travel()) : std::nullopt; },
            [&](float at) { edit.set_normalized(param, at); });
    }
}

// Reports 0 steps even for a stepped parameter; the count attach stored serves only the wheel.
ControlState ParamFader::display(const model::Model& model) const {
    return shown(normalized_of(model, param), 0.0f, 0);
}

Status ParamFader::attach(const ControlSpec& control, std::span<const param::ParamSpec> table, const Layout&) {
    // The geometry is set only once the shared checks pass, so a refused fader ignores presses on
    // its track.
    if (auto checked = attach_sweep("ParamFader", KindCode::Fader, control, table, param, steps); !checked) {
        return checked;
    }
    geometry = FaderGeometry::of(control.rect);
    return ok();
}

// --- ParamRadio ------------------------------------------------------------------------

void ParamRadio::on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    if (!std::holds_alternative<ev::Click>(event)) return;
    const float target = option;
    // Clicking the lit key opens no gesture. The exact comparison is sound because a float holds
    // every 16-bit option exactly.
    if (edit.value(param) == target) return;
    edit.begin(param);
    edit.set(param, target);
    edit.end(param);
}

ControlState ParamRadio::display(const model::Model& model) const {
    // A key is a two-state control to the display, lit or not, however many positions the
    // parameter has.
    return shown(value_of(model, param) == static_cast<float>(option) ? 1.0f : 0.0f, 0.0f, 2);
}

Status ParamRadio::attach(const ControlSpec& control, std::span<const param::ParamSpec> table, const Layout& layout) {
    const auto spec = spec_of(table, param);
    if (!spec) return failure(spec.message());
    // Tests the code alone because any group and position will do; which one it is gets read from
    // the control below.
    if (control.kind.code != KindCode::Radio) {
        return refuse_kind(control, "ParamRadio, which drives radio buttons (radio.<group>.<position>)");
    }
    const param::ParamSpec& p = *spec.value();
    if (p.kind.tag != param::ParamKind::Tag::Stepped) {
        return failure("uses ParamRadio on param " + base::quote::quoted(p.name) +
                       ", which is not stepped. Make it ParamSpec::stepped(..) with one label per button of group " +
                       base::quote::quoted(control.kind.group));
    }
    const std::size_t buttons = layout.radio_group(control.kind.group).size();
    // The option is used directly as the plain value, so buttons and labels must match one to one.
    // An extra button would set a position the parameter lacks, and an extra label could not be
    // reached by a click.
    if (buttons != p.kind.labels.size()) {
        return failure("is in radio group " + base::quote::quoted(control.kind.group) + ", which has " +
                       std::to_string(buttons) + " buttons, but param " + base::quote::quoted(p.name) + " has " +
                       std::to_string(p.kind.labels.size()) + " positions. Give the param one label per button");
    }
    option = control.kind.option;
    return ok();
}

// --- ParamToggle -----------------------------------------------------------------------

void ParamToggle::on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    if (!std::holds_alternative<ev::Click>(event)) return;
    // Rounding first makes the result a clean 0 or 1 even from a value in between: 0.3 rounds to 0
    // and turns on, 0.8 rounds to 1 and turns off.
    const float n = num::round(normalized_of(edit.model(), param));
    edit.begin(param);
    edit.set_normalized(param, 1.0f - n);
    edit.end(param);
}

ControlState ParamToggle::display(const model::Model& model) const {
    return shown(normalized_of(model, param), 0.0f, 2);
}

Status ParamToggle::attach(const ControlSpec& control, std::span<const param::ParamSpec> table, const Layout&) {
    const auto spec = spec_of(table, param);
    if (!spec) return failure(spec.message());
    if (control.kind.code != KindCode::Toggle && control.kind.code != KindCode::Button) {
        return refuse_kind(control, "ParamToggle, which drives toggles and buttons");
    }
    // A control without a skin passes. With one, the two frames stand for off and on, so a skin of
    // three frames is refused as a 3-way switch.
    if (control.skin && control.skin->frames.size() != 2) {
        const std::string frames = std::to_string(control.skin->frames.size());
        return failure("has skin " + base::quote::quoted(control.skin->name) + " of " + frames + " frames, a " +
                       frames +
                       "-way switch, but is bound with ParamToggle, which flips between two. Bind it with "
                       "ParamSelector to a stepped param");
    }
    const param::ParamSpec& p = *spec.value();
    if (p.kind.tag != param::ParamKind::Tag::Toggle) {
        return failure("uses ParamToggle on param " + base::quote::quoted(p.name) +
                       ", which is not a toggle. Make it ParamSpec::toggle(..)");
    }
    return ok();
}

// --- Unbound ---------------------------------------------------------------------------

void Unbound::on_event(const velloquine_core::gesture::ControlEvent&, model::Edit&) {}

ControlState Unbound::display(const model::Model&) const { return {}; }

Status Unbound::attach(const ControlSpec& control, std::span<const param::ParamSpec>, const Layout&) {
    const KindCode code = control.kind.code;
    // Only kinds that take no input may go without a binding; a knob left unbound is refused here
    // instead of sitting dead on the panel.
    if (code == KindCode::Scope || code == KindCode::Meter || code == KindCode::Canvas) return ok();
    return refuse_kind(control, "Unbound, which binds only display controls (scope, meter, canvas)");
}

// --- Described -------------------------------------------------------------------------

Described::Described(DescribeFn describe, std::unique_ptr<Binding> inner)
    : describe_(std::move(describe)), inner_(std::move(inner)) {
    // The forwarding methods below use the inner binding without testing it, so this check is what
    // they rely on.
    base::error::check(inner_ != nullptr, "a described binding needs an inner binding");
}

void Described::on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    inner_->on_event(event, edit);
}

ControlState Described::display(const model::Model& model) const { return inner_->display(model); }

std::vector<std::uint32_t> Described::params() const { return inner_->params(); }

std::optional<std::string> Described::describe(const model::Model& model) const {
    // Calling an empty std::function throws, so it is tested first. A function that returns
    // nothing also falls through to the inner binding's text.
    if (describe_) {
        if (auto text = describe_(model)) return text;
    }
    return inner_->describe(model);
}

std::optional<CursorKind> Described::cursor() const { return inner_->cursor(); }

Status Described::attach(const ControlSpec& control, std::span<const param::ParamSpec> table, const Layout& layout) {
    return inner_->attach(control, table, layout);
}

// --- SyncedKnob ------------------------------------------------------------------------

SyncedKnob::SyncedKnob(std::uint32_t free_param, std::uint32_t division_param, std::uint32_t sync_param,
                       std::span<const float> lengths)
    : knob(free_param), free(free_param), division(division_param), sync(sync_param) {
    // `order` starts as 0, 1, 2... and is sorted by length, giving for each knob position the
    // division to select. Lengths {1, 0.25, 0.5} give {1, 2, 0}. The lengths themselves are not
    // kept.
    order.resize(lengths.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The stable sort leaves divisions of equal length in index order, so the travel is the same
    // on every run.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return total_order_key(lengths[a]) < total_order_key(lengths[b]);
    });
}

// Spreads the divisions evenly over the travel, whatever their lengths. With order {1, 2, 0} a
// position of 0.6 gives 2 * 0.6 = 1.2, rounds to slot 1 and returns division 2.
float SyncedKnob::division_at(std::span<const std::size_t> order, float x) {
    base::error::check(!order.empty(), "a synced knob has no divisions");
    const float last = static_cast<float>(order.size() - 1);
    // The upper limit keeps the slot inside the array even if the float arithmetic rounds up for a
    // very long order.
    const std::size_t i = std::min(num::round_usize(last * num::unit(x)), order.size() - 1);
    return static_cast<float>(order[i]);
}

// The inverse of division_at: it looks for the slot holding the division. With order {1, 2, 0},
// value 0 sits in slot 2 and gives 2 / 2 = 1. Values outside the range count as the nearest end.
float SyncedKnob::position(std::span<const std::size_t> order, float v) {
    if (order.empty()) return 0.0f;
    const float last = static_cast<float>(order.size() - 1);
    const std::size_t d = num::to_usize(num::min(num::max(num::round(v), 0.0f), last));
    for (std::size_t i = 0; i < order.size(); ++i) {
        // With one division `last` is 0; dividing by at least 1 gives position 0 where 0 / 0 would
        // give NaN.
        if (order[i] == d) return static_cast<float>(i) / num::max(last, 1.0f);
    }
    return 0.0f;
}

void SyncedKnob::set_division(std::uint32_t param, model::Edit& edit, float v) {
    if (edit.value(param) != v) edit.set(param, v);
}

bool SyncedKnob::synced(const model::Model& model) const { return value_of(model, sync) >= 0.5f; }

void SyncedKnob::on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    // A running drag decides the route before the sync parameter does. If sync flips halfway, the
    // drag still ends on the parameter it began on, so its begin gets the matching end. This
    // routing also keeps the two drags from being active together.
    if (knob.drag.active) {
        knob.on_event(event, edit);
    } else if (division_drag.active || synced(edit.model())) {
        on_synced(event, edit);
    } else {
        knob.on_event(event, edit);
    }
}

void SyncedKnob::on_synced(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    // The drag keeps its own continuous position and snaps only when writing. With three
    // divisions, moves of 0.1 add up until they cross to the next one; starting each move from the
    // snapped value would lose them.
    const bool dragged = follow_drag(
        division_drag, event, edit, division, knob.fine_factor, [&] { return position(order, edit.value(division)); },
        [&] { return std::optional<float>(knob.pixels_per_range); },
        [&](float at) { set_division(division, edit, division_at(order, at)); });
    if (dragged) return;
    // The number of gaps between divisions, at least 1 so that the wheel step below never divides
    // by zero.
    const float steps = num::max(static_cast<float>(order.size()) - 1.0f, 1.0f);
    if (const auto* click = std::get_if<ev::Click>(&event)) {
        if (resets(*click)) edit.reset(division);
    } else if (const auto* w = std::get_if<ev::Wheel>(&event)) {
        if (w->dy == 0.0f || !std::isfinite(w->dy)) return;
        // One gap is exactly one division: with three of them, a wheel step up from 0.5 gives 1.
        // Past either end division_at limits the position and set_division then writes nothing.
        const float p = position(order, edit.value(division)) + sign(w->dy) / steps;
        edit.begin(division);
        set_division(division, edit, division_at(order, p));
        edit.end(division);
    }
}

ControlState SyncedKnob::display(const model::Model& model) const {
    if (!synced(model)) return knob.display(model);
    // Shows the place in the length order, not the division's index, so the picture agrees with
    // the drag.
    return shown(position(order, value_of(model, division)), 0.0f, 0);
}

std::optional<std::string> SyncedKnob::describe(const model::Model& model) const {
    // In free mode this binding offers no text of its own.
    if (!synced(model)) return std::nullopt;
    const param::ParamSpec& spec = model.specs[division];
    return std::string(spec.name) + "  " + spec.format(value_of(model, division));
}

Status SyncedKnob::attach(const ControlSpec& control, std::span<const param::ParamSpec> table, const Layout& layout) {
    const auto spec = spec_of(table, division);
    if (!spec) return failure(spec.message());
    const param::ParamSpec& d = *spec.value();
    const bool stepped = d.kind.tag == param::ParamKind::Tag::Stepped;
    // `order` has one entry per length given, so an empty order means no lengths were passed.
    if (order.empty() || !(stepped || d.kind.tag == param::ParamKind::Tag::Toggle)) {
        return failure("is bound with SyncedKnob over " + std::string(d.name) +
                       ", which must be a stepped param with at least one division, given one length each");
    }
    const std::size_t positions = stepped ? d.kind.labels.size() : 2;
    // The entries of `order` are written as plain division values, so the counts must agree or the
    // knob could select a division that does not exist or miss one that does.
    if (positions != order.size()) {
        return failure("is bound with SyncedKnob over " + std::string(d.name) + ", which has " +
                       std::to_string(positions) + " positions but " + std::to_string(order.size()) +
                       " lengths were given. Give one length per division");
    }
    // Leaves the control's kind and the free parameter to the inner knob, which also stores its
    // step count for free mode.
    return knob.attach(control, table, layout);
}

// --- TabButton -------------------------------------------------------------------------

void TabButton::on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    // Acts on the press, without waiting for a click. Until attach has stored the id there is no
    // control to name in the request, so the press is ignored.
    if (!std::holds_alternative<ev::Press>(event) || !control) return;
    EditorRequest request;
    request.kind = REQUEST_SHOW_TAB;
    request.control = *control;
    edit.request(request);
}

ControlState TabButton::display(const model::Model& model) const {
    const bool lit = param && value_of(model, *param) >= 0.5f;
    return shown(lit ? 1.0f : 0.0f, 0.0f, 0);
}

std::vector<std::uint32_t> TabButton::params() const {
    if (param) return {*param};
    return {};
}

Status TabButton::attach(const ControlSpec& spec, std::span<const param::ParamSpec>, const Layout&) {
    if (spec.kind.code != KindCode::Tab) return refuse_kind(spec, "TabButton, which drives tabs");
    control = spec.id;
    return ok();
}

// --- PresetButton ----------------------------------------------------------------------

void PresetButton::on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    if (const auto* press = std::get_if<ev::Press>(&event)) {
        // A strip 40 wide gets ends of 10, one 100 wide gets ends of 16.
        const float z = num::min(0.25f * rect.w, 16.0f);
        const float x = press->position.x;
        // On a strip from 0 to 100, x = 15 steps back, x = 16 and x = 83 open the browser, and x =
        // 84 steps forward. The click does not look at its own position, so sliding before the
        // release keeps the pressed part.
        zone = x < rect.x + z ? -1 : (x >= rect.x + rect.w - z ? 1 : 0);
    } else if (std::holds_alternative<ev::Click>(event) && control) {
        EditorRequest request;
        request.control = *control;
        if (zone == 0) {
            request.kind = REQUEST_PRESET_BROWSER;
        } else {
            request.kind = REQUEST_STEP_PRESET;
            // The zone is -1 or 1 here, while a request's step is 0 for previous and 1 for next.
            request.step = zone == 1 ? 1 : 0;
        }
        edit.request(request);
    }
}

ControlState PresetButton::display(const model::Model&) const { return {}; }

Status PresetButton::attach(const ControlSpec& spec, std::span<const param::ParamSpec>, const Layout&) {
    if (auto is = control_is("PresetButton", spec, ControlKind::of(KindCode::Preset)); !is) return is;
    control = spec.id;
    rect = spec.rect;
    return ok();
}

// --- PresetCommand ---------------------------------------------------------------------

PresetCommand::PresetCommand(std::uint8_t which) : command(which) {
    // Because of this bound, COMMAND_BROWSE is the one constructed value that reaches the default
    // branches of the switches below.
    base::error::check(which <= COMMAND_BROWSE, "unknown preset command");
}

void PresetCommand::on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) {
    if (!std::holds_alternative<ev::Click>(event) || !control) return;
    EditorRequest request;
    switch (command) {
        case COMMAND_SAVE: request.kind = REQUEST_SAVE; break;
        case COMMAND_SAVE_AS: request.kind = REQUEST_SAVE_AS; break;
        case COMMAND_INIT: request.kind = REQUEST_INIT; break;
        case COMMAND_RANDOM: request.kind = REQUEST_RANDOM; break;
        case COMMAND_PREVIOUS:
        case COMMAND_NEXT:
            request.kind = REQUEST_STEP_PRESET;
            request.step = command == COMMAND_NEXT ? 1 : 0;
            break;
        default:
            request.kind = REQUEST_PRESET_BROWSER;
            // Only the browser request names its control; the other commands leave the id at its
            // default.
            request.control = *control;
            break;
    }
    edit.request(request);
}

ControlState PresetCommand::display(const model::Model&) const { return {}; }

std::optional<std::string> PresetCommand::describe(const model::Model&) const {
    switch (command) {
        case COMMAND_SAVE: return "Save preset";
        case COMMAND_SAVE_AS: return "Save preset as\u2026";
        case COMMAND_INIT: return "Init: every control to its default";
        case COMMAND_RANDOM: return "Random: a new sound from scratch";
        case COMMAND_PREVIOUS: return "Previous preset";
        case COMMAND_NEXT: return "Next preset";
        default: return "Browse presets";
    }
}

Status PresetCommand::attach(const ControlSpec& spec, std::span<const param::ParamSpec>, const Layout&) {
    if (auto is = control_is("PresetCommand", spec, ControlKind::of(KindCode::Action)); !is) return is;
    control = spec.id;
    return ok();
}

}  // namespace velloquine_model::binding
