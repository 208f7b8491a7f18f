#include "velloquine_bridge/native.hpp"

#include <bit>

namespace velloquine_bridge::native {

Shared::Shared(std::span<const float> initial)
    : editor_words(initial.size()), host_words(initial.size()), dirty((initial.size() + DIRTY_BITS - 1) / DIRTY_BITS) {
    // Relaxed is enough: no other thread can see the block until its owner hands it
    // over, and that hand-over synchronises.
    for (std::size_t i = 0; i < initial.size(); ++i) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(initial[i]);
        editor_words[i].store(bits, std::memory_order_relaxed);
        host_words[i].store(bits, std::memory_order_relaxed);
    }
}

}  // namespace velloquine_bridge::native
