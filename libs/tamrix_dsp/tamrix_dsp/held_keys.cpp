/*
 * Tracks held keys in a packed array, oldest first, so releasing the newest key uncovers the one
 * before it. Both down and up go through remove, which closes the gap and keeps the others in
 * order.
 */
#include "tamrix_dsp/held_keys.hpp"

#include "base/error.hpp"

namespace tamrix_dsp::held_keys {

namespace {

constexpr const char* BAD_COUNT = "held key count out of range";

// Removes the first occurrence of key among the live entries; true when found.
bool remove(HeldKeys& held, std::uint8_t key) {
    LUMINTROPE_ASSERT(held.count <= HeldKeys::CAPACITY, BAD_COUNT);
    for (std::size_t i = 0; i < held.count; ++i) {
        if (held.keys[i] != key) continue;
        for (std::size_t j = i + 1; j < held.count; ++j) held.keys[j - 1] = held.keys[j];
        --held.count;
        return true;
    }
    return false;
}

}  // namespace

bool HeldKeys::down(std::uint8_t key) {
    remove(*this, key);
    // Still full after remove means the key is new: slot 0 drops out, the rest shift down and
    // count stays 16.
    if (count == CAPACITY) {
        for (std::size_t j = 1; j < CAPACITY; ++j) keys[j - 1] = keys[j];
        keys[CAPACITY - 1] = key;
        return true;
    }
    const bool others = count > 0;
    keys[count] = key;
    ++count;
    return others;
}

void HeldKeys::up(std::uint8_t key) {
    if (remove(*this, key) && count == 0) keys[0] = key;
}

std::uint8_t HeldKeys::top() const {
    LUMINTROPE_ASSERT(count <= CAPACITY, BAD_COUNT);
    return count > 0 ? keys[count - 1] : keys[0];
}

void HeldKeys::clear() {
    keys.fill(0);
    count = 0;
}

}  // namespace tamrix_dsp::held_keys
