#pragma once
// What the engine hands back to the shell after a block: the sinks that its `frame`,
// `values` and `meters` operations call. A sink is a non-owning reference to a callable
// the caller keeps alive for the duration of the call; building one never allocates, so
// the audio thread can pass sinks freely. The engine must not keep a sink after the
// operation returns.

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace velloquine_bridge::engine {

// A borrowed callable taking Args.... Copying a sink copies the reference, not the
// callable; the callable must outlive every call made through the sink.
template <typename... Args>
class Sink {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Sink> && std::is_invocable_v<F&, Args...>)
    Sink(F&& callable) noexcept  // NOLINT(google-explicit-constructor): lambdas convert at call sites
        : target_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* target, Args... args) {
              (*static_cast<std::remove_reference_t<F>*>(target))(std::forward<Args>(args)...);
          }) {}

    void operator()(Args... args) const { call_(target_, std::forward<Args>(args)...); }

private:
    void* target_;
    void (*call_)(void*, Args...);
};

// Receives one engine frame; the values are only valid during the call.
using FrameSink = Sink<std::span<const float>>;
// Receives one engine value as (index, value).
using ValuesSink = Sink<std::size_t, float>;
// Receives one engine-side peak pair as (pair index, left, right).
using MetersSink = Sink<std::size_t, float, float>;

}  // namespace velloquine_bridge::engine
