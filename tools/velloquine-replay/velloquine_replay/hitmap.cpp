#include "velloquine_replay/hitmap.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/numeric.hpp"
#include "velloquine_core/text.hpp"

namespace velloquine_replay::hitmap {

namespace {

using namespace velloquine_core;

// Where no image variant decodes: the editor's own placeholder colour.
constexpr draw::Colour FALLBACK = draw::Colour::rgba8(32, 32, 36, 255);
// How much of a hit pixel is the control's tint; the rest is the faceplate below.
constexpr float TINT = 0.7f;
// The largest picture side the seam can hold.
constexpr float MAX_SIDE = static_cast<float>(draw::MAX_SIDE);

// A page background cut to its group's region, copied row by row: both are the seam's
// pixels of the same format, so the bytes move as they are.
void paste_region(draw::PixmapView frame, const draw::Pixmap& page, const geom::Rect& region, float scale) {
    const geom::PixelRect r =
        region.to_physical(scale).clip_to(frame.width(), frame.height()).clip_to(page.width(), page.height());
    if (r.empty()) return;
    for (std::uint32_t y = 0; y < r.h; ++y) {
        const auto row = static_cast<std::uint32_t>(r.y) + y;
        const auto from = page.row(row).subspan(static_cast<std::size_t>(r.x) * 4, std::size_t{r.w} * 4);
        std::copy(from.begin(), from.end(), frame.row(row).begin() + static_cast<std::ptrdiff_t>(r.x) * 4);
    }
}

std::uint8_t mix(std::uint8_t below, float tint) {
    return static_cast<std::uint8_t>(base::numeric::round_u32((1.0f - TINT) * below + TINT * tint * 255.0f));
}

}  // namespace

draw::Colour colour_of(layout::ControlId id) {
    // Hue from the id, full-ish saturation and value, as straight RGB.
    const float hue = std::fmod(static_cast<float>(id) * 0.618034f, 1.0f) * 6.0f;
    const float s = 0.75f, v = 0.95f;
    const auto sector = base::numeric::to_i32(hue);
    const float f = hue - static_cast<float>(sector);
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    switch (sector) {
        case 0: return {v, t, p, 1.0f};
        case 1: return {q, v, p, 1.0f};
        case 2: return {p, v, t, 1.0f};
        case 3: return {p, q, v, 1.0f};
        case 4: return {t, p, v, 1.0f};
        default: return {v, p, q, 1.0f};
    }
}

base::result::Result<draw::Pixmap> render(const layout::Layout& layout, const raster::RasterSpec& faceplate,
                                          std::span<const std::uint16_t> shown, float scale) {
    if (!std::isfinite(scale) || !(scale > 0.0f)) return base::result::failure("the scale must be positive");
    if (!(layout.size[0] * scale < MAX_SIDE && layout.size[1] * scale < MAX_SIDE)) {
        return base::result::failure("the scale is too large for a picture");
    }
    raster::EmbeddedRaster source(faceplate, FALLBACK);
    const draw::Pixmap& background = source.faceplate(scale);
    std::optional<draw::Pixmap> made = draw::Pixmap::make(background.width(), background.height());
    if (!made) return base::result::failure("the picture is too large");
    draw::Pixmap frame = std::move(*made);
    std::copy(background.bytes().begin(), background.bytes().end(), frame.bytes().begin());

    // Every group shows its page, as the compositor cuts it (a group without an entry shows page 0).
    for (std::size_t g = 0; g < layout.page_groups.size(); ++g) {
        const layout::PageGroup& group = layout.page_groups[g];
        const std::size_t page = g < shown.size() ? shown[g] : 0;
        if (page >= group.pages.size()) continue;
        raster::EmbeddedRaster page_source(group.pages[page], FALLBACK);
        paste_region(frame.view(), page_source.faceplate(scale), group.region, scale);
    }

    // The layout's own hit test at every device pixel's centre, exactly as the pointer
    // would meet it. Per row it runs over the controls whose rows span that row's centre,
    // in layout order with their ids: the answer is the same as over the whole layout
    // (no other control can hold the point), at a fraction of the cost.
    std::vector<layout::ControlSpec> row_controls;
    row_controls.reserve(layout.controls.size());
    for (std::uint32_t y = 0; y < frame.height(); ++y) {
        const float ly = (static_cast<float>(y) + 0.5f) / scale;
        row_controls.clear();
        for (const layout::ControlSpec& control : layout.controls) {
            if (control.rect.y <= ly && ly < control.rect.y + control.rect.h) row_controls.push_back(control);
        }
        const layout::Layout row{row_controls, layout.page_groups, layout.size};
        for (std::uint32_t x = 0; x < frame.width(); ++x) {
            const float lx = (static_cast<float>(x) + 0.5f) / scale;
            const std::optional<layout::ControlId> hit = row.hit_test_shown(shown, lx, ly);
            if (!hit) continue;
            const draw::Colour c = colour_of(*hit);
            const draw::Rgba8 below = frame.pixel(x, y);
            frame.set_pixel(x, y, {mix(below.r, c.r), mix(below.g, c.g), mix(below.b, c.b), 255});
        }
    }

    // Each control that can be hit, labelled with its id in its top-left corner.
    const draw::Transform to_device = draw::Transform::scale(scale, scale);
    for (const layout::ControlSpec& control : layout.controls) {
        if (control.kind.code == layout::KindCode::Scope || control.kind.code == layout::KindCode::Meter) continue;
        if (!layout::is_shown(control, shown)) continue;
        const draw::Colour c = colour_of(control.id);
        const bool light = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b > 0.55f;
        const draw::Colour ink = light ? draw::Colour{0.0f, 0.0f, 0.0f, 1.0f} : draw::Colour{1.0f, 1.0f, 1.0f, 1.0f};
        text::draw(frame.view(), std::to_string(control.id), ink, to_device, control.rect.x + 1.0f,
                   control.rect.y + 1.0f, 2.0f);
    }
    return frame;
}

}  // namespace velloquine_replay::hitmap
