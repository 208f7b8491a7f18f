#pragma once
// The toolkit's two rectangle types and the one logical-to-device conversion every
// layer shares, so that damage, hit areas and drawn pixels agree to the pixel.

#include <cstdint>

namespace velloquine_core::geom {

// A rectangle of device pixels, the unit of damage tracking. It covers the columns
// x .. x + w - 1 and the rows y .. y + h - 1; it is empty when w or h is 0.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;

    bool empty() const { return w == 0 || h == 0; }

    // True when the two share at least one pixel; rectangles that only touch along an
    // edge do not meet.
    bool meets(const PixelRect& other) const;
    // The common pixels; empty exactly when the two do not meet.
    PixelRect intersection(const PixelRect& other) const;
    // True when every pixel of this lies in `other`. An empty rectangle lies inside nothing.
    bool inside(const PixelRect& other) const;
    // The smallest rectangle holding both.
    PixelRect bounding_box(const PixelRect& other) const;
    // This rectangle limited to a frame of fw x fh pixels at the origin.
    PixelRect clip_to(std::uint32_t fw, std::uint32_t fh) const;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A logical rectangle: top-left corner and size in logical pixels, y growing downward.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // The device pixels this rectangle touches at a device scale: the origin is floored
    // and the far edge ceiled, so every touched pixel is covered; a negative width or
    // height comes out as 0. Coordinates convert with saturation, NaN giving 0.
    PixelRect to_physical(float scale) const;

    // Whether a logical point lies inside: the left and top edges in, the right and bottom
    // out, so rectangles that share an edge never both claim a point. Every comparison
    // with NaN fails, so a NaN point lies in nothing.
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace velloquine_core::geom
