#include "tamrix_fx/reverb.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base_testing/alloc_probe.hpp"
#include "tamrix_dsp/cpu.hpp"

#include "stage_run.hpp"

namespace {

using tamrix_fx::testing::run;
using tamrix_fx::testing::Stereo;
// This file's noise, always from the same seed.
struct Noise : tamrix_fx::testing::Noise {
    Noise() : tamrix_fx::testing::Noise(987654u) {}
};

using tamrix_fx::reverb::FdnReverb;
using tamrix_fx::reverb::LINE_SECONDS;
using tamrix_fx::reverb::LINES;
using tamrix_fx::reverb::ReverbParams;

constexpr float SR = 48000.f;

ReverbParams params(float size, float decay, float damp, float mix) {
    return ReverbParams{size, decay, damp, mix, true};
}

TEST(FdnReverb, StoreHoldsTheLongestLineAtFullSizeRoundedUpToAPowerOfTwo) {
    struct Case {
        float sr;
        std::size_t frames;
    };
    const Case cases[] = {{1234.5678f, 256}, {44100.f, 8192}, {48000.f, 8192}, {96000.f, 16384}, {768000.f, 131072}};
    for (const auto& c : cases) {
        FdnReverb rv(c.sr);
        EXPECT_EQ(rv.frames(), c.frames) << c.sr;
        EXPECT_EQ(rv.longest_read(), static_cast<float>(c.frames - 2)) << c.sr;
        // The longest line at size 1 (scale 2), plus the ±2 of modulation, fits.
        EXPECT_LE(2.f * rv.line_lengths()[LINES - 1] + 2.f, rv.longest_read()) << c.sr;
    }
    EXPECT_NEAR(FdnReverb(SR).line_lengths()[LINES - 1] * 2.f, 7612.8f, 1e-2f);
}

// g = min(0.999, 10^(−3 × L × s / (max(decay, 0.1) × sr))), L the mean line length and s
// the size scale 0.2 + 1.8 × clamp(size, 0, 1): computed here in double, independently.
TEST(FdnReverb, FeedbackGainFollowsSizeAndDecay) {
    double mean = 0.0;
    for (float s : LINE_SECONDS) mean += static_cast<double>(s) * SR;
    mean /= LINES;
    auto expected = [&](double scale, double decay) {
        const double g = std::pow(10.0, -3.0 * mean * scale / (decay * SR));
        return g < 0.999 ? g : 0.999;
    };
    struct Case {
        float size, decay;
        double scale, used_decay;
    };
    const Case cases[] = {
        {0.55f, 2.4f, 1.19, 2.4}, {0.f, 0.5f, 0.2, 0.5}, {1.f, 20.f, 2.0, 20.0},
        {0.3f, 1.f, 0.74, 1.0},   {-1.f, 2.f, 0.2, 2.0}, {4.f, 2.f, 2.0, 2.0},    // size clamped
        {0.5f, 0.05f, 1.1, 0.1},  {0.5f, 0.f, 1.1, 0.1}, {0.5f, -3.f, 1.1, 0.1},  // decay floor
        {0.5f, NAN, 1.1, 0.1},                                                    // NaN ignored
        {0.f, 1e6f, 0.2, 1e6},                                                    // capped at 0.999
    };
    for (const auto& c : cases) {
        FdnReverb rv(SR);  // the size still sits at its built 1.19: g must use the new target
        rv.set_params(params(c.size, c.decay, 0.5f, 0.3f));
        EXPECT_NEAR(rv.feedback_gain(), expected(c.scale, c.used_decay), 2e-6) << c.size << " " << c.decay;
        EXPECT_LE(rv.feedback_gain(), 0.999f);
        EXPECT_FLOAT_EQ(rv.size_target(), static_cast<float>(c.scale));
    }
    // The built gain is that of size 0.55 and decay 2.4 s.
    EXPECT_NEAR(FdnReverb(SR).feedback_gain(), expected(1.19, 2.4), 2e-6);
}

TEST(FdnReverb, DampSetsTheOnePoleCutoffFrom20kHzDownTo500Hz) {
    struct Case {
        float damp;
        double hz;
    };
    const Case cases[] = {{0.f, 20000.0}, {0.5f, 3162.2777}, {1.f, 500.0}, {-1.f, 20000.0}, {3.f, 500.0}};
    for (const auto& c : cases) {
        FdnReverb rv(SR);
        rv.set_params(params(0.5f, 2.f, c.damp, 0.3f));
        EXPECT_NEAR(rv.damping(), std::exp(-2.0 * M_PI * c.hz / SR), 2e-6) << c.damp;
    }
    EXPECT_NEAR(FdnReverb(SR).damping(), std::exp(-2.0 * M_PI * 3162.2777 / SR), 2e-6);
}

TEST(FdnReverb, ButterflyIsTheNaturalOrderHadamardMatrix) {
    // Powers of two keep every sum exact.
    std::array<float, LINES> v{};
    for (std::size_t j = 0; j < LINES; ++j) v[j] = static_cast<float>(1u << j);
    const auto in = v;
    tamrix_fx::reverb::hadamard8(v);
    for (std::size_t k = 0; k < LINES; ++k) {
        float sum = 0.f;
        for (std::size_t j = 0; j < LINES; ++j) sum += (std::popcount(k & j) % 2 ? -1.f : 1.f) * in[j];
        EXPECT_EQ(v[k], sum) << k;
    }
}

// Reverberation time from the impulse response: Schroeder backward integration, a
// least-squares line through the decay curve from −5 to −35 dB, extrapolated to −60 dB.
double measured_rt60(const std::vector<double>& energy, double sr) {
    std::vector<double> edc(energy.size());
    double acc = 0.0;
    for (std::size_t i = energy.size(); i-- > 0;) edc[i] = acc += energy[i];
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    for (std::size_t i = 0; i < edc.size(); ++i) {
        const double db = 10.0 * std::log10(edc[i] / edc[0]);
        if (db > -5.0) continue;
        if (db < -35.0) break;
        const double x = static_cast<double>(i) / sr;
        sx += x, sy += db, sxx += x * x, sxy += x * db, n += 1;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

TEST(FdnReverb, MeasuredDecayTimeIsCloseToTheSetDecay) {
    struct Case {
        float size, decay;
    };
    // The mean-length rule lets the network decay somewhat faster than set, never slower.
    const Case cases[] = {{0.55f, 2.4f}, {0.f, 0.5f}, {1.f, 1.f}, {0.3f, 3.f}};
    for (const auto& c : cases) {
        FdnReverb rv(SR);
        rv.reset();
        rv.set_params(params(c.size, c.decay, 0.f, 1.f));
        const std::size_t n = static_cast<std::size_t>(1.3f * c.decay * SR);
        std::vector<double> energy(n);
        for (std::size_t i = 0; i < n; ++i) {
            float l = i == 0 ? 1.f : 0.f;
            float r = i == 0 ? 1.f : 0.f;
            rv.process(l, r);
            energy[i] = static_cast<double>(l) * l + static_cast<double>(r) * r;
        }
        const double rt = measured_rt60(energy, SR);
        EXPECT_GE(rt, 0.80 * c.decay) << c.size << " " << c.decay;
        EXPECT_LE(rt, 1.02 * c.decay) << c.size << " " << c.decay;
    }
}

TEST(FdnReverb, MixIsEqualPowerAndEitherInputReachesBothSides) {
    auto render = [](float mix, float right_gain) {
        FdnReverb rv(SR);
        rv.set_params(params(0.4f, 1.5f, 0.3f, mix));
        Stereo out{std::vector<float>(20000), std::vector<float>(20000)};
        Noise noise;
        for (std::size_t i = 0; i < 20000; ++i) {
            float l = noise.next();
            float r = right_gain * l;
            rv.process(l, r);
            out.l[i] = l;
            out.r[i] = r;
        }
        return out;
    };
    for (float right_gain : {1.f, 0.f}) {  // mono, then left only
        const Stereo wet = render(1.f, right_gain);
        double energy_l = 0, energy_r = 0;
        for (std::size_t i = 0; i < wet.l.size(); ++i) energy_l += wet.l[i] * wet.l[i], energy_r += wet.r[i] * wet.r[i];
        EXPECT_GT(energy_l, 1.0) << right_gain;
        EXPECT_GT(energy_r, 1.0) << right_gain;
        for (float m : {0.f, 0.5f, 0.8f}) {
            const Stereo out = render(m, right_gain);
            Noise dry;
            const float a = std::sqrt(1.f - m);
            const float b = std::sqrt(m);
            for (std::size_t i = 0; i < out.l.size(); ++i) {
                const float dl = dry.next();
                ASSERT_EQ(out.l[i], a * dl + b * wet.l[i]) << m << " " << i;
                ASSERT_EQ(out.r[i], a * (right_gain * dl) + b * wet.r[i]) << m << " " << i;
            }
        }
    }
}

TEST(FdnReverb, SwitchedOffItFadesOutThenPassesSamplesUntouched) {
    FdnReverb rv(SR);
    rv.set_params(params(0.9f, 10.f, 0.f, 0.7f));
    Noise noise;
    run(rv, 20000, &noise);
    ReverbParams off = params(0.9f, 10.f, 0.f, 0.7f);
    off.on = false;
    rv.set_params(off);
    std::size_t n = 0;
    while (rv.runs() && n < 48000) run(rv, 1, &noise), ++n;
    EXPECT_FALSE(rv.runs());
    EXPECT_FALSE(rv.active());
    EXPECT_EQ(rv.mix(), 0.f);
    for (int i = 0; i < 1000; ++i) {
        const float in_l = noise.next();
        const float in_r = noise.next();
        float l = in_l, r = in_r;
        rv.process(l, r);
        ASSERT_EQ(l, in_l);
        ASSERT_EQ(r, in_r);
    }
    const Stereo silent = run(rv, 1000);
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_TRUE(silent.l[i] == 0.f && silent.r[i] == 0.f);
}

// The store is cleared without touching its memory; it must sound exactly like a store of
// zeros. A reverb fed noise and one fed silence, driven through the same parameter
// changes, give identical output from each activation on, including after an "on with mix
// 0" stretch that the chain skips without a fade.
TEST(FdnReverb, ActivationStartsFromAnEmptyStore) {
    FdnReverb noisy(SR);
    FdnReverb silent(SR);
    auto both_set = [&](const ReverbParams& p) {
        noisy.set_params(p);
        silent.set_params(p);
    };
    auto fill = [&](std::size_t n) {
        Noise noise;
        run(noisy, n, &noise);
        run(silent, n);
    };
    auto expect_same = [&](std::size_t n, const char* phase) {
        Noise a, b;
        const Stereo x = run(noisy, n, &a);
        const Stereo y = run(silent, n, &b);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(x.l[i], y.l[i]) << phase << " " << i;
            ASSERT_EQ(x.r[i], y.r[i]) << phase << " " << i;
        }
    };
    const ReverbParams p = params(1.f, 20.f, 0.2f, 0.6f);
    ReverbParams off = p;
    off.on = false;
    ReverbParams silent_mix = p;
    silent_mix.mix = 0.f;

    both_set(p);
    fill(30000);
    both_set(off);
    fill(30000);
    ASSERT_FALSE(noisy.runs());
    both_set(p);
    expect_same(20000, "after fade-out");

    both_set(silent_mix);
    fill(30000);
    both_set(off);
    fill(10);
    ASSERT_FALSE(noisy.runs());
    both_set(p);
    expect_same(20000, "after a silent stretch");
}

// After a reset a used reverb sounds exactly like a newly built one, whose store really
// is all zeros: store, damping, write position and modulation phases are back at their
// start. Size 0.55 is the size a new reverb starts at, so neither glides.
TEST(FdnReverb, ResetSoundsLikeANewReverb) {
    FdnReverb used(SR);
    used.set_params(params(0.9f, 5.f, 0.4f, 0.5f));
    Noise noise;
    run(used, 25000, &noise);
    used.reset();
    EXPECT_FALSE(used.on());
    EXPECT_FALSE(used.active());
    EXPECT_EQ(used.mix(), 0.f);
    EXPECT_FALSE(used.runs());

    FdnReverb built(SR);
    const ReverbParams p = params(0.55f, 1.f, 0.6f, 0.8f);
    used.set_params(p);
    built.set_params(p);
    EXPECT_EQ(used.size(), 1.19f);  // snapped from 1.8
    EXPECT_EQ(built.size(), 1.19f);
    EXPECT_FLOAT_EQ(used.mix(), 0.8f);
    Noise a, b;
    const Stereo x = run(used, 30000, &a);
    const Stereo y = run(built, 30000, &b);
    for (std::size_t i = 0; i < x.l.size(); ++i) {
        ASSERT_EQ(x.l[i], y.l[i]) << i;
        ASSERT_EQ(x.r[i], y.r[i]) << i;
    }
}

// The input high-passes: none, run by the test ahead of the stage, or run by the stage in
// its own loop (the filtered inputs then come back in `in`, the output in `out`).
enum class Filter { None, Ahead, Inside };

// The lines side by side (AVX2, with and without its 512-bit forms) and one by one
// (baseline), sample by sample or a block at a time, give the same samples bit for bit:
// through activation, a fresh store, a store written all through and wrapping round, a
// size and mix at rest and gliding, a switch off and on; and with the input high-passes
// run inside the stage, the same samples (and filtered inputs) as with the filters run
// ahead of it.
TEST(FdnReverb, BothPathsAndBlocksGiveTheSameSamples) {
    using tamrix_dsp::cpu::Path;
    const auto render = [](Path path, std::size_t block, Filter filter, bool wide = false) {
        const tamrix_dsp::cpu::ChoiceGuard keep;
        tamrix_dsp::cpu::choose(path);
        tamrix_dsp::cpu::choose_avx512(wide);
        FdnReverb rv(SR);
        Noise noise;
        Stereo all, filtered;
        tamrix_fx::high_pass::HighPass hl{0.05f, 0.f}, hr{0.02f, 0.f};
        // The first size is the one the stage is built with: it does not glide.
        const ReverbParams steps[] = {params(0.55f, 2.4f, 0.5f, 0.3f),
                                      params(0.2f, 0.5f, 0.1f, 0.3f),
                                      params(1.f, 8.f, 0.9f, 1.f),
                                      {0.5f, 2.f, 0.5f, 0.5f, false},
                                      params(0.7f, 3.f, 0.3f, 0.6f)};
        for (const ReverbParams& p : steps) {
            rv.set_params(p);
            // More than the store's 8192 frames, whole blocks of each size.
            for (std::size_t done = 0; done < 16000; done += block) {
                Stereo part{std::vector<float>(block), std::vector<float>(block)};
                for (std::size_t i = 0; i < block; ++i) {
                    part.l[i] = noise.next();
                    part.r[i] = noise.next();
                }
                if (filter == Filter::Ahead) {
                    for (std::size_t i = 0; i < block; ++i) {
                        part.l[i] = hl.step(part.l[i]);
                        part.r[i] = hr.step(part.r[i]);
                    }
                }
                if (filter == Filter::Inside) {
                    Stereo in = part;
                    rv.process(hl, hr, in.l, in.r, part.l, part.r);
                    filtered.l.insert(filtered.l.end(), in.l.begin(), in.l.end());
                    filtered.r.insert(filtered.r.end(), in.r.begin(), in.r.end());
                } else if (block == 1) {
                    rv.process(part.l[0], part.r[0]);
                } else {
                    rv.process(std::span<float>(part.l), std::span<float>(part.r));
                }
                all.l.insert(all.l.end(), part.l.begin(), part.l.end());
                all.r.insert(all.r.end(), part.r.begin(), part.r.end());
            }
        }
        return std::pair{all, filtered};
    };
    const auto same = [](const std::vector<float>& got, const std::vector<float>& want, const char* what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
                << what << " at " << i;
    };
    const Stereo reference = render(Path::Baseline, 1, Filter::None).first;
    const Stereo reference_filtered = render(Path::Baseline, 1, Filter::Ahead).first;
    // What the filters make of the noise, without the stage.
    Stereo inputs;
    {
        Noise noise;
        tamrix_fx::high_pass::HighPass hl{0.05f, 0.f}, hr{0.02f, 0.f};
        for (std::size_t i = 0; i < reference.l.size(); ++i) {
            inputs.l.push_back(hl.step(noise.next()));
            inputs.r.push_back(hr.step(noise.next()));
        }
    }
    struct Case {
        Path path;
        std::size_t block;
        Filter filter;
    };
    for (const Case c :
         {Case{Path::Baseline, 64, Filter::None}, Case{Path::Avx2, 1, Filter::None}, Case{Path::Avx2, 64, Filter::None},
          Case{Path::Avx2, 1000, Filter::None}, Case{Path::Baseline, 1, Filter::Inside},
          Case{Path::Baseline, 64, Filter::Inside}, Case{Path::Avx2, 1, Filter::Inside},
          Case{Path::Avx2, 10, Filter::Inside}, Case{Path::Avx2, 250, Filter::Inside},
          Case{Path::Avx2, 64, Filter::Inside}, Case{Path::Avx2, 1000, Filter::Inside}}) {
        if (c.path == Path::Avx2 && !tamrix_dsp::cpu::has_avx2()) {
            std::printf("this processor has no AVX2: its path is not compared\n");
            continue;
        }
        // The AVX2 path with and without its 512-bit forms.
        for (const bool wide : {false, true}) {
            if (wide && (c.path != Path::Avx2 || !tamrix_dsp::cpu::has_avx512())) continue;
            const auto [out, filtered] = render(c.path, c.block, c.filter, wide);
            const bool inside = c.filter == Filter::Inside;
            const std::string what = std::string(c.path == Path::Avx2 ? (wide ? "avx512" : "avx2") : "baseline") +
                                     " blocks of " + std::to_string(c.block) + (inside ? ", filtered inside" : "");
            const Stereo& want = inside ? reference_filtered : reference;
            same(out.l, want.l, (what + ", left").c_str());
            same(out.r, want.r, (what + ", right").c_str());
            if (inside) {
                same(filtered.l, inputs.l, (what + ", filtered left input").c_str());
                same(filtered.r, inputs.r, (what + ", filtered right input").c_str());
            }
        }
    }
}

TEST(FdnReverb, FirstParameterSetGlidesTheSizeFromItsBuiltValue) {
    FdnReverb rv(SR);
    rv.set_params(params(1.f, 2.f, 0.5f, 0.4f));
    EXPECT_EQ(rv.size(), 1.19f);
    EXPECT_EQ(rv.size_target(), 2.f);
    EXPECT_EQ(rv.mix(), 0.4f);
    run(rv, 24000);  // one time constant of the 500 ms glide
    EXPECT_NEAR(rv.size(), 2.f - 0.81f * std::exp(-1.f), 1e-3f);
}

TEST(FdnReverb, ProcessingResetAndParameterSetsDoNotAllocate) {
    FdnReverb rv(768000.f);
    ReverbParams p = params(0.6f, 3.f, 0.4f, 0.5f);
    std::vector<float> l(4096, 0.25f), r(4096, -0.25f);
    base_testing::AllocProbe probe;
    for (int round = 0; round < 3; ++round) {
        rv.set_params(p);
        for (std::size_t i = 0; i < l.size(); ++i) rv.process(l[i], r[i]);
        p.on = !p.on;
        rv.reset();
    }
    EXPECT_EQ(probe.count(), 0u);
}

}  // namespace
