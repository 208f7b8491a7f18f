#include "velloquine_core/widget.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine_core/meter_scope.hpp"
#include "velloquine_core/raster.hpp"

namespace velloquine_core::widget {

using draw::Colour;
using geom::Rect;
namespace num = base::numeric;
using base::error::check_index;

namespace {

bool finite(float v) { return std::isfinite(v); }

// The point at `angle` degrees clockwise from 12 o'clock on the circle of radius r.
std::pair<float, float> polar(float cx, float cy, float r, float degrees) {
    const float rad = degrees * std::numbers::pi_v<float> / 180.0f;
    return {cx + r * std::sin(rad), cy - r * std::cos(rad)};
}

// min(w, h) where a NaN side is ignored.
float shorter_side(const Rect& rect) { return num::min(rect.w, rect.h); }

draw::Paint solid(const Colour& colour) { return draw::Paint::solid(colour); }

draw::Stroke stroke(float width, draw::Cap cap) {
    draw::Stroke s;
    s.width = width;
    s.cap = cap;
    return s;
}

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

CapPlace cap_place(const Rect& rect, float value) {
    const FaderGeometry g = FaderGeometry::of(rect);
    return {g.cap_height, g.travel(), g.cap(value).y};
}

// Cap and grip over the slot, shared by Fader and Selector.
void draw_cap(Palette palette, draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
              const ControlState& state) {
    const CapPlace p = cap_place(rect, state.value);
    fill_rounded(view, palette[2 + (state.hovered || state.pressed)], {rect.x, p.yc, rect.w, p.c}, transform);
    const float g = num::max(0.12f * p.c, 1.0f);
    fill_rounded(view, state.pressed ? palette[1] : palette[4],
                 {rect.x + 0.15f * rect.w, p.yc + p.c / 2.0f - g / 2.0f, 0.7f * rect.w, g}, transform);
}

}  // namespace

float device_scale(const draw::Transform& transform) {
    return std::sqrt(transform.sx * transform.sx + transform.kx * transform.kx);
}

std::optional<draw::Path> rounded_rect(const Rect& rect, float radius) {
    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    float r = std::isnan(radius) ? w / 2.0f : std::min(radius, w / 2.0f);
    r = std::min(r, h / 2.0f);
    r = num::max(r, 0.0f);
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

void fill_rounded(draw::PixmapView view, const Colour& colour, const Rect& rect, const draw::Transform& transform) {
    const float radius = num::min(0.3f * shorter_side(rect), 4.0f);
    fill_rounded_with(view, colour, rect, radius, transform);
}

FaderGeometry FaderGeometry::of(const Rect& control) {
    return {control, num::min(0.6f * control.w, 0.25f * control.h)};
}

float FaderGeometry::travel() const { return num::max(track.h - cap_height, 1.0f); }

Rect FaderGeometry::cap(float value) const {
    return {track.x, track.y + (1.0f - num::unit(value)) * travel(), track.w, cap_height};
}

float FaderGeometry::value_at(float y) const {
    return num::unit(1.0f - (y - (track.y + cap_height / 2.0f)) / travel());
}

// ---------------------------------------------------------------------------------------
// Knob

const std::array<Colour, 5> Knob::PALETTE = {
    Colour::rgba8(70, 70, 74, 255), Colour::rgba8(255, 154, 46, 255),  Colour::rgba8(38, 38, 42, 255),
    Colour::rgba8(52, 52, 58, 255), Colour::rgba8(236, 236, 236, 255),
};

std::optional<draw::Path> Knob::arc(float cx, float cy, float r, float start, float end, float s) {
    const float length = std::fabs(end - start) * std::numbers::pi_v<float> / 180.0f * r * s / 3.0f;
    const std::uint32_t n = std::clamp<std::uint32_t>(num::to_u32(std::ceil(length)), 2, 512);
    draw::Path path;
    const auto [x0, y0] = polar(cx, cy, r, start);
    if (!finite(x0) || !finite(y0)) return std::nullopt;
    path.move_to(x0, y0);
    for (std::uint32_t k = 1; k <= n; ++k) {
        const auto [x, y] = polar(cx, cy, r, start + (end - start) * static_cast<float>(k) / static_cast<float>(n));
        if (!finite(x) || !finite(y)) return std::nullopt;
        path.line_to(x, y);
    }
    return path;
}

std::optional<std::pair<float, float>> Knob::value_angles(float value, float origin) {
    const float a = -135.0f + 270.0f * num::unit(value);
    const float o = -135.0f + 270.0f * num::unit(origin);
    const float lo = std::min(a, o), hi = std::max(a, o);
    if (!(hi - lo > 0.01f)) return std::nullopt;
    return std::pair{lo, hi};
}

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

const std::array<Colour, 6> Selector::PALETTE = {
    Colour::rgba8(70, 70, 74, 255), Colour::rgba8(255, 154, 46, 255),  Colour::rgba8(58, 58, 64, 255),
    Colour::rgba8(74, 74, 82, 255), Colour::rgba8(236, 236, 236, 255), Colour::rgba8(150, 150, 158, 255),
};

void Fader::draw_slot(Palette palette, draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                      float value) {
    base::error::check(palette.size() >= 2, "a fader slot palette needs 2 colours");
    const CapPlace p = cap_place(rect, value);
    const float sw = num::max(0.18f * rect.w, 1.0f);
    const float top = rect.y + p.c / 2.0f;
    const float bottom = rect.y + rect.h - p.c / 2.0f;
    const float xs = rect.x + rect.w / 2.0f - sw / 2.0f;
    fill_rounded(view, palette[0], {xs, top, sw, bottom - top}, transform);
    // The fill runs from the cap down to the slot's bottom, whatever the arc origin.
    const float ym = p.yc + p.c / 2.0f;
    if (ym < bottom) fill_rounded(view, palette[1], {xs, ym, sw, bottom - ym}, transform);
}

void Selector::draw_slot(Palette palette, draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                         std::uint16_t steps) {
    base::error::check(palette.size() >= 6, "a selector slot palette needs 6 colours");
    const CapPlace p = cap_place(rect, 0.0f);
    const float sw = num::max(0.18f * rect.w, 1.0f);
    const float cx = rect.x + rect.w / 2.0f;
    fill_rounded(view, palette[0], {cx - sw / 2.0f, rect.y + p.c / 2.0f, sw, p.t}, transform);

    const std::uint32_t n = steps >= 3 ? steps : 2;
    const float th = num::max(0.012f * rect.h, 1.0f);
    const float length = rect.w / 2.0f - sw;
    const float radius = num::min(0.3f * num::min(length, th), 4.0f);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float f = std::min(static_cast<float>(i) / static_cast<float>(n - 1), 1.0f);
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

void Bat::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    const float r = shorter_side(rect) / 2.0f;
    const float cx = rect.x + rect.w / 2.0f, cy = rect.y + rect.h / 2.0f;
    fill_disc(view, cx, cy, 0.45f * r, palette_[0], transform);
    const Colour& lever = palette_[1 + state.pressed];
    const float k = 0.22f * r;
    if (state.steps == 3 && std::fabs(state.value - 0.5f) < 0.25f) {
        fill_disc(view, cx, cy, 0.8f * k, lever, transform);
        return;
    }
    const float end = state.value >= 0.5f ? cy - 0.85f * r : cy + 0.85f * r;
    stroke_line(view, {cx, cy}, {cx, end}, lever, stroke(k, draw::Cap::Round), transform);
}

const std::array<Colour, 3> Lamp::PALETTE = {
    Colour::rgba8(70, 70, 76, 255),
    Colour::rgba8(88, 88, 96, 255),
    Colour::rgba8(255, 154, 46, 255),
};

void Lamp::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    const float i = 0.12f * shorter_side(rect);
    const Rect lamp{rect.x + i, rect.y + i, rect.w - 2.0f * i, rect.h - 2.0f * i};
    const Colour& colour = state.value >= 0.5f ? palette_[2] : palette_[state.hovered || state.pressed];
    fill_rounded_with(view, colour, lamp, 0.2f * shorter_side(lamp), transform);
}

const std::array<Colour, 2> Push::PALETTE = {
    Colour::rgba8(255, 255, 255, 22),
    Colour::rgba8(255, 255, 255, 48),
};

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

void Field::draw(Palette palette, draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                 const ControlState& state) {
    base::error::check(palette.size() >= 4, "a field palette needs 4 colours");
    // One device pixel across, so the outline lands on whole pixels at the compositor's scales.
    const float s = transform.sx;
    const Rect body{rect.x + 0.5f / s, rect.y + 0.5f / s, rect.w - 1.0f / s, rect.h - 1.0f / s};
    if (const auto path = rounded_rect(body, 3.0f)) {
        draw::fill_path(view, *path, solid(palette[state.hovered || state.pressed]), transform);
        draw::stroke_path(view, *path, stroke(1.0f / s, draw::Cap::Butt), solid(palette[2]), transform);
    }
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

const std::array<Colour, 5> Tab::PALETTE = {
    Colour::rgba8(24, 24, 27, 255), Colour::rgba8(58, 58, 64, 255),   Colour::rgba8(220, 220, 220, 90),
    Colour::rgba8(70, 70, 76, 255), Colour::rgba8(255, 154, 46, 255),
};

void Tab::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState& state) {
    if (const auto path = rounded_rect(rect, 0.2f * rect.h)) {
        draw::fill_path(view, *path, solid(palette_[state.selected]), transform);
        draw::stroke_path(view, *path, stroke(1.0f, draw::Cap::Butt), solid(palette_[2]), transform);
    }
    const float g = 0.3f * rect.h;
    const Rect lamp{rect.x + rect.w - 1.8f * g, rect.y + rect.h / 2.0f - g / 2.0f, g, g};
    fill_rounded_with(view, palette_[state.value >= 0.5f ? 4 : 3], lamp, g / 2.0f, transform);
}

// ---------------------------------------------------------------------------------------
// Sprite looks

namespace {

// The draw's transform shifted so that the device point of logical (x, y) falls on a
// whole pixel (rounding down, with a little tolerance for arithmetic noise). Image pixels
// then land on device pixels, and a frame that rounding made larger than its logical
// size still ends inside the control's device rectangle. Skewed transforms are left alone.
draw::Transform snapped(const draw::Transform& t, float x, float y) {
    if (t.kx != 0.0f || t.ky != 0.0f) return t;
    const double dx = t.sx * x + t.tx;
    const double dy = t.sy * y + t.ty;
    const double ox = std::floor(dx + 0.001) - dx;
    const double oy = std::floor(dy + 0.001) - dy;
    if (!std::isfinite(ox) || !std::isfinite(oy)) return t;
    return draw::Transform::translate(static_cast<float>(ox), static_cast<float>(oy)) * t;
}

// Asks every frame of the skin for scale s once per scale change; controls sharing the
// skin share `wanted`, so only the first draw at a new scale asks.
void prepare(raster::SkinRaster& skin, float s) {
    if (skin.wanted && std::bit_cast<std::uint32_t>(*skin.wanted) == std::bit_cast<std::uint32_t>(s)) return;
    skin.wanted = s;
    for (auto& frame : skin.rasters) frame.want(s);
}

// The frames a look reads must exist; checked before anything is drawn.
void need_frames(const raster::SkinRaster& skin, std::size_t count) {
    if (skin.rasters.size() < count) base::error::fail("index out of range");
}

const draw::Pixmap& frame(raster::SkinRaster& skin, std::size_t k, float s) {
    base::error::check_index(k, skin.rasters.size());
    return skin.rasters[k].faceplate(s);
}

// Image pixel (i, j) of a frame at logical (px, py) lands at device scale s.
draw::Transform frame_transform(const draw::Transform& t, float px, float py, float s) {
    return t * draw::Transform::translate(px, py) * draw::Transform::scale(1.0f / s, 1.0f / s);
}

// The whole device pixel snapped() puts logical (x, y) on, computed in double so that
// it moves by exactly the integer by which the transform's translation moves; none for a
// skewed or non-finite transform.
std::optional<std::array<double, 2>> device_origin(const draw::Transform& t, float x, float y) {
    if (t.kx != 0.0f || t.ky != 0.0f) return std::nullopt;
    const double dx = double{t.sx} * x + t.tx;
    const double dy = double{t.sy} * y + t.ty;
    const std::array<double, 2> o{std::floor(dx + 0.001), std::floor(dy + 0.001)};
    if (!std::isfinite(o[0]) || !std::isfinite(o[1]) || std::fabs(o[0]) > 16777216.0 || std::fabs(o[1]) > 16777216.0) {
        return std::nullopt;
    }
    return o;
}

// Where a still frame whose top-left corner is at logical (x, y) goes. Under a uniform
// unskewed transform the frame's pixels are device pixels, so it is placed by a whole-pixel
// translation alone: an exact copy, and the rasteriser's fastest path. Otherwise through
// the snapped transform.
draw::Transform still(const draw::Transform& t, float x, float y, float s) {
    const auto origin = device_origin(t, x, y);
    if (origin && t.sx == t.sy && t.sx == s) {
        return draw::Transform::translate(static_cast<float>((*origin)[0]), static_cast<float>((*origin)[1]));
    }
    return frame_transform(snapped(t, x, y), x, y, s);
}

void place(draw::PixmapView view, const draw::Pixmap& image, const draw::Transform& t) {
    draw::draw_pixmap(view, image, t, 1.0f, draw::Blend::SourceOver, draw::Filter::Bilinear);
}

// The frame index of a normalized position over n frames: round(v' (n - 1)).
std::size_t position_frame(float value, std::size_t n) {
    return num::round_usize(num::unit(value) * static_cast<float>(n - 1));
}

}  // namespace

SpriteKnob::SpriteKnob(Skin skin) : skin_(std::move(skin)) {
    const auto raster = skin_.borrow();
    sweep_ = raster->spec->sweep;
    period_ = raster->spec->period;
}

void SpriteKnob::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                      const ControlState& state) {
    const auto guard = skin_.borrow_mut();
    raster::SkinRaster& skin = *guard;
    const std::size_t n = skin.rasters.size();
    const float s = device_scale(transform);
    const draw::Transform t = snapped(transform, rect.x, rect.y);
    const float v = num::unit(state.value);
    const float angle = (v - 0.5f) * sweep_;
    const float cx = rect.x + rect.w / 2.0f, cy = rect.y + rect.h / 2.0f;
    const draw::Transform turned = t * draw::Transform::rotate_about(angle, cx, cy);

    if (period_ > 0.0f) {
        // A pointer over still frames; the modulo below needs a second frame.
        need_frames(skin, 2);
        float phase = std::fmod(angle, period_);
        if (phase < 0.0f) phase += period_;
        const float q = phase / period_;
        const std::size_t k = num::round_usize(q * static_cast<float>(n - 1)) % (n - 1) + 1;
        check_index(k, n);
        prepare(skin, s);
        place(view, frame(skin, k, s), still(transform, rect.x, rect.y, s));
        turn(view, frame(skin, 0, s), rect, transform, turned, angle);
    } else if (n > 2) {
        const std::size_t k = std::min(position_frame(v, n), n - 1);
        prepare(skin, s);
        place(view, frame(skin, k, s), still(transform, rect.x, rect.y, s));
    } else {
        need_frames(skin, 2);
        prepare(skin, s);
        place(view, frame(skin, 0, s), still(transform, rect.x, rect.y, s));
        turn(view, frame(skin, 1, s), rect, transform, turned, angle);
    }
}

// A rotated bilinear draw rounds its sampling positions differently for every whole-pixel
// shift of the target, so the same knob drawn into two working pixmaps at two offsets
// could differ in the last bit, and a knob redrawn alone would not match the same knob in
// a full frame. The turning frame is therefore drawn, through a transform that depends
// only on the control, into a pixmap of its own exactly the size of the control's device
// rectangle, which is then laid over the view at a whole-pixel offset: an exact copy. It
// also keeps the turning corners of the frame and the filter's spread inside the control,
// where a redraw of the control covers them.
void SpriteKnob::turn(draw::PixmapView view, const draw::Pixmap& image, const Rect& rect,
                      const draw::Transform& transform, const draw::Transform& turned, float angle) {
    const float s = device_scale(transform);
    const auto origin = device_origin(transform, rect.x, rect.y);
    if (!origin) {
        place(view, image, frame_transform(turned, rect.x, rect.y, s));
        return;
    }
    // The control's device rectangle in the view: the edges Rect::to_physical gives,
    // shifted by the transform's translation.
    const double x0 = std::floor(double{rect.x * transform.sx}) + transform.tx;
    const double y0 = std::floor(double{rect.y * transform.sy}) + transform.ty;
    const double x1 = std::ceil(double{(rect.x + rect.w) * transform.sx}) + transform.tx;
    const double y1 = std::ceil(double{(rect.y + rect.h) * transform.sy}) + transform.ty;
    if (!(x1 - x0 >= 1.0 && y1 - y0 >= 1.0 && x1 - x0 <= draw::MAX_SIDE && y1 - y0 <= draw::MAX_SIDE)) return;
    const auto w = static_cast<std::uint32_t>(x1 - x0);
    const auto h = static_cast<std::uint32_t>(y1 - y0);
    if (!turning_ || turning_->width() != w || turning_->height() != h) {
        auto made = draw::Pixmap::make(w, h);
        if (!made) return;
        turning_.emplace(std::move(*made));
    } else {
        std::fill(turning_->bytes().begin(), turning_->bytes().end(), std::uint8_t{0});
    }
    // Where the frame's snapped origin falls in the small pixmap: a whole pixel that does
    // not depend on the view's offset.
    const auto ox = static_cast<float>((*origin)[0] - x0);
    const auto oy = static_cast<float>((*origin)[1] - y0);
    const draw::Transform local{
        transform.sx, 0.0f, 0.0f, transform.sy, ox - transform.sx * rect.x, oy - transform.sy * rect.y};
    const float cx = rect.x + rect.w / 2.0f, cy = rect.y + rect.h / 2.0f;
    const draw::Transform frame_t =
        frame_transform(local * draw::Transform::rotate_about(angle, cx, cy), rect.x, rect.y, s);
    // Outside its visible part the frame is transparent, and a rotated draw samples
    // transparency beyond an image's edge, so turning only that part draws the same.
    const Visible& part = visible(image);
    if (part.pixels) {
        place(turning_->view(), *part.pixels,
              frame_t * draw::Transform::translate(static_cast<float>(part.x), static_cast<float>(part.y)));
    }
    place(view, *turning_, draw::Transform::translate(static_cast<float>(x0), static_cast<float>(y0)));
}

const SpriteKnob::Visible& SpriteKnob::visible(const draw::Pixmap& image) {
    const std::uint8_t* source = image.bytes().data();
    if (visible_.source == source && visible_.width == image.width() && visible_.height == image.height()) {
        return visible_;
    }
    visible_ = Visible{std::nullopt, 0, 0, source, image.width(), image.height()};
    std::uint32_t x0 = image.width(), y0 = image.height(), x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y).a == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y + 1);
        }
    }
    if (x1 <= x0 || y1 <= y0) return visible_;  // nothing to turn
    auto pixels = draw::Pixmap::make(x1 - x0, y1 - y0);
    if (!pixels) return visible_;
    for (std::uint32_t y = y0; y < y1; ++y) {
        const auto from = image.row(y).subspan(std::size_t{x0} * 4, std::size_t{x1 - x0} * 4);
        std::copy(from.begin(), from.end(), pixels->row(y - y0).begin());
    }
    visible_.pixels.emplace(std::move(*pixels));
    visible_.x = x0;
    visible_.y = y0;
    return visible_;
}

void SpriteSwitch::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                        const ControlState& state) {
    const auto guard = skin_.borrow_mut();
    raster::SkinRaster& skin = *guard;
    const std::size_t n = skin.rasters.size();
    const std::size_t k = n <= 2 ? std::size_t{state.value >= 0.5f} : position_frame(state.value, n);
    check_index(k, n);
    const float s = device_scale(transform);
    prepare(skin, s);
    place(view, frame(skin, k, s), still(transform, rect.x, rect.y, s));
}

void SpriteTab::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                     const ControlState& state) {
    const auto guard = skin_.borrow_mut();
    raster::SkinRaster& skin = *guard;
    const std::size_t n = skin.rasters.size();
    const std::size_t k =
        n >= 4 ? 2 * std::size_t{state.selected} + std::size_t{state.value >= 0.5f} : std::size_t{state.selected};
    check_index(k, n);
    const float s = device_scale(transform);
    prepare(skin, s);
    place(view, frame(skin, k, s), still(transform, rect.x, rect.y, s));
}

bool SpriteFader::draws_dimmed() const {
    if (selector_) return false;
    return skin_.borrow()->rasters.size() == 4;
}

void SpriteFader::draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform,
                       const ControlState& state) {
    const auto guard = skin_.borrow_mut();
    raster::SkinRaster& skin = *guard;
    const std::size_t n = skin.rasters.size();
    need_frames(skin, 1);
    const bool dimmed_look = n == 4 && state.dimmed;
    const std::size_t thumb = n == 4 && !state.dimmed ? 2 : n - 1;
    const float s = device_scale(transform);
    const FaderGeometry geometry = FaderGeometry::of(rect);
    const float c = geometry.cap_height;
    const float yc = geometry.cap(state.value).y;
    const draw::Transform t = snapped(transform, rect.x, rect.y);
    prepare(skin, s);

    if (n == 1) {
        if (selector_) {
            Selector::draw_slot(palette_, view, rect, transform, state.steps);
        } else {
            Fader::draw_slot(palette_, view, rect, transform, state.value);
        }
    } else {
        place(view, frame(skin, 0, s), still(transform, rect.x, rect.y, s));
        if (n > 2 && !dimmed_look) {
            // Frame 1 as a pattern laid where the frame would stand at (x, y), so the fill
            // shows the part of it from the cap's centre down.
            const float top = yc + c / 2.0f;
            const Rect fill{rect.x, top, rect.w, rect.y + rect.h - top};
            const draw::Paint pattern =
                draw::Paint::image(frame(skin, 1, s), draw::Transform::translate(rect.x, rect.y) *
                                                          draw::Transform::scale(1.0f / s, 1.0f / s));
            draw::fill_rect(view, fill, pattern, t);
        }
    }
    // The cap snaps its own origin, so it stays sharp wherever the value puts it.
    place(view, frame(skin, thumb, s), still(transform, rect.x, yc, s));
}

// ---------------------------------------------------------------------------------------
// Choosing a look

std::unique_ptr<Widget> default_widget(const layout::ControlKind& kind) {
    using layout::KindCode;
    switch (kind.code) {
        case KindCode::Knob: return std::make_unique<Knob>();
        case KindCode::Fader: return std::make_unique<Fader>();
        case KindCode::Selector: return std::make_unique<Selector>();
        case KindCode::Toggle: return std::make_unique<Bat>();
        case KindCode::Button:
        case KindCode::Radio: return std::make_unique<Lamp>();
        case KindCode::Dropdown:
        case KindCode::Preset: return std::make_unique<Field>();
        case KindCode::Action: return std::make_unique<Push>();
        case KindCode::Scope:
            return std::make_unique<meter_scope::Scope>(meter_scope::ScopeStyle{},
                                                      meter_scope::Samples(std::vector<float>{}));
        case KindCode::Meter:
            return std::make_unique<meter_scope::Meter>(
                base::shared_cell::SharedCell<meter_scope::MeterReading>(meter_scope::MeterReading{}),
                meter_scope::MeterStyle{});
        case KindCode::Canvas: return std::make_unique<Blank>();
        case KindCode::Tab: return std::make_unique<Tab>();
    }
    // Only a corrupt cast gives a code outside the table; it draws nothing.
    return std::make_unique<Blank>();
}

std::unique_ptr<Widget> widget_for(const layout::ControlSpec& control, raster::SkinCache& skins) {
    using layout::KindCode;
    if (control.skin == nullptr) return default_widget(control.kind);
    switch (control.kind.code) {
        case KindCode::Knob: return std::make_unique<SpriteKnob>(skins.get(*control.skin));
        case KindCode::Fader: return std::make_unique<SpriteFader>(skins.get(*control.skin), Selector::PALETTE, false);
        case KindCode::Selector:
            return std::make_unique<SpriteFader>(skins.get(*control.skin), Selector::PALETTE, true);
        case KindCode::Toggle:
        case KindCode::Button:
        case KindCode::Radio: return std::make_unique<SpriteSwitch>(skins.get(*control.skin));
        case KindCode::Tab: return std::make_unique<SpriteTab>(skins.get(*control.skin));
        default: return default_widget(control.kind);
    }
}

}  // namespace velloquine_core::widget
