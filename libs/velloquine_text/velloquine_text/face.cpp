#include "velloquine_text/face.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/error.hpp"
#include "velloquine_core/draw.hpp"

// The TrueType parser and rasteriser is compiled here and nowhere else. Its C code is
// not held to this project's warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wcast-qual"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace velloquine_text {
namespace {

constexpr std::uint32_t tag(const char (&t)[5]) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           std::uint32_t(b[at + 3]);
}

std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t(b[at]) << 8) | std::uint32_t(b[at + 1]);
}

// The parser trusts its bytes and would read past the end of a cut-short file, so the
// table directory and every table it lists are checked against the length first, and
// the tables the parser reads at fixed offsets must be long enough for those reads.
// Returns what is wrong, or nullptr.
const char* structure_problem(std::span<const std::uint8_t> b) {
    if (b.size() < 12) return "not a font file";
    std::size_t dir = 0;
    if (be32(b, 0) == tag("ttcf")) {
        if (b.size() < 16 || be32(b, 8) == 0) return "not a font file";
        dir = be32(b, 12);
        if (dir > b.size() || b.size() - dir < 12) return "table directory runs past the end";
    }
    const std::uint32_t version = be32(b, dir);
    if (version != 0x00010000u && version != tag("true") && version != tag("typ1") && version != tag("OTTO"))
        return "not a font file";
    const std::uint64_t tables = be16(b, dir + 4);
    if (dir + 12 + 16 * tables > b.size()) return "table directory runs past the end";
    struct Needed {
        std::uint32_t tag;
        std::uint64_t length;
    };
    const Needed needed[] = {{tag("head"), 54}, {tag("hhea"), 36}, {tag("maxp"), 6}};
    for (std::uint64_t i = 0; i < tables; ++i) {
        const std::size_t record = dir + 12 + 16 * i;
        const std::uint64_t offset = be32(b, record + 8);
        const std::uint64_t length = be32(b, record + 12);
        if (offset + length > b.size()) return "tables do not parse";
        for (const Needed& n : needed)
            if (be32(b, record) == n.tag && length < n.length) return "tables do not parse";
    }
    return nullptr;
}

// The largest glyph bitmap side: a glyph wider or taller than any pixmap cannot be drawn.
constexpr int MAX_GLYPH_SIDE = static_cast<int>(velloquine_core::draw::MAX_SIDE);
// Scaled outline coordinates stay well inside int.
constexpr double FAR = 1 << 30;
constexpr const char* TOO_LARGE = "text size too large to rasterise its glyphs";

[[noreturn]] void refuse(std::uint32_t id, const char* why) {
    base::error::fail("embedded font " + std::to_string(id) + " won't parse: " + why);
}

}  // namespace

LineMetrics line_metrics(std::optional<HorizontalMetrics> metrics, std::uint32_t units_per_em, float size) {
    if (!metrics || units_per_em == 0) return {0.8f * size, -0.2f * size};
    const float upem = static_cast<float>(units_per_em);
    return {static_cast<float>(metrics->ascent) * size / upem, static_cast<float>(metrics->descent) * size / upem};
}

Face::Face(std::span<const std::uint8_t> bytes, std::uint32_t id) : font_(std::make_unique<stbtt_fontinfo>()), id_(id) {
    if (const char* why = structure_problem(bytes)) refuse(id, why);
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (offset < 0 || stbtt_InitFont(font_.get(), bytes.data(), offset) == 0) refuse(id, "tables do not parse");
    units_per_em_ = be16(bytes, static_cast<std::size_t>(font_->head) + 18);
    if (units_per_em_ == 0) refuse(id, "tables do not parse");
    has_kerning_ = font_->kern != 0 || font_->gpos != 0;
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    stbtt_GetFontVMetrics(font_.get(), &ascent, &descent, &gap);
    metrics_ = HorizontalMetrics{ascent, descent};
}

Face::~Face() = default;

LineMetrics Face::line_metrics(float size) const {
    return velloquine_text::line_metrics(metrics_, units_per_em_, size);
}

std::uint32_t Face::glyph_index(char32_t character) const {
    // Above the last code point no font maps anything; the parser takes an int.
    if (character > 0x10FFFF) return 0;
    return static_cast<std::uint32_t>(stbtt_FindGlyphIndex(font_.get(), static_cast<int>(character)));
}

Glyph Face::rasterise(std::uint32_t glyph_index, float pixels) const {
    Glyph g;
    g.index = glyph_index;
    const int index = static_cast<int>(glyph_index);
    const float scale = stbtt_ScaleForMappingEmToPixels(font_.get(), pixels);
    // The parser turns the scaled outline box into ints unchecked, and the bitmap takes its
    // area in bytes: a glyph bigger than the largest pixmap is refused before either.
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    if (stbtt_GetGlyphBox(font_.get(), index, &x0, &y0, &x1, &y1) != 0) {
        const double reach = std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) * double{scale};
        base::error::check(reach < FAR, TOO_LARGE);
    }
    stbtt_GetGlyphBitmapBox(font_.get(), index, scale, scale, &x0, &y0, &x1, &y1);
    base::error::check(x1 - x0 <= MAX_GLYPH_SIDE && y1 - y0 <= MAX_GLYPH_SIDE, TOO_LARGE);
    if (x1 > x0 && y1 > y0) {
        g.xmin = x0;
        g.ymin = -y1;
        g.width = static_cast<std::uint32_t>(x1 - x0);
        g.height = static_cast<std::uint32_t>(y1 - y0);
        g.coverage.assign(std::size_t{g.width} * g.height, 0);
        stbtt_MakeGlyphBitmap(font_.get(), g.coverage.data(), x1 - x0, y1 - y0, x1 - x0, scale, scale, index);
    }
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(font_.get(), index, &advance, &bearing);
    g.advance = static_cast<float>(advance) * pixels / static_cast<float>(units_per_em_);
    return g;
}

std::int32_t Face::kerning(std::uint32_t left, std::uint32_t right) const {
    if (!has_kerning_) return 0;
    return stbtt_GetGlyphKernAdvance(font_.get(), static_cast<int>(left), static_cast<int>(right));
}

}  // namespace velloquine_text
