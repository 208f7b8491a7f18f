// The vector looks: knobs, faders and selectors, bats, lamps and push buttons, fields and
// tabs, drawn from paths at any scale; and the rounded rectangles they are made of.

#include "velloquine_core/widget.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "base/numeric.hpp"

namespace velloquine_core::widget {

using draw::Colour;
using geom::Rect;
namespace num = base::numeric;
namespace {

// Guards the path builders below: one infinite or NaN coordinate makes them give no path at all.
bool finite(float v) { return std::isfinite(v); }

// The point at `angle` degrees clockwise from 12 o'clock on the circle of radius r.
std::pair<float, float> polar(float cx, float cy, float r, float degrees) {
    // Screen y grows downwards, hence the minus on the cosine: 0 degrees gives (cx, cy - r) and 90
    // degrees gives (cx + r, cy). Negative angles run to the left of 12 o'clock.
    const float rad = degrees * std::numbers::pi_v<float> / 180.0f;
    return {cx + r * std::sin(rad), cy - r * std::cos(rad)};
}

// min(w, h) where a NaN side is ignored.
float shorter_side(const Rect& rect) { return num::min(rect.w, rect.h); }

draw::Paint solid(const Colour& colour) { return draw::Paint::solid(colour); }

// Sets width and cap; the other stroke settings keep the defaults of draw::Stroke.
draw::Stroke stroke(float width, draw::Cap cap) {
    draw::Stroke s;
    s.width = width;
    s.cap = cap;
    return s;
}

// When rounded_rect gives no path, as for a rectangle with a NaN side, nothing is drawn and no
// error is raised.
void fill_rounded_with(draw::PixmapView view, const Colour& colour, const Rect& rect, float radius,
                       const draw::Transform& transform) {
    if (const auto path = rounded_rect(rect, radius)) draw::fill_path(view, *path, solid(colour), transform);
}

void stroke_line(draw::PixmapView view, std::pair<float, float> from, std::pair<float, float> to, const Colour& colour,
                 const draw::Stroke& how, const draw::Transform& transform) {
    draw::Path path;
    path.move_to(from.first, from.second);
    path.line_to(to.first, to.second);
    draw::stroke_path(view, path, how, solid(colour), transform);
}

void fill_disc(draw::PixmapView view, float cx, float cy, float r, const Colour& colour,
               const draw::Transform& transform) {
    draw::Path path;
    path.circle(cx, cy, r);
    draw::fill_path(view, path, solid(colour), transform);
}

// The cap of a fader or selector drawn as a vector look: its height and top for a value.
struct CapPlace {
    float c;   // cap height
    float t;   // travel
    float yc;  // cap top
};

// The slots and the cap all take their measures from here, so for one rectangle they agree on the
// cap height and the slot ends line up with the cap.
CapPlace cap_place(const Rect& rect, float value) {
    const FaderGeometry g = FaderGeometry::of(rect);
    return {g.cap_height, g.travel(), g.cap(value).y};
}

// Cap and grip over the slot, shared by Fader and Selector.
void draw_cap(Palette palette, draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
              const ControlState& state) {
    // The caller draws the slot first; this paints over it. Palette entry 2 is the cap at rest and
    // entry 3 the cap while hovered or pressed.
    const CapPlace p = cap_place(rect, state.value);
    fill_rounded(view, palette[2 + (state.hovered || state.pressed)], {rect.x, p.yc, rect.w, p.c}, transform);
    // The grip is 12% of the cap height but at least 1 logical pixel, so it stays visible on a
    // small cap: a cap 20 high gets 2.4, a cap 5 high gets 1.
    const float g = num::max(0.12f * p.c, 1.0f);
    // The grip is centred on the cap's height and set in 15% from each side. While pressed it
    // takes the accent colour, entry 1.
    fill_rounded(view, state.pressed ? palette[1] : palette[4],
                 {rect.x + 0.15f * rect.w, p.yc + p.c / 2.0f - g / 2.0f, 0.7f * rect.w, g}, transform);
}

}  // namespace

// Builds the outline clockwise from the top edge, each corner a quadratic curve whose control
// point is the rectangle's own corner. The radius is cut to half of each side and then raised to
// at least 0: for 100 x 20 and radius 30 it becomes 10. A NaN radius counts as half the width
// before the cut to half the height.
std::optional<draw::Path> rounded_rect(const Rect& rect, float radius) {
    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    float r = std::isnan(radius) ? w / 2.0f : std::min(radius, w / 2.0f);
    r = std::min(r, h / 2.0f);
    r = num::max(r, 0.0f);
    // Tested after the radius was cut, so an infinite radius on a finite rectangle still works; it
    // has become half the shorter side by now.
    if (!finite(x) || !finite(y) || !finite(w) || !finite(h) || !finite(r)) return std::nullopt;

    draw::Path path;
    path.move_to(x + r, y);
    path.line_to(x + w - r, y);
    path.quad_to(x + w, y, x + w, y + r);
    path.line_to(x + w, y + h - r);
    path.quad_to(x + w, y + h, x + w - r, y + h);
    path.line_to(x + r, y + h);
    path.quad_to(x, y + h, x, y + h - r);
    path.line_to(x, y + r);
    path.quad_to(x, y, x + r, y);
    path.close();
    return path;
}

// The radius is 30% of the shorter side, at most 4: a side of 10 gives 3, a side of 20 gives 4 and
// not 6.
void fill_rounded(draw::PixmapView view, const Colour& colour, const Rect& rect, const draw::Transform& transform) {
    const float radius = num::min(0.3f * shorter_side(rect), 4.0f);
    fill_rounded_with(view, colour, rect, radius, transform);
}

// ---------------------------------------------------------------------------------------
// Knob

const std::array<Colour, 5> Knob::PALETTE = {
    Colour::rgba8(70, 70, 74, 255), Colour::rgba8(255, 154, 46, 255),  Colour::rgba8(38, 38, 42, 255),
    Colour::rgba8(52, 52, 58, 255), Colour::rgba8(236, 236, 236, 255),
};

// Approximates the arc by straight segments. The angles are degrees clockwise from 12 o'clock, and
// s is the device scale, so a knob drawn larger gets more segments. Callers draw nothing when a
// point is not finite.
std::optional<draw::Path> Knob::arc(float cx, float cy, float r, float start, float end, float s) {
    const float length = std::fabs(end - start) * std::numbers::pi_v<float> / 180.0f * r * s / 3.0f;
    // Segments are at most about 3 device pixels long until the limit of 512 is met. For r = 20,
    // 270 degrees and s = 2 the arc is 188.5 pixels long, which gives 62.8 and so 63 segments.
    const std::uint32_t n = std::clamp<std::uint32_t>(num::to_u32(std::ceil(length)), 2, 512);
    draw::Path path;
    const auto [x0, y0] = polar(cx, cy, r, start);
    if (!finite(x0) || !finite(y0)) return std::nullopt;
    path.move_to(x0, y0);
    for (std::uint32_t k = 1; k <= n; ++k) {
        // Each angle is worked out from the start rather than by adding a step, so rounding errors
        // do not build up along the arc.
        const auto [x, y] = polar(cx, cy, r, start + (end - start) * static_cast<float>(k) / static_cast<float>(n));
        if (!finite(x) || !finite(y)) return std::nullopt;
        path.line_to(x, y);
    }
    return path;
}

// Maps both numbers from 0..1 onto the 270 degree sweep and returns them in rising order, so the
// arc can grow to either side of the origin. Value 0.75 with origin 0.5 gives 67.5 and 0, returned
// as {0, 67.5}.
std::optional<std::pair<float, float>> Knob::value_angles(float value, float origin) {
    const float a = -135.0f + 270.0f * num::unit(value);
    const float o = -135.0f + 270.0f * num::unit(origin);
    const float lo = std::min(a, o), hi = std::max(a, o);
    // A value at its origin gets no arc; otherwise the round caps would still paint a dot there.
    // The negated test also turns away a NaN.
    if (!(hi - lo > 0.01f)) return std::nullopt;
    return std::pair{lo, hi};
}

// Paints from back to front: track, value arc, body, pointer. With r half the shorter side, the
// ring covers 0.82 r to 0.94 r, clear of the body, which ends at 0.66 r; the pointer with its
// round ends stays inside the body.
void Knob::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    const float r = shorter_side(rect) / 2.0f;
    const float cx = rect.x + rect.w / 2.0f, cy = rect.y + rect.h / 2.0f;
    const float s = device_scale(transform);
    const draw::Stroke ring = stroke(0.12f * r, draw::Cap::Round);

    if (const auto track = arc(cx, cy, 0.88f * r, -135.0f, 135.0f, s)) {
        draw::stroke_path(view, *track, ring, solid(palette_[0]), transform);
    }
    if (const auto span = value_angles(state.value, state.arc_origin)) {
        if (const auto value = arc(cx, cy, 0.88f * r, span->first, span->second, s)) {
            draw::stroke_path(view, *value, ring, solid(palette_[1]), transform);
        }
    }
    fill_disc(view, cx, cy, 0.66f * r, palette_[2 + (state.hovered || state.pressed)], transform);
    // The same mapping as in value_angles, so the pointer lines up with the value's end of the
    // arc. The two must change together.
    const float a = -135.0f + 270.0f * num::unit(state.value);
    stroke_line(view, polar(cx, cy, 0.18f * r, a), polar(cx, cy, 0.56f * r, a),
                state.pressed ? palette_[1] : palette_[4], stroke(0.09f * r, draw::Cap::Round), transform);
}

// ---------------------------------------------------------------------------------------
// Fader and Selector

const std::array<Colour, 5> Fader::PALETTE = {
    Colour::rgba8(70, 70, 74, 255), Colour::rgba8(255, 154, 46, 255),  Colour::rgba8(58, 58, 64, 255),
    Colour::rgba8(74, 74, 82, 255), Colour::rgba8(236, 236, 236, 255),
};

// Entries: 0 slot, 1 grip while pressed, 2 cap at rest, 3 cap hovered or pressed, 4 grip, 5 step
// marks. draw_cap relies on entries 1 to 4 meaning the same here as in the fader's palette.
const std::array<Colour, 6> Selector::PALETTE = {
    Colour::rgba8(70, 70, 74, 255), Colour::rgba8(255, 154, 46, 255),  Colour::rgba8(58, 58, 64, 255),
    Colour::rgba8(74, 74, 82, 255), Colour::rgba8(236, 236, 236, 255), Colour::rgba8(150, 150, 158, 255),
};

void Fader::draw_slot(Palette palette, draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                      float value) {
    // The palette is a span whose length the caller chooses, so it is checked before it is
    // indexed.
    base::error::check(palette.size() >= 2, "a fader slot palette needs 2 colours");
    const CapPlace p = cap_place(rect, value);
    const float sw = num::max(0.18f * rect.w, 1.0f);
    // The slot begins and ends half a cap inside the rectangle: with a cap 10 high in a rectangle
    // 60 high at y = 0 it runs from 5 to 55.
    const float top = rect.y + p.c / 2.0f;
    const float bottom = rect.y + rect.h - p.c / 2.0f;
    const float xs = rect.x + rect.w / 2.0f - sw / 2.0f;
    fill_rounded(view, palette[0], {xs, top, sw, bottom - top}, transform);
    // The fill runs from the cap down to the slot's bottom, whatever the arc origin.
    const float ym = p.yc + p.c / 2.0f;
    // With the cap's centre at the slot's bottom there is no height left to fill.
    if (ym < bottom) fill_rounded(view, palette[1], {xs, ym, sw, bottom - ym}, transform);
}

// Draws the slot and a pair of marks, left and right of it, for each step.
void Selector::draw_slot(Palette palette, draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                         std::uint16_t steps) {
    base::error::check(palette.size() >= 6, "a selector slot palette needs 6 colours");
    // Just the cap height and the travel are used here, so the value passed makes no difference.
    const CapPlace p = cap_place(rect, 0.0f);
    const float sw = num::max(0.18f * rect.w, 1.0f);
    const float cx = rect.x + rect.w / 2.0f;
    fill_rounded(view, palette[0], {cx - sw / 2.0f, rect.y + p.c / 2.0f, sw, p.t}, transform);

    // Step counts of 0, 1 and 2 all give two marks, one at each end; this also keeps n - 1 below
    // from being zero.
    const std::uint32_t n = steps >= 3 ? steps : 2;
    const float th = num::max(0.012f * rect.h, 1.0f);
    // Leaves half a slot width free between slot and mark. At width 64 the slot is 11.52 wide,
    // each mark 20.48 long and the gap 5.76.
    const float length = rect.w / 2.0f - sw;
    const float radius = num::min(0.3f * num::min(length, th), 4.0f);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float f = std::min(static_cast<float>(i) / static_cast<float>(n - 1), 1.0f);
        // The mark is centred where the cap's centre comes to rest, the first step at the bottom.
        // With three steps f is 0, 0.5 and 1, placing the marks a full travel, half a travel and
        // nothing below the top position.
        const float ty = rect.y + p.c / 2.0f + (1.0f - f) * p.t - th / 2.0f;
        fill_rounded_with(view, palette[5], {rect.x, ty, length, th}, radius, transform);
        fill_rounded_with(view, palette[5], {cx + sw, ty, length, th}, radius, transform);
    }
}

void Fader::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    draw_slot(palette_, view, rect, transform, state.value);
    draw_cap(palette_, view, rect, transform, state);
}

void Selector::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                    const ControlState& state) {
    draw_slot(palette_, view, rect, transform, state.steps);
    draw_cap(palette_, view, rect, transform, state);
}

// ---------------------------------------------------------------------------------------
// Bat, Lamp, Push

const std::array<Colour, 3> Bat::PALETTE = {
    Colour::rgba8(70, 70, 74, 255),
    Colour::rgba8(236, 236, 236, 255),
    Colour::rgba8(255, 154, 46, 255),
};

// A round base with a lever on it, pointing up for values from 0.5 and down below that. The
// lever's round end reaches 0.96 r, so it stays within the shorter side.
void Bat::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    const float r = shorter_side(rect) / 2.0f;
    const float cx = rect.x + rect.w / 2.0f, cy = rect.y + rect.h / 2.0f;
    fill_disc(view, cx, cy, 0.45f * r, palette_[0], transform);
    const Colour& lever = palette_[1 + state.pressed];
    const float k = 0.22f * r;
    // The middle position of a three-way switch, any value strictly between 0.25 and 0.75, is
    // drawn as a disc, like a lever seen end-on. With other step counts a value of 0.5 points up.
    if (state.steps == 3 && std::fabs(state.value - 0.5f) < 0.25f) {
        fill_disc(view, cx, cy, 0.8f * k, lever, transform);
        return;
    }
    const float end = state.value >= 0.5f ? cy - 0.85f * r : cy + 0.85f * r;
    stroke_line(view, {cx, cy}, {cx, end}, lever, stroke(k, draw::Cap::Round), transform);
}

// Entries: 0 off, 1 off while hovered or pressed, 2 lit.
const std::array<Colour, 3> Lamp::PALETTE = {
    Colour::rgba8(70, 70, 76, 255),
    Colour::rgba8(88, 88, 96, 255),
    Colour::rgba8(255, 154, 46, 255),
};

// The lamp is set in by 12% of the shorter side on each edge: a 20 x 20 rectangle gives a 15.2 x
// 15.2 lamp. Being lit takes precedence over hover and press.
void Lamp::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    const float i = 0.12f * shorter_side(rect);
    const Rect lamp{rect.x + i, rect.y + i, rect.w - 2.0f * i, rect.h - 2.0f * i};
    const Colour& colour = state.value >= 0.5f ? palette_[2] : palette_[state.hovered || state.pressed];
    fill_rounded_with(view, colour, lamp, 0.2f * shorter_side(lamp), transform);
}

// Translucent whites that lighten whatever lies beneath: entry 0 for hover, entry 1 for press.
const std::array<Colour, 2> Push::PALETTE = {
    Colour::rgba8(255, 255, 255, 22),
    Colour::rgba8(255, 255, 255, 48),
};

// At rest nothing is painted, so the button has to be part of the background already.
void Push::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    if (!state.pressed && !state.hovered) return;
    fill_rounded_with(view, palette_[state.pressed], rect, 0.2f * shorter_side(rect), transform);
}

// ---------------------------------------------------------------------------------------
// Field and Tab

const std::array<Colour, 4> Field::PALETTE = {
    Colour::rgba8(24, 24, 27, 255),
    Colour::rgba8(36, 36, 40, 255),
    Colour::rgba8(220, 220, 220, 90),
    Colour::rgba8(237, 237, 237, 255),
};

void Field::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    draw(palette_, view, rect, transform, state);
}

// Paints the body, its outline, then a chevron pointing down at the right-hand end. The chevron is
// drawn even when the body gives no path.
void Field::draw(Palette palette, draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                 const ControlState& state) {
    base::error::check(palette.size() >= 4, "a field palette needs 4 colours");
    // One device pixel across, so the outline lands on whole pixels at the compositor's scales.
    const float s = transform.sx;
    // Half a device pixel is taken off each edge because a stroke straddles its path. At scale 2
    // the inset is 0.25 and the stroke 0.5 wide, so the outline covers exactly the outermost
    // device pixel.
    const Rect body{rect.x + 0.5f / s, rect.y + 0.5f / s, rect.w - 1.0f / s, rect.h - 1.0f / s};
    if (const auto path = rounded_rect(body, 3.0f)) {
        draw::fill_path(view, *path, solid(palette[state.hovered || state.pressed]), transform);
        draw::stroke_path(view, *path, stroke(1.0f / s, draw::Cap::Butt), solid(palette[2]), transform);
    }
    // The chevron scales with the height up to 16 and then stops growing: at height 24, k is 16,
    // its middle sits 8 from the right edge and each arm spans 2.88 sideways.
    const float k = num::min(rect.h, 16.0f);
    const float mx = rect.x + rect.w - k / 2.0f;
    const float cy = rect.y + rect.h / 2.0f;
    const float a = num::max(0.18f * k, 2.0f);
    draw::Path chevron;
    chevron.move_to(mx - a, cy - a / 2.0f);
    chevron.line_to(mx, cy + a / 2.0f);
    chevron.line_to(mx + a, cy - a / 2.0f);
    draw::stroke_path(view, chevron, stroke(1.4f, draw::Cap::Round), solid(palette[3]), transform);
}

// Entries: 0 body, 1 body while selected, 2 outline, 3 lamp off, 4 lamp lit.
const std::array<Colour, 5> Tab::PALETTE = {
    Colour::rgba8(24, 24, 27, 255), Colour::rgba8(58, 58, 64, 255),   Colour::rgba8(220, 220, 220, 90),
    Colour::rgba8(70, 70, 76, 255), Colour::rgba8(255, 154, 46, 255),
};

// Selection and value show separately: the body tells which tab is selected, the lamp whether the
// value is at least 0.5, so an unselected tab can still be lit.
void Tab::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    if (const auto path = rounded_rect(rect, 0.2f * rect.h)) {
        draw::fill_path(view, *path, solid(palette_[state.selected]), transform);
        draw::stroke_path(view, *path, stroke(1.0f, draw::Cap::Butt), solid(palette_[2]), transform);
    }
    // The lamp is a square with a radius of half its side, hence nearly round. For a tab 18 high
    // it is 5.4 across and ends 4.32 short of the right edge.
    const float g = 0.3f * rect.h;
    const Rect lamp{rect.x + rect.w - 1.8f * g, rect.y + rect.h / 2.0f - g / 2.0f, g, g};
    fill_rounded_with(view, palette_[state.value >= 0.5f ? 4 : 3], lamp, g / 2.0f, transform);
}

}  // namespace velloquine_core::widget
