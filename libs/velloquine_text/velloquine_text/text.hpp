#pragma once
// The text drawer: measures UTF-8 strings and blends their glyphs into premultiplied
// pixmaps, caching every glyph it rasterises.
//
// Sizes are em sizes. Glyphs are cached per (character, face, device size in quarter
// pixels) and never evicted, so device sizes that round to the same quarter pixel share
// one bitmap. Advances are not rounded and pairs are kerned; only the baseline and each
// glyph's left column are snapped to whole device pixels. Characters the font lacks (and
// ill-formed UTF-8, read as U+FFFD) measure and draw as the font's glyph 0.
//
// Single-threaded: measuring needs the drawer mutably too, since it may fill the cache.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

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

    std::unordered_map<GlyphKey, Glyph, KeyHash> cache_;
};

}  // namespace velloquine_text
