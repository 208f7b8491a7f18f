/*
 * Keeps events in a growing ring that readers follow by sequence number. The held event at offset
 * i has number base_ + i, and compact moves head_ and base_ together so that this stays true.
 */
#include "velloquine_model/log.hpp"

#include <algorithm>

namespace velloquine_model::log {

void EventLog::append(const LogEvent& event) {
    // Also true for the first append, when both are 0, so the modulo below never divides by zero.
    if (count_ == storage_.size()) {
        // Unroll the ring into a larger one, oldest first.
        std::vector<LogEvent> grown(std::max<std::size_t>(16, storage_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i) grown[i] = storage_[(head_ + i) % storage_.size()];
        storage_ = std::move(grown);
        head_ = 0;
    }
    storage_[(head_ + count_) % storage_.size()] = event;
    ++count_;
}

LogRead EventLog::read(std::uint64_t& cursor) const {
    const std::uint64_t start = cursor >= base_ ? cursor - base_ : 0;
    cursor = end();
    LogRead out;
    if (start >= count_) return out;
    const std::size_t from = (head_ + static_cast<std::size_t>(start)) % storage_.size();
    const std::size_t n = count_ - static_cast<std::size_t>(start);
    // With 16 slots, head_ 14 and 5 events, a full read gets slots 14 and 15, then 0 to 2.
    const std::size_t first_len = std::min(n, storage_.size() - from);
    out.first = std::span<const LogEvent>(storage_.data() + from, first_len);
    out.second = std::span<const LogEvent>(storage_.data(), n - first_len);
    return out;
}

void EventLog::compact(std::span<const std::uint64_t> cursors) {
    if (cursors.empty()) return;
    const std::uint64_t m = *std::min_element(cursors.begin(), cursors.end());
    // The slowest cursor decides; one behind base_ drops nothing.
    const std::uint64_t n = std::min<std::uint64_t>(m > base_ ? m - base_ : 0, count_);
    if (n == 0) return;
    head_ = (head_ + static_cast<std::size_t>(n)) % storage_.size();
    count_ -= static_cast<std::size_t>(n);
    base_ += n;
}

}  // namespace velloquine_model::log
