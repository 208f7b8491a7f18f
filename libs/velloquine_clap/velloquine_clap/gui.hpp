#pragma once
// Sizing the embedded editor. The editor is only ever shown at one of the zoom steps of
// its base (layout) size, so every size a host proposes is snapped to a step, and the
// size the host is told is always base size × zoom.

#include <cstdint>
#include <string>
#include <string_view>

#include "clap_glue/abi.hpp"

namespace velloquine_clap::gui {

// The editor's logical size at zoom 1.
struct BaseSize {
    float width = 0.0f;
    float height = 0.0f;
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Snapped {
    float zoom = 1.0f;
    Size size;
    bool operator==(const Snapped&) const = default;
};

// The editor's size in host pixels at a zoom and display scale: base × zoom (in f32),
// then × scale, rounded half away from zero and kept within u32 (as snap sizes a step).
Size size_at(BaseSize base, float zoom, double scale = 1.0);

// The zoom step that best fits a proposed size in host pixels at a display scale, and
// the size that step gives (base × zoom × scale).
Snapped snap(std::uint32_t width, std::uint32_t height, BaseSize base, double scale);

// Free resizing in both directions, keeping the base size's aspect ratio (the base size
// rounded to whole pixels).
clap_glue::abi::GuiResizeHints resize_hints(BaseSize base);

// The build badge the editor shows: "v<version> <revision> <HH:MM>".
std::string badge(std::string_view version, std::string_view revision, std::string_view time);
// The badge of this build: its source revision and the time of day it was configured.
std::string build_badge(std::string_view version);

// Only an embedded X11 window is offered.
bool is_api_supported(const char* api, bool is_floating);

}  // namespace velloquine_clap::gui
