#pragma once
// The per-thread asset store: images referred to by name instead of by embedded bytes.
// The toolkit only looks names up, queues the ones it misses and reads the generation.
// Whatever supplies images takes the waiting names, stores their PNG bytes under the same
// names and then increments the generation; provisional images made before that are
// redone on their next use.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_cell.hpp"

namespace velloquine_core::assets {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

class Store {
public:
    // The bytes stored under exactly this name (byte for byte), shared; null when none.
    SharedBytes lookup(std::string_view name) const;
    // Adds a name to the wait queue unless it was ever queued on this store. The name
    // must be static text (it comes from a static image record).
    void queue(std::string_view name);

    // The names waiting to be supplied, in order of first request.
    std::span<const std::string_view> waiting() const { return queue_; }
    // For the supplier: the waiting names, leaving the queue empty (a name taken stays
    // "ever queued").
    std::vector<std::string_view> take_waiting();
    // For the supplier: stores the bytes under the name (replacing any). Increment
    // `generation` after a batch so provisional images are redone.
    void supply(std::string name, SharedBytes bytes);

    // Starts at 0; a provisional image is stale once this differs from the value it recorded.
    std::uint64_t generation = 0;

private:
    std::vector<std::string_view> queue_;
    std::map<std::string, SharedBytes, std::less<>> images_;
    std::set<std::string_view> queued_;
};

// The calling thread's store, made empty on first use on a thread and dropped when the
// thread ends. Every use borrows it: `STORE.borrow()` to read (lookups, the generation),
// `STORE.borrow_mut()` to change it (queueing, supplying). A borrow that overlaps a
// conflicting one, or a use while the thread is being torn down, is a programming error.
class ThreadStore {
public:
    base::shared_cell::SharedCell<Store>::Ref borrow() const;
    base::shared_cell::SharedCell<Store>::RefMut borrow_mut() const;
};

inline constexpr ThreadStore STORE{};

}  // namespace velloquine_core::assets
