/*
 * Holds one image store per thread: a missed name enters the queue once, the supplier drains the
 * queue and fills the map, and later lookups share the stored bytes.
 */
#include "velloquine_core/assets.hpp"

#include <utility>

#include "base/error.hpp"

namespace velloquine_core::assets {

namespace {

// Trivially destructible, so it can still be read while the thread's other locals are
// being destroyed.
thread_local bool g_store_gone = false;

struct Holder {
    base::shared_cell::SharedCell<Store> cell{std::in_place};
    // The body runs before the cell is destroyed, so the flag is already set while the store's
    // contents go.
    ~Holder() { g_store_gone = true; }
};

const base::shared_cell::SharedCell<Store>& thread_cell() {
    // Must come before the holder, which may already be destroyed once the flag is set.
    base::error::check(!g_store_gone, "the asset store is used while its thread ends");
    thread_local Holder holder;
    return holder.cell;
}

}  // namespace

SharedBytes Store::lookup(std::string_view name) const {
    const auto it = images_.find(name);
    return it == images_.end() ? nullptr : it->second;
}

void Store::queue(std::string_view name) {
    if (queued_.insert(name).second) queue_.push_back(name);
}

std::vector<std::string_view> Store::take_waiting() { return std::exchange(queue_, {}); }

void Store::supply(std::string name, SharedBytes bytes) { images_[std::move(name)] = std::move(bytes); }

base::shared_cell::SharedCell<Store>::Ref ThreadStore::borrow() const { return thread_cell().borrow(); }

base::shared_cell::SharedCell<Store>::RefMut ThreadStore::borrow_mut() const { return thread_cell().borrow_mut(); }

}  // namespace velloquine_core::assets
