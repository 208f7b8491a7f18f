/*
 * Answers lookups over a layout's controls: which page group has a name, which controls form a
 * radio group or tab row, and which shown control lies under a point. is_shown is the one rule for
 * visibility, used by hit testing here and by the gesture recogniser when pages change.
 */
#include "velloquine_core/layout.hpp"

#include <algorithm>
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
    // Group and option are compared only for radios and tabs; for other kinds the code alone
    // decides.
    if (a.code != KindCode::Radio && a.code != KindCode::Tab) return true;
    return a.group == b.group && a.option == b.option;
}

// The first group with the name wins when names repeat. An index above 65535 gives no result
// rather than a truncated one.
std::optional<std::uint16_t> Layout::page_group(std::string_view name) const {
    for (std::size_t i = 0; i < page_groups.size(); ++i) {
        if (page_groups[i].name != name) continue;
        if (i > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
        return static_cast<std::uint16_t>(i);
    }
    return std::nullopt;
}

bool is_shown(const ControlSpec& control, std::span<const std::uint16_t> shown) {
    if (!control.page) return true;
    const std::uint16_t group = control.page->group;
    // A group with no entry in shown counts as being on page 0, so an empty list shows the first
    // page of each group.
    const std::uint16_t current = group < shown.size() ? shown[group] : 0;
    return current == control.page->page;
}

namespace {

std::vector<const ControlSpec*> listing(std::span<const ControlSpec> controls, KindCode code, std::string_view group) {
    std::vector<const ControlSpec*> found;
    for (const ControlSpec& control : controls) {
        if (control.kind.code == code && control.kind.group == group) found.push_back(&control);
    }
    // Ordered by option; the stable sort keeps controls with equal options in layout order. The
    // pointers refer into controls and last only as long as its elements stay in place.
    std::stable_sort(found.begin(), found.end(),
                     [](const ControlSpec* a, const ControlSpec* b) { return a->kind.option < b->kind.option; });
    return found;
}

}  // namespace

std::vector<const ControlSpec*> Layout::radio_group(std::string_view name) const {
    return listing(controls, KindCode::Radio, name);
}

std::vector<const ControlSpec*> Layout::tabs(std::uint16_t group) const {
    if (group >= page_groups.size()) return {};
    return listing(controls, KindCode::Tab, page_groups[group].name);
}

std::optional<ControlId> Layout::hit_test_shown(std::span<const std::uint16_t> shown, float x, float y) const {
    // Runs from the last control to the first, so where rectangles overlap the later one takes the
    // hit. An empty layout skips the loop.
    for (std::size_t i = controls.size(); i-- > 0;) {
        const ControlSpec& control = controls[i];
        // Scopes and meters take no hits, so a control beneath one can still be found.
        if (control.kind.code == KindCode::Scope || control.kind.code == KindCode::Meter) continue;
        if (!is_shown(control, shown)) continue;
        const geom::Rect& r = control.rect;
        if (r.contains(x, y)) return control.id;
    }
    return std::nullopt;
}

}  // namespace velloquine_core::layout
