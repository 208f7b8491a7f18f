#include "lumintrope_plugin/audition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "base/wav.hpp"
#include "lumintrope/params.hpp"

namespace lumintrope_plugin::audition {
namespace {

constexpr float RATE = 48000.f;

Take take_of(std::size_t frames) {
    Take t;
    t.rate = RATE;
    t.left.assign(frames, 0.f);
    t.right.assign(frames, 0.f);
    return t;
}

Phrase one_note(double on, double off, double seconds) { return Phrase{{Note{on, 60, 0.8f, off}}, seconds}; }

TEST(SummarizeTest, BrightnessLevelAndOnsetOfKnownSignals) {
    struct Case {
        const char* what;
        double frequency;  // of a sine of amplitude 0.5 that starts at `onset`
        double onset;      // seconds after the note on
        double centroid_lo, centroid_hi;
    };
    const Case cases[] = {
        {"low sine at once", 110.0, 0.0, 90.0, 140.0},
        {"high sine late", 4000.0, 0.05, 3800.0, 4200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Phrase p = one_note(0.1, 1.1, 1.2);
        Take t = take_of(static_cast<std::size_t>(1.2 * RATE));
        const auto start = static_cast<std::size_t>((0.1 + c.onset) * RATE);
        for (std::size_t i = start; i < t.left.size(); ++i) {
            const double x = 0.5 * std::sin(2.0 * std::acos(-1.0) * c.frequency * static_cast<double>(i) / RATE);
            t.left[i] = t.right[i] = static_cast<float>(x);
        }
        const Summary s = summarize(t, p);
        EXPECT_TRUE(s.finite);
        EXPECT_NEAR(s.peak_dbfs, -6.02, 0.05);
        // Sine RMS is peak − 3 dB, less the silent share before the onset.
        EXPECT_NEAR(s.rms_dbfs, -9.03 + 10.0 * std::log10(1.0 - c.onset), 0.1);
        EXPECT_GT(s.centroid_hz, c.centroid_lo);
        EXPECT_LT(s.centroid_hz, c.centroid_hi);
        EXPECT_NEAR(s.first_60_s, c.onset, 2.0 / RATE);
        EXPECT_NEAR(s.first_100_s, c.onset, 2.0 / RATE);
    }
}

TEST(SummarizeTest, SilenceNeverSpeaksAndANaNIsNotFinite) {
    const Phrase p = one_note(0.0, 0.5, 0.5);
    Take t = take_of(static_cast<std::size_t>(0.5 * RATE));
    Summary s = summarize(t, p);
    EXPECT_TRUE(s.finite);
    EXPECT_EQ(s.first_60_s, -1.0);
    EXPECT_EQ(s.first_100_s, -1.0);
    t.right[100] = std::numeric_limits<float>::quiet_NaN();
    s = summarize(t, p);
    EXPECT_FALSE(s.finite);
}

TEST(PhraseTest, PadsAndTexturesAreHeldPastTheirAttack) {
    std::vector<float> values(lumintrope::PARAMS.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = lumintrope::PARAMS[i].default_value;
    values[0] = 4.0f;  // Amp Attack
    for (const char* category : {"Pad", "Texture"}) {
        for (const Length length : {Length::Brief, Length::Full}) {
            const Phrase p = phrase_for(category, values, length);
            ASSERT_FALSE(p.notes.empty());
            EXPECT_GT(p.notes.front().off - p.notes.front().on, 4.0) << category;
            EXPECT_GE(p.seconds, p.notes.back().off) << category;
        }
    }
}

// A listening take ends once its sound has stayed below −90 dBFS on both channels for
// 50 ms after the last note off; one that never does keeps its length and fades out over
// its last 20 ms, to exactly 0.
TEST(FinishTest, EndsFiftyQuietMillisecondsAfterTheLastNoteOffOrFadesOut) {
    constexpr std::size_t QUIET = 2400, FADE = 960, LEN = 48000;  // 50 ms, 20 ms, 1 s at 48 kHz
    struct Case {
        const char* what;
        double left_until, right_until;  // a sine of amplitude 0.5 from 0.45 s to here
        float hum;                       // a constant on both channels after the sine
        bool until_quiet;
        std::size_t end;  // 0: kept whole and faded out
    };
    const Case cases[] = {
        // The notes end at 0.2 and 0.5 s; the signal is silent from 0.2 to 0.45 s.
        {"dies away after the last note off", 0.7, 0.7, 0.f, true, 33600 + QUIET},
        {"already quiet at the last note off", 0.45, 0.45, 0.f, true, 24000 + QUIET},
        {"one channel rings longer", 0.6, 0.8, 0.f, true, 38400 + QUIET},
        {"a hum just below -90 dBFS is quiet", 0.6, 0.6, 3.0e-5f, true, 28800 + QUIET},
        {"a hum just above -90 dBFS still sounds", 0.6, 0.6, 3.3e-5f, true, 0},
        {"still ringing at the end", 1.0, 1.0, 0.f, true, 0},
        {"a phrase of fixed length is left alone", 0.7, 0.7, 0.f, false, LEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Phrase p{{Note{0.0, 60, 0.8f, 0.2}, Note{0.1, 64, 0.8f, 0.5}}, 1.0, c.until_quiet};
        Take t = take_of(LEN);
        for (std::size_t i = 0; i < LEN; ++i) {
            const double at = static_cast<double>(i) / RATE;
            if (at < 0.2) t.left[i] = t.right[i] = 0.25f;
            const auto sine = static_cast<float>(0.5 * std::sin(2.0 * std::acos(-1.0) * 220.0 * at));
            t.left[i] += at >= 0.45 && at < c.left_until ? sine : at >= c.left_until ? c.hum : 0.f;
            t.right[i] += at >= 0.45 && at < c.right_until ? sine : at >= c.right_until ? c.hum : 0.f;
        }
        const Take before = t;
        finish(t, p);
        ASSERT_EQ(t.left.size(), t.right.size());
        const std::size_t end = c.end == 0 ? LEN : c.end;
        ASSERT_EQ(t.left.size(), end);
        EXPECT_EQ(t.cut, c.end == 0);
        const std::size_t untouched = c.end == 0 ? LEN - FADE : end;
        for (std::size_t i = 0; i < untouched; ++i) {
            ASSERT_EQ(t.left[i], before.left[i]) << i;
            ASSERT_EQ(t.right[i], before.right[i]) << i;
        }
        if (c.end != 0) continue;
        for (std::size_t k = 0; k < FADE; ++k) {
            const double gain = static_cast<double>(FADE - 1 - k) / FADE;
            ASSERT_NEAR(t.left[LEN - FADE + k], before.left[LEN - FADE + k] * gain, 1e-6) << k;
            ASSERT_NEAR(t.right[LEN - FADE + k], before.right[LEN - FADE + k] * gain, 1e-6) << k;
        }
        EXPECT_EQ(t.left.back(), 0.f);
        EXPECT_EQ(t.right.back(), 0.f);
    }
}

// The engine's own render stops at the quiet end without rendering the rest, and gives
// the bytes a render of the whole length gives once ended afterwards (the way a take
// played through a host is ended).
TEST(RenderTest, AListeningRenderStopsWhereAWholeRenderIsEnded) {
    constexpr float LOW_RATE = 24000.f;
    std::vector<float> values(lumintrope::PARAMS.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = lumintrope::PARAMS[i].default_value;
    struct Case {
        double seconds;
        bool cut;
    };
    for (const Case& c : {Case{3.0, false}, Case{0.4, true}}) {
        SCOPED_TRACE(c.seconds);
        const Phrase listening{{Note{0.0, 60, 0.8f, 0.3}}, c.seconds, true};
        Phrase whole = listening;
        whole.until_quiet = false;
        const auto frames = static_cast<std::size_t>(std::lround(c.seconds * LOW_RATE));
        const Take heard = render(values, listening, LOW_RATE);
        Take ended = render(values, whole, LOW_RATE);
        ASSERT_EQ(ended.left.size(), frames);
        finish(ended, listening);
        EXPECT_EQ(heard.cut, c.cut);
        EXPECT_EQ(ended.cut, c.cut);
        EXPECT_TRUE(heard.left == ended.left);
        EXPECT_TRUE(heard.right == ended.right);
        if (!c.cut) {
            EXPECT_LT(heard.left.size(), frames);
            EXPECT_LT(base::wav::peak_dbfs(std::span<const float>(heard.left).last(1200),
                                           std::span<const float>(heard.right).last(1200)),
                      -90.0);
        }
    }
}

}  // namespace
}  // namespace lumintrope_plugin::audition
