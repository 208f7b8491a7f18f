#include "velloquine_text_testing/text_sheet.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "velloquine_text/font.hpp"
#include "velloquine_text/text.hpp"

namespace velloquine_text_testing {

// The library's own names read here as they do inside it.
using namespace velloquine_text;

using namespace velloquine_core::draw;

namespace {

constexpr float SIZES[] = {9.0f, 11.0f, 14.0f, 16.0f, 22.0f};
constexpr float SCALES[] = {0.75f, 1.0f, 1.5f, 2.0f};
constexpr std::string_view LINES[] = {
    "The quick brown fox jumps over the lazy dog. Sphinx of black quartz, judge my vow!",
    "Save preset as\u2026   Init: every control to its default   0123456789   AV To LT",
};
constexpr std::string_view PAIRS[] = {"AV", "To", "LT", "Ty", "VA", "Wo", "Yo", "P.", "r,"};

const Colour PANEL = Colour::rgba8(32, 32, 36, 255);
const Colour INK = Colour::rgba8(232, 232, 236, 255);
const Colour DIM = Colour::rgba8(150, 150, 160, 255);
const Colour BASELINE = Colour::rgba8(200, 80, 60, 140);
const Colour CLIP_EDGE = Colour::rgba8(80, 170, 230, 255);
constexpr float MARGIN = 16.0f;  // device pixels

// Where the next line goes, in device pixels, and how wide the sheet must be.
struct Layout {
    float y = MARGIN;
    float width = 0.0f;
};

// Measures (pixmap empty) or draws one line at `scale`, its baseline marked.
void line(Text& text, const Face& face, Pixmap* sheet, Layout& at, std::string_view s, float size, float scale,
          Colour colour) {
    const LineMetrics m = face.line_metrics(size);
    const float baseline = at.y / scale + m.ascent;
    const Transform t = Transform::scale(scale, scale);
    const float x = MARGIN / scale;
    const float w = text.width(face, s, size, scale);
    at.width = std::max(at.width, (x + w) * scale + MARGIN);
    if (sheet != nullptr) {
        // The baseline row itself: glyph bitmaps end just above it.
        const float row = std::round(baseline * scale);
        fill_rect(sheet->view(), {MARGIN, row, w * scale, 1.0f}, Paint::solid(BASELINE), Transform::identity());
        text.draw(sheet->view(), s, TextStyle{face, colour, size}, t, x, baseline);
    }
    at.y += (m.ascent - m.descent) * scale * 1.25f;
}

void outline(Pixmap& sheet, const Clip& clip, float scale) {
    Path p;
    p.move_to(clip.left * scale + 0.5f, clip.top * scale + 0.5f);
    p.line_to(clip.right * scale - 0.5f, clip.top * scale + 0.5f);
    p.line_to(clip.right * scale - 0.5f, clip.bottom * scale - 0.5f);
    p.line_to(clip.left * scale + 0.5f, clip.bottom * scale - 0.5f);
    p.close();
    stroke_path(sheet.view(), p, Stroke{}, Paint::solid(CLIP_EDGE), Transform::identity());
}

// The whole sheet; measuring only when `sheet` is empty.
Layout lay_out(Text& text, const Face& face, Pixmap* sheet) {
    Layout at;
    for (const float scale : SCALES) {
        for (const float size : SIZES) {
            const std::string label =
                "scale " + std::to_string(scale).substr(0, 4) + ", size " + std::to_string(static_cast<int>(size));
            line(text, face, sheet, at, label, 9.0f, 1.0f, DIM);
            for (const std::string_view s : LINES) line(text, face, sheet, at, s, size, scale, INK);
        }
        at.y += MARGIN;
    }
    // Kerning: each pair as a string, then its two characters drawn one after the other
    // from the pen the first returns (so without the pair's kerning).
    for (const float scale : {1.0f, 2.0f}) {
        for (const float size : {11.0f, 16.0f}) {
            const float ascent = face.line_metrics(size).ascent;
            const float baseline = at.y / scale + ascent;
            const Transform t = Transform::scale(scale, scale);
            float x = MARGIN / scale;
            for (const std::string_view pair : PAIRS) {
                const TextStyle ink{face, INK, size};
                const TextStyle dim{face, DIM, size};
                if (sheet != nullptr) {
                    x = text.draw(sheet->view(), pair, ink, t, x, baseline) + size * 0.4f;
                    const float after = text.draw(sheet->view(), pair.substr(0, 1), dim, t, x, baseline);
                    x = text.draw(sheet->view(), pair.substr(1), dim, t, after, baseline) + size;
                } else {
                    x += text.width(face, pair, size, scale) + size * 0.4f;
                    x += text.width(face, pair.substr(0, 1), size, scale) +
                         text.width(face, pair.substr(1), size, scale) + size;
                }
            }
            at.width = std::max(at.width, x * scale + MARGIN);
            at.y += (ascent - face.line_metrics(size).descent) * scale * 1.4f;
        }
    }
    at.y += MARGIN;
    // The framework's labels: size 11 centred in boxes of 18 and 24 logical pixels, the
    // baseline at the box centre + (ascent + descent) / 2.
    constexpr std::string_view LABELS[] = {"Save preset as\u2026", "AV To LT", "gjpqy", "Init", "0123456789"};
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        const float size = 11.0f;
        const LineMetrics m = face.line_metrics(size);
        const Transform t = Transform::scale(scale, scale);
        float x = MARGIN / scale;
        const float top = at.y / scale;
        for (const float h : {18.0f, 24.0f}) {
            for (const std::string_view label : LABELS) {
                const float w = text.width(face, label, size, scale) + 12.0f;
                const float baseline = top + h / 2.0f + (m.ascent + m.descent) / 2.0f;
                if (sheet != nullptr) {
                    outline(*sheet, {x, top, x + w, top + h}, scale);
                    const float middle = std::round((top + h / 2.0f) * scale);
                    fill_rect(sheet->view(), {x * scale, middle, w * scale, 1.0f}, Paint::solid(BASELINE),
                              Transform::identity());
                    text.draw(sheet->view(), label, TextStyle{face, INK, size}, t, x + 6.0f, baseline);
                }
                x += w + 6.0f;
            }
            x += 12.0f;
        }
        at.width = std::max(at.width, x * scale + MARGIN);
        at.y += 28.0f * scale;
    }
    at.y += MARGIN;
    // Clipping: the same line through clips that cut it on the right, at the top, at the
    // bottom and on the left, at scale 1 and 2. Nothing may show outside the outline.
    const std::string_view cut = "Clipped: AV To gjpqy \u00C5\u00C9";
    for (const float scale : {1.0f, 2.0f}) {
        const float size = 16.0f;
        const LineMetrics m = face.line_metrics(size);
        const float w = text.width(face, cut, size, scale);
        const float top = at.y / scale + 4.0f;
        const float baseline = top + m.ascent;
        const float bottom = baseline - m.descent;
        const Transform t = Transform::scale(scale, scale);
        // Each clip cuts the line's own box (4 logical pixels around it) on one side.
        float x = MARGIN / scale + 4.0f;
        for (int side = 0; side < 4; ++side) {
            Clip c{x - 4.0f, top, x + w + 4.0f, bottom};
            if (side == 0) c.right = x + w * 0.6f;              // on the right, mid-glyph
            if (side == 1) c.top = baseline - m.ascent * 0.5f;  // at the top
            if (side == 2) c.bottom = baseline;                 // the descenders
            if (side == 3) c.left = x + w * 0.3f;               // on the left
            if (sheet != nullptr) {
                outline(*sheet, c, scale);
                text.draw_clipped(sheet->view(), cut, TextStyle{face, INK, size}, t, x, baseline, c);
            }
            x += w + 16.0f;
        }
        at.width = std::max(at.width, x * scale + MARGIN);
        at.y = (bottom + 8.0f) * scale;
    }
    at.y += MARGIN;
    return at;
}

}  // namespace

Pixmap text_sheet() {
    const Face face(JOST_MEDIUM, 0);
    Text text;
    const Layout size = lay_out(text, face, nullptr);
    std::optional<Pixmap> sheet =
        Pixmap::make(static_cast<std::uint32_t>(std::ceil(size.width)), static_cast<std::uint32_t>(std::ceil(size.y)));
    base::error::check(sheet.has_value(), "text sheet too large");
    sheet->fill(PANEL);
    lay_out(text, face, &*sheet);
    return std::move(*sheet);
}

}  // namespace velloquine_text_testing
