#pragma once
// The colours of everything the framework draws itself: panels, lists, dialogs, buttons,
// text fields, tooltips and drop-downs. The product's faceplate does not use them.

#include <cstdint>
#include <utility>

#include "velloquine_core/draw.hpp"

namespace velloquine::theme {

// The framework's close box in the logical rectangle `rect`: a cross of half-size
// max(0.2 x min(w, h), 2.5) about the centre, 1.4 wide with round caps, in `muted`; when
// hovered, over a rounded `hover` tint and in `text`. Reads the thread's current theme.
void draw_close(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect, bool hovered,
                const velloquine_core::draw::Transform& transform);
// The cross's half-size for a box (NaN w takes h).
float close_half_size(const velloquine_core::geom::Rect& rect);

// One straight-alpha colour, 0 to 255 a channel.
struct Rgba8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    // The rasteriser's colour: each channel divided by 255.
    velloquine_core::draw::Colour colour() const { return velloquine_core::draw::Colour::rgba8(r, g, b, a); }

    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

struct Theme {
    Rgba8 panel{24, 24, 27, 255};            // backgrounds of panels, lists, dialogs, fields, the tooltip
    Rgba8 border{220, 220, 220, 90};         // outlines
    Rgba8 text{237, 237, 237, 255};          // main text; the close cross when hovered
    Rgba8 text_dim{237, 237, 237, 96};       // secondary text and hints
    Rgba8 muted{180, 180, 186, 255};         // the close cross when not hovered
    Rgba8 hover{255, 255, 255, 18};          // hover tint of rows, buttons and the close box
    Rgba8 accent{226, 38, 46, 150};          // the selected row, the primary button, the text selection
    Rgba8 accent_strong{255, 107, 96, 255};  // kept with the set; the framework's drawing does not read it
    Rgba8 track{255, 255, 255, 14};          // scroll bar track
    Rgba8 thumb{255, 255, 255, 70};          // scroll bar thumb

    // Panels may hide the controls beneath them only when they are drawn fully opaque.
    bool opaque_panels() const { return panel.a == 255; }

    friend bool operator==(const Theme&, const Theme&) = default;
};

// The theme the framework's drawing reads, one per thread; the defaults until a render
// swaps another in.
inline thread_local Theme CURRENT{};

// Runs `render` with `theme` as the thread's current theme and puts the previous one back
// afterwards, also when the render throws; nested calls restore in order. Answers what
// the render answers. The editor view renders the compositor only through it.
template <typename Render>
decltype(auto) with(const Theme& theme, Render&& render) {
    struct Restore {
        Theme previous;
        ~Restore() { CURRENT = previous; }
    } restore{std::exchange(CURRENT, theme)};
    return std::forward<Render>(render)();
}

}  // namespace velloquine::theme
