#include "base/shared_cell.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using base::shared_cell::SharedCell;

TEST(SharedCell, ReadersShareAndAWriterIsAlone) {
    SharedCell<std::string> cell(std::string("state"));
    const SharedCell<std::string> other = cell;
    ASSERT_TRUE(cell.same(other));
    {
        auto first = cell.try_borrow();
        auto second = other.try_borrow();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(**second, "state");
        // Readers hold it: no writer, through either handle.
        EXPECT_FALSE(other.try_borrow_mut());
        EXPECT_THROW((void)cell.borrow_mut(), base::error::ProgramError);
    }
    {
        auto writer = other.try_borrow_mut();
        ASSERT_TRUE(writer);
        **writer += "!";
        // A re-entrant use while the writer holds it is refused in both forms.
        EXPECT_FALSE(cell.try_borrow());
        EXPECT_FALSE(cell.try_borrow_mut());
        EXPECT_THROW((void)cell.borrow(), base::error::ProgramError);
    }
    // Every guard released: free again, and the change is seen through the other handle.
    EXPECT_EQ(*cell.borrow(), "state!");
    EXPECT_TRUE(cell.try_borrow_mut());
}

TEST(SharedCell, MovedGuardReleasesOnceAndOutlivesTheHandles) {
    std::optional<SharedCell<int>::RefMut> kept;
    {
        SharedCell<int> cell(std::in_place, 5);
        auto guard = cell.borrow_mut();
        kept.emplace(std::move(guard));
        EXPECT_FALSE(cell.try_borrow());
    }
    // The last handle is gone but the guard still reaches a live value.
    **kept = 6;
    EXPECT_EQ(**kept, 6);
    kept.reset();

    SharedCell<int> cell(1);
    {
        auto a = cell.borrow();
        auto b = std::move(a);  // a moved-from guard must not release on destruction
    }
    EXPECT_TRUE(cell.try_borrow_mut());
}

// A weak handle finds the value while any handle holds it, sees the changes made through
// them, and finds nothing once the last one is gone; it never keeps the value alive.
TEST(SharedCell, WeakHandleUpgradesOnlyWhileTheValueLives) {
    std::optional<SharedCell<std::string>> cell(std::in_place, std::string("inner"));
    const auto weak = cell->downgrade();
    {
        const auto strong = weak.upgrade();
        ASSERT_TRUE(strong);
        EXPECT_TRUE(strong->same(*cell));
        *strong->borrow_mut() += "!";
    }
    EXPECT_EQ(*cell->borrow(), "inner!");
    // A borrow through the upgraded handle is refused like any other while a writer holds it.
    {
        const auto writer = cell->borrow_mut();
        EXPECT_FALSE(weak.upgrade()->try_borrow());
    }
    cell.reset();
    EXPECT_FALSE(weak.upgrade());
}

}  // namespace
