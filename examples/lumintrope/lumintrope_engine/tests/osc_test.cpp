#include "lumintrope_engine/osc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "tamrix_dsp/cpu.hpp"

namespace {

using lumintrope_engine::curve::Curve;
using lumintrope_engine::curve::CurveShape;
using lumintrope_engine::curve::LaneParams;
using lumintrope_engine::osc::kernels;
using lumintrope_engine::osc::Oscillator;

constexpr double CYCLE = 4294967296.0;

// ---- The smoothing rule, computed independently in f64 -------------------------------

// The cubic B-spline on [-2, 2] (unit area).
double bspline(double s) {
    const double a = std::abs(s);
    if (a < 1) return 2.0 / 3.0 - a * a + a * a * a / 2.0;
    if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6.0;
    return 0.0;
}

// ∫ B(s)·g(x − s) ds for g(y) = y^power / power! when y ≥ 0, 0 below: B smoothing a unit
// step (power 0), a ramp (1) or a half parabola (2). The integrand is a polynomial of
// degree at most 5 between knots, which 3-point Gauss-Legendre integrates exactly.
double smoothed(int power, double x) {
    static const double nodes[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)};
    static const double weights[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    const double top = std::min(x, 2.0);
    double sum = 0.0;
    for (double lo = -2.0; lo < top; lo += 1.0) {
        const double hi = std::min(lo + 1.0, top);
        for (int i = 0; i < 3; ++i) {
            const double s = (lo + hi) / 2 + (hi - lo) / 2 * nodes[i];
            const double y = x - s;
            const double g = power == 0 ? 1.0 : power == 1 ? y : y * y / 2;
            sum += (hi - lo) / 2 * weights[i] * bspline(s) * g;
        }
    }
    return sum;
}

double unsmoothed(int power, double x) {
    if (x < 0) return 0.0;
    return power == 0 ? 1.0 : power == 1 ? x : x * x / 2;
}

double rule_value(double x) { return smoothed(0, x) - unsmoothed(0, x); }
double rule_slope(double x) { return smoothed(1, x) - unsmoothed(1, x); }
double rule_curvature(double x) { return smoothed(2, x) - unsmoothed(2, x) - smoothed(0, x) / 6.0; }

// ---- Lanes used below ---------------------------------------------------------------

Curve two_segments(float top, CurveShape first, CurveShape second) {
    Curve c = Curve::default_curve();
    c.weights = {1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    c.levels = {-1.f, top, 0.f, 0.f, 0.f, 0.f, 0.f, -1.f};
    c.shapes[0] = first;
    c.shapes[1] = second;
    return c;
}

// A 50 % square: +1 then -1, value jumps only.
Curve square() {
    Curve c = two_segments(-1.f, CurveShape::Step, CurveShape::Step);
    c.levels[0] = 1.f;
    return c;
}
// A triangle: slope jumps only.
Curve triangle() { return two_segments(1.f, CurveShape::Linear, CurveShape::Linear); }
// A quarter cosine next to a line: slope and curvature jumps.
Curve cosine_line() { return two_segments(1.f, CurveShape::Cosine, CurveShape::Linear); }

LaneParams lane_of(const Curve& c, std::size_t points, std::uint32_t inc) {
    LaneParams lane;
    lane.compute(c, c, points, inc, 0.f);
    return lane;
}

std::vector<float> render(Oscillator& osc, std::uint32_t inc, std::size_t n) {
    std::vector<float> out(n, 0.f);
    osc.render(inc, out);
    return out;
}

// ---- Tests ---------------------------------------------------------------------------

TEST(OscKernels, RowsFollowTheSmoothingRule) {
    // F runs over [0, 1): a sample exactly on a crossing counts as after it.
    for (float f : {0.f, 0.0625f, 0.3f, 0.5f, 0.77f, 0.999f}) {
        const auto k = kernels(f);
        for (int row = 0; row < 4; ++row) {
            const double x = double(f) + row - 2;  // samples n − 2 … n + 1
            EXPECT_NEAR(k.value[row], rule_value(x), 1e-6) << "V row " << row << " F " << f;
            EXPECT_NEAR(k.slope[row], rule_slope(x), 1e-6) << "S row " << row << " F " << f;
            EXPECT_NEAR(k.curvature[row], rule_curvature(x), 1e-6) << "C row " << row << " F " << f;
        }
    }
}

TEST(Oscillator, NewLaneStartsWithItsValueForTwoSamples) {
    struct Case {
        const char* name;
        Curve curve;
        std::size_t points;
        std::uint32_t start;
    };
    const Case cases[] = {
        {"ramp at 0", Curve::default_curve(), 6, 0},
        {"ramp inside", Curve::default_curve(), 6, 0x9000'1234u},
        {"square low half", square(), 1, 0x4000'0000u},
        {"cosine on its boundary", cosine_line(), 1, 0x8000'0000u},
    };
    for (const Case& t : cases) {
        const LaneParams lane = lane_of(t.curve, t.points, 1 << 22);
        Oscillator osc(lane, t.start);
        const auto out = render(osc, 1 << 22, 2);
        const float v = lane.eval(t.start) - lane.mean;
        EXPECT_EQ(out[0], v) << t.name;
        EXPECT_EQ(out[1], v) << t.name;
    }
}

// Every output sample is the naive curve two samples earlier plus, for each boundary
// within two samples, its jumps times the kernels of the smoothing rule.
TEST(Oscillator, OutputIsTheCurvePlusSmoothingResiduals) {
    struct Case {
        const char* name;
        Curve curve;
        std::size_t points;
        std::uint32_t inc;
        std::uint32_t start;
    };
    const Case cases[] = {
        {"square", square(), 1, 40'000'000u, 0x1234'5678u},
        {"triangle", triangle(), 1, 93'000'001u, 0x0100'0000u},
        {"cosine next to line", cosine_line(), 1, 151'123'457u, 0xC000'0000u},
        {"open ramp", Curve::default_curve(), 6, 61'000'000u, 0},
    };
    for (const Case& t : cases) {
        const LaneParams lane = lane_of(t.curve, t.points, t.inc);
        Oscillator osc(lane, t.start);
        const std::size_t n = 600;
        const auto out = render(osc, t.inc, n + 2);
        const double dt = t.inc / CYCLE;
        for (std::size_t j = 2; j < n; ++j) {
            // Sample j lies at phase start + (j + 1)·inc (unwrapped).
            const double phi = double(t.start) + double(j + 1) * t.inc;
            double expected = double(lane.eval(std::uint32_t(std::fmod(phi, CYCLE)))) - lane.mean;
            const double first_cycle = std::floor((phi - 2.0 * t.inc) / CYCLE);
            for (double cycle = first_cycle; cycle <= first_cycle + 1; ++cycle) {
                for (std::size_t k = 0; k < lane.count; ++k) {
                    const double beta = cycle * CYCLE + lane.starts[k];
                    const double x = (phi - beta) / t.inc;
                    if (x < -2.0 || x >= 2.0) continue;
                    expected += lane.value_jumps[k] * rule_value(x) + lane.slope_jumps[k] * dt * rule_slope(x) +
                                lane.curve_jumps[k] * dt * dt * rule_curvature(x);
                }
            }
            ASSERT_NEAR(out[j + 2], expected, 2e-5) << t.name << " sample " << j;
        }
    }
}

// Energy outside DC and the harmonics below Nyquist, in a whole number of cycles.
double aliased_energy(const std::vector<double>& x, std::size_t cycles) {
    const std::size_t n = x.size();
    double total = 0.0;
    for (double v : x) total += v * v;
    total *= double(n);  // Parseval: Σ|X_k|² = N·Σx²
    double harmonic = 0.0;
    for (std::size_t h = 0; h * cycles < (n + 1) / 2; ++h) {
        std::complex<double> bin{};
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = -2.0 * M_PI * double((h * cycles * i) % n) / double(n);
            bin += x[i] * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        harmonic += (h == 0 ? 1.0 : 2.0) * std::norm(bin);  // DC once, others with their mirror
    }
    return total - harmonic;
}

TEST(Oscillator, BandLimitingRemovesMostAliasing) {
    constexpr std::size_t N = 4096, CYCLES = 427, SKIP = 8;
    constexpr auto INC = std::uint32_t(CYCLES << 20);  // CYCLES × 2^32 / N: ≈ 5004 Hz at 48 kHz
    struct Case {
        const char* name;
        Curve curve;
        double min_db;
    };
    const Case cases[] = {
        {"square (value jumps)", square(), 20.0},
        {"triangle (slope jumps)", triangle(), 15.0},
        {"cosine next to line (curvature jumps)", cosine_line(), 15.0},
    };
    for (const Case& t : cases) {
        const LaneParams lane = lane_of(t.curve, 1, INC);
        const std::uint32_t start = 0x0123'4567u;
        Oscillator osc(lane, start);
        const auto out = render(osc, INC, SKIP + N);
        std::vector<double> smooth(N), naive(N);
        for (std::size_t i = 0; i < N; ++i) {
            smooth[i] = out[SKIP + i];
            // Output SKIP + i holds the sample at phase start + (SKIP + i − 1)·inc.
            const auto phase = std::uint32_t(start + std::uint32_t(SKIP + i - 1) * INC);
            naive[i] = double(lane.eval(phase)) - lane.mean;
        }
        const double gain_db = 10.0 * std::log10(aliased_energy(naive, CYCLES) / aliased_energy(smooth, CYCLES));
        std::printf("  %s: %.2f dB less aliasing than the naive curve\n", t.name, gain_db);
        EXPECT_GE(gain_db, t.min_db) << t.name;
    }
}

TEST(Oscillator, PhaseStepZeroStillAdvancesByOne) {
    Oscillator osc(lane_of(Curve::default_curve(), 6, 0), 1000);
    render(osc, 0, 37);
    EXPECT_EQ(osc.phase, 1037);
}

TEST(Oscillator, CrossingsBeyondFifteenWaitForTheNextSample) {
    // Seven equal segments; a phase three cycles ahead owes 20 crossings (6 + wrap, twice,
    // then 6 more) that one sample cannot all take.
    Oscillator osc(lane_of(Curve::default_curve(), 6, 1), 0);
    osc.phase = std::int64_t{3} << 32;
    render(osc, 1, 1);
    EXPECT_EQ(osc.segment, 1u);  // 6, wrap, 6, wrap, then one more: fifteen
    EXPECT_EQ(osc.phase, (std::int64_t{1} << 32) + 1);
    render(osc, 1, 1);
    EXPECT_EQ(osc.segment, 0u);  // the rest: five boundaries and the wrap
    EXPECT_EQ(osc.phase, 2);
}

TEST(Oscillator, SetWithAnotherSegmentCountSkipsTheGlide) {
    constexpr std::uint32_t INC = 50'000'000u;
    const LaneParams ramp = lane_of(Curve::default_curve(), 6, INC);
    Curve smooth = Curve::default_curve();
    smooth.shapes.fill(CurveShape::Smooth);
    smooth.levels = {0.5f, -0.8f, 0.9f, 0.f, 0.f, 0.f, 0.f, -0.2f};
    struct Case {
        const char* name;
        std::size_t points;
        std::size_t segment_after;
        bool at_once;
    };
    const Case cases[] = {
        {"fewer segments", 2, 2, true},
        {"same count glides", 6, 6, false},
    };
    for (const Case& t : cases) {
        const LaneParams next = lane_of(smooth, t.points, INC);
        const std::uint32_t start = 0xEC00'0000u;  // inside the ramp's last segment
        Oscillator osc(ramp, start);
        osc.set(next, 64);
        EXPECT_EQ(osc.segment, t.segment_after) << t.name;
        EXPECT_EQ(osc.current() == next, t.at_once) << t.name;
        // Taken at once, it plays exactly as a lane built on the new compilation.
        Oscillator fresh(next, start);
        const auto a = render(osc, INC, 64);
        const auto b = render(fresh, INC, 64);
        const bool same = std::equal(a.begin() + 2, a.end(), b.begin() + 2);
        EXPECT_EQ(same, t.at_once) << t.name;
    }
    // A larger count keeps the segment; the boundaries it passed are crossed next sample.
    Oscillator osc(lane_of(smooth, 0, INC), 0xEC00'0000u);
    osc.set(ramp, 64);
    EXPECT_EQ(osc.segment, 0u);
    render(osc, INC, 1);
    EXPECT_EQ(osc.segment, 6u);
}

TEST(Oscillator, SettingTheSameCompilationChangesNothing) {
    struct Case {
        const char* name;
        Curve curve;
        std::size_t points;
        std::uint32_t inc;
    };
    const Case cases[] = {
        {"ramp", Curve::default_curve(), 6, 30'000'000u},
        {"square", square(), 1, 447'741'952u},
        {"cosine next to line", cosine_line(), 1, 1'000'003u},
    };
    for (const Case& t : cases) {
        const LaneParams lane = lane_of(t.curve, t.points, t.inc);
        Oscillator with_sets(lane, 77), without(lane, 77);
        for (int block = 0; block < 8; ++block) {
            with_sets.set(lane, 64);
            // Pieces of a block as the synthesizer may split it.
            const auto a1 = render(with_sets, t.inc, 23);
            const auto a2 = render(with_sets, t.inc, 41);
            const auto b = render(without, t.inc, 64);
            ASSERT_TRUE(std::equal(a1.begin(), a1.end(), b.begin())) << t.name << block;
            ASSERT_TRUE(std::equal(a2.begin(), a2.end(), b.begin() + 23)) << t.name << block;
        }
    }
}

// The synthesizer splits blocks into pieces wherever events fall; a piece boundary must
// never change a sample, whether the lane glides, crosses boundaries or changes count.
TEST(Oscillator, PieceSizesDoNotChangeTheSamples) {
    const Curve a = Curve::default_curve();
    Curve b = cosine_line();
    b.shapes[1] = CurveShape::Step;
    b.weights = {0.2f, 1.f, 3.f, 0.5f, 1.f, 0.01f, 1.f};
    const std::uint32_t incs[] = {3'000'000u, 90'000'000u, 700'000'000u, 2'500'000'000u};
    const std::size_t pieces[] = {1, 2, 3, 5, 7, 4, 11, 31};
    Oscillator whole, split, single;
    std::size_t piece = 0;
    for (int block = 0; block < 48; ++block) {
        const std::uint32_t inc = incs[(block / 3) % 4];
        LaneParams lane;
        lane.compute(a, b, std::size_t(block % 11 < 8 ? 6 : block % 4), inc, float(block % 9) / 8.f);
        if (block == 0) whole = split = single = Oscillator(lane, 0x0800'0000u);
        whole.set(lane, 64);
        split.set(lane, 64);
        single.set(lane, 64);
        const auto expected = render(whole, inc, 64);
        std::vector<float> in_pieces(64, 0.f), one_by_one(64, 0.f);
        for (std::size_t at = 0; at < 64;) {
            const std::size_t n = std::min(pieces[piece++ % 8], 64 - at);
            split.render(inc, std::span<float>(in_pieces).subspan(at, n));
            at += n;
        }
        for (std::size_t at = 0; at < 64; ++at) {
            single.render(inc, std::span<float>(one_by_one).subspan(at, 1));
        }
        for (std::size_t i = 0; i < 64; ++i) {
            ASSERT_EQ(in_pieces[i], expected[i]) << "block " << block << " sample " << i;
            ASSERT_EQ(one_by_one[i], expected[i]) << "block " << block << " sample " << i;
        }
    }
}

TEST(Oscillator, GlideBlendsTheTwoCompilationsOverTheBlock) {
    constexpr std::uint32_t INC = 20'000'000u;
    Curve b = Curve::default_curve();  // same widths, other levels and shapes
    b.levels = {0.3f, 0.9f, -0.4f, -0.9f, 0.2f, 0.6f, 0.f, 0.3f};
    b.shapes.fill(CurveShape::Sine);
    const LaneParams from = lane_of(Curve::default_curve(), 6, INC);
    const LaneParams to = lane_of(b, 6, INC);
    const std::uint32_t start = 0x1000'0000u;
    Oscillator osc(from, start);
    osc.set(to, 64);
    const auto out = render(osc, INC, 66);
    std::size_t checked = 0;
    for (std::size_t j = 0; j < 64; ++j) {
        const auto phase = std::uint32_t(start + std::uint32_t(j + 1) * INC);
        bool near_boundary = false;
        for (std::size_t k = 0; k < 7; ++k) {
            const auto gap = std::int64_t(phase) - std::int64_t(from.starts[k]);
            near_boundary |= gap > -3 * std::int64_t(INC) && gap < 3 * std::int64_t(INC);
        }
        near_boundary |= phase > 0xFFFFFFFFu - 3 * INC;
        if (near_boundary) continue;
        const double c = (j + 1) / 64.0;
        const double v0 = double(from.eval(phase)) - from.mean;
        const double v1 = double(to.eval(phase)) - to.mean;
        EXPECT_NEAR(out[j + 2], v0 + (v1 - v0) * c, 1e-5) << "sample " << j;
        ++checked;
    }
    EXPECT_GT(checked, 30u);
}

TEST(Oscillator, GlideEndsExactlyOnTheTarget) {
    constexpr std::uint32_t INC = 30'000'000u;
    Curve moved = Curve::default_curve();
    moved.weights = {3.f, 0.5f, 1.f, 2.f, 0.25f, 1.f, 1.f};
    moved.shapes = {CurveShape::Step,   CurveShape::Smooth, CurveShape::Cosine, CurveShape::Sine,
                    CurveShape::Linear, CurveShape::Step,   CurveShape::Smooth};
    const LaneParams from = lane_of(Curve::default_curve(), 6, INC);
    const LaneParams to = lane_of(moved, 6, INC);
    Oscillator osc(from, 0x4000'0000u);
    render(osc, INC, 64);
    osc.set(to, 64);
    render(osc, INC, 64);
    osc.set(to, 64);
    // From here on it is indistinguishable from a lane started on the target (once the
    // corrections still pending from before have left the output).
    Oscillator fresh(to, std::uint32_t(osc.phase));
    EXPECT_EQ(fresh.segment, osc.segment);
    const auto a = render(osc, INC, 512);
    const auto b = render(fresh, INC, 512);
    for (std::size_t i = 4; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

// The glide's bookkeeping is the 16.16 arithmetic written out: each bound is the start
// it leaves from times 65536, and its step the change times 65536 divided by the length,
// truncated toward zero; for boundaries that move forward and back, the last of the seven
// included, unused ones (no step), and lengths that do and do not divide 65536.
TEST(Oscillator, GlideBoundsAndStepsAreTheSixteenDotSixteenArithmetic) {
    constexpr std::uint32_t INC = 30'000'000u;
    Curve wide_first = Curve::default_curve();
    wide_first.weights = {3.f, 0.5f, 1.f, 2.f, 0.25f, 1.f, 0.1f};
    Curve wide_last = Curve::default_curve();
    wide_last.weights = {0.2f, 1.f, 2.f, 0.5f, 1.f, 0.3f, 4.f};
    const struct {
        const char* name;
        std::size_t points;
    } shapes[] = {{"seven segments", 6}, {"three segments", 2}};
    const std::size_t lengths[] = {1, 2, 3, 64, 1000, 65536, 131072};
    for (const auto& shape : shapes) {
        const LaneParams from = lane_of(wide_first, shape.points, INC);
        const LaneParams to = lane_of(wide_last, shape.points, INC);
        ASSERT_EQ(from.count, to.count);
        for (const std::size_t len : lengths) {
            for (const bool forward : {true, false}) {
                const LaneParams& a = forward ? from : to;
                const LaneParams& b = forward ? to : from;
                Oscillator osc(a, 0);
                osc.set(b, len);
                for (std::size_t k = 0; k < lumintrope_engine::curve::MAX_SEGMENTS; ++k) {
                    const std::int64_t change = (std::int64_t{b.starts[k]} - std::int64_t{a.starts[k]}) * 65536;
                    EXPECT_EQ(osc.bounds[k], std::int64_t{a.starts[k]} * 65536)
                        << shape.name << " length " << len << " segment " << k;
                    EXPECT_EQ(osc.bound_steps[k], change / static_cast<std::int64_t>(len))
                        << shape.name << " length " << len << " segment " << k << (forward ? " forward" : " back");
                }
                EXPECT_EQ(osc.ramp_pos, 0);
                EXPECT_EQ(osc.ramp_len, static_cast<std::int64_t>(len));
            }
        }
    }
}

// ---- Banks ----------------------------------------------------------------------------

std::uint32_t bits_of(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Runs `test` on the baseline path and, where the processor has them, the AVX2 path with
// and without its 512-bit forms (saying which it skips); then puts back the choice it
// found.
template <typename F>
void on_every_bank_kernel(const F& test) {
    using tamrix_dsp::cpu::Path;
    const tamrix_dsp::cpu::ChoiceGuard keep;
    const std::pair<Path, bool> kernels[] = {{Path::Baseline, false}, {Path::Avx2, false}, {Path::Avx2, true}};
    for (const auto& [path, wide] : kernels) {
        if (!tamrix_dsp::cpu::choose(path) || !tamrix_dsp::cpu::choose_avx512(wide)) {
            std::printf("this processor has no %s: its path is not tested here\n", wide ? "AVX-512" : "AVX2");
            continue;
        }
        test();
    }
}

// Lanes rendered side by side give what rendering them one by one gives, bit for bit, and
// are left in the same state: through glides between different curves and morphs, a
// change of segment count, pitches from the lowest to half a cycle per sample, a phase
// owing more crossings than one sample takes, and pieces shorter than a block. Two banks
// go through `render_bank_pair`, side by side or, when their glides differ, one after the
// other. On the baseline path and, where the processor has them, the AVX2 path with and
// without its 512-bit forms.
TEST(OscillatorBank, SameSamplesAndStateAsLaneByLane) {
    struct Case {
        const char* what;
        std::array<std::size_t, 2> lanes;  // of each bank
        std::uint32_t base_inc;            // lane j runs at base_inc × (j + 1) / 2 + j
        std::vector<std::size_t> pieces;   // one control block cut into these
        bool apart = false;                // the second bank glides over half a block
    };
    const Case cases[] = {
        {"eight and eight lanes, mid pitch", {8, 8}, 40'000'000u, {64}},
        {"three and six lanes, low pitch, odd pieces", {3, 6}, 300'000u, {1, 17, 46}},
        {"eight lanes, every sample crosses", {8, 2}, 900'000'000u, {64}},
        {"two lanes at the top", {2, 8}, 2'147'483'648u, {5, 59}},
        {"five lanes, phase step 0", {5, 5}, 0u, {64}},
        {"glides apart", {8, 8}, 40'000'000u, {30, 34}, true},
    };
    const Curve curves[] = {Curve::default_curve(), square(), triangle(), cosine_line()};
    on_every_bank_kernel([&] {
        for (const Case& t : cases) {
            SCOPED_TRACE(t.what);
            // Lane k of both banks: the second bank's lanes follow the first's.
            const std::size_t lanes = t.lanes[0] + t.lanes[1];
            std::vector<Oscillator> alone, banked;
            std::vector<std::uint32_t> incs;
            for (std::size_t k = 0; k < lanes; ++k) {
                const std::size_t j = k < t.lanes[0] ? k : k - t.lanes[0];
                const auto inc = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(std::uint64_t{t.base_inc} * (k + 1) / 2 + j, 2'147'483'648u));
                incs.push_back(inc);
                alone.emplace_back(lane_of(curves[k % 4], 6, inc), static_cast<std::uint32_t>(k * 0x2345'6789u));
            }
            // More crossings owed than one sample takes.
            alone[0].phase = std::int64_t{3} << 32;
            banked = alone;
            std::vector<Oscillator*> ptrs;
            ptrs.reserve(banked.size());
            for (Oscillator& o : banked) ptrs.push_back(&o);
            const std::span<Oscillator* const> first = std::span(ptrs).first(t.lanes[0]);
            const std::span<Oscillator* const> second = std::span(ptrs).subspan(t.lanes[0]);
            const std::span<const std::uint32_t> first_incs = std::span(incs).first(t.lanes[0]);
            const std::span<const std::uint32_t> second_incs = std::span(incs).subspan(t.lanes[0]);
            ASSERT_TRUE(lumintrope_engine::osc::shareable(first) && lumintrope_engine::osc::shareable(second));

            for (int block = 0; block < 12; ++block) {
                for (std::size_t k = 0; k < lanes; ++k) {
                    // Points change at block 5 (no glide), morph moves every block.
                    LaneParams lane;
                    lane.compute(curves[k % 4], curves[(k + block) % 4], block < 5 ? 6 : 2, incs[k],
                                 static_cast<float>(block) / 11.f);
                    const std::size_t glide = t.apart && k >= t.lanes[0] ? 32 : 64;
                    alone[k].set(lane, glide);
                    banked[k].set(lane, glide);
                }
                for (const std::size_t piece : t.pieces) {
                    std::array<lumintrope_engine::osc::BankRows, 2> rows;
                    if (block % 2 == 0) {
                        lumintrope_engine::osc::render_bank_pair(first, first_incs, second, second_incs, piece, rows[0],
                                                                 rows[1]);
                    } else {
                        lumintrope_engine::osc::render_bank(first, first_incs, piece, rows[0]);
                        lumintrope_engine::osc::render_bank(second, second_incs, piece, rows[1]);
                    }
                    for (std::size_t k = 0; k < lanes; ++k) {
                        const std::size_t bank = k < t.lanes[0] ? 0 : 1;
                        const std::size_t j = bank == 0 ? k : k - t.lanes[0];
                        const std::vector<float> expected = render(alone[k], incs[k], piece);
                        for (std::size_t i = 0; i < piece; ++i)
                            ASSERT_EQ(bits_of(expected[i]), bits_of(0.f + rows[bank][i][j]))
                                << "block " << block << ", lane " << k << ", sample " << i;
                        ASSERT_EQ(alone[k].phase, banked[k].phase);
                        ASSERT_EQ(alone[k].segment, banked[k].segment);
                        ASSERT_EQ(alone[k].ramp_pos, banked[k].ramp_pos);
                        for (std::size_t q = 0; q < 4; ++q)
                            ASSERT_EQ(bits_of(alone[k].pending[q]), bits_of(banked[k].pending[q]));
                    }
                }
            }
        }
    });
}

#if defined(LUMINTROPE_ASSERTIONS)
// Lanes that stand at different points of their glides cannot share a bank: on every path,
// whichever lane is out of step and in whichever bank of a pair, the call stops the program
// (banks are rendered on the audio thread, where nothing unwinds).
TEST(OscillatorBankDeathTest, LanesOutOfStepStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr std::size_t W = lumintrope_engine::osc::BANK_WIDTH;
    struct Case {
        const char* what;
        bool pair;
        std::size_t bank;  // which bank holds the lane out of step
        std::size_t lane;
        bool longer;  // its glide longer; otherwise some samples further along
    };
    const Case cases[] = {
        {"one bank, the last lane's glide longer", false, 0, W - 1, true},
        {"one bank, a lane further along", false, 0, 3, false},
        {"pair, a lane of the first bank further along", true, 0, 5, false},
        {"pair, the last lane of the second bank's glide longer", true, 1, W - 1, true},
        {"pair, the second bank's first lane further along", true, 1, 0, false},
    };
    on_every_bank_kernel([&] {
        for (const Case& t : cases) {
            SCOPED_TRACE(t.what);
            std::vector<Oscillator> oscs;
            std::vector<std::uint32_t> incs;
            for (std::size_t k = 0; k < 2 * W; ++k) {
                incs.push_back(40'000'000u + 1'000'000u * static_cast<std::uint32_t>(k));
                oscs.emplace_back(lane_of(Curve::default_curve(), 6, incs[k]), static_cast<std::uint32_t>(k << 28));
                oscs[k].set(lane_of(square(), 6, incs[k]), 64);
            }
            Oscillator& odd = oscs[t.bank * W + t.lane];
            if (t.longer)
                odd.set(lane_of(triangle(), 6, incs[t.bank * W + t.lane]), 128);
            else
                render(odd, incs[t.bank * W + t.lane], 3);
            std::vector<Oscillator*> ptrs;
            ptrs.reserve(oscs.size());
            for (Oscillator& o : oscs) ptrs.push_back(&o);
            const std::span<Oscillator*const> first = std::span(ptrs).first(W), second = std::span(ptrs).subspan(W);
            const std::span<const std::uint32_t> first_incs = std::span(incs).first(W),
                                                 second_incs = std::span(incs).subspan(W);
            std::array<lumintrope_engine::osc::BankRows, 2> rows;
            if (t.pair)
                EXPECT_DEATH(lumintrope_engine::osc::render_bank_pair(first, first_incs, second, second_incs, 64,
                                                                      rows[0], rows[1]),
                             "bank out of range");
            else
                EXPECT_DEATH(lumintrope_engine::osc::render_bank(first, first_incs, 64, rows[0]), "bank out of range");
        }
    });
}
#endif

// A lane gives the same samples and ends in the same state on the baseline path and, where
// the processor has them, the AVX2 path with and without its 512-bit forms: through glides of lengths that do and do
// not divide 2^16 (and one too long for the wide bookkeeping), boundaries sliding either way, pitches from the lowest
// to half a cycle per sample, and pieces shorter than a block.
TEST(Oscillator, SameSamplesAndStateOnEveryPath) {
    using tamrix_dsp::cpu::Path;
    const tamrix_dsp::cpu::ChoiceGuard keep;
    struct Case {
        const char* what;
        std::size_t glide;  // samples handed to `set`
        std::uint32_t inc;
        std::vector<std::size_t> pieces;  // one glide's worth of samples cut into these
    };
    const Case cases[] = {
        {"control blocks, mid pitch", 64, 40'000'000u, {64}},
        {"control blocks, low pitch, odd pieces", 64, 300'000u, {1, 17, 3, 43}},
        {"a glide of 3 samples, high pitch", 3, 700'000'000u, {3}},
        {"a glide of 1000 samples", 1000, 25'000'000u, {500, 7, 493}},
        {"a glide of 48000 samples at the top", 48000, 2'147'483'648u, {48000}},
        {"a glide longer than 2^32 samples", std::size_t{1} << 33, 90'000'000u, {256}},
        {"phase step 0", 100, 0u, {100}},
    };
    const Curve a = Curve::default_curve();
    Curve b = cosine_line();
    b.shapes[1] = CurveShape::Step;
    b.weights = {0.2f, 1.f, 3.f, 0.5f, 1.f, 0.01f, 1.f};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<std::vector<float>> outputs;
        std::vector<Oscillator> ends;
        const std::pair<Path, bool> kernels[] = {{Path::Baseline, false}, {Path::Avx2, false}, {Path::Avx2, true}};
        for (const auto& [path, wide] : kernels) {
            if (!tamrix_dsp::cpu::choose(path) || !tamrix_dsp::cpu::choose_avx512(wide)) {
                std::printf("this processor has no %s: its path is not tested here\n", wide ? "AVX-512" : "AVX2");
                continue;
            }
            std::vector<float> out;
            Oscillator osc(lane_of(a, 6, t.inc), 0x0123'4567u);
            for (int glide = 0; glide < 6; ++glide) {
                // Morph back and forth, so the boundaries slide both ways.
                LaneParams lane;
                lane.compute(a, b, 6, t.inc, glide % 2 == 0 ? 0.9f : 0.1f);
                osc.set(lane, t.glide);
                for (const std::size_t piece : t.pieces) {
                    const std::vector<float> part = render(osc, t.inc, piece);
                    out.insert(out.end(), part.begin(), part.end());
                }
            }
            outputs.push_back(std::move(out));
            ends.push_back(osc);
        }
        for (std::size_t p = 1; p < outputs.size(); ++p) {
            for (std::size_t i = 0; i < outputs[0].size(); ++i)
                ASSERT_EQ(bits_of(outputs[0][i]), bits_of(outputs[p][i])) << "sample " << i;
            EXPECT_EQ(ends[0].phase, ends[p].phase);
            EXPECT_EQ(ends[0].segment, ends[p].segment);
            EXPECT_EQ(ends[0].ramp_pos, ends[p].ramp_pos);
            for (std::size_t q = 0; q < 4; ++q) EXPECT_EQ(bits_of(ends[0].pending[q]), bits_of(ends[p].pending[q]));
        }
    }
}

TEST(Oscillator, AudioPathNeverAllocates) {
    const Curve a = Curve::default_curve();
    const Curve b = cosine_line();
    std::array<float, 64> out{};
    Oscillator osc;
    LaneParams lane;
    base_testing::AllocProbe probe;
    for (int block = 0; block < 16; ++block) {
        const auto inc = std::uint32_t(10'000'000u + block * 3'000'000u);
        lane.compute(a, b, std::size_t(block % 8), inc, block / 16.f);
        if (block == 3) osc = Oscillator(lane, 12345);
        osc.set(lane, 64);
        osc.render(inc, out);
        Oscillator* const one[] = {&osc};
        const std::uint32_t incs[] = {inc};
        lumintrope_engine::osc::BankRows rows, more;
        lumintrope_engine::osc::render_bank(one, incs, 64, rows);
        Oscillator twin = osc;
        Oscillator* const other[] = {&twin};
        lumintrope_engine::osc::render_bank_pair(one, incs, other, incs, 32, rows, more);
    }
    EXPECT_EQ(probe.count(), 0u);
}

}  // namespace
