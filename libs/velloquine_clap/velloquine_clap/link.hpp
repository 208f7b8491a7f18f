#pragma once
// The shell's end of the road from the editor to the host. The editor never talks to the
// host: it queues engine events into the bridge, and the Link, which owns the bridge's
// engine end, turns them into engine calls and host output events. It also remembers
// which parameter gestures it has opened towards the host, so that recovery (a full load,
// a ring overflow) can close every one of them.
//
// The Link lives on the main thread while the plug-in is inactive and inside the processor
// while it is active; it is never in both places. Neither form allocates or locks.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "clap_glue/events.hpp"
#include "velloquine_bridge/event.hpp"
#include "velloquine_bridge/side.hpp"
#include "velloquine_model/param.hpp"

namespace velloquine_clap::link {

using velloquine_model::param::ParamSpec;

// Output events carry time 0: the editor's work is applied at the start of a block.
inline constexpr std::uint32_t EVENT_TIME = 0;

using velloquine_bridge::event::EngineEvent;
using velloquine_bridge::event::EventTag;
using velloquine_bridge::side::EngineEnd;

class Link {
public:
    // One clear open-gesture flag per parameter the end carries.
    explicit Link(EngineEnd end);

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    Link(Link&&) = default;
    Link& operator=(Link&&) = default;

    // Audio form, at the start of every block and in a flush while active: a pending full
    // load goes to the engine, then the queued events become engine calls and host events.
    // After a load or an overflow every gesture still open towards the host is ended.
    template <typename Engine>
    void ui_to_host(std::span<const ParamSpec> specs, const clap_glue::events::OutputEventList& out, Engine& engine) {
        const bool loaded = end_.take_load(engine);
        const bool overflowed = end_.drain([&](const EngineEvent& event) {
            if (event.tag == EventTag::SetParam) {
                check_param(event.arg, specs);
                engine.set_param(event.arg, event.value);
            } else if (event.tag == EventTag::PresetLoaded) {
                engine.begin_reload();
            }
            to_host(event, specs, out);
        });
        if (loaded || overflowed) end_open_gestures(specs, out);
    }

    // Main-thread form, in a flush while inactive: the same without an engine. A pending
    // full load lands in the end's engine copy, which seeds the next activation's engine.
    void ui_to_host(std::span<const ParamSpec> specs, const clap_glue::events::OutputEventList& out);

    EngineEnd& end() { return end_; }
    const EngineEnd& end() const { return end_; }

    // Whether a gesture begin for the parameter at `index` has gone to the host without its end.
    bool gesture_open(std::uint32_t index) const;

private:
    void check_param(std::uint32_t index, std::span<const ParamSpec> specs) const;
    // The host hears of values and gestures by the parameter's host id, never its position.
    void to_host(const EngineEvent& event, std::span<const ParamSpec> specs,
                 const clap_glue::events::OutputEventList& out);
    void end_open_gestures(std::span<const ParamSpec> specs, const clap_glue::events::OutputEventList& out);

    EngineEnd end_;
    std::vector<std::uint8_t> open_;  // one byte per parameter, sized once
};

}  // namespace velloquine_clap::link
