/*
 * Checks that random spline walks draw a fixed number of values in a fixed order, join smoothly,
 * and give the same bits on the baseline and AVX2 paths. Generator states are passed by reference,
 * so the tests copy a state before a call and count the steps between the two to see how much was
 * consumed. Walks in a group share one generator and must draw in index order; stepping copies one
 * at a time is the reference for the grouped step. The curve tests check how a group's values move
 * weights and levels.
 */
#include "lumintrope_engine/walk.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "lumintrope_engine/synth.hpp"
#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/rng.hpp"

namespace {

using namespace lumintrope_engine::walk;
namespace rng = tamrix_dsp::rng;

// How many xorshift64* steps lead from one generator state to another.
int draws_between(std::uint64_t from, std::uint64_t to, int limit = 100000) {
    // Steps the by-value copy of `from`, so the caller's state stays put. Equality is tested
    // before stepping: identical states give 0, and -1 means `to` was not met within `limit`
    // steps.
    for (int n = 0; n <= limit; ++n) {
        if (from == to) return n;
        rng::xorshift64star(from);
    }
    return -1;
}

// Compares raw bytes instead of floats, so 0 and -0 count as different while two NaNs with the
// same bits count as equal.
bool same_bits(const Walk& a, const Walk& b) { return std::memcmp(&a, &b, sizeof(Walk)) == 0; }

Walk started_walk(std::uint64_t& state) {
    Walk w;
    w.start(state);
    return w;
}

TEST(Walk, StartDrawsSixteenNumbersIntoTheirRanges) {
    std::uint64_t state = rng::fin_nonzero(42);
    for (int trial = 0; trial < 200; ++trial) {
        const std::uint64_t before = state;
        const Walk w = started_walk(state);
        ASSERT_EQ(draws_between(before, state), 16);
        for (float k : w.knots) {
            EXPECT_GE(k, -3.f);
            EXPECT_LT(k, 3.f);
        }
        for (float d : w.spans) {
            EXPECT_GE(d, 0.5f);
            EXPECT_LE(d, 1.5f);
        }
        EXPECT_GE(w.pos, 0.f);
        EXPECT_LE(w.pos, 1.f);
        EXPECT_EQ(w.value(), ((w.coeffs[3] * w.pos + w.coeffs[2]) * w.pos + w.coeffs[1]) * w.pos + w.coeffs[0]);
    }
}

// The spline passes through its knots and its slope in time carries over every interval
// boundary: a wrong tangent or coefficient shows as a kink or a jump.
TEST(Walk, SplineIsContinuousInValueAndSlopeAcrossIntervals) {
    std::uint64_t state = rng::fin_nonzero(7);
    Walk w = started_walk(state);
    for (int interval = 0; interval < 100; ++interval) {
        // A reference into the walk, so the end value and slope below have to be computed before
        // step() replaces the coefficients.
        const auto& a = w.coeffs;
        EXPECT_FLOAT_EQ(a[0], w.knots[1] * OUTPUT_SCALE);
        const float end_value = a[0] + a[1] + a[2] + a[3];
        // The cubic's derivative at u = 1 is a1 + 2 a2 + 3 a3 per unit of u; dividing by the
        // interval's length turns it into slope in time, which is comparable between intervals of
        // different length. A derivative of 0.6 means 1.2 over a length of 0.5 but 0.4 over 1.5.
        const float end_slope = (a[1] + 2.f * a[2] + 3.f * a[3]) / w.spans[1];
        EXPECT_NEAR(end_value, w.knots[2] * OUTPUT_SCALE, 1e-5f);

        w.pos = 1.f;  // exactly at the end: the next step shifts once and lands on u = 0
        const std::uint64_t before = state;
        const float start_value = w.step(state, 0.f);
        ASSERT_EQ(draws_between(before, state), 4);
        EXPECT_EQ(w.pos, 0.f);
        EXPECT_NEAR(start_value, end_value, 1e-5f);
        EXPECT_NEAR(w.coeffs[1] / w.spans[1], end_slope, 1e-4f);
    }
}

// The interval loop exactly as first written, with no bound on the number of shifts.
void unbounded_step(Walk& w, std::uint64_t& state, float dt) {
    w.pos += dt / w.spans[1];
    bool shifted = false;
    while (w.pos >= 1.f) {
        // The overshoot is turned back into time with the old length, then into a fraction of the
        // next interval. With lengths 0.5 and 1.0, a position of 1.4 leaves 0.4 x 0.5 / 1.0 = 0.2.
        // This has to happen before the spans are shifted.
        w.pos = (w.pos - 1.f) * w.spans[1] / w.spans[2];
        // The knot is drawn before the span; swapping them would hand the same numbers to
        // different quantities and break the bit comparison with step().
        const float k = knot_draw(state);
        w.knots = {w.knots[1], w.knots[2], w.knots[3], k};
        const float d = span_draw(state);
        w.spans = {w.spans[1], w.spans[2], d};
        shifted = true;
    }
    if (shifted) w.update_coeffs();
}

TEST(Walk, StepOfFiveUnitsPassesIntervalsFourDrawsEach) {
    for (std::uint64_t seed : {1ull, 2ull, 3ull, 0xDEADBEEFull}) {
        SCOPED_TRACE(seed);
        std::uint64_t state = rng::fin_nonzero(seed);
        Walk w = started_walk(state);
        Walk ref = w;
        std::uint64_t ref_state = state;

        const std::uint64_t before = state;
        const float v = w.step(state, 5.f);
        const int draws = draws_between(before, state);
        ASSERT_GT(draws, 0);
        EXPECT_EQ(draws % 4, 0);
        const int shifts = draws / 4;
        // Five units cross at least three boundaries, since an interval is at most 1.5 long: 1.5,
        // 3.0 and 4.5 all fall within the step. The upper bound assumes a start right at an
        // interval's end, then one boundary per half unit: 0, 0.5 and so on to 5.0 make 11.
        EXPECT_GE(shifts, 3);
        EXPECT_LE(shifts, 11);  // intervals are at least half a unit long

        unbounded_step(ref, ref_state, 5.f);
        EXPECT_TRUE(same_bits(w, ref));
        EXPECT_EQ(state, ref_state);
        EXPECT_EQ(v, ref.value());
    }
}

TEST(Walk, AbsurdStepsNeitherHangNorCorrupt) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float dt : {inf, -inf, nan}) {
        SCOPED_TRACE(dt);
        std::uint64_t state = rng::fin_nonzero(9);
        Walk w = started_walk(state);
        const Walk old = w;
        const std::uint64_t before = state;
        // A step that is not finite is ignored as a whole: position, knots and generator stay as
        // they were and the current value is returned.
        EXPECT_EQ(w.step(state, dt), old.value());
        EXPECT_TRUE(same_bits(w, old));
        EXPECT_EQ(state, before);
    }

    // A finite but enormous step (and a position no f32 subtraction can bring down)
    // passes the bounded number of intervals, then restarts the current one.
    for (float dt : {1e30f, 3e38f}) {
        SCOPED_TRACE(dt);
        std::uint64_t state = rng::fin_nonzero(9);
        Walk w = started_walk(state);
        const std::uint64_t before = state;
        const float v = w.step(state, dt);
        // The second size can also overflow: 3e38 divided by a length under about 0.88 exceeds the
        // largest float, near 3.4e38, and gives infinity. The count shows that the loop stops at
        // its bound either way.
        EXPECT_EQ(draws_between(before, state), 4 * MAX_SHIFTS);
        EXPECT_EQ(w.pos, 0.f);
        EXPECT_EQ(v, w.knots[1] * OUTPUT_SCALE);
        EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(Walk, ZeroStepKeepsTheValueAndDrawsNothing) {
    std::uint64_t state = rng::fin_nonzero(11);
    Walk w = started_walk(state);
    const float v = w.value();
    const std::uint64_t before = state;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(w.step(state, 0.f), v);
    EXPECT_EQ(state, before);
}

TEST(VoiceWalks, SameSeedAndIndexRepeatDifferentOnesDiffer) {
    auto run = [](std::uint64_t seed, std::size_t index) {
        WalkRates rates;
        rates.set(seed, 2.f, 64.f / 48000.f);
        VoiceWalks vw(seed, index);
        vw.start();
        for (int i = 0; i < 500; ++i) vw.step(rates);
        return vw;
    };
    const VoiceWalks a = run(1234, 3);
    const VoiceWalks b = run(1234, 3);
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.rng, b.rng);
    EXPECT_NE(run(1234, 4).values, a.values);
    EXPECT_NE(run(1235, 3).values, a.values);
    EXPECT_NE(run(1234, 0).values, run(1234, 1).values);

    // The generator mixes the seed with the golden-ratio multiple of index + 1.
    EXPECT_EQ(VoiceWalks(0, 0).rng, rng::fin_nonzero(0x9E3779B97F4A7C15ull));
    // Twice the constant no longer fits in 64 bits; unsigned arithmetic wraps it modulo 2^64, so
    // the expected value is still well defined.
    EXPECT_EQ(VoiceWalks(5, 1).rng, rng::fin_nonzero(5 ^ (2 * 0x9E3779B97F4A7C15ull)));
}

TEST(VoiceWalks, NewWalksRestUntilStarted) {
    VoiceWalks vw(77, 2);
    for (const Walk& w : vw.walks) {
        EXPECT_EQ(w.knots, (std::array<float, 4>{}));
        // Unit lengths keep the division by a span valid even for a walk that has never been
        // started.
        EXPECT_EQ(w.spans, (std::array<float, 3>{1.f, 1.f, 1.f}));
        EXPECT_EQ(w.pos, 0.f);
    }
    const std::uint64_t before = vw.rng;
    vw.start();
    EXPECT_EQ(draws_between(before, vw.rng), 16 * int(VOICE_WALKS));
    for (std::size_t i = 0; i < VOICE_WALKS; ++i) EXPECT_EQ(vw.values[i], vw.walks[i].value());
}

TEST(WalkRates, FactorsAreAShuffledOctaveSpreadAndRatesOnlyRescale) {
    WalkRates r;
    r.set(99, 1.f, 0.5f);
    std::array<float, VOICE_WALKS> sorted = r.factors;
    std::sort(sorted.begin(), sorted.end());
    // The exponents rise by 1/30 from -29/60, so index 0 expects 2^(-29/60), about 0.715. Sorting
    // first makes the check independent of the shuffle.
    for (std::size_t i = 0; i < VOICE_WALKS; ++i)
        EXPECT_EQ(sorted[i], static_cast<float>(std::exp2((2.0 * double(i) - 29.0) / 60.0)));
    EXPECT_NE(r.factors, sorted);  // shuffled
    EXPECT_EQ(r.base, 0.5f);
    for (std::size_t i = 0; i < VOICE_WALKS; ++i) EXPECT_EQ(r.steps[i], r.factors[i] * 0.5f);

    const auto order = r.factors;
    // Same seed, new rate: the base becomes 4 x 0.5 = 2 while the order of the factors has to
    // stay, or a rate change would make the walks swap speeds.
    r.set(99, 4.f, 0.5f);
    EXPECT_EQ(r.factors, order);
    EXPECT_EQ(r.base, 2.f);
    EXPECT_EQ(r.steps[0], order[0] * 2.f);

    r.set(100, 4.f, 0.5f);
    EXPECT_NE(r.factors, order);
    WalkRates fresh;
    fresh.set(100, 4.f, 0.5f);
    EXPECT_EQ(r.factors, fresh.factors);  // the order depends on the seed alone
}

TEST(WalkRates, NegativeOrNaNRateFreezesTheWalks) {
    for (float rate : {-3.f, std::numeric_limits<float>::quiet_NaN(), 0.f}) {
        SCOPED_TRACE(rate);
        WalkRates r;
        r.set(5, rate, 64.f / 44100.f);
        EXPECT_EQ(r.base, 0.f);
        for (float s : r.steps) EXPECT_EQ(s, 0.f);

        VoiceWalks vw(5, 0);
        vw.start();
        const auto values = vw.values;
        const std::uint64_t before = vw.rng;
        for (int i = 0; i < 100; ++i) vw.step(r);
        EXPECT_EQ(vw.values, values);
        EXPECT_EQ(vw.rng, before);
    }
}

// A voice's walks step side by side where the processor allows; each must still do
// exactly what Walk::step does, in walk order: the same values, positions and draws,
// through steps that pass into new intervals (some walks, or several intervals at once)
// and a group holding a step that is not finite, in a full group of eight and in the
// last one. Both paths.
TEST(VoiceWalks, StepEqualsEachWalkSteppedInTurn) {
    using tamrix_dsp::cpu::Path;
    const tamrix_dsp::cpu::ChoiceGuard keep;
    const float inf = std::numeric_limits<float>::infinity();
    for (const Path path : {Path::Baseline, Path::Avx2}) {
        if (!tamrix_dsp::cpu::choose(path)) {
            std::printf("this processor has no AVX2: its path is not tested here\n");
            continue;
        }
        WalkRates rates;
        rates.set(42, 3.f, 64.f / 48000.f);
        VoiceWalks vw(42, 5);
        vw.start();
        DriftWalks drift(rng::fin_nonzero(9));
        drift.start();
        for (int block = 0; block < 400; ++block) {
            SCOPED_TRACE(block);
            // Mostly small steps; now and then large ones, and one that is not finite.
            if (block % 50 == 7) rates.steps[3] = 2.5f;
            // The infinite step has to leave walk 3 alone while its neighbours in the group move
            // on. In the block before, 2.5 units crossed at least one boundary and at most six, as
            // intervals are 0.5 to 1.5 long.
            if (block % 50 == 8) rates.steps[3] = inf;
            if (block % 50 == 9) rates.set(42, 3.f, 64.f / 48000.f);
            // The same in the last group, which has fewer than eight walks.
            if (block % 50 == 27) rates.steps[27] = 2.5f;
            if (block % 50 == 28) rates.steps[27] = inf;
            if (block % 50 == 29) rates.steps[27] = rates.factors[27] * rates.base;
            // 1.7 is more than the longest interval of 1.5, so in these blocks each drift walk
            // crosses a boundary in the same step.
            const float drift_dt = block % 40 == 5 ? 1.7f : rates.base;

            // The reference advances copies one walk at a time. The walks share one generator, so
            // a walk that drew before its turn would change the numbers given to those after it.
            VoiceWalks expected = vw;
            for (std::size_t i = 0; i < VOICE_WALKS; ++i)
                expected.values[i] = expected.walks[i].step(expected.rng, rates.steps[i]);
            DriftWalks expected_drift = drift;
            for (std::size_t i = 0; i < DRIFT_LANES; ++i)
                expected_drift.values[i] = expected_drift.walks[i].step(expected_drift.rng, drift_dt);

            vw.step(rates);
            drift.step(drift_dt);
            // Fatal checks, because a difference would carry on into later blocks. The generator
            // state shows a wrong number of draws; the walk bytes below show draws handed to the
            // wrong walk.
            ASSERT_EQ(vw.rng, expected.rng);
            ASSERT_EQ(drift.rng, expected_drift.rng);
            for (std::size_t i = 0; i < VOICE_WALKS; ++i) {
                ASSERT_TRUE(same_bits(vw.walks[i], expected.walks[i])) << "walk " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(vw.values[i]), std::bit_cast<std::uint32_t>(expected.values[i]));
            }
            for (std::size_t i = 0; i < DRIFT_LANES; ++i) {
                ASSERT_TRUE(same_bits(drift.walks[i], expected_drift.walks[i])) << "drift " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(drift.values[i]),
                          std::bit_cast<std::uint32_t>(expected_drift.values[i]));
            }
        }
    }
}

TEST(DriftWalks, RestingWalksHoldZeroForTheirFirstIntervalThenWander) {
    DriftWalks d(rng::fin_nonzero(3));
    const std::uint64_t before = d.rng;
    // An unstarted interval is one unit long and nine steps of 0.1 reach only about 0.9, so no
    // boundary is crossed and no number drawn.
    for (int i = 0; i < 9; ++i) {
        d.step(0.1f);
        for (float v : d.values) EXPECT_EQ(v, 0.f);
    }
    EXPECT_EQ(d.rng, before);
    // Thirty more steps bring the total to about 3.9 units. Two resting intervals of 1 and a drawn
    // one of at most 1.5 end by 3.5, so each walk is past its third shift and its interval starts
    // from a drawn knot.
    for (int i = 0; i < 30; ++i) d.step(0.1f);
    for (float v : d.values) EXPECT_NE(v, 0.f);

    DriftWalks s(rng::fin_nonzero(3));
    s.start();
    EXPECT_EQ(draws_between(before, s.rng), 16 * int(DRIFT_LANES));
    for (std::size_t i = 0; i < DRIFT_LANES; ++i) EXPECT_EQ(s.values[i], s.walks[i].value());
}

// Walk values are planted directly: apply reads only `values`.
TEST(VoiceWalks, ApplyMovesWeightsAndLevelsByTheirDepths) {
    using lumintrope_engine::curve::Curve;
    using lumintrope_engine::curve::CurveShape;
    using lumintrope_engine::synth::WalkDepths;

    Curve base = Curve::default_curve();
    base.levels[2] = 1.7f;  // outside [-1, 1]: untouched unless its depth moves it
    base.levels[4] = 0.8f;
    base.shapes[3] = CurveShape::Smooth;

    VoiceWalks vw(1, 0);
    // The pattern 0.01 x (i + 1) shows which walk a result came from: the 0.21 expected for
    // segment 5 of curve B is values[20], the 0.06 for curve A is values[5]. The 3 and -3 planted
    // below break the pattern to force large level moves.
    for (std::size_t i = 0; i < VOICE_WALKS; ++i) vw.values[i] = 0.01f * static_cast<float>(i + 1);
    vw.values[WALK_A_LEVELS + 4] = 3.f;
    vw.values[WALK_B_LEVELS + 4] = -3.f;

    struct Case {
        const char* name;
        bool curve_b;
        std::size_t segment;  // the one segment depth set (or none when depth is 0)
        float segment_depth;
        std::size_t level;
        float level_depth;
        float want_weight;
        float want_level;
    };
    const Case cases[] = {
        {"all depths 0 leave the curve alone", false, 0, 0.f, 2, 0.f, 1.f, 1.7f},
        {"level 0.8 + 0.5 x 3 is clamped to 1", false, 0, 0.f, 4, 0.5f, 1.f, 1.f},
        {"curve B reads its own walks", true, 0, 0.f, 4, 0.5f, 1.f, -0.7f},
        {"a level depth pulls an outside level back in range", false, 0, 0.f, 2, 0.1f, 1.f, 1.f},
        {"segment weight scales exponentially (A)", false, 5, 2.f, 0, 0.f, std::exp(2.f * 0.06f), -1.f},
        {"segment weight scales exponentially (B)", true, 5, 2.f, 0, 0.f, std::exp(2.f * 0.21f), -1.f},
        {"negative depth shrinks", false, 1, -1.f, 0, 0.f, std::exp(-0.02f), -1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkDepths d{};
        d.segment_depths[c.segment] = c.segment_depth;
        d.level_depths[c.level] = c.level_depth;
        // A level becomes base + depth x value, then is clamped: 0.8 + 0.5 x -3 = -0.7 stays,
        // while 0.8 + 0.5 x 3 = 2.3 becomes 1. With depth 0 the clamp is skipped too, so 1.7
        // survives.
        const Curve out = vw.apply(base, d, c.curve_b);
        EXPECT_FLOAT_EQ(out.weights[c.segment], c.want_weight);
        EXPECT_FLOAT_EQ(out.levels[c.level], c.want_level);
        EXPECT_EQ(out.shapes, base.shapes);
        for (std::size_t k = 0; k < base.weights.size(); ++k)
            if (k != c.segment || c.segment_depth == 0.f) {
                EXPECT_EQ(out.weights[k], base.weights[k]);
            }
        for (std::size_t j = 0; j < base.levels.size(); ++j)
            if (j != c.level || c.level_depth == 0.f) {
                EXPECT_EQ(out.levels[j], base.levels[j]);
            }
    }
}

// The pair form of apply fills the rows the curve form gives once closed (or not) and
// prepared as a pair, bit for bit, for every point count, both curves, with depths that
// are 0 for some rows and move others out of range.
TEST(VoiceWalks, ApplyToAPairFillsTheRowsOfTheAppliedCurves) {
    using lumintrope_engine::curve::Curve;
    using lumintrope_engine::curve::CurvePair;
    using lumintrope_engine::curve::CurveShape;
    using lumintrope_engine::synth::WalkDepths;
    // The state must not be zero: xorshift maps zero to itself, and each draw would then be the
    // same.
    std::uint64_t state = 0xA11CE;
    const auto draw = [&] { return float(rng::unit(rng::xorshift64star(state))); };
    VoiceWalks vw(7, 3);
    for (float& v : vw.values) v = draw() * 6.f - 3.f;
    Curve a = Curve::default_curve(), b = Curve::default_curve();
    for (Curve* c : {&a, &b}) {
        for (float& w : c->weights) w = draw() * 2.f;
        for (float& l : c->levels) l = draw() * 2.4f - 1.2f;
        for (auto& sh : c->shapes) sh = static_cast<CurveShape>(int(draw() * 5.f));
    }
    WalkDepths da{}, db{};
    for (WalkDepths* d : {&da, &db}) {
        for (std::size_t k = 0; k < d->segment_depths.size(); ++k) d->segment_depths[k] = k % 3 ? draw() : 0.f;
        for (std::size_t j = 0; j < d->level_depths.size(); ++j) d->level_depths[j] = j % 4 ? draw() * 0.5f : 0.f;
    }
    const auto bits = [](const CurvePair::Row& r, std::size_t n) {
        std::vector<std::uint32_t> out;
        for (std::size_t k = 0; k < n; ++k) out.push_back(std::bit_cast<std::uint32_t>(r[k]));
        return out;
    };
    for (const bool closed : {false, true}) {
        for (std::size_t points = 0; points <= 6; ++points) {
            SCOPED_TRACE(testing::Message() << "points " << points << (closed ? " closed" : " open"));
            Curve wa = vw.apply(a, da, false), wb = vw.apply(b, db, true);
            // Closing copies level 0 after the walks have moved it, so the last level follows the
            // moved value and not its own walk.
            if (closed) {
                wa.levels[7] = wa.levels[0];
                wb.levels[7] = wb.levels[0];
            }
            const CurvePair want(wa, wb, points);
            // Built from the unmoved curves, so rows that apply() failed to fill would keep their
            // old numbers and show up below. Each call fills one curve's rows, hence two calls.
            CurvePair got(a, b, points);
            vw.apply(got, a, da, false, closed);
            vw.apply(got, b, db, true, closed);
            const std::size_t n = want.count;
            EXPECT_EQ(bits(got.weights_a, n), bits(want.weights_a, n));
            EXPECT_EQ(bits(got.weights_b, n), bits(want.weights_b, n));
            EXPECT_EQ(bits(got.y0_a, n), bits(want.y0_a, n));
            EXPECT_EQ(bits(got.y0_b, n), bits(want.y0_b, n));
            EXPECT_EQ(bits(got.y1_a, n), bits(want.y1_a, n));
            EXPECT_EQ(bits(got.y1_b, n), bits(want.y1_b, n));
        }
    }
}

}  // namespace
