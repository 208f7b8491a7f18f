#include "base/spare_memory.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using base::spare_memory::ALIGN;
using base::spare_memory::Allocator;
using base::spare_memory::RUN_BYTES;
using base::spare_memory::SHELF_SLOTS;
using base::spare_memory::shelved;
using base::spare_memory::Spare;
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
    // The moved-from buffer's state is what this checks.
    // NOLINTNEXTLINE(bugprone-use-after-move)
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

// A large object built in spare memory: built in place once, destroyed once, and its
// memory shelved for the next one; a build that throws gives the memory back.
struct Counted {
    static inline int alive = 0;
    std::array<std::uint64_t, 1000> payload{};
    explicit Counted(std::uint64_t v) {
        payload.fill(v);
        ++alive;
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { --alive; }
};

TEST(SpareMemory, AnObjectIsBuiltInPlaceAndGivenUpOnce) {
    const Counted* first = nullptr;
    {
        auto a = Spare<Counted>::make_with([] { return Counted(7); });
        EXPECT_EQ(Counted::alive, 1);
        EXPECT_EQ(a->payload[999], 7u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.get()) % ALIGN, 0u);
        first = a.get();
        Spare<Counted> b(std::move(a));
        EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from handle is empty
        EXPECT_EQ(b.get(), first);
        Spare<Counted> c;
        c = std::move(b);
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0) << "destroyed once, by its last owner";
    auto again = Spare<Counted>::make_with([] { return Counted(9); });
    EXPECT_EQ(again.get(), first) << "the shelved memory is taken again";
    EXPECT_EQ(again->payload[0], 9u);

    const std::size_t before = shelved();
    EXPECT_THROW(Spare<Counted>::make_with([]() -> Counted { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(shelved(), before + 1) << "a failed build gives its memory back";
}

TEST(SpareMemory, TheAllocatorServesAContainerFilledOnce) {
    const float* first = nullptr;
    {
        std::vector<float, Allocator<float>> v(5000, 0.f);
        v[4999] = 2.f;
        first = v.data();
        std::vector<std::uint64_t, Allocator<std::uint64_t>> q(2000, 1);
        EXPECT_EQ(q[1999], 1u);
    }
    std::vector<float, Allocator<float>> w(5000, 0.f);
    EXPECT_EQ(w.data(), first);
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](float x) { return x == 0.f; }));
}

// These two fill the shelf: they come last.
TEST(SpareMemory, TheShelfKeepsABoundedNumber) {
    std::vector<std::unique_ptr<ZeroedFloats>> many;
    for (std::size_t k = 0; k < 2 * SHELF_SLOTS; ++k) many.push_back(std::make_unique<ZeroedFloats>(64 + k));
    many.clear();
    EXPECT_LE(shelved(), SHELF_SLOTS);
    // The buffers that did not fit went back to the system; new ones still come zeroed.
    for (std::size_t k = 0; k < 2 * SHELF_SLOTS; ++k) EXPECT_TRUE(all_plus_zero(ZeroedFloats(64 + k)));
}

// Buffers past what the shelf keeps: from the heap below a page, from the huge-page runs
// at a page and above (whose pages go back to the system while their addresses wait for
// the next buffer of the length). Either way a buffer made again comes zeroed and aligned.
TEST(SpareMemory, BuffersPastTheShelfComeBackZeroedAgain) {
    struct Case {
        const char* what;
        std::size_t len;
    };
    const Case cases[] = {
        {"heap", RUN_BYTES / sizeof(float) / 2 + 3},
        {"run, one page", RUN_BYTES / sizeof(float)},
        {"run, pages and a part", 3 * RUN_BYTES / sizeof(float) + 5},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            std::vector<std::unique_ptr<ZeroedFloats>> many;
            for (std::size_t k = 0; k < SHELF_SLOTS + 4; ++k) {
                many.push_back(std::make_unique<ZeroedFloats>(c.len));
                ZeroedFloats& b = *many.back();
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % ALIGN, 0u) << c.what;
                EXPECT_TRUE(all_plus_zero(b)) << c.what << ", round " << round << ", buffer " << k;
                std::fill(b.begin(), b.end(), -1.5f);
            }
            many.clear();
            EXPECT_LE(shelved(), SHELF_SLOTS) << c.what;
        }
    }
}

}  // namespace
