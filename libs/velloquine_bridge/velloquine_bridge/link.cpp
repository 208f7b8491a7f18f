#include "velloquine_bridge/link.hpp"

#include <bit>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace velloquine_bridge::link {

UiLink::UiLink(std::shared_ptr<native::Shared> shared, telemetry::TelemetryReader reader)
    : shared_(std::move(shared)), reader_(std::move(reader)) {
    base::error::check(shared_ != nullptr, "editor end without a shared block");
}

void UiLink::send(const event::EngineEvent& event) {
    if (event.tag == event::EventTag::SetParam) {
        base::error::check_index(event.arg, shared_->len());
        // Before the push: the engine end reads the word after it has seen the event or
        // an overflow, and a lost event is repaired from this word.
        shared_->editor_words[event.arg].store(std::bit_cast<std::uint32_t>(event.value), std::memory_order_release);
    }
    if (!shared_->ring.push(event)) {
        shared_->dropped.fetch_add(1, std::memory_order_seq_cst);
        shared_->overflow.store(true, std::memory_order_release);
    }
}

void UiLink::poll_host(HostSink sink) {
    for (std::size_t word = 0; word < shared_->dirty.size(); ++word) {
        std::uint64_t set = shared_->dirty[word].exchange(0, std::memory_order_seq_cst);
        while (set != 0) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(set));
            set &= set - 1;
            const std::size_t index = word * native::DIRTY_BITS + bit;
            const std::uint32_t value = shared_->host_words[index].load(std::memory_order_acquire);
            sink(static_cast<std::uint32_t>(index), std::bit_cast<float>(value));
        }
    }
}

void UiLink::load(std::span<const float> values) {
    const std::size_t count = values.size() < shared_->len() ? values.size() : shared_->len();
    for (std::size_t i = 0; i < count; ++i) {
        shared_->editor_words[i].store(std::bit_cast<std::uint32_t>(values[i]), std::memory_order_release);
    }
    shared_->load_pending.store(true, std::memory_order_release);
}

Bridge bridge_with_frame(std::span<const float> initial, std::size_t ring_capacity, std::size_t frame_capacity) {
    // The ring's size is fixed when the bridge is compiled; any other request would
    // silently change when events start to be refused.
    base::error::check(ring_capacity == native::RING_CAPACITY, "the event ring holds exactly 1024 events");
    auto shared = std::make_shared<native::Shared>(initial);
    side::Telemetry area = side::telemetry_with_frame(frame_capacity);
    std::vector<float> engine_copy(initial.begin(), initial.end());
    return {UiLink(shared, std::move(area.reader)),
            side::EngineEnd(shared, std::move(engine_copy), std::move(area.tap))};
}

}  // namespace velloquine_bridge::link
