/*
 * Runs the writing and the reading end of the telemetry words against each other on one thread, so
 * that outcomes are exact. A tap writes frames, peaks, values and scope samples into shared words,
 * and a reader over the same words takes them out again. Some tests use a ready-made area; others
 * build the words by hand and store the frame capacity in them before they make the reader. A race
 * is played out by a word store that publishes new frames from inside the reader's own copy.
 */
#include "velloquine_bridge/telemetry.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "velloquine_bridge/side.hpp"
#include "velloquine_bridge/words.hpp"

namespace {

namespace tm = velloquine_bridge::telemetry;
using velloquine_bridge::side::telemetry_with_frame;
using velloquine_bridge::side::TelemetryTap;
using velloquine_bridge::telemetry::TelemetryReader;
using velloquine_bridge::words::WordArray;

// Small enough that a frame of 9 values overruns the capacity while frames of 2 to 4 leave part of
// a half unused.
constexpr std::size_t F = 6;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Consecutive values make a shifted or mixed frame visible: frame_of(10.0f, 3) is 10, 11, 12.
std::vector<float> frame_of(float first, std::size_t n) {
    std::vector<float> frame(n);
    for (std::size_t i = 0; i < n; ++i) frame[i] = first + static_cast<float>(i);
    return frame;
}

TEST(TelemetryReader, TakesEachPublishedFrameOnce) {
    auto area = telemetry_with_frame(F);
    TelemetryReader& reader = area.reader;
    EXPECT_FALSE(reader.poll_frame()) << "nothing published yet";
    EXPECT_TRUE(reader.frame().empty());

    area.tap.publish_frame(frame_of(1.0f, 4));
    EXPECT_TRUE(reader.poll_frame());
    EXPECT_EQ(std::vector<float>(reader.frame().begin(), reader.frame().end()), frame_of(1.0f, 4));
    EXPECT_FALSE(reader.poll_frame());
    EXPECT_EQ(reader.frame().size(), 4u) << "a poll without news keeps the frame";

    // Two publications between polls: the reader gets the newer, in the other half.
    area.tap.publish_frame(frame_of(10.0f, 9));
    area.tap.publish_frame(frame_of(20.0f, 2));
    EXPECT_TRUE(reader.poll_frame());
    EXPECT_EQ(std::vector<float>(reader.frame().begin(), reader.frame().end()), frame_of(20.0f, 2));
    // Nine values meet room for six: the frame is cut to its first F values, 30 to 35, not
    // refused.
    area.tap.publish_frame(frame_of(30.0f, 9));
    EXPECT_TRUE(reader.poll_frame());
    EXPECT_EQ(std::vector<float>(reader.frame().begin(), reader.frame().end()), frame_of(30.0f, F));
}

// Words whose frame sequence moves on during every copy, as if the writer published two
// frames each time the reader copied one; `disturbances` copies are spoiled this way.
class RacingWords final : public velloquine_bridge::words::SharedWords {
public:
    // The copied WordArray shares its storage with the one the tap writes to, which is what lets a
    // publication disturb the reader. The tap is held by reference and must outlive this object.
    RacingWords(WordArray words, TelemetryTap& tap, int disturbances)
        : words_(std::move(words)), tap_(tap), left_(disturbances) {}

    std::size_t len() const override { return words_.len(); }
    std::uint32_t load(std::size_t i) const override { return words_.load(i); }
    void store(std::size_t i, std::uint32_t w) override { words_.store(i, w); }
    std::uint32_t swap(std::size_t i, std::uint32_t w) override { return words_.swap(i, w); }
    std::uint32_t fetch_or(std::size_t i, std::uint32_t b) override { return words_.fetch_or(i, b); }
    std::uint32_t fetch_add(std::size_t i, std::uint32_t a) override { return words_.fetch_add(i, a); }
    velloquine_bridge::words::CompareExchange compare_exchange(std::size_t i, std::uint32_t e,
                                                               std::uint32_t d) override {
        return words_.compare_exchange(i, e, d);
    }
    std::uint32_t fetch_max(std::size_t i, std::uint32_t w) override { return words_.fetch_max(i, w); }
    // The copy finishes before the tap publishes, so the reader holds complete old words and can
    // learn only from the sequence that they are stale. The tap writes to the plain words, not
    // through this class, so publishing here does not re-enter this function.
    void load_range(std::size_t start, std::span<std::uint32_t> destination) const override {
        words_.load_range(start, destination);
        // Range copies that start at or before FRAME_HALVES pass undisturbed and use up none of
        // the count.
        if (start > tm::FRAME_HALVES && left_ > 0) {
            --left_;
            // Two publications: the second overwrites the half just copied.
            tap_.publish_frame(frame_of(100.0f * static_cast<float>(tap_.frame_sequence()), F));
            // The argument reads the sequence before publishing raises it, so the frame with
            // sequence s starts at 100 * (s - 1): after sequence 1, this pair starts at 100 and
            // 200 and ends at sequence 3.
            tap_.publish_frame(frame_of(100.0f * static_cast<float>(tap_.frame_sequence()), F));
        }
    }

private:
    WordArray words_;
    TelemetryTap& tap_;
    // Mutable because load_range is const in the interface, yet has to count down.
    mutable int left_;
};

TEST(TelemetryReader, RetriesADisturbedCopyAndGivesUpAfterFour) {
    struct Case {
        int disturbances;
        bool taken;
        std::uint32_t sequence;  // of the frame taken
    };
    // Each disturbance adds two to the sequence, so a copy that succeeds after d of them takes
    // frame 1 + 2d: 3 gives 7 on the fourth and last attempt. With 4, every attempt is spoiled and
    // nothing is taken.
    const std::array<Case, 4> cases{{{0, true, 1}, {1, true, 3}, {3, true, 7}, {4, false, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disturbances);
        WordArray words(tm::area_len(F));
        // The tap is told its capacity as an argument, but the reader has only this word and the
        // number of words to go by.
        words.store(tm::FRAME_CAPACITY, F);
        TelemetryTap tap(words, 0, F);
        tap.publish_frame(frame_of(0.0f, 3));  // sequence 1
        auto reader = TelemetryReader::over(std::make_unique<RacingWords>(words, tap, c.disturbances), 0);

        EXPECT_EQ(reader.poll_frame(), c.taken);
        if (c.taken) {
            // Sequence 1 is the undisturbed three-value frame from 0; later ones come from
            // RacingWords and are F long, sequence 7 starting at 600.
            const std::size_t n = c.sequence == 1 ? 3 : F;
            const float first = c.sequence == 1 ? 0.0f : 100.0f * static_cast<float>(c.sequence - 1);
            EXPECT_EQ(std::vector<float>(reader.frame().begin(), reader.frame().end()), frame_of(first, n));
        } else {
            EXPECT_TRUE(reader.frame().empty()) << "a reader that gives up keeps its old frame";
        }
    }
}

// The stored capacity counts only as far as the words after the base have room for it, so a wrong
// stored value cannot lead the reader past the end.
TEST(TelemetryReader, CapacityIsWhatTheAreaAndTheWordsAllow) {
    struct Case {
        std::size_t len, base;
        std::uint32_t stored;
        std::size_t capacity;
    };
    const std::array<Case, 5> cases{{
        {tm::area_len(F), 0, F, F},
        {tm::area_len(F), 0, 1000, F},     // a stored capacity larger than the words
        {tm::area_len(F) + 10, 10, 2, 2},  // an area further into the words
        {tm::area_len(0), 0, 5, 0},        // no room for a frame word
        {100, 0, 0, 0},                    // too few words to hold an area at all
    }};
    for (const Case& c : cases) {
        WordArray words(c.len);
        // Stored only where the capacity word exists, since a WordArray throws on an index past
        // its end and the case with too few words must still reach the reader.
        if (c.base + tm::FRAME_CAPACITY < c.len) words.store(c.base + tm::FRAME_CAPACITY, c.stored);
        auto reader = TelemetryReader::over(std::make_unique<WordArray>(words), c.base);
        EXPECT_EQ(reader.frame_capacity(), c.capacity) << c.len << " words at " << c.base;
    }
}

// An area with its tap and a reader over the same words, the words kept for inspection.
struct Area {
    // Must stay the first member: members are initialised in declaration order, and both the tap
    // and the reader are built from these words.
    WordArray words{tm::area_len(F)};
    TelemetryTap tap{words, 0, F};
    TelemetryReader reader = make_reader(words);

    // Copying the WordArray shares its storage, so a test can plant or inspect a word behind the
    // reader's back through `words`.
    static TelemetryReader make_reader(WordArray& words) {
        words.store(tm::FRAME_CAPACITY, F);
        return TelemetryReader::over(std::make_unique<WordArray>(words), 0);
    }
};

TEST(TelemetryReader, OutputPeaksAreTakenOnceAndTheCountStays) {
    Area area;
    EXPECT_EQ(area.reader.take_peaks().count, 0u) << "no block with channels yet";

    const std::array<float, 3> left{0.25f, -0.5f, 0.0f}, right{1.0f, 0.0f, 0.0f};
    const std::array<std::span<const float>, 2> stereo{left, right};
    area.tap.write_channels(stereo);
    // Peaks are magnitudes: the left channel's -0.5 outweighs its 0.25 and gives 0.5. Taking them
    // resets the peak words but leaves the channel count, so the second call reports two silent
    // channels.
    auto first = area.reader.take_peaks();
    EXPECT_EQ(first.count, 2u);
    EXPECT_EQ(first.peaks, (std::array<float, 2>{0.5f, 1.0f}));
    auto second = area.reader.take_peaks();
    EXPECT_EQ(second.count, 2u);
    EXPECT_EQ(second.peaks, (std::array<float, 2>{0.0f, 0.0f}));

    // After a mono block the right word is neither reported nor taken.
    area.words.store(tm::OUTPUT_PEAKS + 1, bits(0.75f));
    const std::array<std::span<const float>, 1> mono{left};
    area.tap.write_channels(mono);
    auto third = area.reader.take_peaks();
    EXPECT_EQ(third.count, 1u);
    EXPECT_EQ(third.peaks, (std::array<float, 2>{0.5f, 0.0f}));
    EXPECT_EQ(area.words.load(tm::OUTPUT_PEAKS + 1), bits(0.75f));
}

TEST(TelemetryReader, EnginePeaksAndValues) {
    Area area;
    area.tap.raise_engine_peak(2, -0.5f, 0.25f);
    area.tap.raise_engine_peak(3, 1.0f, 2.0f);
    area.tap.store_value(0, -3.0f);
    area.tap.store_value(15, 0.5f);

    // Pair p lies in words 2p and 2p + 1 from ENGINE_PEAKS, and taking it sets both to zero. Pair
    // 3 is left untaken for the check below.
    const auto pair = area.reader.take_engine_peaks(2);
    EXPECT_EQ(pair.left, 0.5f);
    EXPECT_EQ(pair.right, 0.25f);
    const auto again = area.reader.take_engine_peaks(2);
    EXPECT_EQ(again.left, 0.0f);
    EXPECT_EQ(again.right, 0.0f);
    // Pair 3 is the last, so 4 is out of range: it yields zero and must leave word 7, the right
    // side of pair 3, in place.
    const auto beyond = area.reader.take_engine_peaks(4);
    EXPECT_EQ(beyond.left, 0.0f);
    EXPECT_EQ(area.words.load(tm::ENGINE_PEAKS + 7), bits(2.0f)) << "pair 4 takes no neighbour's word";

    // Values keep their sign, unlike peaks, and slots never stored read as zero.
    std::array<float, 16> expected{};
    expected[0] = -3.0f;
    expected[15] = 0.5f;
    EXPECT_EQ(area.reader.engine_values(), expected);
}

// With one channel the scope holds the samples unchanged, so each number tells where its sample
// came from.
TEST(TelemetryReader, ScopeGivesTheRingOldestFirst) {
    Area area;
    auto scope = std::make_unique<std::array<float, tm::SCOPE_LEN>>();
    EXPECT_FALSE(area.reader.scope(*scope)) << "no samples yet";

    // 4100 samples numbered from 1: the ring now holds 5 to 4100, with 4097 to 4100 at
    // positions 0 to 3.
    std::vector<float> samples(4100);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i + 1);
    const std::array<std::span<const float>, 1> mono{samples};
    area.tap.write_channels(mono);

    EXPECT_TRUE(area.reader.scope(*scope));
    EXPECT_EQ((*scope)[0], 5.0f);
    // Index i holds 5 + i, so 4091 is the ring's last position and index 4092 continues with 4097
    // from position 0.
    EXPECT_EQ((*scope)[4091], 4096.0f);
    EXPECT_EQ((*scope)[4095], 4100.0f);
    EXPECT_FALSE(area.reader.scope(*scope)) << "no block since the last call";
}

}  // namespace
