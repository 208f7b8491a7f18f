/*
 * Composes two contact sheets from the painted artwork. Both take the same path: work out the
 * sheet's size from the constant table, allocate it, fill it with a dark ground, then put painted
 * images and text labels on it. The size is fixed before anything is drawn, using the same gaps
 * and label heights as the drawing loops, so a change of spacing has to be made in both places. No
 * state is kept between calls, and each sheet paints its images anew.
 */
#include "lumintrope_art/sheets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope_art/design.hpp"
#include "lumintrope_art/paint.hpp"
#include "lumintrope_art/table.hpp"
#include "velloquine_text/face.hpp"
#include "velloquine_text/font.hpp"
#include "velloquine_text/text.hpp"

namespace lumintrope_art::sheets {

namespace {

namespace draw = velloquine_core::draw;
namespace num = base::numeric;
namespace table = lumintrope_art::table;
using draw::Pixmap;
using draw::Transform;

// The optional is checked before it is dereferenced; its one expected failure is a size the pixmap
// will not take.
Pixmap make(std::uint32_t w, std::uint32_t h) {
    auto p = Pixmap::make(w, h);
    base::error::check(p.has_value(), "contact sheet too large");
    return std::move(*p);
}

// %g drops trailing zeros and keeps six significant digits, so 18.0f prints as 18 and 10.8f as
// 10.8 in spite of its rounding error as a double.
std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// One Label serves a whole sheet, so its captions share a single face and text object.
struct Label {
    velloquine_text::Face face{velloquine_text::JOST_MEDIUM, 0};
    velloquine_text::Text text;

    void operator()(draw::PixmapView v, const std::string& s, float x, float y, float size = 11.0f) {
        text.draw(v, s, {face, {0.86f, 0.84f, 0.8f, 1.0f}, size}, Transform::identity(), x, y);
    }
};

// Squares are four pixels wide and counted from the area's own corner, so the pattern starts alike
// under each image: offset (5, 2) gives 1 + 0, which is odd, hence the lighter grey. Parts beyond
// the right or bottom edge are skipped.
void checkerboard(draw::PixmapView v, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    for (std::uint32_t y = y0; y < y0 + h && y < v.height(); ++y) {
        for (std::uint32_t x = x0; x < x0 + w && x < v.width(); ++x) {
            const std::uint8_t c = (((x - x0) / 4 + (y - y0) / 4) % 2 == 0) ? 70 : 110;
            v.set_pixel(x, y, {c, c, c, 255});
        }
    }
}

void place(draw::PixmapView v, const Pixmap& image, float x, float y) {
    draw::draw_pixmap(v, image, Transform::translate(x, y), 1.0f, draw::Blend::SourceOver, draw::Filter::Bilinear);
}

}  // namespace

Pixmap sprites() {
    constexpr std::uint32_t ZOOM = 4, GAP = 10, LABEL = 16, WIDTH = 1400;
    const auto& palette = design::DESIGN.palette;
    // One band per frame: the label, then the three scales twice (checkerboard, faceplate
    // colour), then the enlargement of the 1.5 frame.
    std::uint32_t height = GAP;
    // This pass has to reserve what the drawing pass uses. A frame 24 units high is 36 pixels at
    // 1.5, so 144 enlarged against 48 at scale 2, and its band takes 16 + 144 + 10 = 170 rows.
    for (const table::Skin& skin : table::SKINS) {
        for (std::size_t f = 0; f < skin.frames; ++f) {
            const auto big = paint::device_size(skin.sizes[f], 1.5f);
            height += LABEL + std::max(paint::device_size(skin.sizes[f], 2.0f)[1], big[1] * ZOOM) + GAP;
        }
    }
    Pixmap sheet = make(WIDTH, height);
    sheet.fill(draw::Colour::rgba8(18, 18, 20, 255));
    Label label;
    std::uint32_t y = GAP;
    for (std::size_t k = 0; k < table::SKINS.size(); ++k) {
        const table::Skin& skin = table::SKINS[k];
        for (std::size_t f = 0; f < skin.frames; ++f) {
            const auto size = skin.sizes[f];
            label(sheet.view(),
                  std::string(skin.name) + "  " + std::string(skin.roles[f]) + "  " + number(size[0]) + " x " +
                      number(size[1]) + "  at 1, 1.5, 2 (" + std::to_string(paint::device_size(size, 1.0f)[0]) + ", " +
                      std::to_string(paint::device_size(size, 1.5f)[0]) + ", " +
                      std::to_string(paint::device_size(size, 2.0f)[0]) + " px wide); 4x of 1.5",
                  static_cast<float>(GAP), static_cast<float>(y + 12));
            const std::uint32_t top = y + LABEL;
            std::uint32_t x = GAP;
            std::uint32_t band = 0;
            // x runs on through both backgrounds, so the six images and the enlargement share one
            // row.
            for (const bool checker : {true, false}) {
                for (const float s : table::SCALES) {
                    const Pixmap image = paint::frame(k, f, s);
                    if (checker) {
                        checkerboard(sheet.view(), x, top, image.width(), image.height());
                    } else {
                        draw::fill_rect(sheet.view(),
                                        {static_cast<float>(x), static_cast<float>(top),
                                         static_cast<float>(image.width()), static_cast<float>(image.height())},
                                        draw::Paint::solid(palette.recess.colour()), Transform::identity());
                    }
                    place(sheet.view(), image, static_cast<float>(x), static_cast<float>(top));
                    x += image.width() + GAP;
                    band = std::max(band, image.height());
                }
            }
            // Nearest-neighbour enlargement over the checkerboard, pixel by pixel.
            const Pixmap image = paint::frame(k, f, 1.5f);
            checkerboard(sheet.view(), x, top, image.width() * ZOOM, image.height() * ZOOM);
            // The width is fixed, so the loop also stops at the sheet's edge: for the 98 unit key
            // the enlargement starts at 952 and is 588 wide, of which 448 columns fit in 1400.
            for (std::uint32_t py = 0; py < image.height() * ZOOM && top + py < sheet.height(); ++py) {
                for (std::uint32_t px = 0; px < image.width() * ZOOM && x + px < sheet.width(); ++px) {
                    const draw::Rgba8 src = image.pixel(px / ZOOM, py / ZOOM);
                    const draw::Rgba8 dst = sheet.pixel(x + px, top + py);
                    // Source-over for colours already multiplied by their alpha, which is why s is
                    // added unscaled. With s = 100, alpha 128 and d = 110 the result is 100 + 110
                    // * 127 / 255 = 154.
                    const auto mix = [&](std::uint8_t s, std::uint8_t d) {
                        return static_cast<std::uint8_t>(s + d * (255 - src.a) / 255);
                    };
                    sheet.set_pixel(x + px, top + py, {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), 255});
                }
            }
            band = std::max(band, image.height() * ZOOM);
            y = top + band + GAP;
        }
    }
    return sheet;
}

Pixmap plates() {
    constexpr std::uint32_t GAP = 24;
    const auto size = paint::device_size(table::SIZE, 1.0f);
    const std::uint32_t w = size[0], h = size[1];
    const std::uint32_t count = 1 + static_cast<std::uint32_t>(table::PAGE_IMAGE_COUNT);
    // Rounds up for two columns: seven cells need four rows, and the eighth place stays empty.
    const std::uint32_t rows = (count + 1) / 2;
    Pixmap sheet = make(2 * w + 3 * GAP, rows * (h + GAP) + GAP);
    sheet.fill(draw::Colour::rgba8(18, 18, 20, 255));
    Label label;
    const Pixmap face = paint::faceplate(1.0f);
    std::uint32_t n = 0;
    // Cell 3 is column 1 of row 1, so at 1120 by 570 it starts at (24 + 1144, 24 + 594) = (1168,
    // 618).
    const auto at = [&](std::uint32_t i) {
        return std::array<float, 2>{static_cast<float>(GAP + (i % 2) * (w + GAP)),
                                    static_cast<float>(GAP + (i / 2) * (h + GAP))};
    };
    place(sheet.view(), face, at(n)[0], at(n)[1]);
    label(sheet.view(), "faceplate", at(n)[0], at(n)[1] - 6.0f);
    ++n;
    for (std::size_t g = 0; g < table::PAGES.size(); ++g) {
        // n carries on from the faceplate's cell across both groups, so it must not restart with
        // p.
        for (std::size_t p = 0; p < table::PAGES[g].pages; ++p, ++n) {
            const auto [x, y] = at(n);
            place(sheet.view(), face, x, y);
            // The page's region cut out and laid over the faceplate, as the compositor does.
            const Pixmap page = paint::page(g, p, 1.0f);
            const auto& r = table::PAGES[g].region;
            // The image is shifted by the cell's origin, not the region's, because a page is as
            // large as the faceplate and already holds its content in place. Only the filled
            // rectangle is limited to the region.
            draw::fill_rect(sheet.view(), {x + r.x, y + r.y, r.w, r.h},
                            draw::Paint::image(page, Transform::translate(x, y)), Transform::identity());
            label(sheet.view(),
                  std::string(table::PAGES[g].name) + " page " + std::to_string(p) + ": " +
                      std::string(table::PAGES[g].page_names[p]),
                  x, y - 6.0f);
        }
    }
    return sheet;
}

}  // namespace lumintrope_art::sheets
