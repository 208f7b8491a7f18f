#include "velloquine_text/text.hpp"

#include <algorithm>
#include <cmath>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "base/utf8.hpp"

namespace velloquine_text {

using velloquine_core::draw::Colour;
using velloquine_core::draw::PixmapView;
using velloquine_core::draw::Rgba8;
using velloquine_core::draw::Transform;

namespace {

// Farther than any pixmap side plus any glyph reaches: a row or column beyond it is held
// there, so that adding glyph offsets cannot overflow.
constexpr std::int64_t FAR = std::int64_t{1} << 30;

// A translation split into whole device pixels and the fraction in [0, 1) left over.
// Positions are rounded with the fraction only, in the text's own space, and then moved by
// the whole pixels, so the pixmap's origin (where the damage starts) never decides which
// pixel a glyph lands on.
struct Shift {
    double whole = 0.0;
    float fraction = 0.0f;
};

Shift split(float t) {
    if (!std::isfinite(t)) return {t, 0.0f};
    // A whole-pixel translation (the compositor's) leaves a fraction of 0.
    const float whole = std::floor(t);
    return {whole, t - whole};
}

// The device row or column of a position in the text's own space: rounded, then moved by
// the whole pixels, clipped to ±FAR before it becomes an integer (NaN gives 0).
std::int64_t device_edge(float local, double whole) {
    const double at = static_cast<double>(base::numeric::round(local)) + whole;
    return std::clamp<std::int64_t>(base::numeric::to_i64(at), -FAR, FAR);
}

std::uint8_t byte(float component) { return base::numeric::to_int<std::uint8_t>(component * 255.0f + 0.5f); }

// One pixel of coverage c in the premultiplied colour over what is there, every
// quotient rounded to the nearest; a channel never above the alpha it comes out with.
Rgba8 blend(Rgba8 dst, std::uint32_t c, Rgba8 src) {
    const std::uint32_t sa = (c * src.a + 127) / 255;
    const std::uint32_t keep = 255 - sa;
    const std::uint32_t a = std::min<std::uint32_t>(sa + (dst.a * keep + 127) / 255, 255);
    const auto channel = [&](std::uint32_t s, std::uint32_t d) {
        const std::uint32_t v = std::min<std::uint32_t>((c * s + 127) / 255 + (d * keep + 127) / 255, 255);
        return static_cast<std::uint8_t>(std::min(v, a));
    };
    return {channel(src.r, dst.r), channel(src.g, dst.g), channel(src.b, dst.b), static_cast<std::uint8_t>(a)};
}

// The glyph's bitmap with its top-left pixel at (left, top), cut to the bounds.
void blit(PixmapView pixmap, const Glyph& g, std::int64_t left, std::int64_t top, Rgba8 colour,
          const DeviceBounds& bounds) {
    const std::int64_t w = g.width;
    const std::int64_t h = g.height;
    const std::int64_t row0 = std::max<std::int64_t>(bounds.top - top, 0);
    const std::int64_t row1 = std::min<std::int64_t>(bounds.bottom - top, h);
    const std::int64_t col0 = std::max<std::int64_t>(bounds.left - left, 0);
    const std::int64_t col1 = std::min<std::int64_t>(bounds.right - left, w);
    // Full coverage of an opaque colour gives the colour itself whatever lies under it
    // (the blend's arithmetic reduces to that exactly), so the inside of a glyph needs no
    // read.
    const bool opaque = colour.a == 255;
    for (std::int64_t row = row0; row < row1; ++row) {
        const std::uint8_t* coverage = g.coverage.data() + row * w;
        const auto y = static_cast<std::uint32_t>(top + row);
        for (std::int64_t col = col0; col < col1; ++col) {
            const std::uint32_t c = coverage[col];
            if (c == 0) continue;
            const auto x = static_cast<std::uint32_t>(left + col);
            if (c == 255 && opaque) {
                pixmap.set_pixel(x, y, colour);
            } else {
                pixmap.set_pixel(x, y, blend(pixmap.pixel(x, y), c, colour));
            }
        }
    }
}

}  // namespace

DeviceBounds device_bounds(const std::optional<Clip>& clip, const Transform& t, std::uint32_t width,
                           std::uint32_t height) {
    if (!clip) return {0, 0, width, height};
    const Shift x = split(t.tx);
    const Shift y = split(t.ty);
    return {std::max<std::int64_t>(device_edge(clip->left * t.sx + x.fraction, x.whole), 0),
            std::max<std::int64_t>(device_edge(clip->top * t.sy + y.fraction, y.whole), 0),
            std::min<std::int64_t>(device_edge(clip->right * t.sx + x.fraction, x.whole), width),
            std::min<std::int64_t>(device_edge(clip->bottom * t.sy + y.fraction, y.whole), height)};
}

Rgba8 text_rgba8(Colour colour) {
    float r = colour.r;
    float g = colour.g;
    float b = colour.b;
    if (colour.a != 1.0f) {
        r = base::numeric::unit(r * colour.a);
        g = base::numeric::unit(g * colour.a);
        b = base::numeric::unit(b * colour.a);
    }
    return {byte(r), byte(g), byte(b), byte(colour.a)};
}

GlyphKey glyph_key(const Face& face, char32_t character, float size) {
    return {character, face.id(), base::numeric::round_u32(size * 4.0f)};
}

std::size_t Text::KeyHash::operator()(const GlyphKey& key) const noexcept {
    // The three words mixed into one with a 64-bit multiplicative step (the size and face
    // change rarely, the character often).
    std::uint64_t h = (std::uint64_t{key.face} << 32) | key.quarter_pixels;
    h = (h ^ std::uint64_t{key.character}) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

const Glyph& Text::glyph(const Face& face, char32_t character, float size) {
    const GlyphKey key = glyph_key(face, character, size);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    const float pixels = static_cast<float>(key.quarter_pixels) / 4.0f;
    return cache_.emplace(key, face.rasterise(face.glyph_index(character), pixels)).first->second;
}

float Text::kerning(const Face& face, const Glyph& left, const Glyph& right, float size) {
    if (!face.has_kerning()) return 0.0f;
    const std::int32_t k = face.kerning(left.index, right.index);
    if (k == 0) return 0.0f;
    return size / static_cast<float>(face.units_per_em()) * static_cast<float>(k);
}

template <typename Each>
float Text::walk_pen(const Face& face, std::string_view text, float size, Each each) {
    float pen = 0.0f;
    const Glyph* previous = nullptr;
    for (std::size_t at = 0; at < text.size();) {
        const base::utf8::Scalar c = base::utf8::next(text, at);
        at += c.length;
        const Glyph& g = glyph(face, c.value, size);
        if (previous != nullptr) pen += kerning(face, *previous, g, size);
        pen += g.advance;
        previous = &g;
        each(pen);
    }
    return pen;
}

float Text::width(const Face& face, std::string_view text, float size, float scale) {
    if (text.empty()) return 0.0f;
    return walk_pen(face, text, size * scale, [](float) {}) / scale;
}

std::vector<float> Text::prefix_widths(const Face& face, std::string_view text, float size, float scale) {
    std::vector<float> widths{0.0f};
    walk_pen(face, text, size * scale, [&](float pen) { widths.push_back(pen / scale); });
    return widths;
}

float Text::draw(PixmapView pixmap, std::string_view text, const TextStyle& style, const Transform& transform, float x,
                 float y) {
    return draw_clipped(pixmap, text, style, transform, x, y, std::nullopt);
}

float Text::draw_clipped(PixmapView pixmap, std::string_view text, const TextStyle& style, const Transform& transform,
                         float x, float y, const std::optional<Clip>& clip) {
    if (text.empty()) return x;
    const float s = transform.sx;
    const Rgba8 colour = text_rgba8(style.colour);
    const Shift across = split(transform.tx);
    const Shift down = split(transform.ty);
    const std::int64_t baseline = device_edge(y * s + down.fraction, down.whole);
    const float p = style.size * s;
    const std::int64_t reach = base::numeric::to_i32(std::ceil(p));
    const DeviceBounds bounds = device_bounds(clip, transform, pixmap.width(), pixmap.height());
    // Once per string: a line wholly above or below the clip is only measured.
    const bool drawing = baseline - reach < bounds.bottom && baseline + reach > bounds.top;
    // The pen runs in the text's own space: summed from the same start whatever the
    // translation, its rounding cannot depend on it.
    float pen = x * s + across.fraction;
    const Glyph* previous = nullptr;
    for (std::size_t at = 0; at < text.size();) {
        const base::utf8::Scalar c = base::utf8::next(text, at);
        at += c.length;
        const Glyph& g = glyph(style.face, c.value, p);
        if (previous != nullptr) pen += kerning(style.face, *previous, g, p);
        if (drawing) {
            const std::int64_t left = device_edge(pen, across.whole) + g.xmin;
            const std::int64_t top = baseline - g.ymin - std::int64_t{g.height};
            blit(pixmap, g, left, top, colour, bounds);
        }
        pen += g.advance;
        previous = &g;
    }
    return (pen - across.fraction) / s;
}

void Text::store(const GlyphKey& key, Glyph glyph) {
    base::error::check(glyph.coverage.size() == std::size_t{glyph.width} * glyph.height,
                       "glyph coverage must be width x height bytes");
    cache_.insert_or_assign(key, std::move(glyph));
}

}  // namespace velloquine_text
