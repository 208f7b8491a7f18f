#include "tamrix_dsp/fx/adaa.hpp"

#include <algorithm>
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

using namespace tamrix_dsp::fx::adaa;

TEST(TanhPade, SaturatesExactlyAndTracksTanh) {
    EXPECT_EQ(tanh_pade(4.3731f), 1.f);
    EXPECT_EQ(tanh_pade(-4.3731f), -1.f);
    EXPECT_EQ(tanh_pade(62.0957f), 1.f);
    EXPECT_NEAR(tanh_pade(4.37f), 0.99928f, 1e-5f);
    EXPECT_EQ(tanh_pade(0.f), 0.f);
    for (float x = -4.3f; x <= 4.3f; x += 0.01f) {
        EXPECT_NEAR(tanh_pade(x), std::tanh(x), 1e-3f) << x;
        EXPECT_EQ(tanh_pade(-x), -tanh_pade(x));
    }
}

// (log cosh x − log cosh x₁) / (x − x₁) in double, the quantity every branch computes.
double divided_difference(double x, double x1) {
    if (x == x1) return std::tanh(x);
    auto lc = [](double v) { return std::abs(v) + std::log1p(std::exp(-2.0 * std::abs(v))); };
    return (lc(x) - lc(x1)) / (x - x1);
}

TEST(AdaaTanh, EveryBranchGivesTheDividedDifference) {
    struct Case {
        float x1;
        float x;
        double tolerance;
    };
    const Case cases[] = {
        {0.3f, 0.3f, 1e-6},        // series, equal inputs: tanh(0.3)
        {0.1f, 0.45f, 1e-6},       // series
        {-0.49f, 0.49f, 1e-6},     // series at its edge, through zero
        {2.0005f, 2.f, 1e-6},      // nearly equal: tanh of the midpoint, tanh(2.00025)
        {-1.f, 3.f, 1e-6},         // general
        {0.2f, 0.9f, 1e-6},        // one input outside the series range
        {30.f, -30.f, 1e-6},       // far into saturation
        {1e4f, 1e4f + 2.f, 1e-6},  // both saturated: slope 1 over the step, result 1
    };
    for (const Case& c : cases) {
        AdaaTanh s;
        s.seed(c.x1);
        EXPECT_NEAR(s.process(c.x), divided_difference(c.x, c.x1), c.tolerance) << c.x1 << " -> " << c.x;
        EXPECT_EQ(s.previous(), c.x);
    }
}

// The cached G of one step is the G₁ of the next; a stale or missing cache would drift.
TEST(AdaaTanh, RunningSequenceStaysOnTheDividedDifference) {
    AdaaTanh s;
    float prev = 0.f;
    for (int n = 0; n < 400; ++n) {
        const float x = 3.f * static_cast<float>(std::sin(0.37 * n)) + (n % 7 == 0 ? 0.0004f : 0.f);
        const float y = s.process(x);
        ASSERT_NEAR(y, divided_difference(x, prev), 2e-6) << n;
        prev = x;
    }
}

// Power of the odd harmonics that fold back from above Nyquist to at most `top_bin`,
// relative to the fundamental. Aliases folding close to Nyquist are left out: the
// half-sample average of ADAA dampens them anyway, which says nothing of its aliasing.
double alias_ratio_db(const std::vector<float>& y, int fundamental_bin, int top_bin) {
    const int n = static_cast<int>(y.size());
    auto power = [&](int bin) {
        std::complex<double> sum = 0.0;
        for (int i = 0; i < n; ++i) {
            sum +=
                static_cast<double>(y[i]) * std::polar(1.0, -2.0 * std::numbers::pi * bin * static_cast<double>(i) / n);
        }
        return std::norm(sum);
    };
    double aliases = 0.0;
    for (int k = 3; k * fundamental_bin < 40 * n; k += 2) {
        if (k * fundamental_bin <= n / 2) continue;  // a true harmonic, not an alias
        int folded = (k * fundamental_bin) % n;
        if (folded > n / 2) folded = n - folded;
        if (folded <= top_bin) aliases += power(folded);
    }
    return 10.0 * std::log10(aliases / power(fundamental_bin));
}

// A 4970 Hz tone at 48 kHz driven 10x into tanh: ADAA must fold back clearly less into
// the band below 16 kHz (plain tanh about −16 dB there, ADAA about −28 dB).
// Blocks give the samples and the state of sample-by-sample calls, bit for bit, on both
// processor paths: runs inside the series region, near-equal neighbours, large swings
// (with the cached value carried across block edges), and a NaN, infinities and
// subnormals.
TEST(AdaaTanh, BlocksMatchSampleBySample) {
    using tamrix_dsp::cpu::Path;
    const tamrix_dsp::cpu::ChoiceGuard keep;
    std::vector<float> x;
    for (int n = 0; n < 700; ++n) {
        const float t = static_cast<float>(n);
        const float v = n < 200 ? 0.4f * std::sin(0.3f * t) : (n < 300 ? 2.f + 1e-4f * t : 3.f * std::sin(0.11f * t));
        x.push_back(v);
    }
    for (const float odd : {NAN, INFINITY, -INFINITY, 1e-40f, -0.f, 0.49999997f, 0.5f}) {
        x.push_back(odd);
        x.push_back(0.2f);
    }
    // Three more samples one by one after the blocks show the state carried over.
    const float after[] = {0.3f, 2.5f, 2.6f};
    AdaaTanh one;
    std::vector<float> reference;
    for (const float v : x) reference.push_back(one.process(v));
    for (const float v : after) reference.push_back(one.process(v));
    for (const Path path : {Path::Baseline, Path::Avx2}) {
        if (!tamrix_dsp::cpu::choose(path)) {
            std::printf("AVX2 path not tested: this processor lacks AVX2\n");
            continue;
        }
        for (const std::size_t block : {1u, 5u, 64u, 100u, 1000u}) {
            AdaaTanh sat;
            std::vector<float> y(x);
            for (std::size_t done = 0; done < y.size(); done += block)
                sat.process_block(y.data() + done, y.data() + done, std::min(block, y.size() - done));
            for (const float v : after) y.push_back(sat.process(v));
            for (std::size_t n = 0; n < y.size(); ++n)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(y[n]), std::bit_cast<std::uint32_t>(reference[n]))
                    << "block " << block << " sample " << n;
        }
    }
}

TEST(AdaaTanh, AliasesLessThanPlainTanhAtHighDrive) {
    constexpr int N = 4800;
    constexpr int BIN = 497;
    constexpr float DRIVE = 10.f;
    constexpr int TOP = 1600;  // 16 kHz
    std::vector<float> plain;
    std::vector<float> adaa;
    AdaaTanh s;
    for (int i = 0; i < 2 * N; ++i) {
        const float x = DRIVE * static_cast<float>(std::sin(2.0 * std::numbers::pi * BIN * i / N));
        const float a = s.process(x);
        if (i >= N) {  // one full period of the analysis length, after settling
            plain.push_back(std::tanh(x));
            adaa.push_back(a);
        }
    }
    const double plain_db = alias_ratio_db(plain, BIN, TOP);
    const double adaa_db = alias_ratio_db(adaa, BIN, TOP);
    EXPECT_LT(adaa_db, plain_db - 8.0) << "plain " << plain_db << " dB, adaa " << adaa_db << " dB";
}

}  // namespace
