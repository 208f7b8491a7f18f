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
#include "velloquine_model/param.hpp"

namespace velloquine_clap::link {

using velloquine_model::param::ParamSpec;

// Output events carry time 0: the editor's work is applied at the start of a block.
inline constexpr std::uint32_t EVENT_TIME = 0;

// Tags of the editor's engine events.
enum class Tag : std::uint16_t {
    SetParam = 0,
    BeginGesture = 1,
    EndGesture = 2,
    ShowPage = 3,
    PresetLoaded = 4,
    Marker = 5,
};

template <typename End>
class Link {
public:
    // One clear open-gesture flag per parameter the end carries.
    explicit Link(End end) : end_(std::move(end)), open_(end_.len(), 0) {}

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
        const bool overflowed = end_.drain([&](const auto& event) {
            if (static_cast<Tag>(event.tag) == Tag::SetParam) {
                check_param(event.arg, specs);
                engine.set_param(event.arg, event.value);
            } else if (static_cast<Tag>(event.tag) == Tag::PresetLoaded) {
                engine.begin_reload();
            }
            to_host(event, specs, out);
        });
        if (loaded || overflowed) end_open_gestures(specs, out);
    }

    // Main-thread form, in a flush while inactive: the same without an engine. A pending
    // full load lands in the end's engine copy, which seeds the next activation's engine.
    void ui_to_host(std::span<const ParamSpec> specs, const clap_glue::events::OutputEventList& out) {
        const bool loaded = end_.take_load();
        const bool overflowed = end_.drain([&](const auto& event) { to_host(event, specs, out); });
        if (loaded || overflowed) end_open_gestures(specs, out);
    }

    End& end() { return end_; }
    const End& end() const { return end_; }

    // Whether a gesture begin for the parameter at `index` has gone to the host without its end.
    bool gesture_open(std::uint32_t index) const {
        base::error::check_index(index, open_.size());
        return open_[index] != 0;
    }

private:
    void check_param(std::uint32_t index, std::span<const ParamSpec> specs) const {
        base::error::check_index(index, open_.size());
        base::error::check_index(index, specs.size());
    }

    // The host hears of values and gestures by the parameter's host id, never its position.
    template <typename Event>
    void to_host(const Event& event, std::span<const ParamSpec> specs, const clap_glue::events::OutputEventList& out) {
        switch (static_cast<Tag>(event.tag)) {
            case Tag::SetParam:
                check_param(event.arg, specs);
                out.push_param_value(EVENT_TIME, specs[event.arg].id, static_cast<double>(event.value));
                break;
            case Tag::BeginGesture:
                check_param(event.arg, specs);
                if (open_[event.arg] == 0) {
                    open_[event.arg] = 1;
                    out.push_gesture(EVENT_TIME, specs[event.arg].id, true);
                }
                break;
            case Tag::EndGesture:
                check_param(event.arg, specs);
                if (open_[event.arg] != 0) {
                    open_[event.arg] = 0;
                    out.push_gesture(EVENT_TIME, specs[event.arg].id, false);
                }
                break;
            default:  // pages concern the editor alone; a loaded preset concerns the engine alone
                break;
        }
    }

    void end_open_gestures(std::span<const ParamSpec> specs, const clap_glue::events::OutputEventList& out) {
        for (std::uint32_t i = 0; i < open_.size(); ++i) {
            if (open_[i] == 0) continue;
            open_[i] = 0;
            check_param(i, specs);
            out.push_gesture(EVENT_TIME, specs[i].id, false);
        }
    }

    End end_;
    std::vector<std::uint8_t> open_;  // one byte per parameter, sized once
};

}  // namespace velloquine_clap::link
