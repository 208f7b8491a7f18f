#include "base_testing/alloc_probe.hpp"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(AllocProbe, CountsOnlyThisThreadWhileArmed) {
    auto before = std::make_unique<int>(1);  // not armed yet: not counted
    base_testing::AllocProbe probe;
    EXPECT_EQ(probe.count(), 0u);
    std::vector<int> v(100);
    EXPECT_EQ(probe.count(), 1u);
    std::thread([] { auto other = std::make_unique<int>(2); }).join();
    EXPECT_LE(probe.count(), 2u);  // the thread object itself may allocate here; the
                                   // other thread's allocation is not ours
    const auto seen = probe.count();
    v.push_back(1);
    EXPECT_EQ(probe.count(), seen + 1);
}

}  // namespace
