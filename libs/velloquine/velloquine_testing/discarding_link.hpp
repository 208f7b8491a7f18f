#pragma once
// An engine link that drops what it is sent and reads an empty telemetry frame: for the
// tests and benches that drive an editor with no engine behind it (a bench then measures
// the editor's side alone).

#include <span>

#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/side.hpp"

namespace velloquine_testing {

class DiscardingLink final : public velloquine_bridge::link::EngineLink {
public:
    void send(const velloquine_bridge::event::EngineEvent&) override {}
    void poll_host(velloquine_bridge::link::HostSink) override {}
    void load(std::span<const float>) override {}
    velloquine_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }

private:
    velloquine_bridge::side::Telemetry telemetry_ = velloquine_bridge::side::telemetry_with_frame(0);
};

}  // namespace velloquine_testing
