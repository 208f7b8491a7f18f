#pragma once
// Large zeroed buffers of floats for memory an engine sizes when it is activated (delay
// rings, reverb lines). Memory fresh from the system costs a page fault on its first
// touch, and for a few megabytes those faults are most of what an activation takes. A
// buffer given up (an engine deactivated) waits on a small process-wide shelf instead,
// and the next buffer of the same length takes it, zeroed again in memory that is already
// mapped: a host that deactivates and activates again, or builds instance after instance,
// pays for the faults once.
//
// Making and giving up a buffer may allocate and lock: never on the audio thread.

#include <cstddef>

namespace base::spare_memory {

// Buffers the shelf keeps at most, and their most bytes together; past either, a buffer
// given up goes back to the system.
inline constexpr std::size_t SHELF_SLOTS = 16;
inline constexpr std::size_t SHELF_BYTES = std::size_t{64} << 20;

class ZeroedFloats {
public:
    ZeroedFloats() = default;
    // `size` floats, all +0.
    explicit ZeroedFloats(std::size_t size);
    ~ZeroedFloats();

    ZeroedFloats(ZeroedFloats&& other) noexcept;
    ZeroedFloats& operator=(ZeroedFloats&& other) noexcept;
    ZeroedFloats(const ZeroedFloats&) = delete;
    ZeroedFloats& operator=(const ZeroedFloats&) = delete;

    std::size_t size() const { return size_; }
    float* data() { return data_; }
    const float* data() const { return data_; }
    float& operator[](std::size_t i) { return data_[i]; }
    const float& operator[](std::size_t i) const { return data_[i]; }
    float* begin() { return data_; }
    float* end() { return data_ + size_; }
    const float* begin() const { return data_; }
    const float* end() const { return data_ + size_; }

private:
    float* data_ = nullptr;
    std::size_t size_ = 0;
};

// Buffers waiting on the shelf now (for tests).
std::size_t shelved();

}  // namespace base::spare_memory
