// The embedded faceplate images against the rules the artwork keeps: sizes, opacity, seams
// at page regions, sprites inside their frames, knob pointers and bodies, the lit fader
// track, key lamps, lettering and the one light. They are checked on the decoded embedded
// bytes, so what ships is what is tested.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lumintrope/artwork.hpp"
#include "lumintrope/faceplate.hpp"
#include "lumintrope_art/design.hpp"
#include "lumintrope_art/paint.hpp"
#include "lumintrope_art/table.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/raster.hpp"

namespace {

namespace draw = velloquine_core::draw;
namespace faceplate = lumintrope::faceplate;
namespace table = lumintrope_art::table;
namespace paint = lumintrope_art::paint;
namespace design = lumintrope_art::design;
using velloquine_core::geom::PixelRect;
using velloquine_core::geom::Rect;
using velloquine_core::raster::RasterSpec;

// Entry v is the scale of variant v in every image, which the first test checks, so the tests
// below use one index for both.
constexpr std::array<float, 3> SCALES = {1.0f, 1.5f, 2.0f};

// Decodes the stored PNG of one variant as it is, without the resampling a raster might do. A
// decoder failure is reported with the decoder's own message.
draw::Pixmap decoded(const RasterSpec& spec, std::size_t variant) {
    auto image = draw::decode_png(spec.variants[variant].bytes);
    EXPECT_TRUE(image.ok()) << image.message();
    return std::move(image.value());
}

// The sizes are compared first because this form of std::equal takes its length from a alone and
// would read past the end of a shorter b.
bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The pointers refer to the faceplate's own tables and own nothing. Two entries may share the same
// embedded bytes, so a test that counts images has to sort out duplicates itself.
std::vector<const RasterSpec*> all_images() {
    std::vector<const RasterSpec*> all{&faceplate::FACEPLATE};
    for (const auto& group : faceplate::PAGES) {
        for (const auto& page : group.pages) all.push_back(&page);
    }
    for (const auto* skin : faceplate::skins::ALL) {
        for (const auto& frame : skin->frames) all.push_back(&frame);
    }
    return all;
}

// The pixel rectangle of a logical one at a scale: origin floored, far edge ceiled.
PixelRect device(const Rect& r, float s) { return r.to_physical(s); }

// Half-open on both axes: a rectangle at 10 of width 5 holds columns 10 to 14. The coordinates are
// widened to signed 64 bits because a rectangle may start left of or above the image, and an
// unsigned comparison would turn an origin of -2 into a huge number.
bool within(std::uint32_t x, std::uint32_t y, const PixelRect& r) {
    return static_cast<std::int64_t>(x) >= r.x && static_cast<std::int64_t>(x) < r.x + static_cast<std::int64_t>(r.w) &&
           static_cast<std::int64_t>(y) >= r.y && static_cast<std::int64_t>(y) < r.y + static_cast<std::int64_t>(r.h);
}

// Relative luminance of an sRGB colour, from 0 for black to 1 for white. Each channel is made
// linear before weighting, because both the contrast ratio and the averages over a quarter need
// linear light. Alpha is ignored, so callers pass or select opaque colours.
double luminance(draw::Rgba8 p) {
    const auto lin = [](std::uint8_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(p.r) + 0.7152 * lin(p.g) + 0.0722 * lin(p.b);
}

// Each image is checked in two ways: through the raster, as a caller would get it, and as the bare
// PNG. The first alone could pass with an image that was resampled to the right size.
TEST(Artwork, EveryVariantDecodesToItsSizeTimesItsScale) {
    for (const RasterSpec* spec : all_images()) {
        ASSERT_EQ(spec->variants.size(), 3u);
        for (std::size_t v = 0; v < 3; ++v) {
            EXPECT_EQ(spec->variants[v].scale, SCALES[v]);
            velloquine_core::raster::EmbeddedRaster raster(*spec, {1, 0, 1, 1});
            const draw::Pixmap& image = raster.faceplate(SCALES[v]);
            // Asked at exactly an embedded scale, the raster must answer with its final image and
            // not a provisional one.
            EXPECT_FALSE(raster.provisional(SCALES[v]));
            const auto expected = paint::device_size(spec->size, SCALES[v]);
            EXPECT_EQ(image.width(), expected[0]);
            EXPECT_EQ(image.height(), expected[1]);
            // Native: the PNG itself has that size, nothing was resampled.
            const draw::Pixmap png = decoded(*spec, v);
            EXPECT_EQ(png.width(), expected[0]);
            EXPECT_EQ(png.height(), expected[1]);
        }
    }
    // The sizes that rounding makes.
    EXPECT_EQ(paint::device_size({1120, 570}, 1.5f), (std::array<std::uint32_t, 2>{1680, 855}));
    EXPECT_EQ(paint::device_size({1120, 570}, 2.0f), (std::array<std::uint32_t, 2>{2240, 1140}));
    // Whole pixels cannot keep the ratio between scales: 11 rows at 1x would be 16.5 at 1.5x, and
    // the frame has 16.
    EXPECT_EQ(decoded(faceplate::skins::FADER_18X62.frames[2], 0).height(), 11u);
    EXPECT_EQ(decoded(faceplate::skins::FADER_18X62.frames[2], 1).height(), 16u);
    EXPECT_EQ(decoded(faceplate::skins::FADER_18X62.frames[2], 2).height(), 22u);
    EXPECT_EQ(decoded(faceplate::skins::KEY_30X15.frames[0], 1).width(), 45u);
    EXPECT_EQ(decoded(faceplate::skins::KEY_30X15.frames[0], 1).height(), 23u);
}

TEST(Artwork, EachDistinctImageIsEmbeddedOnceAndTheWholeFitsFourMegabytes) {
    std::set<const std::uint8_t*> blobs;
    std::vector<std::span<const std::uint8_t>> distinct;
    for (const RasterSpec* spec : all_images()) {
        for (const auto& variant : spec->variants) {
            // Entries that share one array have the same data address, so only the first of them
            // is kept. Equal bytes stored at two addresses pass this step and are caught by the
            // pairwise comparison below.
            if (blobs.insert(variant.bytes.data()).second) distinct.push_back(variant.bytes);
        }
    }
    EXPECT_EQ(distinct.size(), lumintrope::artwork::DISTINCT);
    std::size_t total = 0;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        total += distinct[i].size();
        for (std::size_t j = i + 1; j < distinct.size(); ++j)
            EXPECT_FALSE(same_bytes(distinct[i], distinct[j])) << i << " " << j;
    }
    EXPECT_EQ(total, lumintrope::artwork::TOTAL_BYTES);
    // The limit is 4 * 2^20 = 4,194,304 bytes, counted over the distinct arrays only.
    EXPECT_LE(total, std::size_t{4} << 20);
}

// The painters are deterministic: drawn again, a sample of the images gives the embedded
// bytes exactly.
TEST(Artwork, ARepaintGivesTheEmbeddedBytes) {
    // The flag given to png is true for these two backgrounds, which are stored without alpha, and
    // false for the sprite frames below. A different encoding would change the bytes even where
    // the pixels agree.
    EXPECT_TRUE(same_bytes(paint::png(paint::faceplate(1.0f), true), faceplate::FACEPLATE.variants[0].bytes));
    EXPECT_TRUE(same_bytes(paint::png(paint::page(0, 2, 1.0f), true), faceplate::PAGES[0].pages[2].variants[0].bytes));
    // Both skin lists are walked with one index, so the painter's table and the embedded list must
    // keep the same order. Variant 1 is the 1.5 scale, matching the scale given to the painter.
    for (std::size_t s = 0; s < table::SKINS.size(); ++s) {
        for (std::size_t f = 0; f < table::SKINS[s].frames; ++f) {
            EXPECT_TRUE(same_bytes(paint::png(paint::frame(s, f, 1.5f), false),
                                   faceplate::skins::ALL[s]->frames[f].variants[1].bytes))
                << table::SKINS[s].name << " " << f;
        }
    }
}

// Backgrounds are stored without an alpha channel (PNG colour type 2) and decode opaque.
TEST(Artwork, BackgroundsAreOpaque) {
    std::vector<const RasterSpec*> backgrounds{&faceplate::FACEPLATE};
    for (const auto& group : faceplate::PAGES) {
        for (const auto& page : group.pages) backgrounds.push_back(&page);
    }
    for (const RasterSpec* spec : backgrounds) {
        for (const auto& variant : spec->variants) {
            // The colour type is byte 25 of a PNG: 8 bytes of signature, 4 of chunk length, 4 of
            // chunk type, 4 of width, 4 of height and 1 of bit depth come before it. The size
            // check keeps the read inside the array.
            ASSERT_GT(variant.bytes.size(), 25u);
            EXPECT_EQ(variant.bytes[25], 2u) << "colour type";
        }
    }
}

// A page shows the faceplate for 4 logical pixels around its region, so zooms that resample
// leave no seam there, and is one flat colour beyond. Controls always shown inside the
// region sit on the same pixels on every page.
TEST(Artwork, PagesMeetTheFaceplateWithoutASeam) {
    // Every pixel of a page falls into a zone by its distance from the region. Far outside it must
    // be flat, in the band around the region it must equal the faceplate, and inside only the
    // always shown controls are compared, since the rest may differ from page to page.
    for (std::size_t v = 0; v < 3; ++v) {
        const float s = SCALES[v];
        const draw::Pixmap face = decoded(faceplate::FACEPLATE, v);
        for (std::size_t g = 0; g < faceplate::PAGES.size(); ++g) {
            const Rect& r = faceplate::PAGES[g].region;
            // Rounded inwards, unlike device, so a pixel the region covers only in part belongs to
            // the band and must match the faceplate. A left edge at 33 lands on 49.5 at scale 1.5:
            // inner starts at 50 and pixel 49 is compared.
            const PixelRect inner{static_cast<std::int32_t>(std::ceil(r.x * s)),
                                  static_cast<std::int32_t>(std::ceil(r.y * s)),
                                  static_cast<std::uint32_t>(std::floor((r.x + r.w) * s) - std::ceil(r.x * s)),
                                  static_cast<std::uint32_t>(std::floor((r.y + r.h) * s) - std::ceil(r.y * s))};
            // The band's outer edge a pixel short of 4 logical pixels, for the rounding.
            const PixelRect band = device({r.x - 3.5f, r.y - 3.5f, r.w + 7.0f, r.h + 7.0f}, s);
            // Rounded outwards over the full 4 logical pixels. What lies between this edge and the
            // band's is checked by neither rule, which leaves room for rounding at the border.
            const PixelRect flat_from = device({r.x - 4.0f, r.y - 4.0f, r.w + 8.0f, r.h + 8.0f}, s);
            std::vector<PixelRect> always;
            for (const auto& c : faceplate::CONTROLS) {
                // A control without a page is shown whichever page is up. It counts only if its
                // whole device rectangle lies inside the region.
                if (!c.page && device(c.rect, s).inside(device(r, s))) always.push_back(device(c.rect, s));
            }
            // With an empty list the comparison of moved pixels below would pass without looking
            // at anything.
            EXPECT_FALSE(always.empty());
            const draw::Pixmap first = decoded(faceplate::PAGES[g].pages[0], v);
            for (std::size_t p = 0; p < faceplate::PAGES[g].pages.size(); ++p) {
                SCOPED_TRACE(testing::Message() << "group " << g << " page " << p << " scale " << s);
                const draw::Pixmap page = decoded(faceplate::PAGES[g].pages[p], v);
                // The corner pixel gives the flat colour that every pixel outside flat_from is
                // held to.
                const draw::Rgba8 flat = page.pixel(0, 0);
                std::size_t seams = 0, spots = 0, moved = 0;
                for (std::uint32_t y = 0; y < page.height(); ++y) {
                    for (std::uint32_t x = 0; x < page.width(); ++x) {
                        if (!within(x, y, flat_from)) {
                            // A comparison adds 0 or 1. Counting gives one failure per page and
                            // rule, where an expectation on each pixel could print thousands.
                            spots += page.pixel(x, y) != flat;
                        } else if (within(x, y, band) && !within(x, y, inner)) {
                            seams += page.pixel(x, y) != face.pixel(x, y);
                        }
                        // Page 0 is the reference and is compared with itself on the first round,
                        // so that round finds nothing moved.
                        for (const PixelRect& c : always) {
                            if (within(x, y, c)) moved += page.pixel(x, y) != first.pixel(x, y);
                        }
                    }
                }
                EXPECT_EQ(seams, 0u);
                EXPECT_EQ(spots, 0u);
                EXPECT_EQ(moved, 0u);
            }
        }
    }
}

// While alpha_of runs, x and y hold sums weighted by alpha; when it returns they hold the centre
// of weight in pixels.
struct Alpha {
    double sum = 0, x = 0, y = 0;
    double max_distance = 0;  // of a painted pixel's farthest corner from the image centre
};

// The image must have at least one painted pixel, because the sums are divided by the total alpha.
// Partly covered edge pixels count by their coverage, so the centre is finer than a whole pixel.
Alpha alpha_of(const draw::Pixmap& p) {
    Alpha a;
    const double cx = p.width() / 2.0, cy = p.height() / 2.0;
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const double w = p.pixel(x, y).a;
            if (w == 0) continue;
            a.sum += w;
            // A pixel's weight sits at its middle: one painted pixel in column 3 gives a centre of
            // 3.5.
            a.x += w * (x + 0.5);
            a.y += w * (y + 0.5);
            // The farther of the pixel's two edges on each axis gives its farthest corner. In an
            // image 24 wide the centre is 12, so column 0 and column 23 both count as 12 away.
            const double dx = std::max(std::fabs(x - cx), std::fabs(x + 1 - cx));
            const double dy = std::max(std::fabs(y - cy), std::fabs(y + 1 - cy));
            a.max_distance = std::max(a.max_distance, std::sqrt(dx * dx + dy * dy));
        }
    }
    a.x /= a.sum;
    a.y /= a.sum;
    return a;
}

TEST(Artwork, SpritesStayInsideTheirLogicalSize) {
    for (std::size_t s = 0; s < faceplate::skins::ALL.size(); ++s) {
        const auto* skin = faceplate::skins::ALL[s];
        for (std::size_t f = 0; f < skin->frames.size(); ++f) {
            for (std::size_t v = 0; v < 3; ++v) {
                const draw::Pixmap p = decoded(skin->frames[f], v);
                // These are the exact scaled sizes, which may be fractional, while the pixmap has
                // whole rows and columns.
                const float w = skin->frames[f].size[0] * SCALES[v], h = skin->frames[f].size[1] * SCALES[v];
                std::size_t outside = 0;
                for (std::uint32_t y = 0; y < p.height(); ++y) {
                    for (std::uint32_t x = 0; x < p.width(); ++x) {
                        // Column x covers x to x + 1. With an exact height of 22.5 stored in 23
                        // rows, row 22 ends at 23 and has to be fully transparent. The 0.001
                        // absorbs float rounding, so a pixel that ends exactly on the edge is
                        // still allowed to be painted.
                        if (static_cast<float>(x) + 1.0f > w + 0.001f || static_cast<float>(y) + 1.0f > h + 0.001f) {
                            outside += p.pixel(x, y).a != 0;
                        }
                    }
                }
                EXPECT_EQ(outside, 0u) << skin->name << " frame " << f << " scale " << SCALES[v];
            }
        }
    }
}

TEST(Artwork, KnobPointersPointUpAndBodiesAreCentred) {
    for (const auto* skin : {&faceplate::skins::KNOB_24, &faceplate::skins::KNOB_32, &faceplate::skins::KNOB_52}) {
        for (std::size_t v = 0; v < 3; ++v) {
            SCOPED_TRACE(testing::Message() << skin->name << " at " << SCALES[v]);
            // In a knob skin frame 0 is the pointer and frame 1 the body it turns over.
            const draw::Pixmap pointer = decoded(skin->frames[0], v);
            const draw::Pixmap body = decoded(skin->frames[1], v);
            // One centre serves both axes, so the frame is taken to be square.
            const double c = skin->frames[0].size[0] * SCALES[v] / 2.0;
            const Alpha p = alpha_of(pointer);
            EXPECT_NEAR(p.x, c, 0.25);
            // Rows are numbered downwards, so a mean y below c means that the pointer's weight
            // lies above the centre.
            EXPECT_LT(p.y, c);
            // It turns about the centre: nothing may reach past the frame's inscribed circle.
            EXPECT_LE(p.max_distance, c - 1.0);
            const Alpha b = alpha_of(body);
            // The body may be off centre by a quarter of a device pixel on each axis at any of the
            // scales, which is a smaller logical distance at 2x than at 1x.
            EXPECT_NEAR(b.x, c, 0.25);
            EXPECT_NEAR(b.y, c, 0.25);
        }
    }
}

// The lit track shows from the cap's centre down: it may differ from the track only where
// the cap's centre travels, inside the slot.
TEST(Artwork, TheLitTrackDiffersOnlyInsideTheSlot) {
    for (std::size_t v = 0; v < 3; ++v) {
        const float s = SCALES[v];
        const draw::Pixmap track = decoded(faceplate::skins::FADER_18X62.frames[0], v);
        const draw::Pixmap lit = decoded(faceplate::skins::FADER_18X62.frames[1], v);
        const float sw = design::DESIGN.shapes.slot_width;
        // The rectangle is centred on (9, 31) in logical pixels and runs from 5.4 down to 56.6.
        // The width comes from the design, so a wider slot there widens the allowed area too.
        // Rounding outwards includes pixels the slot only touches.
        const PixelRect slot = device({9.0f - sw / 2, 5.4f, sw, 51.2f}, s);
        std::size_t outside = 0, inside = 0;
        for (std::uint32_t y = 0; y < track.height(); ++y) {
            for (std::uint32_t x = 0; x < track.width(); ++x) {
                if (track.pixel(x, y) == lit.pixel(x, y)) continue;
                (within(x, y, slot) ? inside : outside)++;
            }
        }
        EXPECT_EQ(outside, 0u) << s;
        // Without this, a lit frame identical to the unlit one would pass, as it differs nowhere
        // outside either.
        EXPECT_GT(inside, 0u) << s;
    }
}

TEST(Artwork, KeyFramesHoldOnlyTheLamp) {
    for (const auto* skin : faceplate::skins::ALL) {
        // Skins with a period above 0 and the fader have other frame roles. The skins left over
        // must have the unlit lamp as frame 0 and the lit lamp as frame 1.
        if (skin->period > 0.0f || skin == &faceplate::skins::FADER_18X62) continue;
        for (std::size_t v = 0; v < 3; ++v) {
            const float s = SCALES[v];
            // The lamp's centre is 6 logical pixels from the left edge and halfway down, whatever
            // the key's width.
            const float cx = 6.0f * s, cy = skin->frames[0].size[1] / 2.0f * s;
            for (std::size_t f = 0; f < 2; ++f) {
                const draw::Pixmap p = decoded(skin->frames[f], v);
                // Truncation picks the pixel that contains the centre: at scale 1.5 a key 15 high
                // has its centre at row 11.25, so row 11 is read.
                const auto core = p.pixel(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy));
                EXPECT_EQ(core, f == 0 ? (draw::Rgba8{29, 28, 26, 255}) : (draw::Rgba8{127, 224, 176, 255}))
                    << skin->name << " frame " << f << " at " << s;
                // Nothing beyond the glow's radius.
                const double reach = (f == 0 ? 1.9 : 5.5) * s + 1.0;
                // Distances run from the lamp's centre to pixel centres, and the extra device
                // pixel in reach leaves room for soft edges. At 2x the lit frame may extend 5.5 *
                // 2 + 1 = 12 pixels.
                for (std::uint32_t y = 0; y < p.height(); ++y) {
                    for (std::uint32_t x = 0; x < p.width(); ++x) {
                        if (p.pixel(x, y).a == 0) continue;
                        EXPECT_LE(std::hypot(x + 0.5 - cx, y + 0.5 - cy), reach) << skin->name;
                    }
                }
            }
        }
    }
}

// One light from the upper left: the upper-left quarter of a knob body and of the fader cap
// is brighter than the lower-right one.
TEST(Artwork, LightComesFromTheUpperLeft) {
    // Averages the luminance of two opposite quarters. Only fully opaque pixels count, because the
    // stored colour of a soft edge pixel says little about how bright it looks. Each of the two
    // quarters needs at least one opaque pixel to have a mean.
    const auto quarters = [](const draw::Pixmap& p) {
        double ul = 0, lr = 0, nul = 0, nlr = 0;
        for (std::uint32_t y = 0; y < p.height(); ++y) {
            for (std::uint32_t x = 0; x < p.width(); ++x) {
                const auto px = p.pixel(x, y);
                if (px.a < 255) continue;
                // With an odd size the middle line falls to the right or lower half: of 11 rows, 0
                // to 4 are the top and 5 to 10 the bottom. The means are taken per pixel, so the
                // uneven split does not favour a side.
                const bool left = x < p.width() / 2, top = y < p.height() / 2;
                if (left && top) ul += luminance(px), ++nul;
                if (!left && !top) lr += luminance(px), ++nlr;
            }
        }
        return std::pair{ul / nul, lr / nlr};
    };
    for (std::size_t v = 0; v < 3; ++v) {
        for (const auto* skin : {&faceplate::skins::KNOB_24, &faceplate::skins::KNOB_32, &faceplate::skins::KNOB_52}) {
            const auto [ul, lr] = quarters(decoded(skin->frames[1], v));
            EXPECT_GT(ul, lr) << skin->name << " at " << SCALES[v];
        }
        // Frame 2 of the fader is its cap; frames 0 and 1 are the plain and the lit track.
        const auto [ul, lr] = quarters(decoded(faceplate::skins::FADER_18X62.frames[2], v));
        EXPECT_GT(ul, lr) << "fader cap at " << SCALES[v];
    }
}

// The comparisons are strict, so boxes that only share an edge do not meet: one that ends at x 20
// and one that starts there are clear of each other.
bool meets(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Two things exclude each other only when both sit on pages of the same group and those pages
// differ. Something without a page is always shown, and pages of different groups can be up at the
// same time.
bool shown_together(const std::optional<velloquine_core::layout::PageRef>& a,
                    const std::optional<velloquine_core::layout::PageRef>& b) {
    return !(a && b && a->group == b->group && a->page != b->page);
}

TEST(Artwork, LegendsAreUppercaseLargeEnoughAndClearOfEachOther) {
    const auto& legends = design::DESIGN.legends;
    ASSERT_FALSE(legends.empty());
    for (std::size_t i = 0; i < legends.size(); ++i) {
        const design::Legend& l = legends[i];
        SCOPED_TRACE(std::string(l.text));
        EXPECT_GE(paint::legend_size(l.style), 7.0f);
        for (const char c : l.text) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
        const Rect box = paint::legend_box(l);
        // Starting at i + 1 tests each pair once and never a legend against itself.
        for (std::size_t j = i + 1; j < legends.size(); ++j) {
            if (!shown_together(l.page, legends[j].page)) continue;
            EXPECT_FALSE(meets(box, paint::legend_box(legends[j]))) << "meets " << legends[j].text;
        }
        for (const auto& c : faceplate::CONTROLS) {
            // An empty on_control equals no control's id, so a legend that sits on no key is
            // tested against every control it can be shown with.
            if (l.on_control == c.id || !shown_together(l.page, c.page)) continue;
            EXPECT_FALSE(meets(box, c.rect)) << "meets control " << c.name;
        }
        if (l.on_control) {
            const Rect& key = faceplate::CONTROLS[*l.on_control].rect;
            // The edges may coincide here: a legend that exactly fills its key is still on it.
            EXPECT_TRUE(box.x >= key.x && box.y >= key.y && box.x + box.w <= key.x + key.w &&
                        box.y + box.h <= key.y + key.h)
                << "off its key";
        }
        if (l.page) {
            const Rect& r = faceplate::PAGES[l.page->group].region;
            EXPECT_TRUE(box.x >= r.x && box.y >= r.y && box.x + box.w <= r.x + r.w && box.y + box.h <= r.y + r.h)
                << "outside its region";
        }
    }
}

// Against what it is printed on (the most common colour under its box at 1x), every legend
// has a contrast ratio of at least 4.5:1.
TEST(Artwork, LegendsContrastWithWhatTheySitOn) {
    // Each background is decoded once and reused, since many legends can be printed on the same
    // one.
    std::map<const RasterSpec*, draw::Pixmap> images;
    for (const design::Legend& l : design::DESIGN.legends) {
        const RasterSpec* spec = l.page ? &faceplate::PAGES[l.page->group].pages[l.page->page] : &faceplate::FACEPLATE;
        if (!images.contains(spec)) images.emplace(spec, decoded(*spec, 0));
        const draw::Pixmap& image = images.at(spec);
        const PixelRect box = paint::legend_box(l).to_physical(1.0f);
        std::map<std::array<std::uint8_t, 3>, int> counts;
        for (std::int32_t y = box.y; y < box.y + static_cast<std::int32_t>(box.h); ++y) {
            for (std::int32_t x = box.x; x < box.x + static_cast<std::int32_t>(box.w); ++x) {
                const auto p = image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                ++counts[{p.r, p.g, p.b}];
            }
        }
        // The most frequent colour stands for the background, which relies on the lettering
        // covering less of the box than what lies under it. On a tie the smallest colour in map
        // order is taken. The box must hold at least one pixel, or there is no entry to read.
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        const draw::Rgba8 under{most->first[0], most->first[1], most->first[2], 255};
        const design::Rgb ink = paint::legend_colour(l);
        // Each luminance gets 0.05 added, and the lighter is divided by the darker, so light ink
        // on dark and dark ink on light are treated alike. Black on white gives 1.05 / 0.05 = 21,
        // the highest possible.
        const double a = luminance({ink.r, ink.g, ink.b, 255}) + 0.05, b = luminance(under) + 0.05;
        EXPECT_GE(std::max(a, b) / std::min(a, b), 4.5) << l.text;
    }
}

}  // namespace
