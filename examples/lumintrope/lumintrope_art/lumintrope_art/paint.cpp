/*
 * Paints the plugin's artwork into pixmaps: the faceplate, the page backgrounds laid over copies
 * of it, and the small transparent frames for knobs, faders and key lamps. Geometry comes from the
 * control table and the look from the design record; logical coordinates are multiplied by the
 * device scale before or during drawing. The plate is built in layers, from the opaque gradient
 * through recesses, glass and meter slots to scales, key caps and lettering, so the order of calls
 * decides what stays visible. Sprites are instead drawn as plain masks and then shaded, or stroked
 * directly. Printed art and sprites must agree on rounding, which is why several helpers turn
 * logical rectangles into device ones in different ways. Two thread-local stores, the lettering
 * state and the finished plates, outlive a single call.
 */
#include "lumintrope_art/paint.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "base/utf8.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_core_testing/fixtures.hpp"
#include "velloquine_text/face.hpp"
#include "velloquine_text/font.hpp"
#include "velloquine_text/text.hpp"

namespace lumintrope_art::paint {

namespace {

namespace draw = velloquine_core::draw;
namespace num = base::numeric;
namespace table = lumintrope_art::table;
using design::Rgb;
using draw::Transform;
using velloquine_core::geom::Rect;

const design::Design& D = design::DESIGN;

// An 8 × 8 ordered dither: shading is quantised against a fixed threshold pattern, never
// random grain, so flat areas stay flat and the PNGs small.
constexpr std::array<std::array<std::uint8_t, 8>, 8> BAYER = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// The threshold lies strictly between 0 and 1, so whole values pass unchanged and fractions become
// a share of raised pixels. For v = 100.25, the 16 of 64 cells holding 48 or more give 101 and the
// rest give 100, which averages to 100.25.
std::uint8_t dithered(float v, std::uint32_t x, std::uint32_t y) {
    const float t = (static_cast<float>(BAYER[y % 8][x % 8]) + 0.5f) / 64.0f;
    return static_cast<std::uint8_t>(num::clamp(std::floor(v + t), 0.0f, 255.0f));
}

Pixmap make(std::uint32_t w, std::uint32_t h) {
    auto p = Pixmap::make(w, h);
    // The check has to come before the dereference below: a size the pixmap cannot be made for
    // leaves p empty.
    base::error::check(p.has_value(), "artwork image too large");
    return std::move(*p);
}

draw::Paint solid(Rgb c, float alpha = 1.0f) { return draw::Paint::solid(c.colour(alpha)); }

// The device pixel a logical coordinate starts at, as sprites are placed (rounded down).
float floor_px(float logical, float s) { return std::floor(logical * s + 0.001f); }

// The whole-pixel device rectangle of a logical rectangle: origin rounded down as a sprite
// lands, size rounded as its image is.
draw::Stroke stroke(float width, draw::Cap cap) {
    draw::Stroke s;
    s.width = width;
    s.cap = cap;
    return s;
}

Rect snapped(const Rect& r, float s) {
    // The 0.001 inside floor_px absorbs float error, so a product of 35.9999 lands on pixel 36 and
    // not 35. Origin and size are rounded apart: x = 10.4 and w = 20.4 at scale 1 give a start of
    // 10 and a width of 20.
    return {floor_px(r.x, s), floor_px(r.y, s), num::round(r.w * s), num::round(r.h * s)};
}

// The same for a rectangle that is not a sprite: edges rounded to the nearest pixel.
Rect rounded(const Rect& r, float s) {
    // Rounding both edges, and taking the size as their difference, keeps rectangles that share a
    // logical edge touching without a gap or overlap. With x = 10.4 and w = 20.4 at scale 1 the
    // edges are 10 and 31, so the width is 21, where snapped gives 20.
    const float x0 = num::round(r.x * s), y0 = num::round(r.y * s);
    return {x0, y0, num::round((r.x + r.w) * s) - x0, num::round((r.y + r.h) * s) - y0};
}

void fill(draw::PixmapView v, const Rect& device, Rgb c, float alpha = 1.0f) {
    draw::fill_rect(v, device, solid(c, alpha), Transform::identity());
}

void fill_round(draw::PixmapView v, const Rect& device, float radius, Rgb c, float alpha = 1.0f) {
    // When no path comes back for the rectangle, nothing is painted and the caller is not told.
    if (auto path = velloquine_core::widget::rounded_rect(device, radius)) {
        draw::fill_path(v, *path, solid(c, alpha), Transform::identity());
    }
}

// Lettering shares one face and glyph cache per painter call.
struct Letters {
    velloquine_text::Face face{velloquine_text::JOST_MEDIUM, 0};
    velloquine_text::Text text;
};

Letters& letters() {
    // One instance per thread, built on first use and kept until the thread ends, so later painter
    // calls reuse it and threads need no lock.
    static thread_local Letters l;
    return l;
}

float tracking(design::Style style) {
    // The result is in logical units, like the size it is a share of. Close must be caught first,
    // since it has the same size as Legend and would otherwise get the same spacing.
    if (style == design::Style::Close) return 0.0f;
    return style == design::Style::Logo ? 0.32f * D.lettering.logo : D.lettering.tracking * legend_size(style);
}

// The logical width of a tracked string at a device scale: each character's advance plus
// the tracking between characters.
float tracked_width(std::string_view text, float size, float track, float s) {
    Letters& l = letters();
    float w = 0.0f;
    std::size_t count = 0;
    // Steps by whole UTF-8 characters, so a multi-byte character is measured once and gets one
    // gap. Measuring character by character matches the way letter draws them, which keeps aligned
    // text where this width says it is.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = base::utf8::next(text, i).length;
        w += l.text.width(l.face, text.substr(i, n), size, s);
        ++count;
        i += n;
    }
    // Gaps lie only between characters: five characters get four. Counting one after the last
    // would push centred and right-aligned text to the left. Empty text gives 0.
    return count > 1 ? w + track * static_cast<float>(count - 1) : w;
}

float left_of(const design::Legend& legend, float width) {
    // For x = 100 and a width of 40, the text starts at 100 when left-aligned, 80 when centred and
    // 60 when right-aligned.
    switch (legend.align) {
        case design::Align::Left: return legend.x;
        case design::Align::Centre: return legend.x - width / 2;
        case design::Align::Right: return legend.x - width;
    }
    return legend.x;
}

void letter(draw::PixmapView v, const design::Legend& legend, float s) {
    Letters& l = letters();
    const float size = legend_size(legend.style);
    const float track = tracking(legend.style);
    // Pen, baseline and size stay logical; this transform alone takes them to device pixels.
    const Transform t = Transform::scale(s, s);
    float x = left_of(legend, tracked_width(legend.text, size, track, s));
    const auto draw_line = [&](float x0, float baseline, Rgb colour) {
        float pen = x0;
        for (std::size_t i = 0; i < legend.text.size();) {
            const std::size_t n = base::utf8::next(legend.text, i).length;
            // The draw call returns the pen position after the character, to which the tracking is
            // added. The extra gap after the last character does no harm, because the pen is
            // dropped when the loop ends.
            pen = l.text.draw(v, legend.text.substr(i, n), {l.face, colour.colour(), size}, t, pen, baseline) + track;
            i += n;
        }
    };
    // The offset of 1 / s logical units is one device pixel at whatever scale. The shadow has to
    // be drawn before the main lettering, which then covers all but the sliver above it.
    if (legend.style == design::Style::Title) {
        // Engraved: the cut's upper edge is in shadow, away from the light.
        draw_line(x, legend.baseline - 1.0f / s, D.palette.engrave_shadow);
    }
    draw_line(x, legend.baseline, legend_colour(legend));
}

// Blends a straight colour over an opaque pixel.
void blend(draw::PixmapView v, std::uint32_t x, std::uint32_t y, float r, float g, float b, float a,
           bool dither = true) {
    if (a <= 0.0f) return;
    const draw::Rgba8 under = v.pixel(x, y);
    const auto mix = [&](float top, std::uint8_t bottom) {
        // A plain mix by coverage: a top of 200 over 100 at a = 0.25 gives 50 + 75 = 125. Alpha is
        // written back as 255, so the result is only right where the pixel below was already
        // opaque.
        const float value = top * a + static_cast<float>(bottom) * (1.0f - a);
        return dither ? dithered(value, x, y)
                      : static_cast<std::uint8_t>(num::clamp(std::floor(value + 0.5f), 0.0f, 255.0f));
    };
    v.set_pixel(x, y, {mix(r, under.r), mix(g, under.g), mix(b, under.b), 255});
}

// ---------------------------------------------------------------------------------------
// Faceplate art

void background(draw::PixmapView v) {
    const Rgb top = D.palette.panel_top, bottom = D.palette.panel_bottom;
    const float h = static_cast<float>(v.height());
    for (std::uint32_t y = 0; y < v.height(); ++y) {
        // Dividing by h - 1 puts the exact top colour on the first row and the exact bottom colour
        // on the last. An image one row high would divide by zero, so it takes the top colour.
        const float f = h > 1 ? static_cast<float>(y) / (h - 1) : 0.0f;
        const auto lerp = [f](std::uint8_t a, std::uint8_t b) {
            return static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * f;
        };
        const float r = lerp(top.r, bottom.r), g = lerp(top.g, bottom.g), b = lerp(top.b, bottom.b);
        for (std::uint32_t x = 0; x < v.width(); ++x) {
            v.set_pixel(x, y, {dithered(r, x, y), dithered(g, x, y), dithered(b, x, y), 255});
        }
    }
}

// A sunk panel: its upper and left inner edge in shadow, its lower and right edge lit.
void recess(draw::PixmapView v, const Rect& logical, float s) {
    const Rect d = rounded(logical, s);
    // The edge is a whole number of device pixels so that it stays crisp: 1 at scale 1.5, 2 at
    // scale 2, and never less than 1.
    const float e = num::max(1.0f, std::floor(s));
    const float radius = D.shapes.recess_radius * s;
    // Three fills, each leaving a strip of the one before. The shadow stops short at the right and
    // bottom, where the light colour remains; the floor is then inset on all sides, which leaves
    // shadow at the top and left. Another order would bury the edges.
    fill_round(v, d, radius, D.palette.recess_light);
    fill_round(v, {d.x, d.y, d.w - e, d.h - e}, radius, D.palette.recess_shadow);
    fill_round(v, {d.x + e, d.y + e, d.w - 2 * e, d.h - 2 * e}, radius, D.palette.recess);
}

void glass(draw::PixmapView v, const Rect& logical, float s) {
    const float rim = D.shapes.glass_rim;
    // The rim grows outward from the control's rectangle, so the glass painted next still fills
    // the whole of it.
    fill_round(v, rounded({logical.x - rim, logical.y - rim, logical.w + 2 * rim, logical.h + 2 * rim}, s), rim * s,
               D.palette.glass_rim);
    fill(v, rounded(logical, s), D.palette.glass);
}

void line(draw::PixmapView v, float x0, float y0, float x1, float y1, float width, Rgb c, float alpha = 1.0f) {
    draw::Path p;
    p.move_to(x0, y0);
    p.line_to(x1, y1);
    // Butt caps end the stroke exactly at its two points, so a tick is as long as its caller
    // computed and does not creep toward the knob.
    draw::stroke_path(v, p, stroke(width, draw::Cap::Butt), solid(c, alpha), Transform::identity());
}

// The knob's centre in device pixels, where its sprite lands.
std::array<float, 2> knob_centre(const Rect& r, float s) {
    // The origin is rounded down but half the size is not, because knob_body centres its discs at
    // side * s / 2 inside the sprite. Rounding that half as well would set the printed scale
    // off-centre from the knob.
    return {floor_px(r.x, s) + r.w * s / 2, floor_px(r.y, s) + r.h * s / 2};
}

// Radians clockwise from 12 o'clock: 0 gives -135 degrees, 0.5 points straight up and 1 gives
// +135, which leaves a 90-degree gap at the bottom.
float angle_of(float unit) { return (-135.0f + 270.0f * unit) * 3.14159265f / 180.0f; }

void knob_scale(draw::PixmapView v, const table::Control& c, float s) {
    const design::KnobScale scale = design::scale_of(c.name);
    const auto [cx, cy] = knob_centre(c.rect, s);
    const float r0 = (c.rect.w / 2 + D.shapes.tick_gap) * s;
    const float r1 = r0 + D.shapes.tick_length * s;
    const float width = D.shapes.tick_width * s;
    // Eleven and Bipolar keep this count; the other kinds replace it or, for Morph, return before
    // the tick loop.
    std::size_t count = 11;
    if (scale.ticks == design::Ticks::Steps) count = scale.steps;
    if (scale.ticks == design::Ticks::None) count = 0;
    if (scale.ticks == design::Ticks::Morph) {
        // A ring from colour A at the low end to colour B at the high end, painted pixel by
        // pixel so the colour runs smoothly along it.
        const float inner = r0 - 0.5f * s, outer = inner + D.shapes.morph_ring_width * s;
        // One pixel of margin on each side makes room for the soft edge of the ring; the loops
        // also stop at the image's right and bottom borders.
        const auto x0 = num::to_u32(std::floor(cx - outer - 1)), x1 = num::to_u32(std::ceil(cx + outer + 1));
        const auto y0 = num::to_u32(std::floor(cy - outer - 1)), y1 = num::to_u32(std::ceil(cy + outer + 1));
        const Rgb a = D.palette.colour_a, b = D.palette.colour_b;
        for (std::uint32_t y = y0; y < y1 && y < v.height(); ++y) {
            for (std::uint32_t x = x0; x < x1 && x < v.width(); ++x) {
                const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
                const float d = std::sqrt(dx * dx + dy * dy);
                // Coverage from the distance to the nearer of the ring's two edges, measured at
                // the pixel's centre: 0.5 on the edge itself, full half a pixel inside and none
                // half a pixel outside.
                const float radial = num::clamp(num::min(d - inner, outer - d) + 0.5f, 0.0f, 1.0f);
                if (radial <= 0.0f) continue;
                // Degrees clockwise from 12 o'clock, -180 to 180.
                const float deg = std::atan2(dx, -dy) * 180.0f / 3.14159265f;
                // Softens the two ends of the arc in the same way. The angle left before 135
                // degrees is turned into arc length at radius d, so the ramp is one pixel wide at
                // any radius: at d = 57.3 one degree is about one pixel, so 135 degrees gives 0.5
                // and 134.5 gives 1.
                const float edge = num::clamp((135.0f - std::fabs(deg)) * d * 3.14159265f / 180.0f + 0.5f, 0.0f, 1.0f);
                // Position along the arc: -135 degrees is pure colour A, 0 is the even mix and 135
                // is pure colour B.
                const float f = num::clamp((deg + 135.0f) / 270.0f, 0.0f, 1.0f);
                const auto mix = [f](std::uint8_t p, std::uint8_t q) {
                    return static_cast<float>(p) + (static_cast<float>(q) - static_cast<float>(p)) * f;
                };
                blend(v, x, y, mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), radial * edge);
            }
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Eleven ticks stand 27 degrees apart. A single tick would divide zero by zero, so it goes
        // to the middle and points straight up.
        const float a = angle_of(count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.5f);
        // Sine moves x and cosine is subtracted from y, because the angle starts at 12 o'clock and
        // y grows downward.
        line(v, cx + std::sin(a) * r0, cy - std::cos(a) * r0, cx + std::sin(a) * r1, cy - std::cos(a) * r1, width,
             D.palette.tick);
    }
    // The loop has already drawn a normal tick at the top, its sixth of eleven. This one starts at
    // the same radius and is 1.3 times as wide, so it covers the other's width.
    if (scale.ticks == design::Ticks::Bipolar) {
        const float r2 = r0 + D.shapes.tick_long * s;
        line(v, cx, cy - r0, cx, cy - r2, width * 1.3f, D.palette.legend);
    }
}

void key_cap(draw::PixmapView v, const Rect& d) {
    // The edge grows with the key's device height: 1 pixel up to 33, 2 from 34, 3 from 51.
    const float e = num::max(1.0f, std::floor(d.h / 17.0f));
    const float radius = D.shapes.key_radius * num::min(d.w, d.h);
    // The light fill leaves a dark strip at the bottom, and the cap then leaves a light strip at
    // the top. Nothing is inset sideways, so the keys have no side edges.
    fill_round(v, d, radius, D.palette.key_edge_dark);
    fill_round(v, {d.x, d.y, d.w, d.h - e}, radius, D.palette.key_edge_light);
    fill_round(v, {d.x, d.y + e, d.w, d.h - 2 * e}, radius, D.palette.key_cap);
}

void lamp_seat(draw::PixmapView v, float cx, float cy, float s) {
    disc(v, D.palette.lamp_seat.colour(), Transform::identity(), cx, cy, D.shapes.lamp_seat * s);
}

void fader_scale(draw::PixmapView v, const Rect& r, float s) {
    const float x0 = floor_px(r.x, s), y0 = floor_px(r.y, s);
    for (std::size_t i = 0; i < 11; ++i) {
        // The ticks run from 5.4 to 56.6 logical units down, the same span as the glow in
        // fader_track. It is the path of the cap's centre: 5.4 is half the 10.8-high cap and 51.2
        // is the 62-high track less that cap. Change these numbers together.
        const float y = y0 + (5.4f + 51.2f * static_cast<float>(i) / 10.0f) * s;
        // The first, middle and last ticks are longer. They grow outward from 3.5 units either
        // side of the centre line at 9, which leaves the slot's middle free.
        const float len = (i % 5 == 0 ? 4.0f : 2.5f) * s;
        line(v, x0 + 5.5f * s - len, y, x0 + 5.5f * s, y, D.shapes.tick_width * s, D.palette.tick);
        line(v, x0 + 12.5f * s, y, x0 + 12.5f * s + len, y, D.shapes.tick_width * s, D.palette.tick);
    }
}

void meters(draw::PixmapView v, float s) {
    for (const table::Control& c : table::CONTROLS) {
        if (c.kind != table::KindCode::Meter) continue;
        fill(v, rounded(c.rect, s), D.palette.meter_slot);
    }
    // dB ticks beside the output meter (-60 to 0) and the gain reduction (0 to 20 down).
    for (std::size_t k = 0; k <= 5; ++k) {
        // The half pixel puts the line on the centre of a device row, so a width of 1 fills
        // exactly that row and is not smeared over two. Ticks are 17.6 logical units apart, 12 dB
        // each over the 60 dB range.
        const float y = std::floor((459.0f + 88.0f * static_cast<float>(k) / 5.0f) * s) + 0.5f;
        line(v, 1042.0f * s, y, 1046.0f * s, y, 1.0f, D.palette.tick);
    }
    for (std::size_t k = 0; k <= 2; ++k) {
        // Ticks at 459, 503 and 547 logical units share the output meter's 88-unit height, here 10
        // dB apart.
        const float y = std::floor((459.0f + 44.0f * static_cast<float>(k)) * s) + 0.5f;
        line(v, 1086.0f * s, y, 1090.0f * s, y, 1.0f, D.palette.tick);
    }
}

bool lamp_key(const table::Control& c) {
    return c.kind == table::KindCode::Button || c.kind == table::KindCode::Radio || c.kind == table::KindCode::Tab;
}

// Everything printed for the controls and legends of one page, or (none) of the faceplate.
void art(draw::PixmapView v, std::optional<velloquine_core::layout::PageRef> which, float s) {
    for (const table::Control& c : table::CONTROLS) {
        // Both sides are optional, so an empty `which` matches only controls that belong to no
        // page, and a page matches only its own.
        if (c.page != which) continue;
        if (c.kind == table::KindCode::Knob) knob_scale(v, c, s);
        if (c.kind == table::KindCode::Fader) fader_scale(v, c.rect, s);
        if (lamp_key(c)) {
            if (table::skinned(c)) {
                // A skinned key gets its lamp from a sprite, so the printed cap and seat must
                // start on the same rounded-down pixel or the lamp would sit beside its seat.
                const Rect d = snapped(c.rect, s);
                key_cap(v, d);
                lamp_seat(v, d.x + 6.0f * s, d.y + c.rect.h * s / 2, s);
            } else {
                // Drawn by the editor's own lamp widget, unsnapped.
                key_cap(v, rounded(c.rect, s));
                lamp_seat(v, (c.rect.x + 6.0f) * s, (c.rect.y + c.rect.h / 2) * s, s);
            }
        }
        if (c.kind == table::KindCode::Action) {
            // Exactly over the rectangle, so the press highlight fits it.
            const Rect d{c.rect.x * s, c.rect.y * s, c.rect.w * s, c.rect.h * s};
            const float radius = D.shapes.button_radius * num::min(d.w, d.h);
            fill_round(v, d, radius, D.palette.button_edge);
            // The face stops short at the bottom by at least one device pixel, which leaves a
            // strip of the edge colour showing.
            fill_round(v, {d.x, d.y, d.w, d.h - num::max(1.0f, std::floor(s))}, radius, D.palette.button);
        }
    }
    // Lettering comes after the controls, or the key caps would cover the legends printed on them.
    for (const design::Legend& legend : D.legends) {
        if (legend.page == which) letter(v, legend, s);
    }
}

void base_art(draw::PixmapView v, float s) {
    // This must come first: it sets every pixel and makes it opaque, which the blending of later
    // layers relies on.
    background(v);
    for (const design::Section& section : D.sections) {
        if (!section.page) recess(v, section.rect, s);
    }
    for (const table::Control& c : table::CONTROLS) {
        // Glass is chosen by name alone, whatever page the control is on, so page images take it
        // over with the copied plate.
        if (design::on_glass(c.name)) glass(v, c.rect, s);
    }
    meters(v, s);
    art(v, std::nullopt, s);
}

// ---------------------------------------------------------------------------------------
// Sprites

// Recolours every painted pixel of a mask by a shading function of its device position,
// keeping its coverage: the shape's edges come from the rasteriser, its light from here.
template <typename Shade>
void shade(Pixmap& mask, Shade&& colour_at) {
    for (std::uint32_t y = 0; y < mask.height(); ++y) {
        for (std::uint32_t x = 0; x < mask.width(); ++x) {
            const draw::Rgba8 p = mask.pixel(x, y);
            // Pixels outside the shape stay fully transparent.
            if (p.a == 0) continue;
            const std::array<float, 3> c = colour_at(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            const float a = static_cast<float>(p.a) / 255.0f;
            // The colour is multiplied by coverage to give a premultiplied value: 200 at alpha 128
            // is stored as about 100. The mask's own colour is ignored; only its alpha counts.
            const auto q = [&](float v) { return dithered(num::clamp(v, 0.0f, 255.0f) * a, x, y); };
            std::uint8_t r = q(c[0]), g = q(c[1]), b = q(c[2]);
            // Keeps the rule for premultiplied pixels that no channel exceeds alpha.
            r = std::min(r, p.a), g = std::min(g, p.a), b = std::min(b, p.a);
            mask.set_pixel(x, y, {r, g, b, p.a});
        }
    }
}

// Lays `top` over `bottom` (both premultiplied, same size).
void over(Pixmap& bottom, const Pixmap& top) {
    draw::draw_pixmap(bottom.view(), top, Transform::identity(), 1.0f, draw::Blend::SourceOver, draw::Filter::Bilinear);
}

// Linear light from the upper left: +1 at the upper-left end of the diameter, -1 at the
// lower-right end.
float toward_light(float x, float y, float cx, float cy, float r) {
    // At the upper-left end both offsets are -r / √2, so their sum is -√2 · r and the quotient is
    // +1. The centre gives 0, and the clamp holds anti-aliased pixels just outside the circle
    // within range.
    return num::clamp(-((x - cx) + (y - cy)) / (1.41421356f * r), -1.0f, 1.0f);
}

std::array<float, 3> lit(Rgb base, float amount) {
    // The sums may leave 0 to 255 here; shade clamps them before storing.
    return {static_cast<float>(base.r) + amount, static_cast<float>(base.g) + amount,
            static_cast<float>(base.b) + amount};
}

Pixmap knob_body(float side, float s) {
    const auto [w, h] = device_size({side, side}, s);
    const float c = side * s / 2;
    // The skirt stays one logical pixel inside the frame, so its soft edge is not cut off at the
    // image border.
    const float skirt = (side / 2 - 1.0f) * s;
    const float cap = skirt * D.shapes.knob_cap_share;
    Pixmap body = make(w, h);
    disc(body.view(), {1, 1, 1, 1}, Transform::identity(), c, c, skirt);
    shade(body,
          [&](float x, float y) { return lit(D.palette.knob_skirt, D.light.knob * toward_light(x, y, c, c, skirt)); });
    // The cap gets a pixmap of its own because shade recolours everything painted in a mask; on
    // the skirt's pixmap it would shade the skirt again.
    Pixmap top = make(w, h);
    disc(top.view(), {1, 1, 1, 1}, Transform::identity(), c, c, cap);
    shade(top, [&](float x, float y) {
        const float dx = x - c, dy = y - c;
        // The outermost 1.2 logical pixels of the cap are 6 steps darker, which sets it off from
        // the skirt.
        const float rim = std::sqrt(dx * dx + dy * dy) > cap - 1.2f * s ? -6.0f : 0.0f;
        return lit(D.palette.knob_cap, D.light.cap * toward_light(x, y, c, c, cap) + rim);
    });
    over(body, top);
    return body;
}

Pixmap knob_pointer(float side, float s) {
    const auto [w, h] = device_size({side, side}, s);
    Pixmap p = make(w, h);
    const float c = side / 2;
    const float skirt = side / 2 - 1.0f;
    const float half = D.shapes.pointer_width / 2;
    // The bar ends, round cap included, inside the cap's edge and well inside the frame.
    const float outer = skirt * D.shapes.knob_cap_share - half - 0.6f;
    const float inner = skirt * D.shapes.pointer_inner;
    draw::Path path;
    // Drawn straight up, from the inner radius to the outer one, in logical units that the
    // transform scales. A round cap reaches half the bar's width past the end point, hence the
    // subtraction of `half` above.
    path.move_to(c, c - inner);
    path.line_to(c, c - outer);
    draw::stroke_path(p.view(), path, stroke(D.shapes.pointer_width, draw::Cap::Round), solid(D.palette.pointer),
                      Transform::scale(s, s));
    return p;
}

// The fader's slot, centred, from a little above the cap centre's top to a little below
// its bottom; lit, the part the cap centre travels over glows amber.
Pixmap fader_track(bool lit_track, float s) {
    const auto [w, h] = device_size({18.0f, 62.0f}, s);
    Pixmap p = make(w, h);
    const float sw = D.shapes.slot_width;
    // The slot runs from 3.4 to 58.6 logical units, 2 beyond the cap centre's travel at each end.
    const Rect slot{(9.0f - sw / 2) * s, 3.4f * s, sw * s, 55.2f * s};
    // A light copy shifted one device pixel right and down goes under the slot, so only its
    // lower-right sliver shows as a lit edge.
    fill_round(p.view(), {slot.x + 1, slot.y + 1, slot.w, slot.h}, sw * s / 2, D.palette.recess_light, 0.7f);
    fill_round(p.view(), slot, sw * s / 2, D.palette.slot);
    if (lit_track) {
        const Rect glow{slot.x, 5.4f * s, slot.w, 51.2f * s};
        draw::fill_rect(p.view(), glow, solid(D.palette.amber, 0.35f), Transform::identity());
        draw::fill_rect(p.view(), {9.0f * s - 0.6f * s, glow.y, 1.2f * s, glow.h}, solid(D.palette.amber),
                        Transform::identity());
    }
    return p;
}

Pixmap fader_cap(float s) {
    const auto [w, h] = device_size({18.0f, 10.8f}, s);
    Pixmap p = make(w, h);
    // Whole device rows only: a row that rounding added stays clear.
    const float rows = std::floor(10.8f * s + 0.001f);
    // At scale 1 the image is 11 rows high, as 10.8 rounds up, but the body fills only 10.
    // Centring the grip on `rows` keeps it in the middle of the visible cap and not of the image.
    const Rect body{1.0f * s, 0.0f, 16.0f * s, rows};
    if (auto path = velloquine_core::widget::rounded_rect(body, 1.5f * s)) {
        draw::fill_path(p.view(), *path, draw::Paint::solid({1, 1, 1, 1}), Transform::identity());
    }
    const float cx = 9.0f * s, cy = rows / 2;
    shade(p, [&](float x, float y) {
        // Both run from -1 to 1 over the body, so the upper-left corner gains the full light
        // amount, the centre none, and the lower-right corner loses it.
        const float across = (x - cx) / (8.0f * s), down = (y - cy) / (rows / 2);
        const float amount = -D.light.fader_cap * 0.5f * (across + down);
        // The grip: a cream line across the middle, where the value reads.
        if (std::fabs(y - cy) < 0.55f * s && std::fabs(x - cx) < 6.5f * s) return lit(D.palette.pointer, 0.0f);
        return lit(D.palette.fader_cap, amount);
    });
    return p;
}

Pixmap key_frame(const table::Skin& skin, bool on, float s) {
    const auto [w, h] = device_size(skin.sizes[0], s);
    Pixmap p = make(w, h);
    // Only the lamp is painted. The key cap and lamp seat are already on the plate, with the seat
    // at the same 6 units from the left and at mid-height.
    lamp(p.view(), {0.0f, 0.0f, skin.sizes[0][0], skin.sizes[0][1]}, on, Transform::scale(s, s));
    return p;
}

}  // namespace

std::array<std::uint32_t, 2> device_size(std::array<float, 2> size, float scale) {
    // At least one pixel each way, so a tiny scale still asks for a real image.
    return {std::max(1u, num::round_u32(size[0] * scale)), std::max(1u, num::round_u32(size[1] * scale))};
}

Pixmap faceplate(float scale) {
    const auto [w, h] = device_size(table::SIZE, scale);
    Pixmap p = make(w, h);
    base_art(p.view(), scale);
    return p;
}

Pixmap page(std::size_t group, std::size_t page, float scale) {
    // The group is checked first because the next check already reads that group's row.
    base::error::check_index(group, table::PAGES.size());
    base::error::check_index(page, table::PAGES[group].pages);
    // Every page starts as the faceplate: drawn once per scale and copied.
    static thread_local std::vector<std::pair<float, Pixmap>> plates;
    // Scales are compared exactly, so a slightly different value paints and stores another plate.
    // Stored plates are kept until the thread ends.
    auto cached = std::find_if(plates.begin(), plates.end(), [scale](const auto& e) { return e.first == scale; });
    if (cached == plates.end()) {
        plates.emplace_back(scale, faceplate(scale));
        // Adding an element invalidates the iterator found above, so it has to be taken again.
        cached = plates.end() - 1;
    }
    Pixmap p = make(cached->second.width(), cached->second.height());
    // The page is painted on a copy; drawing on the stored plate would leak this page's art into
    // the next one. The copy relies on both pixmaps having the same size.
    std::copy(cached->second.bytes().begin(), cached->second.bytes().end(), p.bytes().begin());
    const velloquine_core::layout::PageRef which{static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(page)};
    art(p.view(), which, scale);
    // Beyond 4 logical pixels around the region nothing of a page is ever shown: flat.
    const Rect& region = table::PAGES[group].region;
    // Rounding outward keeps pixels the margin only partly covers: a region at x = 101 and scale
    // 1.5 gives 145.5, so pixel 145 is kept. The right and bottom limits are exclusive.
    const float x0 = std::floor((region.x - 4.0f) * scale), y0 = std::floor((region.y - 4.0f) * scale);
    const float x1 = std::ceil((region.x + region.w + 4.0f) * scale);
    const float y1 = std::ceil((region.y + region.h + 4.0f) * scale);
    const draw::Rgba8 flat{D.palette.flat.r, D.palette.flat.g, D.palette.flat.b, 255};
    // This runs after art, so anything printed beyond the margin is overwritten too.
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        const bool band = static_cast<float>(y) >= y0 && static_cast<float>(y) < y1;
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            if (band && static_cast<float>(x) >= x0 && static_cast<float>(x) < x1) continue;
            p.set_pixel(x, y, flat);
        }
    }
    return p;
}

Pixmap frame(std::size_t skin, std::size_t frame, float scale) {
    base::error::check_index(skin, table::SKINS.size());
    const table::Skin& row = table::SKINS[skin];
    base::error::check_index(frame, row.frames);
    // Tested before the period, as this skin has its own frame order: 0 is the dark track, 1 the
    // lit track and 2 the cap.
    if (skin == table::FADER_18X62) {
        if (frame == 2) return fader_cap(scale);
        return fader_track(frame == 1, scale);
    }
    // A positive period marks a knob skin: frame 0 is the pointer and the others are the body. The
    // remaining skins are keys, where frame 1 is lit.
    if (row.period > 0.0f) {
        return frame == 0 ? knob_pointer(row.sizes[0][0], scale) : knob_body(row.sizes[0][0], scale);
    }
    return key_frame(row, frame == 1, scale);
}

void disc(draw::PixmapView view, draw::Colour colour, const Transform& transform, float cx, float cy, float r) {
    // Written as a negated test so that a NaN radius is turned away as well, which r <= 0 would
    // let through.
    if (!(r > 0.0f)) return;
    draw::Path p;
    p.circle(cx, cy, r);
    draw::fill_path(view, p, draw::Paint::solid(colour), transform);
}

void lamp(draw::PixmapView view, const Rect& rect, bool lit, const Transform& transform) {
    const float cx = rect.x + 6.0f, cy = rect.y + rect.h / 2.0f;
    if (lit) {
        constexpr std::array<std::array<float, 2>, 6> GLOW = {{
            {5.5f, 0.03f},
            {4.9f, 0.06f},
            {4.3f, 0.09f},
            {3.7f, 0.12f},
            {3.1f, 0.15f},
            {2.5f, 0.18f},
        }};
        // The discs overlap, so their faint alphas add up toward the centre: about 3% cover at the
        // outer rim and about 49% inside the smallest disc. The solid core follows last and has
        // the same radius as the unlit one.
        for (const auto& [r, a] : GLOW) disc(view, D.palette.lamp_on.colour(a), transform, cx, cy, r);
        disc(view, D.palette.lamp_on.colour(), transform, cx, cy, 1.9f);
    } else {
        disc(view, D.palette.lamp_off.colour(), transform, cx, cy, 1.9f);
    }
}

float legend_size(design::Style style) {
    switch (style) {
        case design::Style::Legend:
        case design::Style::Close: return D.lettering.legend;
        case design::Style::Title: return D.lettering.title;
        case design::Style::Logo: return D.lettering.logo;
        case design::Style::Scale: return D.lettering.scale_numbers;
    }
    // Reached only by a value that is none of the named styles.
    return D.lettering.legend;
}

design::Rgb legend_colour(const design::Legend& legend) {
    // A legend's own colour wins over its style's.
    if (legend.colour) return *legend.colour;
    switch (legend.style) {
        case design::Style::Title: return D.palette.title;
        case design::Style::Scale: return D.palette.tick;
        default: return D.palette.legend;
    }
}

Rect legend_box(const design::Legend& legend) {
    const float size = legend_size(legend.style);
    // Measured at scale 1, with the same tracking and alignment that letter uses, so the box does
    // not depend on the scale of an image.
    const float width = tracked_width(legend.text, size, tracking(legend.style), 1.0f);
    const float cap = size * D.lettering.cap_height;
    return {left_of(legend, width), legend.baseline - cap, width, cap};
}

std::vector<std::uint8_t> png(const Pixmap& image, bool opaque) {
    if (!opaque) return velloquine_core_testing::png_of(image);
    std::vector<std::uint8_t> rgb;
    // Widening the first factor makes the whole product std::size_t, so a large image does not
    // overflow 32 bits on platforms where that type is wider.
    rgb.reserve(std::size_t{image.width()} * image.height() * 3);
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            // Alpha is dropped without being mixed in, so `opaque` suits only images whose pixels
            // are all opaque, such as the plate and pages. Sprite edges would lose their coverage
            // and come out dark.
            const draw::Rgba8 p = image.pixel(x, y);
            rgb.push_back(p.r);
            rgb.push_back(p.g);
            rgb.push_back(p.b);
        }
    }
    return velloquine_core_testing::png_rgb(image.width(), image.height(), rgb);
}

}  // namespace lumintrope_art::paint
