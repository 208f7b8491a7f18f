#pragma once
// Test support: counts heap allocations made on the current thread while a probe is
// armed. Link the object library `base_alloc_probe` into a test binary to replace the
// global operator new/delete with counting versions.
//
//   base_testing::AllocProbe probe;   // armed from here...
//   engine.process(...);
//   EXPECT_EQ(probe.count(), 0u);      // ...allocations seen on this thread

#include <cstddef>

namespace base_testing {

class AllocProbe {
public:
    AllocProbe();
    ~AllocProbe();
    AllocProbe(const AllocProbe&) = delete;
    AllocProbe& operator=(const AllocProbe&) = delete;

    // Allocations made on this thread since the probe was armed.
    std::size_t count() const;

private:
    std::size_t start_;
    bool was_armed_;
};

}  // namespace base_testing
