/*
 * Turns queued damage rectangles into finished pixels. State changes queue device rectangles;
 * render lets prepare drop stale crops and merge damage, cuts missing crops of the shown pages,
 * then composes each rectangle in a scratch buffer and copies it to the target. Within a rectangle
 * the layers go down in a fixed order: faceplate, page crops, controls, badge, overlay stack, top
 * overlay. Scale, frame, regions and crops belong together: set_frame derives the frame and
 * regions from the scale, and crops are cut to those regions, so a new scale discards them.
 */
#include "velloquine_core/compositor.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine_core/assets.hpp"
#include "velloquine_core/text.hpp"

namespace velloquine_core::compositor {

namespace {

using base::error::check;
using base::error::check_index;
using base::error::fail;
using geom::PixelRect;

// Page backgrounds that cannot be had yet are stood in for by the faceplate's own colour.
constexpr draw::Colour PAGE_FALLBACK = draw::Colour::rgba8(32, 32, 36, 255);
constexpr draw::Colour BADGE_BOX = draw::Colour::rgba8(0, 0, 0, 200);
constexpr draw::Colour BADGE_TEXT = draw::Colour::rgba8(230, 230, 230, 255);
// Logical units, as are the margin and x below; the transform applies the device scale when the
// badge is drawn.
constexpr float BADGE_DOT = 1.5f;
constexpr float BADGE_MARGIN = 3.0f;
constexpr float BADGE_X = 4.0f;

// A side of the frame at a scale: at least one pixel, NaN giving one, saturating.
std::uint32_t frame_side(float logical, float scale) { return std::max(1u, base::numeric::round_u32(logical * scale)); }

// The rectangle one pixel smaller on every side, when there is one; an edge at the end of
// the i32 range has no inner neighbour, and such a rectangle hides nothing.
std::optional<PixelRect> shrunk(const PixelRect& r) {
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    // A side under 3 would leave nothing, or wrap below zero, after losing 2. A 3 by 3 box at (0,
    // 0) gives 1 by 1 at (1, 1).
    if (r.w < 3 || r.h < 3 || r.x == top || r.y == top) return std::nullopt;
    return PixelRect{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
}

// The fields start 16 bits apart and overlap once a value needs more bits, so different rectangles
// can share a term.
std::uint64_t mark_term(const PixelRect& r) {
    // x and y sign-extend to 64 bits, then shift as unsigned values.
    const auto x = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.x));
    const auto y = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.y));
    const auto w = static_cast<std::uint64_t>(r.w);
    const auto h = static_cast<std::uint64_t>(r.h);
    return x ^ (y << 16) ^ (w << 32) ^ (h << 48);
}

// A larger image passes too: rows are then read from its top-left corner, and the unchecked row
// copies depend on this test.
bool covers(const draw::Pixmap& image, std::pair<std::uint32_t, std::uint32_t> frame) {
    return image.width() >= frame.first && image.height() >= frame.second;
}

}  // namespace

geom::Rect badge_area(std::size_t characters, float height) {
    // A character advances four dots, without the gap after the last. Four characters give 15
    // dots, 22.5 wide, in a box 28.5 by 13.5 whose bottom lies 4 above the faceplate's. Zero is
    // split off because the formula would give -1.5.
    const float text_width = characters == 0 ? 0.0f : (4.0f * static_cast<float>(characters) - 1.0f) * BADGE_DOT;
    return {BADGE_X, height - 17.5f, 2.0f * BADGE_MARGIN + text_width, 5.0f * BADGE_DOT + 2.0f * BADGE_MARGIN};
}

Compositor Compositor::with_widgets(const layout::Layout& layout,
                                    std::vector<std::unique_ptr<widget::Widget>> widgets) {
    return Compositor(layout, std::move(widgets));
}

// Only a pointer to the layout is kept, so the layout must outlive the compositor.
Compositor::Compositor(const layout::Layout& layout, std::vector<std::unique_ptr<widget::Widget>> widgets)
    : widgets_(std::move(widgets)), layout_(&layout) {
    check(widgets_.size() == layout.controls.size(), "one widget per control is required");
    shown_.assign(layout.page_groups.size(), 0);
    crops_.resize(layout.page_groups.size());
    for (std::size_t g = 0; g < layout.page_groups.size(); ++g) crops_[g].resize(layout.page_groups[g].pages.size());
    // Comes before damage_all, which queues a rectangle of the frame's size.
    set_frame(1.0f);
    damage_all();
}

Compositor::~Compositor() = default;

void Compositor::set_frame(float scale) {
    // Stored first because device() below reads it.
    scale_ = scale;
    frame_ = {frame_side(layout_->size[0], scale), frame_side(layout_->size[1], scale)};
    regions_.clear();
    for (const layout::PageGroup& group : layout_->page_groups) {
        const PixelRect clip = device(group.region).clip_to(frame_.first, frame_.second);
        // An empty region still takes an entry, so regions_ stays index-aligned with page_groups,
        // shown_ and crops_.
        regions_.push_back(clip.empty() ? std::nullopt : std::optional<PixelRect>(clip));
    }
}

void Compositor::damage(const PixelRect& rect) {
    const PixelRect clip = rect.clip_to(frame_.first, frame_.second);
    if (clip.empty()) return;
    for (const PixelRect& queued : damage_rects_) {
        if (clip.inside(queued)) return;
    }
    // With {0,0,10,10} and {20,0,5,5} queued, adding {0,0,30,10} removes both and leaves one
    // rectangle.
    std::erase_if(damage_rects_, [&](const PixelRect& queued) { return queued.inside(clip); });
    damage_rects_.push_back(clip);
}

void Compositor::damage_all() {
    damage_rects_.clear();
    damage_rects_.push_back(PixelRect{0, 0, frame_.first, frame_.second});
}

std::pair<std::uint64_t, std::uint64_t> Compositor::damage_mark() const {
    std::uint64_t f = 0;
    // Order counts, and overflow simply wraps: terms 1 then 2 give 33, 2 then 1 give 63.
    for (const PixelRect& r : damage_rects_) f = f * 31 + mark_term(r);
    return {damage_rects_.size(), f};
}

PixelRect Compositor::control_rect(layout::ControlId id) const {
    check_index(id, layout_->controls.size());
    return device(layout_->controls[id].rect);
}

// Skipping a hidden control works because taking an overlay away damages its whole rect(), which
// redraws the control then; an overlay's opaque area must therefore lie inside its rect(). Each
// overlay is tested alone, so a control hidden only by two together is still queued.
void Compositor::damage_control(layout::ControlId id) {
    const PixelRect c = control_rect(id);
    const auto hides = [&](const std::unique_ptr<Overlay>& overlay) {
        const auto opaque = overlay->opaque();
        if (!opaque) return false;
        // Edge pixels of a scaled rectangle may be covered only in part, so they don't count as
        // hiding. An opaque box {10,10,50,50} hides controls within {11,11,48,48}; one starting at
        // x = 10 is still damaged.
        const auto inner = shrunk(device(*opaque));
        return inner && c.inside(*inner);
    };
    for (const auto& overlay : overlays_) {
        if (hides(overlay)) return;
    }
    if (top_ && hides(top_)) return;
    damage(c);
}

bool Compositor::will_draw(layout::ControlId id) const {
    // Goes first because it checks the id before the next line indexes with it.
    const PixelRect c = control_rect(id);
    if (!layout::is_shown(layout_->controls[id], shown_)) return false;
    // Tests the damage itself, not the one-pixel ring compose adds. A control touching only the
    // ring is drawn into scratch, but its rectangle gets no target pixels.
    return std::any_of(damage_rects_.begin(), damage_rects_.end(), [&](const PixelRect& d) { return c.meets(d); });
}

void Compositor::push_overlay(std::unique_ptr<Overlay> overlay) {
    check(overlay != nullptr, "an overlay is required");
    // Measured before the move, which leaves the pointer null.
    const PixelRect r = device(overlay->rect());
    overlays_.push_back(std::move(overlay));
    damage(r);
}

void Compositor::pop_overlay() {
    if (overlays_.empty()) return;
    std::unique_ptr<Overlay> old = std::move(overlays_.back());
    overlays_.pop_back();
    // Uses rect() as it is now; an overlay that moved while on the stack needs its earlier place
    // damaged separately.
    damage(device(old->rect()));
}

void Compositor::set_overlays(std::vector<std::unique_ptr<Overlay>> overlays) {
    // The whole list is checked before the exchange, so a null cannot reach the stack.
    for (const auto& overlay : overlays) check(overlay != nullptr, "an overlay is required");
    std::vector<std::unique_ptr<Overlay>> old = std::exchange(overlays_, std::move(overlays));
    for (const auto& overlay : old) damage(device(overlay->rect()));
    for (const auto& overlay : overlays_) damage(device(overlay->rect()));
}

void Compositor::set_top(std::unique_ptr<Overlay> overlay) {
    std::unique_ptr<Overlay> old = std::exchange(top_, std::move(overlay));
    if (old) damage(device(old->rect()));
    if (top_) damage(device(top_->rect()));
}

void Compositor::show_page(std::uint16_t group, std::uint16_t page) {
    check_index(group, layout_->page_groups.size());
    const layout::PageGroup& g = layout_->page_groups[group];
    if (page >= g.pages.size()) {
        fail("page group " + std::string(g.name) + " has no page " + std::to_string(page));
    }
    // Runs after the page check, so a bad page number stops even when nothing would change.
    if (shown_[group] == page) return;
    shown_[group] = page;
    // Only the region is damaged, so controls that come and go with a page need to lie inside it.
    // The previous page's crop stays cached for a return to it.
    damage(device(g.region));
}

void Compositor::set_scale(float scale) {
    // Compose sizes its row copies by the regions, so crops cut for the old regions would no
    // longer fit the new ones.
    for (auto& slots : crops_) {
        for (auto& slot : slots) slot.reset();
    }
    set_frame(scale);
    damage_all();
}

// Reads the current text, so it may be called only while a badge is set.
geom::Rect Compositor::badge_rect() const { return badge_area(text::length(*badge_), layout_->size[1]); }

void Compositor::set_badge(std::optional<std::string_view> badge) {
    if (!badge && !badge_) return;
    if (badge && badge_ && *badge == *badge_) return;
    // Must run before the assignment, while badge_rect still measures the old text.
    if (badge_) damage(device(badge_rect()));
    badge_ = badge ? std::optional<std::string>(std::string(*badge)) : std::nullopt;
    if (badge_) damage(device(badge_rect()));
}

// The pointer leads into the cache: it goes stale when prepare or set_scale drops the crop.
const Crop* Compositor::crop(std::uint16_t group, std::uint16_t page) const {
    check_index(group, crops_.size());
    check_index(page, crops_[group].size());
    const auto& slot = crops_[group][page];
    return slot ? &*slot : nullptr;
}

void Compositor::prepare() {
    // The store stays borrowed for reading through the whole step.
    const auto store = assets::STORE.borrow();
    const std::uint64_t generation = store->generation;
    for (std::size_t g = 0; g < crops_.size(); ++g) {
        for (std::size_t p = 0; p < crops_[g].size(); ++p) {
            auto& slot = crops_[g][p];
            // A crop marked with generation 3 stays while the store is at 3 and goes at 4. Hidden
            // pages lose theirs too, but only a shown page queues a redraw.
            if (!slot || !slot->provisional || *slot->provisional == generation) continue;
            slot.reset();
            // The region goes in as it is: its picture changes even where damage is queued.
            if (p == shown_[g] && regions_[g]) damage_rects_.push_back(*regions_[g]);
        }
    }

    const std::size_t n = overlays_.size() + (top_ ? 1 : 0);
    if (n == 0 || damage_rects_.size() < 2) return;
    bool merged = true;
    // Compose draws an overlay again for every rectangle it meets, so one box saves repeated
    // draws. Damage {0,0,10,10} and {40,0,10,10} under an overlay at {5,0,40,20} becomes
    // {0,0,50,10}. A grown box may meet a further overlay, hence the repeat; each merge shortens
    // the list, so the loop ends.
    while (merged && damage_rects_.size() >= 2) {
        merged = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Overlay* overlay = i < overlays_.size() ? overlays_[i].get() : top_.get();
            if (!overlay) fail("the top overlay");
            const PixelRect r = device(overlay->rect());
            std::size_t met = 0;
            PixelRect box;
            for (const PixelRect& d : damage_rects_) {
                if (!d.meets(r)) continue;
                box = met++ == 0 ? d : box.bounding_box(d);
            }
            if (met < 2) continue;
            // The parts must go first: if one contained the others, damage(box) would find the box
            // already queued and return, leaving them all in place and the loop without an end.
            std::erase_if(damage_rects_, [&](const PixelRect& d) { return d.meets(r); });
            damage(box);
            merged = true;
        }
    }
}

draw::PixmapView Compositor::working(std::uint32_t w, std::uint32_t h) {
    // Compose must have grown scratch_ already. The span can be longer than this rectangle needs,
    // after an earlier, larger one.
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(scratch_.data()), scratch_.size() * 4);
    auto view = draw::PixmapView::wrap(bytes, w, h);
    if (!view) fail("damage rects are non-empty");
    return *view;
}

void Compositor::cut_crop(std::size_t g) {
    const layout::PageGroup& group = layout_->page_groups[g];
    const std::uint16_t p = shown_[g];
    // Every page's preferred image is asked for, so a named store can fetch them all.
    for (const raster::RasterSpec& page : group.pages) raster::EmbeddedRaster(page, PAGE_FALLBACK).want(scale_);
    raster::EmbeddedRaster source(group.pages[p], PAGE_FALLBACK);
    if (!regions_[g]) fail("a page group's region is on the faceplate");
    const PixelRect clip = *regions_[g];
    auto pixels = draw::Pixmap::make(clip.w, clip.h);
    if (!pixels) fail("a page group's region is not empty");
    const draw::Pixmap& image = source.faceplate(scale_);
    if (!covers(image, frame_)) fail("page image must cover the frame");
    const std::size_t row_bytes = std::size_t{clip.w} * 4;
    // Page images span the whole frame, so the region's position is the source offset: for a
    // region at (20, 30), crop row 0 comes from image row 30, starting at byte 80.
    for (std::uint32_t y = 0; y < clip.h; ++y) {
        const auto from = image.row(static_cast<std::uint32_t>(clip.y) + y);
        std::memcpy(pixels->row(y).data(), from.data() + std::size_t(clip.x) * 4, row_bytes);
    }
    std::optional<std::uint64_t> mark;
    // A final image gets no mark, and prepare leaves unmarked crops alone.
    if (source.provisional(scale_)) mark = assets::STORE.borrow()->generation;
    crops_[g][p] = Crop{std::move(*pixels), mark};
}

const std::vector<PixelRect>& Compositor::render(draw::PixmapView target, raster::RasterSource& source,
                                                 std::span<const widget::ControlState> states) {
    check(target.width() == frame_.first && target.height() == frame_.second,
          "render target must match Compositor::frame_size()");
    check(states.size() == widgets_.size(), "one state per control");
    // Cleared before the early return, so a render without damage answers an empty list.
    rendered_.clear();
    prepare();
    if (damage_rects_.empty()) return rendered_;

    // Hidden pages wait until they are shown, but every group's shown page is cut, even where no
    // damage meets it.
    for (std::size_t g = 0; g < crops_.size(); ++g) {
        if (!crops_[g][shown_[g]]) cut_crop(g);
    }
    const draw::Pixmap& faceplate = source.faceplate(scale_);
    if (!covers(faceplate, frame_)) fail("faceplate image must cover the frame");

    // The queued list becomes the drawn one; both keep their storage for the next frame.
    rendered_.swap(damage_rects_);
    damage_rects_.clear();
    // Rectangles may overlap: each is rebuilt from the faceplate up, so translucent layers are not
    // blended twice on shared pixels.
    for (const PixelRect& d : rendered_) compose(d, target, faceplate, states);
    return rendered_;
}

void Compositor::compose(const PixelRect& d, draw::PixmapView target, const draw::Pixmap& faceplate,
                         std::span<const widget::ControlState> states) {
    // The working rectangle: d with a ring of one pixel, so that anti-aliased edges and
    // filters near d's border see their true neighbours.
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{d.x} - 1, 0);
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{d.y} - 1, 0);
    // Summed in 64 bits, since x + w + 1 may not fit in 32. In a 100 by 100 frame, d {0,10,20,5}
    // gives g {0,9,21,7}: no ring is added beyond the frame's edge.
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{d.x} + d.w + 1, frame_.first);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{d.y} + d.h + 1, frame_.second);
    if (x1 <= x0 || y1 <= y0) fail("damage is on the frame");
    const PixelRect g{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                      static_cast<std::uint32_t>(y1 - y0)};
    const std::size_t pixels = std::size_t{g.w} * g.h;
    if (scratch_.size() < pixels) scratch_.resize(pixels, 0);
    // Taken after the resize, which may move the buffer; scratch_ must not grow again while this
    // pointer is in use.
    auto* work = reinterpret_cast<std::uint8_t*>(scratch_.data());
    const std::size_t stride = std::size_t{g.w} * 4;
    // Maps frame coordinates to scratch bytes; the point must lie in g, or the unsigned offsets
    // wrap.
    const auto at = [&](std::int32_t x, std::int32_t y) {
        return work + std::size_t(y - g.y) * stride + std::size_t(x - g.x) * 4;
    };

    // Fills all of g, covering what the previous rectangle left in the buffer.
    for (std::uint32_t y = 0; y < g.h; ++y) {
        const auto from = faceplate.row(static_cast<std::uint32_t>(g.y) + y);
        std::memcpy(work + y * stride, from.data() + std::size_t(g.x) * 4, stride);
    }

    // A crop replaces the faceplate rather than blending with it, and is addressed relative to its
    // region. With the region at (20, 30) and g at (25, 28), copying starts at (25, 30) from crop
    // row 0, byte 20.
    for (std::size_t gi = 0; gi < crops_.size(); ++gi) {
        const auto& region = regions_[gi];
        const auto& crop = crops_[gi][shown_[gi]];
        if (!region || !crop || !region->meets(g)) continue;
        const PixelRect part = region->intersection(g);
        const std::size_t bytes = std::size_t{part.w} * 4;
        for (std::uint32_t y = 0; y < part.h; ++y) {
            const std::int32_t fy = part.y + static_cast<std::int32_t>(y);
            const auto from = crop->pixels.row(static_cast<std::uint32_t>(fy - region->y));
            std::memcpy(at(part.x, fy), from.data() + std::size_t(part.x - region->x) * 4, bytes);
        }
    }

    // Scales logical units to device pixels, then moves g's corner to the scratch origin: at scale
    // 2 with g.x = 30, logical x 20 lands at 10.
    const draw::Transform transform{scale_, 0.0f, 0.0f, scale_, -static_cast<float>(g.x), -static_cast<float>(g.y)};
    const auto& controls = layout_->controls;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const layout::ControlSpec& control = controls[i];
        if (!layout::is_shown(control, shown_)) continue;
        const PixelRect c = device(control.rect);
        if (!c.meets(g)) continue;
        // Widgets go by position in the layout but states by id, and control_rect indexes controls
        // by id, so ids must match positions.
        check_index(control.id, states.size());
        const widget::ControlState& state = states[control.id];
        widget::Widget& look = *widgets_[i];
        // A widget that draws its own dimmed look is left out, or it would be dimmed twice.
        const bool faded = state.dimmed && !look.draws_dimmed();
        const PixelRect part = c.intersection(g);
        const std::size_t bytes = std::size_t{part.w} * 4;
        // Fading needs the pixels from before the draw. Only the control's rectangle is kept, so
        // anything a widget paints outside it is not faded.
        if (faded) {
            const std::size_t need = std::size_t{part.w} * part.h;
            if (saved_.size() < need) saved_.resize(need, 0);
            auto* keep = reinterpret_cast<std::uint8_t*>(saved_.data());
            for (std::uint32_t y = 0; y < part.h; ++y) {
                std::memcpy(keep + y * bytes, at(part.x, part.y + static_cast<std::int32_t>(y)), bytes);
            }
        }
        look.draw(working(g.w, g.h), control.rect, transform, state);
        if (faded) {
            // Channel-blind: all four premultiplied bytes take the same weights.
            const auto* keep = reinterpret_cast<const std::uint8_t*>(saved_.data());
            for (std::uint32_t y = 0; y < part.h; ++y) {
                std::uint8_t* row = at(part.x, part.y + static_cast<std::int32_t>(y));
                const std::uint8_t* before = keep + y * bytes;
                // The weights add up to 256 and 128 rounds, so the result fits a byte and an
                // untouched pixel keeps its value. Before 200 and drawn 100 give 41128 >> 8 = 160,
                // about 60% of the old pixel.
                for (std::size_t k = 0; k < bytes; ++k) {
                    row[k] =
                        static_cast<std::uint8_t>((unsigned{before[k]} * 154u + unsigned{row[k]} * 102u + 128u) >> 8);
                }
            }
        }
    }

    const draw::PixmapView view = working(g.w, g.h);
    // Lies above the controls but below the overlays, which may cover it.
    if (badge_) {
        const geom::Rect area = badge_rect();
        if (device(area).meets(g)) {
            draw::fill_rect(view, area, draw::Paint::solid(BADGE_BOX), transform);
            text::draw(view, *badge_, BADGE_TEXT, transform, BADGE_X + BADGE_MARGIN, area.y + BADGE_MARGIN, BADGE_DOT);
        }
    }
    for (const auto& overlay : overlays_) {
        if (device(overlay->rect()).meets(g)) overlay->draw(view, transform);
    }
    if (top_ && device(top_->rect()).meets(g)) top_->draw(view, transform);

    // Only d reaches the target; the ring was composed for its neighbours' sake.
    const std::size_t bytes = std::size_t{d.w} * 4;
    // Queued rectangles were clipped to the frame by damage, damage_all or set_frame's regions,
    // and render matched the target to the frame, so these rows exist in both buffers.
    for (std::uint32_t y = 0; y < d.h; ++y) {
        const std::int32_t fy = d.y + static_cast<std::int32_t>(y);
        std::memcpy(target.row(static_cast<std::uint32_t>(fy)).data() + std::size_t(d.x) * 4, at(d.x, fy), bytes);
    }
}

}  // namespace velloquine_core::compositor
