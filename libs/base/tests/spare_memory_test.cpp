#include "base/spare_memory.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using base::spare_memory::SHELF_SLOTS;
using base::spare_memory::shelved;
using base::spare_memory::ZeroedFloats;

// Every float +0 (no −0, no leftovers), bit for bit.
bool all_plus_zero(const ZeroedFloats& b) {
    return std::all_of(b.begin(), b.end(), [](float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits == 0;
    });
}

// Lengths no other test in this binary uses, so that the shelf holds none of them.
constexpr std::size_t LEN = 40961;
constexpr std::size_t OTHER_LEN = 40963;

TEST(SpareMemory, AGivenUpBufferComesBackZeroedForTheSameLengthOnly) {
    const float* first = nullptr;
    {
        ZeroedFloats b(LEN);
        ASSERT_EQ(b.size(), LEN);
        EXPECT_TRUE(all_plus_zero(b));
        std::fill(b.begin(), b.end(), -0.f);
        b[7] = 3.5f;
        first = b.data();
    }
    {
        // Another length leaves it on the shelf.
        ZeroedFloats other(OTHER_LEN);
        EXPECT_TRUE(all_plus_zero(other));
        EXPECT_NE(other.data(), first);
    }
    ZeroedFloats again(LEN);
    EXPECT_EQ(again.data(), first) << "the shelved buffer is taken again";
    EXPECT_TRUE(all_plus_zero(again)) << "and cleared, −0 included";
}

TEST(SpareMemory, MovesHandOverTheBufferAndGiveItUpOnce) {
    ZeroedFloats a(LEN + 2);
    const float* const p = a.data();
    ZeroedFloats b(std::move(a));
    EXPECT_EQ(b.data(), p);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    ZeroedFloats c(LEN + 4);
    c = std::move(b);  // c's own buffer is given up, b's taken
    EXPECT_EQ(c.data(), p);
    EXPECT_EQ(c.size(), LEN + 2);
    const std::size_t before = shelved();
    { const ZeroedFloats gone(std::move(c)); }
    EXPECT_EQ(shelved(), before + 1) << "given up once, by its last owner";
    ZeroedFloats empty(0);
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(SpareMemory, TheShelfKeepsABoundedNumber) {
    std::vector<std::unique_ptr<ZeroedFloats>> many;
    for (std::size_t k = 0; k < 2 * SHELF_SLOTS; ++k) many.push_back(std::make_unique<ZeroedFloats>(64 + k));
    many.clear();
    EXPECT_LE(shelved(), SHELF_SLOTS);
    // The buffers that did not fit went back to the system; new ones still come zeroed.
    for (std::size_t k = 0; k < 2 * SHELF_SLOTS; ++k) EXPECT_TRUE(all_plus_zero(ZeroedFloats(64 + k)));
}

}  // namespace
