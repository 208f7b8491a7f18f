#include "tamrix_dsp/steep.hpp"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "tamrix_dsp/cpu.hpp"

namespace {

using namespace tamrix_dsp::steep;

constexpr double PI = std::numbers::pi;

// H(f) of the prototype at f in fractions of the doubled rate, in double.
std::complex<double> response(double f) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < PROTOTYPE_TAPS; ++n) {
        sum += static_cast<double>(PROTOTYPE[n]) * std::polar(1.0, -2.0 * PI * f * static_cast<double>(n));
    }
    return sum;
}

double db(double f) { return 20.0 * std::log10(std::abs(response(f))); }

// Group delay in samples: Re(Σ n h[n] e^{−jωn} / Σ h[n] e^{−jωn}).
double group_delay(double f) {
    std::complex<double> num = 0.0;
    for (std::size_t n = 0; n < PROTOTYPE_TAPS; ++n) {
        num += static_cast<double>(n) * static_cast<double>(PROTOTYPE[n]) *
               std::polar(1.0, -2.0 * PI * f * static_cast<double>(n));
    }
    return (num / response(f)).real();
}

TEST(SteepPrototype, MagnitudeMeetsItsFigures) {
    double pass_lo = 0.0;
    double pass_hi = 0.0;
    for (int i = 0; i <= 1800; ++i) {
        const double m = db(0.18 * i / 1800.0);
        pass_lo = std::min(pass_lo, m);
        pass_hi = std::max(pass_hi, m);
    }
    // The bound is ±0.0006 dB; keep a margin so a re-design that only just meets it
    // is noticed.
    EXPECT_GT(pass_lo, -0.00045);
    EXPECT_LT(pass_hi, 0.00045);

    struct Point {
        double f;
        double expected_db;
        double tolerance_db;
    };
    for (const Point& p : {Point{0.20, -0.32, 0.1}, Point{0.22, -6.8, 0.3}}) {
        EXPECT_NEAR(db(p.f), p.expected_db, p.tolerance_db) << "at " << p.f;
    }

    double lo = 0.20;
    double hi = 0.22;
    for (int i = 0; i < 50; ++i) {
        const double mid = 0.5 * (lo + hi);
        (db(mid) > -3.0 ? lo : hi) = mid;
    }
    EXPECT_NEAR(lo, 0.213, 0.002);

    double stop = -300.0;
    for (int i = 0; i <= 5000; ++i) stop = std::max(stop, db(0.25 + 0.25 * i / 5000.0));
    EXPECT_LE(stop, -82.0);
}

TEST(SteepPrototype, LowLatencyAndBalancedPhases) {
    for (double f : {0.001, 0.01, 0.05}) {
        const double gd = group_delay(f);
        EXPECT_GE(gd, 3.5) << "at " << f;
        EXPECT_LE(gd, 4.5) << "at " << f;
    }
    double even = 0.0;
    double odd = 0.0;
    for (std::size_t n = 0; n < PROTOTYPE_TAPS; ++n) {
        (n % 2 == 0 ? even : odd) += static_cast<double>(PROTOTYPE[n]);
    }
    EXPECT_LE(std::abs(even - 0.5), 1e-6);
    EXPECT_LE(std::abs(odd - 0.5), 1e-6);
}

// The polyphase interleaving: an impulse into either resampler reads the prototype
// back in order (the interpolator at twice the gain, earlier output first; the
// decimator with b as the newer sample).
TEST(SteepResamplers, ImpulseResponsesFollowThePrototype) {
    SteepInterpolatorF32 up;
    std::vector<float> up_out;
    for (int n = 0; n < 43; ++n) {
        const auto [y0, y1] = up.process(n == 0 ? 1.f : 0.f);
        up_out.push_back(y0);
        up_out.push_back(y1);
    }
    for (std::size_t j = 0; j < PROTOTYPE_TAPS; ++j) EXPECT_EQ(up_out[j], 2.f * PROTOTYPE[j]) << j;
    EXPECT_EQ(up_out[PROTOTYPE_TAPS], 0.f);

    SteepDecimatorF32 newer;
    SteepDecimatorF32 older;
    for (int n = 0; n < 43; ++n) {
        const float y_newer = newer.process(0.f, n == 0 ? 1.f : 0.f);
        const float y_older = older.process(n == 0 ? 1.f : 0.f, 0.f);
        EXPECT_EQ(y_newer, PROTOTYPE[2 * n]) << n;
        EXPECT_EQ(y_older, n < 42 ? PROTOTYPE[2 * n + 1] : 0.f) << n;
    }
}

TEST(SteepResamplers, ConstantPassesThroughBothInSeries) {
    SteepInterpolatorF32 up;
    SteepDecimatorF32 down;
    float y = 0.f;
    for (int n = 0; n < 200; ++n) {
        const auto [a, b] = up.process(1.f);
        y = down.process(a, b);
    }
    EXPECT_NEAR(y, 1.f, 1e-6f);
}

// The block forms give the samples and leave the history of the sample-by-sample calls,
// bit for bit, on both processor paths: blocks shorter than a vector, not a multiple of
// one, and longer than a pass through their scratch; sample-by-sample calls after the
// blocks show that the history carried over.
TEST(SteepResamplers, BlocksMatchSampleBySample) {
    using tamrix_dsp::cpu::Path;
    const tamrix_dsp::cpu::ChoiceGuard keep;
    constexpr std::size_t TOTAL = 900;
    // A tone with bursts of noise and exact zeros, at levels from tiny to large.
    std::vector<float> x(TOTAL);
    std::uint32_t seed = 12345;
    for (std::size_t n = 0; n < TOTAL; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 16777216.f - 0.5f;
        const float level = n % 300 < 100 ? 1e-3f : (n % 300 < 200 ? 3.f : 0.f);
        x[n] = level * (static_cast<float>(std::sin(0.05 * static_cast<double>(n))) + noise);
    }

    SteepInterpolatorF32 up_ref;
    SteepDecimatorF32 down_ref;
    std::vector<float> doubled_ref, y_ref;
    for (const float v : x) {
        const auto [a, b] = up_ref.process(v);
        doubled_ref.push_back(a);
        doubled_ref.push_back(b);
        y_ref.push_back(down_ref.process(a, b));
    }

    for (const Path path : {Path::Baseline, Path::Avx2}) {
        if (!tamrix_dsp::cpu::choose(path)) {
            std::printf("AVX2 path not tested: this processor lacks AVX2\n");
            continue;
        }
        for (const std::size_t block : {1u, 3u, 7u, 8u, 13u, 64u, 200u, 300u}) {
            SteepInterpolatorF32 up;
            SteepDecimatorF32 down;
            std::vector<float> doubled(2 * TOTAL), y(TOTAL);
            std::size_t done = 0;
            // The last 30 samples one by one, after the blocks.
            for (; done + block <= TOTAL - 30; done += block) {
                up.process_block({x.data() + done, block}, {doubled.data() + 2 * done, 2 * block});
                down.process_block({doubled.data() + 2 * done, 2 * block}, {y.data() + done, block});
            }
            for (; done < TOTAL; ++done) {
                const auto [a, b] = up.process(x[done]);
                doubled[2 * done] = a;
                doubled[2 * done + 1] = b;
                y[done] = down.process(a, b);
            }
            for (std::size_t n = 0; n < 2 * TOTAL; ++n)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(doubled[n]), std::bit_cast<std::uint32_t>(doubled_ref[n]))
                    << "block " << block << " sample " << n;
            for (std::size_t n = 0; n < TOTAL; ++n)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(y[n]), std::bit_cast<std::uint32_t>(y_ref[n]))
                    << "block " << block << " sample " << n;
        }
    }
}

// Amplitude of the bin-exact frequency `cycles / n` in x[start .. start + n).
double amplitude(const std::vector<float>& x, std::size_t start, std::size_t n, double cycles) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += static_cast<double>(x[start + i]) * std::polar(1.0, -2.0 * PI * cycles * i / n);
    }
    return 2.0 * std::abs(sum) / static_cast<double>(n);
}

// Upsampling leaves an image at the doubled rate's 0.5 − f; downsampling folds 0.5 − f
// onto f. Both must sit in the stop band, while the tone itself keeps its level.
TEST(SteepResamplers, ImagesAndAliasesAreSuppressed) {
    constexpr std::size_t N = 2000;   // analysis length at the doubled rate
    constexpr double CYCLES = 170.0;  // 0.085 of the doubled rate: 0.17 of the base rate
    SteepInterpolatorF32 up;
    std::vector<float> doubled;
    for (std::size_t n = 0; n < N; ++n) {
        const auto [a, b] = up.process(static_cast<float>(std::sin(2.0 * PI * 2.0 * CYCLES * n / N)));
        doubled.push_back(a);
        doubled.push_back(b);
    }
    // Skip the first 200 doubled-rate samples (history filling).
    const std::size_t start = 200;
    const std::size_t len = 2 * N - start - 200;
    const double scale = static_cast<double>(len) / static_cast<double>(2 * N);
    EXPECT_NEAR(amplitude(doubled, start, len, CYCLES * scale * 2.0), 1.0, 1e-4);
    const double image = amplitude(doubled, start, len, (0.5 - 0.085) * static_cast<double>(len));
    EXPECT_LT(20.0 * std::log10(image), -82.0);

    // A tone at 0.415 of the doubled rate folds to 0.085 of the base rate.
    SteepDecimatorF32 down;
    std::vector<float> base;
    for (std::size_t n = 0; n < N; ++n) {
        const double t0 = 2.0 * n;
        const float a = static_cast<float>(std::sin(2.0 * PI * 0.415 * t0));
        const float b = static_cast<float>(std::sin(2.0 * PI * 0.415 * (t0 + 1.0)));
        base.push_back(down.process(a, b));
    }
    const double alias = amplitude(base, 200, 1600, 0.17 * 1600);
    EXPECT_LT(20.0 * std::log10(alias), -82.0);
}

}  // namespace
