/*
 * Draws a close cross sized from its box, in colours read from the thread's CURRENT theme at the
 * time of the call.
 */
#include "velloquine/theme.hpp"

#include "base/numeric.hpp"
#include "velloquine_core/widget.hpp"

namespace velloquine::theme {

namespace draw = velloquine_core::draw;
using velloquine_core::geom::Rect;

// A 20 by 16 box gives 0.2 x 16 = 3.2; a 10 by 10 box would give 2 and is raised to 2.5.
float close_half_size(const Rect& rect) { return base::numeric::max(0.2f * base::numeric::min(rect.w, rect.h), 2.5f); }

void draw_close(draw::PixmapView view, const Rect& rect, bool hovered, const draw::Transform& transform) {
    const Theme& theme = CURRENT;
    if (hovered) {
        if (const auto path = velloquine_core::widget::rounded_rect(rect, 3.0f)) {
            draw::fill_path(view, *path, draw::Paint::solid(theme.hover.colour()), transform);
        }
    }
    const float cx = rect.x + rect.w / 2.0f;
    const float cy = rect.y + rect.h / 2.0f;
    const float d = close_half_size(rect);
    draw::Path cross;
    cross.move_to(cx - d, cy - d);
    cross.line_to(cx + d, cy + d);
    // A second move_to starts a separate line, so the two arms are not joined along the edge.
    cross.move_to(cx + d, cy - d);
    cross.line_to(cx - d, cy + d);
    draw::Stroke stroke;
    stroke.width = 1.4f;
    stroke.miter_limit = 4.0f;
    stroke.cap = draw::Cap::Round;
    stroke.join = draw::Join::Miter;
    draw::stroke_path(view, cross, stroke, draw::Paint::solid((hovered ? theme.text : theme.muted).colour()),
                      transform);
}

}  // namespace velloquine::theme
