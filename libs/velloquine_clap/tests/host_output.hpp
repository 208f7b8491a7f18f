#pragma once
// A host output event list that keeps a copy of every event pushed to it, for tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clap_glue/abi.hpp"
#include "clap_glue/events.hpp"

namespace velloquine_clap_testing {

struct Pushed {
    clap_glue::abi::ParamValueEvent value{};      // when header.type is EVENT_PARAM_VALUE
    clap_glue::abi::ParamGestureEvent gesture{};  // when a gesture
};

class HostOutput {
public:
    // Room for `capacity` events before the first push, so pushing never allocates.
    explicit HostOutput(std::size_t capacity = 4096) { events_.reserve(capacity); }

    clap_glue::events::OutputEventList list() const { return clap_glue::events::OutputEventList(&list_); }
    const clap_glue::abi::OutputEvents* raw() const { return &list_; }
    const std::vector<Pushed>& events() const { return events_; }
    void clear() { events_.clear(); }
    // A host whose queue is full from now on.
    void refuse_all() { refusing_ = true; }

    // "v<id>=<value>", "b<id>", "e<id>" for each event, space separated.
    std::string trace() const {
        std::string s;
        for (const Pushed& p : events_) {
            if (!s.empty()) s += ' ';
            switch (p.value.header.type) {
                case clap_glue::abi::EVENT_PARAM_VALUE:
                    s += "v" + std::to_string(p.value.param_id) + "=" + short_text(p.value.value);
                    break;
                case clap_glue::abi::EVENT_PARAM_GESTURE_BEGIN: s += "b" + std::to_string(p.gesture.param_id); break;
                case clap_glue::abi::EVENT_PARAM_GESTURE_END: s += "e" + std::to_string(p.gesture.param_id); break;
                default: s += "?"; break;
            }
        }
        return s;
    }

    static std::string short_text(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }

private:
    static bool push(const clap_glue::abi::OutputEvents* l, const clap_glue::abi::EventHeader* e) {
        auto* self = static_cast<HostOutput*>(l->ctx);
        if (self->refusing_ || e == nullptr) return false;
        Pushed p;
        if (e->type == clap_glue::abi::EVENT_PARAM_VALUE) {
            std::memcpy(&p.value, e, sizeof p.value);
        } else {
            std::memcpy(&p.gesture, e, sizeof p.gesture);
            p.value.header = p.gesture.header;
        }
        self->events_.push_back(p);
        return true;
    }

    std::vector<Pushed> events_;
    bool refusing_ = false;
    clap_glue::abi::OutputEvents list_{this, &push};
};

}  // namespace velloquine_clap_testing
