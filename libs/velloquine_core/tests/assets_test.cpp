/*
 * Tests the asset store's queue of wanted names, its lookup by name, and the borrowing rules of
 * the per-thread STORE.
 */
#include "velloquine_core/assets.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/error.hpp"

namespace {

using velloquine_core::assets::STORE;
using velloquine_core::assets::Store;

TEST(Store, QueuesANameOnceAndLooksUpByExactBytes) {
    Store store;
    store.queue("knob");
    store.queue("fader");
    store.queue("knob");
    // Three calls but two names, in the order of first asking.
    EXPECT_EQ(store.waiting().size(), 2u);
    EXPECT_EQ(store.waiting()[0], "knob");
    // Taken by a supplier and asked again: it was queued before, so not again.
    EXPECT_EQ(store.take_waiting().size(), 2u);
    store.queue("knob");
    EXPECT_TRUE(store.waiting().empty());

    EXPECT_EQ(store.lookup("knob"), nullptr);
    store.supply("knob", std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_NE(store.lookup("knob"), nullptr);
    EXPECT_EQ(*store.lookup("knob"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(store.lookup("Knob"), nullptr);
    EXPECT_EQ(store.lookup("knob "), nullptr);
    // Supplying bytes does not by itself move the generation.
    EXPECT_EQ(store.generation, 0u);
}

TEST(Store, EachThreadHasItsOwnAndOverlappingUseStops) {
    // Run on a new thread so that the store starts empty and names queued by other tests can't
    // change the counts.
    std::thread([] {
        STORE.borrow_mut()->queue("only here");
        {
            const auto reading = STORE.borrow();
            EXPECT_THROW(STORE.borrow_mut(), base::error::ProgramError);
            EXPECT_EQ(STORE.borrow()->waiting().size(), 1u);  // two readers are fine
        }
        {
            const auto writing = STORE.borrow_mut();
            EXPECT_THROW(STORE.borrow(), base::error::ProgramError);
        }
        // Started while the outer thread's store still holds "only here", so an empty list shows
        // the two are separate.
        std::thread([] { EXPECT_TRUE(STORE.borrow()->waiting().empty()); }).join();
    }).join();
}

}  // namespace
