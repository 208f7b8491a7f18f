#pragma once
// The faceplate's description: every control with its rectangle, kind, name and optional
// skin, and the page groups (regions whose content follows a page choice). A product
// declares its layout as constant data; the toolkit only reads it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velloquine_core/geom.hpp"
#include "velloquine_core/raster.hpp"

namespace velloquine_core::layout {

// A control's index in the layout: the control at position i of the layout has id i, and
// every per-control table of the editor (bindings, widgets, display states) is indexed by it.
using ControlId = std::uint16_t;

// The most controls a layout holds: every id fits in 16 bits.
inline constexpr std::size_t MAX_CONTROLS = 65536;

// The sort of a control, as a 16-bit code.
enum class KindCode : std::uint16_t {
    Knob = 0,
    Fader = 1,
    Selector = 2,
    Toggle = 3,
    Button = 4,
    Dropdown = 5,
    Preset = 6,
    Action = 7,
    Scope = 8,
    Meter = 9,
    Canvas = 10,
    Radio = 11,
    Tab = 12,
};

// The word for a kind in messages and control identifiers ("knob", "radio", ...).
std::string_view kind_name(KindCode code);

// A kind code; radio and tab also carry a group name (the radio group, or the page group
// a tab switches) and an option index (the radio's position and plain value, or the tab's
// page). Other kinds have an empty group.
struct ControlKind {
    KindCode code = KindCode::Knob;
    std::string_view group;
    std::uint16_t option = 0;

    static constexpr ControlKind of(KindCode code) { return {code, {}, 0}; }
    static constexpr ControlKind radio(std::string_view group, std::uint16_t position) {
        return {KindCode::Radio, group, position};
    }
    static constexpr ControlKind tab(std::string_view page_group, std::uint16_t page) {
        return {KindCode::Tab, page_group, page};
    }

    std::string_view name() const { return kind_name(code); }

    // Equal codes, and for radio and tab also equal groups and options.
    friend bool operator==(const ControlKind& a, const ControlKind& b);
};

// Membership of one page of one page group.
struct PageRef {
    std::uint16_t group = 0;
    std::uint16_t page = 0;

    friend bool operator==(const PageRef&, const PageRef&) = default;
};

struct ControlSpec {
    geom::Rect rect;
    std::string_view name;                   // e.g. "amp_attack"; used in messages and identifiers
    const raster::SkinSpec* skin = nullptr;  // none: drawn with a vector look
    ControlKind kind;
    ControlId id = 0;             // equals the control's position in the layout
    std::optional<PageRef> page;  // none: always shown
};

struct PageGroup {
    std::string_view name;
    std::span<const raster::RasterSpec> pages;  // one full-faceplate background per page
    geom::Rect region;                          // the part of the faceplate the pages cover
};

// Whether a control is shown under the given shown pages (entry g is the page shown in
// page group g): a control without a page always is; a control of a page is shown when
// its group shows that page, a group without an entry showing page 0. The hit test, the
// gesture recogniser and the compositor all decide with this one rule.
bool is_shown(const ControlSpec& control, std::span<const std::uint16_t> shown);

struct Layout {
    std::span<const ControlSpec> controls;   // later controls lie above earlier ones
    std::span<const PageGroup> page_groups;  // position = 16-bit group index
    std::array<float, 2> size{};             // logical width and height

    // The index of the first page group bearing exactly that name; none when there is
    // none or its index does not fit in 16 bits.
    std::optional<std::uint16_t> page_group(std::string_view name) const;

    // The radio keys of a radio group, ordered by option index; keys with equal indices
    // keep their layout order. Used while bindings attach, so it may allocate.
    std::vector<const ControlSpec*> radio_group(std::string_view name) const;

    // The tabs that switch a page group, ordered by the page they show (equal pages keep
    // layout order); empty when the group index is past the last group.
    std::vector<const ControlSpec*> tabs(std::uint16_t group) const;

    // The topmost shown control whose rectangle holds the point (left and top edges in,
    // right and bottom edges out). Scopes and meters never take pointer input, so a
    // point over one reaches whatever lies below. A NaN coordinate hits nothing.
    // Allocates nothing: it runs on every pointer move.
    std::optional<ControlId> hit_test_shown(std::span<const std::uint16_t> shown, float x, float y) const;
};

}  // namespace velloquine_core::layout
