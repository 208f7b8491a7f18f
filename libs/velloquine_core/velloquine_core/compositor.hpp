#pragma once
// The compositor owns the editor's frame: one widget per control of the layout, the device
// rectangles waiting to be redrawn, the page shown in each page group, a stack of overlays
// above the controls, one top overlay (the tooltip), an optional corner badge and the
// device scale. Whoever changes pixels reports it as damage; `render` then composes only
// the damaged pixels (faceplate, shown page backgrounds, shown controls with dimmed ones
// faded, badge, overlays) and answers the rectangles it drew, which are all that need
// presenting. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_core/widget.hpp"

namespace velloquine_core::compositor {

// Something drawn above the controls: an open panel, or the tooltip as the top overlay.
class Overlay {
public:
    virtual ~Overlay() = default;
    // The logical rectangle it draws in. The compositor damages by it and redraws the
    // overlay only where damage meets it.
    virtual geom::Rect rect() const = 0;
    // Draws into `view` through `transform` (logical coordinates to the view's pixels).
    virtual void draw(draw::PixmapView view, const draw::Transform& transform) = 0;
    // A logical rectangle it covers completely with opaque pixels; controls hidden under it
    // need no redraw. None by default.
    virtual std::optional<geom::Rect> opaque() const { return std::nullopt; }
};

// The background of one page of a group at the current scale, cut to the group's clipped
// device region.
struct Crop {
    draw::Pixmap pixels;
    // The asset store's generation when the crop was cut from a provisional image; such a
    // crop is dropped (and its region redrawn) once the generation moves on.
    std::optional<std::uint64_t> provisional;
};

// The logical box of the corner badge for a text of `characters` characters on a
// faceplate `height` logical pixels tall: the pixel font at 1.5 a dot with a margin of 3.
geom::Rect badge_area(std::size_t characters, float height);

class Compositor {
public:
    // One widget per control, in control order; otherwise stops with "one widget per
    // control is required". Scale 1, page 0 of every group shown, the whole frame damaged.
    static Compositor with_widgets(const layout::Layout& layout, std::vector<std::unique_ptr<widget::Widget>> widgets);

    Compositor(Compositor&&) noexcept = default;
    Compositor& operator=(Compositor&&) noexcept = default;
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    ~Compositor();

    // The frame in device pixels; the target of `render` must have exactly this size.
    std::pair<std::uint32_t, std::uint32_t> frame_size() const { return frame_; }

    // Queues a device rectangle, clipped to the frame. Nothing happens when the clip is
    // empty or lies inside a queued rectangle; queued rectangles inside the new one go.
    // Rectangles that merely overlap both stay.
    void damage(const geom::PixelRect& rect);
    // The whole frame, and nothing else, becomes the damage.
    void damage_all();
    // The number of queued rectangles and a fingerprint of them, so a caller can tell
    // cheaply whether the damage changed; (0, 0) when nothing is queued.
    std::pair<std::uint64_t, std::uint64_t> damage_mark() const;
    // Queues the control's device rectangle unless an opaque overlay hides it. An id past
    // the layout is a programming error.
    void damage_control(layout::ControlId id);
    // Whether the next render redraws the control: it is shown and meets queued damage.
    bool will_draw(layout::ControlId id) const;

    // The overlay stack, bottom first; each operation damages what changes.
    void push_overlay(std::unique_ptr<Overlay> overlay);
    // Nothing when the stack is empty.
    void pop_overlay();
    void set_overlays(std::vector<std::unique_ptr<Overlay>> overlays);
    // The top overlay, drawn above the whole stack; null clears it.
    void set_top(std::unique_ptr<Overlay> overlay);

    // Shows a page of a page group and damages the group's region. A group past the
    // layout is a programming error; a page past the group stops with "page group {} has
    // no page {}".
    void show_page(std::uint16_t group, std::uint16_t page);
    // A new device scale (also when unchanged): every crop is dropped, the frame and the
    // regions are recomputed and the whole frame is damaged.
    void set_scale(float scale);
    // Sets or clears the corner badge, damaging the old and the new box.
    void set_badge(std::optional<std::string_view> badge);

    // The first step of a render: drops stale provisional crops (queueing their regions)
    // and merges the damage under each overlay into one box. Callers may run it before
    // damage_mark and will_draw so those see the final list; render runs it again.
    void prepare();

    // Composes the queued damage into `target` (exactly frame_size()) from the faceplate
    // `source` (its image at the current scale must cover the frame) and one state per
    // control, indexed by control id. Answers the rectangles drawn, in order; the list
    // stays valid until the next call. Nothing is queued afterwards. A wrong target size
    // stops with "render target must match Compositor::frame_size()", a wrong state count
    // with "one state per control", both before anything is drawn.
    const std::vector<geom::PixelRect>& render(draw::PixmapView target, raster::RasterSource& source,
                                               std::span<const widget::ControlState> states);

    // Readers.
    float scale() const { return scale_; }
    const layout::Layout& layout() const { return *layout_; }
    // The shown page of every page group, by group index.
    std::span<const std::uint16_t> shown_pages() const { return shown_; }
    // The rectangles waiting for the next render.
    std::span<const geom::PixelRect> queued() const { return damage_rects_; }
    // What the last render drew.
    std::span<const geom::PixelRect> rendered() const { return rendered_; }
    const std::optional<std::string>& badge() const { return badge_; }
    // Each group's region in device pixels clipped to the frame; none when off the frame.
    std::span<const std::optional<geom::PixelRect>> regions() const { return regions_; }
    // The cached crop of a page, null when none is cut; out-of-range indices stop.
    const Crop* crop(std::uint16_t group, std::uint16_t page) const;
    std::size_t overlay_count() const { return overlays_.size(); }
    bool has_top() const { return top_ != nullptr; }
    // The working buffers' sizes in bytes (they only grow).
    std::size_t scratch_bytes() const { return scratch_.size() * 4; }
    std::size_t saved_bytes() const { return saved_.size() * 4; }

private:
    Compositor(const layout::Layout& layout, std::vector<std::unique_ptr<widget::Widget>> widgets);

    geom::PixelRect device(const geom::Rect& rect) const { return rect.to_physical(scale_); }
    geom::PixelRect control_rect(layout::ControlId id) const;
    geom::Rect badge_rect() const;
    void set_frame(float scale);
    void cut_crop(std::size_t group);
    void compose(const geom::PixelRect& d, draw::PixmapView target, const draw::Pixmap& faceplate,
                 std::span<const widget::ControlState> states);
    draw::PixmapView working(std::uint32_t w, std::uint32_t h);

    std::vector<std::unique_ptr<widget::Widget>> widgets_;
    std::vector<geom::PixelRect> damage_rects_;
    std::vector<geom::PixelRect> rendered_;
    // Pixels held as 32-bit words so the buffers stay 4-byte aligned for the rasteriser.
    std::vector<std::uint32_t> scratch_;
    std::vector<std::uint32_t> saved_;
    std::vector<std::unique_ptr<Overlay>> overlays_;
    std::vector<std::uint16_t> shown_;
    std::vector<std::optional<geom::PixelRect>> regions_;
    std::vector<std::vector<std::optional<Crop>>> crops_;
    std::optional<std::string> badge_;
    const layout::Layout* layout_;
    std::pair<std::uint32_t, std::uint32_t> frame_{1, 1};
    std::unique_ptr<Overlay> top_;
    float scale_ = 1.0f;
};

}  // namespace velloquine_core::compositor
