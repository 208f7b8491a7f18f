/*
 * Replaces the global allocation operators so that heap allocations can be counted per thread. The
 * `operator new` forms defined here go through `counted_alloc`, which raises `t_count` while
 * `t_armed` is set, and a probe reports the difference from the count it saw at construction.
 */
#include "base_testing/alloc_probe.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_armed = false;
thread_local std::size_t t_count = 0;

void* counted_alloc(std::size_t size, std::size_t align) {
    if (t_armed) ++t_count;
    // `malloc(0)` may return null, which would be mistaken for running out of memory below.
    if (size == 0) size = 1;
    // The size is rounded up to a multiple of the alignment for `aligned_alloc`: 100 bytes at 64
    // become 128.
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                                : std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace base_testing {

// Saving the earlier armed state lets probes nest: an inner one going away leaves the outer one
// still counting. They must end in reverse order of creation.
AllocProbe::AllocProbe() : start_(t_count), was_armed_(t_armed) { t_armed = true; }
AllocProbe::~AllocProbe() { t_armed = was_armed_; }
std::size_t AllocProbe::count() const { return t_count - start_; }

}  // namespace base_testing

void* operator new(std::size_t size) { return counted_alloc(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return counted_alloc(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The exception has to stop here, since leaving a `noexcept` function would terminate the
    // program.
    try {
        return counted_alloc(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
// `free` accepts memory from both `malloc` and `aligned_alloc`, so the delete forms need no record
// of which was used.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
