#pragma once
// Large buffers for memory an engine sizes when it is activated (delay rings, reverb
// lines, the voice stacks). Memory fresh from the system costs a page fault on its first
// touch, and for a few megabytes those faults are most of what an activation takes. A
// buffer given up (an engine deactivated) waits on a small process-wide shelf instead,
// and the next buffer of the same length takes it, in memory that is already mapped: a
// host that deactivates and activates again, or builds instance after instance, pays for
// the faults once.
//
// Large fresh buffers are cut from process-wide runs of memory that ask the system for
// huge pages, and are faulted in when they are made (one fault a huge page where the
// system grants them), never later on the thread that uses them. The system hands them
// out zeroed, so they are not cleared again.
//
// Making and giving up a buffer may allocate and lock: never on the audio thread.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace base::spare_memory {

// Buffers the shelf keeps at most, and their most bytes together; past either, a buffer
// given up goes back to the system.
inline constexpr std::size_t SHELF_SLOTS = 128;
inline constexpr std::size_t SHELF_BYTES = std::size_t{64} << 20;
// Buffers of at least this many bytes (a page) are cut from the huge-page runs; smaller
// ones come from the heap.
inline constexpr std::size_t RUN_BYTES = std::size_t{4} << 10;
// Every buffer's start is aligned at least this much.
inline constexpr std::size_t ALIGN = 64;

namespace detail {

// `bytes` of memory, aligned to ALIGN, every page faulted in; all zero bytes when
// `zeroed`, else whatever was there.
void* take(std::size_t bytes, bool zeroed);
// Gives up memory `take` made with the same `bytes`.
void give(void* p, std::size_t bytes) noexcept;

}  // namespace detail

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

// One object built in spare memory, owned like a unique_ptr: for a large object made
// with the engine (the voice stacks), so that building it again does not fault fresh
// pages in.
template <typename T>
class Spare {
    static_assert(alignof(T) <= ALIGN && !std::is_array_v<T>);

public:
    Spare() = default;
    // The object `build()` returns, built in place.
    template <typename Build>
    static Spare make_with(Build&& build) {
        void* const p = detail::take(sizeof(T), false);
        Spare s;
        try {
            s.p_ = ::new (p) T(std::forward<Build>(build)());
        } catch (...) {
            detail::give(p, sizeof(T));
            throw;
        }
        return s;
    }
    ~Spare() { drop(); }

    Spare(Spare&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Spare& operator=(Spare&& other) noexcept {
        if (this != &other) {
            drop();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Spare(const Spare&) = delete;
    Spare& operator=(const Spare&) = delete;

    T* get() const { return p_; }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void drop() noexcept {
        if (p_ == nullptr) return;
        p_->~T();
        detail::give(p_, sizeof(T));
        p_ = nullptr;
    }

    T* p_ = nullptr;
};

// An allocator over spare memory, for a container an engine fills when it is made and
// never grows after.
template <typename T>
struct Allocator {
    static_assert(alignof(T) <= ALIGN);
    using value_type = T;

    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(detail::take(n * sizeof(T), false));
    }
    void deallocate(T* p, std::size_t n) noexcept { detail::give(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

// Buffers waiting on the shelf now (for tests).
std::size_t shelved();

}  // namespace base::spare_memory
