/*
 * Translates between flat parameter ids, structured identifiers and the fields of a synth patch.
 * Param::at splits an id into oscillator, curve, form and slot, and Param::index adds the same
 * offsets back up to reach a row of PARAM_ROWS. A value enters through Patch::set, which takes its
 * limits from that row, clamps and rounds, then passes it by tag to one of three setters that
 * choose the field. Whole patches are built by sending one value per id down that same route, so
 * they obey the same limits.
 */
#include "lumintrope_engine/params.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/patch.hpp"

namespace lumintrope_engine::params {

namespace {

// The id arithmetic below relies on these sums: 64 + 2 × 87 = 238 ids, 13 + 2 × 37 = 87 per
// oscillator, and curve B starting at 13 + 37 = 50. Adding a row without moving the constants
// stops the build here instead of shifting later ids.
static_assert(GLOBAL_COUNT + OSC_COUNT * OSC_PARAM_COUNT == PARAM_COUNT);
static_assert(OSC_FORM_COUNT + 2 * CURVE_PARAM_COUNT == OSC_PARAM_COUNT);
static_assert(CURVE_B_OFFSET == CURVE_A_OFFSET + CURVE_PARAM_COUNT);
// Seed and Closed are the last enumerators, so these two tie the enum lengths to the counts. A
// member added after either one, or inserted before it, fails to compile until the count follows.
static_assert(Global::Seed + 1 == GLOBAL_COUNT);
static_assert(static_cast<std::size_t>(OscForm::Closed) + 1 == OSC_FORM_COUNT);

// CURVE_FORMS is indexed by the form's value and its positions tile the curve's 37.
constexpr bool curve_forms_tile() {
    // `next` is the first position not yet covered. Each form must start exactly there, which
    // rules out both gaps and overlaps, and the final total must be 37.
    std::size_t next = 0;
    for (std::size_t i = 0; i < CURVE_FORMS.size(); ++i) {
        if (static_cast<std::size_t>(CURVE_FORMS[i].form) != i) return false;
        if (CURVE_FORMS[i].first != next) return false;
        next += CURVE_FORMS[i].count;
    }
    return next == CURVE_PARAM_COUNT;
}
static_assert(curve_forms_tile());

// 64 + 87 = 151, the id of oscillator 2's Level.
constexpr std::size_t OSC2_FIRST_ID = OSC_FIRST_ID + OSC_PARAM_COUNT;

const CurveFormData& form_data(CurveForm form) {
    const auto i = static_cast<std::size_t>(form);
    // An enum class can hold a value that names no enumerator, so the index is checked before it
    // subscripts the table.
    base::error::check_index(i, CURVE_FORMS.size());
    return CURVE_FORMS[i];
}

}  // namespace

// Undoes the sum in `index` from the outside in. For id 123: oscillator 0, offset 123 − 64 = 59,
// which is past 50 and so curve B, r = 9; Y covers 7 to 14, giving slot 2, the row "Osc 1 B Point
// 2 Y".
std::optional<Param> Param::at(std::uint32_t id) {
    if (id < GLOBAL_COUNT) return Param::of(static_cast<Global::Member>(id));
    // Both range tests come before the subtraction below, which is unsigned and would wrap for an
    // id under 64.
    if (id >= PARAM_COUNT) return std::nullopt;
    const auto osc = static_cast<std::uint8_t>(id >= OSC2_FIRST_ID ? 1 : 0);
    const std::size_t offset = id - OSC_FIRST_ID - OSC_PARAM_COUNT * osc;
    if (offset < CURVE_A_OFFSET) return Param::of(osc, static_cast<OscForm>(offset));
    const CurveId curve = offset < CURVE_B_OFFSET ? CurveId::A : CurveId::B;
    const std::size_t r = offset - (curve == CurveId::A ? CURVE_A_OFFSET : CURVE_B_OFFSET);
    for (const CurveFormData& f : CURVE_FORMS) {
        // The forms are visited in ascending position with no gaps, so the first whose end lies
        // beyond r contains it, and r − f.first cannot go below zero.
        if (r < f.first + std::size_t{f.count}) {
            return Param::of(osc, curve, f.form, static_cast<std::uint8_t>(r - f.first));
        }
    }
    // With r at most 36 and the forms tiling all 37 positions, the loop returns before this point;
    // it guards against a table that no longer does.
    base::error::fail("curve position outside every form");
}

// Checks only the fields that the tag uses. Oscillator 0, curve B, Y, slot 2 gives 64 + 0 + 50 + 7
// + 2 = 123.
std::size_t Param::index() const {
    switch (tag) {
        case Tag::Global: base::error::check_index(global, GLOBAL_COUNT); return global;
        case Tag::Osc: {
            base::error::check_index(osc, OSC_COUNT);
            const auto form = static_cast<std::size_t>(osc_form);
            base::error::check_index(form, OSC_FORM_COUNT);
            return OSC_FIRST_ID + OSC_PARAM_COUNT * osc + form;
        }
        case Tag::Curve: {
            base::error::check_index(osc, OSC_COUNT);
            base::error::check(curve == CurveId::A || curve == CurveId::B, "curve id out of range");
            const CurveFormData& f = form_data(curve_form);
            // Without this check a slot that is too large would quietly name a neighbouring row:
            // SegWeight slot 7 would land on position 7, which is Y slot 0.
            base::error::check_index(slot, f.count);
            const std::size_t base = curve == CurveId::A ? CURVE_A_OFFSET : CURVE_B_OFFSET;
            return OSC_FIRST_ID + OSC_PARAM_COUNT * osc + base + f.first + slot;
        }
    }
    base::error::fail("parameter tag out of range");
}

// The reference points into the constexpr table, so it stays valid for the life of the program.
const EngineSpec& Param::spec() const { return PARAM_ROWS[index()].spec; }

const EngineSpec& Global::spec(Member member) {
    // Member is stored in a byte and can hold values past Seed, so it is checked before use as a
    // subscript.
    base::error::check_index(member, GLOBAL_COUNT);
    return PARAM_ROWS[member].spec;
}

std::array<float, PARAM_COUNT> default_values() {
    std::array<float, PARAM_COUNT> values{};
    for (std::size_t id = 0; id < PARAM_COUNT; ++id) values[id] = PARAM_ROWS[id].default_value;
    return values;
}

std::array<float, tamrix_dsp::sync::SUBDIVISION_COUNT> division_beats() {
    std::array<float, tamrix_dsp::sync::SUBDIVISION_COUNT> beats{};
    for (std::size_t i = 0; i < beats.size(); ++i) beats[i] = tamrix_dsp::sync::SUBDIVISIONS[i].beats;
    return beats;
}

synth::Patch init_patch() {
    synth::Patch patch;
    // Dereferencing `at` needs no test because every id in the loop is below PARAM_COUNT. Going
    // through `set` matters, since row values are not always field values: the Octave default 3 is
    // stored as octave 0.
    for (std::uint32_t id = 0; id < PARAM_COUNT; ++id) patch.set(*Param::at(id), PARAM_ROWS[id].default_value);
    return patch;
}

}  // namespace lumintrope_engine::params

namespace lumintrope_engine::synth {

namespace {

using params::Global;
using params::Param;

// One value after the row's clamping and rounding, read in the forms the fields take.
struct Value {
    float v;

    std::size_t index() const { return base::numeric::to_usize(v); }
    std::int32_t integer() const { return base::numeric::to_i32(v); }
    bool on() const { return v >= 0.5f; }
    LfoShape lfo_shape() const {
        // The label count stands in for the number of shapes, so the labels and the LfoShape
        // enumerators must keep the same order and length.
        base::error::check_index(index(), params::labels::LFO_SHAPE.size());
        return static_cast<LfoShape>(index());
    }
};

// Expects a value already limited by `Patch::set`. The switch has no default, so a member without
// a case falls through to the failure at the end.
void set_global(Patch& p, Global::Member member, Value x) {
    const float v = x.v;
    switch (member) {
        case Global::AmpAttack: p.amp.attack = v; return;
        case Global::AmpDecay: p.amp.decay = v; return;
        case Global::AmpSustain: p.amp.sustain = v; return;
        case Global::AmpRelease: p.amp.release = v; return;
        case Global::AmpShape: p.amp.exp = x.index() == 1; return;
        case Global::Velocity: p.velocity = v; return;
        case Global::VelocityCurve: p.velocity_exp = x.index() == 1; return;
        case Global::ModEnvAttack: p.mod_env.attack = v; return;
        case Global::ModEnvDecay: p.mod_env.decay = v; return;
        case Global::ModEnvSustain: p.mod_env.sustain = v; return;
        case Global::ModEnvRelease: p.mod_env.release = v; return;
        case Global::ModEnvShape: p.mod_env.exp = x.index() == 1; return;
        case Global::ModEnvPitch: p.mod_env_pitch = v; return;
        case Global::Lfo1Shape: p.lfo1.shape = x.lfo_shape(); return;
        case Global::Lfo1Rate: p.lfo1.rate = v; return;
        case Global::Lfo1Sync: p.lfo1.sync = x.on(); return;
        case Global::Lfo1Division: p.lfo1.division = x.index(); return;
        case Global::Lfo1Delay: p.lfo1.delay = v; return;
        case Global::Lfo1Fade: p.lfo1.fade = v; return;
        case Global::Lfo1Free: p.lfo1.free = x.on(); return;
        case Global::Lfo1Pitch: p.lfo1_pitch = v; return;
        case Global::WheelVibrato: p.wheel_vibrato = v; return;
        case Global::Lfo2Shape: p.lfo2.shape = x.lfo_shape(); return;
        case Global::Lfo2Rate: p.lfo2.rate = v; return;
        case Global::Lfo2Sync: p.lfo2.sync = x.on(); return;
        case Global::Lfo2Division: p.lfo2.division = x.index(); return;
        // The row counts from 0 and shows labels "1" to "8", so the stored value 0 means one lane
        // and 7 means eight.
        case Global::Width: p.lanes = x.index() + 1; return;
        case Global::Mode: p.solo = x.on(); return;
        case Global::Legato: p.legato = x.on(); return;
        case Global::StackDetune: p.stack_detune = v; return;
        case Global::StackPhase: p.stack_phase = v; return;
        case Global::StackPan: p.stack_pan = v; return;
        case Global::Drift: p.drift = v; return;
        case Global::HpCutoff: p.fx.hp_cutoff = v; return;
        case Global::DynOn: p.fx.dynamics.on = x.on(); return;
        case Global::DynThreshold: p.fx.dynamics.threshold_db = v; return;
        case Global::DynRatio: p.fx.dynamics.ratio = v; return;
        case Global::DynAttack: p.fx.dynamics.attack_ms = v; return;
        case Global::DynRelease: p.fx.dynamics.release_ms = v; return;
        case Global::DynMakeup: p.fx.dynamics.makeup_db = v; return;
        case Global::DynDrive: p.fx.dynamics.drive_db = v; return;
        case Global::DynMix: p.fx.dynamics.mix = v; return;
        case Global::PhaserOn: p.fx.phaser.on = x.on(); return;
        case Global::PhaserRate: p.fx.phaser.rate = v; return;
        case Global::PhaserDepth: p.fx.phaser.depth = v; return;
        case Global::PhaserFeedback: p.fx.phaser.feedback = v; return;
        case Global::PhaserMix: p.fx.phaser.mix = v; return;
        case Global::PhaserSpread: p.fx.phaser.spread = v; return;
        case Global::DelayOn: p.fx.delay.on = x.on(); return;
        case Global::DelayTime: p.fx.delay.time = v; return;
        case Global::DelaySync: p.fx.delay.sync = x.on(); return;
        case Global::DelayDivision: p.fx.delay.division = x.index(); return;
        case Global::DelayFeedback: p.fx.delay.feedback = v; return;
        case Global::DelayMix: p.fx.delay.mix = v; return;
        case Global::DelayPingPong: p.fx.delay.ping_pong = x.on(); return;
        case Global::DelayColour: p.fx.delay.colour = v; return;
        case Global::ReverbOn: p.fx.reverb.on = x.on(); return;
        case Global::ReverbSize: p.fx.reverb.size = v; return;
        case Global::ReverbDecay: p.fx.reverb.decay = v; return;
        case Global::ReverbDamp: p.fx.reverb.damp = v; return;
        case Global::ReverbMix: p.fx.reverb.mix = v; return;
        case Global::Volume: p.fx.volume = v; return;
        case Global::Limiter: p.fx.limiter = x.on(); return;
        // A continuous row, so not yet rounded: round here, then convert.
        case Global::Seed: p.seed = base::numeric::to_u64(base::numeric::round(v)); return;
    }
    base::error::fail("global parameter out of range");
}

void set_osc(OscPatch& o, params::OscForm form, Value x) {
    using params::OscForm;
    const float v = x.v;
    switch (form) {
        case OscForm::Level: o.level = v; return;
        case OscForm::WalkRate: o.walk_rate = v; return;
        case OscForm::Morph: o.morph = v; return;
        case OscForm::MorphEnv: o.morph_env = v; return;
        case OscForm::MorphLfo1: o.morph_lfo1 = v; return;
        case OscForm::MorphLfo2: o.morph_lfo2 = v; return;
        case OscForm::MorphSpread: o.morph_spread = v; return;
        // The row holds a label index, and the centre label is taken off to get a signed shift: 0
        // to 6 becomes −3 to +3 here, and 0 to 24 becomes −12 to +12 for Semi.
        case OscForm::Octave: o.octave = x.integer() - 3; return;
        case OscForm::Semi: o.semi = x.integer() - 12; return;
        case OscForm::Fine: o.fine = v; return;
        case OscForm::Pan: o.pan = v; return;
        case OscForm::Points: o.points = x.index(); return;
        case OscForm::Closed: o.closed = x.on(); return;
    }
    base::error::fail("oscillator parameter out of range");
}

void set_curve(OscPatch& o, params::CurveId id, params::CurveForm form, std::size_t slot, Value x) {
    using params::CurveForm;
    // One curve id selects two targets: weights, levels and shapes go to the curve itself, walk
    // depths to the separate WalkDepths of the same letter.
    curve::Curve& c = id == params::CurveId::A ? o.curve_a : o.curve_b;
    WalkDepths& w = id == params::CurveId::A ? o.walk_a : o.walk_b;
    switch (form) {
        case CurveForm::SegWeight:
            base::error::check_index(slot, c.weights.size());
            c.weights[slot] = x.v;
            return;
        case CurveForm::Y:
            base::error::check_index(slot, c.levels.size());
            c.levels[slot] = x.v;
            return;
        case CurveForm::SegShape:
            base::error::check_index(slot, c.shapes.size());
            // The value is checked as well as the slot, because it becomes an enumerator by a
            // plain cast; CurveShape must therefore follow the order of the CURVE_SHAPE labels.
            base::error::check_index(x.index(), params::labels::CURVE_SHAPE.size());
            c.shapes[slot] = static_cast<curve::CurveShape>(x.index());
            return;
        case CurveForm::SegWalk:
            base::error::check_index(slot, w.segment_depths.size());
            w.segment_depths[slot] = x.v;
            return;
        case CurveForm::YWalk:
            base::error::check_index(slot, w.level_depths.size());
            w.level_depths[slot] = x.v;
            return;
    }
    base::error::fail("curve parameter out of range");
}

}  // namespace

void Patch::set(params::Param param, float value) {
    const params::EngineSpec& spec = param.spec();  // also checks that the identifier is in range
    // NaN compares false with both limits and would pass through std::clamp unchanged, so it is
    // replaced by the row's minimum first. Infinities clamp to the nearer limit.
    float v = value != value ? spec.min : std::clamp(value, spec.min, spec.max);
    // Rounding after the clamp cannot leave the range, as Stepped and Toggle rows have
    // whole-number limits. A Width of 9.6 clamps to 7 and gives 8 lanes; an Octave of 3.7 rounds
    // to 4 and gives +1.
    if (spec.kind != params::Kind::Continuous) v = base::numeric::round(v);
    const Value x{v};
    switch (param.tag) {
        case Param::Tag::Global: set_global(*this, param.global, x); return;
        // `spec` has already checked param.osc against OSC_COUNT, so it is in range as a subscript
        // here and in the curve case.
        case Param::Tag::Osc: set_osc(oscs[param.osc], param.osc_form, x); return;
        case Param::Tag::Curve: set_curve(oscs[param.osc], param.curve, param.curve_form, param.slot, x); return;
    }
    base::error::fail("parameter tag out of range");
}

Patch Patch::from_values(std::span<const float, params::PARAM_COUNT> values) {
    Patch patch = params::init_patch();
    // values[id] belongs to the row with that id, and the span's fixed length rules out a short
    // list. A NaN entry takes its row's minimum, not the default set by init_patch.
    for (std::uint32_t id = 0; id < params::PARAM_COUNT; ++id) patch.set(*Param::at(id), values[id]);
    return patch;
}

}  // namespace lumintrope_engine::synth
