#include "base/spare_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace base::spare_memory {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// A run buffer given back to the system while its addresses stay reserved: its first
// bytes link it to the next one.
struct Released {
    Released* next;
    std::size_t bytes;
};

struct Shelf {
    std::mutex lock;
    std::array<std::pair<void*, std::size_t>, SHELF_SLOTS> slots{};
    std::size_t count = 0;
    std::size_t bytes = 0;
    // Where the next run buffer is cut, and how much is left there.
    char* run_next = nullptr;
    std::size_t run_left = 0;
    Released* released = nullptr;
};

// Never destroyed: buffers held by static objects may be given up after every other
// static has gone, and what waits here stays reachable rather than leaked.
Shelf& shelf() {
    static Shelf* const s = new Shelf;
    return *s;
}

std::size_t page_size() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

bool in_runs(std::size_t bytes) { return bytes >= RUN_BYTES; }

// A run buffer's length: whole pages, so that each buffer is faulted in and given back
// on its own.
std::size_t run_length(std::size_t bytes) { return round_up(bytes, page_size()); }

// Faults the pages in now, on the thread that makes the buffer: in one call where the
// system offers it, else a write to each page (of the zero it already holds).
void fault_in(void* p, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    if (madvise(p, length, MADV_POPULATE_WRITE) == 0) return;
#endif
    volatile char* const c = static_cast<char*>(p);
    for (std::size_t k = 0; k < length; k += page_size()) c[k] = 0;
}

// A fresh run of whole huge pages, starting on one.
char* map_run(std::size_t length) {
    void* const p = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = round_up(at, HUGE_PAGE);
    if (start > at) munmap(p, start - at);
    if (const std::uintptr_t tail = at + HUGE_PAGE - start; tail > 0)
        munmap(reinterpret_cast<void*>(start + length), tail);
    char* const run = reinterpret_cast<char*>(start);
#ifdef MADV_HUGEPAGE
    // Refused where huge pages are off: the run then faults page by page.
    madvise(run, length, MADV_HUGEPAGE);
#endif
    return run;
}

// Zeroed memory of `length` (whole pages) from the runs: a released buffer of that
// length, else cut from the current run, else from a new one.
void* cut(Shelf& s, std::size_t length) {
    for (Released** link = &s.released; *link != nullptr; link = &(*link)->next) {
        Released* const r = *link;
        if (r->bytes != length) continue;
        *link = r->next;
        std::memset(static_cast<void*>(r), 0, sizeof(Released));
        return r;
    }
    if (length <= s.run_left) {
        char* const p = s.run_next;
        s.run_next += length;
        s.run_left -= length;
        return p;
    }
    const std::size_t run = round_up(length, HUGE_PAGE);
    char* const p = map_run(run);
    // The run with more room left cuts the next buffers; the other's rest stays unused.
    if (run - length > s.run_left) {
        s.run_next = p + length;
        s.run_left = run - length;
    }
    return p;
}

void* take_shelved(Shelf& s, std::size_t bytes) {
    for (std::size_t k = 0; k < s.count; ++k) {
        if (s.slots[k].second != bytes) continue;
        void* const p = s.slots[k].first;
        s.slots[k] = s.slots[--s.count];
        s.bytes -= bytes;
        return p;
    }
    return nullptr;
}

// Whether the shelf took the buffer.
bool shelve(Shelf& s, void* p, std::size_t bytes) {
    if (s.count == SHELF_SLOTS || bytes > SHELF_BYTES - s.bytes) return false;
    s.slots[s.count++] = {p, bytes};
    s.bytes += bytes;
    return true;
}

}  // namespace

namespace detail {

void* take(std::size_t bytes, bool zeroed) {
    Shelf& s = shelf();
    void* p = nullptr;
    {
        const std::lock_guard<std::mutex> hold(s.lock);
        p = take_shelved(s, bytes);
        if (p == nullptr && in_runs(bytes)) {
            const std::size_t length = run_length(bytes);
            p = cut(s, length);
            fault_in(p, length);
            return p;
        }
    }
    if (p != nullptr) {
        if (zeroed) std::memset(p, 0, bytes);
        return p;
    }
    p = ::operator new (bytes, std::align_val_t{ALIGN});
    if (zeroed) std::memset(p, 0, bytes);
    return p;
}

void give(void* p, std::size_t bytes) noexcept {
    Shelf& s = shelf();
    const std::lock_guard<std::mutex> hold(s.lock);
    if (shelve(s, p, bytes)) return;
    if (!in_runs(bytes)) {
        ::operator delete (p, std::align_val_t{ALIGN});
        return;
    }
    // The pages go back to the system and read as zeros again; the addresses wait for
    // the next buffer of this length.
    const std::size_t length = run_length(bytes);
    madvise(p, length, MADV_DONTNEED);
    auto* const r = static_cast<Released*>(p);
    r->next = s.released;
    r->bytes = length;
    s.released = r;
}

}  // namespace detail

ZeroedFloats::ZeroedFloats(std::size_t size) : size_(size) {
    if (size == 0) return;
    if (size > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
    data_ = static_cast<float*>(detail::take(size * sizeof(float), true));
}

ZeroedFloats::~ZeroedFloats() {
    if (data_ != nullptr) detail::give(data_, size_ * sizeof(float));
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
