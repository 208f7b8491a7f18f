/*
 * Turns pointer, wheel and key input into a scroll offset, a hover, a selection and calls to the
 * pick callback, and paints rows and scroll bar from that same state. Drawing, hit testing and
 * scrolling all take their measurements from one geometry calculation, so what is shown and what
 * can be hit agree. A pointer choice takes a press and then a release on the same row, while Enter
 * picks the current selection at once. Dragging the thumb runs from press through move to release,
 * and hover stands still meanwhile.
 */
#include "velloquine/list.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/numeric.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_text/text.hpp"

namespace velloquine::list {

namespace draw = velloquine_core::draw;
namespace num = base::numeric;
namespace raw = velloquine_core::input::raw;
using panel::Reply;
using velloquine_core::geom::Rect;
using velloquine_core::input::NamedKey;

namespace {

// floor(x) as a row index: negative and NaN give 0, far beyond saturates.
std::size_t floor_index(float x) { return num::to_usize(std::floor(x)); }

}  // namespace

List::List(Rect rect, std::vector<std::string> items_, Pick pick_)
    : items(std::move(items_)), pick(std::move(pick_)), lettering(tooltip::Lettering::shared()), rect_(rect) {}

// The size check matters for lists smaller than their margins: a list 8 wide with a bar has a rows
// area of width -2, which is skipped here.
void List::fill(draw::PixmapView view, const Rect& rect, const theme::Rgba8& colour, const draw::Transform& transform) {
    if (!(std::isfinite(rect.w) && std::isfinite(rect.h)) || rect.w < 0.0f || rect.h < 0.0f) return;
    draw::fill_rect(view, rect, draw::Paint::solid(colour.colour()), transform);
}

// Computed afresh on every call from the rectangle, the row count and the scroll, so it follows
// rows an owner adds or removes. Without a bar the thumb fields stay 0, so callers test `bar`
// before using them.
Geometry List::geometry() const {
    const Rect& r = rect_;
    Geometry g;
    g.area_x = r.x + 1.0f;
    g.area_y = r.y + 3.0f;
    g.area_h = r.h - 6.0f;
    g.content = ROW * static_cast<float>(items.size());
    g.max_scroll = g.content - g.area_h;
    g.bar = g.max_scroll > 0.0f;
    g.area_w = g.bar ? r.w - 10.0f : r.w - 2.0f;
    g.track = Rect{r.x + r.w - BAR_INSET, r.y + 5.0f, BAR_WIDTH, g.area_h - 4.0f};
    if (g.bar) {
        const float v = g.area_h;
        // With h = 96 and 10 rows, v is 90, the content 180 and the maximum scroll 90: the thumb
        // is 90 * 86 / 180 = 43 long. At full scroll its top is y + 48 and its bottom y + 91,
        // exactly the end of the track.
        g.thumb_length = num::min(v - 4.0f, num::max(v * (v - 4.0f) / g.content, 16.0f));
        g.thumb_top = num::round(r.y + 5.0f + (v - 4.0f - g.thumb_length) * scroll / g.max_scroll);
        g.thumb_bottom = num::round(g.thumb_top + g.thumb_length);
    }
    return g;
}

// The bounds are half-open, and a NaN coordinate fails them, giving no row.
std::optional<std::size_t> List::row_at(float x, float y) const {
    const Rect& r = rect_;
    const Geometry g = geometry();
    const bool across = x >= r.x + 1.0f && x < r.x + r.w - 1.0f && (!g.bar || x < r.x + r.w - BAR_COLUMN);
    const bool down = y >= g.area_y && y < g.area_y + g.area_h;
    if (!across || !down) return std::nullopt;
    // A point 20 below the top of the area with the scroll at 36 gives 56 / 18 = 3.1, so row 3.
    const float at = std::floor((y - g.area_y + scroll) / ROW);
    // Checked as a float first: a raw conversion of a negative or NaN row is undefined.
    if (!(at >= 0.0f)) return std::nullopt;
    const std::size_t row = num::to_usize(at);
    // The empty space below the last row of a short list belongs to no row.
    if (row >= items.size()) return std::nullopt;
    return row;
}

// With the scroll at 27, row 1 starts 9 above the area, so its strip is the lower 9 pixels. The
// row is not checked against the row count.
std::optional<Rect> List::row_strip(std::size_t row) const {
    const Geometry g = geometry();
    const float top = g.area_y + ROW * static_cast<float>(row) - scroll;
    const float from = num::max(g.area_y, top);
    const float to = num::min(g.area_y + g.area_h, top + ROW);
    if (!(to > from)) return std::nullopt;
    return Rect{rect_.x + 1.0f, from, rect_.w - 2.0f, to - from};
}

std::uint8_t List::style(std::size_t row) const { return row < styles.size() ? styles[row] : STYLE_NORMAL; }

// A selection left over from a longer list is ignored here but not cleared.
std::optional<std::size_t> List::current() const {
    if (selected && *selected < items.size()) return selected;
    return std::nullopt;
}

void List::draw(draw::PixmapView view, const draw::Transform& transform) const {
    const theme::Theme& theme = theme::CURRENT;
    const Rect& r = rect_;
    const float s = transform.sx;
    const Geometry g = geometry();

    // Insets by half a view pixel so that the border stroke, centred on this outline, covers whole
    // pixels: at scale 2 the inset is 0.25 logical and the size shrinks by 0.5.
    const Rect body{r.x + 0.5f / s, r.y + 0.5f / s, r.w - 1.0f / s, r.h - 1.0f / s};
    const auto outline = velloquine_core::widget::rounded_rect(body, 3.0f);
    if (outline) draw::fill_path(view, *outline, draw::Paint::solid(theme.panel.colour()), transform);

    const float bottom = g.area_y + g.area_h;
    const auto metrics = lettering.face().line_metrics(tooltip::TEXT_SIZE);
    const float text_x = icon ? r.x + 33.0f : r.x + 9.0f;
    const velloquine_text::Clip clip{g.area_x, g.area_y, g.area_x + g.area_w, bottom};
    const auto mark = current();
    // Only visible rows are visited: a scroll of 27 starts at row 1, and the loop stops at the
    // first row whose top reaches the bottom of the area.
    for (std::size_t i = floor_index(scroll / ROW); i < items.size(); ++i) {
        const float top = g.area_y + ROW * static_cast<float>(i) - scroll;
        if (!(top < bottom)) break;
        const float from = num::max(g.area_y, top);
        const Rect strip{g.area_x, from, g.area_w, num::min(bottom, top + ROW) - from};
        // The selection wins over hover when both are on one row.
        if (mark == i) {
            fill(view, strip, theme.accent, transform);
        } else if (hover == i) {
            fill(view, strip, theme.hover, transform);
        }
        const theme::Rgba8& colour = style(i) == STYLE_DIM ? theme.text_dim : theme.text;
        // The icon painter is handed no clip, so a mark is drawn only when all of its 12 pixels,
        // from top + 3 to top + 15, lie inside the area. Labels are clipped instead.
        if (icon && top + 3.0f >= g.area_y && top + 15.0f <= bottom) {
            icon(view, Rect{r.x + 9.0f, top + 3.0f, 18.0f, 12.0f}, i, colour, transform);
        }
        const velloquine_text::TextStyle text_style{lettering.face(), colour.colour(), tooltip::TEXT_SIZE};
        // Centres the line in the row, with descent counted negative below the baseline: ascent 10
        // and descent -2 put the baseline at 13, so the text spans 3 to 15.
        const float baseline = top + (ROW + metrics.ascent + metrics.descent) / 2.0f;
        // Borrowed per label, so an icon painter may letter its marks too.
        lettering.text().borrow_mut()->draw_clipped(view, items[i], text_style, transform, text_x, baseline, clip);
    }

    if (g.bar) {
        fill(view, g.track, theme.track, transform);
        fill(view, Rect{r.x + r.w - BAR_INSET, g.thumb_top, BAR_WIDTH, g.thumb_bottom - g.thumb_top}, theme.thumb,
             transform);
    }

    // Stroked last so that it lies over the rows and the bar; the width 1 / s comes out as one
    // view pixel at any scale.
    if (outline) {
        draw::Stroke stroke;
        stroke.width = 1.0f / s;
        stroke.miter_limit = 4.0f;
        stroke.cap = draw::Cap::Butt;
        stroke.join = draw::Join::Miter;
        draw::stroke_path(view, *outline, stroke, draw::Paint::solid(theme.border.colour()), transform);
    }
}

panel::CursorKind List::cursor(float x, float y) const {
    return row_at(x, y) ? panel::CursorKind::PointingHand : panel::CursorKind::Arrow;
}

// The inset equals the corner radius, which keeps the see-through corners and the softened edge
// out of the rectangle reported as opaque.
std::optional<Rect> List::opaque() const {
    if (!(rect_.w > 6.0f && rect_.h > 6.0f)) return std::nullopt;
    return Rect{rect_.x + 3.0f, rect_.y + 3.0f, rect_.w - 6.0f, rect_.h - 6.0f};
}

// Only release and key receive the editor state, because only they can call the pick callback.
Reply List::input(const panel::Input& input, editor::EditorState& state) {
    return std::visit(
        [&](const auto& kind) -> Reply {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, raw::Press>) {
                return press(kind.position.x, kind.position.y);
            } else if constexpr (std::is_same_v<K, raw::Release>) {
                return release(kind.position.x, kind.position.y, state);
            } else if constexpr (std::is_same_v<K, raw::Move>) {
                return move(kind.position.x, kind.position.y);
            } else if constexpr (std::is_same_v<K, raw::Scroll>) {
                return wheel(kind.dy);
            } else if constexpr (std::is_same_v<K, raw::KeyInput>) {
                return key(kind, state);
            } else {
                return Reply::nothing();
            }
        },
        input.kind);
}

Reply List::press(float x, float y) {
    const Rect& r = rect_;
    const Geometry g = geometry();
    // The thumb is tested before the bar column because it lies inside it; otherwise a press on it
    // would page instead of starting a drag.
    if (g.bar && x >= r.x + r.w - BAR_INSET && x < r.x + r.w - (BAR_INSET - BAR_WIDTH) && y >= g.thumb_top &&
        y < g.thumb_bottom) {
        drag = ThumbDrag{y, scroll};
        return Reply::redraw();
    }
    if (g.bar && x >= r.x + r.w - BAR_COLUMN && x < r.x + r.w && y >= g.area_y && y < g.area_y + g.area_h) {
        // A page is one row less than the visible height, so a row's height of content stays in
        // view: 90 high moves by 72. The clamp range is valid because a bar implies a maximum
        // scroll above 0.
        const float page = g.area_h - ROW;
        const float to = y < g.thumb_top ? scroll - page : scroll + page;
        scroll = num::clamp(to, 0.0f, g.max_scroll);
        return Reply::redraw();
    }
    if (const auto row = row_at(x, y)) {
        pressed = row;
        // Selecting happens on the press already, so sliding off before the release leaves the row
        // selected but not picked.
        selected = row;
        return Reply::redraw();
    }
    pressed.reset();
    return Reply::nothing();
}

Reply List::release(float x, float y, editor::EditorState& state) {
    // A release that ends a drag never picks, even if the pointer has wandered over a row.
    if (drag) {
        drag.reset();
        return Reply::redraw();
    }
    // Cleared before the callback runs, so one press leads to at most one pick.
    const auto was = std::exchange(pressed, std::nullopt);
    if (was && row_at(x, y) == was && pick) return pick(*was, state);
    return Reply::nothing();
}

Reply List::move(float x, float y) {
    if (drag) {
        const Geometry g = geometry();
        // The drag maps thumb travel to scroll range: 86 of track less a thumb of 43 leaves 43
        // pixels for a scroll of 90, so 10 pixels down scroll by about 21. It is measured from the
        // press, so overshooting an end adds no drift. In a very low list the thumb fills the
        // track, and the floor of 1 avoids dividing by zero.
        const float travel = (g.area_h - 4.0f) - (g.thumb_bottom - g.thumb_top);
        const float to = drag->scroll + (y - drag->y) * g.max_scroll / num::max(travel, 1.0f);
        // A NaN pointer position would leave the scroll NaN for good.
        if (!std::isnan(to)) scroll = num::clamp(to, 0.0f, num::max(g.max_scroll, 0.0f));
        return Reply::redraw();
    }
    const auto now = row_at(x, y);
    if (now == hover) return Reply::nothing();
    const auto was = std::exchange(hover, now);
    // Only the row left and the row entered are redrawn; one that has scrolled out of view
    // contributes no strip.
    std::vector<Rect> rects;
    if (was) {
        if (const auto strip = row_strip(*was)) rects.push_back(*strip);
    }
    if (now) {
        if (const auto strip = row_strip(*now)) rects.push_back(*strip);
    }
    if (rects.empty()) return Reply::nothing();
    return Reply::damage(std::move(rects));
}

Reply List::wheel(float dy) {
    // A NaN delta would make the scroll NaN; infinite ones reach the top or the bottom.
    if (std::isnan(dy)) return Reply::nothing();
    const Geometry g = geometry();
    // One unit of dy is one row, positive towards the top. When all rows fit, the maximum scroll
    // can be negative, and raising it to 0 keeps the clamp bounds in order.
    const float to = num::clamp(scroll - dy * ROW, 0.0f, num::max(g.max_scroll, 0.0f));
    if (to == scroll) return Reply::nothing();
    scroll = to;
    return Reply::redraw();
}

Reply List::key(const raw::KeyInput& input, editor::EditorState& state) {
    // Refusing an empty list here also keeps `items.size() - 1` below from wrapping around.
    if (!input.pressed || items.empty()) return Reply::nothing();
    const auto* named = std::get_if<NamedKey>(&input.key.key);
    if (named == nullptr) return Reply::nothing();
    const auto at = current();
    if (*named == NamedKey::Enter) {
        if (at && pick) return pick(*at, state);
        return Reply::nothing();
    }
    const Geometry g = geometry();
    const std::size_t last = items.size() - 1;
    // Whole rows per page, 90 / 18 = 5, and at least 1 so that the page keys still move in a very
    // low list.
    const std::size_t page = std::max<std::size_t>(floor_index(g.area_h / ROW), 1);
    std::size_t row = 0;
    switch (*named) {
        case NamedKey::ArrowUp: row = at ? (*at == 0 ? 0 : *at - 1) : 0; break;
        case NamedKey::ArrowDown: row = at ? std::min(*at + 1, last) : 0; break;
        case NamedKey::Home: row = 0; break;
        case NamedKey::End: row = last; break;
        case NamedKey::PageUp: row = at ? (*at > page ? *at - page : 0) : 0; break;
        // Bounding the step by `last` before adding keeps the sum from overflowing. With nothing
        // selected, every movement key but End goes to row 0.
        case NamedKey::PageDown: row = at ? std::min(*at + std::min(page, last), last) : 0; break;
        default: return Reply::nothing();
    }
    selected = row;
    const float top = ROW * static_cast<float>(row);
    const float most = num::max(g.max_scroll, 0.0f);
    // Scrolls just far enough to show the whole row: for row 6 in an area 90 high at scroll 0, the
    // row ends at 126, so the scroll becomes 36.
    if (scroll > top) {
        scroll = num::min(top, most);
    } else if (scroll + g.area_h < top + ROW) {
        scroll = num::min(num::max(top + ROW - g.area_h, 0.0f), most);
    }
    return Reply::redraw();
}

}  // namespace velloquine::list
