#pragma once
// The instrument's 238 parameters: how the engine names them (`Param`), how it describes
// them (`EngineSpec`), and the one table of rows everything else reads.
//
// Ids: 0-63 global; 64-150 oscillator 1; 151-237 oscillator 2. Within an oscillator's 87,
// offsets 0-12 are the oscillator forms, 13-49 curve A and 50-86 curve B (37 each).
//
// The row data lives here once, as constexpr data: GLOBAL_ROWS (one row per global),
// OSC_ROWS (one row per oscillator form, with a default per oscillator), CURVE_FORMS
// (one record per curve form, names generated from its rule) and CURVE_DEFAULTS. From
// them PARAM_ROWS holds all 238 rows in id order, built at compile time:
//
//   for (std::size_t id = 0; id < PARAM_COUNT; ++id) {
//       const ParamRow& row = PARAM_ROWS[id];
//       row.name();            // "Osc 1 A Point 3 Y"   (static storage, never freed)
//       row.spec;              // kind, curve, mid, labels, unit, min, max, automatable, decimals
//       row.default_value;     // the patch default
//   }
//
// A host-facing table (one framework record per row, host id = position) should be built
// from PARAM_ROWS rather than retyped; every string_view in it (name, unit, labels)
// points into static storage, so it can be held by reference for the life of the program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tamrix_dsp/sync.hpp"

namespace lumintrope_engine::synth {
struct Patch;
}

namespace lumintrope_engine::params {

inline constexpr std::size_t PARAM_COUNT = 238;
inline constexpr std::size_t GLOBAL_COUNT = 64;
inline constexpr std::size_t OSC_COUNT = 2;
inline constexpr std::size_t OSC_FIRST_ID = 64;
inline constexpr std::size_t OSC_PARAM_COUNT = 87;  // per oscillator
inline constexpr std::size_t OSC_FORM_COUNT = 13;
inline constexpr std::size_t CURVE_PARAM_COUNT = 37;  // per curve
inline constexpr std::size_t CURVE_A_OFFSET = 13;     // within an oscillator's 87
inline constexpr std::size_t CURVE_B_OFFSET = 50;
inline constexpr std::size_t SEGMENT_COUNT = 7;
inline constexpr std::size_t LEVEL_COUNT = 8;  // start, six inner points, end

// ---------------------------------------------------------------------------------------
// Descriptions

enum class Kind : std::uint8_t { Continuous, Stepped, Toggle };

// How a value maps to a control position. Stepped and Toggle rows carry Linear.
enum class ValueCurve : std::uint8_t { Linear, Bipolar, Skewed };

// The engine's description of one parameter (no name, no default: see ParamRow).
struct EngineSpec {
    Kind kind = Kind::Continuous;
    ValueCurve curve = ValueCurve::Linear;
    float mid = 0.f;                             // the value at position 0.5; Skewed only
    std::span<const std::string_view> labels{};  // Stepped only; value i shows label i
    std::string_view unit{};                     // empty for none
    float min = 0.f;
    float max = 0.f;
    std::uint8_t automatable = 0;  // 1 or 0; a row that is not automatable is hidden from the host
    std::uint8_t decimals = 0;
};

// Display name of a row, held in the row itself so that generated names have static storage.
struct RowName {
    std::array<char, 24> chars{};
    std::uint8_t size = 0;

    constexpr void append(std::string_view text) {
        for (char c : text) {
            if (size >= chars.size()) throw "parameter name too long";  // compile-time only
            chars[size++] = c;
        }
    }
    constexpr void append_digit(std::size_t n) { append(std::string_view(&"0123456789"[n % 10], 1)); }
    constexpr std::string_view view() const { return {chars.data(), size}; }
};

// One full row: everything a host-facing parameter table needs. Toggle rows have no labels
// of their own (they show "Off" and "On"); no row has a display mapping.
struct ParamRow {
    RowName name_chars;
    EngineSpec spec;
    float default_value = 0.f;

    constexpr std::string_view name() const { return name_chars.view(); }
};

// ---------------------------------------------------------------------------------------
// Identifiers

// The identifiers and labels below are laid out by hand, in groups of the faceplate.
// clang-format off

// The 64 global parameters; member n is id n.
struct Global {
    enum Member : std::uint8_t {
        AmpAttack, AmpDecay, AmpSustain, AmpRelease, AmpShape, Velocity, VelocityCurve,
        ModEnvAttack, ModEnvDecay, ModEnvSustain, ModEnvRelease, ModEnvShape, ModEnvPitch,
        Lfo1Shape, Lfo1Rate, Lfo1Sync, Lfo1Division, Lfo1Delay, Lfo1Fade, Lfo1Free, Lfo1Pitch,
        WheelVibrato,
        Lfo2Shape, Lfo2Rate, Lfo2Sync, Lfo2Division,
        Width, Mode, Legato, StackDetune, StackPhase, StackPan, Drift,
        HpCutoff,
        DynOn, DynThreshold, DynRatio, DynAttack, DynRelease, DynMakeup, DynDrive, DynMix,
        PhaserOn, PhaserRate, PhaserDepth, PhaserFeedback, PhaserMix, PhaserSpread,
        DelayOn, DelayTime, DelaySync, DelayDivision, DelayFeedback, DelayMix, DelayPingPong,
        DelayColour,
        ReverbOn, ReverbSize, ReverbDecay, ReverbDamp, ReverbMix,
        Volume, Limiter, Seed,
    };
    static const EngineSpec& spec(Member member);
};

// The oscillator forms, in offset order.
enum class OscForm : std::uint8_t {
    Level, WalkRate, Morph, MorphEnv, MorphLfo1, MorphLfo2, MorphSpread,
    Octave, Semi, Fine, Pan, Points, Closed,
};

// clang-format on

enum class CurveId : std::uint8_t { A, B };

// The curve forms: SegWeight, SegShape and SegWalk take a segment index 0-6; Y and YWalk
// a level index 0-7 (0 the start level, 1-6 the inner points, 7 the end level).
enum class CurveForm : std::uint8_t { SegWeight, Y, SegShape, SegWalk, YWalk };

// The engine's identifier of one parameter: a global, an oscillator form of `osc`, or a
// curve form of `osc`'s curve `curve` at `slot`. Build it with `of` or `at`; the fields
// that do not belong to the tag keep their defaults, so == compares identifiers.
struct Param {
    enum class Tag : std::uint8_t { Global, Osc, Curve };

    Tag tag = Tag::Global;
    Global::Member global = Global::AmpAttack;
    std::uint8_t osc = 0;  // 0 oscillator 1, 1 oscillator 2
    OscForm osc_form = OscForm::Level;
    CurveId curve = CurveId::A;
    CurveForm curve_form = CurveForm::SegWeight;
    std::uint8_t slot = 0;  // the curve form's index (`index` is the id operation below)

    static constexpr Param of(Global::Member member) {
        Param p;
        p.global = member;
        return p;
    }
    static constexpr Param of(std::uint8_t osc, OscForm form) {
        Param p;
        p.tag = Tag::Osc;
        p.osc = osc;
        p.osc_form = form;
        return p;
    }
    static constexpr Param of(std::uint8_t osc, CurveId curve, CurveForm form, std::uint8_t slot) {
        Param p;
        p.tag = Tag::Curve;
        p.osc = osc;
        p.curve = curve;
        p.curve_form = form;
        p.slot = slot;
        return p;
    }

    // The parameter with this id; none from 238 on.
    static std::optional<Param> at(std::uint32_t id);
    // The id; the inverse of `at`. A field out of range is a programming error.
    std::size_t index() const;
    // The row's description (the same for every oscillator, curve and slot of a form).
    const EngineSpec& spec() const;

    friend constexpr bool operator==(const Param&, const Param&) = default;
};

// ---------------------------------------------------------------------------------------
// Row data

// clang-format off
namespace labels {
inline constexpr std::array<std::string_view, 2> LIN_EXP{"Lin", "Exp"};
inline constexpr std::array<std::string_view, 6> LFO_SHAPE{"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"};
inline constexpr std::array<std::string_view, 8> WIDTH{"1", "2", "3", "4", "5", "6", "7", "8"};
inline constexpr std::array<std::string_view, 2> MODE{"Poly", "Solo"};
inline constexpr std::array<std::string_view, 7> OCTAVE{"-3", "-2", "-1", "0", "+1", "+2", "+3"};
inline constexpr std::array<std::string_view, 25> SEMI{
    "-12", "-11", "-10", "-9", "-8", "-7", "-6", "-5", "-4", "-3", "-2", "-1", "0",
    "+1",  "+2",  "+3",  "+4", "+5", "+6", "+7", "+8", "+9", "+10", "+11", "+12"};
inline constexpr std::array<std::string_view, 7> POINTS{"0", "1", "2", "3", "4", "5", "6"};
inline constexpr std::array<std::string_view, 5> CURVE_SHAPE{"Step", "Linear", "Sine", "Cosine", "Smooth"};
inline constexpr const auto& DIVISION = tamrix_dsp::sync::SUBDIVISION_NAMES;
// clang-format on
}  // namespace labels

// A row as typed: name, unit, kind, labels, curve, mid, min, max, default, automatable, decimals.
struct GlobalRowData {
    std::string_view name;
    std::string_view unit;
    Kind kind;
    std::span<const std::string_view> labels;
    ValueCurve curve;
    float mid;
    float min;
    float max;
    float default_value;
    bool automatable;
    std::uint8_t decimals;
};

namespace rows_detail {
inline constexpr Kind CONT = Kind::Continuous;
inline constexpr Kind STEP = Kind::Stepped;
inline constexpr Kind TOG = Kind::Toggle;
inline constexpr ValueCurve LIN = ValueCurve::Linear;
inline constexpr ValueCurve BIP = ValueCurve::Bipolar;
inline constexpr ValueCurve SKEW = ValueCurve::Skewed;
inline constexpr std::span<const std::string_view> NONE{};
}  // namespace rows_detail

inline constexpr std::array<GlobalRowData, GLOBAL_COUNT> GLOBAL_ROWS = [] {
    using namespace rows_detail;
    namespace l = labels;
    return std::array<GlobalRowData, GLOBAL_COUNT>{{
        {"Amp Attack", "s", CONT, NONE, SKEW, 0.1f, 0.001f, 10.f, 0.01f, true, 3},
        {"Amp Decay", "s", CONT, NONE, SKEW, 0.5f, 0.001f, 20.f, 0.6f, true, 3},
        {"Amp Sustain", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.8f, true, 2},
        {"Amp Release", "s", CONT, NONE, SKEW, 0.5f, 0.001f, 20.f, 0.4f, true, 3},
        {"Amp Shape", "", STEP, l::LIN_EXP, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Velocity", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.5f, true, 2},
        {"Velocity Curve", "", STEP, l::LIN_EXP, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Mod Env Attack", "s", CONT, NONE, SKEW, 0.1f, 0.001f, 10.f, 0.3f, true, 3},
        {"Mod Env Decay", "s", CONT, NONE, SKEW, 0.5f, 0.001f, 20.f, 1.5f, true, 3},
        {"Mod Env Sustain", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.2f, true, 2},
        {"Mod Env Release", "s", CONT, NONE, SKEW, 0.5f, 0.001f, 20.f, 0.5f, true, 3},
        {"Mod Env Shape", "", STEP, l::LIN_EXP, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Mod Env Pitch", "st", CONT, NONE, BIP, 0.f, -24.f, 24.f, 0.f, true, 2},
        {"LFO 1 Shape", "", STEP, l::LFO_SHAPE, LIN, 0.f, 0.f, 5.f, 0.f, true, 0},
        {"LFO 1 Rate", "Hz", CONT, NONE, SKEW, 1.f, 0.01f, 40.f, 5.f, true, 2},
        {"LFO 1 Sync", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"LFO 1 Division", "", STEP, l::DIVISION, LIN, 0.f, 0.f, 17.f, 6.f, true, 0},
        {"LFO 1 Delay", "s", CONT, NONE, LIN, 0.f, 0.f, 4.f, 0.f, true, 2},
        {"LFO 1 Fade", "s", CONT, NONE, LIN, 0.f, 0.f, 4.f, 0.f, true, 2},
        {"LFO 1 Free", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"LFO 1 Pitch", "ct", CONT, NONE, LIN, 0.f, 0.f, 100.f, 0.f, true, 1},
        {"Wheel Vibrato", "ct", CONT, NONE, LIN, 0.f, 0.f, 100.f, 0.f, true, 1},
        {"LFO 2 Shape", "", STEP, l::LFO_SHAPE, LIN, 0.f, 0.f, 5.f, 1.f, true, 0},
        {"LFO 2 Rate", "Hz", CONT, NONE, SKEW, 1.f, 0.01f, 40.f, 0.15f, true, 2},
        {"LFO 2 Sync", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"LFO 2 Division", "", STEP, l::DIVISION, LIN, 0.f, 0.f, 17.f, 6.f, true, 0},
        {"Width", "", STEP, l::WIDTH, LIN, 0.f, 0.f, 7.f, 0.f, true, 0},
        {"Mode", "", STEP, l::MODE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Legato", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Stack Detune", "ct", CONT, NONE, LIN, 0.f, 0.f, 50.f, 12.f, true, 1},
        {"Stack Phase", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 1.f, true, 2},
        {"Stack Pan", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 2},
        {"Drift", "ct", CONT, NONE, LIN, 0.f, 0.f, 50.f, 0.f, true, 1},
        {"HP Cutoff", "Hz", CONT, NONE, SKEW, 1000.f, 20.f, 18000.f, 20.f, true, 0},
        {"Dyn On", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Dyn Threshold", "dB", CONT, NONE, LIN, 0.f, -60.f, 0.f, -12.f, true, 1},
        {"Dyn Ratio", "", CONT, NONE, SKEW, 4.f, 1.f, 20.f, 4.f, true, 1},
        {"Dyn Attack", "ms", CONT, NONE, SKEW, 5.f, 0.1f, 200.f, 10.f, true, 1},
        {"Dyn Release", "ms", CONT, NONE, SKEW, 50.f, 5.f, 1000.f, 100.f, true, 0},
        {"Dyn Makeup", "dB", CONT, NONE, LIN, 0.f, 0.f, 24.f, 0.f, true, 1},
        {"Dyn Drive", "dB", CONT, NONE, LIN, 0.f, 0.f, 36.f, 0.f, true, 1},
        {"Dyn Mix", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 1.f, true, 2},
        {"Phaser On", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Phaser Rate", "Hz", CONT, NONE, SKEW, 1.f, 0.05f, 8.f, 0.4f, true, 2},
        {"Phaser Depth", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.6f, true, 2},
        {"Phaser Feedback", "", CONT, NONE, BIP, 0.f, -0.9f, 0.9f, 0.3f, true, 2},
        {"Phaser Mix", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.5f, true, 2},
        {"Phaser Spread", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 1.f, true, 2},
        {"Delay On", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Delay Time", "ms", CONT, NONE, SKEW, 100.f, 1.f, 4000.f, 375.f, true, 0},
        {"Delay Sync", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 1.f, true, 0},
        {"Delay Division", "", STEP, l::DIVISION, LIN, 0.f, 0.f, 17.f, 10.f, true, 0},
        {"Delay Feedback", "", CONT, NONE, LIN, 0.f, 0.f, 0.95f, 0.45f, true, 2},
        {"Delay Mix", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.25f, true, 2},
        {"Delay Ping-Pong", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Delay Colour", "", CONT, NONE, BIP, 0.f, -1.f, 1.f, 0.f, true, 2},
        {"Reverb On", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 1.f, true, 0},
        {"Reverb Size", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.55f, true, 2},
        {"Reverb Decay", "s", CONT, NONE, SKEW, 2.f, 0.1f, 20.f, 2.4f, true, 2},
        {"Reverb Damp", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.5f, true, 2},
        {"Reverb Mix", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, 0.2f, true, 2},
        {"Volume", "dB", CONT, NONE, LIN, 0.f, -60.f, 6.f, -20.f, true, 1},
        {"Limiter", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, 0.f, true, 0},
        {"Seed", "", CONT, NONE, LIN, 0.f, 0.f, 16777215.f, 1.f, false, 0},
    }};
}();

// An oscillator form's row: the full name is "Osc 1 " or "Osc 2 " and this name; only the
// defaults differ between the oscillators.
struct OscRowData {
    std::string_view name;
    std::string_view unit;
    Kind kind;
    std::span<const std::string_view> labels;
    ValueCurve curve;
    float mid;
    float min;
    float max;
    std::array<float, OSC_COUNT> defaults;  // oscillator 1, oscillator 2
    bool automatable;
    std::uint8_t decimals;
};

inline constexpr std::array<OscRowData, OSC_FORM_COUNT> OSC_ROWS = [] {
    using namespace rows_detail;
    namespace l = labels;
    return std::array<OscRowData, OSC_FORM_COUNT>{{
        {"Level", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, {1.f, 0.35f}, true, 2},
        {"Walk Rate", "Hz", CONT, NONE, SKEW, 0.5f, 0.01f, 10.f, {0.7f, 0.5f}, true, 2},
        {"Morph", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, {0.35f, 0.8f}, true, 2},
        {"Morph Env", "", CONT, NONE, BIP, 0.f, -1.f, 1.f, {0.f, -0.6f}, true, 2},
        {"Morph LFO 1", "", CONT, NONE, BIP, 0.f, -1.f, 1.f, {0.f, 0.f}, true, 2},
        {"Morph LFO 2", "", CONT, NONE, BIP, 0.f, -1.f, 1.f, {0.25f, 0.f}, true, 2},
        {"Morph Spread", "", CONT, NONE, LIN, 0.f, 0.f, 1.f, {0.f, 0.f}, true, 2},
        {"Octave", "", STEP, l::OCTAVE, LIN, 0.f, 0.f, 6.f, {3.f, 4.f}, true, 0},
        {"Semi", "", STEP, l::SEMI, LIN, 0.f, 0.f, 24.f, {12.f, 12.f}, true, 0},
        {"Fine", "ct", CONT, NONE, BIP, 0.f, -50.f, 50.f, {0.f, 4.f}, true, 1},
        {"Pan", "", CONT, NONE, BIP, 0.f, -1.f, 1.f, {0.f, 0.f}, true, 2},
        {"Points", "", STEP, l::POINTS, LIN, 0.f, 0.f, 6.f, {3.f, 1.f}, false, 0},
        {"Closed", "", TOG, NONE, LIN, 0.f, 0.f, 1.f, {1.f, 1.f}, false, 0},
    }};
}();

// A curve form's rows. Segment forms are named "Seg k <suffix>" (k from 1); level forms
// "<level> <suffix>" with the level "Start", "Point k" or "End". The full name is the
// oscillator prefix, the curve letter and a blank, then this name. Curve rows have no unit
// and are not automatable.
struct CurveFormData {
    CurveForm form;
    std::uint8_t first;  // position of index 0 within the curve's 37
    std::uint8_t count;
    bool per_level;
    std::string_view suffix;
    Kind kind;
    std::span<const std::string_view> labels;
    ValueCurve curve;
    float min;
    float max;
    std::uint8_t decimals;
};

inline constexpr std::array<CurveFormData, 5> CURVE_FORMS = [] {
    using namespace rows_detail;
    return std::array<CurveFormData, 5>{{
        {CurveForm::SegWeight, 0, 7, false, "Weight", CONT, NONE, LIN, 0.f, 1.f, 2},
        {CurveForm::Y, 7, 8, true, "Y", CONT, NONE, BIP, -1.f, 1.f, 2},
        {CurveForm::SegShape, 15, 7, false, "Shape", STEP, labels::CURVE_SHAPE, LIN, 0.f, 4.f, 0},
        {CurveForm::SegWalk, 22, 7, false, "Walk", CONT, NONE, LIN, 0.f, 1.f, 2},
        {CurveForm::YWalk, 29, 8, true, "Y Walk", CONT, NONE, LIN, 0.f, 0.5f, 3},
    }};
}();

// Defaults of one curve's rows. Shapes are label indices of the "Shape" rows.
struct CurveDefaults {
    std::array<float, SEGMENT_COUNT> weights;
    std::array<float, LEVEL_COUNT> levels;
    std::array<std::uint8_t, SEGMENT_COUNT> shapes;
    float seg_walk;  // every segment
    float y_walk;    // every level
};

// Indexed by oscillator × 2 + curve (Osc 1 A, Osc 1 B, Osc 2 A, Osc 2 B). The inner levels
// that the ramp leaves alone are the f32 values of an even ramp from -1 to 1.
inline constexpr std::array<CurveDefaults, 4> CURVE_DEFAULTS{{
    {{1.f, 1.f, 1.f, 0.2f, 1.f, 1.f, 1.f},
     {-1.f, -0.35f, 0.25f, 1.f, 0.1428572f, 0.42857146f, 0.71428573f, -1.f},
     {2, 2, 2, 4, 1, 1, 1},
     0.15f,
     0.04f},
    {{1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f},
     {-1.f, 0.3f, 1.f, 0.3f, 0.1428572f, 0.42857146f, 0.71428573f, -1.f},
     {4, 4, 4, 4, 1, 1, 1},
     0.15f,
     0.04f},
    {{1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f},
     {0.7f, -0.7f, -0.4285714f, -0.14285713f, 0.1428572f, 0.42857146f, 0.71428573f, 0.7f},
     {4, 4, 1, 1, 1, 1, 1},
     0.1f,
     0.03f},
    {{1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f},
     {-0.8f, 0.8f, -0.4285714f, -0.14285713f, 0.1428572f, 0.42857146f, 0.71428573f, -0.8f},
     {2, 2, 1, 1, 1, 1, 1},
     0.1f,
     0.03f},
}};

namespace rows_detail {

constexpr float curve_default(std::size_t osc, std::size_t curve, CurveForm form, std::size_t i) {
    const CurveDefaults& d = CURVE_DEFAULTS[osc * 2 + curve];
    switch (form) {
        case CurveForm::SegWeight: return d.weights[i];
        case CurveForm::Y: return d.levels[i];
        case CurveForm::SegShape: return static_cast<float>(d.shapes[i]);
        case CurveForm::SegWalk: return d.seg_walk;
        case CurveForm::YWalk: return d.y_walk;
    }
    return 0.f;
}

constexpr std::array<ParamRow, PARAM_COUNT> build_rows() {
    std::array<ParamRow, PARAM_COUNT> rows{};
    std::size_t id = 0;
    for (const GlobalRowData& g : GLOBAL_ROWS) {
        ParamRow& r = rows[id++];
        r.name_chars.append(g.name);
        r.spec = {g.kind,    g.curve, g.mid, g.labels,
                  g.unit,    g.min,   g.max, static_cast<std::uint8_t>(g.automatable ? 1 : 0),
                  g.decimals};
        r.default_value = g.default_value;
    }
    for (std::size_t osc = 0; osc < OSC_COUNT; ++osc) {
        RowName prefix;
        prefix.append("Osc ");
        prefix.append_digit(osc + 1);
        prefix.append(" ");
        for (const OscRowData& o : OSC_ROWS) {
            ParamRow& r = rows[id++];
            r.name_chars = prefix;
            r.name_chars.append(o.name);
            r.spec = {o.kind,    o.curve, o.mid, o.labels,
                      o.unit,    o.min,   o.max, static_cast<std::uint8_t>(o.automatable ? 1 : 0),
                      o.decimals};
            r.default_value = o.defaults[osc];
        }
        for (std::size_t curve = 0; curve < 2; ++curve) {
            RowName curve_prefix = prefix;
            curve_prefix.append(curve == 0 ? "A " : "B ");
            for (const CurveFormData& f : CURVE_FORMS) {
                for (std::size_t i = 0; i < f.count; ++i) {
                    ParamRow& r = rows[id++];
                    r.name_chars = curve_prefix;
                    if (!f.per_level) {
                        r.name_chars.append("Seg ");
                        r.name_chars.append_digit(i + 1);
                    } else if (i == 0) {
                        r.name_chars.append("Start");
                    } else if (i == LEVEL_COUNT - 1) {
                        r.name_chars.append("End");
                    } else {
                        r.name_chars.append("Point ");
                        r.name_chars.append_digit(i);
                    }
                    r.name_chars.append(" ");
                    r.name_chars.append(f.suffix);
                    r.spec = {f.kind, f.curve, 0.f, f.labels, "", f.min, f.max, 0, f.decimals};
                    r.default_value = curve_default(osc, curve, f.form, i);
                }
            }
        }
    }
    if (id != PARAM_COUNT) throw "row tables do not add up to every id";  // compile-time only
    return rows;
}

}  // namespace rows_detail

// All 238 rows in id order.
inline constexpr std::array<ParamRow, PARAM_COUNT> PARAM_ROWS = rows_detail::build_rows();

// Every row's default, in id order: the values that give `init_patch`.
std::array<float, PARAM_COUNT> default_values();

// The lengths in beats of the tempo divisions, in table order (the editor's synced knobs
// order the divisions by length).
std::array<float, tamrix_dsp::sync::SUBDIVISION_COUNT> division_beats();

// The patch holding every row's default, converted as `Patch::set` converts it.
synth::Patch init_patch();

}  // namespace lumintrope_engine::params
