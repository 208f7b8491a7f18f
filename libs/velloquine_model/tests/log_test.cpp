#include "velloquine_model/log.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using velloquine_model::log::EventLog;
using velloquine_model::log::LogEvent;
using velloquine_model::log::LogRead;

// Each event carries its own sequence number as its parameter index.
void append_up_to(EventLog& log, std::uint32_t end_sequence) {
    for (auto seq = static_cast<std::uint32_t>(log.end()); seq < end_sequence; ++seq) {
        log.append({0, 1, seq, static_cast<float>(seq) * 0.5f});
    }
}

std::vector<std::uint32_t> sequences(const LogRead& read) {
    std::vector<std::uint32_t> out;
    for (const auto& e : read.first) out.push_back(e.index);
    for (const auto& e : read.second) out.push_back(e.index);
    return out;
}

std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> out;
    for (auto i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST(EventLog, ReadingTwiceGivesTheEventsOnce) {
    EventLog log;
    append_up_to(log, 4);
    std::uint64_t cursor = 0;
    const LogRead first = log.read(cursor);
    ASSERT_EQ(sequences(first), range(0, 4));
    EXPECT_EQ(first[2], (LogEvent{0, 1, 2, 1.0f}));
    EXPECT_EQ(cursor, 4u);
    EXPECT_TRUE(log.read(cursor).empty());
    EXPECT_EQ(cursor, 4u);
}

TEST(EventLog, CompactionKeepsWhatTheSlowestReaderHasNotRead) {
    EventLog log;
    append_up_to(log, 10);
    const std::array<std::uint64_t, 2> cursors{5, 3};
    log.compact(cursors);
    EXPECT_EQ(log.base(), 3u);
    EXPECT_EQ(log.size(), 7u);

    // A reader behind the base lost what was compacted and goes on from the oldest held event.
    std::uint64_t late = 1;
    EXPECT_EQ(sequences(log.read(late)), range(3, 10));
    EXPECT_EQ(late, 10u);

    // A cursor behind the base drops nothing; one beyond the end drops everything.
    log.compact(std::array<std::uint64_t, 1>{2});
    EXPECT_EQ(log.base(), 3u);
    log.compact(std::array<std::uint64_t, 1>{99});
    EXPECT_EQ(log.base(), 10u);
    EXPECT_EQ(log.size(), 0u);
    log.compact(std::span<const std::uint64_t>{});
    EXPECT_EQ(log.base(), 10u);
    append_up_to(log, 11);
    std::uint64_t cursor = 0;
    EXPECT_EQ(sequences(log.read(cursor)), range(10, 11));
}

TEST(EventLog, TwoReadersFollowIndependentlyAcrossCompactions) {
    EventLog log;
    std::uint64_t engine = 0;
    std::uint64_t view = 0;
    std::vector<std::uint32_t> engine_seen;
    std::vector<std::uint32_t> view_seen;
    // The engine reader reads every round, the view only every third; the log is compacted
    // after each read with both cursors, and grows past its storage several times.
    for (std::uint32_t round = 1; round <= 40; ++round) {
        append_up_to(log, round * 7);
        for (auto s : sequences(log.read(engine))) engine_seen.push_back(s);
        if (round % 3 == 0) {
            for (auto s : sequences(log.read(view))) view_seen.push_back(s);
        }
        log.compact(std::array<std::uint64_t, 2>{engine, view});
        EXPECT_EQ(log.base(), std::min(engine, view));
        EXPECT_LE(log.size(), 21u);
    }
    for (auto s : sequences(log.read(view))) view_seen.push_back(s);
    EXPECT_EQ(engine_seen, range(0, 280));
    EXPECT_EQ(view_seen, range(0, 280));
}

TEST(EventLog, ReadAcrossTheStorageEndComesInTwoRunsInOrder) {
    EventLog log;
    append_up_to(log, 16);
    log.compact(std::array<std::uint64_t, 1>{12});
    append_up_to(log, 22);  // fits in the freed front of the storage
    std::uint64_t cursor = 10;
    const LogRead read = log.read(cursor);
    EXPECT_FALSE(read.first.empty());
    EXPECT_FALSE(read.second.empty());
    EXPECT_EQ(sequences(read), range(12, 22));
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].index, 12 + i);
}

}  // namespace
