#pragma once
// Single-threaded shared ownership with a borrow guard. Several handles share one value;
// each use borrows it for the length of one operation, either for reading (any number
// at once) or for changing (alone). A borrow that would overlap a conflicting one is
// refused rather than waited for: the try_ forms answer an empty optional, the plain
// forms treat the conflict as a programming error. Handles and guards are not
// thread-safe; the whole cell belongs to one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace base::shared_cell {

template <typename T>
class SharedCell {
    struct Slot {
        template <typename... Args>
        explicit Slot(Args&&... args) : value(std::forward<Args>(args)...) {}
        T value;
        std::uint32_t readers = 0;
        bool writing = false;
    };

public:
    // A shared borrow; the value can be read while it lives.
    class Ref {
    public:
        Ref(Ref&& other) noexcept = default;
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        Ref& operator=(Ref&&) = delete;
        ~Ref() {
            if (slot_) --slot_->readers;
        }
        const T& operator*() const { return slot_->value; }
        const T* operator->() const { return &slot_->value; }

    private:
        friend class SharedCell;
        explicit Ref(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) { ++slot_->readers; }
        // The guard keeps the value alive even when every handle is dropped under it.
        std::shared_ptr<Slot> slot_;
    };

    // The one exclusive borrow; the value can be changed while it lives.
    class RefMut {
    public:
        RefMut(RefMut&& other) noexcept = default;
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        RefMut& operator=(RefMut&&) = delete;
        ~RefMut() {
            if (slot_) slot_->writing = false;
        }
        T& operator*() const { return slot_->value; }
        T* operator->() const { return &slot_->value; }

    private:
        friend class SharedCell;
        explicit RefMut(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) { slot_->writing = true; }
        std::shared_ptr<Slot> slot_;
    };

    // A new cell holding T built from the arguments.
    template <typename... Args>
    explicit SharedCell(std::in_place_t, Args&&... args) : slot_(std::make_shared<Slot>(std::forward<Args>(args)...)) {}
    explicit SharedCell(T value) : slot_(std::make_shared<Slot>(std::move(value))) {}

    // Copying a handle shares the same value.
    SharedCell(const SharedCell&) = default;
    SharedCell& operator=(const SharedCell&) = default;

    // Refused while the value is borrowed for changing.
    std::optional<Ref> try_borrow() const {
        if (slot_->writing) return std::nullopt;
        return Ref(slot_);
    }
    // Refused while the value is borrowed in any way.
    std::optional<RefMut> try_borrow_mut() const {
        if (slot_->writing || slot_->readers > 0) return std::nullopt;
        return RefMut(slot_);
    }

    // As the try_ forms, for callers to whom a conflict is a programming error.
    Ref borrow() const {
        error::check(!slot_->writing, "shared value is already borrowed for changing");
        return Ref(slot_);
    }
    RefMut borrow_mut() const {
        error::check(!slot_->writing && slot_->readers == 0, "shared value is already borrowed");
        return RefMut(slot_);
    }

    // True when both handles share one value (identity, not content).
    bool same(const SharedCell& other) const { return slot_ == other.slot_; }

    // A handle that does not keep the value alive: it answers a full handle while some
    // other handle (or a guard) still holds the value, and nothing once all are gone.
    class Weak {
    public:
        std::optional<SharedCell> upgrade() const {
            std::shared_ptr<Slot> slot = slot_.lock();
            if (!slot) return std::nullopt;
            return SharedCell(std::move(slot));
        }

    private:
        friend class SharedCell;
        explicit Weak(std::weak_ptr<Slot> slot) : slot_(std::move(slot)) {}
        std::weak_ptr<Slot> slot_;
    };

    Weak downgrade() const { return Weak(slot_); }

private:
    explicit SharedCell(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
};

}  // namespace base::shared_cell
