// The sprite looks: controls drawn from a skin's pre-drawn frames, each frame placed on
// whole device pixels.

#include "velloquine_core/widget.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine_core/raster.hpp"

namespace velloquine_core::widget {

using draw::Colour;
using geom::Rect;
namespace num = base::numeric;
using base::error::check_index;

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

}  // namespace velloquine_core::widget
