#include "velloquine_core/geom.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"

namespace velloquine_core::geom {

namespace {

// Far edges can pass 2^31 when a rectangle sits near the top of the i32 range; keep
// the sums in 64 bits so the relations never overflow.
std::int64_t right(const PixelRect& r) { return std::int64_t{r.x} + r.w; }
std::int64_t bottom(const PixelRect& r) { return std::int64_t{r.y} + r.h; }

// A rectangle between two corners; empty (at the near corner) when the far corner is
// not beyond the near one on both axes.
PixelRect from_corners(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    if (x1 <= x0 || y1 <= y0) {
        return PixelRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), 0, 0};
    }
    return PixelRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                     static_cast<std::uint32_t>(y1 - y0)};
}

}  // namespace

bool PixelRect::meets(const PixelRect& o) const {
    return std::max(x, o.x) < std::min(right(*this), right(o)) && std::max(y, o.y) < std::min(bottom(*this), bottom(o));
}

PixelRect PixelRect::intersection(const PixelRect& o) const {
    return from_corners(std::max(x, o.x), std::max(y, o.y), std::min(right(*this), right(o)),
                        std::min(bottom(*this), bottom(o)));
}

bool PixelRect::inside(const PixelRect& o) const {
    if (!meets(o) || x < o.x || y < o.y) return false;
    const PixelRect common = intersection(o);
    return common.w == w && common.h == h;
}

PixelRect PixelRect::bounding_box(const PixelRect& o) const {
    const std::int64_t x0 = std::min(x, o.x);
    const std::int64_t y0 = std::min(y, o.y);
    const std::int64_t x1 = std::max(right(*this), right(o));
    const std::int64_t y1 = std::max(bottom(*this), bottom(o));
    return PixelRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                     static_cast<std::uint32_t>(y1 - y0)};
}

PixelRect PixelRect::clip_to(std::uint32_t fw, std::uint32_t fh) const {
    return from_corners(std::max<std::int64_t>(x, 0), std::max<std::int64_t>(y, 0),
                        std::min<std::int64_t>(right(*this), fw), std::min<std::int64_t>(bottom(*this), fh));
}

PixelRect Rect::to_physical(float scale) const {
    const std::int32_t x0 = base::numeric::to_i32(std::floor(x * scale));
    const std::int32_t y0 = base::numeric::to_i32(std::floor(y * scale));
    const std::int32_t x1 = base::numeric::to_i32(std::ceil((x + w) * scale));
    const std::int32_t y1 = base::numeric::to_i32(std::ceil((y + h) * scale));
    // 32-bit differences that wrap, then limited below at 0.
    const auto span = [](std::int32_t from, std::int32_t to) {
        const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
        return static_cast<std::uint32_t>(std::max(d, 0));
    };
    return PixelRect{x0, y0, span(x0, x1), span(y0, y1)};
}

}  // namespace velloquine_core::geom
