#pragma once
// An engine for the audio callback's tests: it renders a constant into whatever range it
// is given and records every call, with the sample range of each render, without
// allocating on the audio path.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "velloquine_bridge/engine.hpp"

namespace velloquine_clap::testing {

struct BlockEngine {
    struct Call {
        enum class Kind { SetParam, Note, Transport, Process, Reset, BeginReload, Frame, Values, Meters };
        Kind kind;
        std::uint32_t a = 0;  // parameter index, note key, or range start
        std::uint32_t b = 0;  // range end, or channel count for a render
        float value = 0.0f;   // parameter value, note velocity, or tempo
    };
    std::vector<Call> calls;
    const float* base = nullptr;  // the host's first output channel, to turn renders into ranges
    float level = 0.5f;           // what a render writes

    BlockEngine() { calls.reserve(4096); }
    static base::result::Result<BlockEngine> make(float rate) {
        if (!velloquine_bridge::engine::sample_rate_supported(rate)) return base::result::failure("refused rate");
        return BlockEngine();
    }

    void set_param(std::uint32_t index, float value) { calls.push_back({Call::Kind::SetParam, index, 0, value}); }
    void note(const velloquine_bridge::note::NoteEvent& e) {
        calls.push_back({Call::Kind::Note, e.key, static_cast<std::uint32_t>(e.kind), e.velocity});
    }
    void transport(const velloquine_bridge::engine::TransportInfo& t) {
        calls.push_back({Call::Kind::Transport, 0, 0, static_cast<float>(t.tempo)});
    }
    void process(velloquine_bridge::engine::Channels channels) {
        std::uint32_t start = 0, end = 0;
        if (!channels.empty()) {
            start = static_cast<std::uint32_t>(channels[0].data() - base);
            end = start + static_cast<std::uint32_t>(channels[0].size());
        }
        for (std::span<float> ch : channels) {
            for (float& s : ch) s = level;
        }
        calls.push_back({Call::Kind::Process, start, end, static_cast<float>(channels.size())});
    }
    void reset() { calls.push_back({Call::Kind::Reset}); }
    void begin_reload() { calls.push_back({Call::Kind::BeginReload}); }
    void frame(velloquine_bridge::engine::FrameSink) { calls.push_back({Call::Kind::Frame}); }
    void values(velloquine_bridge::engine::ValuesSink sink) {
        sink(1, 3.0f);
        calls.push_back({Call::Kind::Values});
    }
    void meters(velloquine_bridge::engine::MetersSink) { calls.push_back({Call::Kind::Meters}); }

    // "transport process[0,100) note60 process[100,256) meters values frame", ...
    std::string trace() const {
        std::string s;
        for (const Call& c : calls) {
            if (!s.empty()) s += ' ';
            switch (c.kind) {
                case Call::Kind::SetParam: s += "set(" + std::to_string(c.a) + "," + num(c.value) + ")"; break;
                case Call::Kind::Note:
                    s += (c.b == 0 ? "on" : c.b == 1 ? "off" : "midi") + std::to_string(c.a);
                    break;
                case Call::Kind::Transport: s += "transport"; break;
                case Call::Kind::Process:
                    s += "process[" + std::to_string(c.a) + "," + std::to_string(c.b) + ")";
                    break;
                case Call::Kind::Reset: s += "reset"; break;
                case Call::Kind::BeginReload: s += "reload"; break;
                case Call::Kind::Frame: s += "frame"; break;
                case Call::Kind::Values: s += "values"; break;
                case Call::Kind::Meters: s += "meters"; break;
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
