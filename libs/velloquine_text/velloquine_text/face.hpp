#pragma once
// A parsed TrueType font and what the text drawer asks of it: character to glyph index,
// a glyph rasterised to 8-bit coverage at a pixel size, pair kerning, units per em and
// the line metrics.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct stbtt_fontinfo;

namespace velloquine_text {

// Ascent and descent in the units of the size they were asked for; descent is negative
// (below the baseline).
struct LineMetrics {
    float ascent = 0.0f;
    float descent = 0.0f;
};

// The font's own horizontal line metrics, in font units.
struct HorizontalMetrics {
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
};

// Line metrics at `size` from the font's metrics when it has them (scaled by size over
// units per em), else 0.8 × size and −0.2 × size.
LineMetrics line_metrics(std::optional<HorizontalMetrics> metrics, std::uint32_t units_per_em, float size);

// One glyph at one pixel size, in device pixels: xmin is the bitmap's left column from
// the pen, ymin the height of its bottom edge above the baseline (up positive), advance
// what the pen moves (not rounded). The coverage bitmap is width × height bytes,
// row-major, top row first. The glyph index stays with it so that a cached pair can be
// kerned without looking the characters up again.
struct Glyph {
    std::uint32_t index = 0;
    std::int32_t xmin = 0;
    std::int32_t ymin = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float advance = 0.0f;
    std::vector<std::uint8_t> coverage;
};

class Face {
public:
    // Parses `bytes` (collection index 0) and names the face `id` inside glyph caches.
    // The bytes are not copied: they must outlive the face (the embedded fonts are static).
    // Bytes that are not a whole font stop with "embedded font {id} won't parse: {why}".
    Face(std::span<const std::uint8_t> bytes, std::uint32_t id);
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    std::uint32_t id() const { return id_; }
    LineMetrics line_metrics(float size) const;

    // The glyph index of a character; 0 when the font has none for it.
    std::uint32_t glyph_index(char32_t character) const;
    // The glyph rasterised with `pixels` to the em, at a whole-pixel origin, unhinted.
    Glyph rasterise(std::uint32_t glyph_index, float pixels) const;
    // Whether the font has a kern or GPOS table.
    bool has_kerning() const { return has_kerning_; }
    // The pen adjustment between two glyphs in font units; 0 for a pair without one.
    std::int32_t kerning(std::uint32_t left, std::uint32_t right) const;
    std::uint32_t units_per_em() const { return units_per_em_; }
    std::optional<HorizontalMetrics> horizontal_metrics() const { return metrics_; }

private:
    std::unique_ptr<stbtt_fontinfo> font_;
    std::uint32_t id_ = 0;
    std::uint32_t units_per_em_ = 0;
    bool has_kerning_ = false;
    std::optional<HorizontalMetrics> metrics_;
};

}  // namespace velloquine_text
