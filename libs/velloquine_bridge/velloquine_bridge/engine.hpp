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
    requires(!std::is_same_v<std::remove_cvref_t<F>, Sink> && std::is_invocable_v<F&, Args...>) Sink(F&& callable)
    noexcept  // NOLINT(google-explicit-constructor): lambdas convert at call sites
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

// ---------------------------------------------------------------------------------------
// The engine interface: the records the shell hands the engine and the operations it
// calls. The shell is a template over its engine type, so the operations are a
// compile-time requirement (no table of virtual calls on the audio thread).

#include <concepts>
#include <cstdint>

#include "base/result.hpp"
#include "velloquine_bridge/note.hpp"

namespace velloquine_bridge::engine {

// The transport as the shell sees it at the start of a block; the defaults are what a
// block without transport information gets.
struct TransportInfo {
    double tempo = 120.0;  // beats per minute
    double beats = 0.0;    // song position in quarter notes
    std::uint16_t numerator = 4;
    std::uint16_t denominator = 4;
    bool playing = false;

    friend bool operator==(const TransportInfo&, const TransportInfo&) = default;
};

// The sample rates an engine is built for. Below the lowest, filters and smoothers lose
// their footing (the phaser's sweep range closes, a rate of 0 never advances); above the
// highest, rings sized by time grow without bound.
inline constexpr double MIN_SAMPLE_RATE = 1000.0;
inline constexpr double MAX_SAMPLE_RATE = 1536000.0;

// Whether an engine may be built for this rate: finite and within the two bounds. The
// one rule for the engine's construction and the shell's activation alike.
bool sample_rate_supported(double rate);

// The host's output channels for one range, each as long as the range.
using Channels = std::span<const std::span<float>>;

// What the shell requires of its engine. `make` builds the engine for a sample rate on
// the main thread (and refuses a rate `sample_rate_supported` refuses); every other
// operation runs on the audio thread and neither allocates nor blocks.
template <typename E>
concept Engine = requires(E& engine, float rate, std::uint32_t index, float value, NoteEvent event,
                          const TransportInfo& transport, Channels channels, FrameSink frame, ValuesSink values,
                          MetersSink meters) {
    { E::make(rate) } -> std::same_as<base::result::Result<E>>;
    { engine.note(event) } -> std::same_as<void>;
    { engine.set_param(index, value) } -> std::same_as<void>;
    { engine.transport(transport) } -> std::same_as<void>;
    { engine.process(channels) } -> std::same_as<void>;
    { engine.reset() } -> std::same_as<void>;
    { engine.begin_reload() } -> std::same_as<void>;
    { engine.frame(frame) } -> std::same_as<void>;
    { engine.values(values) } -> std::same_as<void>;
    { engine.meters(meters) } -> std::same_as<void>;
};

// The default `meters`: an engine without peak meters of its own inherits this and
// reports nothing.
struct NoMeters {
    void meters(MetersSink) const noexcept {}
};

}  // namespace velloquine_bridge::engine
