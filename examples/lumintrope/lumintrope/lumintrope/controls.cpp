/*
 * Turns clicks on the faceplate's keys into parameter edits, words their tooltips, and builds the
 * set of bindings the controls use. Bindings that follow the shown oscillator read the shared
 * curve state anew at each call: they hold the parameter index of both oscillators and pick one
 * late. The click handlers here that change a parameter do so through gesture(), while describe()
 * reads the model and changes nothing. EditKey writes the edited curve into the shared state and
 * ShapeKey reads it from there, so both must be built from the same state, which controls()
 * ensures by making them through one Ctx.
 */
#include "lumintrope/controls.hpp"

#include <algorithm>
#include <charconv>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope/editor.hpp"
#include "lumintrope_engine/params.hpp"
#include "velloquine_model/model.hpp"

namespace lumintrope::controls {

namespace {

namespace ep = lumintrope_engine::params;
namespace vmb = velloquine_model::binding;
namespace ev = velloquine_core::gesture::event;
using G = ep::Global;
using ep::OscForm;
using velloquine_model::model::Edit;
using velloquine_model::model::Model;

// The flat index of one oscillator parameter, as the model and the edits address it. The
// oscillator counts from 0 here, while names and tooltips count from 1.
std::uint32_t osc(std::uint8_t o, OscForm form) { return static_cast<std::uint32_t>(ep::Param::of(o, form).index()); }

// The same parameter for both oscillators, ordered so that shown() can serve directly as the
// subscript.
std::array<std::uint32_t, 2> both(OscForm form) { return {osc(0, form), osc(1, form)}; }

// The key bindings react to a click alone; for other kinds of event their handlers return without
// touching the edit or the state.
bool clicked(const velloquine_core::gesture::ControlEvent& event) { return std::holds_alternative<ev::Click>(event); }

// The shown oscillator, which indexes every parameter pair.
std::uint32_t shown(const curve_state::SharedCurveState& state) {
    // The borrow is a temporary that ends with this statement, so it is already over when a caller
    // borrows the state itself or starts an edit.
    const std::uint32_t o = state.borrow()->shown_osc;
    // The result subscripts arrays of two entries without a further bounds check, so a value of 2
    // or more has to be stopped here.
    base::error::check(o < 2, "the shown oscillator is 0 or 1");
    return o;
}

// One whole gesture on one parameter: an undo step when the value changed.
void gesture(Edit& edit, std::uint32_t param, float value) {
    // The order matters: the value is set between begin and end, so that the change belongs to one
    // gesture on this parameter.
    edit.begin(param);
    edit.set(param, value);
    edit.end(param);
}

// Reads a parameter where there is a model but no edit, as in the tooltips. The index is checked
// before the unchecked subscript.
float value_of(const Model& model, std::uint32_t param) {
    base::error::check_index(param, model.values.size());
    return model.values[param];
}

// A plain value as the tooltips write it: the shortest text that reads back the same.
std::string shortest(float v) {
    // Ample for a float: the shortest form of even a long one, such as -1.17549435e-38, takes 15
    // characters.
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    // to_chars writes no terminating zero, so the string is built from the range it reports. A
    // value of 3.0 gives "3", without a decimal point.
    return std::string(buffer, end);
}

}  // namespace

// Derives the next seed from the current one alone, with no clock or random source: the same seed
// is followed by the same successor each time. The shifts and multiplications mix the bits, and
// unsigned overflow simply wraps.
std::uint32_t next_seed(float current) {
    const std::uint32_t a = base::numeric::to_u32(current);
    // The added constant matters for seed 0, which the shifts and multiplications below would
    // otherwise leave at 0.
    std::uint32_t h = a + 0x9E3779B9u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    // Keeps 24 bits, because a parameter is a float and a float holds each whole number up to 2^24
    // exactly. With more bits the cast in NewSeed could round to a different seed.
    std::uint32_t c = (h ^ (h >> 16)) & 0xFFFFFFu;
    // A click must change the seed. Should the mix return its own input, flipping the lowest bit
    // gives a neighbour, for example 6 for 7, and stays within the 24 bits.
    if (c == a) c ^= 1u;
    return c;
}

// The default for bindings with no value of their own to show: the model is ignored and a default
// control state is returned.
velloquine_core::widget::ControlState ProductBinding::display(const Model&) const { return {}; }

// --- Shows -----------------------------------------------------------------------------

void Shows::on_event(const velloquine_core::gesture::ControlEvent&, Edit&) {}

// Names one parameter, that of the oscillator shown at the time of the call. The answer changes
// when the shown oscillator does, so a caller that keeps it can end up with the other oscillator's
// index.
std::vector<std::uint32_t> Shows::params() const { return {pair[shown(state_)]}; }

// --- EditKey ---------------------------------------------------------------------------

void EditKey::on_event(const velloquine_core::gesture::ControlEvent& event, Edit&) {
    // Which curve is edited is editor state and not a parameter, so the edit stays unused and no
    // gesture is made. ShapeKey::target reads this field at its next call.
    if (clicked(event)) state_.borrow_mut()->edited_curve = curve;
}

// The text comes from the key's own fixed curve, not from the curve being edited at the moment.
std::optional<std::string> EditKey::describe(const Model&) const {
    return std::string("Edit curve ") + (curve == curve_state::CurveId::B ? "B" : "A");
}

// --- NewSeed ---------------------------------------------------------------------------

void NewSeed::on_event(const velloquine_core::gesture::ControlEvent& event, Edit& edit) {
    // Without this test the other events of the same press would draw further seeds.
    if (!clicked(event)) return;
    const auto seed = static_cast<std::uint32_t>(G::Seed);
    // The present value is read through the edit and fed back in, so repeated clicks walk along
    // one fixed sequence of seeds.
    gesture(edit, seed, static_cast<float>(next_seed(edit.value(seed))));
}

std::optional<std::string> NewSeed::describe(const Model&) const {
    return std::string("A new seed: the walks' and lanes' randomness");
}

// --- ShapeKey --------------------------------------------------------------------------

std::optional<std::uint32_t> ShapeKey::target(const Model& model) const {
    // Finds the shape parameter of the selected segment on the shown oscillator's edited curve, or
    // nothing when there is no such segment. The click handler and the tooltip both ask here, so
    // they agree on whether the key has anything to act on.
    const std::uint32_t o = shown(state_);
    const auto state = state_.borrow();
    if (!state->selected_segment) return std::nullopt;
    const std::size_t s = *state->selected_segment;
    const std::uint32_t points =
        base::numeric::to_u32(value_of(model, osc(static_cast<std::uint8_t>(o), OscForm::Points)));
    // A curve with n points has the segments 0 to n: with 3 points, segment 3 passes and segment 4
    // gives nothing. The selection can outlive its segment, since PointsStep lowers the count
    // without touching it. The cap of 6 matches the upper limit in PointsStep.
    if (s > std::min<std::uint32_t>(points, 6)) return std::nullopt;
    return static_cast<std::uint32_t>(ep::Param::of(static_cast<std::uint8_t>(o), state->edited_curve,
                                                    ep::CurveForm::SegShape, static_cast<std::uint8_t>(s))
                                          .index());
}

void ShapeKey::on_event(const velloquine_core::gesture::ControlEvent& event, Edit& edit) {
    if (!clicked(event)) return;
    // With no valid segment the click does nothing, and describe() tells the user to click a
    // segment first. The borrow inside target() has ended before the gesture starts.
    if (const auto param = target(edit.model())) gesture(edit, *param, static_cast<float>(shape));
}

std::optional<std::string> ShapeKey::describe(const Model& model) const {
    // at() checks the index; Ctx::shape has already refused a shape outside the names.
    const std::string name(SHAPE_NAMES.at(shape));
    if (target(model)) return "Selected segment: " + name;
    return name + ": click a segment first";
}

// --- ClosedKey -------------------------------------------------------------------------

ClosedKey::ClosedKey(curve_state::SharedCurveState state) : pair(both(OscForm::Closed)), state_(std::move(state)) {}

// Flips the shown oscillator's switch; the other oscillator keeps its own setting.
void ClosedKey::on_event(const velloquine_core::gesture::ControlEvent& event, Edit& edit) {
    if (!clicked(event)) return;
    const std::uint32_t param = pair[shown(state_)];
    // The switch is stored as a float and split at 0.5, the same threshold the tooltip uses: 1.0
    // becomes 0.0, and 0.3 counts as off and becomes 1.0.
    gesture(edit, param, edit.value(param) >= 0.5f ? 0.0f : 1.0f);
}

std::optional<std::string> ClosedKey::describe(const Model& model) const {
    const std::uint32_t o = shown(state_);
    const bool on = value_of(model, pair[o]) >= 0.5f;
    // The oscillator index counts from 0 and the text from 1, so index 0 reads "Osc 1 Closed  On".
    return "Osc " + std::to_string(o + 1) + " Closed  " + (on ? "On" : "Off");
}

// --- PointsStep ------------------------------------------------------------------------

PointsStep::PointsStep(std::int8_t by, curve_state::SharedCurveState state)
    : pair(both(OscForm::Points)), step(by), state_(std::move(state)) {}

void PointsStep::on_event(const velloquine_core::gesture::ControlEvent& event, Edit& edit) {
    if (!clicked(event)) return;
    const std::uint32_t param = pair[shown(state_)];
    const float old = edit.value(param);
    // The count stays within 0 to 6, the range that ShapeKey::target relies on for its segments.
    const float next = base::numeric::clamp(old + static_cast<float>(step), 0.0f, 6.0f);
    // At either end the clamp gives back the old value: 6 plus 1 is 7, clamped to 6. No gesture is
    // then begun at all.
    if (next != old) gesture(edit, param, next);
}

std::optional<std::string> PointsStep::describe(const Model& model) const {
    const std::uint32_t o = shown(state_);
    // Shows the count before the click, for example "Osc 1 Points  3  (add one)"; the sign of the
    // step chooses the last words.
    return "Osc " + std::to_string(o + 1) + " Points  " + shortest(value_of(model, pair[o])) + "  (" +
           (step > 0 ? "add" : "remove") + " one)";
}

// --- Ctx -------------------------------------------------------------------------------

BindingPtr Ctx::edit(curve_state::CurveId curve) const { return std::make_unique<EditKey>(curve, state_); }

// The seed belongs to no oscillator, so both entries of the pair are the same index and Shows
// names it whichever oscillator is shown.
BindingPtr Ctx::seed() const {
    const auto s = static_cast<std::uint32_t>(G::Seed);
    return std::make_unique<Shows>(std::array<std::uint32_t, 2>{s, s}, state_);
}

BindingPtr Ctx::points() const { return std::make_unique<Shows>(both(OscForm::Points), state_); }

BindingPtr Ctx::points_by(std::int8_t step) const { return std::make_unique<PointsStep>(step, state_); }

BindingPtr Ctx::closed() const { return std::make_unique<ClosedKey>(state_); }

// The check catches a bad shape when the faceplate is built, before ShapeKey could meet it in a
// tooltip.
BindingPtr Ctx::shape(std::uint8_t k) const {
    base::error::check(k < SHAPE_NAMES.size(), "a segment shape is 0 to 4");
    return std::make_unique<ShapeKey>(k, state_);
}

BindingPtr Ctx::editor() const { return std::make_unique<editor::EditorBinding>(editor::curve_params(), state_); }

// Builds a knob that works on a free value or on a note division, depending on a sync switch. The
// three indices share one type, so a swapped pair would compile without complaint.
BindingPtr Ctx::synced(std::uint32_t free, std::uint32_t division, std::uint32_t sync) const {
    auto lengths = ep::division_beats();
    const auto param = ep::Param::at(free);
    // The division lengths are in beats. For a free parameter in Hz they are turned into rates, so
    // that a length of 4 becomes 0.25 and a length of 0.5 becomes 2. An index that yields no
    // parameter leaves them as lengths.
    if (param && param->spec().unit == "Hz") {
        for (float& length : lengths) length = 1.0f / length;
    }
    return std::make_unique<vmb::SyncedKnob>(free, division, sync, lengths);
}

// --- the faceplate ---------------------------------------------------------------------

faceplate::Controls controls(const curve_state::SharedCurveState& state) {
    // One context for the whole faceplate, so the edit keys, shape keys, point keys and curve
    // editor are all given the same curve state.
    const Ctx ctx(state);
    faceplate::Controls c;
    c.program = std::make_unique<vmb::PresetButton>();
    c.browse = std::make_unique<vmb::PresetCommand>(vmb::COMMAND_BROWSE);
    c.save = std::make_unique<vmb::PresetCommand>(vmb::COMMAND_SAVE);
    c.save_as = std::make_unique<vmb::PresetCommand>(vmb::COMMAND_SAVE_AS);
    // Wraps the command to give it a tooltip of its own.
    c.random = std::make_unique<vmb::Described>(
        [](const Model&) -> std::optional<std::string> { return "Random: a new sound from one of nine flavours"; },
        std::make_unique<vmb::PresetCommand>(vmb::COMMAND_RANDOM));
    // This control shows the seed and ignores events; the key next to it is the one that changes
    // it.
    c.seed = ctx.seed();
    c.new_seed = std::make_unique<NewSeed>();
    c.osc_0 = std::make_unique<vmb::TabButton>();
    c.osc_1 = std::make_unique<vmb::TabButton>();
    c.edit_a = ctx.edit(curve_state::CurveId::A);
    c.edit_b = ctx.edit(curve_state::CurveId::B);
    c.points_down = ctx.points_by(-1);
    c.points = ctx.points();
    c.points_up = ctx.points_by(1);
    c.closed = ctx.closed();
    c.shape_0 = ctx.shape(0);
    c.shape_1 = ctx.shape(1);
    c.shape_2 = ctx.shape(2);
    c.shape_3 = ctx.shape(3);
    c.shape_4 = ctx.shape(4);
    c.editor = ctx.editor();
    c.morphs = std::make_unique<vmb::Unbound>();
    c.amp_attack = std::make_unique<vmb::ParamFader>(G::AmpAttack);
    c.amp_decay = std::make_unique<vmb::ParamFader>(G::AmpDecay);
    c.amp_sustain = std::make_unique<vmb::ParamFader>(G::AmpSustain);
    c.amp_release = std::make_unique<vmb::ParamFader>(G::AmpRelease);
    // The two keys of a choice are bound to the same parameter, so picking one is an edit of the
    // value the other reflects.
    c.amp_shape_0 = std::make_unique<vmb::ParamRadio>(G::AmpShape);
    c.amp_shape_1 = std::make_unique<vmb::ParamRadio>(G::AmpShape);
    c.velocity = std::make_unique<vmb::ParamKnob>(G::Velocity);
    c.velocity_curve_0 = std::make_unique<vmb::ParamRadio>(G::VelocityCurve);
    c.velocity_curve_1 = std::make_unique<vmb::ParamRadio>(G::VelocityCurve);
    c.mod_env_attack = std::make_unique<vmb::ParamFader>(G::ModEnvAttack);
    c.mod_env_decay = std::make_unique<vmb::ParamFader>(G::ModEnvDecay);
    c.mod_env_sustain = std::make_unique<vmb::ParamFader>(G::ModEnvSustain);
    c.mod_env_release = std::make_unique<vmb::ParamFader>(G::ModEnvRelease);
    c.mod_env_pitch = std::make_unique<vmb::ParamKnob>(G::ModEnvPitch);
    c.mod_env_shape_0 = std::make_unique<vmb::ParamRadio>(G::ModEnvShape);
    c.mod_env_shape_1 = std::make_unique<vmb::ParamRadio>(G::ModEnvShape);
    c.lfo_1_shape = std::make_unique<vmb::ParamKnob>(G::Lfo1Shape);
    // The sync switch given here is the parameter that the lfo_1_sync toggle below edits, which is
    // how that toggle affects this knob.
    c.lfo_1_rate = ctx.synced(G::Lfo1Rate, G::Lfo1Division, G::Lfo1Sync);
    c.lfo_1_delay = std::make_unique<vmb::ParamKnob>(G::Lfo1Delay);
    c.lfo_1_fade = std::make_unique<vmb::ParamKnob>(G::Lfo1Fade);
    c.lfo_1_pitch = std::make_unique<vmb::ParamKnob>(G::Lfo1Pitch);
    c.wheel_vibrato = std::make_unique<vmb::ParamKnob>(G::WheelVibrato);
    c.lfo_1_sync = std::make_unique<vmb::ParamToggle>(G::Lfo1Sync);
    c.lfo_1_free = std::make_unique<vmb::ParamToggle>(G::Lfo1Free);
    c.lfo_2_shape = std::make_unique<vmb::ParamKnob>(G::Lfo2Shape);
    c.lfo_2_rate = ctx.synced(G::Lfo2Rate, G::Lfo2Division, G::Lfo2Sync);
    c.lfo_2_sync = std::make_unique<vmb::ParamToggle>(G::Lfo2Sync);
    c.mode_0 = std::make_unique<vmb::ParamRadio>(G::Mode);
    c.mode_1 = std::make_unique<vmb::ParamRadio>(G::Mode);
    c.legato = std::make_unique<vmb::ParamToggle>(G::Legato);
    c.width = std::make_unique<vmb::ParamKnob>(G::Width);
    c.stack_detune = std::make_unique<vmb::ParamKnob>(G::StackDetune);
    c.stack_phase = std::make_unique<vmb::ParamKnob>(G::StackPhase);
    c.stack_pan = std::make_unique<vmb::ParamKnob>(G::StackPan);
    c.drift = std::make_unique<vmb::ParamKnob>(G::Drift);
    // Each effect's tab is lit while the effect is on.
    c.fx_0 = std::make_unique<vmb::TabButton>(G::DynOn);
    c.fx_1 = std::make_unique<vmb::TabButton>(G::PhaserOn);
    c.fx_2 = std::make_unique<vmb::TabButton>(G::DelayOn);
    c.fx_3 = std::make_unique<vmb::TabButton>(G::ReverbOn);
    c.scope = std::make_unique<vmb::Unbound>();
    c.volume = std::make_unique<vmb::ParamKnob>(G::Volume);
    c.hp_cutoff = std::make_unique<vmb::ParamKnob>(G::HpCutoff);
    c.limiter = std::make_unique<vmb::ParamToggle>(G::Limiter);
    c.output = std::make_unique<vmb::Unbound>();
    c.gain_reduction = std::make_unique<vmb::Unbound>();
    c.dyn_threshold = std::make_unique<vmb::ParamKnob>(G::DynThreshold);
    c.dyn_ratio = std::make_unique<vmb::ParamKnob>(G::DynRatio);
    c.dyn_drive = std::make_unique<vmb::ParamKnob>(G::DynDrive);
    c.dyn_attack = std::make_unique<vmb::ParamKnob>(G::DynAttack);
    c.dyn_release = std::make_unique<vmb::ParamKnob>(G::DynRelease);
    c.dyn_makeup = std::make_unique<vmb::ParamKnob>(G::DynMakeup);
    // The same parameter lights the tab fx_0, so the toggle and the tab cannot disagree.
    c.dyn_on = std::make_unique<vmb::ParamToggle>(G::DynOn);
    c.dyn_mix = std::make_unique<vmb::ParamKnob>(G::DynMix);
    c.phaser_rate = std::make_unique<vmb::ParamKnob>(G::PhaserRate);
    c.phaser_depth = std::make_unique<vmb::ParamKnob>(G::PhaserDepth);
    c.phaser_feedback = std::make_unique<vmb::ParamKnob>(G::PhaserFeedback);
    c.phaser_spread = std::make_unique<vmb::ParamKnob>(G::PhaserSpread);
    c.phaser_on = std::make_unique<vmb::ParamToggle>(G::PhaserOn);
    c.phaser_mix = std::make_unique<vmb::ParamKnob>(G::PhaserMix);
    // The same helper as for the LFO rates; the unit of the free parameter decides whether the
    // division lengths are inverted.
    c.delay_time = ctx.synced(G::DelayTime, G::DelayDivision, G::DelaySync);
    c.delay_feedback = std::make_unique<vmb::ParamKnob>(G::DelayFeedback);
    c.delay_colour = std::make_unique<vmb::ParamKnob>(G::DelayColour);
    c.delay_sync = std::make_unique<vmb::ParamToggle>(G::DelaySync);
    c.delay_ping_pong = std::make_unique<vmb::ParamToggle>(G::DelayPingPong);
    c.delay_on = std::make_unique<vmb::ParamToggle>(G::DelayOn);
    c.delay_mix = std::make_unique<vmb::ParamKnob>(G::DelayMix);
    c.reverb_size = std::make_unique<vmb::ParamKnob>(G::ReverbSize);
    c.reverb_decay = std::make_unique<vmb::ParamKnob>(G::ReverbDecay);
    c.reverb_damp = std::make_unique<vmb::ParamKnob>(G::ReverbDamp);
    c.reverb_on = std::make_unique<vmb::ParamToggle>(G::ReverbOn);
    c.reverb_mix = std::make_unique<vmb::ParamKnob>(G::ReverbMix);
    // These knobs belong to a fixed oscillator and do not follow the shown one, unlike the points
    // and closed keys. The field names count from 1 and osc() from 0, so osc_1 takes index 0.
    c.osc_1_octave = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::Octave));
    c.osc_1_semi = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::Semi));
    c.osc_1_fine = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::Fine));
    c.osc_1_level = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::Level));
    c.osc_1_pan = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::Pan));
    c.osc_1_walk_rate = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::WalkRate));
    c.osc_1_morph = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::Morph));
    c.osc_1_morph_env = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::MorphEnv));
    c.osc_1_morph_lfo_1 = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::MorphLfo1));
    c.osc_1_morph_lfo_2 = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::MorphLfo2));
    c.osc_1_morph_spread = std::make_unique<vmb::ParamKnob>(osc(0, OscForm::MorphSpread));
    // The second oscillator, index 1, with the same eleven parameters as the first; a parameter
    // added to one block needs its counterpart in the other.
    c.osc_2_octave = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::Octave));
    c.osc_2_semi = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::Semi));
    c.osc_2_fine = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::Fine));
    c.osc_2_level = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::Level));
    c.osc_2_pan = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::Pan));
    c.osc_2_walk_rate = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::WalkRate));
    c.osc_2_morph = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::Morph));
    c.osc_2_morph_env = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::MorphEnv));
    c.osc_2_morph_lfo_1 = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::MorphLfo1));
    c.osc_2_morph_lfo_2 = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::MorphLfo2));
    c.osc_2_morph_spread = std::make_unique<vmb::ParamKnob>(osc(1, OscForm::MorphSpread));
    return c;
}

}  // namespace lumintrope::controls
