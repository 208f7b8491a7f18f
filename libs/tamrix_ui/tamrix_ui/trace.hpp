#pragma once
// A polyline drawn as a smooth, anti-aliased line with an optional soft glow around it,
// optional dashes and soft ends, straight into a premultiplied pixmap, one device pixel
// column at a time. The line is a graph of a function of x: the points come with
// non-decreasing x, and the columns are swept left to right with two indices over the
// segments that only move forward. Points whose x goes back are drawn too, more slowly:
// then every segment is looked at in every column, and the soft ends sit at the leftmost
// and the rightmost point. Nothing is drawn outside the clip.
//
// The glow's profile and the end ramp are tables at 1/16 device pixel, made once per
// glow, width and scale; the point, segment and arc lists keep their memory between
// draws. Main thread only.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"

namespace tamrix_ui::trace {

namespace lanes {
// Four rows of one column, one lane each (GCC's and clang's vector extension, as wide as
// every x86-64 processor's vector unit; plain IEEE arithmetic per lane, the same as scalar
// code would do). A block of eight rows is two of them.
inline constexpr std::size_t WIDTH = 4;
using Lanes = float __attribute__((vector_size(WIDTH * sizeof(float))));
}  // namespace lanes

// The soft halo around the line: a plateau of `core_width` (logical units) blurred three
// times with a box of `blur_radius`, scaled by `gain` and limited to `ceiling`.
struct Glow {
    float core_width = 0.0f;
    float blur_radius = 0.0f;
    float gain = 0.0f;
    float ceiling = 0.0f;

    friend bool operator==(const Glow&, const Glow&) = default;
};

// Dash and gap lengths along the line, logical units.
struct Dash {
    float on = 0.0f;
    float off = 0.0f;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

struct TraceStyle {
    std::optional<Dash> dash;  // dashes shape the line only; the glow is never dashed
    std::optional<Glow> glow;
    float opacity = 1.0f;  // multiplies both the line and the glow
    float width = 1.0f;    // logical units
    Rgb colour;
};

// A point in device pixels.
struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

// The glow's sizes at a device scale, in whole device pixels and in 1/16-pixel profile
// steps: what the profile and the end ramp are built from.
struct GlowSize {
    std::uint32_t radius = 0;  // the blur radius in device pixels, at least 1
    std::uint32_t steps = 0;   // the same radius in profile steps (16 × radius)
    float core = 0.0f;         // half the core width in device pixels
    std::uint32_t work = 0;    // the work array has work + 1 entries
    std::uint32_t centre = 0;  // the work array's entry at the line's centre
};

GlowSize glow_size(const Glow& glow, float scale);

// One segment between consecutive points, with its vertical band: the rows it can reach.
struct Segment {
    float dx = 0.0f;
    float dy = 0.0f;
    float inverse_length_sq = 0.0f;  // 1 / max(dx² + dy², 1e-12)
    float top = 0.0f;                // min(y0, y1) − reach
    float bottom = 0.0f;             // max(y0, y1) + reach
};

// Where a segment starts along the line and how long it is (dashed styles only).
struct Arc {
    float start = 0.0f;
    float length = 0.0f;
};

class Trace {
public:
    // Rebuilds the glow profile, the end ramp, the fade, the reach and the half width for
    // a glow, a line width (logical) and a device scale, and remembers the three.
    void make(const std::optional<Glow>& glow, float width, float scale);

    // Draws the polyline through `points` (device pixels, in order) with the style,
    // touching only the pixels of `clip` (device pixels) that lie in the pixmap. Lengths of
    // the style are logical and multiplied by `scale`. Points with a non-finite coordinate
    // are dropped; fewer than two left draw nothing.
    // `points` is anything a range-for walks that gives Points.
    template <typename Points>
    void draw(velloquine_core::draw::PixmapView view, Points&& points, const TraceStyle& style,
              const velloquine_core::geom::PixelRect& clip, float scale) {
        if (!prepare(view, style, clip, scale)) return;
        points_.clear();
        for (const Point& p : points) {
            if (std::isfinite(p.x) && std::isfinite(p.y)) points_.push_back(p);
        }
        sweep(view, style, scale);
    }

    // Glow alpha by distance from the line's centre, one entry per 1/16 device pixel from
    // distance 0; empty without a glow.
    const std::vector<float>& profile() const { return profile_; }
    // The end-fade curve, one entry per 1/16 device pixel; empty without a glow.
    const std::vector<float>& ramp() const { return ramp_; }
    float fade() const { return fade_; }    // half-length of the end fade, device pixels
    float reach() const { return reach_; }  // farthest distance drawn from the line, device pixels
    float half() const { return half_; }    // half the line width, device pixels

private:
    // Remakes the tables when the style or scale changed and works out the clipped column
    // and row ranges; false when nothing can be drawn.
    bool prepare(velloquine_core::draw::PixmapView view, const TraceStyle& style,
                 const velloquine_core::geom::PixelRect& clip, float scale);
    void sweep(velloquine_core::draw::PixmapView view, const TraceStyle& style, float scale);

    std::vector<float> profile_;
    std::vector<float> ramp_;
    std::vector<Point> points_;
    std::vector<Segment> segments_;
    std::vector<Arc> arcs_;
    // One column's nearest squared distance per row, and where along the line it lies (two
    // entries per block of eight rows).
    std::vector<lanes::Lanes> best_;
    std::vector<lanes::Lanes> position_;
    bool made_ = false;  // a new trace makes its tables at its first draw
    std::optional<Glow> glow_;
    float width_ = 0.0f;
    float scale_ = 0.0f;
    float fade_ = 0.0f;
    float reach_ = 0.0f;
    float half_ = 0.0f;
    // This draw's columns and rows, ends exclusive.
    std::int64_t col0_ = 0, col1_ = 0, row0_ = 0, row1_ = 0;
};

}  // namespace tamrix_ui::trace
