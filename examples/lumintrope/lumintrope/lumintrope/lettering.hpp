#pragma once
// The text drawing of the instrument's own displays. Every handle is taken from the
// framework's per-thread lettering, so the whole editor parses the font once and keeps
// one glyph cache per thread. Main thread only.

#include <string_view>
#include <utility>

#include "velloquine/tooltip.hpp"
#include "velloquine_core/draw.hpp"

namespace lumintrope::lettering {

class Lettering {
public:
    // A new handle on the thread's one face and glyph cache.
    static Lettering shared();

    // Draws `text` at font size `size` with its baseline at y and its left edge at
    // x − align × width, the width measured at the transform's horizontal scale: align 0
    // is left-aligned, 0.5 centred.
    void draw(velloquine_core::draw::PixmapView view, std::string_view text, velloquine_core::draw::Colour colour,
              const velloquine_core::draw::Transform& transform, float x, float y, float align, float size) const;

    const velloquine::tooltip::Lettering& framework() const { return lettering_; }

private:
    explicit Lettering(velloquine::tooltip::Lettering lettering) : lettering_(std::move(lettering)) {}

    velloquine::tooltip::Lettering lettering_;
};

}  // namespace lumintrope::lettering
