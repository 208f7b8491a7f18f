/*
 * Turns the editor's queued events into host output events, keeping the begin and end of a gesture
 * paired. ui_to_host takes a pending load, drains the queue through to_host, then closes leftover
 * gestures after a load or an overflow. These steps share the flags in open_, which record what
 * the host has been told.
 */
#include "velloquine_clap/link.hpp"

namespace velloquine_clap::link {

// The size is read from end_, since the parameter has been moved from by then; this relies on end_
// being declared before open_.
Link::Link(EngineEnd end) : end_(std::move(end)), open_(end_.engine_copy().size(), 0) {}

void Link::ui_to_host(std::span<const ParamSpec> specs, const clap_glue::events::OutputEventList& out) {
    const bool loaded = end_.take_load();
    const bool overflowed = end_.drain([&](const EngineEvent& event) { to_host(event, specs, out); });
    // Runs after the drain, so a gesture whose end was still in the queue is already closed and
    // gets no second end.
    if (loaded || overflowed) end_open_gestures(specs, out);
}

bool Link::gesture_open(std::uint32_t index) const {
    base::error::check_index(index, open_.size());
    return open_[index] != 0;
}

void Link::check_param(std::uint32_t index, std::span<const ParamSpec> specs) const {
    base::error::check_index(index, open_.size());
    base::error::check_index(index, specs.size());
}

void Link::to_host(const EngineEvent& event, std::span<const ParamSpec> specs,
                   const clap_glue::events::OutputEventList& out) {
    switch (event.tag) {
        case EventTag::SetParam:
            check_param(event.arg, specs);
            out.push_param_value(EVENT_TIME, specs[event.arg].id, static_cast<double>(event.value));
            break;
        case EventTag::BeginGesture:
            check_param(event.arg, specs);
            if (open_[event.arg] == 0) {
                open_[event.arg] = 1;
                out.push_gesture(EVENT_TIME, specs[event.arg].id, true);
            }
            break;
        case EventTag::EndGesture:
            check_param(event.arg, specs);
            // An end that arrives after recovery has closed its gesture finds the flag clear and
            // sends nothing.
            if (open_[event.arg] != 0) {
                open_[event.arg] = 0;
                out.push_gesture(EVENT_TIME, specs[event.arg].id, false);
            }
            break;
        case EventTag::ShowPage:      // the editor's own business
        case EventTag::PresetLoaded:  // the engine's alone
        case EventTag::Marker:        // never handed on by the drain
            break;
    }
}

void Link::end_open_gestures(std::span<const ParamSpec> specs, const clap_glue::events::OutputEventList& out) {
    for (std::uint32_t i = 0; i < open_.size(); ++i) {
        if (open_[i] == 0) continue;
        open_[i] = 0;
        check_param(i, specs);
        out.push_gesture(EVENT_TIME, specs[i].id, false);
    }
}

}  // namespace velloquine_clap::link
