#pragma once
// The toolkit's one drawing vocabulary: pixmaps and views over byte buffers, transforms,
// paths, paints and strokes, image drawing, PNG in and out. The rasteriser underneath is
// cairo; no other module includes it.
//
// Pixels are cairo's ARGB32: premultiplied, four bytes a pixel, rows top to bottom with
// no padding (stride 4 × width). In memory a pixel is B, G, R, A. Code that treats the
// channels differently reads and writes them through the one accessor (`Rgba8`,
// `pixel`, `set_pixel`), which answers R, G, B, A whatever the memory order; only work
// that treats every byte alike (row copies, fades, presenting) reads raw rows.
//
// What the rasteriser refuses: a rectangle unless x, y, w, h are finite and w, h > 0; a
// path unless it has at least two points (or a circle), every coordinate finite and
// every circle's radius finite and > 0; anything through a transform that is not
// finite or not invertible; a stroke whose width is not finite and positive. A refused
// shape draws nothing and is no error: every drawing operation answers whether it drew.
//
// Without anti-aliasing a device pixel is painted exactly when its centre lies inside
// the transformed shape, left and top edges inside, right and bottom edges outside. (That
// holds for every edge along the pixel grid; a centre exactly on a slanted edge may fall
// either way.)

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "velloquine_core/geom.hpp"

namespace velloquine_core::draw {

// The largest side cairo's image surfaces hold.
inline constexpr std::uint32_t MAX_SIDE = 32767;

// Where each channel of a pixel sits among its four bytes (cairo's ARGB32 words on a
// little-endian machine). Named once, here; everything else goes through the accessor.
inline constexpr std::size_t CHANNEL_B = 0;
inline constexpr std::size_t CHANNEL_G = 1;
inline constexpr std::size_t CHANNEL_R = 2;
inline constexpr std::size_t CHANNEL_A = 3;

// One premultiplied pixel by channel meaning.
struct Rgba8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// A straight (not premultiplied) colour, components 0 to 1.
struct Colour {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    // From 8-bit components, each divided by 255.
    static constexpr Colour rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }

    friend bool operator==(const Colour&, const Colour&) = default;
};

// The exact bytes a solid fill of the colour writes into a fully covered pixel (over
// nothing, or with the source blend): each colour channel is the top byte of
// floor(c × a × 65535 + 0.5), alpha the top byte of floor(a × 65535 + 0.5). Components
// are limited to 0..1 first, NaN counting as 0.
Rgba8 solid_rgba8(Colour colour);

class Pixmap;

// A mutable w × h pixmap over the first w·h·4 bytes of a borrowed buffer. It owns
// nothing; the buffer must outlive it. Copies share the same pixels.
class PixmapView {
public:
    // None when either side is 0 or above MAX_SIDE, the buffer is shorter than w·h·4
    // bytes, or its start is not aligned to 4 bytes.
    static std::optional<PixmapView> wrap(std::span<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // The w·h·4 bytes of the pixmap, rows top to bottom.
    std::span<std::uint8_t> bytes() const { return {data_, byte_size()}; }
    std::size_t byte_size() const { return std::size_t{width_} * height_ * 4; }

    // The accessor; an (x, y) outside the pixmap stops with "pixel out of range".
    Rgba8 pixel(std::uint32_t x, std::uint32_t y) const;
    void set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 rgba) const;
    // Raw bytes of row y in memory order, for channel-blind work; a y past the last row
    // stops with "row out of range".
    std::span<std::uint8_t> row(std::uint32_t y) const;

private:
    friend class Pixmap;
    PixmapView(std::uint8_t* data, std::uint32_t width, std::uint32_t height)
        : data_(data), width_(width), height_(height) {}
    std::uint8_t* data_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// An owned pixmap, transparent when made.
class Pixmap {
public:
    // None for a zero side, a side above MAX_SIDE, or a byte size that does not fit in
    // memory.
    static std::optional<Pixmap> make(std::uint32_t width, std::uint32_t height);

    // A pixmap moved from is empty (0 × 0), so nothing reads through its old size.
    Pixmap(Pixmap&& other) noexcept
        : data_(std::move(other.data_)),
          width_(std::exchange(other.width_, 0)),
          height_(std::exchange(other.height_, 0)) {}
    Pixmap& operator=(Pixmap&& other) noexcept {
        data_ = std::move(other.data_);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        return *this;
    }
    Pixmap(const Pixmap&) = delete;
    Pixmap& operator=(const Pixmap&) = delete;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::span<std::uint8_t> bytes() { return {data_.get(), byte_size()}; }
    std::span<const std::uint8_t> bytes() const { return {data_.get(), byte_size()}; }
    std::size_t byte_size() const { return std::size_t{width_} * height_ * 4; }

    // A view for drawing into this pixmap; valid while the pixmap lives and is not moved from.
    PixmapView view() { return PixmapView(data_.get(), width_, height_); }

    // Every pixel becomes solid_rgba8(colour) (a replacing fill).
    void fill(Colour colour);

    Rgba8 pixel(std::uint32_t x, std::uint32_t y) const;
    void set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 rgba);
    std::span<std::uint8_t> row(std::uint32_t y);
    std::span<const std::uint8_t> row(std::uint32_t y) const;

private:
    Pixmap(std::unique_ptr<std::uint8_t[]> data, std::uint32_t width, std::uint32_t height)
        : data_(std::move(data)), width_(width), height_(height) {}
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// A 2D affine transform: x' = sx·x + kx·y + tx, y' = ky·x + sy·y + ty (the field order
// is cairo_matrix_init's). a * b applies b first, then a: in T * translate * scale the
// scale applies first.
struct Transform {
    float sx = 1.0f;
    float ky = 0.0f;
    float kx = 0.0f;
    float sy = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;

    static constexpr Transform identity() { return {}; }
    static constexpr Transform translate(float tx, float ty) { return {1.0f, 0.0f, 0.0f, 1.0f, tx, ty}; }
    static constexpr Transform scale(float sx, float sy) { return {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f}; }
    // A rotation by `degrees` about (cx, cy), clockwise on the screen (y grows downward).
    static Transform rotate_about(float degrees, float cx, float cy);

    // Every field finite and the determinant non-zero: what the rasteriser accepts.
    bool drawable() const;
    // The inverse, or none when the transform is not drawable.
    std::optional<Transform> inverse() const;
    // Where the point (x, y) lands.
    std::array<float, 2> apply(float x, float y) const;

    friend Transform operator*(const Transform& a, const Transform& b);
    friend bool operator==(const Transform&, const Transform&) = default;
};

// A path as a list of commands in f32, replayed into the rasteriser when drawn.
class Path {
public:
    enum class Verb : std::uint8_t { Move, Line, Quad, Close, Circle };
    // Move and Line use (x, y); Quad its control point (x1, y1) and end point (x, y);
    // Circle its centre (x, y) and radius r; Close nothing.
    struct Command {
        Verb verb = Verb::Move;
        float x = 0.0f;
        float y = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
        float r = 0.0f;

        friend bool operator==(const Command&, const Command&) = default;
    };

    void move_to(float x, float y) { commands_.push_back({Verb::Move, x, y}); }
    void line_to(float x, float y) { commands_.push_back({Verb::Line, x, y}); }
    // A quadratic curve through the control point (cx, cy) to (x, y); drawn as the cubic
    // with c1 = p0 + 2/3 (p1 − p0) and c2 = p2 + 2/3 (p1 − p2).
    void quad_to(float cx, float cy, float x, float y) { commands_.push_back({Verb::Quad, x, y, cx, cy}); }
    void close() { commands_.push_back({Verb::Close}); }
    // A whole circle as its own closed sub-path, clockwise on the screen.
    void circle(float cx, float cy, float r) { commands_.push_back({Verb::Circle, cx, cy, 0.0f, 0.0f, r}); }

    std::span<const Command> commands() const { return commands_; }
    bool empty() const { return commands_.empty(); }
    // Whether the rasteriser accepts it (see the top of this header).
    bool drawable() const;

private:
    std::vector<Command> commands_;
};

// How a drawn colour meets what is there: over it (premultiplied source-over), or
// replacing it.
enum class Blend : std::uint8_t { SourceOver, Source };

// Image sampling. Bicubic is cairo's "good" filter.
enum class Filter : std::uint8_t { Bilinear, Bicubic };

// An image used as paint: pattern pixel (u, v) lands where `transform` takes it. Sampled
// bilinearly; outside the image its edge pixels extend (pad).
struct ImagePattern {
    const Pixmap* image = nullptr;
    Transform transform;
};

struct Paint {
    std::variant<Colour, ImagePattern> source = Colour{};
    bool anti_alias = true;
    Blend blend = Blend::SourceOver;

    static Paint solid(Colour colour) { return Paint{colour}; }
    // The image must outlive the paint.
    static Paint image(const Pixmap& image, const Transform& transform) {
        return Paint{ImagePattern{&image, transform}};
    }
};

enum class Cap : std::uint8_t { Butt, Round };
enum class Join : std::uint8_t { Miter, Round };

struct Stroke {
    float width = 1.0f;
    float miter_limit = 4.0f;
    Cap cap = Cap::Butt;
    Join join = Join::Miter;
    // On and off lengths in user units, repeating; empty for a solid line. A dash with a
    // negative or non-finite length, or whose lengths are all 0, is refused, and so is a
    // non-finite miter limit or dash offset.
    std::vector<float> dash;
    float dash_offset = 0.0f;
};

// Each answers whether it drew; a refused shape, paint or transform draws nothing.
bool fill_rect(PixmapView target, const geom::Rect& rect, const Paint& paint, const Transform& transform);
// Non-zero winding.
bool fill_path(PixmapView target, const Path& path, const Paint& paint, const Transform& transform);
bool stroke_path(PixmapView target, const Path& path, const Stroke& stroke, const Paint& paint,
                 const Transform& transform);
// The same, leaving every target pixel outside `within` (device pixels of the target) as
// it was; an empty `within` draws nothing.
bool stroke_path_within(PixmapView target, const geom::PixelRect& within, const Path& path, const Stroke& stroke,
                        const Paint& paint, const Transform& transform);
// Draws the image's own rectangle (0, 0, w, h) through the transform, its alpha scaled by
// `opacity` (limited to 1; nothing is drawn at 0 or below, or for NaN). Axis-aligned, it
// is clipped to that rectangle and samples with pad, so an opaque image stays opaque to
// its border; rotated, it is sampled with transparency outside (the source blend still
// replaces only inside the rectangle).
bool draw_pixmap(PixmapView target, const Pixmap& image, const Transform& transform, float opacity, Blend blend,
                 Filter filter);

// A PNG file as a pixmap (an opaque PNG gets alpha 255; premultiplied as cairo does),
// or the decoder's error text.
base::result::Result<Pixmap> decode_png(std::span<const std::uint8_t> bytes);
// The pixmap as a PNG file (straight RGBA), or the encoder's error text.
base::result::Result<std::vector<std::uint8_t>> encode_png(const Pixmap& pixmap);
// Writes encode_png's bytes to a file.
base::result::Status write_png(const Pixmap& pixmap, const std::string& path);

}  // namespace velloquine_core::draw
