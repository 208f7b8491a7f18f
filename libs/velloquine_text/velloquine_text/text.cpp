#include "velloquine_text/text.hpp"

#include "base/numeric.hpp"
#include "base/utf8.hpp"

namespace velloquine_text {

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

float Text::width(const Face& face, std::string_view text, float size, float scale) {
    if (text.empty()) return 0.0f;
    const float p = size * scale;
    float pen = 0.0f;
    const Glyph* previous = nullptr;
    for (std::size_t at = 0; at < text.size();) {
        const base::utf8::Scalar c = base::utf8::next(text, at);
        at += c.length;
        const Glyph& g = glyph(face, c.value, p);
        if (previous != nullptr) pen += kerning(face, *previous, g, p);
        pen += g.advance;
        previous = &g;
    }
    return pen / scale;
}

void Text::store(const GlyphKey& key, Glyph glyph) { cache_.insert_or_assign(key, std::move(glyph)); }

}  // namespace velloquine_text
