#pragma once
// The text drawer: measures UTF-8 strings and blends their glyphs into premultiplied
// pixmaps, caching every glyph it rasterises.
//
// Sizes are em sizes. Glyphs are cached per (character, face, device size in quarter
// pixels) and never evicted, so device sizes that round to the same quarter pixel share
// one bitmap. Advances are not rounded and pairs are kerned; only the baseline and each
// glyph's left column are snapped to whole device pixels. Snapping happens in the text's
// own space, before the whole pixels of the transform's translation are added, so text
// lands on the same pixels wherever the pixmap's origin lies (a compositor drawing only
// part of a frame). Characters the font lacks (and ill-formed UTF-8, read as U+FFFD)
// measure and draw as the font's glyph 0. A size whose glyphs would not fit the largest
// pixmap is a programming error.
//
// Single-threaded: measuring needs the drawer mutably too, since it may fill the cache.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velloquine_core/draw.hpp"
#include "velloquine_text/face.hpp"

namespace velloquine_text {

// Names one cache entry: the character, the face's id and the device size in quarter
// pixels.
struct GlyphKey {
    char32_t character = 0;
    std::uint32_t face = 0;
    std::uint32_t quarter_pixels = 0;

    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

// What a string is drawn with: the face, a straight colour and the em size in logical
// pixels.
struct TextStyle {
    const Face& face;
    velloquine_core::draw::Colour colour;
    float size = 11.0f;
};

// A clip rectangle by its edges, in logical units.
struct Clip {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// Device pixels that drawing may touch: columns [left, right) and rows [top, bottom).
// Empty when right <= left or bottom <= top.
struct DeviceBounds {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    friend bool operator==(const DeviceBounds&, const DeviceBounds&) = default;
};

// The clip's edges through the transform (columns by sx and tx, rows by sy and ty),
// each rounded to a pixel edge before the translation's whole pixels are added, and kept
// within the pixmap; without a clip, the whole pixmap.
DeviceBounds device_bounds(const std::optional<Clip>& clip, const velloquine_core::draw::Transform& transform,
                           std::uint32_t width, std::uint32_t height);

// The 8-bit premultiplied colour glyphs are blended with. An alpha of exactly 1 keeps
// r, g, b as they are; otherwise each is multiplied by alpha and limited to 0..1 (a
// non-finite product gives 0). Each component then becomes c × 255 + 0.5, limited to
// 0..255 and truncated.
velloquine_core::draw::Rgba8 text_rgba8(velloquine_core::draw::Colour colour);

// The key of a character of `face` at a device size: round(size × 4), saturating, so a
// negative or NaN size gives 0.
GlyphKey glyph_key(const Face& face, char32_t character, float size);

class Text {
public:
    Text() = default;

    // The glyph of `character` at `size` device pixels, rasterised on first use at the
    // quarter pixel the size rounds to. The reference stays valid as the cache grows.
    const Glyph& glyph(const Face& face, char32_t character, float size);

    // The advance width of `text` at `size` logical pixels, laid out at `scale` device
    // pixels per logical pixel (glyphs and kerning at size × scale) and returned in
    // logical pixels. The empty string measures 0.
    float width(const Face& face, std::string_view text, float size, float scale);
    // The width of every prefix of `text` by characters, in one pass: entry i equals
    // width() of the first i characters (entry 0 is 0), so hit-testing a line costs one
    // walk instead of one per position.
    std::vector<float> prefix_widths(const Face& face, std::string_view text, float size, float scale);

    // Draws `text` with its pen starting at logical x on the baseline at logical y and
    // returns the logical x of the pen after it (x itself for the empty string). The
    // transform is the pixmap's: horizontal positions and the baseline go through sx (the
    // device scale) and tx or ty, which suits the scale-plus-translation transforms the
    // editor draws with. The baseline is rounded to a device row, each glyph's left column
    // to a device column; the pen itself is not rounded. Positions far beyond the pixmap
    // draw nothing. Coverage is blended into the premultiplied pixels in 8-bit integer
    // arithmetic.
    float draw(velloquine_core::draw::PixmapView pixmap, std::string_view text, const TextStyle& style,
               const velloquine_core::draw::Transform& transform, float x, float y);
    // The same, touching no pixel outside `clip` (nothing at all when the band of rows
    // the glyphs could reach, ceil(device size) either side of the baseline, misses it;
    // the pen still advances).
    float draw_clipped(velloquine_core::draw::PixmapView pixmap, std::string_view text, const TextStyle& style,
                       const velloquine_core::draw::Transform& transform, float x, float y,
                       const std::optional<Clip>& clip);

    // Puts a glyph under a key, replacing what was there; lets a test draw a known
    // coverage bitmap.
    void store(const GlyphKey& key, Glyph glyph);
    // Entries in the cache.
    std::size_t cached() const { return cache_.size(); }

private:
    struct KeyHash {
        std::size_t operator()(const GlyphKey& key) const noexcept;
    };

    // The pen moves between two glyphs at `size` device pixels, in device pixels.
    static float kerning(const Face& face, const Glyph& left, const Glyph& right, float size);
    // Walks the pen over `text` at `size` device pixels, kerning each pair, and calls
    // `each(pen)` after every character; returns the pen at the end, in device pixels.
    template <typename Each>
    float walk_pen(const Face& face, std::string_view text, float size, Each each);

    std::unordered_map<GlyphKey, Glyph, KeyHash> cache_;
};

}  // namespace velloquine_text
