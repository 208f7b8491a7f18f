#include "lumintrope_engine/curve.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/rng.hpp"

namespace {

using lumintrope_engine::curve::basis;
using lumintrope_engine::curve::Curve;
using lumintrope_engine::curve::CurveShape;
using lumintrope_engine::curve::LaneParams;
using lumintrope_engine::curve::UNUSED_START;

constexpr double CYCLE = 4294967296.0;

Curve flat_curve(CurveShape shape) {
    Curve c = Curve::default_curve();
    c.shapes.fill(shape);
    return c;
}

LaneParams compiled(const Curve& a, const Curve& b, std::size_t points, std::uint32_t inc, float morph) {
    LaneParams lane;
    lane.compute(a, b, points, inc, morph);
    return lane;
}

LaneParams compiled(const Curve& a, std::size_t points, std::uint32_t inc = 1 << 20) {
    return compiled(a, a, points, inc, 0.f);
}

// ∫ over one cycle of the compiled cubics, exactly per segment, widths from the starts.
double cycle_integral(const LaneParams& lane) {
    double sum = 0.0;
    for (std::size_t k = 0; k < lane.count; ++k) {
        const double end = k + 1 < lane.count ? double(lane.starts[k + 1]) : CYCLE;
        const auto& c = lane.cubics[k];
        sum += (end - lane.starts[k]) / CYCLE * (double(c[0]) + c[1] / 2.0 + c[2] / 3.0 + c[3] / 4.0);
    }
    return sum;
}

TEST(Curve, DefaultIsAnEvenRampOfF32Levels) {
    const Curve c = Curve::default_curve();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(c.levels[k], static_cast<float>(2.0 * k / 7.0) - 1.f) << "level " << k;
    }
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(c.weights[k], 1.f);
        EXPECT_EQ(c.shapes[k], CurveShape::Linear);
    }
    // Seven equal Linear segments make one straight ramp from -1 to 1 with mean 0.
    const LaneParams lane = compiled(c, 6);
    for (std::uint32_t phase = 0; phase < 0xF0000000u; phase += 0x0F000000u) {
        EXPECT_NEAR(lane.eval(phase), -1.0 + 2.0 * phase / CYCLE, 2e-6) << phase;
    }
    EXPECT_NEAR(lane.mean, 0.0, 1e-6);
}

TEST(Curve, ShapeBasesStartAtZeroAndEndAtOne) {
    for (CurveShape s : {CurveShape::Linear, CurveShape::Sine, CurveShape::Cosine, CurveShape::Smooth}) {
        const auto b = basis(s);
        EXPECT_NEAR(b.a1 + b.a2 + b.a3, 1.0, 1e-6) << int(s);
    }
    // The quarter sine and cosine have slope π/2 at their steep end and 0 at the other.
    const auto sine = basis(CurveShape::Sine);
    EXPECT_NEAR(sine.a1, M_PI / 2, 1e-6);
    EXPECT_NEAR(sine.a1 + 2 * sine.a2 + 3 * sine.a3, 0.0, 1e-6);
    const auto cosine = basis(CurveShape::Cosine);
    EXPECT_NEAR(cosine.a1 + 2 * cosine.a2 + 3 * cosine.a3, M_PI / 2, 1e-6);
}

TEST(LaneParams, CycleIntegralOfRandomCurvesEqualsMean) {
    std::uint64_t rng = 0x1234567;
    const auto draw = [&] { return tamrix_dsp::rng::unit(tamrix_dsp::rng::xorshift64star(rng)); };
    const auto random_curve = [&] {
        Curve c;
        for (auto& w : c.weights) w = float(draw() * 3.0 - 0.5);  // some go negative
        for (auto& l : c.levels) l = float(draw() * 2.0 - 1.0);
        for (auto& s : c.shapes) s = static_cast<CurveShape>(int(draw() * 5.0));
        return c;
    };
    const std::uint32_t incs[] = {0, 1 << 18, 1 << 24, 1u << 29, 1u << 31, 0xFFFFFFFFu};
    for (int round = 0; round < 400; ++round) {
        const Curve a = random_curve();
        const Curve b = random_curve();
        const auto points = static_cast<std::size_t>(draw() * 8.0);
        const std::uint32_t inc = incs[round % 6];
        const auto morph = float(draw() * 1.4 - 0.2);
        const LaneParams lane = compiled(a, b, points, inc, morph);
        ASSERT_NEAR(cycle_integral(lane), lane.mean, 1e-5)
            << "round " << round << " points " << points << " inc " << inc;
    }
}

TEST(LaneParams, PointsChooseTheSegments) {
    const Curve c = Curve::default_curve();
    struct Case {
        std::size_t points;
        std::size_t count;
    };
    for (const Case& t : {Case{0, 1}, Case{1, 2}, Case{3, 4}, Case{6, 7}, Case{9, 7}}) {
        const LaneParams lane = compiled(c, t.points);
        ASSERT_EQ(lane.count, t.count) << t.points;
        EXPECT_EQ(lane.starts[0], 0u);
        for (std::size_t k = 1; k < 7; ++k) {
            if (k < t.count) {
                // Widths are f32, so a start may sit a few hundred phase units off.
                EXPECT_NEAR(lane.starts[k], CYCLE * k / t.count, 512.0) << t.points << " " << k;
            } else {
                EXPECT_EQ(lane.starts[k], UNUSED_START);
                EXPECT_EQ(lane.cubics[k], (std::array<float, 4>{}));
                EXPECT_EQ(lane.value_jumps[k], 0.f);
                EXPECT_EQ(lane.slope_jumps[k], 0.f);
                EXPECT_EQ(lane.curve_jumps[k], 0.f);
            }
        }
        // The last used segment always ends at the end level.
        const auto& last = lane.cubics[t.count - 1];
        EXPECT_FLOAT_EQ(last[0] + last[1] + last[2] + last[3], 1.f) << t.points;
    }
    // Points 0: one segment from the start level straight to the end level.
    const LaneParams one = compiled(c, 0);
    EXPECT_EQ(one.cubics[0], (std::array<float, 4>{-1.f, 2.f, 0.f, 0.f}));
    // Anything above six points compiles exactly as six.
    EXPECT_EQ(compiled(c, 9), compiled(c, 6));
}

TEST(LaneParams, WeightsThatSumToNothingGiveEqualWidths) {
    struct Case {
        const char* name;
        float weight_a;
        float weight_b;
        float morph;
    };
    const Case cases[] = {
        {"all zero", 0.f, 0.f, 0.f},
        {"negative", -1.f, -3.f, 0.3f},
        {"cancel in the blend", -1.f, 1.f, 0.5f},
    };
    for (const Case& t : cases) {
        Curve a = Curve::default_curve();
        Curve b = a;
        a.weights.fill(t.weight_a);
        b.weights.fill(t.weight_b);
        const LaneParams lane = compiled(a, b, 3, 1 << 20, t.morph);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(lane.starts[k], CYCLE * k / 4, 512.0) << t.name << " " << k;
        }
    }
    // Negative weights count as zero next to positive ones.
    Curve c = Curve::default_curve();
    c.weights = {1.f, -5.f, 1.f, 0.f, 0.f, 0.f, 0.f};
    const LaneParams lane = compiled(c, 2);
    EXPECT_EQ(lane.starts[1], 1u << 31);
    EXPECT_EQ(lane.starts[2], 1u << 31);
}

TEST(LaneParams, StepHoldsItsStartAndJumpsAtTheNextBoundary) {
    Curve c = Curve::default_curve();
    c.shapes[1] = CurveShape::Step;
    const LaneParams lane = compiled(c, 6);
    EXPECT_EQ(lane.cubics[1], (std::array<float, 4>{c.levels[1], 0.f, 0.f, 0.f}));
    const std::uint32_t mid = lane.starts[1] / 2 + lane.starts[2] / 2;
    EXPECT_EQ(lane.eval(mid), c.levels[1]);
    EXPECT_EQ(lane.eval(lane.starts[2] - 1), c.levels[1]);
    // The whole rise of the step shows at the start of the next segment.
    EXPECT_FLOAT_EQ(lane.value_jumps[2], c.levels[2] - c.levels[1]);
    EXPECT_EQ(lane.value_jumps[1], 0.f);
}

TEST(LaneParams, SegmentsNarrowerThanAStepAreFlattenedToTheirMean) {
    Curve c = Curve::default_curve();
    c.weights = {2.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f};
    c.levels = {-1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.5f};
    c.shapes = {CurveShape::Sine, CurveShape::Smooth, CurveShape::Cosine};
    const LaneParams lane = compiled(c, 2, 1u << 31);
    // Segment 0 is exactly half the cycle and keeps its shape; the others are flat.
    const auto sine = basis(CurveShape::Sine);
    EXPECT_EQ(lane.cubics[0], (std::array<float, 4>{-1.f, 2.f * sine.a1, 2.f * sine.a2, 2.f * sine.a3}));
    const auto cosine = basis(CurveShape::Cosine);
    const float mean2 = 0.f + 0.5f * (cosine.a1 / 2.f + cosine.a2 / 3.f + cosine.a3 / 4.f);
    EXPECT_EQ(lane.cubics[1], (std::array<float, 4>{0.5f, 0.f, 0.f, 0.f}));  // smoothstep 1 → 0
    EXPECT_EQ(lane.cubics[2], (std::array<float, 4>{mean2, 0.f, 0.f, 0.f}));
    // Flat segments have no slope or curvature at their edges.
    EXPECT_EQ(lane.slope_jumps[2], 0.f);
    EXPECT_EQ(lane.curve_jumps[2], 0.f);
    EXPECT_NEAR(lane.value_jumps[1], 0.5f - 1.f, 1e-6);
    // At a modest step the same curve keeps every shape.
    const LaneParams slow = compiled(c, 2, 1 << 20);
    EXPECT_NE(slow.cubics[1][2], 0.f);
    EXPECT_NEAR(cycle_integral(lane), lane.mean, 1e-6);
}

TEST(LaneParams, JumpsAtBoundariesIncludingTheWrap) {
    // A quarter cosine rising from -1 to 1 over the first half, a line back down to the
    // end level over the second.
    Curve c = Curve::default_curve();
    c.weights = {1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    c.shapes[0] = CurveShape::Cosine;
    c.shapes[1] = CurveShape::Linear;
    struct Case {
        const char* name;
        float end_level;
    };
    for (const Case& t : {Case{"closed", -1.f}, Case{"open", -0.25f}}) {
        c.levels = {-1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, t.end_level};
        const LaneParams lane = compiled(c, 1);
        const double w = 0.5, d0 = 2.0, d1 = t.end_level - 1.0;
        const double a2 = 1.4292036, a3 = -0.42920363;
        const double cos_end_slope = d0 * (2 * a2 + 3 * a3) / w;
        const double cos_end_curv = (2 * d0 * a2 + 6 * d0 * a3) / (w * w);
        const double cos_start_curv = 2 * d0 * a2 / (w * w);
        const double line_slope = d1 / w;
        EXPECT_NEAR(lane.value_jumps[0], -1.0 - t.end_level, 1e-6) << t.name;
        EXPECT_NEAR(lane.slope_jumps[0], 0.0 - line_slope, 1e-5) << t.name;
        EXPECT_NEAR(lane.curve_jumps[0], cos_start_curv - 0.0, 1e-4) << t.name;
        EXPECT_NEAR(lane.value_jumps[1], 0.0, 1e-6) << t.name;
        EXPECT_NEAR(lane.slope_jumps[1], line_slope - cos_end_slope, 1e-5) << t.name;
        EXPECT_NEAR(lane.curve_jumps[1], 0.0 - cos_end_curv, 1e-4) << t.name;
    }
}

TEST(LaneParams, MorphBlendsLevelsWeightsAndShapes) {
    Curve a = Curve::default_curve();
    Curve b = a;
    a.shapes[0] = CurveShape::Linear;
    b.shapes[0] = CurveShape::Smooth;
    b.levels[0] = 0.f;
    b.weights[0] = 3.f;
    // The shape itself is morphed: half way between a line and smoothstep.
    const LaneParams half = compiled(a, b, 0, 1 << 20, 0.5f);
    const float y0 = -0.5f, d = 1.f - y0;
    EXPECT_EQ(half.cubics[0], (std::array<float, 4>{y0, d * 0.5f, d * 1.5f, d * -1.f}));

    struct Case {
        const char* name;
        float morph;
        const Curve* same_as;
    };
    const Case cases[] = {
        {"below 0 is A", -0.5f, &a},
        {"above 1 is B", 7.f, &b},
        {"NaN is A", std::numeric_limits<float>::quiet_NaN(), &a},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(compiled(a, b, 6, 1 << 20, t.morph), compiled(*t.same_as, 6)) << t.name;
    }
}

TEST(LaneParams, EvalFindsTheSegmentOfAPhase) {
    Curve c = Curve::default_curve();
    c.shapes.fill(CurveShape::Step);
    const LaneParams lane = compiled(c, 6);
    EXPECT_EQ(lane.eval(0), lane.cubics[0][0]);
    for (std::size_t k = 1; k < 7; ++k) {
        // A phase on a start belongs to the later segment, at its very start.
        EXPECT_EQ(lane.eval(lane.starts[k]), c.levels[k]) << k;
        EXPECT_EQ(lane.eval(lane.starts[k] - 1), c.levels[k - 1]) << k;
        EXPECT_EQ(lane.segment_at(lane.starts[k]), k);
    }
    EXPECT_EQ(lane.eval(0xFFFFFFFFu), c.levels[6]);
    // A line reaches its end level only at the end of the cycle.
    const LaneParams line = compiled(flat_curve(CurveShape::Linear), 0);
    EXPECT_NEAR(line.eval(0xFFFFFFFFu), 1.0, 1e-6);
    EXPECT_EQ(line.eval(1u << 31), 0.f);
}

// The in-order walk gives what a search per point gives, bit for bit: on random
// curves, on steps that land on starts, that wrap around the cycle, and on starts
// that collapse (zero-width segments) or are set out of order by hand. On the baseline
// path and, where the processor has it, the AVX2 path.
TEST(LaneParams, EvalRunMatchesEvalAtEveryPoint) {
    using tamrix_dsp::cpu::Path;
    const tamrix_dsp::cpu::ChoiceGuard keep;
    for (const Path path : {Path::Baseline, Path::Avx2}) {
        if (!tamrix_dsp::cpu::choose(path)) {
            std::printf("this processor has no AVX2: its path is not tested here\n");
            continue;
        }
        std::uint64_t rng = 0x5eed21d;
        const auto draw = [&] { return tamrix_dsp::rng::unit(tamrix_dsp::rng::xorshift64star(rng)); };
        std::vector<float> out(300);
        for (int round = 0; round < 300; ++round) {
            Curve a = Curve::default_curve();
            for (auto& w : a.weights) w = draw() < 0.3 ? 0.f : float(draw() * 3.0);
            for (auto& l : a.levels) l = float(draw() * 2.0 - 1.0);
            for (auto& sh : a.shapes) sh = static_cast<CurveShape>(int(draw() * 5.0));
            LaneParams lane = compiled(a, static_cast<std::size_t>(draw() * 8.0));
            if (round % 10 == 9) std::swap(lane.starts[1], lane.starts[lane.count - 1]);
            const std::uint32_t steps[] = {1u << 24, lane.starts[1] == UNUSED_START ? 1u : lane.starts[1], 0x9E3779B9u,
                                           0, 12345};
            const std::uint32_t step = steps[round % 5];
            const auto first = static_cast<std::uint32_t>(draw() * CYCLE);
            lane.eval_run(first, step, out);
            for (std::size_t i = 0; i < out.size(); ++i) {
                const float want = lane.eval(first + static_cast<std::uint32_t>(i) * step);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(want))
                    << "round " << round << " point " << i;
            }
        }
    }
}

// Every bit of a compiled record, NaNs included (operator== would call NaN unequal).
void expect_same_bits(const LaneParams& got, const LaneParams& want, const char* what) {
    const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    EXPECT_EQ(got.count, want.count) << what;
    EXPECT_EQ(got.starts, want.starts) << what;
    for (std::size_t k = 0; k < got.cubics.size(); ++k) {
        for (std::size_t q = 0; q < 4; ++q)
            EXPECT_EQ(bits(got.cubics[k][q]), bits(want.cubics[k][q])) << what << " cubic " << k << "." << q;
        EXPECT_EQ(bits(got.value_jumps[k]), bits(want.value_jumps[k])) << what << " value jump " << k;
        EXPECT_EQ(bits(got.slope_jumps[k]), bits(want.slope_jumps[k])) << what << " slope jump " << k;
        EXPECT_EQ(bits(got.curve_jumps[k]), bits(want.curve_jumps[k])) << what << " curve jump " << k;
    }
    EXPECT_EQ(bits(got.mean), bits(want.mean)) << what << " mean";
}

// Lanes compiled as a group (side by side on the AVX2 path) equal each lane compiled
// alone on the baseline path, bit for bit: random curves and every kind of awkward input
// (morph out of range or NaN, weights negative, zero, infinite or NaN, the extreme phase
// steps), in groups of every size, over records that held something else before.
TEST(LaneParams, LaneGroupsCompileAsSingleLanes) {
    using lumintrope_engine::curve::compute_lanes;
    using lumintrope_engine::curve::CurvePair;
    using lumintrope_engine::curve::LANE_GROUP;
    using tamrix_dsp::cpu::Path;
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const float morphs[] = {0.f, -0.f, 1.f, 0.37f, -0.5f, 1.5f, nan, inf, 1e-30f, 0.999999f, 0.5f};
    const std::uint32_t incs[] = {0, 1, 1u << 18, 429497, 1u << 24, 0x7FFFFFFFu, 1u << 31, 0xFFFFFFFFu, 0x12345678};
    const std::vector<float> odd_weights = {0.f, -0.f, -2.f, inf, nan, 1e-38f, 3e38f, 1e-7f};
    std::uint64_t rng = 0xC0FFEE21;
    const auto draw = [&] { return tamrix_dsp::rng::unit(tamrix_dsp::rng::xorshift64star(rng)); };
    const auto random_curve = [&](bool odd) {
        Curve c;
        for (auto& w : c.weights)
            w = odd && draw() < 0.4 ? odd_weights[std::size_t(draw() * double(odd_weights.size()))]
                                    : float(draw() * 3.0 - 0.5);
        for (auto& l : c.levels) l = float(draw() * 2.0 - 1.0);
        for (auto& sh : c.shapes) sh = static_cast<CurveShape>(int(draw() * 5.0));
        return c;
    };
    {
        // The rounds switch kernels; the refusals below run on the choice the test found.
        const tamrix_dsp::cpu::ChoiceGuard keep;
        for (int round = 0; round < 600; ++round) {
            const CurvePair pair(random_curve(round % 3 == 0), random_curve(round % 5 == 0),
                                 static_cast<std::size_t>(draw() * 8.0));
            const std::size_t lanes = 1 + std::size_t(round) % LANE_GROUP;
            std::array<std::uint32_t, LANE_GROUP> inc{};
            std::array<float, LANE_GROUP> morph{};
            for (std::size_t j = 0; j < lanes; ++j) {
                inc[j] = round % 2 ? incs[std::size_t(draw() * 9.0)] : std::uint32_t(draw() * 8e7);
                morph[j] = round % 4 == 1 ? morphs[std::size_t(draw() * 11.0)] : float(draw());
            }
            std::array<LaneParams, LANE_GROUP> want, got;
            ASSERT_TRUE(tamrix_dsp::cpu::choose(Path::Baseline));
            for (std::size_t j = 0; j < lanes; ++j) want[j].compute(pair, inc[j], morph[j]);
            // The baseline path, the AVX2 path, and the AVX2 path with its AVX-512 forms.
            for (const int form : {0, 1, 2}) {
                const Path path = form == 0 ? Path::Baseline : Path::Avx2;
                if (!tamrix_dsp::cpu::choose(path)) {
                    if (round == 0) std::printf("this processor has no AVX2: its path is not tested here\n");
                    continue;
                }
                if (!tamrix_dsp::cpu::choose_avx512(form == 2)) {
                    if (round == 0) std::printf("this processor has no AVX-512: its forms are not tested here\n");
                    continue;
                }
                // Records that held a longer compilation, so that nothing stale survives.
                for (auto& g : got) g.compute(CurvePair(random_curve(false), random_curve(false), 6), 1 << 20, 0.5f);
                std::array<LaneParams*, LANE_GROUP> outs{};
                for (std::size_t j = 0; j < lanes; ++j) outs[j] = &got[j];
                compute_lanes(pair, std::span(inc).first(lanes), std::span(morph).first(lanes),
                              std::span(outs).first(lanes));
                for (std::size_t j = 0; j < lanes; ++j) {
                    char what[64];
                    std::snprintf(what, sizeof what, "round %d lane %zu form %d", round, j, form);
                    expect_same_bits(got[j], want[j], what);
                }
                if (HasFailure()) break;
            }
            if (HasFailure()) break;
        }
    }
}

#if defined(LUMINTROPE_ASSERTIONS)
// Curves are compiled on the audio thread: a broken invariant stops the program there
// rather than unwinding.
TEST(CurveDeathTest, BrokenInvariantsStopTheProgram) {
    using lumintrope_engine::curve::compute_lanes;
    using lumintrope_engine::curve::CurvePair;
    using lumintrope_engine::curve::LANE_GROUP;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)basis(static_cast<CurveShape>(5)), "curve shape out of range");
    // A group larger than the kernel takes, or spans of different lengths.
    const CurvePair pair(Curve::default_curve(), Curve::default_curve(), 6);
    std::array<std::uint32_t, LANE_GROUP + 1> inc{};
    std::array<float, LANE_GROUP + 1> morph{};
    std::array<LaneParams, LANE_GROUP + 1> lanes;
    std::array<LaneParams*, LANE_GROUP + 1> outs{};
    for (std::size_t j = 0; j < outs.size(); ++j) outs[j] = &lanes[j];
    EXPECT_DEATH(compute_lanes(pair, inc, morph, outs), "lane group out of range");
    EXPECT_DEATH(compute_lanes(pair, std::span(inc).first(2), std::span(morph).first(3), std::span(outs).first(3)),
                 "lane group out of range");
}
#endif

// Segment starts where their conversion to the phase circle changes regime: exactly half
// the cycle, just either side of it, the whole cycle (saturating), just below it, and
// widths too small to move off zero; in groups on every form as in a single lane.
TEST(LaneParams, LaneGroupsPlaceStartsAtTheEdgesOfTheirRange) {
    using lumintrope_engine::curve::compute_lanes;
    using lumintrope_engine::curve::CurvePair;
    using lumintrope_engine::curve::LANE_GROUP;
    using tamrix_dsp::cpu::Path;
    const tamrix_dsp::cpu::ChoiceGuard keep;
    struct Case {
        std::array<float, 3> weights;         // of segments 1 to 3
        std::optional<std::uint32_t> start1;  // the second segment's start, where known
    };
    const Case cases[] = {
        {{1.f, 1.f, 0.f}, 1u << 31}, {{1.f, 1.0000001f, 0.f}, {}},   {{1.0000001f, 1.f, 0.f}, {}},
        {{3.f, 1.f, 0.f}, 3u << 30}, {{1.f, 0.f, 0.f}, 0xFFFFFFFFu}, {{1.f, 1e-7f, 0.f}, {}},
        {{1e-45f, 1.f, 1.f}, 0},     {{1e-38f, 1.f, 1.f}, 0},        {{1.f, 1.f, 1.f}, {}},
    };
    for (const Case& t : cases) {
        Curve c = Curve::default_curve();
        c.weights = {t.weights[0], t.weights[1], t.weights[2], 0.f, 0.f, 0.f, 0.f};
        const CurvePair pair(c, c, 2);
        LaneParams want;
        ASSERT_TRUE(tamrix_dsp::cpu::choose(Path::Baseline));
        want.compute(pair, 1 << 20, 0.f);
        if (t.start1) {
            EXPECT_EQ(want.starts[1], *t.start1) << t.weights[0] << " " << t.weights[1];
        }
        const std::array<std::uint32_t, LANE_GROUP> inc{1 << 20, 1, 1 << 24, 0xFFFFFFFFu, 7, 1 << 20, 1 << 20, 1 << 20};
        const std::array<float, LANE_GROUP> morph{};
        for (const int form : {1, 2}) {
            if (!tamrix_dsp::cpu::choose(Path::Avx2) || !tamrix_dsp::cpu::choose_avx512(form == 2)) continue;
            std::array<LaneParams, LANE_GROUP> got;
            std::array<LaneParams*, LANE_GROUP> outs{};
            for (std::size_t j = 0; j < LANE_GROUP; ++j) outs[j] = &got[j];
            compute_lanes(pair, inc, morph, outs);
            for (std::size_t j = 0; j < LANE_GROUP; ++j)
                EXPECT_EQ(got[j].starts, want.starts)
                    << t.weights[0] << " " << t.weights[1] << " lane " << j << " form " << form;
        }
    }
}

}  // namespace
