#include "lumintrope_plugin/audition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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

}  // namespace
}  // namespace lumintrope_plugin::audition
