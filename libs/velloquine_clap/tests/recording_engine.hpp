#pragma once
// An engine that renders nothing and records every call made to it, in order.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velloquine_clap::testing {

struct EngineCall {
    enum class Kind { New, SetParam, Note, Transport, Process, Reset, BeginReload, Frame, Values, Meters, Drop };
    Kind kind;
    std::uint32_t index = 0;
    float value = 0.0f;

    bool operator==(const EngineCall&) const = default;
};

struct RecordingEngine {
    // Room made before a test starts, so recording never allocates on the audio path.
    std::vector<EngineCall> calls;

    RecordingEngine() { calls.reserve(8192); }
    explicit RecordingEngine(float sample_rate) : RecordingEngine() {
        calls.push_back({EngineCall::Kind::New, 0, sample_rate});
    }

    void set_param(std::uint32_t index, float value) { calls.push_back({EngineCall::Kind::SetParam, index, value}); }
    void begin_reload() { calls.push_back({EngineCall::Kind::BeginReload}); }
    void reset() { calls.push_back({EngineCall::Kind::Reset}); }

    // "set(3,0.5) reload reset ..." for the recorded calls.
    std::string trace() const {
        std::string s;
        for (const EngineCall& c : calls) {
            if (!s.empty()) s += ' ';
            switch (c.kind) {
                case EngineCall::Kind::New: s += "new(" + num(c.value) + ")"; break;
                case EngineCall::Kind::SetParam: s += "set(" + std::to_string(c.index) + "," + num(c.value) + ")"; break;
                case EngineCall::Kind::Note: s += "note"; break;
                case EngineCall::Kind::Transport: s += "transport"; break;
                case EngineCall::Kind::Process: s += "process"; break;
                case EngineCall::Kind::Reset: s += "reset"; break;
                case EngineCall::Kind::BeginReload: s += "reload"; break;
                case EngineCall::Kind::Frame: s += "frame"; break;
                case EngineCall::Kind::Values: s += "values"; break;
                case EngineCall::Kind::Meters: s += "meters"; break;
                case EngineCall::Kind::Drop: s += "drop"; break;
            }
        }
        return s;
    }

    static std::string num(float v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
        return buf;
    }
};

}  // namespace velloquine_clap::testing
