#pragma once
// The editor's end of the bridge. The editor (main thread) and the engine (audio thread)
// never call each other: edits cross to the engine through the event ring or as a full
// load of the editor's value words, host values come back through the host words and
// their dirty bits, and the live displays read the telemetry area.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/event.hpp"
#include "velloquine_bridge/native.hpp"
#include "velloquine_bridge/side.hpp"
#include "velloquine_bridge/telemetry.hpp"

namespace velloquine_bridge::link {

// Receives one host value as (parameter index, value).
using HostSink = engine::Sink<std::uint32_t, float>;

// What the editor state holds of the engine; main thread only.
class EngineLink {
public:
    virtual ~EngineLink() = default;
    // Sends one event to the engine. A SetParam first records its value in the editor's
    // word. When the ring is full the event is lost; the engine end repairs that by
    // resending every value at its next drain.
    virtual void send(const event::EngineEvent& event) = 0;
    // Reports each parameter the host set since the last poll, once, with its latest
    // value, in ascending index order.
    virtual void poll_host(HostSink sink) = 0;
    // Records the first values (at most one per parameter) as the editor's values and
    // announces a full load, which the engine takes at its next block.
    virtual void load(std::span<const float> values) = 0;
    virtual telemetry::TelemetryReader& telemetry() = 0;
};

class UiLink final : public EngineLink {
public:
    UiLink(std::shared_ptr<native::Shared> shared, telemetry::TelemetryReader reader);
    UiLink(UiLink&&) noexcept = default;
    UiLink& operator=(UiLink&&) noexcept = default;

    void send(const event::EngineEvent& event) override;
    void poll_host(HostSink sink) override;
    void load(std::span<const float> values) override;
    telemetry::TelemetryReader& telemetry() override { return reader_; }

    // The block shared with the engine end (for diagnostics: the dropped count).
    const native::Shared& shared() const { return *shared_; }

private:
    std::shared_ptr<native::Shared> shared_;
    telemetry::TelemetryReader reader_;
};

struct Bridge {
    UiLink ui;
    side::EngineEnd engine;
};

// Both ends of a new bridge for parameters starting at `initial`: a ring of exactly
// `ring_capacity` events (which must be native::RING_CAPACITY) and a telemetry area
// for frames of `frame_capacity` values.
Bridge bridge_with_frame(std::span<const float> initial, std::size_t ring_capacity, std::size_t frame_capacity);

}  // namespace velloquine_bridge::link
