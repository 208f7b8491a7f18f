#include "velloquine_core/meter_scope.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/error.hpp"
#include "base/numeric.hpp"

namespace velloquine_core::meter_scope {

namespace {

// Whether a shown level moved enough to redraw. -inf staying -inf has not moved; going
// between -inf and a finite level has.
bool moved(float before, float after) {
    if (before == after) return false;
    if (std::isinf(before) || std::isinf(after)) return true;
    return std::fabs(after - before) >= 0.05f;
}

}  // namespace

bool Ballistics::update(std::uint32_t channels, std::array<float, 2> peaks, const MeterStyle& style, double now) {
    const float dt = last_ ? static_cast<float>((now - *last_) / 1000.0) : 0.0f;
    last_ = now;

    const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(channels, 2));
    const bool grew = n > reading_.channels;
    if (grew) reading_.channels = n;
    if (reading_.channels == 0) return false;

    const MeterReading before = reading_;
    const float floor = style.min - 1.0f;
    for (std::size_t c = 0; c < reading_.channels; ++c) {
        const float level = 20.0f * std::log10(peaks[c]);  // a peak of 0 gives -inf
        float& bar = reading_.bars[c];
        float& hold = reading_.holds[c];

        const float fallen = bar - style.fall * dt;
        bar = level > fallen ? level : fallen;  // a NaN level leaves the fallen bar

        if (level >= hold) {
            hold = level;
            hold_times_[c] = now;
        } else if (now - hold_times_[c] > style.hold) {
            // Only the part of dt after the hold time ran out counts toward the decay.
            const float over = static_cast<float>((now - hold_times_[c] - style.hold) / 1000.0);
            const float decayed = hold - style.hold_decay * std::min(dt, over);
            hold = std::isnan(decayed) ? bar : base::numeric::max(decayed, bar);
        }

        if (bar < floor) bar = NO_LEVEL;
        if (hold < floor) hold = NO_LEVEL;
    }

    if (grew) return true;
    for (std::size_t c = 0; c < 2; ++c) {
        if (moved(before.bars[c], reading_.bars[c]) || moved(before.holds[c], reading_.holds[c])) return true;
    }
    return false;
}

std::size_t trigger(std::span<const float> samples, std::size_t window, float hysteresis) {
    const std::size_t len = samples.size();
    if (len <= window) return 0;
    const std::size_t newest = len - window;
    // A crossing at i reads sample i, so i stays below len even when the window is 0.
    const std::size_t last = std::min(newest, len - 1);
    std::optional<std::size_t> crossing;
    bool armed = false;
    for (std::size_t i = 1; i <= last; ++i) {
        const float x = samples[i - 1];
        if (x < -hysteresis) armed = true;
        if (x < 0.0f && armed && samples[i] >= 0.0f) {
            crossing = i;
            armed = false;
        }
    }
    return crossing.value_or(newest);
}

namespace {

// Shortest round-trip form, with NaN and the infinities spelled as parameter texts spell them.
bool valid(const draw::Colour& c) {
    for (const float v : {c.r, c.g, c.b, c.a}) {
        if (!(v >= 0.0f && v <= 1.0f)) return false;  // NaN and infinities too
    }
    return true;
}

draw::Colour lerp(const draw::Colour& a, const draw::Colour& b, float f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

// The colour of the scale at `mid` dB: each stop's colour at and below its threshold,
// blended toward the next stop between them; an invalid blend keeps the lower stop.
draw::Colour stop_colour(const MeterStyle& style, double mid) {
    const auto& stops = style.stops;
    if (mid <= stops[0].threshold) return stops[0].colour;
    for (std::size_t k = 1; k < stops.size(); ++k) {
        if (mid <= stops[k].threshold) {
            const double lo = stops[k - 1].threshold, hi = stops[k].threshold;
            const auto f = static_cast<float>(std::clamp((mid - lo) / (hi - lo), 0.0, 1.0));
            const draw::Colour blend = lerp(stops[k - 1].colour, stops[k].colour, f);
            return valid(blend) ? blend : stops[k - 1].colour;
        }
    }
    return stops.back().colour;
}

// The device pixels a control owns in a target drawn through `t` (a positive scale and a
// translation): its device rectangle at the scale, moved by the translation's whole pixels,
// a pixel wider or taller where the translation has a fraction. None for a transform that
// skews or mirrors, or moves the control out of reach.
std::optional<geom::PixelRect> own_pixels(const geom::Rect& rect, const draw::Transform& t) {
    if (t.kx != 0.0f || t.ky != 0.0f || !(t.sx > 0.0f) || !(t.sy > 0.0f)) return std::nullopt;
    constexpr double REACH = 16777216.0;
    const double wx = std::floor(double{t.tx});
    const double wy = std::floor(double{t.ty});
    if (!(std::fabs(wx) <= REACH && std::fabs(wy) <= REACH)) return std::nullopt;
    const geom::PixelRect across = rect.to_physical(t.sx);
    const geom::PixelRect down = rect.to_physical(t.sy);
    return geom::PixelRect{base::numeric::to_i32(across.x + wx), base::numeric::to_i32(down.y + wy),
                           across.w + (double{t.tx} > wx ? 1u : 0u), down.h + (double{t.ty} > wy ? 1u : 0u)};
}

// Strokes the scope's lines inside its own pixels when it has them: round caps reach half
// a line past the ends, and ink outside the control would stay behind when only the
// control is redrawn.
void stroke_inside(draw::PixmapView view, const std::optional<geom::PixelRect>& own, const draw::Path& path,
                   const draw::Stroke& stroke, const draw::Paint& paint, const draw::Transform& transform) {
    if (own) {
        draw::stroke_path_within(view, *own, path, stroke, paint, transform);
    } else {
        draw::stroke_path(view, path, stroke, paint, transform);
    }
}

draw::Stroke line(float width, draw::Cap cap, draw::Join join) {
    draw::Stroke s;
    s.width = width;
    s.cap = cap;
    s.join = join;
    return s;
}

}  // namespace

void Meter::draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
                 const widget::ControlState&) {
    const MeterReading reading = *reading_.borrow();
    const std::uint32_t n = style_.segments == 0 ? 1 : style_.segments;
    const float nf = static_cast<float>(n);
    const float gap = style_.gap;
    const float sh = (rect.h - (nf - 1.0f) * gap) / nf;
    const float d = (style_.max - style_.min) / nf;
    const float cw = (rect.w - gap) / 2.0f;
    const float u = base::numeric::unit(style_.unlit);

    for (std::size_t column = 0; column < 2; ++column) {
        const float cx = column == 0 ? rect.x : rect.x + gap + cw;
        // A mono reading shows its one channel in both columns.
        const std::size_t channel = reading.channels == 1 ? 0 : column;
        const bool present = channel < reading.channels;
        const float bar = reading.bars[channel];
        const float hold = reading.holds[channel];
        for (std::uint32_t i = 0; i < n; ++i) {
            const float fi = static_cast<float>(i);
            const float lo = style_.min + d * fi;
            const float hi = lo + d;
            const double mid = (static_cast<double>(lo) + static_cast<double>(hi)) / 2.0;
            const bool lit = present && (bar > lo || (hold > lo && hold <= hi));
            const draw::Colour stop = stop_colour(style_, mid);
            draw::Colour colour = stop;
            if (!lit) {
                colour = lerp(style_.background, stop, u);
                if (!valid(colour)) colour = style_.background;
            }
            const geom::Rect segment{cx, rect.y + rect.h - (fi + 1.0f) * sh - fi * gap, cw, sh};
            draw::fill_rect(view, segment, draw::Paint::solid(colour), transform);
        }
    }
}

void Scope::draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
                 const widget::ControlState&) {
    const auto samples = samples_.borrow();
    const float ym = rect.y + rect.h / 2.0f;
    const draw::Stroke trace = line(style_.line_width, draw::Cap::Round, draw::Join::Round);
    const draw::Paint paint = draw::Paint::solid(style_.trace);
    const std::optional<geom::PixelRect> own = own_pixels(rect, transform);

    if (samples->empty()) {
        draw::Path flat;
        flat.move_to(rect.x, ym);
        flat.line_to(rect.x + rect.w, ym);
        stroke_inside(view, own, flat, trace, paint, transform);
    } else {
        const float range = style_.range;
        // Checked before any clamp: limits in the wrong order are no range at all.
        if (!(range >= 0.0f)) {
            base::error::fail("min > max, or either was NaN. min = " + base::numeric::format_float(-range) +
                              ", max = " + base::numeric::format_float(range));
        }
        const float k = base::numeric::max(rect.h / 2.0f - style_.line_width, 0.0f) / range;
        const std::size_t len = samples->size();
        const auto last = static_cast<float>(std::max<std::size_t>(len - 1, 1));
        if (len > 1) {
            draw::Path path;
            for (std::size_t i = 0; i < len; ++i) {
                const float c = std::clamp((*samples)[i], -range, range);
                const float px = rect.x + static_cast<float>(i) * rect.w / last;
                const float py = ym - c * k;
                if (i == 0) {
                    path.move_to(px, py);
                } else {
                    path.line_to(px, py);
                }
            }
            stroke_inside(view, own, path, trace, paint, transform);
        }
    }

    if (style_.zero_line) {
        draw::Path zero;
        zero.move_to(rect.x, ym);
        zero.line_to(rect.x + rect.w, ym);
        stroke_inside(view, own, zero, line(style_.zero_line->width, draw::Cap::Butt, draw::Join::Miter),
                      draw::Paint::solid(style_.zero_line->colour), transform);
    }
}

}  // namespace velloquine_core::meter_scope
