#include "velloquine_core/layout.hpp"

#include <limits>

namespace velloquine_core::layout {

std::string_view kind_name(KindCode code) {
    switch (code) {
        case KindCode::Knob: return "knob";
        case KindCode::Fader: return "fader";
        case KindCode::Selector: return "selector";
        case KindCode::Toggle: return "toggle";
        case KindCode::Button: return "button";
        case KindCode::Dropdown: return "dropdown";
        case KindCode::Preset: return "preset";
        case KindCode::Action: return "action";
        case KindCode::Scope: return "scope";
        case KindCode::Meter: return "meter";
        case KindCode::Canvas: return "canvas";
        case KindCode::Radio: return "radio";
        case KindCode::Tab: return "tab";
    }
    // A code outside the table comes only from a corrupt cast.
    return "unknown";
}

bool operator==(const ControlKind& a, const ControlKind& b) {
    if (a.code != b.code) return false;
    if (a.code != KindCode::Radio && a.code != KindCode::Tab) return true;
    return a.group == b.group && a.option == b.option;
}

std::optional<std::uint16_t> Layout::page_group(std::string_view name) const {
    for (std::size_t i = 0; i < page_groups.size(); ++i) {
        if (page_groups[i].name != name) continue;
        if (i > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
        return static_cast<std::uint16_t>(i);
    }
    return std::nullopt;
}

}  // namespace velloquine_core::layout
