#include "tamrix_fx/local_os.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "stage_run.hpp"
#include "tamrix_dsp/cpu.hpp"
#include "tamrix_fx/dynamics.hpp"
#include "tamrix_fx/phaser.hpp"

namespace {

using tamrix_fx::local_os::Local2x;
using tamrix_fx::local_os::Stereo;

constexpr float SR = 48000.f;
constexpr int FADE = 480;  // 10 ms at 48 kHz
constexpr int WARM_UP = 42;

// A kernel that shows which path the wrapper ran: it ignores its input and outputs its
// own rate in units of 48 kHz (1 at the base rate, 2 at the doubled one), and it counts
// its calls and hand-overs.
struct Probe {
    float rate;
    bool on = true;
    float mix = 1.f;
    bool quiet = true;
    int calls = 0;
    int handed_over = 0;

    explicit Probe(float sr) : rate(sr) {}
    Stereo process(float, float) {
        ++calls;
        return {rate / SR, rate / SR};
    }
    bool active() const { return on || mix > 0.f; }
    bool quiescent() const { return quiet; }
    static void follow(Probe& dst, const Probe& src) {
        dst.on = src.on;
        dst.mix = src.mix;
        ++dst.handed_over;
    }
};

struct Trace {
    std::vector<float> out;
    std::vector<float> pos;
    std::vector<int> base_calls;
    std::vector<int> twice_calls;
};

Trace run(Local2x<Probe>& w, int n) {
    Trace t;
    for (int i = 0; i < n; ++i) {
        t.out.push_back(w.process(0.5f, -0.5f).first);
        t.pos.push_back(w.pos);
        t.base_calls.push_back(w.base.calls);
        t.twice_calls.push_back(w.twice.calls);
    }
    return t;
}

int first_index(const std::vector<float>& v, auto pred) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (pred(v[i])) return static_cast<int>(i);
    }
    return -1;
}

// What makes the wrapper leave the 2x path: the switch going off, or the kernel going
// inactive while the switch stays on. Either way the ramp down takes 10 ms, with the
// hand-over into the base kernel on its first sample.
struct LeaveCase {
    const char* name;
    bool switch_off;
};

class Local2xSwitch : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(Local2xSwitch, WarmUpFadeTwoXAloneAndBack) {
    Local2x<Probe> w(SR);
    const Trace before = run(w, 20);
    EXPECT_EQ(before.out.back(), 1.f);
    EXPECT_EQ(w.twice.calls, 0);  // the 2x path costs nothing while off

    w.wants_2x = true;
    const Trace up = run(w, WARM_UP + FADE + 200);
    EXPECT_EQ(w.twice.handed_over, 1);
    // Both paths run from the first sample, the output stays on the base path.
    EXPECT_EQ(up.twice_calls[0], 2);
    const int fade_start = first_index(up.pos, [](float p) { return p > 0.f; });
    EXPECT_NEAR(fade_start, WARM_UP + 1, 1);
    for (int i = 0; i < fade_start; ++i) ASSERT_EQ(up.out[i], 1.f) << i;
    const int fade_end = first_index(up.pos, [](float p) { return p >= 1.f; });
    EXPECT_NEAR(fade_end - fade_start + 1, FADE, 1);
    // Raised cosine between the paths (the decimator has settled on 2 by then).
    for (int i = fade_start; i <= fade_end; ++i) {
        const float c = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * up.pos[i]);
        ASSERT_NEAR(up.out[i], 1.f + c, 2e-6f) << i;
    }
    // Then the 2x path alone: the base kernel no longer runs.
    EXPECT_EQ(up.base_calls.back(), up.base_calls[fade_end]);
    EXPECT_NEAR(up.out.back(), 2.f, 2e-6f);

    const int base_calls_before = w.base.calls;
    if (GetParam().switch_off) {
        w.wants_2x = false;
    } else {
        w.twice.on = false;
        w.twice.mix = 0.f;
    }
    const Trace down = run(w, FADE + 50);
    EXPECT_EQ(w.base.handed_over, 1);
    EXPECT_EQ(down.base_calls[0], base_calls_before + 1);  // back on the first sample
    const int stop = first_index(down.pos, [](float p) { return p <= 0.f; });
    EXPECT_NEAR(stop + 1, FADE, 1);
    EXPECT_FALSE(w.running);
    EXPECT_EQ(down.twice_calls.back(), down.twice_calls[stop]);  // 2x path stopped
    EXPECT_EQ(down.out.back(), 1.f);
}

INSTANTIATE_TEST_SUITE_P(Leave, Local2xSwitch,
                         ::testing::Values(LeaveCase{"SwitchOff", true}, LeaveCase{"KernelOff", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Local2x, InactiveKernelNeverStartsTheTwoXPath) {
    Local2x<Probe> w(SR);
    w.base.on = false;
    w.base.mix = 0.f;
    w.wants_2x = true;
    run(w, 100);
    EXPECT_FALSE(w.running);
    EXPECT_EQ(w.twice.calls, 0);
    EXPECT_EQ(w.pos, 0.f);
}

// The idle test: no countdown, the crossfade where the switch asks, 128 silent samples
// and a quiescent kernel, all at once.
TEST(Local2x, IdleNeedsSettledSilenceAndQuietKernel) {
    Local2x<Probe> w(SR);
    for (int i = 0; i < 127; ++i) w.process(0.f, 0.f);
    EXPECT_FALSE(w.idle());
    w.process(0.f, 0.f);
    EXPECT_TRUE(w.idle());
    w.base.quiet = false;
    EXPECT_FALSE(w.idle());
    w.base.quiet = true;
    w.process(0.f, 1e-30f);  // any non-zero sample restarts the count
    EXPECT_FALSE(w.idle());

    w.wants_2x = true;  // base kernel active: settled only once the fade is complete
    for (int i = 0; i < 128; ++i) w.process(0.f, 0.f);
    EXPECT_FALSE(w.idle());  // mid-fade
    for (int i = 0; i < FADE; ++i) w.process(0.f, 0.f);
    EXPECT_EQ(w.pos, 1.f);
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(&w.idle_kernel(), &w.twice);
    EXPECT_EQ(w.idle_kernel_samples(256), 512u);
    w.twice.quiet = false;  // now the 2x kernel is the one that counts
    EXPECT_FALSE(w.idle());
    EXPECT_TRUE(w.gate_open());
    EXPECT_FALSE(w.bypassed());

    w.reset();
    w.base.on = false;
    w.base.mix = 0.f;
    EXPECT_TRUE(w.bypassed());
    EXPECT_FALSE(w.gate_open());
}

// A schedule of settings for a wrapper around a real kernel, each held for a stretch of
// samples: through switches up and down, crossfades, steady stretches on either path,
// the kernel turned off and on, and stretches of silence.
template <typename K>
struct Setting {
    std::function<void(Local2x<K>&)> apply;
    std::size_t samples;
};

template <typename K>
tamrix_fx::testing::Stereo render_schedule(const std::vector<Setting<K>>& schedule, std::size_t block) {
    Local2x<K> w(SR);
    tamrix_fx::testing::Noise noise(7);
    tamrix_fx::testing::Stereo all;
    std::size_t t = 0;
    for (const Setting<K>& s : schedule) {
        s.apply(w);
        std::vector<float> l(s.samples), r(s.samples);
        for (std::size_t i = 0; i < s.samples; ++i, ++t) {
            const bool silent = t % 3000 >= 2600;
            l[i] = silent ? 0.f : 1.5f * noise.next();
            r[i] = silent ? 0.f : 0.8f * noise.next();
        }
        for (std::size_t done = 0; done < s.samples; done += block) {
            const std::size_t n = std::min(block, s.samples - done);
            if (block == 1) {
                // The chain's gate, sample by sample.
                if (w.gate_open()) std::tie(l[done], r[done]) = w.process(l[done], r[done]);
            } else {
                w.process_block(l.data() + done, r.data() + done, n);
            }
        }
        all.l.insert(all.l.end(), l.begin(), l.end());
        all.r.insert(all.r.end(), r.begin(), r.end());
    }
    return all;
}

template <typename K>
void expect_blocks_match(const std::vector<Setting<K>>& schedule) {
    using tamrix_dsp::cpu::Path;
    const tamrix_dsp::cpu::ChoiceGuard keep;
    tamrix_dsp::cpu::choose(Path::Baseline);
    const tamrix_fx::testing::Stereo reference = render_schedule(schedule, 1);
    for (const Path path : {Path::Baseline, Path::Avx2}) {
        if (!tamrix_dsp::cpu::choose(path)) {
            std::printf("AVX2 path not tested: this processor lacks AVX2\n");
            continue;
        }
        for (const std::size_t block : {5u, 64u, 256u, 1000u}) {
            const tamrix_fx::testing::Stereo got = render_schedule(schedule, block);
            for (std::size_t i = 0; i < reference.l.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got.l[i]), std::bit_cast<std::uint32_t>(reference.l[i]))
                    << "block " << block << " sample " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got.r[i]), std::bit_cast<std::uint32_t>(reference.r[i]))
                    << "block " << block << " sample " << i;
            }
        }
    }
}

TEST(Local2xBlocks, DynamicsBlocksMatchSampleBySample) {
    using tamrix_fx::dynamics::DynamicsBlock;
    using tamrix_fx::dynamics::DynamicsParams;
    const auto set = [](DynamicsParams p) {
        return [p](Local2x<DynamicsBlock>& w) {
            w.base.set_from(p);
            w.twice.set_from(p);
            w.wants_2x = p.drive_db > 0.f;
        };
    };
    const DynamicsParams plain{.threshold_db = -18.f, .mix = 1.f, .on = true};
    DynamicsParams driven = plain;
    driven.drive_db = 12.f;
    DynamicsParams moved = driven;
    moved.threshold_db = -30.f;
    moved.mix = 0.7f;
    moved.ratio = 8.f;
    DynamicsParams off = moved;
    off.on = false;
    DynamicsParams hard = plain;
    hard.drive_db = 30.f;
    expect_blocks_match<DynamicsBlock>({{set(plain), 3500},
                                        {set(driven), 4000},
                                        {set(moved), 2500},
                                        {set(plain), 3000},
                                        {set(driven), 1500},
                                        {set(off), 4000},
                                        {set(hard), 3000}});
}

TEST(Local2xBlocks, PhaserBlocksMatchSampleBySample) {
    using tamrix_fx::phaser::PhaserParams;
    using tamrix_fx::phaser::StereoPhaser;
    const auto set = [](PhaserParams p, bool twice) {
        return [p, twice](Local2x<StereoPhaser>& w) {
            w.base.set_params(p);
            w.twice.set_params(p);
            w.wants_2x = twice;
        };
    };
    const PhaserParams on{.rate = 3.f, .depth = 0.9f, .feedback = 0.8f, .mix = 0.6f, .spread = 0.3f, .on = true};
    PhaserParams moved = on;
    moved.mix = 1.f;
    moved.feedback = -0.9f;
    PhaserParams off = moved;
    off.on = false;
    expect_blocks_match<StereoPhaser>({{set(on, false), 3500},
                                       {set(moved, false), 1000},
                                       {set(on, true), 4000},
                                       {set(moved, false), 2000},
                                       {set(off, false), 3000},
                                       {set(on, false), 2000}});
}

}  // namespace
