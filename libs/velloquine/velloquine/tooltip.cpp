/*
 * Measures, places and paints the framework's small text. A Tip settles its box and baseline once,
 * in its constructor, and draw only reads them, so a change of text, anchor or view size needs a
 * new Tip. Measuring and drawing borrow the same glyph cache, each for a single call.
 */
#include "velloquine/tooltip.hpp"

#include <cmath>
#include <utility>

#include "velloquine/theme.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_text/font.hpp"

namespace velloquine::tooltip {

using velloquine_core::geom::Rect;

Lettering Lettering::shared() {
    // Per thread: the glyph cache is single-threaded, and so is everything that draws.
    thread_local const Lettering SHARED{std::make_shared<const velloquine_text::Face>(velloquine_text::JOST_MEDIUM, 0u),
                                        base::shared_cell::SharedCell<velloquine_text::Text>(std::in_place)};
    return SHARED;
}

float Lettering::width(std::string_view text, float size, float scale) const {
    // The borrow is a temporary that ends with this statement, so the cache is free for the next
    // user.
    return text_.borrow_mut()->width(*face_, text, size, scale);
}

std::vector<float> Lettering::prefix_widths(std::string_view text, float size, float scale) const {
    return text_.borrow_mut()->prefix_widths(*face_, text, size, scale);
}

Tip::Tip(std::string text, const Rect& anchor, Lettering lettering, float view_width, float view_height, float scale)
    : text_(std::move(text)), lettering_(std::move(lettering)) {
    const float tw = lettering_.width(text_, TEXT_SIZE, scale);
    const auto metrics = lettering_.face().line_metrics(TEXT_SIZE);
    const float w = tw + 12.0f;
    const float h = metrics.ascent - metrics.descent + 6.0f;

    const float below = anchor.y + anchor.h + 4.0f;
    // In a view 300 high, a 20 high tip for an anchor at y 270, height 20, would span 294 to 314,
    // past 298, so it goes above at 270 - 4 - 20 = 246.
    const float y = below + h <= view_height - 2.0f ? below : std::fmax(anchor.y - 4.0f - h, 2.0f);
    // fmin and fmax take the other side when one is NaN.
    float x = std::fmin(anchor.x + anchor.w / 2.0f - w / 2.0f, view_width - 2.0f - w);
    // The left edge is applied last and wins: a tip wider than the view keeps its beginning
    // visible and runs over on the right.
    x = std::fmax(x, 2.0f);

    rect_ = Rect{x, y, w, h};
    // These offsets are half of the 12 and 6 added to the box size above, so the padding is even;
    // change them together.
    origin_x_ = x + 6.0f;
    origin_y_ = y + 3.0f + metrics.ascent;
}

void Tip::draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) {
    namespace draw = velloquine_core::draw;
    const theme::Theme& theme = theme::CURRENT;
    const float s = transform.sx;
    // Inset by half a device pixel so the one-pixel border lands on whole device pixels.
    const Rect box{rect_.x + 0.5f / s, rect_.y + 0.5f / s, rect_.w - 1.0f / s, rect_.h - 1.0f / s};
    if (const auto path = velloquine_core::widget::rounded_rect(box, 3.0f)) {
        draw::fill_path(view, *path, draw::Paint::solid(theme.panel.colour()), transform);
        draw::Stroke stroke;
        stroke.width = 1.0f / s;
        stroke.miter_limit = 4.0f;
        draw::stroke_path(view, *path, stroke, draw::Paint::solid(theme.border.colour()), transform);
    }
    const velloquine_text::TextStyle style{lettering_.face(), theme.text.colour(), TEXT_SIZE};
    lettering_.text().borrow_mut()->draw(view, text_, style, transform, origin_x_, origin_y_);
}

}  // namespace velloquine::tooltip
