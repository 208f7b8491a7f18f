/*
 * Checks drawing requests and carries them out with cairo on 32-bit pixel buffers, and moves the
 * same pixels to and from PNG. A shape or image call first refuses bad geometry, then opens a
 * short-lived Canvas over the target's bytes, sets the matrix, then the source, and only then
 * draws. Paths are stored as plain commands and turned into cairo calls by replay at draw time.
 * Images used as paint, drawn whole or encoded are wrapped in place by surface_over, so their
 * buffers must stay alive until the call returns. Bounds checks and byte offsets for single pixels
 * and rows go through two shared helpers, whether the buffer is owned or borrowed.
 */
#include "velloquine_core/draw.hpp"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "base/error.hpp"
#include "base/numeric.hpp"

namespace velloquine_core::draw {

namespace {

bool finite(float v) { return std::isfinite(v); }
// Scales to 16 bits with rounding, then keeps the high byte: 0.5 gives 32768, which is 0x8000, so
// 128; 1.0 gives 65535, so 255. The caller must pass a value already limited to 0..1, since a
// larger one would lose its upper bits in the narrowing cast.
std::uint8_t top_byte(double v) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v * 65535.0 + 0.5) >> 8);
}

Rgba8 read_pixel(const std::uint8_t* p) { return {p[CHANNEL_R], p[CHANNEL_G], p[CHANNEL_B], p[CHANNEL_A]}; }

void write_pixel(std::uint8_t* p, Rgba8 rgba) {
    p[CHANNEL_R] = rgba.r;
    p[CHANNEL_G] = rgba.g;
    p[CHANNEL_B] = rgba.b;
    p[CHANNEL_A] = rgba.a;
}

std::size_t pixel_offset(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    base::error::check(x < width && y < height, "pixel out of range");
    // Widening y first keeps the product out of 32-bit arithmetic. With width 10, the pixel (3, 2)
    // starts at byte (2 * 10 + 3) * 4 = 92.
    return (std::size_t{y} * width + x) * 4;
}

std::size_t row_offset(std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    base::error::check(y < height, "row out of range");
    return std::size_t{y} * width * 4;
}

// A cairo image surface over pixels we own or borrow; cairo never frees them.
cairo_surface_t* surface_over(std::uint8_t* data, std::uint32_t width, std::uint32_t height) {
    // The stride must be exactly width * 4 because rows have no padding. Sides are at most
    // MAX_SIDE, so the largest stride is 131068 and the casts to int lose nothing.
    return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                               static_cast<int>(height), static_cast<int>(width * 4));
}

cairo_surface_t* surface_over(const Pixmap& image) {
    // cairo only reads a source surface; its API has no const form.
    auto bytes = image.bytes();
    return surface_over(const_cast<std::uint8_t*>(bytes.data()), image.width(), image.height());
}

// One drawing operation's cairo context over a view, released when the operation ends.
class Canvas {
public:
    // The context is created from surface_, so surface_ has to stay declared before cr_: members
    // are initialised in declaration order. A surface cairo could not make puts the context in an
    // error state too, which is why ok() asks only the context.
    explicit Canvas(PixmapView target)
        : surface_(surface_over(target.bytes().data(), target.width(), target.height())), cr_(cairo_create(surface_)) {}
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // A copy would hold the same two cairo references without counting them, and both destructors
    // would release them.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ok() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }
    cairo_t* get() const { return cr_; }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

cairo_matrix_t matrix_of(const Transform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.sx, t.ky, t.kx, t.sy, t.tx, t.ty);
    return m;
}

// The fields are widened before multiplying: a scale of 1e-30 on both axes has determinant 1e-60,
// which a float would round to 0 and so make the transform look singular.
double determinant(const Transform& t) { return double{t.sx} * t.sy - double{t.kx} * t.ky; }

// Sets the operator, anti-aliasing and source of a paint; false when the paint cannot
// be drawn (an image pattern without an image or with a transform that is refused).
// Call after the context's matrix is set: cairo locks a pattern to the user space in
// effect when it becomes the source.
bool apply_paint(cairo_t* cr, const Paint& paint) {
    cairo_set_antialias(cr, paint.anti_alias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // Both operators are bounded in cairo: even the replacing one leaves pixels outside the filled
    // or stroked shape as they were.
    cairo_set_operator(cr, paint.blend == Blend::Source ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    if (const auto* colour = std::get_if<Colour>(&paint.source)) {
        // The colour is passed straight, not premultiplied; cairo multiplies by alpha itself.
        cairo_set_source_rgba(cr, base::numeric::unit(colour->r), base::numeric::unit(colour->g),
                              base::numeric::unit(colour->b), base::numeric::unit(colour->a));
        return true;
    }
    const auto& pattern = std::get<ImagePattern>(paint.source);
    // Leaves before any cairo object exists, so there is nothing to release on this path.
    if (pattern.image == nullptr || !pattern.transform.drawable()) return false;
    cairo_surface_t* surface = surface_over(*pattern.image);
    cairo_pattern_t* source = cairo_pattern_create_for_surface(surface);
    // cairo's pattern matrix maps user space to pattern space: the inverse of where the
    // pattern is laid.
    cairo_matrix_t m = matrix_of(pattern.transform);
    // For an image laid at scale 2, the inverse halves coordinates, so the user point (10, 4)
    // samples image pixel position (5, 2).
    const bool inverted = cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS;
    if (inverted) {
        cairo_pattern_set_matrix(source, &m);
        cairo_pattern_set_filter(source, CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
        // The context takes its own reference to the pattern, and the pattern holds one to the
        // surface, so dropping the local references below frees nothing still in use. The image's
        // pixels themselves are only borrowed and are read later, when the shape is filled or
        // stroked.
        cairo_set_source(cr, source);
    }
    cairo_pattern_destroy(source);
    cairo_surface_destroy(surface);
    return inverted;
}

// Replays a path's commands; the path has been checked drawable.
void replay(cairo_t* cr, const Path& path) {
    // These variables mirror cairo's current point, which a Quad needs in order to work out its
    // cubic control points. Each verb below must update them in step with what its cairo call
    // does.
    bool have_point = false;
    double px = 0.0, py = 0.0;  // the current point
    double sx = 0.0, sy = 0.0;  // where the current sub-path started
    for (const auto& c : path.commands()) {
        switch (c.verb) {
            case Path::Verb::Move:
                cairo_move_to(cr, c.x, c.y);
                px = sx = c.x, py = sy = c.y, have_point = true;
                break;
            case Path::Verb::Line:
                cairo_line_to(cr, c.x, c.y);
                // With no current point, cairo treats a line as a move, so this point also becomes
                // the start that a later Close returns to.
                if (!have_point) sx = c.x, sy = c.y;
                px = c.x, py = c.y, have_point = true;
                break;
            case Path::Verb::Quad: {
                // Without a current point the curve starts at its control point, as
                // cairo starts a curve without one at its first control point.
                if (!have_point) {
                    cairo_move_to(cr, c.x1, c.y1);
                    px = sx = c.x1, py = sy = c.y1;
                }
                // Raises the quadratic to the equivalent cubic. From (0, 0) with control (3, 3) to
                // (6, 0), the two cubic controls are (2, 2) and (4, 2).
                const double c1x = px + 2.0 / 3.0 * (c.x1 - px), c1y = py + 2.0 / 3.0 * (c.y1 - py);
                const double c2x = c.x + 2.0 / 3.0 * (c.x1 - c.x), c2y = c.y + 2.0 / 3.0 * (c.y1 - c.y);
                cairo_curve_to(cr, c1x, c1y, c2x, c2y, c.x, c.y);
                px = c.x, py = c.y, have_point = true;
                break;
            }
            case Path::Verb::Close:
                cairo_close_path(cr);
                // After closing, cairo's current point is the start of the sub-path, so a Quad
                // that follows Close must be measured from there.
                if (have_point) px = sx, py = sy;
                break;
            case Path::Verb::Circle:
                // Without a new sub-path, cairo_arc would join the previous current point to the
                // arc's start at (x + r, y) with a straight line.
                cairo_new_sub_path(cr);
                cairo_arc(cr, c.x, c.y, c.r, 0.0, 2.0 * M_PI);
                cairo_close_path(cr);
                // A circle stands alone: what follows starts a sub-path of its own.
                cairo_new_sub_path(cr);
                have_point = false;
                break;
        }
    }
}

// Cairo answers a negative length or an all-zero dash by putting the context in an error state,
// after which it draws nothing. Checking here first lets the stroke be refused with false. As no
// length may be negative, a total of 0 means that every length is 0.
bool dash_drawable(const Stroke& stroke) {
    if (!finite(stroke.dash_offset)) return false;
    double total = 0.0;
    for (float d : stroke.dash) {
        if (!finite(d) || d < 0.0f) return false;
        total += d;
    }
    return stroke.dash.empty() || total > 0.0;
}

}  // namespace

// Colour is multiplied by alpha before rounding, so each channel is rounded once. The colour (1,
// 0.5, 0, 0.5) becomes r 128, g 64, b 0, a 128.
Rgba8 solid_rgba8(Colour colour) {
    const double a = base::numeric::unit(colour.a);
    return {top_byte(base::numeric::unit(colour.r) * a), top_byte(base::numeric::unit(colour.g) * a),
            top_byte(base::numeric::unit(colour.b) * a), top_byte(a)};
}

// --- PixmapView ------------------------------------------------------------------------

std::optional<PixmapView> PixmapView::wrap(std::span<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return std::nullopt;
    // Dividing the buffer size avoids a product that could overflow, and relies on the zero-width
    // test above. For 10 × 3 pixels, 119 bytes hold 29 whole pixels and 2 whole rows, which is
    // refused; 120 bytes hold exactly 3 rows.
    if (bytes.size() / 4 / width < height) return std::nullopt;
    // Cairo handles these pixels as 32-bit words, so the first one has to sit on a 4-byte
    // boundary.
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % 4 != 0) return std::nullopt;
    return PixmapView(bytes.data(), width, height);
}

Rgba8 PixmapView::pixel(std::uint32_t x, std::uint32_t y) const {
    return read_pixel(data_ + pixel_offset(x, y, width_, height_));
}

// Const because the view itself does not change, only the pixels it borrows; a const view
// therefore still allows writing.
void PixmapView::set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 rgba) const {
    write_pixel(data_ + pixel_offset(x, y, width_, height_), rgba);
}

std::span<std::uint8_t> PixmapView::row(std::uint32_t y) const {
    return {data_ + row_offset(y, width_, height_), std::size_t{width_} * 4};
}

// --- Pixmap ----------------------------------------------------------------------------

std::optional<Pixmap> Pixmap::make(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return std::nullopt;
    const std::uint64_t size = std::uint64_t{width} * height * 4;
    // Two sides of MAX_SIDE need 4294705156 bytes. That fits a 64-bit ptrdiff_t but not a 32-bit
    // one, where this test stops the cast below from being given a size no array can have.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) return std::nullopt;
    // The trailing () zeroes the bytes, which makes the pixmap transparent, and nothrow turns a
    // failed allocation into a null pointer, answered as none instead of an exception.
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
    if (!data) return std::nullopt;
    return Pixmap(std::move(data), width, height);
}

void Pixmap::fill(Colour colour) {
    const Rgba8 rgba = solid_rgba8(colour);
    std::uint8_t* p = data_.get();
    // A moved-from pixmap has 0 pixels, so the loop never touches its null data.
    for (std::size_t i = 0, n = std::size_t{width_} * height_; i < n; ++i, p += 4) write_pixel(p, rgba);
}

// On a moved-from pixmap both sides are 0, so any (x, y) fails the range check before data_ is
// read.
Rgba8 Pixmap::pixel(std::uint32_t x, std::uint32_t y) const {
    return read_pixel(data_.get() + pixel_offset(x, y, width_, height_));
}

void Pixmap::set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 rgba) {
    write_pixel(data_.get() + pixel_offset(x, y, width_, height_), rgba);
}

std::span<std::uint8_t> Pixmap::row(std::uint32_t y) {
    return {data_.get() + row_offset(y, width_, height_), std::size_t{width_} * 4};
}

std::span<const std::uint8_t> Pixmap::row(std::uint32_t y) const {
    return {data_.get() + row_offset(y, width_, height_), std::size_t{width_} * 4};
}

// --- Transform -------------------------------------------------------------------------

Transform Transform::rotate_about(float degrees, float cx, float cy) {
    const float radians = degrees * (static_cast<float>(M_PI) / 180.0f);
    const float c = std::cos(radians), s = std::sin(radians);
    const Transform rotation{c, s, -s, c, 0.0f, 0.0f};
    // Read right to left: the centre moves to the origin, the rotation happens there, and the
    // centre moves back. Turning (12, 10) by 90 degrees about (10, 10) goes through (2, 0) and (0,
    // 2) to (10, 12), which is downward on the screen.
    return translate(cx, cy) * rotation * translate(-cx, -cy);
}

bool Transform::drawable() const {
    // This test must come before the determinant: a NaN determinant compares unequal to 0 and
    // would pass as invertible.
    if (!(finite(sx) && finite(ky) && finite(kx) && finite(sy) && finite(tx) && finite(ty))) return false;
    // Products of floats are exact enough in double never to overflow or vanish to 0
    // unless the matrix really is singular.
    return determinant(*this) != 0.0;
}

std::optional<Transform> Transform::inverse() const {
    if (!drawable()) return std::nullopt;
    const double d = determinant(*this);
    // Divides the adjugate by the determinant in double and narrows only at the end. For scale 2
    // with translation (10, 4), d is 4 and the inverse is scale 0.5 with translation (-5, -2),
    // which takes (12, 6) back to (1, 1).
    const Transform inv{static_cast<float>(sy / d),
                        static_cast<float>(-ky / d),
                        static_cast<float>(-kx / d),
                        static_cast<float>(sx / d),
                        static_cast<float>((double{kx} * ty - double{sy} * tx) / d),
                        static_cast<float>((double{ky} * tx - double{sx} * ty) / d)};
    // Checked again because a valid transform can have an inverse that floats cannot hold: a scale
    // of 1e-40 is drawable, but its inverse needs 1e40.
    if (!inv.drawable()) return std::nullopt;
    return inv;
}

std::array<float, 2> Transform::apply(float x, float y) const { return {sx * x + kx * y + tx, ky * x + sy * y + ty}; }

// The translation of b passes through a's linear part before a's own is added. So translate(5, 0)
// * scale(2, 2) takes (1, 1) to (7, 2), while the opposite order takes it to (12, 2). The sums are
// in float and may overflow for huge inputs; drawable() then refuses the result.
Transform operator*(const Transform& a, const Transform& b) {
    return {a.sx * b.sx + a.kx * b.ky, a.ky * b.sx + a.sy * b.ky,        a.sx * b.kx + a.kx * b.sy,
            a.ky * b.kx + a.sy * b.sy, a.sx * b.tx + a.kx * b.ty + a.tx, a.ky * b.tx + a.sy * b.ty + a.ty};
}

// --- Path ------------------------------------------------------------------------------

bool Path::drawable() const {
    // Points are counted over the whole path, not for each sub-path. A Quad counts as two, its
    // control and end points, so a lone Quad is enough, while a single Move followed by Close is
    // not.
    std::size_t points = 0;
    bool circle = false;
    for (const auto& c : commands_) {
        switch (c.verb) {
            case Verb::Move:
            case Verb::Line:
                if (!finite(c.x) || !finite(c.y)) return false;
                points += 1;
                break;
            case Verb::Quad:
                if (!finite(c.x) || !finite(c.y) || !finite(c.x1) || !finite(c.y1)) return false;
                points += 2;
                break;
            case Verb::Close: break;
            case Verb::Circle:
                if (!finite(c.x) || !finite(c.y) || !finite(c.r) || !(c.r > 0.0f)) return false;
                circle = true;
                break;
        }
    }
    return circle || points >= 2;
}

// --- Drawing ---------------------------------------------------------------------------

bool fill_rect(PixmapView target, const geom::Rect& rect, const Paint& paint, const Transform& transform) {
    if (!(finite(rect.x) && finite(rect.y) && finite(rect.w) && finite(rect.h))) return false;
    // Written as a negated "greater than" test on both sides, so zero and negative sizes are
    // refused alike. The checks that need no context run before the canvas is opened.
    if (!(rect.w > 0.0f && rect.h > 0.0f) || !transform.drawable()) return false;
    Canvas canvas(target);
    if (!canvas.ok()) return false;
    cairo_t* cr = canvas.get();
    const cairo_matrix_t m = matrix_of(transform);
    cairo_set_matrix(cr, &m);
    if (!apply_paint(cr, paint)) return false;
    cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
    cairo_fill(cr);
    // True means the shape was accepted and handed to cairo, not that a pixel changed: a rectangle
    // wholly outside the target also answers true.
    return true;
}

bool fill_path(PixmapView target, const Path& path, const Paint& paint, const Transform& transform) {
    // replay does no checking of its own, so the path has to pass drawable() before it gets there.
    if (!path.drawable() || !transform.drawable()) return false;
    Canvas canvas(target);
    if (!canvas.ok()) return false;
    cairo_t* cr = canvas.get();
    const cairo_matrix_t m = matrix_of(transform);
    cairo_set_matrix(cr, &m);
    if (!apply_paint(cr, paint)) return false;
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    replay(cr, path);
    cairo_fill(cr);
    return true;
}

namespace {

// Shared body of the two public stroke functions. An absent `within` means the whole target,
// whereas one that is present but empty refuses the stroke.
bool stroke_in(PixmapView target, const std::optional<geom::PixelRect>& within, const Path& path, const Stroke& stroke,
               const Paint& paint, const Transform& transform) {
    if (!path.drawable() || !transform.drawable()) return false;
    if (!(finite(stroke.width) && stroke.width > 0.0f) || !finite(stroke.miter_limit) || !dash_drawable(stroke)) {
        return false;
    }
    if (within && within->empty()) return false;
    Canvas canvas(target);
    if (!canvas.ok()) return false;
    cairo_t* cr = canvas.get();
    if (within) {
        // In device space, before the drawing transform is set: whole pixels, no soft edge.
        cairo_rectangle(cr, within->x, within->y, within->w, within->h);
        // Clipping also clears cairo's current path, so the rectangle is not stroked along with
        // the commands replayed later. The clip stays fixed in device space when the matrix
        // changes.
        cairo_clip(cr);
    }
    const cairo_matrix_t m = matrix_of(transform);
    cairo_set_matrix(cr, &m);
    if (!apply_paint(cr, paint)) return false;
    // The width is in user units and cairo applies the matrix in effect at the stroke: a width of
    // 3 under scale 2 covers 6 device pixels. Under unequal scales the line's thickness varies
    // with its direction.
    cairo_set_line_width(cr, stroke.width);
    cairo_set_miter_limit(cr, stroke.miter_limit);
    cairo_set_line_cap(cr, stroke.cap == Cap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, stroke.join == Join::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    if (!stroke.dash.empty()) {
        // Cairo takes doubles, so the floats are converted first. It keeps its own copy of the
        // lengths, which is why this vector may end before cairo_stroke runs. A single length
        // serves for both on and off: {4} gives 4 on, 4 off.
        std::vector<double> dash(stroke.dash.begin(), stroke.dash.end());
        cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), stroke.dash_offset);
    }
    replay(cr, path);
    cairo_stroke(cr);
    return true;
}

}  // namespace

bool stroke_path(PixmapView target, const Path& path, const Stroke& stroke, const Paint& paint,
                 const Transform& transform) {
    return stroke_in(target, std::nullopt, path, stroke, paint, transform);
}

bool stroke_path_within(PixmapView target, const geom::PixelRect& within, const Path& path, const Stroke& stroke,
                        const Paint& paint, const Transform& transform) {
    return stroke_in(target, within, path, stroke, paint, transform);
}

bool draw_pixmap(PixmapView target, const Pixmap& image, const Transform& transform, float opacity, Blend blend,
                 Filter filter) {
    // The negated comparison also catches NaN, which is not greater than 0.
    if (!transform.drawable() || !(opacity > 0.0f)) return false;
    Canvas canvas(target);
    if (!canvas.ok()) return false;
    cairo_t* cr = canvas.get();
    const cairo_matrix_t m = matrix_of(transform);
    cairo_set_matrix(cr, &m);
    cairo_set_operator(cr, blend == Blend::Source ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_surface_t* surface = surface_over(image);
    // Set after the matrix, so image pixel (0, 0) lies at the origin of the transformed space. The
    // pattern cairo makes here keeps the surface alive, so the local reference can be dropped at
    // once.
    cairo_set_source_surface(cr, surface, 0.0, 0.0);
    cairo_surface_destroy(surface);
    // A borrowed pointer to the context's own source: the settings below act directly on it, and
    // it must not be destroyed here.
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_filter(source, filter == Filter::Bicubic ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
    // An exact comparison: a quarter turn, or a half turn from rotate_about whose sine is only
    // nearly 0, counts as rotated and takes the transparent-edge path.
    const bool axis_aligned = transform.kx == 0.0f && transform.ky == 0.0f;
    // Axis-aligned, the edge pixels extend to the clip so the border is as opaque as the
    // image. Rotated, sampling outside the image gives transparency: a soft rim, and much
    // cheaper than clipping to a rotated rectangle. The source blend must still be kept
    // to the image's rectangle, or it would clear the rest of the target.
    cairo_pattern_set_extend(source, axis_aligned ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    if (axis_aligned || blend == Blend::Source) {
        cairo_rectangle(cr, 0.0, 0.0, image.width(), image.height());
        cairo_clip(cr);
    }
    if (opacity >= 1.0f) {
        cairo_paint(cr);
    } else {
        cairo_paint_with_alpha(cr, opacity);
    }
    return true;
}

// --- PNG -------------------------------------------------------------------------------

namespace {

struct PngReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

cairo_status_t read_png_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // `at` never passes the end of the bytes, so the subtraction cannot wrap. With 100 bytes and
    // `at` at 96, a request for 8 fails because only 4 remain, and `at` stays put.
    if (length > reader->bytes.size() - reader->at) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Cairo hands over the file in several pieces, in order, so each one is appended to the vector
// behind `closure`.
cairo_status_t write_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

base::result::Result<Pixmap> decode_png(std::span<const std::uint8_t> bytes) {
    PngReader reader{bytes, 0};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(read_png_bytes, &reader);
    // On failure cairo returns a surface carrying the error, not a null pointer, so the status is
    // read from it and the surface still has to be destroyed.
    const cairo_status_t status = cairo_surface_status(decoded);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(decoded);
        return base::result::failure(cairo_status_to_string(status));
    }
    const int w = cairo_image_surface_get_width(decoded), h = cairo_image_surface_get_height(decoded);
    auto pixmap = Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    if (!pixmap) {
        cairo_surface_destroy(decoded);
        return base::result::failure("image size is out of range");
    }
    // Painting with the source blend converts whatever format the decoder chose (an
    // opaque PNG comes as RGB24) into premultiplied ARGB32, opaque pixels at alpha 255.
    {
        // The inner block ends the canvas before the pixmap is moved out to the caller, so no
        // cairo surface still refers to its bytes by then.
        Canvas canvas(pixmap->view());
        cairo_set_operator(canvas.get(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(canvas.get(), decoded, 0.0, 0.0);
        cairo_paint(canvas.get());
    }
    cairo_surface_destroy(decoded);
    // Pixmap cannot be copied, so it has to be moved out of the optional into the result.
    return std::move(*pixmap);
}

base::result::Result<std::vector<std::uint8_t>> encode_png(const Pixmap& pixmap) {
    std::vector<std::uint8_t> out;
    cairo_surface_t* surface = surface_over(pixmap);
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, write_png_bytes, &out);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return base::result::failure(cairo_status_to_string(status));
    return out;
}

base::result::Status write_png(const Pixmap& pixmap, const std::string& path) {
    // Encoding comes before the file is opened, because opening with "wb" empties an existing
    // file; a failed encode leaves that file as it was.
    auto png = encode_png(pixmap);
    if (!png) return base::result::failure(png.message());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return base::result::failure("could not open " + path + " for writing");
    const auto& bytes = png.value();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write. The result counts, since buffered bytes may
    // reach the disk only at this point and a full disk can first show up here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) return base::result::failure("could not write " + path);
    return base::result::ok();
}

}  // namespace velloquine_core::draw
