#pragma once
// The block both ends of the bridge share: the editor's and the host's value words, the
// host values' dirty bits, the event ring and its flags. Both ends hold it through a
// shared_ptr, so it lives until the last end is gone, whichever thread drops it.
//
// Who writes what:
//   editor_words  the editor (send, load); read by the engine end after the flag or the
//                 event that announces them
//   host_words    the engine end (publish_host); read by the editor after it swapped the
//                 dirty word
//   dirty         set by the engine end, cleared by the editor's poll
//   overflow, load_pending  raised by the editor (release), taken by the engine end
//                 (sequentially consistent swap)

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/lockfree/policies.hpp>
#include <boost/lockfree/spsc_queue.hpp>

#include "velloquine_bridge/event.hpp"

namespace velloquine_bridge::native {

// Events the ring holds at once; the next push without a drain is refused.
inline constexpr std::size_t RING_CAPACITY = 1024;
inline constexpr std::size_t DIRTY_BITS = 64;

// Single producer (the editor) and single consumer (the engine end); a full ring
// refuses the push instead of waiting.
using EventRing = boost::lockfree::spsc_queue<event::EngineEvent, boost::lockfree::capacity<RING_CAPACITY>>;

struct Shared {
    // Both word arrays start as the initial values, dirty bits clear, flags down.
    explicit Shared(std::span<const float> initial);
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // Number of parameters.
    std::size_t len() const { return editor_words.size(); }

    std::vector<std::atomic<std::uint32_t>> editor_words;  // f32 bits
    std::vector<std::atomic<std::uint32_t>> host_words;    // f32 bits
    std::vector<std::atomic<std::uint64_t>> dirty;         // bit i % 64 of word i / 64
    std::atomic<std::uint64_t> dropped{0};                 // events refused by a full ring
    std::atomic<bool> overflow{false};
    std::atomic<bool> load_pending{false};
    EventRing ring;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace velloquine_bridge::native
