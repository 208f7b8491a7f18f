#pragma once
// An engine for the shell's tests: it records every call made to it, in order, with the
// sample range of each render, and renders a constant into whatever range it is given,
// without allocating on the audio path.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "velloquine_bridge/engine.hpp"

namespace velloquine_clap_testing {

struct EngineCall {
    enum class Kind { New, SetParam, Note, Transport, Process, Reset, BeginReload, Frame, Values, Meters, Drop };
    Kind kind;
    std::uint32_t a = 0;  // parameter index, note key, or range start
    std::uint32_t b = 0;  // note kind, or range end
    float value = 0.0f;   // parameter value, note velocity, tempo, sample rate, or a render's channel count

    bool operator==(const EngineCall&) const = default;
};

struct RecordingEngine {
    // Room made before a test starts, so recording never allocates on the audio path.
    std::vector<EngineCall> calls;
    // The host's first output channel, to turn renders into ranges; without it each render
    // is counted from its own first sample.
    const float* base = nullptr;
    float level = 0.5f;  // what a render writes

    RecordingEngine() { calls.reserve(8192); }
    static base::result::Result<RecordingEngine> make(float rate) {
        if (!velloquine_bridge::engine::sample_rate_supported(rate)) return base::result::failure("refused rate");
        return RecordingEngine();
    }

    void set_param(std::uint32_t index, float value) { calls.push_back({EngineCall::Kind::SetParam, index, 0, value}); }
    void note(const velloquine_bridge::note::NoteEvent& e) {
        calls.push_back({EngineCall::Kind::Note, e.key, static_cast<std::uint32_t>(e.kind), e.velocity});
    }
    void transport(const velloquine_bridge::engine::TransportInfo& t) {
        calls.push_back({EngineCall::Kind::Transport, 0, 0, static_cast<float>(t.tempo)});
    }
    void process(velloquine_bridge::engine::Channels channels) {
        std::uint32_t start = 0, end = 0;
        if (!channels.empty()) {
            if (base != nullptr) start = static_cast<std::uint32_t>(channels[0].data() - base);
            end = start + static_cast<std::uint32_t>(channels[0].size());
        }
        for (std::span<float> ch : channels) {
            for (float& s : ch) s = level;
        }
        calls.push_back({EngineCall::Kind::Process, start, end, static_cast<float>(channels.size())});
    }
    void reset() { calls.push_back({EngineCall::Kind::Reset}); }
    void begin_reload() { calls.push_back({EngineCall::Kind::BeginReload}); }
    void frame(velloquine_bridge::engine::FrameSink) { calls.push_back({EngineCall::Kind::Frame}); }
    void values(velloquine_bridge::engine::ValuesSink sink) {
        sink(1, 3.0f);
        calls.push_back({EngineCall::Kind::Values});
    }
    void meters(velloquine_bridge::engine::MetersSink) { calls.push_back({EngineCall::Kind::Meters}); }

    // "new(48000) set(3,0.5) transport process[0,100) on60 process[100,256) meters values frame", ...
    std::string trace() const {
        std::string s;
        for (const EngineCall& c : calls) {
            if (!s.empty()) s += ' ';
            switch (c.kind) {
                case EngineCall::Kind::New: s += "new(" + num(c.value) + ")"; break;
                case EngineCall::Kind::SetParam: s += "set(" + std::to_string(c.a) + "," + num(c.value) + ")"; break;
                case EngineCall::Kind::Note:
                    s += (c.b == 0 ? "on" : c.b == 1 ? "off" : "midi") + std::to_string(c.a);
                    break;
                case EngineCall::Kind::Transport: s += "transport"; break;
                case EngineCall::Kind::Process:
                    s += "process[" + std::to_string(c.a) + "," + std::to_string(c.b) + ")";
                    break;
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

}  // namespace velloquine_clap_testing
