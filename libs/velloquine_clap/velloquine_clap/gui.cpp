/*
 * Converts between the pixel sizes a host proposes and the zoom the editor is shown at. snap
 * divides by the display scale to pick a zoom, then size_at multiplies base, zoom and scale into
 * whole pixels, so the reported size follows from the zoom and not from the proposal. The other
 * functions are stateless helpers for resize hints, badge text and the window check.
 */
#include "velloquine_clap/gui.hpp"

#include <cstring>
#include <limits>

#include "base/numeric.hpp"
#include "build_info.hpp"
#include "velloquine_host_native/zoom.hpp"

namespace velloquine_clap::gui {

namespace abi = clap_glue::abi;

namespace {

// One side at a zoom and scale: the f32 product first, then the scale; at scale 1 the
// result is base × zoom exactly.
std::uint32_t scaled_side(float side, float zoom, double scale) {
    // A side of 800 at zoom 1.5 and scale 1.25 gives 1200, then 1500.
    const double v = static_cast<double>(side * zoom) * scale;
    // Settled before narrowing: a product beyond f32's range has no f32 to round.
    if (!(v > 0.0)) return 0;
    // A product that overflowed to infinity ends here too.
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return base::numeric::round_u32(static_cast<float>(v));
}

}  // namespace

Size size_at(BaseSize base, float zoom, double scale) {
    return Size{scaled_side(base.width, zoom, scale), scaled_side(base.height, zoom, scale)};
}

Snapped snap(std::uint32_t width, std::uint32_t height, BaseSize base, double scale) {
    // The zoom is chosen in unscaled units: 1600 host pixels at scale 2 count as 800.
    const float zoom =
        velloquine_host_native::zoom::zoom_for_size(base.width, base.height, width / scale, height / scale);
    return Snapped{zoom, size_at(base, zoom, scale)};
}

abi::GuiResizeHints resize_hints(BaseSize base) {
    abi::GuiResizeHints hints{};
    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;
    hints.preserve_aspect_ratio = true;
    hints.aspect_ratio_width = base::numeric::round_u32(base.width);
    hints.aspect_ratio_height = base::numeric::round_u32(base.height);
    return hints;
}

std::string badge(std::string_view version, std::string_view revision, std::string_view time) {
    std::string text = "v";
    text.append(version).append(" ").append(revision).append(" ").append(time);
    return text;
}

std::string build_badge(std::string_view version) {
    return badge(version, LUMINTROPE_BUILD_REVISION, LUMINTROPE_BUILD_TIME);
}

bool is_api_supported(const char* api, bool is_floating) {
    // The null test comes first because strcmp must not be given a null pointer.
    return api != nullptr && !is_floating && std::strcmp(api, abi::WINDOW_API_X11) == 0;
}

}  // namespace velloquine_clap::gui
