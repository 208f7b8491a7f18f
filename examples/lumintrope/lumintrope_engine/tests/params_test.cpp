/*
 * Checks the parameter table, the identifiers that address it and the patch that holds the
 * converted values. The patch tests follow one path: a row id becomes a Param through Param::at,
 * Patch::set or Patch::from_values turns a float into the field's own type, and read() turns that
 * field back into a float to set against the row. Because read() spells out the row order by hand,
 * an id wired to the wrong field shows up as a mismatch. Comparisons that must be exact to the
 * last bit go through bits().
 */
#include "lumintrope_engine/params.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/synth.hpp"

namespace {

using namespace lumintrope_engine::params;
using lumintrope_engine::curve::CurveShape;
using lumintrope_engine::synth::LfoShape;
using lumintrope_engine::synth::Patch;

// Inputs outside the range of every row: NaN must end at the row's minimum, and the infinities at
// the nearer end of the range.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Comparing the 32 bits instead of the values makes 0 and -0 differ and catches a literal that is
// one rounding step off. Unlike ==, it also lets a NaN equal itself when the payload is the same.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// ---------------------------------------------------------------------------------------
// The rows

TEST(ParamRows, TableWideCounts) {
    // insert() reports false in second when the name is already in the set, so a duplicate is
    // named where it occurs and also lowers the final size.
    std::set<std::string_view> names;
    std::size_t continuous = 0, stepped = 0, toggle = 0, automatable = 0;
    for (const ParamRow& row : PARAM_ROWS) {
        EXPECT_TRUE(names.insert(row.name()).second) << "duplicate name " << row.name();
        switch (row.spec.kind) {
            case Kind::Continuous: ++continuous; break;
            case Kind::Stepped: ++stepped; break;
            case Kind::Toggle: ++toggle; break;
        }
        // The flag is a number added as it stands, so the sum is a count of rows only while each
        // flag is 0 or 1. EveryRowIsConsistent checks that.
        automatable += row.spec.automatable;
    }
    // The totals tie up: 181 + 44 + 13 gives 238 rows, and 85 + 153 gives 238 again. The 153 rows
    // that are not automatable are the seed, 37 rows for each of four curves (148), and Points and
    // Closed for two oscillators (4). Adding a row therefore changes several of these numbers at
    // once.
    EXPECT_EQ(names.size(), 238u);
    EXPECT_EQ(continuous, 181u);
    EXPECT_EQ(stepped, 44u);
    EXPECT_EQ(toggle, 13u);
    EXPECT_EQ(automatable, 85u);
    EXPECT_EQ(PARAM_COUNT - automatable, 153u);
}

TEST(ParamRows, EveryRowIsConsistent) {
    for (std::size_t id = 0; id < PARAM_COUNT; ++id) {
        const ParamRow& row = PARAM_ROWS[id];
        const EngineSpec& s = row.spec;
        SCOPED_TRACE(std::string(row.name()));
        EXPECT_LT(s.min, s.max);
        EXPECT_GE(row.default_value, s.min);
        EXPECT_LE(row.default_value, s.max);
        EXPECT_LE(s.automatable, 1u);
        switch (s.kind) {
            case Kind::Stepped:
                // Ends the test on an empty list, because size() - 1 would wrap to a huge unsigned
                // number two lines on. A stepped value is an index into the labels, so 18 labels
                // need the range 0 to 17.
                ASSERT_FALSE(s.labels.empty());
                EXPECT_EQ(s.min, 0.f);
                EXPECT_EQ(s.max, static_cast<float>(s.labels.size() - 1));
                EXPECT_EQ(s.decimals, 0u);
                EXPECT_EQ(s.curve, ValueCurve::Linear);
                // Equal to its own truncation means the default is a whole number, so it picks one
                // label without any rounding.
                EXPECT_EQ(row.default_value, std::trunc(row.default_value));
                EXPECT_TRUE(s.unit.empty());
                break;
            case Kind::Toggle:
                EXPECT_TRUE(s.labels.empty());
                EXPECT_EQ(s.min, 0.f);
                EXPECT_EQ(s.max, 1.f);
                EXPECT_EQ(s.decimals, 0u);
                EXPECT_EQ(s.curve, ValueCurve::Linear);
                EXPECT_EQ(row.default_value, std::trunc(row.default_value));
                break;
            case Kind::Continuous:
                EXPECT_TRUE(s.labels.empty());
                // The midpoint must lie strictly inside the range; on either end, one half of the
                // control's travel would cover no values at all.
                if (s.curve == ValueCurve::Skewed) {
                    EXPECT_GT(s.mid, s.min);
                    EXPECT_LT(s.mid, s.max);
                    EXPECT_GT(s.min, 0.f);  // every skewed row maps by geometric halves
                }
                break;
        }
        // Takes the id through Param and back. Comparing the addresses of the specs, not their
        // contents, shows that spec() refers to the table's own row and not to a copy.
        const std::optional<Param> p = Param::at(static_cast<std::uint32_t>(id));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->index(), id);
        EXPECT_EQ(&p->spec(), &s);
        // The global rows come first in the table, so a Global member's numeric value is also its
        // row id. Reordering the enum without the rows breaks this.
        if (id < GLOBAL_COUNT) {
            EXPECT_EQ(&Global::spec(static_cast<Global::Member>(id)), &s);
        }
    }
}

// Oscillator and curve rows are generated; the two oscillators (and the two curves) must
// agree row for row except in the prefix and the defaults.
TEST(ParamRows, OscillatorsAndCurvesRepeatTheSameForms) {
    // Rows with the same offset lie OSC_PARAM_COUNT apart: offset 0 is id 64 for oscillator 1 and
    // id 151 for oscillator 2, a distance of 87.
    for (std::size_t offset = 0; offset < OSC_PARAM_COUNT; ++offset) {
        const ParamRow& one = PARAM_ROWS[OSC_FIRST_ID + offset];
        const ParamRow& two = PARAM_ROWS[OSC_FIRST_ID + OSC_PARAM_COUNT + offset];
        ASSERT_EQ(one.name().substr(0, 6), "Osc 1 ");
        ASSERT_EQ(two.name().substr(0, 6), "Osc 2 ");
        EXPECT_EQ(one.name().substr(6), two.name().substr(6));
        EXPECT_EQ(one.spec.kind, two.spec.kind);
        EXPECT_EQ(one.spec.curve, two.spec.curve);
        EXPECT_EQ(bits(one.spec.mid), bits(two.spec.mid));
        EXPECT_EQ(bits(one.spec.min), bits(two.spec.min));
        EXPECT_EQ(bits(one.spec.max), bits(two.spec.max));
        EXPECT_EQ(one.spec.unit, two.spec.unit);
        // Compares the pointers, so both oscillators must share one label array; two arrays with
        // equal text would fail.
        EXPECT_EQ(one.spec.labels.data(), two.spec.labels.data());
        EXPECT_EQ(one.spec.automatable, two.spec.automatable);
        EXPECT_EQ(one.spec.decimals, two.spec.decimals);
        // In a name such as "Osc 1 A Seg 1 Weight", character 6 is the curve letter and the text
        // from character 8 on is the form. The same form of curve B lies CURVE_PARAM_COUNT rows
        // further on, so id 77 pairs with id 114.
        if (offset >= CURVE_A_OFFSET) {
            const bool b = offset >= CURVE_B_OFFSET;
            EXPECT_EQ(one.name()[6], b ? 'B' : 'A') << one.name();
            EXPECT_EQ(one.spec.automatable, 0u);
            EXPECT_TRUE(one.spec.unit.empty());
            if (!b) {
                const ParamRow& in_b = PARAM_ROWS[OSC_FIRST_ID + offset + CURVE_PARAM_COUNT];
                EXPECT_EQ(one.name().substr(8), in_b.name().substr(8));
                EXPECT_EQ(&Param::at(static_cast<std::uint32_t>(OSC_FIRST_ID + offset))->spec(), &one.spec);
            }
        }
    }
}

TEST(ParamRows, TheSeedRowIsHiddenAndWhole) {
    // Id 63 is the last global row. Its maximum, 16777215, is 2^24 - 1, and a float holds every
    // whole number up to 2^24 exactly, so no seed in the range is altered by travelling as a
    // float.
    const ParamRow& seed = PARAM_ROWS[63];
    EXPECT_EQ(seed.name(), "Seed");
    EXPECT_EQ(seed.spec.kind, Kind::Continuous);
    EXPECT_EQ(seed.spec.decimals, 0u);
    EXPECT_EQ(seed.spec.min, 0.f);
    EXPECT_EQ(seed.spec.max, 16777215.f);
    EXPECT_EQ(seed.spec.automatable, 0u);
    EXPECT_EQ(seed.default_value, 1.f);
    // Hidden rows: the seed, every curve row, "Points" and "Closed"; nothing else.
    for (std::size_t id = 0; id < PARAM_COUNT; ++id) {
        const std::string_view n = PARAM_ROWS[id].name();
        // The first condition guards the unsigned subtraction, which would wrap for a global id.
        // Id 80 gives offset 16, past the 13 oscillator rows, so it is a curve row; id 76 gives
        // offset 12 and is "Closed", which the name test below picks up.
        const bool curve_row = id >= OSC_FIRST_ID && (id - OSC_FIRST_ID) % OSC_PARAM_COUNT >= CURVE_A_OFFSET;
        const bool hidden = id == 63 || curve_row || n.ends_with(" Points") || n.ends_with(" Closed");
        EXPECT_EQ(PARAM_ROWS[id].spec.automatable, hidden ? 0u : 1u) << n;
    }
}

TEST(ParamRows, SpotRowsCarryTheirExactValues) {
    struct Case {
        std::size_t id;
        std::string_view name, unit;
        Kind kind;
        ValueCurve curve;
        float mid, min, max, def;
        unsigned decimals;
    };
    // Expected values are written out and not computed, with rows picked from the globals, both
    // oscillators and both curves. Stepped rows hold an index: "Osc 2 Octave" runs from 0 to 6
    // with default 4, which the patch stores as octave 1.
    const Case cases[] = {
        {0, "Amp Attack", "s", Kind::Continuous, ValueCurve::Skewed, 0.1f, 0.001f, 10.f, 0.01f, 3},
        {12, "Mod Env Pitch", "st", Kind::Continuous, ValueCurve::Bipolar, 0.f, -24.f, 24.f, 0.f, 2},
        {16, "LFO 1 Division", "", Kind::Stepped, ValueCurve::Linear, 0.f, 0.f, 17.f, 6.f, 0},
        {45, "Phaser Feedback", "", Kind::Continuous, ValueCurve::Bipolar, 0.f, -0.9f, 0.9f, 0.3f, 2},
        {51, "Delay Division", "", Kind::Stepped, ValueCurve::Linear, 0.f, 0.f, 17.f, 10.f, 0},
        {52, "Delay Feedback", "", Kind::Continuous, ValueCurve::Linear, 0.f, 0.f, 0.95f, 0.45f, 2},
        {54, "Delay Ping-Pong", "", Kind::Toggle, ValueCurve::Linear, 0.f, 0.f, 1.f, 0.f, 0},
        {61, "Volume", "dB", Kind::Continuous, ValueCurve::Linear, 0.f, -60.f, 6.f, -20.f, 1},
        {65, "Osc 1 Walk Rate", "Hz", Kind::Continuous, ValueCurve::Skewed, 0.5f, 0.01f, 10.f, 0.7f, 2},
        {152, "Osc 2 Walk Rate", "Hz", Kind::Continuous, ValueCurve::Skewed, 0.5f, 0.01f, 10.f, 0.5f, 2},
        {154, "Osc 2 Morph Env", "", Kind::Continuous, ValueCurve::Bipolar, 0.f, -1.f, 1.f, -0.6f, 2},
        {158, "Osc 2 Octave", "", Kind::Stepped, ValueCurve::Linear, 0.f, 0.f, 6.f, 4.f, 0},
        {160, "Osc 2 Fine", "ct", Kind::Continuous, ValueCurve::Bipolar, 0.f, -50.f, 50.f, 4.f, 1},
        {80, "Osc 1 A Seg 4 Weight", "", Kind::Continuous, ValueCurve::Linear, 0.f, 0.f, 1.f, 0.2f, 2},
        {87, "Osc 1 A Point 3 Y", "", Kind::Continuous, ValueCurve::Bipolar, 0.f, -1.f, 1.f, 1.f, 2},
        {94, "Osc 1 A Seg 3 Shape", "", Kind::Stepped, ValueCurve::Linear, 0.f, 0.f, 4.f, 2.f, 0},
        {194, "Osc 2 A Point 1 Y Walk", "", Kind::Continuous, ValueCurve::Linear, 0.f, 0.f, 0.5f, 0.03f, 3},
        {226, "Osc 2 B Seg 4 Walk", "", Kind::Continuous, ValueCurve::Linear, 0.f, 0.f, 1.f, 0.1f, 2},
        {208, "Osc 2 B Start Y", "", Kind::Continuous, ValueCurve::Bipolar, 0.f, -1.f, 1.f, -0.8f, 2},
    };
    for (const Case& c : cases) {
        const ParamRow& row = PARAM_ROWS[c.id];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(row.name(), c.name);
        EXPECT_EQ(row.spec.unit, c.unit);
        EXPECT_EQ(row.spec.kind, c.kind);
        EXPECT_EQ(row.spec.curve, c.curve);
        // The midpoint has a meaning for skewed rows alone, so the 0 given for the other cases is
        // not compared.
        if (c.curve == ValueCurve::Skewed) {
            EXPECT_EQ(bits(row.spec.mid), bits(c.mid));
        }
        EXPECT_EQ(bits(row.spec.min), bits(c.min));
        EXPECT_EQ(bits(row.spec.max), bits(c.max));
        EXPECT_EQ(bits(row.default_value), bits(c.def));
        EXPECT_EQ(row.spec.decimals, c.decimals);
    }
    // Labels at the ends and in the middle of a list fix its order, which the conversion depends
    // on. Row 72 has 25 labels from -12 to +12, so index 12 is the label "0".
    EXPECT_EQ(PARAM_ROWS[16].spec.labels[17], "1/32T");
    EXPECT_EQ(PARAM_ROWS[72].spec.labels.size(), 25u);
    EXPECT_EQ(PARAM_ROWS[72].spec.labels[0], "-12");
    EXPECT_EQ(PARAM_ROWS[72].spec.labels[12], "0");
    EXPECT_EQ(PARAM_ROWS[72].spec.labels[24], "+12");
    EXPECT_EQ(PARAM_ROWS[26].spec.labels[7], "8");
    EXPECT_EQ(PARAM_ROWS[13].spec.labels[5], "S&H");
    EXPECT_EQ(PARAM_ROWS[221].spec.labels[4], "Smooth");
}

// The untouched inner levels of the default curves are the f32 values of the even ramp
// from -1 to 1, written as literals: check the literals against the ramp.
TEST(ParamRows, DefaultCurveRampLevelsAreTheRampsF32Values) {
    struct Case {
        std::size_t osc, curve, first_ramp_level;
    };
    const Case cases[] = {{0, 0, 4}, {0, 1, 4}, {1, 0, 2}, {1, 1, 2}};
    for (const Case& c : cases) {
        // Stops before the last level, which is the curve's end point and not an inner level. The
        // 7 in the id skips the segment weights that precede the levels: oscillator 0, curve 0, k
        // = 4 gives 64 + 13 + 7 + 4 = 88.
        for (std::size_t k = c.first_ramp_level; k < LEVEL_COUNT - 1; ++k) {
            const std::size_t id =
                OSC_FIRST_ID + OSC_PARAM_COUNT * c.osc + (c.curve == 0 ? CURVE_A_OFFSET : CURVE_B_OFFSET) + 7 + k;
            // The order of rounding is part of the expected value: divide in double, narrow to
            // float, then subtract 1 in float. For k = 4 that is 8 / 7 = 1.142857, narrowed, less
            // 1, about 0.142857. Doing the subtraction in double could change the last bits and
            // fail the comparison.
            const float ramp = static_cast<float>(2.0 * static_cast<double>(k) / 7.0) - 1.f;
            EXPECT_EQ(bits(PARAM_ROWS[id].default_value), bits(ramp)) << PARAM_ROWS[id].name();
        }
    }
}

// ---------------------------------------------------------------------------------------
// Identifiers

TEST(ParamIds, AtNamesTheRightParameter) {
    using F = CurveForm;
    struct Case {
        std::uint32_t id;
        Param param;
        std::string_view name;
    };
    // The ids sit on the borders between groups, where an offset that is one too large or too
    // small shows: 63 and 64, 76 and 77, 113 and 114, 150 and 151, and the last row, 237.
    const Case cases[] = {
        {0, Param::of(Global::AmpAttack), "Amp Attack"},
        {27, Param::of(Global::Mode), "Mode"},
        {63, Param::of(Global::Seed), "Seed"},
        {64, Param::of(0, OscForm::Level), "Osc 1 Level"},
        {76, Param::of(0, OscForm::Closed), "Osc 1 Closed"},
        {77, Param::of(0, CurveId::A, F::SegWeight, 0), "Osc 1 A Seg 1 Weight"},
        {87, Param::of(0, CurveId::A, F::Y, 3), "Osc 1 A Point 3 Y"},
        {113, Param::of(0, CurveId::A, F::YWalk, 7), "Osc 1 A End Y Walk"},
        {114, Param::of(0, CurveId::B, F::SegWeight, 0), "Osc 1 B Seg 1 Weight"},
        {121, Param::of(0, CurveId::B, F::Y, 0), "Osc 1 B Start Y"},
        {150, Param::of(0, CurveId::B, F::YWalk, 7), "Osc 1 B End Y Walk"},
        {151, Param::of(1, OscForm::Level), "Osc 2 Level"},
        {159, Param::of(1, OscForm::Semi), "Osc 2 Semi"},
        {164, Param::of(1, CurveId::A, F::SegWeight, 0), "Osc 2 A Seg 1 Weight"},
        {192, Param::of(1, CurveId::A, F::SegWalk, 6), "Osc 2 A Seg 7 Walk"},
        {193, Param::of(1, CurveId::A, F::YWalk, 0), "Osc 2 A Start Y Walk"},
        {222, Param::of(1, CurveId::B, F::SegShape, 6), "Osc 2 B Seg 7 Shape"},
        {237, Param::of(1, CurveId::B, F::YWalk, 7), "Osc 2 B End Y Walk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<Param> p = Param::at(c.id);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(*p, c.param);
        EXPECT_EQ(c.param.index(), c.id);
        EXPECT_EQ(PARAM_ROWS[c.id].name(), c.name);
    }
    // 238 is the first id past the table and 4294967295 the largest 32-bit value. Both give an
    // empty optional and not an error, unlike the bad identifiers in the next test.
    EXPECT_FALSE(Param::at(238).has_value());
    EXPECT_FALSE(Param::at(4294967295u).has_value());
}

TEST(ParamIds, OutOfRangeIdentifiersAreProgrammingErrors) {
    using base::error::ProgramError;
    // The checked expression covers both of() and the call after it, so the error may come from
    // either. The bad values are the first ones past each range: oscillators are 0 and 1,
    // oscillator forms 0 to 12, levels 0 to 7, segments 0 to 6 and curves A and B. Global member
    // 64 must be refused although a row 64 exists, since that row belongs to an oscillator.
    EXPECT_THROW((void)Param::of(2, OscForm::Level).index(), ProgramError);
    EXPECT_THROW((void)Param::of(0, static_cast<OscForm>(13)).index(), ProgramError);
    EXPECT_THROW((void)Param::of(0, CurveId::A, CurveForm::Y, 8).index(), ProgramError);
    EXPECT_THROW((void)Param::of(0, CurveId::B, CurveForm::SegShape, 7).index(), ProgramError);
    EXPECT_THROW((void)Param::of(1, static_cast<CurveId>(2), CurveForm::Y, 0).index(), ProgramError);
    EXPECT_THROW((void)Param::of(static_cast<Global::Member>(64)).spec(), ProgramError);
    Patch patch = init_patch();
    // The rejected call must leave the patch as it was, which the comparison with a new one
    // confirms.
    EXPECT_THROW(patch.set(Param::of(0, CurveId::A, CurveForm::SegWalk, 7), 0.5f), ProgramError);
    EXPECT_EQ(patch, init_patch());
}

TEST(ParamIds, DivisionBeatsFollowTheTableOrder) {
    const auto beats = division_beats();
    // Beats are quarter notes, so a whole note is 4 and the dotted whole note 6. The last entry is
    // 1/32T: a 1/32 note is 1/8 beat, and two thirds of that is 1/12, or 0.0833.
    EXPECT_EQ(beats[0], 4.f);
    EXPECT_EQ(beats[1], 6.f);
    EXPECT_EQ(beats[6], 1.f);
    EXPECT_EQ(bits(beats[17]), bits(0.083333336f));
}

// ---------------------------------------------------------------------------------------
// The patch

// Reads the field that a parameter feeds back as a parameter value (index, toggle 0/1,
// plain value), following the patch's own layout rather than the setter's code.
float read(const Patch& p, std::size_t id) {
    // Three conversions to the row's float: b turns a switch into 0 or 1, z takes a count or
    // index, and e takes an enum, which needs an explicit cast to a number first.
    const auto b = [](bool v) { return v ? 1.f : 0.f; };
    const auto z = [](std::size_t v) { return static_cast<float>(v); };
    const auto e = [](auto v) { return static_cast<float>(static_cast<unsigned>(v)); };
    if (id < GLOBAL_COUNT) {
        // The position in this list is the row id, so the order must be that of the table. A
        // surplus entry does not compile, but a forgotten one leaves a 0 at the end and shifts
        // what follows it. Width is stored as a lane count, so 4 lanes read back as index 3.
        const float g[GLOBAL_COUNT] = {
            p.amp.attack,
            p.amp.decay,
            p.amp.sustain,
            p.amp.release,
            b(p.amp.exp),
            p.velocity,
            b(p.velocity_exp),
            p.mod_env.attack,
            p.mod_env.decay,
            p.mod_env.sustain,
            p.mod_env.release,
            b(p.mod_env.exp),
            p.mod_env_pitch,
            e(p.lfo1.shape),
            p.lfo1.rate,
            b(p.lfo1.sync),
            z(p.lfo1.division),
            p.lfo1.delay,
            p.lfo1.fade,
            b(p.lfo1.free),
            p.lfo1_pitch,
            p.wheel_vibrato,
            e(p.lfo2.shape),
            p.lfo2.rate,
            b(p.lfo2.sync),
            z(p.lfo2.division),
            z(p.lanes - 1),
            b(p.solo),
            b(p.legato),
            p.stack_detune,
            p.stack_phase,
            p.stack_pan,
            p.drift,
            p.fx.hp_cutoff,
            b(p.fx.dynamics.on),
            p.fx.dynamics.threshold_db,
            p.fx.dynamics.ratio,
            p.fx.dynamics.attack_ms,
            p.fx.dynamics.release_ms,
            p.fx.dynamics.makeup_db,
            p.fx.dynamics.drive_db,
            p.fx.dynamics.mix,
            b(p.fx.phaser.on),
            p.fx.phaser.rate,
            p.fx.phaser.depth,
            p.fx.phaser.feedback,
            p.fx.phaser.mix,
            p.fx.phaser.spread,
            b(p.fx.delay.on),
            p.fx.delay.time,
            b(p.fx.delay.sync),
            static_cast<float>(p.fx.delay.division),
            p.fx.delay.feedback,
            p.fx.delay.mix,
            b(p.fx.delay.ping_pong),
            p.fx.delay.colour,
            b(p.fx.reverb.on),
            p.fx.reverb.size,
            p.fx.reverb.decay,
            p.fx.reverb.damp,
            p.fx.reverb.mix,
            p.fx.volume,
            b(p.fx.limiter),
            static_cast<float>(p.seed),
        };
        return g[id];
    }
    // Splits the id into an oscillator and an offset within its rows. Id 160 is 96 rows past the
    // first, which gives oscillator 1 and offset 9, the fine tuning.
    const std::size_t osc = (id - OSC_FIRST_ID) / OSC_PARAM_COUNT;
    const std::size_t offset = (id - OSC_FIRST_ID) % OSC_PARAM_COUNT;
    const auto& o = p.oscs[osc];
    if (offset < CURVE_A_OFFSET) {
        // Octave and semi are signed in the patch but indices in the table, hence the added 3 and
        // 12: octave 1 reads back as 4 and semi -12 as 0.
        const float f[OSC_FORM_COUNT] = {
            o.level,
            o.walk_rate,
            o.morph,
            o.morph_env,
            o.morph_lfo1,
            o.morph_lfo2,
            o.morph_spread,
            static_cast<float>(o.octave + 3),
            static_cast<float>(o.semi + 12),
            o.fine,
            o.pan,
            z(o.points),
            b(o.closed),
        };
        return f[offset];
    }
    const bool is_b = offset >= CURVE_B_OFFSET;
    const auto& c = is_b ? o.curve_b : o.curve_a;
    const auto& w = is_b ? o.walk_b : o.walk_a;
    const std::size_t r = offset - (is_b ? CURVE_B_OFFSET : CURVE_A_OFFSET);
    // A curve's 37 rows come in five runs: 7 weights, 8 levels, 7 shapes, 7 segment depths and 8
    // level depths. Id 237 has offset 86, or 36 within curve B, and so reads level_depths[7].
    if (r < 7) return c.weights[r];
    if (r < 15) return c.levels[r - 7];
    if (r < 22) return e(c.shapes[r - 15]);
    if (r < 29) return w.segment_depths[r - 22];
    return w.level_depths[r - 29];
}

TEST(Patch, InitHoldsEveryRowsDefault) {
    const Patch p = init_patch();
    for (std::size_t id = 0; id < PARAM_COUNT; ++id) {
        EXPECT_EQ(bits(read(p, id)), bits(PARAM_ROWS[id].default_value)) << PARAM_ROWS[id].name();
    }
    // The loop trusts the conversions in read(), so a few fields are also checked in their stored
    // form. A lane count of 1 corresponds to index 0 in the table, and octave 0 to index 3.
    EXPECT_EQ(p.lanes, 1u);
    EXPECT_EQ(p.oscs[0].octave, 0);
    EXPECT_EQ(p.oscs[0].semi, 0);
    EXPECT_EQ(p.oscs[1].octave, 1);
    EXPECT_EQ(p.seed, 1u);
    EXPECT_EQ(p.fx.delay.division, 10u);
    EXPECT_TRUE(p.fx.delay.sync && p.fx.reverb.on && !p.fx.delay.on);
    EXPECT_EQ(p.lfo2.shape, LfoShape::Tri);
    EXPECT_EQ(p.oscs[0].curve_a.shapes[3], CurveShape::Smooth);
    EXPECT_EQ(p.oscs[0].curve_a.weights[3], 0.2f);
    // Walk depths are stored levels first: the last level depth is the "End Y Walk" row.
    EXPECT_EQ(p.oscs[1].walk_b.level_depths[7], 0.03f);
    EXPECT_EQ(p.oscs[1].walk_b.segment_depths[0], 0.1f);
    EXPECT_EQ(Patch::from_values(default_values()), p);
}

// Every id, moved to a value other than its default, changes its own field and no other.
TEST(Patch, SetChangesOnlyTheAddressedField) {
    const Patch base = init_patch();
    for (std::size_t id = 0; id < PARAM_COUNT; ++id) {
        const ParamRow& row = PARAM_ROWS[id];
        // Takes the maximum, or the minimum when the default is already the maximum. As min is
        // below max in every row, the probe differs from the default in both cases.
        const float probe = row.default_value == row.spec.max ? row.spec.min : row.spec.max;
        Patch p = base;
        p.set(*Param::at(static_cast<std::uint32_t>(id)), probe);
        SCOPED_TRACE(std::string(row.name()));
        EXPECT_EQ(bits(read(p, id)), bits(probe));
        for (std::size_t other = 0; other < PARAM_COUNT; ++other) {
            if (other != id) {
                EXPECT_EQ(bits(read(p, other)), bits(read(base, other))) << PARAM_ROWS[other].name();
            }
        }
    }
}

TEST(Patch, NaNGivesTheMinimumAndInfinitiesClamp) {
    std::array<float, PARAM_COUNT> values{};
    // NaN fails every ordered comparison, so a plain clamp would let it through; the expected
    // result is the minimum, the same as for minus infinity.
    values.fill(kNaN);
    const Patch lows = Patch::from_values(values);
    values.fill(kInf);
    const Patch highs = Patch::from_values(values);
    values.fill(-kInf);
    const Patch neg = Patch::from_values(values);
    for (std::size_t id = 0; id < PARAM_COUNT; ++id) {
        SCOPED_TRACE(std::string(PARAM_ROWS[id].name()));
        EXPECT_EQ(bits(read(lows, id)), bits(PARAM_ROWS[id].spec.min));
        EXPECT_EQ(bits(read(highs, id)), bits(PARAM_ROWS[id].spec.max));
        EXPECT_EQ(bits(read(neg, id)), bits(PARAM_ROWS[id].spec.min));
    }
    // Confirms the stored forms at the limits: octave index 0 is -3, and Width index 7 is 8 lanes.
    EXPECT_EQ(lows.oscs[0].octave, -3);
    EXPECT_EQ(highs.seed, 16777215u);
    EXPECT_EQ(highs.lanes, 8u);
}

TEST(Patch, SetConvertsAndRounds) {
    using Check = std::function<bool(const Patch&)>;
    struct Case {
        const char* what;
        Param param;
        float value;
        Check ok;
    };
    const Param level1 = Param::of(0, OscForm::Level);
    const Param semi1 = Param::of(0, OscForm::Semi);
    const Param seed = Param::of(Global::Seed);
    // Values are clamped, and indices rounded with halves going up. Semi 11.5 becomes index 12, so
    // 0 semitones, while 11.49 becomes 11, so -1. Octave 2.5 must give index 3, where rounding
    // halves to even would give 2. Semi 0.49999997 must give index 0, but adding 0.5 in float
    // arithmetic rounds to 1, so truncating after that sum would fail here.
    const Case cases[] = {
        {"level NaN", level1, kNaN, [](const Patch& p) { return p.oscs[0].level == 0.f; }},
        {"level 5", level1, 5.f, [](const Patch& p) { return p.oscs[0].level == 1.f; }},
        {"semi 30", semi1, 30.f, [](const Patch& p) { return p.oscs[0].semi == 12; }},
        {"semi 11.5", semi1, 11.5f, [](const Patch& p) { return p.oscs[0].semi == 0; }},
        {"semi 11.49", semi1, 11.49f, [](const Patch& p) { return p.oscs[0].semi == -1; }},
        {"semi 0.49999997", semi1, 0.49999997f, [](const Patch& p) { return p.oscs[0].semi == -12; }},
        {"octave 2.5", Param::of(1, OscForm::Octave), 2.5f, [](const Patch& p) { return p.oscs[1].octave == 0; }},
        {"mode 0.5", Param::of(Global::Mode), 0.5f, [](const Patch& p) { return p.solo; }},
        {"mode 0.49", Param::of(Global::Mode), 0.49f, [](const Patch& p) { return !p.solo; }},
        {"legato 0.49", Param::of(Global::Legato), 0.49f, [](const Patch& p) { return !p.legato; }},
        {"legato 0.5", Param::of(Global::Legato), 0.5f, [](const Patch& p) { return p.legato; }},
        {"width 0", Param::of(Global::Width), 0.f, [](const Patch& p) { return p.lanes == 1; }},
        {"width 7", Param::of(Global::Width), 7.f, [](const Patch& p) { return p.lanes == 8; }},
        {"width 3.5", Param::of(Global::Width), 3.5f, [](const Patch& p) { return p.lanes == 5; }},
        {"seed 2.5", seed, 2.5f, [](const Patch& p) { return p.seed == 3; }},
        {"seed -5", seed, -5.f, [](const Patch& p) { return p.seed == 0; }},
        {"seed 1e9", seed, 1e9f, [](const Patch& p) { return p.seed == 16777215; }},
        {"seed 1.4999999", seed, 1.4999999f, [](const Patch& p) { return p.seed == 1; }},
        {"lfo1 shape 4.6", Param::of(Global::Lfo1Shape), 4.6f,
         [](const Patch& p) { return p.lfo1.shape == LfoShape::SampleHold; }},
        {"lfo2 shape 2.5", Param::of(Global::Lfo2Shape), 2.5f,
         [](const Patch& p) { return p.lfo2.shape == LfoShape::SawDown; }},
        {"lfo1 division 99", Param::of(Global::Lfo1Division), 99.f,
         [](const Patch& p) { return p.lfo1.division == 17; }},
        {"amp shape 0.5", Param::of(Global::AmpShape), 0.5f, [](const Patch& p) { return p.amp.exp; }},
        {"velocity curve 1", Param::of(Global::VelocityCurve), 1.f, [](const Patch& p) { return p.velocity_exp; }},
        {"osc 2 B seg 7 shape 0", Param::of(1, CurveId::B, CurveForm::SegShape, 6), 0.f,
         [](const Patch& p) {
             // Looks at the same segment of curve A as well, to catch a write that reached the
             // wrong curve.
             return p.oscs[1].curve_b.shapes[6] == CurveShape::Step &&
                    p.oscs[1].curve_a.shapes[6] == CurveShape::Linear;
         }},
        {"osc 1 A seg 1 shape 2.5", Param::of(0, CurveId::A, CurveForm::SegShape, 0), 2.5f,
         [](const Patch& p) { return p.oscs[0].curve_a.shapes[0] == CurveShape::Cosine; }},
        {"y walk 0.7", Param::of(0, CurveId::A, CurveForm::YWalk, 0), 0.7f,
         [](const Patch& p) { return p.oscs[0].walk_a.level_depths[0] == 0.5f; }},
        {"volume -inf", Param::of(Global::Volume), -kInf, [](const Patch& p) { return p.fx.volume == -60.f; }},
        {"phaser feedback -1", Param::of(Global::PhaserFeedback), -1.f,
         [](const Patch& p) { return p.fx.phaser.feedback == -0.9f; }},
        // "Closed" is a switch only: the end level keeps what was set.
        {"closed with differing ends", Param::of(0, OscForm::Closed), 1.f,
         [](const Patch& p) { return p.oscs[0].closed && p.oscs[0].curve_a.levels[7] == -1.f; }},
    };
    for (const Case& c : cases) {
        // A new patch for each case keeps an earlier change from deciding a later check.
        Patch p = init_patch();
        p.set(c.param, c.value);
        EXPECT_TRUE(c.ok(p)) << c.what;
    }
}

TEST(Patch, SetAllocatesNothing) {
    Patch p = init_patch();
    std::array<std::optional<Param>, PARAM_COUNT> params{};
    // The parameters are looked up before the probe exists, so the count covers the calls to set()
    // and nothing from the lookup.
    for (std::uint32_t id = 0; id < PARAM_COUNT; ++id) params[id] = Param::at(id);
    base_testing::AllocProbe probe;
    for (std::uint32_t id = 0; id < PARAM_COUNT; ++id) p.set(*params[id], 0.5f);
    EXPECT_EQ(probe.count(), 0u);
}

}  // namespace
