#pragma once
// The queue of value and gesture events the value model appends to on every real change.
// Several readers follow it, each with its own cursor; compaction drops what all have read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velloquine_model::log {

// Event kinds and origins as logged.
inline constexpr std::uint8_t KIND_SET = 0;
inline constexpr std::uint8_t KIND_GESTURE_BEGIN = 1;
inline constexpr std::uint8_t KIND_GESTURE_END = 2;

struct LogEvent {
    std::uint8_t kind = KIND_SET;
    std::uint8_t origin = 0;  // 0 editor, 1 host, 2 replay
    std::uint32_t index = 0;  // parameter index
    float value = 0.0f;       // the stored plain value; meaningful for sets only

    friend bool operator==(const LogEvent&, const LogEvent&) = default;
};

// What one read hands out: the unread events in order, as at most two runs of the queue's
// storage. Valid until the log is next changed.
struct LogRead {
    std::span<const LogEvent> first;
    std::span<const LogEvent> second;

    std::size_t size() const { return first.size() + second.size(); }
    bool empty() const { return size() == 0; }
    const LogEvent& operator[](std::size_t i) const { return i < first.size() ? first[i] : second[i - first.size()]; }
};

class EventLog {
public:
    // Adds one event at the back (the value model's call).
    void append(const LogEvent& event);

    // The events from the cursor's sequence number to the end; the cursor moves to the end.
    // A cursor behind `base` reads from the oldest held event (what was compacted is lost to it).
    LogRead read(std::uint64_t& cursor) const;

    // Drops the events every given cursor has passed. Nothing happens without cursors.
    void compact(std::span<const std::uint64_t> cursors);

    // Sequence number of the oldest held event.
    std::uint64_t base() const { return base_; }
    // Sequence number the next appended event will get.
    std::uint64_t end() const { return base_ + count_; }
    std::size_t size() const { return count_; }

private:
    // A ring over `storage_`: `count_` events starting at `head_`, growing by doubling.
    std::vector<LogEvent> storage_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t base_ = 0;
};

}  // namespace velloquine_model::log
