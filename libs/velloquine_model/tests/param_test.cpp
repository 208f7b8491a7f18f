/*
 * Checks ParamSpec from both sides: the number side (clamp, normalize, denormalize) and the text
 * side (format, parse). Small builders make specs with chosen bounds, curves, labels and display
 * maps, and tables of inputs and expected results run through them. The curve tests share one list
 * of rows, so a row added there is covered by the round-trip, monotonicity, NaN and allocation
 * checks together. Values go through normalize to a position from 0 to 1 and come back through
 * denormalize within a tolerance, while discrete steps have to return exactly.
 */
#include "velloquine_model/param.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"

namespace {

using velloquine_model::param::DisplayMap;
using velloquine_model::param::ParamCurve;
using velloquine_model::param::ParamKind;
using velloquine_model::param::ParamSpec;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The label arrays have static storage, so a view of them held by a spec stays valid for the whole
// run.
constexpr std::array<std::string_view, 2> LIN_EXP{"Lin", "Exp"};
constexpr std::array<std::string_view, 5> FIVE{"One", "Two", "Three", "Saw+", "Five"};
constexpr std::array<std::string_view, 1> ONE_LABEL{"Only"};
constexpr std::array<std::string_view, 2> NO_YES{"No", "Yes"};

// Fills in a default-constructed ParamSpec and leaves its kind and display as they are, so callers
// rely on those defaults meaning a continuous parameter without a map. The bounds are stored
// unchecked, which lets a test build crossed or NaN ranges.
ParamSpec continuous(float min, float max, float def, ParamCurve curve = ParamCurve::Linear, float mid = 0.0f,
                     std::uint8_t decimals = 2, std::string_view unit = "") {
    ParamSpec s;
    s.name = "P";
    s.unit = unit;
    s.curve = curve;
    s.mid = mid;
    s.min = min;
    s.max = max;
    s.default_value = def;
    s.decimals = decimals;
    return s;
}

// Starts from the library's own factory and then overwrites the bounds, so the range need not
// agree with the number of labels. Five labels over -2 to 4, or one label over 0 to 3, are both
// used further down.
ParamSpec stepped(std::span<const std::string_view> labels, float min, float max) {
    ParamSpec s = ParamSpec::stepped("S", labels, 0.0f, 0);
    s.min = min;
    s.max = max;
    return s;
}

// A gain shown in decibels: the display map the host view would use for a level.
float gain_to_db(float g) { return 20.0f * std::log10(g); }
// Inverse of gain_to_db with the same factor of 20: 20 dB gives a gain of 10, and minus infinity
// gives 0.
float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }
// The order matters: the first function turns a stored value into the shown one, the second turns
// a typed number back.
constexpr DisplayMap DECIBELS{gain_to_db, db_to_gain};

// Stores a gain from 0 to 2 but shows decibels, so the visible range runs from minus infinity to
// about 6.02 dB, printed with one decimal.
ParamSpec gain_in_db() {
    ParamSpec s = continuous(0.0f, 2.0f, 1.0f, ParamCurve::Linear, 0.0f, 1, "dB");
    s.display = DECIBELS;
    return s;
}

// Comparing bit patterns tells -0 from +0, which == treats as equal.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

TEST(ParamSpecClamp, LimitsAndRoundsDiscreteKinds) {
    struct Case {
        ParamSpec spec;
        float in;
        float out;
    };
    // 0.49999997f is the largest float below one half. Rounding by adding 0.5 and taking the floor
    // would fail here, because the float sum comes out as exactly 1; the expected result is 0.
    const Case cases[] = {
        {stepped(FIVE, 0, 4), 2.5f, 3.0f},          {stepped(FIVE, -1, 1), -0.5f, -1.0f},  // half away from zero
        {stepped(FIVE, 0, 4), 0.49999997f, 0.0f},   {stepped(FIVE, 0, 4), 9.0f, 4.0f},
        {stepped(FIVE, 0, 4), -INF, 0.0f},          {ParamSpec::toggle("T", 0, 0), 0.5f, 1.0f},
        {continuous(0, 1, 0), 0.25f, 0.25f},        {continuous(0, 1, 0), 1.5f, 1.0f},
        {continuous(0.001f, 10, 0), -3.0f, 0.001f}, {continuous(0, 1, 0), INF, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_bits(c.spec.clamp(c.in), c.out)) << c.in << " gave " << c.spec.clamp(c.in);
    }
    // NaN passes through clamp for both kinds instead of landing on a bound. These checks stay out
    // of the table because same_bits would also demand one particular NaN pattern.
    EXPECT_TRUE(std::isnan(stepped(FIVE, 0, 4).clamp(NaN)));
    EXPECT_TRUE(std::isnan(continuous(0, 1, 0).clamp(NaN)));
}

TEST(ParamSpecClamp, CrossedOrNaNBoundsAreProgrammingErrors) {
    const ParamSpec crossed = continuous(1, 0, 0);
    const ParamSpec nan_bound = continuous(0, NaN, 0);
    ParamSpec crossed_steps = stepped(FIVE, 4, 0);
    ParamSpec with_display = gain_in_db();
    // Lifts the lower bound above the upper bound of 2. Formatting with a display map limits the
    // value first, so it meets the crossed bounds and throws, unlike the plain continuous spec at
    // the end of this test.
    with_display.min = 3.0f;
    // A NaN bound has to be caught as well as a crossed pair, although a plain test for min > max
    // is false whenever either side is NaN.
    for (const ParamSpec* spec : {&crossed, &nan_bound}) {
        EXPECT_THROW(spec->clamp(0.5f), base::error::ProgramError);
        EXPECT_THROW(spec->normalize(0.5f), base::error::ProgramError);
        EXPECT_THROW(spec->denormalize(0.5f), base::error::ProgramError);
        EXPECT_THROW(spec->parse("0.5"), base::error::ProgramError);
    }
    // Finding a label requires clamping to the range, so formatting a stepped spec also depends on
    // ordered bounds.
    EXPECT_THROW(crossed_steps.format(1.0f), base::error::ProgramError);
    EXPECT_THROW(with_display.format(1.0f), base::error::ProgramError);
    // A format that does not clamp reads nothing of the bounds.
    EXPECT_EQ(crossed.format(0.5f), "0.50");
}

// The rows a product table is made of: every curve, its fallbacks, and both discrete kinds.
struct CurveCase {
    // Printed with a failure, since the loops would not otherwise show which row broke.
    const char* label;
    ParamSpec spec;
};

// Builds the shared rows. Two of them exercise fallbacks: a symmetric skew whose mid of 6 is not
// below half the maximum of 10 acts as linear, and curve code 7, which has no place among the
// curves named here, acts as a symmetric skew because its mid of 0.5 is below 4.
std::vector<CurveCase> curve_cases() {
    return {
        {"linear", continuous(-3, 5, 0)},
        {"bipolar", continuous(-24, 24, 0, ParamCurve::Bipolar)},
        {"skewed geometric", continuous(0.001f, 10, 0.01f, ParamCurve::Skewed, 0.1f)},
        {"skewed geometric wide", continuous(0.01f, 40, 5, ParamCurve::Skewed, 1.0f)},
        {"skewed from zero", continuous(0, 10, 0, ParamCurve::Skewed, 1.0f)},
        {"symmetric skew", continuous(-10, 10, 0, ParamCurve::SymmetricSkew, 1.0f)},
        {"symmetric skew as linear", continuous(-10, 10, 0, ParamCurve::SymmetricSkew, 6.0f)},
        {"unknown curve code", continuous(-8, 8, 0, static_cast<ParamCurve>(7), 0.5f)},
    };
}

TEST(ParamSpecCurves, ContinuousRoundTripWithinTolerance) {
    // The fixed seed keeps the sequence the same from run to run, so a failing value can be
    // reproduced.
    std::mt19937 rng(1234);
    for (const auto& c : curve_cases()) {
        const ParamSpec& s = c.spec;
        // The allowed error grows with the width of the range: the row from -24 to 24 may be off
        // by 4e-6 * 48 = 0.000192, the row from -3 to 5 by 0.000032.
        const float tolerance = 4e-6f * (s.max - s.min);
        std::vector<float> values;
        // An even grid from end to end, 1001 points, supplemented below by 2000 random values that
        // do not fall on round fractions.
        for (int i = 0; i <= 1000; ++i) values.push_back(s.min + (s.max - s.min) * static_cast<float>(i) / 1000.0f);
        std::uniform_real_distribution<float> any(s.min, s.max);
        for (int i = 0; i < 2000; ++i) values.push_back(any(rng));
        // ASSERT leaves the test at the first bad value, which avoids thousands of messages from
        // one broken curve.
        for (float v : values) {
            const float u = s.normalize(v);
            ASSERT_GE(u, 0.0f) << c.label << " v=" << v;
            ASSERT_LE(u, 1.0f) << c.label << " v=" << v;
            const float back = s.denormalize(u);
            ASSERT_LE(std::fabs(back - v), tolerance) << c.label << " v=" << v << " back=" << back;
        }
        // Positions come back the same way, and the ends map onto the bounds.
        EXPECT_EQ(s.normalize(s.min), 0.0f) << c.label;
        EXPECT_EQ(s.normalize(s.max), 1.0f) << c.label;
        EXPECT_NEAR(s.denormalize(0.0f), s.min, tolerance) << c.label;
        EXPECT_NEAR(s.denormalize(1.0f), s.max, tolerance) << c.label;
        // Positions outside 0 to 1 are limited to the nearer end before the curve is applied, so
        // these results must match exactly, with no tolerance.
        EXPECT_EQ(s.denormalize(-2.0f), s.denormalize(0.0f)) << c.label;
        EXPECT_EQ(s.denormalize(3.0f), s.denormalize(1.0f)) << c.label;
    }
}

TEST(ParamSpecCurves, MonotonicOverTheRange) {
    for (const auto& c : curve_cases()) {
        // Lies below every valid position, so the first comparison passes for a curve starting at
        // 0. Equal neighbours are allowed because close values may round to the same float
        // position.
        float previous = -1.0f;
        for (int i = 0; i <= 4000; ++i) {
            const float v = c.spec.min + (c.spec.max - c.spec.min) * static_cast<float>(i) / 4000.0f;
            const float u = c.spec.normalize(v);
            ASSERT_GE(u, previous) << c.label << " v=" << v;
            previous = u;
        }
    }
}

TEST(ParamSpecCurves, DiscreteKindsExactAtEveryStep) {
    // Only the count matters here, as the labels are not compared. Eighteen steps make 17
    // intervals, and fractions such as 1/17 have no exact binary form, so returning to the exact
    // step depends on denormalize rounding.
    constexpr std::array<std::string_view, 18> eighteen{};
    const ParamSpec specs[] = {stepped(FIVE, 0, 4), stepped(LIN_EXP, 0, 1), stepped(eighteen, 0, 17),
                               ParamSpec::toggle("T", 0, 0)};
    for (const auto& s : specs) {
        // The stepped ranges start at 0, so the maximum is both the last index and the number of
        // intervals.
        const int steps = static_cast<int>(s.max);
        for (int i = 0; i <= steps; ++i) {
            const float v = static_cast<float>(i);
            EXPECT_EQ(s.denormalize(s.normalize(v)), v) << "step " << i << " of " << steps;
            EXPECT_EQ(s.normalize(v), v / s.max);
        }
        // Positions between steps land on the nearest step.
        EXPECT_EQ(s.denormalize(0.49f / s.max), 0.0f);
        // A half goes up. With a maximum of 4, position 0.125 stands for 0.5 and gives step 1,
        // while the line above uses 0.1225, which stands for 0.49 and gives step 0.
        EXPECT_EQ(s.denormalize(0.5f / s.max), 1.0f);
    }
}

TEST(ParamSpecCurves, ExactExamples) {
    // For a skewed curve, mid is the value found at position 0.5. Here 0.1 is also the geometric
    // mean of the bounds, since 0.001 * 10 = 0.1 * 0.1, and the middle and both ends are expected
    // without any error.
    const ParamSpec attack = continuous(0.001f, 10, 0.01f, ParamCurve::Skewed, 0.1f);
    EXPECT_EQ(attack.normalize(0.1f), 0.5f);
    EXPECT_EQ(attack.denormalize(0.5f), 0.1f);
    EXPECT_EQ(attack.denormalize(1.0f), 10.0f);
    EXPECT_EQ(attack.denormalize(0.0f), 0.001f);

    // A range starting at 0 offers no ratio between its bounds, yet mid must still sit at position
    // 0.5. The middle is compared with a small tolerance, but the lower end must be exactly 0.
    const ParamSpec from_zero = continuous(0, 10, 0, ParamCurve::Skewed, 1.0f);
    EXPECT_EQ(from_zero.normalize(0.0f), 0.0f);
    EXPECT_NEAR(from_zero.denormalize(0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(from_zero.normalize(1.0f), 0.5f, 1e-7f);

    // Zero sits at position 0.5 and each half is skewed on its own, so mid falls halfway through
    // its half: 1 maps to 0.75 and -1 to 0.25.
    const ParamSpec symmetric = continuous(-10, 10, 0, ParamCurve::SymmetricSkew, 1.0f);
    EXPECT_EQ(symmetric.normalize(0.0f), 0.5f);
    EXPECT_EQ(symmetric.denormalize(0.5f), 0.0f);
    EXPECT_NEAR(symmetric.normalize(1.0f), 0.75f, 1e-7f);
    EXPECT_NEAR(symmetric.normalize(-1.0f), 0.25f, 1e-7f);
    EXPECT_NEAR(symmetric.denormalize(0.25f), -1.0f, 1e-5f);

    // The bipolar curve is a straight line across the range: -24 + 48 * 0.75 = 12.
    const ParamSpec bipolar = continuous(-24, 24, 0, ParamCurve::Bipolar);
    EXPECT_EQ(bipolar.normalize(0.0f), 0.5f);
    EXPECT_EQ(bipolar.denormalize(0.75f), 12.0f);

    // With equal bounds a plain division would be 0 / 0. The position is defined as 0 instead,
    // including for a value outside the range.
    EXPECT_EQ(continuous(2, 2, 2).normalize(2.0f), 0.0f);
    EXPECT_EQ(continuous(2, 2, 2).normalize(7.0f), 0.0f);
}

TEST(ParamSpecCurves, NaNPosition) {
    for (const auto& c : curve_cases()) {
        const ParamSpec& s = c.spec;
        // Mirrors the choice of curve: codes from SymmetricSkew upward count as symmetric, but
        // only while mid is below half the maximum. The row with mid 6 and maximum 10 therefore
        // takes the linear path and passes NaN through. Change this condition along with the
        // fallback rule.
        const bool symmetric = s.curve >= ParamCurve::SymmetricSkew && s.mid < 0.5f * s.max;
        if (symmetric) {
            // The symmetric curve takes a NaN magnitude to the top of the range.
            EXPECT_EQ(s.denormalize(NaN), s.max) << c.label;
        } else {
            EXPECT_TRUE(std::isnan(s.denormalize(NaN))) << c.label;
        }
    }
}

TEST(ParamSpecCurves, ClampAndCurvesAllocateNothing) {
    // The cases and specs have to exist before the probe is created, because building the vector
    // allocates.
    const auto cases = curve_cases();
    const ParamSpec steps = stepped(FIVE, 0, 4);
    // Adding every result to one variable that is checked at the end keeps the calls in use.
    float sink = 0.0f;
    base_testing::AllocProbe probe;
    for (const auto& c : cases) {
        for (float v : {-100.0f, 0.0f, 0.3f, 7.0f, NaN, INF}) {
            sink += c.spec.clamp(v) + c.spec.normalize(v) + c.spec.denormalize(v) + steps.clamp(v);
        }
    }
    EXPECT_EQ(probe.count(), 0u);
    // One NaN input is enough to make the whole sum NaN, and no later addition can undo it.
    EXPECT_TRUE(std::isnan(sink));
}

TEST(ParamSpecFormat, Table) {
    constexpr std::array<std::string_view, 2> custom{"Mono", "Stereo"};
    ParamSpec custom_toggle = ParamSpec::toggle("T", 0, 0);
    // Replaces only the kind, so the toggle keeps its bounds and takes index 0 as the first label
    // and 1 as the second.
    custom_toggle.kind = ParamKind::toggle(custom);
    // One label for a range of 0 to 3 leaves the indexes 1 to 3 without text, which brings up the
    // number and the unit.
    ParamSpec sparse = stepped(ONE_LABEL, 0, 3);
    sparse.unit = "x";
    struct Case {
        ParamSpec spec;
        float value;
        std::string text;
    };
    // Continuous values without a map are printed as given, while a map makes the value stay in
    // range first: a gain of 5 becomes 2, and 20 * log10(2) is about 6.02, shown as "6.0 dB". The
    // exact ties 0.125 and 0.375 are representable in binary, so they really test the rounding
    // rule. The sign survives on zero and infinity but not on NaN.
    const Case cases[] = {
        {continuous(0.001f, 20, 0, ParamCurve::Skewed, 0.5f, 3, "s"), 0.6f, "0.600 s"},
        {ParamSpec::toggle("T", 0, 0), 1.0f, "On"},
        {ParamSpec::toggle("T", 0, 0), 0.0f, "Off"},
        {custom_toggle, 1.0f, "Stereo"},
        {stepped(LIN_EXP, 0, 1), 7.0f, "Exp"},  // clamped before the label is taken
        {stepped(LIN_EXP, 0, 1), 0.6f, "Exp"},  // rounded
        {stepped(FIVE, -2, 4), -1.0f, "One"},   // a negative index counts as 0
        {stepped(FIVE, 0, 4), NaN, "One"},
        {sparse, 2.0f, "2 x"},  // an index without a label shows its number
        {continuous(-1, 1, 0, ParamCurve::Linear, 0, 2), -0.001f, "-0.00"},
        {continuous(-1, 1, 0, ParamCurve::Linear, 0, 2), -0.0f, "-0.00"},
        {continuous(0, 1, 0, ParamCurve::Linear, 0, 2), 0.125f, "0.12"},  // a tie goes to the even digit
        {continuous(0, 1, 0, ParamCurve::Linear, 0, 2), 0.375f, "0.38"},
        {continuous(0, 1, 0, ParamCurve::Linear, 0, 1), 0.25f, "0.2"},
        {continuous(0, 1, 0, ParamCurve::Linear, 0, 2), 0.015f, "0.01"},          // the f32 lies below the tie
        {continuous(0, 20, 0, ParamCurve::Linear, 0, 2, "s"), 25.0f, "25.00 s"},  // not limited
        {continuous(0, 1, 0, ParamCurve::Linear, 0, 0), 16777215.0f, "16777215"},
        {continuous(0, 1, 0, ParamCurve::Linear, 0, 2, "Hz"), INF, "inf Hz"},
        {continuous(0, 1, 0, ParamCurve::Linear, 0, 2), -INF, "-inf"},
        {continuous(0, 1, 0, ParamCurve::Linear, 0, 2), NaN, "NaN"},
        {continuous(0, 1, 0, ParamCurve::Linear, 0, 2), -NaN, "NaN"},
        {gain_in_db(), 1.0f, "0.0 dB"},
        {gain_in_db(), 5.0f, "6.0 dB"},  // limited to the range before the map
        {gain_in_db(), 0.0f, "-inf dB"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.spec.format(c.value), c.text) << c.value;
}

TEST(ParamSpecParse, Table) {
    const ParamSpec seconds = continuous(0.001f, 20, 0.5f, ParamCurve::Skewed, 0.5f, 3, "s");
    const ParamSpec percent = continuous(0, 100, 0, ParamCurve::Linear, 0, 0, "%");
    const ParamSpec pan = continuous(-1, 1, 0, ParamCurve::Bipolar);
    const ParamSpec toggle = ParamSpec::toggle("T", 0, 0);
    const ParamSpec five = stepped(FIVE, 0, 4);
    ParamSpec discrete_db = stepped(LIN_EXP, 0, 1);
    discrete_db.display = DECIBELS;
    struct Case {
        const ParamSpec* spec;
        std::string text;
        std::optional<float> value;
    };
    // Labels match whatever their case; otherwise the text is read as a number, rounded for
    // discrete kinds and limited to the range, so "12" gives 4 on five steps. Reading stops at the
    // first character that cannot belong to a plain decimal, which is why "1e3" gives 1 and a unit
    // may follow. Sixty nines overflow a float and are refused, not limited to 20.
    const Case cases[] = {
        {&toggle, " on ", 1.0f},
        {&toggle, "ON", 1.0f},
        {&toggle, "oFf", 0.0f},
        {&toggle, "\u00A0On\u3000", 1.0f},  // Unicode white space around the label
        {&toggle, "1", 1.0f},
        {&toggle, "0.7", 1.0f},
        {&toggle, "onn", std::nullopt},
        {&five, "saw+", 3.0f},
        {&five, "Five", 4.0f},
        {&five, "2", 2.0f},
        {&five, "2.5", 3.0f},
        {&five, "12", 4.0f},
        {&seconds, "2.5 s", 2.5f},
        {&seconds, "25", 20.0f},
        {&seconds, "  +0.75s", 0.75f},
        {&seconds, "abc", std::nullopt},
        {&seconds, "", std::nullopt},
        {&seconds, ".", std::nullopt},
        {&seconds, "-", std::nullopt},
        {&seconds, "+", std::nullopt},
        {&seconds, "1.2.3", std::nullopt},
        {&seconds, "1e3", 1.0f},
        {&seconds, ".5", 0.5f},
        {&seconds, "3.", 3.0f},
        {&seconds, "- 3", std::nullopt},
        {&seconds, "-inf", std::nullopt},  // no display map: no words
        {&seconds, "inf", std::nullopt},
        {&seconds, "nan", std::nullopt},
        {&seconds, std::string(60, '9'), std::nullopt},  // beyond f32 is not finite
        {&percent, "50%", 50.0f},
        {&pan, "-0.25", -0.25f},
        {&pan, "-2", -1.0f},
    };
    for (const auto& c : cases) {
        const auto got = c.spec->parse(c.text);
        // Stops before the dereference below when one side has a value and the other has none.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_TRUE(same_bits(*got, *c.value)) << '"' << c.text << "\" gave " << *got;
        }
    }
}

TEST(ParamSpecParse, DisplayMapReadsShownNumbersAndInfinities) {
    const ParamSpec db = gain_in_db();
    struct Case {
        std::string text;
        std::optional<float> value;
    };
    // A typed number goes through the map first and is limited afterwards: "20" becomes a gain of
    // 10 and then 2, while "0" becomes 1. "-inf" maps to a gain of 0, which is in range. In "3inf"
    // the number 3 is read and the rest is ignored.
    const Case cases[] = {
        {"0", 1.0f},
        {"-inf", 0.0f},
        {"-Infinity", 0.0f},
        {"-inf dB", 0.0f},
        {"INF", std::nullopt},  // the gain of +infinity is not finite: nothing
        {"+inf", std::nullopt},
        {"20", 2.0f},
        {"3inf", db_to_gain(3.0f)},
        {"-x", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = db.parse(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            // The mapped results come from pow, so the check allows a few units in the last place,
            // unlike the bitwise check in the table above.
            EXPECT_FLOAT_EQ(*got, *c.value) << c.text;
        }
    }

    // Discrete specs never take the word, with or without a map.
    ParamSpec discrete = stepped(LIN_EXP, 0, 1);
    discrete.display = DECIBELS;
    EXPECT_FALSE(discrete.parse("-inf").has_value());
    EXPECT_EQ(discrete.parse("exp"), 1.0f);
    // A discrete spec clamps the typed number without passing it through the map.
    EXPECT_EQ(discrete.parse("0.6"), 1.0f);
}

}  // namespace
