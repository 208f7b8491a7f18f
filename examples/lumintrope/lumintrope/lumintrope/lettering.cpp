/*
 * Places text by measuring it first and then drawing it through the shared framework handle.
 */
#include "lumintrope/lettering.hpp"

#include <utility>

#include "velloquine_text/text.hpp"

namespace lumintrope::lettering {

Lettering Lettering::shared() { return Lettering(velloquine::tooltip::Lettering::shared()); }

void Lettering::draw(velloquine_core::draw::PixmapView view, std::string_view text,
                     velloquine_core::draw::Colour colour, const velloquine_core::draw::Transform& transform, float x,
                     float y, float align, float size) const {
    // The measured width shifts the start to the left: at x 100, width 40 and align 0.5 the text
    // begins at 80.
    const float width = lettering_.width(text, size, transform.sx);
    const velloquine_text::TextStyle style{lettering_.face(), colour, size};
    lettering_.text().borrow_mut()->draw(view, text, style, transform, x - align * width, y);
}

}  // namespace lumintrope::lettering
