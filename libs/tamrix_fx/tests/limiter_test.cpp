/*
 * Checks a stereo look-ahead limiter and the sliding-window maximum it finds peaks with. Samples
 * go in one pair at a time and come out 96 samples later, scaled by a gain that starts falling as
 * soon as a peak enters, so much of the cut is in place when the peak leaves. The window maximum
 * is first tested alone against a brute-force search. The limiter tests then compare output with
 * closed-form levels, with the delayed input, or with a second instance fed the same signal. Gain
 * and lowest-gain hold persist between calls, so tests needing a settled state run thousands of
 * samples first.
 */
#include "tamrix_fx/util/limiter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base_testing/alloc_probe.hpp"

namespace {

using namespace tamrix_fx::util::limiter;

constexpr float SR = 48000.f;
constexpr int D = 96;  // look-ahead at 48 kHz

TEST(StereoLimiter, SizesAt48k) {
    StereoLimiter lim(SR);
    EXPECT_EQ(lim.look_ahead(), 96u);
    EXPECT_EQ(lim.ring_size(), 4096u);
    EXPECT_EQ(lim.peak_window().values.size(), 4096u);
    // One more than the look-ahead: the window spans the entering sample and the 96 before it, so
    // a peak still counts at the moment it comes out.
    EXPECT_EQ(lim.peak_window().window, 97u);
}

// The monotonic queue against a brute-force maximum, on a ring small enough to wrap
// many times, with runs of equal values and falling stretches that fill the queue.
TEST(PeakWindow, MatchesBruteForceMaximum) {
    // Window 8 equals the ring size, so a falling run, where no newer value replaces an older one,
    // needs every slot of the queue.
    for (std::uint64_t window : {1u, 2u, 5u, 8u}) {
        PeakWindow pw;
        pw.values.assign(8, 0.f);
        pw.queue.assign(8, 0);
        pw.mask = 7;
        pw.queue_mask = 7;
        pw.window = window;
        std::mt19937 rng(7);
        std::deque<float> recent;
        for (int n = 0; n < 3000; ++n) {
            float x;
            if (n % 200 < 40) {
                x = 1.f - 0.01f * static_cast<float>(n % 200);  // falling run
            } else {
                x = static_cast<float>(rng() % 5) * 0.25f;  // many ties
            }
            recent.push_back(x);
            // Trimmed after the push, so it holds the newest `window` values including x, and
            // fewer during the first samples.
            if (recent.size() > window) recent.pop_front();
            ASSERT_EQ(pw.push(x), *std::max_element(recent.begin(), recent.end()))
                << "window " << window << " sample " << n;
        }
    }
}

TEST(StereoLimiter, QuietSignalPassesBitExactlyDelayed) {
    StereoLimiter lim(SR);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.931f, 0.931f);
    std::vector<float> in_l;
    std::vector<float> in_r;
    for (int n = 0; n < 20000; ++n) {
        float l = dist(rng);
        float r = dist(rng);
        // The random range excludes its upper end, so exact ceiling values are planted on both
        // sides: 0.931 itself must pass without gain reduction.
        if (n % 1000 == 7) l = 0.931f;
        if (n % 1000 == 9) r = -0.931f;
        // Negative zero equals positive zero under ==, so only the bit comparison below notices if
        // its sign is lost.
        if (n % 1000 == 11) l = -0.f;
        in_l.push_back(l);
        in_r.push_back(r);
        const auto [yl, yr] = lim.process(l, r);
        const float el = n >= D ? in_l[n - D] : 0.f;
        const float er = n >= D ? in_r[n - D] : 0.f;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(yl), std::bit_cast<std::uint32_t>(el)) << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(yr), std::bit_cast<std::uint32_t>(er)) << n;
    }
    // Exactly 0 dB means the gain never dipped below 1, even briefly.
    EXPECT_EQ(lim.take_hold_db(), 0.f);
}

TEST(StereoLimiter, SinglePeakIsCaughtAhead) {
    StereoLimiter lim(SR);
    for (int n = 0; n < 1000; ++n) lim.process(0.f, 0.f);
    float peak = 0.f;
    int peak_at = -1;
    int first_cut = -1;
    for (int n = 0; n < 20000; ++n) {
        const auto [l, r] = lim.process(n == 0 ? 1.f : 0.f, 0.f);
        if (first_cut < 0 && lim.gain() < 1.f) first_cut = n;
        if (std::fabs(l) > peak) {
            peak = std::fabs(l);
            peak_at = n;
        }
        EXPECT_EQ(r, 0.f);
    }
    EXPECT_EQ(first_cut, 0);  // the gain falls as the sample enters...
    EXPECT_EQ(peak_at, D);    // ...96 samples before it comes out
    EXPECT_NEAR(peak, 0.9561f, 1e-4f);
    // The gain heads from 1 to 0.931 with a 96-sample time constant. It is updated 97 times from
    // the peak entering at n = 0 to leaving at n = 96, so 0.069 * exp(-97/96), about 0.0251, of
    // the distance remains: 0.9561. A lone peak thus ends slightly above the ceiling but below 1.
    EXPECT_NEAR(peak, 0.931f + 0.069f * std::exp(-97.f / 96.f), 2e-5f);
    EXPECT_GT(lim.gain(), 0.999f);  // recovered over the 100 ms release
}

TEST(StereoLimiter, SustainedLoudSignalSettlesOnTheCeiling) {
    struct Case {
        const char* name;
        float level;
        bool sine;
    };
    // At 1 kHz a period is 48 samples, so the 97-sample window always contains a crest and the
    // gain can settle instead of following the wave.
    const Case cases[] = {{"dc", 2.f, false}, {"sine", 3.f, true}, {"barely over", 0.95f, true}};
    for (const Case& c : cases) {
        StereoLimiter lim(SR);
        float peak = 0.f;
        for (int n = 0; n < 48000; ++n) {
            const float x = c.sine ? c.level * std::sin(2.f * 3.14159265f * 1000.f * n / SR) : c.level;
            const auto [l, r] = lim.process(x, -0.5f * x);
            // Measured over the last 0.2 s only, because the onset may exceed the ceiling while
            // the gain is still falling.
            if (n >= 38400) peak = std::max(peak, std::fabs(l));
        }
        EXPECT_NEAR(peak, 0.931f, 2e-4f) << c.name;
    }
}

// The limit here is 1, not 0.931, since sudden peaks can pass the ceiling. A NaN output would also
// fail, as it compares false with everything. The limiter is not reset between the 500-sample
// phases, so each starts from the gain the last one left.
TEST(StereoLimiter, OutputStaysWithinOneForAnyFiniteInput) {
    const float big = std::numeric_limits<float>::max();
    StereoLimiter lim(SR);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> mant(-1.f, 1.f);
    std::uniform_int_distribution<int> expo(-40, 38);
    for (int n = 0; n < 40000; ++n) {
        float l;
        float r;
        switch ((n / 500) % 4) {
            case 0:  // extremes of alternating sign
                l = n % 2 == 0 ? big : -big;
                r = -l;
                break;
            case 1:  // random magnitudes over the whole range
                l = std::ldexp(mant(rng), expo(rng));
                r = std::ldexp(mant(rng), expo(rng));
                break;
            case 2:  // a sudden step after near silence
                // The last 20 samples jump by a factor of 1e9. They are still in the delay when
                // the phase ends and come out during the silent phase that follows.
                l = n % 500 < 480 ? 1e-3f : 1e6f;
                r = 0.f;
                break;
            default: l = 0.f; r = 0.f;
        }
        const auto [yl, yr] = lim.process(l, r);
        ASSERT_LE(std::fabs(yl), 1.f) << n;
        ASSERT_LE(std::fabs(yr), 1.f) << n;
    }
}

// The good side is at twice the ceiling, so a gain near 0.5 shows that the NaN neither hid that
// peak nor stuck in the gain. The NaN samples themselves still come out on their own side.
TEST(StereoLimiter, NanOnOneSideUsesTheOther) {
    StereoLimiter lim(SR);
    for (int n = 0; n < 2000; ++n) lim.process(std::numeric_limits<float>::quiet_NaN(), 1.862f);
    EXPECT_NEAR(lim.gain(), 0.5f, 1e-3f);
    const auto [l, r] = lim.process(std::numeric_limits<float>::quiet_NaN(), 1.862f);
    EXPECT_TRUE(std::isnan(l));
    EXPECT_NEAR(r, 0.931f, 2e-3f);
}

TEST(StereoLimiter, HoldReportsLowestGainOnceThenResets) {
    StereoLimiter lim(SR);
    for (int n = 0; n < 20000; ++n) lim.process(1.862f, 0.f);  // gain 0.931 / 1.862 = 0.5
    EXPECT_NEAR(lim.take_hold_db(), -6.02f, 0.01f);
    // No sample is processed between the two calls, so the 0 dB comes from the first read clearing
    // the hold, although the gain itself is still near 0.5.
    EXPECT_EQ(lim.take_hold_db(), 0.f);  // no further limiting in between
}

TEST(StereoLimiter, ResetBehavesLikeNew) {
    StereoLimiter used(SR);
    for (int n = 0; n < 3000; ++n) used.process(2.f * std::sin(0.01f * n), 1.5f);
    used.reset();
    StereoLimiter fresh(SR);
    for (int n = 0; n < 3000; ++n) {
        // A 1.4 peak every 300 samples forces limiting, so leftover gain, window or delay contents
        // from the first run would show up as a difference.
        const float x = n % 300 == 0 ? 1.4f : 0.2f * std::sin(0.05f * n);
        const auto a = used.process(x, -x);
        const auto b = fresh.process(x, -x);
        ASSERT_EQ(a, b) << n;
    }
    EXPECT_EQ(used.hold(), fresh.hold());
}

// Blocks give the samples, gain and hold of sample-by-sample processing, bit for bit,
// through peaks that drop out of the window at block edges and the rings wrapping.
TEST(StereoLimiter, BlocksMatchSampleBySample) {
    std::vector<float> l(20000), r(20000);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    for (std::size_t n = 0; n < l.size(); ++n) {
        // Spikes come every 97 samples, the window length, so one drops out just as the next
        // enters. The quiet 300 samples in each 1000 let the gain recover.
        const float level = n % 1000 < 300 ? 0.3f : (n % 97 == 0 ? 4.f : 1.2f);
        l[n] = level * noise(rng);
        r[n] = n % 5000 < 2500 ? 0.5f * level * noise(rng) : 0.f;
    }
    StereoLimiter one(SR);
    std::vector<float> ref_l(l), ref_r(r);
    for (std::size_t n = 0; n < l.size(); ++n) std::tie(ref_l[n], ref_r[n]) = one.process(ref_l[n], ref_r[n]);
    // 50 is shorter than the look-ahead, and 4099 is longer than the 4096-sample ring, so the ring
    // wraps inside a single call.
    for (const std::size_t block : {1u, 50u, 256u, 4099u}) {
        StereoLimiter lim(SR);
        std::vector<float> got_l(l), got_r(r);
        // The last block is cut to what is left, for example 32 samples with blocks of 256.
        for (std::size_t done = 0; done < l.size(); done += block)
            lim.process_block(got_l.data() + done, got_r.data() + done, std::min(block, l.size() - done));
        for (std::size_t n = 0; n < l.size(); ++n) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got_l[n]), std::bit_cast<std::uint32_t>(ref_l[n]))
                << block << " " << n;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got_r[n]), std::bit_cast<std::uint32_t>(ref_r[n]))
                << block << " " << n;
        }
        EXPECT_EQ(lim.gain(), one.gain());
        EXPECT_EQ(lim.hold(), one.hold());
    }
}

TEST(StereoLimiter, ProcessingDoesNotAllocate) {
    StereoLimiter lim(SR);
    // Created after the limiter, so buffers set up by the constructor are not counted.
    base_testing::AllocProbe probe;
    for (int n = 0; n < 10000; ++n) lim.process(3.f * std::sin(0.02f * n), std::cos(0.03f * n));
    lim.take_hold_db();
    lim.reset();
    EXPECT_EQ(probe.count(), 0u);
}

}  // namespace
