#pragma once
// The keys a monophonic player still holds, oldest first. A solo voice follows the most
// recent one and, when the last key goes up, remembers it in slot 0 so the voice can
// stay on the pitch that was released last.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tamrix_dsp::held_keys {

struct HeldKeys {
    static constexpr std::size_t CAPACITY = 16;

    // Slot 0 is the oldest key. Entries at and above `count` are stale, except that
    // slot 0 holds the key released last once the count has dropped to 0.
    std::array<std::uint8_t, CAPACITY> keys{};
    std::uint64_t count = 0;

    // Pushes a key; a key already held moves to the top instead of counting twice.
    // With all slots taken the oldest key is forgotten. Returns whether other keys
    // were held.
    bool down(std::uint8_t key);

    // Removes a key; a key that is not held changes nothing.
    void up(std::uint8_t key);

    // The most recent key still down, or the key released last when none is.
    std::uint8_t top() const;

    // Forgets every key (16 zero bytes, count 0).
    void clear();

    friend bool operator==(const HeldKeys&, const HeldKeys&) = default;
};

}  // namespace tamrix_dsp::held_keys
