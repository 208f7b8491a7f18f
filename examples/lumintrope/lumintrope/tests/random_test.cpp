/*
 * Tests the generator of random sounds, which turns a seed into a flavour, a full vector of
 * parameter values and a name. One generator supplies the draws for each sound in a fixed order,
 * so many tests pin the number of draws as well as the results. The tests go from the parts to the
 * whole: single curves, the rules that keep a sound playable, the loudness measure, and then
 * finished sounds, compared with stored digests and checked against limits for many seeds.
 */
#include "lumintrope/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "lumintrope/params.hpp"
#include "velloquine/random/names.hpp"

namespace {

namespace random = lumintrope::random;
using lumintrope_engine::curve::Curve;
using lumintrope_engine::curve::CurveShape;
using lumintrope_engine::params::CurveForm;
using lumintrope_engine::params::CurveId;
using lumintrope_engine::params::OscForm;
using lumintrope_engine::params::Param;
using velloquine::random::Rng;
using velloquine::random::Seed;

// The values stand in the order of PARAMS, so a parameter's id is its index in the vector. The
// bare numbers used as indices in later tests rest on this.
std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& spec : lumintrope::PARAMS) v.push_back(spec.default_value);
    return v;
}

// Oscillators count from 0 here, so 1 is the second one, called Osc 2 in the comments.
std::size_t osc_id(std::size_t osc, OscForm form) { return Param::of(static_cast<std::uint8_t>(osc), form).index(); }

// The index i runs from 0 to 7: 0 is the start of the curve, 1 to 6 are its points and 7 is its
// end.
std::size_t y_id(std::size_t osc, CurveId which, std::size_t i) {
    return Param::of(static_cast<std::uint8_t>(osc), which, CurveForm::Y, static_cast<std::uint8_t>(i)).index();
}

// How many draws took `before` to `after` (at most `limit`; -1 when never).
int draws_between(Rng before, const Rng& after, int limit = 200) {
    // The states are compared before drawing, so equal generators give 0. The first one is taken
    // by value, and counting does not advance the caller's copy.
    for (int n = 0; n <= limit; ++n) {
        if (before == after) return n;
        before.next();
    }
    return -1;
}

// What the hook gives, spelled out from the public steps (the hook itself is tested in
// the state's tests and below against this).
struct Made {
    std::uint8_t flavour = 0;
    std::vector<float> values;
    std::string name;
};

Made make(std::uint32_t seed, const std::vector<float>& defaults) {
    Rng rng = Seed{seed}.rng();
    Made m;
    // These three steps share one generator and must stay in this order. The first draw picks the
    // flavour, build goes on from there, and the name comes from the state build leaves behind, so
    // one extra draw in build also changes the name.
    m.flavour = static_cast<std::uint8_t>(rng.next() % 9);
    m.values = random::build(m.flavour, rng, defaults);
    m.name = velloquine::random::names::name(rng);
    return m;
}

// ---------------------------------------------------------------------------------------
// Curves

TEST(RandomCurves, EveryFamilyAndPointCountIsNormalisedAndTidy) {
    for (std::uint8_t family = 0; family < random::FAMILY_COUNT; ++family) {
        for (std::size_t p = 0; p <= 6; ++p) {
            for (std::uint32_t seed = 0; seed < 200; ++seed) {
                SCOPED_TRACE(testing::Message() << "family " << int(family) << " points " << p << " seed " << seed);
                Rng rng = Seed{seed}.rng();
                const Curve c = random::draw(rng, family, p);
                // The search starts from the end level in slot 7 and then takes slots 0 to p. With
                // two points that means slots 0, 1, 2 and 7, while 3 to 6 are unused and must not
                // count.
                float lo = c.levels[7], hi = c.levels[7];
                for (std::size_t i = 0; i <= p; ++i) {
                    lo = std::min(lo, c.levels[i]);
                    hi = std::max(hi, c.levels[i]);
                }
                ASSERT_GE(lo, -1.f);
                ASSERT_LE(hi, 1.f);
                // A curve with less variation than this is not stretched, so its extremes need not
                // reach -1 and 1.
                if (hi - lo > 0.001f) {
                    // Stretched from a range above 0.001: the ends miss ±1 by rounding only.
                    EXPECT_NEAR(hi, 1.f, 2.4e-7f * 2.f / 0.001f);
                    // Stretching multiplies by 2 over the range, at most 2000 here, and a rounding
                    // error of 2.4e-7 grows with it to 0.00048.
                    EXPECT_NEAR(lo, -1.f, 2.4e-7f * 2.f / 0.001f);
                }
                // Unused slots must hold neutral values. With six points there are none, and the
                // loop does not run.
                for (std::size_t i = p + 1; i < 7; ++i) {
                    EXPECT_EQ(c.levels[i], 0.f);
                    EXPECT_EQ(c.weights[i], 1.f);
                    EXPECT_EQ(c.shapes[i], CurveShape::Linear);
                }
                // A curve with p points has p + 1 segments, so p itself is included, and without
                // points there is still segment 0.
                for (std::size_t k = 0; k <= p; ++k) {
                    EXPECT_GE(c.weights[k], 0.f);
                    EXPECT_LE(static_cast<int>(c.shapes[k]), 4);
                }
                if (p == 0) {
                    // No points: a full ramp one way or the other.
                    EXPECT_EQ(std::fabs(c.levels[0]), 1.f);
                    EXPECT_EQ(c.levels[7], -c.levels[0]);
                }
            }
        }
    }
}

TEST(RandomCurves, RampWithoutPointsRisesInItsDirectionAndPulseWithOnePointIsHighLowHigh) {
    std::set<float> starts;
    for (std::uint32_t seed = 0; seed < 100; ++seed) {
        Rng rng = Seed{seed}.rng();
        const Curve ramp = random::draw(rng, 2, 0);
        starts.insert(ramp.levels[0]);  // −g
        // The pulse comes from the generator as the ramp left it, and its high, low, high pattern
        // must hold whatever that state is.
        const Curve pulse = random::draw(rng, 3, 1);
        EXPECT_NEAR(pulse.levels[0], 1.f, 1e-6f);
        EXPECT_NEAR(pulse.levels[1], -1.f, 1e-6f);
        EXPECT_NEAR(pulse.levels[7], 1.f, 1e-6f);
    }
    EXPECT_EQ(starts, (std::set<float>{-1.f, 1.f}));  // both directions happen
}

TEST(RandomCurves, DrawsConsumedByEachFamily) {
    for (std::size_t p = 0; p <= 6; ++p) {
        const int n = static_cast<int>(p);
        std::set<int> alternating;
        for (std::uint32_t seed = 0; seed < 64; ++seed) {
            SCOPED_TRACE(testing::Message() << "points " << p << " seed " << seed);
            const Rng fresh = Seed{seed}.rng();
            // Each call starts from a copy of the same fresh generator, so the families do not
            // affect one another's counts.
            const auto used = [&](std::uint8_t family) {
                Rng rng = fresh;
                random::draw(rng, family, p);
                return draws_between(fresh, rng);
            };
            // With three points the families 0, 2, 3 and 4 take 12, 11, 10 and 12 draws. The
            // counts matter because later parts of a sound read on from the same generator: one
            // draw more or less changes everything after it.
            EXPECT_EQ(used(0), 2 * n + 6);
            // This family's count depends on the seed, so the counts are gathered and compared as
            // a set after all 64 seeds.
            alternating.insert(used(1));
            EXPECT_EQ(used(2), p == 0 ? 3 : 2 * n + 5);
            EXPECT_EQ(used(3), 2 * n + 4);
            EXPECT_EQ(used(4), 3 * n + 3);
        }
        // Family 1 takes two more when it shortens one segment; both branches happen.
        EXPECT_EQ(alternating, (std::set<int>{4 * n + 6, 4 * n + 8}));
    }
}

TEST(RandomCurves, NormaliseStretchesToFullRangeOrKeepsAFlatCurve) {
    struct Case {
        std::array<float, 8> levels;
        std::size_t points;
    };
    // In the first row the nines fill unused slots: they must not widen the range, which is 0.1 to
    // 0.3, so the end at 0.2 maps to 0. The second row has a range of 0.005, small but above the
    // limit for stretching, the third uses all six points, and the last has to shrink from a range
    // of 10.
    const Case cases[] = {
        {{0.1f, 0.3f, 9.f, 9.f, 9.f, 9.f, 9.f, 0.2f}, 1},
        {{-0.004f, 0.f, 0.001f, 0.f, 0.f, 0.f, 0.f, -0.004f}, 2},
        {{0.5f, 0.25f, 0.75f, 0.6f, 0.55f, 0.3f, 0.4f, 0.5f}, 6},
        {{-3.f, 7.f, 0.f, 0.f, 0.f, 0.f, 0.f, 2.f}, 1},
    };
    for (const Case& c : cases) {
        Curve curve = Curve::default_curve();
        curve.levels = c.levels;
        float lo = c.levels[7], hi = c.levels[7];
        for (std::size_t i = 0; i <= c.points; ++i) {
            lo = std::min(lo, c.levels[i]);
            hi = std::max(hi, c.levels[i]);
        }
        random::normalise(curve, c.points);
        // The allowed error is inversely proportional to the original range: for 0.1 to 0.3 it is
        // 0.0000024.
        const float tolerance = 2.4e-7f * 2.f / (hi - lo);
        float nlo = curve.levels[7], nhi = curve.levels[7];
        for (std::size_t i = 0; i <= c.points; ++i) {
            nlo = std::min(nlo, curve.levels[i]);
            nhi = std::max(nhi, curve.levels[i]);
        }
        EXPECT_NEAR(nhi, 1.f, tolerance);
        EXPECT_NEAR(nlo, -1.f, tolerance);
        // Normalising also clears the unused slots, so the nines of the first case must be gone.
        for (std::size_t i = c.points + 1; i < 7; ++i) EXPECT_EQ(curve.levels[i], 0.f);
    }
    // Without variation the values stay as they are (only clamped to the level range).
    Curve flat = Curve::default_curve();
    // The range is 0.0005, under the 0.001 from which curves are stretched, so the levels must
    // come back exactly.
    flat.levels = {0.3f, 0.3005f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.3f};
    random::normalise(flat, 1);
    EXPECT_EQ(flat.levels[0], 0.3f);
    EXPECT_EQ(flat.levels[1], 0.3005f);
    EXPECT_EQ(flat.levels[7], 0.3f);
}

TEST(RandomCurves, PutAndReadCurveRoundTripAndAClosedEndFollowsTheStart) {
    std::vector<float> values = defaults();
    Rng rng = Seed{5}.rng();
    const Curve c = random::draw(rng, 1, 3);
    random::Sound::put_curve(values, 1, CurveId::B, c);
    // Points and Closed are stored once per oscillator and apply to both its curves. put_curve is
    // not given a point count, so both are set here before reading back.
    values[osc_id(1, OscForm::Points)] = 3.f;
    values[osc_id(1, OscForm::Closed)] = 0.f;
    const auto [back, points] = random::read_curve(values, 1, CurveId::B);
    EXPECT_EQ(points, 3u);
    EXPECT_EQ(back, c);

    values[y_id(1, CurveId::B, 7)] = 0.25f;
    values[osc_id(1, OscForm::Closed)] = 1.f;
    // On a closed curve the stored end of 0.25 is ignored, and the start level is returned in its
    // place.
    EXPECT_EQ(random::read_curve(values, 1, CurveId::B).first.levels[7], back.levels[0]);
    // Point counts saturate: NaN and negatives are 0, anything large is 6.
    for (const auto& [raw, expected] :
         std::vector<std::pair<float, std::size_t>>{{std::nanf(""), 0}, {-2.f, 0}, {2.9f, 2}, {40.f, 6}}) {
        // Fractions are cut off, not rounded, so 2.9 reads as 2. Six is the most that fits between
        // the start and the end in eight levels.
        values[osc_id(1, OscForm::Points)] = raw;
        EXPECT_EQ(random::read_curve(values, 1, CurveId::B).second, expected) << raw;
    }
}

TEST(RandomCurves, CurvesWithFullBlendCopiesAIntoB) {
    std::vector<float> values = defaults();
    Rng rng = Seed{77}.rng();
    // Sound works on the caller's vector and generator, not on copies, which is why the tests can
    // read the results from values afterwards.
    random::Sound sound(values, rng);
    sound.curves(0, 4, random::L5, random::L5, 1.f);
    const auto a = random::read_curve(values, 0, CurveId::A).first;
    const auto b = random::read_curve(values, 0, CurveId::B).first;
    // B is calculated as a blend, so a little rounding is allowed even where the blend is all A.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(b.levels[i], a.levels[i], 1e-6f) << i;
    EXPECT_EQ(values[osc_id(0, OscForm::Points)], 4.f);
    EXPECT_EQ(values[osc_id(0, OscForm::Closed)], 1.f);

    // A curve with points is closed, and one without is opened, because a closed curve with no
    // points would have nothing but its start level.
    sound.curves(0, 0, random::L5, random::L5, 0.3f);
    EXPECT_EQ(values[osc_id(0, OscForm::Points)], 0.f);
    EXPECT_EQ(values[osc_id(0, OscForm::Closed)], 0.f);
}

TEST(RandomCurves, WalksTakeThirtyDrawsAndScaleAroundTheirBases) {
    std::vector<float> values = defaults();
    Rng rng = Seed{3}.rng();
    const Rng before = rng;
    random::Sound sound(values, rng);
    sound.walks(1, 0.1f, 0.2f, 0.9f);
    // Two curves with seven segment walks and eight level walks each make 30 draws. The rate is
    // stored as given and takes none.
    EXPECT_EQ(draws_between(before, rng), 30);
    EXPECT_EQ(values[osc_id(1, OscForm::WalkRate)], 0.9f);
    for (const CurveId which : {CurveId::A, CurveId::B}) {
        for (std::uint8_t k = 0; k < 7; ++k) {
            const float v = values[Param::of(1, which, CurveForm::SegWalk, k).index()];
            // Each walk lies within 30 percent of its base: 0.14 to 0.26 for the segments here,
            // and 0.07 to 0.13 for the levels below.
            EXPECT_GE(v, 0.2f * 0.7f);
            EXPECT_LE(v, 0.2f * 1.3f);
        }
        for (std::uint8_t i = 0; i < 8; ++i) {
            const float v = values[Param::of(1, which, CurveForm::YWalk, i).index()];
            EXPECT_GE(v, 0.1f * 0.7f);
            EXPECT_LE(v, 0.1f * 1.3f);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Playability rules

TEST(RandomSafe, FlatCurvesAlternateNarrowOnesStretchWideOnesStay) {
    std::vector<float> values = defaults();
    values[osc_id(0, OscForm::Points)] = 2.f;
    values[osc_id(0, OscForm::Closed)] = 1.f;
    // The second oscillator needs a level above 0, since safe does not touch the curves of a
    // silent one.
    values[osc_id(1, OscForm::Level)] = 0.5f;
    values[osc_id(1, OscForm::Points)] = 1.f;
    values[osc_id(1, OscForm::Closed)] = 0.f;
    // Osc 1 A flat (closed: the end is not listed), Osc 1 B wide, Osc 2 A narrow, Osc 2 B flat.
    for (std::size_t i = 0; i < 8; ++i) values[y_id(0, CurveId::A, i)] = 0.3f;
    // Counting this end would give a range of 0.6 and hide that the curve is flat. It must also
    // come through unchanged, as checked below.
    values[y_id(0, CurveId::A, 7)] = 0.9f;
    const std::array<float, 3> wide{-0.75f, 0.75f, 0.1f};
    for (std::size_t i = 0; i < 3; ++i) values[y_id(0, CurveId::B, i)] = wide[i];
    // The levels 0.2, 0.4 and 0.3 span only 0.2. Around their middle of 0.3 they stretch to -1, 1
    // and 0.
    values[y_id(1, CurveId::A, 0)] = 0.2f;
    values[y_id(1, CurveId::A, 1)] = 0.4f;
    values[y_id(1, CurveId::A, 7)] = 0.3f;
    values[y_id(1, CurveId::B, 0)] = -0.5f;
    values[y_id(1, CurveId::B, 1)] = -0.5f;
    values[y_id(1, CurveId::B, 7)] = -0.5f;

    random::safe(values, false);
    // A flat curve has nothing to stretch, so its listed levels are replaced by 1, -1, 1 in turn.
    EXPECT_EQ(values[y_id(0, CurveId::A, 0)], 1.f);
    EXPECT_EQ(values[y_id(0, CurveId::A, 1)], -1.f);
    EXPECT_EQ(values[y_id(0, CurveId::A, 2)], 1.f);
    EXPECT_EQ(values[y_id(0, CurveId::A, 7)], 0.9f);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(values[y_id(0, CurveId::B, i)], wide[i]);
    EXPECT_NEAR(values[y_id(1, CurveId::A, 0)], -1.f, 1e-6f);
    EXPECT_NEAR(values[y_id(1, CurveId::A, 1)], 1.f, 1e-6f);
    EXPECT_NEAR(values[y_id(1, CurveId::A, 7)], 0.f, 1e-6f);
    // This oscillator is open, so the end is listed as the third level after the start and the one
    // point, and it becomes 1.
    EXPECT_EQ(values[y_id(1, CurveId::B, 0)], 1.f);
    EXPECT_EQ(values[y_id(1, CurveId::B, 1)], -1.f);
    EXPECT_EQ(values[y_id(1, CurveId::B, 7)], 1.f);
}

TEST(RandomSafe, SilentSecondOscillatorIsLeftAloneAndNoPointsOpensTheCurve) {
    std::vector<float> values = defaults();
    values[osc_id(1, OscForm::Level)] = 0.f;
    for (std::size_t i = 0; i < 8; ++i) values[y_id(1, CurveId::A, i)] = 0.1f;
    values[osc_id(0, OscForm::Points)] = 0.f;
    values[osc_id(0, OscForm::Closed)] = 1.f;
    for (std::size_t i = 0; i < 8; ++i) values[y_id(0, CurveId::A, i)] = 0.2f;
    random::safe(values, false);
    // The curve is as flat as those that get replaced, and it stays only because the oscillator's
    // level is 0.
    EXPECT_EQ(values[y_id(1, CurveId::A, 0)], 0.1f);
    EXPECT_EQ(values[osc_id(0, OscForm::Closed)], 0.f);
    // Start and end are both listed once the curve is open: a flat one becomes a ramp down.
    EXPECT_EQ(values[y_id(0, CurveId::A, 0)], 1.f);
    EXPECT_EQ(values[y_id(0, CurveId::A, 7)], -1.f);
}

TEST(RandomSafe, LimitsHoldAndNaNMeetsTheBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool is_fx;
        float fill;  // every limited parameter starts here
    };
    for (const Case& c : {Case{false, 1e6f}, Case{true, 1e6f}, Case{false, -1e6f}, Case{false, nan}, Case{true, nan}}) {
        SCOPED_TRACE(testing::Message() << "fx " << c.is_fx << " fill " << c.fill);
        std::vector<float> values = defaults();
        // The indices are ids in the parameter table. Each filled value lies far outside its
        // limits or is NaN, so an untouched one cannot pass by chance.
        for (const std::size_t i : {0u, 1u, 2u, 12u, 20u, 26u, 27u, 32u, 33u, 34u, 52u, 60u, 62u, 64u})
            values[i] = c.fill;
        // These two come after the fill, which covers the same ids, because they switch on the
        // rules for Width and decay.
        values[27] = 0.f;  // Poly, so Width is limited too
        values[2] = 0.f;   // no sustain, so the decay gets a floor
        random::safe(values, c.is_fx);
        // Parameters 62 and 34 are set to fixed values, whatever was there before.
        EXPECT_EQ(values[62], 1.f);
        EXPECT_EQ(values[34], 0.f);
        const bool low = c.fill < 0.f;
        // NaN is the only value that differs from itself.
        const bool bad = c.fill != c.fill;
        // This one has a lower and an upper bound: 1e6 gives 1, while -1e6 and NaN both give 0.5.
        EXPECT_EQ(values[64], low ? 0.5f : (bad ? 0.5f : 1.f));
        if (!low) {
            // These limits only cap from above, so NaN lands on the cap just as 1e6 does. The
            // negative fill is not compared, as no lower bound is expected.
            EXPECT_EQ(values[33], 150.f);
            EXPECT_EQ(values[60], 0.5f);
            EXPECT_EQ(values[52], c.is_fx ? 0.8f : 0.6f);
            EXPECT_EQ(values[26], 5.f);
        }
        // The floor of 0.12 applies because parameter 2 was set to 0 above. NaN meets the floor,
        // and 1e6 ends at 20.
        EXPECT_EQ(values[1], low || bad ? 0.12f : 20.f);
        if (!c.is_fx) {
            // Here the limit holds on both sides, from -12 to 12, and NaN goes to the lower one.
            // The FX flavour is exempt from the three limits in this block.
            EXPECT_EQ(values[12], low || bad ? -12.f : 12.f);
            if (!low) {
                EXPECT_EQ(values[20], 25.f);
                EXPECT_EQ(values[32], 12.f);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Loudness

TEST(RandomLoudness, SilenceAndConstantsMeasureZeroAndTheRampIsOneOverRootThree) {
    std::vector<float> values = defaults();
    values[osc_id(0, OscForm::Level)] = 0.f;
    values[osc_id(1, OscForm::Level)] = 0.f;
    // With both levels at 0 the result is exactly 0, so code that divides by it or takes its
    // logarithm has to handle this case.
    EXPECT_EQ(random::sound_rms(values), 0.f);

    values[osc_id(0, OscForm::Level)] = 1.f;
    values[osc_id(0, OscForm::Points)] = 2.f;
    for (const CurveId which : {CurveId::A, CurveId::B}) {
        for (std::size_t i = 0; i < 8; ++i) values[y_id(0, which, i)] = 0.4f;
    }
    // The level is 0.4 throughout and still measures 0: only the deviation from the mean counts,
    // not a constant offset.
    EXPECT_NEAR(random::sound_rms(values), 0.f, 1e-6f);

    // The default ramp as one segment, open: a sawtooth with RMS 1/sqrt(3).
    std::vector<float> ramp = defaults();
    ramp[osc_id(1, OscForm::Level)] = 0.f;
    ramp[osc_id(0, OscForm::Points)] = 0.f;
    ramp[osc_id(0, OscForm::Closed)] = 0.f;
    // Both curves get the same ramp, so the result does not depend on how A and B are weighted.
    random::Sound::put_curve(ramp, 0, CurveId::A, Curve::default_curve());
    random::Sound::put_curve(ramp, 0, CurveId::B, Curve::default_curve());
    const float r = random::sound_rms(ramp);
    EXPECT_NEAR(r, 0.57735f, 1e-4f);
    // This is the gain in decibels that would bring the RMS to 0.5: twice 0.57735 is 1.1547, which
    // gives about -1.249.
    EXPECT_NEAR(-20.f * std::log10(2.f * r), -1.249f, 1e-3f);
    // Two oscillators add as a root sum of squares, each scaled by its level.
    ramp[osc_id(0, OscForm::Level)] = 0.5f;
    // With the other oscillator silent, the sum of squares has one term, and half the level gives
    // half the RMS, about 0.2887.
    EXPECT_NEAR(random::sound_rms(ramp), 0.5f * r, 1e-6f);
}

// ---------------------------------------------------------------------------------------
// Whole sounds

TEST(RandomSound, FlavourHookPredictsTheFirstDraw) {
    const std::pair<std::uint32_t, std::uint8_t> known[] = {{0, 3}, {1, 4}, {2, 7}, {12345, 4}, {33554431, 2}};
    // The hook takes the seed itself and needs no generator, but must agree with the first draw
    // modulo 9 that a full sound starts with.
    for (const auto& [seed, flavour] : known) EXPECT_EQ(random::flavour(Seed{seed}), flavour) << seed;
}

TEST(RandomSound, DivisionPositions) {
    EXPECT_EQ(random::division("1/1"), 0.f);
    EXPECT_EQ(random::division("1/8."), 10.f);
    EXPECT_EQ(random::division("1/32T"), 17.f);
    EXPECT_EQ(random::division("1/4"), 6.f);
    // A division that is not in the list falls back to 6, the position of 1/4.
    EXPECT_EQ(random::division("3/4"), 6.f);
    EXPECT_EQ(random::division(""), 6.f);
}

std::uint64_t digest(const std::vector<float>& values) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i == 61) continue;  // Volume rests on maths-library results; the rest is exact
        unsigned char bytes[4];
        std::memcpy(bytes, &values[i], 4);
        // XOR comes before the multiplication, as in FNV-1a, so the order of the bytes matters.
        // They are read as they lie in memory, which ties the stored hashes to one byte order.
        for (const unsigned char b : bytes) {
            h ^= b;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

TEST(RandomSound, KnownSeedsGiveKnownSounds) {
    struct Golden {
        std::uint32_t seed;
        const char* flavour;
        const char* name;
        float seed_value;
        float points;
        float mode;
        float osc2_level;
        std::array<bool, 3> effects;  // reverb, delay, phaser
        float volume;
        std::uint64_t hash;
    };
    // One seed for each of the nine flavours. A change to the recipes, to the order of the draws
    // or to the defaults shows up here, and the named columns help to tell which part moved.
    const Golden table[] = {
        {8, "Bass", "Miasmic Radiator", 6554941, 1, 1, 0, {false, false, false}, 1.310f, 0x4878ac29adc935aeull},
        {6, "Keys", "Deft Biscuit", 2443984, 1, 0, 0.84444344f, {false, true, false}, -5.087f, 0x424229610bba7221ull},
        {10, "Pluck", "Tiny Kite", 4815007, 4, 0, 0.3408f, {false, true, false}, 1.389f, 0xd7ffb84efd2b1722ull},
        {0, "Lead", "Harsh Pebble", 838141, 2, 1, 0.40537378f, {false, false, true}, -2.875f, 0x2d44a7347238a9dcull},
        {1, "Pad", "Ludic Lamppost", 7749364, 5, 0, 0.40356907f, {false, false, true}, -8.632f, 0xffa3c7861adb1d7aull},
        {9, "Ensemble", "Zany Parsnip", 267563, 1, 0, 0.37748295f, {true, false, true}, -5.556f, 0x06884293772b277full},
        {4, "Texture", "Dappled Plum", 8329871, 5, 0, 0.45490688f, {true, true, false}, -5.596f, 0xfb984933aab41ff8ull},
        {2, "Rhythm", "Rainy Fig", 5922558, 4, 0, 0, {true, false, false}, -0.148f, 0x065137e2cd59236full},
        {21, "FX", "Sapid Gherkin", 15229079, 4, 1, 0.46026832f, {true, false, false}, -4.015f, 0x82a625508f7c857eull},
    };
    const std::vector<float> d = defaults();
    for (const Golden& g : table) {
        SCOPED_TRACE(g.seed);
        const Made m = make(g.seed, d);
        EXPECT_EQ(random::FLAVOURS[m.flavour].name, g.flavour);
        EXPECT_EQ(m.name, g.name);
        EXPECT_EQ(m.values[63], g.seed_value);
        EXPECT_EQ(m.values[75], g.points);
        EXPECT_EQ(m.values[27], g.mode);
        EXPECT_EQ(m.values[151], g.osc2_level);
        EXPECT_EQ(m.values[56] == 1.f, g.effects[0]);
        EXPECT_EQ(m.values[48] == 1.f, g.effects[1]);
        EXPECT_EQ(m.values[42] == 1.f, g.effects[2]);
        // The table gives Volume to three decimals, so the tolerance is half of the last one.
        EXPECT_NEAR(m.values[61], g.volume, 0.0005f);
        // On a mismatch the new digest is printed in hexadecimal, the form the table uses.
        EXPECT_EQ(digest(m.values), g.hash) << std::hex << digest(m.values);
    }
}

// The first 300 sounds of every flavour, with the seed each came from.
const std::vector<std::vector<std::uint32_t>>& seeds_by_flavour() {
    // The search runs once, on the first call, and later calls return the same lists.
    static const auto seeds = [] {
        std::vector<std::vector<std::uint32_t>> by(9);
        std::size_t full = 0;
        // Seeds are tried in rising order until all nine lists are full. Those of a full flavour
        // are passed over, so the loop ends only if each flavour keeps turning up.
        for (std::uint32_t seed = 0; full < 9; ++seed) {
            auto& list = by[random::flavour(Seed{seed})];
            if (list.size() < 300) {
                list.push_back(seed);
                // A list reaches 300 just once, since full lists are skipped, so each flavour is
                // counted a single time.
                if (list.size() == 300) ++full;
            }
        }
        return by;
    }();
    return seeds;
}

// The effects amount the recipe drew: c4 is the sixth output of the seed's generator.
float effects_amount(std::uint32_t seed, std::uint8_t flavour) {
    Rng rng = Seed{seed}.rng();
    // The five outputs skipped include the flavour's own draw. This repeats the recipe's order of
    // draws and has to change along with it.
    for (int i = 0; i < 5; ++i) rng.next();
    const float c4 = rng.uniform();
    const auto& f = random::FLAVOURS[flavour];
    return f.e_base + f.e_scale * c4;
}

TEST(RandomSound, ThreeHundredOfEachFlavourArePlayable) {
    const std::vector<float> d = defaults();
    std::set<float> fx_octaves, fx_semis;
    for (std::uint8_t flavour = 0; flavour < 9; ++flavour) {
        const std::string_view name = random::FLAVOURS[flavour].name;
        for (const std::uint32_t seed : seeds_by_flavour()[flavour]) {
            SCOPED_TRACE(testing::Message() << name << " seed " << seed);
            const Made m = make(seed, d);
            ASSERT_EQ(m.flavour, flavour);
            const auto& v = m.values;
            ASSERT_EQ(v.size(), 238u);
            for (std::size_t i = 0; i < v.size(); ++i) {
                // Volume is left out here and has its own range of -30 to 6 below.
                if (i == 61) continue;
                const auto& spec = lumintrope::PARAMS[i];
                ASSERT_TRUE(v[i] >= spec.min && v[i] <= spec.max) << spec.name << " = " << v[i];
                // Clamping must change nothing, so a value that the spec would alter fails even if
                // it lies between min and max.
                ASSERT_EQ(spec.clamp(v[i]), v[i]) << spec.name;
            }
            ASSERT_TRUE(v[61] >= -30.f && v[61] <= 6.f) << v[61];
            // This is 2 to the 24th less 1. A float holds every whole number up to it exactly, so
            // a seed stored among the values loses nothing.
            EXPECT_LE(v[63], 16777215.f);

            const bool fx = flavour == random::FX_FLAVOUR;
            // From here on the limits that safe enforces are checked on finished sounds, so a
            // later step that broke one would be noticed.
            EXPECT_EQ(v[62], 1.f);
            EXPECT_EQ(v[34], 0.f);
            EXPECT_GE(v[64], 0.5f);
            EXPECT_LE(v[33], 150.f);
            EXPECT_LE(v[60], 0.5f);
            EXPECT_LE(v[52], fx ? 0.8f : 0.6f);
            if (!fx) {
                EXPECT_LE(std::fabs(v[12]), 12.f);
                EXPECT_LE(v[20], 25.f);
                EXPECT_LE(v[32], 12.f);
            }
            if (v[27] < 0.5f) {
                EXPECT_LE(v[26], 5.f);
            }
            // The decay needs its floor only where parameter 2, the sustain, is nearly 0.
            if (v[2] < 0.05f) {
                EXPECT_GE(v[1], 0.12f);
            }

            // The rule works one way: only these three flavours may have mode 1, but they need
            // not.
            if (v[27] == 1.f) {
                EXPECT_TRUE(name == "Bass" || name == "Lead" || name == "FX");
            }
            if (name == "Pad" || name == "Rhythm") {
                EXPECT_GE(v[75], 2.f);
            }
            if (name == "Texture") {
                EXPECT_GE(v[75], 4.f);
                EXPECT_GT(v[151], 0.f);
            }
            // A silent second oscillator is skipped, as its pitch would say nothing about what is
            // heard.
            if (fx && v[151] > 0.f) {
                fx_octaves.insert(v[158]);
                fx_semis.insert(v[159]);
            }

            const float e = effects_amount(seed, flavour);
            const int on = (v[56] == 1.f) + (v[48] == 1.f) + (v[42] == 1.f);
            // An amount of 0.2 gives no effect, 0.5 gives one and 0.7 or more gives two, so the
            // three are never on together.
            EXPECT_EQ(on, e < 0.25f ? 0 : (e < 0.7f ? 1 : 2)) << "e = " << e;
        }
    }
    // The free second oscillator of FX reaches below its base pitch as well as above.
    EXPECT_EQ(fx_octaves, (std::set<float>{1, 2, 3, 4, 5}));
    // The set is sorted, so its first element is the lowest semitone setting and its last the
    // highest.
    EXPECT_LT(*fx_semis.begin(), 6.f);
    EXPECT_GT(*fx_semis.rbegin(), 18.f);
}

TEST(RandomSound, OneSeedTwiceIsTheSameSound) {
    const std::vector<float> d = defaults();
    std::vector<float> current = d;
    current[0] = 3.f;  // what is playing now plays no part
    for (const std::uint32_t seed : {0u, 77u, 4096u, 33554431u}) {
        Rng first = Seed{seed}.rng();
        Rng second = Seed{seed}.rng();
        const auto a = random::random_sound(first, d, d);
        // The second argument is the current sound and the third the defaults. Only the current
        // sound differs between the two calls, and the results must still match bit for bit.
        const auto b = random::random_sound(second, current, d);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)), 0);
        // Equal end states show that both runs took the same number of draws, so whatever is drawn
        // next agrees too.
        EXPECT_EQ(first, second);
        const Made m = make(seed, d);
        EXPECT_EQ(a.name, m.name);
        EXPECT_EQ(a.values, m.values);
    }
}

TEST(RandomSound, HookNamesItsFlavourAndAgreesWithTheFlavourHook) {
    const std::vector<float> d = defaults();
    std::map<std::string, int> seen;
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
        // The factor spreads the seeds out: the largest is 2999 times 11183, or 33537817, which
        // fits in 32 bits with no wrap.
        Rng rng = Seed{seed * 11183u}.rng();
        const auto sound = random::random_sound(rng, d, d);
        const std::uint8_t predicted = random::flavour(Seed{seed * 11183u});
        // An empty flavour would fail here and end the test before the next lines dereference it.
        ASSERT_EQ(sound.flavour, std::string(random::FLAVOURS[predicted].name)) << seed;
        ASSERT_EQ(sound.title, "Random " + *sound.flavour);
        ++seen[*sound.flavour];
    }
    EXPECT_EQ(seen.size(), 9u);
}

TEST(RandomSound, TooFewDefaultsIsAProgrammingError) {
    // One value fewer than the 238 parameters, the closest length that must be refused.
    const std::vector<float> d(237, 0.f);
    Rng rng = Seed{1}.rng();
    EXPECT_THROW(random::build(0, rng, d), base::error::ProgramError);
    // The flavours run from 0 to 8, so 9 is the first invalid one. The defaults are complete here,
    // which leaves the flavour as the only cause.
    EXPECT_THROW(random::build(9, rng, defaults()), base::error::ProgramError);
}

}  // namespace
