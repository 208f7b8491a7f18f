#include "base/spare_memory.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace base::spare_memory {

namespace {

struct Shelf {
    std::mutex lock;
    std::array<std::pair<float*, std::size_t>, SHELF_SLOTS> slots{};
    std::size_t count = 0;
    std::size_t bytes = 0;
};

// Never destroyed: buffers held by static objects may be given up after every other
// static has gone, and what waits here stays reachable rather than leaked.
Shelf& shelf() {
    static Shelf* const s = new Shelf;
    return *s;
}

float* take(std::size_t size) {
    Shelf& s = shelf();
    const std::lock_guard<std::mutex> hold(s.lock);
    for (std::size_t k = 0; k < s.count; ++k) {
        if (s.slots[k].second != size) continue;
        float* const p = s.slots[k].first;
        s.slots[k] = s.slots[--s.count];
        s.bytes -= size * sizeof(float);
        return p;
    }
    return nullptr;
}

// Whether the shelf took the buffer.
bool give(float* p, std::size_t size) {
    Shelf& s = shelf();
    const std::lock_guard<std::mutex> hold(s.lock);
    const std::size_t bytes = size * sizeof(float);
    if (s.count == SHELF_SLOTS || bytes > SHELF_BYTES - s.bytes) return false;
    s.slots[s.count++] = {p, size};
    s.bytes += bytes;
    return true;
}

}  // namespace

ZeroedFloats::ZeroedFloats(std::size_t size) : size_(size) {
    if (size == 0) return;
    data_ = take(size);
    if (data_ != nullptr)
        std::fill_n(data_, size, 0.f);
    else
        data_ = new float[size]();
}

ZeroedFloats::~ZeroedFloats() {
    if (data_ != nullptr && !give(data_, size_)) delete[] data_;
}

ZeroedFloats::ZeroedFloats(ZeroedFloats&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ZeroedFloats& ZeroedFloats::operator=(ZeroedFloats&& other) noexcept {
    if (this != &other) {
        ZeroedFloats gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

std::size_t shelved() {
    Shelf& s = shelf();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.count;
}

}  // namespace base::spare_memory
