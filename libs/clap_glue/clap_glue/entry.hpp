#pragma once
// The process-wide holder behind a plug-in library's three entry functions.
//
// The host may call init, deinit and get_factory from any thread; every call takes the
// holder's lock. The first init (or a get_factory before any init) builds the library's
// shared part (descriptor and factory) and sets the reference count to 1; each further
// init adds 1; the deinit that finds the count below 2 destroys the built part. A call
// that stops with a fault while it holds the lock marks the holder faulted: from then
// on init answers false, get_factory null, and deinit does nothing, so a half-built
// part is never handed out.

#include <cstdint>
#include <memory>
#include <mutex>

#include "clap_glue/abi.hpp"

namespace clap_glue::entry {

// True when the id is exactly the plug-in factory's (same bytes, same length).
bool is_plugin_factory_id(const char* factory_id);

// What a holder holds, for tests and diagnostics.
struct HolderState {
    bool faulted = false;
    bool built = false;
    std::uint64_t count = 0;
};

// Built: default-constructible, with `const abi::PluginFactory* factory() const`.
template <typename Built>
class EntryHolder {
public:
    EntryHolder() = default;
    EntryHolder(const EntryHolder&) = delete;
    EntryHolder& operator=(const EntryHolder&) = delete;

    bool init() {
        std::lock_guard guard(lock_);
        if (faulted_) return false;
        return guarded(
            [&] {
                acquire();
                return true;
            },
            false);
    }

    void deinit() {
        std::lock_guard guard(lock_);
        if (faulted_ || !built_) return;
        guarded(
            [&] {
                if (count_ < 2) {
                    built_.reset();
                    count_ = 0;
                } else {
                    --count_;
                }
                return true;
            },
            false);
    }

    const void* get_factory(const char* factory_id) {
        if (factory_id == nullptr) return nullptr;
        std::lock_guard guard(lock_);
        if (faulted_) return nullptr;
        return guarded(
            [&]() -> const void* {
                if (!built_) build();
                if (!is_plugin_factory_id(factory_id)) return nullptr;
                return built_->factory();
            },
            static_cast<const void*>(nullptr));
    }

    HolderState state() {
        std::lock_guard guard(lock_);
        return HolderState{faulted_, built_ != nullptr, count_};
    }

private:
    void build() {
        built_ = std::make_unique<Built>();
        count_ = 1;
    }

    void acquire() {
        if (!built_) {
            build();
        } else {
            ++count_;
        }
    }

    // Runs f under the held lock; any exception marks the holder faulted. Nothing may
    // cross the C boundary, so every exception type is caught here.
    template <typename F, typename R>
    R guarded(F&& f, R on_fault) {
        try {
            return f();
        } catch (...) {
            faulted_ = true;
            return on_fault;
        }
    }

    std::mutex lock_;
    bool faulted_ = false;
    std::unique_ptr<Built> built_;
    std::uint64_t count_ = 0;
};

}  // namespace clap_glue::entry
