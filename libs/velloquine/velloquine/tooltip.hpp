#pragma once
// The framework's lettering (one font face and glyph cache per thread, shared by every
// piece of framework text) and the tooltip the editor view shows for a control.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_cell.hpp"
#include "velloquine_core/compositor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_text/face.hpp"
#include "velloquine_text/text.hpp"

namespace velloquine::tooltip {

// The em size of the framework's text, in logical pixels.
inline constexpr float TEXT_SIZE = 11.0f;

// One handle on a face and a glyph cache. Users borrow the cache for one measure or draw
// call only, so handles can be held by many widgets and panels at once.
class Lettering {
public:
    Lettering(std::shared_ptr<const velloquine_text::Face> face,
              base::shared_cell::SharedCell<velloquine_text::Text> text)
        : face_(std::move(face)), text_(std::move(text)) {}

    // A new handle on the thread's one lettering, made on first use from the embedded
    // medium face (face id 0) and an empty glyph cache.
    static Lettering shared();

    const velloquine_text::Face& face() const { return *face_; }
    const base::shared_cell::SharedCell<velloquine_text::Text>& text() const { return text_; }

    // Text::width under a borrow of the cache.
    float width(std::string_view text, float size, float scale) const;
    // Text::prefix_widths under a borrow of the cache.
    std::vector<float> prefix_widths(std::string_view text, float size, float scale) const;

private:
    std::shared_ptr<const velloquine_text::Face> face_;
    base::shared_cell::SharedCell<velloquine_text::Text> text_;
};

// The tooltip overlay: a box in the theme's panel colour with a one-device-pixel border
// and the text at 11 points. Drawn as the compositor's top overlay.
class Tip final : public velloquine_core::compositor::Overlay {
public:
    // Lays the tip out for a control at logical `anchor` in an editor of the given logical
    // size: below the control when it fits 2 px above the bottom edge, else above it; its
    // middle under the control's middle, kept 2 px inside the right and left edges.
    // `scale` is the device scale the text is measured at.
    Tip(std::string text, const velloquine_core::geom::Rect& anchor, Lettering lettering, float view_width,
        float view_height, float scale);

    velloquine_core::geom::Rect rect() const override { return rect_; }
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) override;

    const std::string& text() const { return text_; }
    // Where the text's baseline starts (logical).
    float origin_x() const { return origin_x_; }
    float origin_y() const { return origin_y_; }

private:
    std::string text_;
    Lettering lettering_;
    velloquine_core::geom::Rect rect_;
    float origin_x_ = 0.0f;
    float origin_y_ = 0.0f;
};

}  // namespace velloquine::tooltip
