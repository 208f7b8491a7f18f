/*
 * Every handle copied from a WordArray points at the same block of atomics, so an operation
 * through one handle is seen through the others. Operations on a single word reach it through
 * at(), which checks the index first, while load_range checks its whole range once and then reads
 * the words directly.
 */
#include "velloquine_bridge/words.hpp"

#include "base/error.hpp"

namespace velloquine_bridge::words {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the audio thread may not wait on a word");

WordArray::WordArray(std::size_t len)
    // (libstdc++ 12 cannot make_shared an array of atomics: it copies an element.)
    : words_(new std::atomic<std::uint32_t>[len]()), len_(len) {}

std::atomic<std::uint32_t>& WordArray::at(std::size_t index) const {
    base::error::check_index(index, len_);
    return words_[index];
}

std::uint32_t WordArray::load(std::size_t index) const { return at(index).load(std::memory_order_acquire); }

void WordArray::store(std::size_t index, std::uint32_t word) { at(index).store(word, std::memory_order_release); }

std::uint32_t WordArray::swap(std::size_t index, std::uint32_t word) {
    return at(index).exchange(word, std::memory_order_seq_cst);
}

std::uint32_t WordArray::fetch_or(std::size_t index, std::uint32_t bits) {
    return at(index).fetch_or(bits, std::memory_order_seq_cst);
}

std::uint32_t WordArray::fetch_add(std::size_t index, std::uint32_t amount) {
    return at(index).fetch_add(amount, std::memory_order_seq_cst);
}

// A failed exchange overwrites `found` with the word that was there, and a successful one leaves
// it at `expected`, so it is right to return it in both cases.
CompareExchange WordArray::compare_exchange(std::size_t index, std::uint32_t expected, std::uint32_t desired) {
    std::uint32_t found = expected;
    const bool success =
        at(index).compare_exchange_strong(found, desired, std::memory_order_seq_cst, std::memory_order_seq_cst);
    return {success, found};
}

// With 5 stored, fetch_max(9) stores 9 and returns 5; fetch_max(3) returns 5 and writes nothing.
std::uint32_t WordArray::fetch_max(std::size_t index, std::uint32_t word) {
    std::atomic<std::uint32_t>& target = at(index);
    std::uint32_t previous = target.load(std::memory_order_seq_cst);
    // A failed exchange reloads `previous`; the loop ends as soon as the word is already
    // at least as large or our larger word went in.
    while (previous < word &&
           !target.compare_exchange_weak(previous, word, std::memory_order_seq_cst, std::memory_order_seq_cst)) {}
    return previous;
}

void WordArray::load_range(std::size_t start, std::span<std::uint32_t> destination) const {
    // Comparing with len_ - start avoids a sum that could wrap. With 10 words, start 8 and 3
    // wanted, 3 > 2 fails; start 10 with an empty destination passes.
    if (start > len_ || destination.size() > len_ - start) base::error::fail("index out of range");
    for (std::size_t i = 0; i < destination.size(); ++i) {
        // Each word is loaded on its own, so the copy may mix older and newer words; a caller that
        // needs a consistent set must check for that itself.
        destination[i] = words_[start + i].load(std::memory_order_acquire);
    }
}

}  // namespace velloquine_bridge::words
