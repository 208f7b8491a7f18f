/*
 * Draws test images at run time, encodes them as PNG in memory with libpng and wraps them in
 * raster and skin records. A maker paints a Pixmap for one logical size and scale, png_of turns it
 * into bytes, keep stores those, and spec_of and keep_skin build records that point into the
 * store. Public getters build their records on first use and then return the same ones. Colours,
 * frame numbers and scale captions differ on purpose, so a test can tell which image reached the
 * screen.
 */
#include "velloquine_core_testing/fixtures.hpp"

#include <png.h>

#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine_core/text.hpp"

namespace velloquine_core_testing {

namespace {

using draw::Colour;
using draw::Paint;
using draw::Pixmap;
using draw::Transform;
using raster::RasterSpec;
using raster::RasterVariant;
using raster::SkinSpec;

// The format and the channel count must agree: the size check uses the count, while libpng reads
// as many bytes as the format calls for.
std::vector<std::uint8_t> encode(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                                 std::uint32_t format, std::size_t channels) {
    base::error::check(pixels.size() == std::size_t{width} * height * channels, "fixture pixels do not match the size");
    png_image image;
    // libpng's simplified interface expects a zeroed structure with the version set before
    // anything else is done with it.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // Fixtures are made afresh by every test process that uses them: speed over size, and
    // one pass into a buffer of the largest size the image can take.
    image.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    // Left uninitialised: the bound is several times the file, and zeroing it cost more
    // than the encoding.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    // On entry size is the buffer's capacity, on return the number of bytes written. The zero row
    // stride means tightly packed rows, and there is no colour map to pass.
    base::error::check(png_image_write_to_memory(&image, buffer.get(), &size, 0, pixels.data(), 0, nullptr) != 0,
                       "fixture PNG could not be written");
    // Copies just the written part, so the oversized buffer is released here.
    return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

// Everything the records point into lives here for the program, as embedded data would.
struct Held {
    // Deques, because appending to one leaves references to its earlier elements valid; vectors
    // would move them and break the records already handed out. Entries are added and not removed.
    std::deque<std::vector<std::uint8_t>> bytes;
    std::deque<std::vector<RasterVariant>> variants;
    std::deque<std::vector<RasterSpec>> frames;
    std::deque<RasterSpec> specs;
    std::deque<SkinSpec> skins;
    std::deque<std::string> names;
};

// A function static, so the store exists by the time the first fixture needs it, whatever order
// other statics are built in.
Held& held() {
    static Held h;
    return h;
}

// Takes over the bytes and returns a view of the stored vector, not of the argument.
std::span<const std::uint8_t> keep(std::vector<std::uint8_t> bytes) {
    return held().bytes.emplace_back(std::move(bytes));
}

// For records whose bytes are a name rather than image data; the view has no terminating zero in
// its length.
std::span<const std::uint8_t> keep_name(std::string name) {
    const std::string& s = held().names.emplace_back(std::move(name));
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The variants go into the store first because the record holds a view of them. The record itself
// is returned by value; keep_spec gives it a lasting address.
RasterSpec spec_of(std::vector<RasterVariant> variants, std::array<float, 2> size, std::uint32_t kind = 0) {
    const auto& list = held().variants.emplace_back(std::move(variants));
    return RasterSpec{kind, list, size};
}

const RasterSpec& keep_spec(RasterSpec spec) { return held().specs.emplace_back(spec); }

// Frame list and name are stored before the skin that views them.
const SkinSpec& keep_skin(std::string name, std::vector<RasterSpec> frames, float sweep, float period) {
    const auto& list = held().frames.emplace_back(std::move(frames));
    const std::string& n = held().names.emplace_back(std::move(name));
    return held().skins.emplace_back(SkinSpec{n, list, sweep, period});
}

// Gives a pixmap of the logical size times the scale, in whole pixels: 18 x 62 at 1.5 becomes 27 x
// 93. A size that Pixmap::make turns down is a programming error.
Pixmap canvas(std::array<float, 2> size, float scale) {
    const auto w = base::numeric::round_u32(size[0] * scale), h = base::numeric::round_u32(size[1] * scale);
    auto p = Pixmap::make(w, h);
    base::error::check(p.has_value(), "fixture size is out of range");
    return std::move(*p);
}

// Without smoothing, edges have no blended pixels, so a test can expect the exact colour right up
// to the edge.
Paint hard(Colour c) {
    Paint p = Paint::solid(c);
    p.anti_alias = false;
    return p;
}

// Each channel stops at 1 and alpha is kept.
Colour lighter(Colour c, float by) {
    return {base::numeric::min(c.r + by, 1.0f), base::numeric::min(c.g + by, 1.0f), base::numeric::min(c.b + by, 1.0f),
            c.a};
}

// Black or white, whichever reads on the colour.
Colour ink_on(Colour c) {
    // Green weighs most, as the eye is most sensitive to it. Frame 0 is (235, 78, 78), which gives
    // 0.49 and so white ink.
    const float luma = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    return luma > 0.55f ? Colour{0, 0, 0, 1} : Colour{1, 1, 1, 1};
}

// Writes a text centred on (cx, cy) in the pixel font, `dot` logical pixels a dot.
void label(Pixmap& p, std::string_view s, Colour ink, float scale, float cx, float cy, float dot) {
    // A character takes 3 dots and a gap of 1, and the last gap does not count: two characters at
    // dot 2 are 14 wide and 10 high.
    const float n = static_cast<float>(text::length(s));
    const float w = (4.0f * n - 1.0f) * dot, h = 5.0f * dot;
    text::draw(p.view(), s, ink, Transform::scale(scale, scale), cx - w / 2.0f, cy - h / 2.0f, dot);
}

// A full-faceplate background: a colour, a grid every 40 logical pixels, a border, a
// caption and the scale written large.
Pixmap background(Colour colour, std::string_view caption, float scale) {
    Pixmap p = canvas(FACEPLATE_SIZE, scale);
    p.fill(colour);
    const Transform t = Transform::scale(scale, scale);
    // The grid lines are the background colour made lighter, so they stay visible on each of the
    // page colours.
    const Paint grid = hard(lighter(colour, 0.16f));
    const float w = FACEPLATE_SIZE[0], h = FACEPLATE_SIZE[1];
    for (float x = 40.0f; x < w; x += 40.0f) draw::fill_rect(p.view(), {x, 0, 1, h}, grid, t);
    for (float y = 40.0f; y < h; y += 40.0f) draw::fill_rect(p.view(), {0, y, w, 1}, grid, t);
    const Paint border = hard({0.94f, 0.94f, 0.94f, 1});
    // Painted after the grid, so the border covers the ends of the grid lines.
    draw::fill_rect(p.view(), {0, 0, w, 2}, border, t);
    draw::fill_rect(p.view(), {0, h - 2, w, 2}, border, t);
    draw::fill_rect(p.view(), {0, 0, 2, h}, border, t);
    draw::fill_rect(p.view(), {w - 2, 0, 2, h}, border, t);
    const Colour ink{0.94f, 0.94f, 0.94f, 1};
    // The caption carries the real pixel size, which shows on screen which variant was picked even
    // if it is then scaled.
    const std::string size = std::to_string(p.width()) + "x" + std::to_string(p.height());
    text::draw(p.view(), std::string(caption) + " " + size, ink, t, 12, 12, 3);
    label(p, scale_label(scale), ink, scale, w / 2.0f, h / 2.0f, 24.0f);
    return p;
}

// HSV with integer steps, so every frame's colour is a whole 8-bit value.
Colour hsv8(std::uint32_t hue, std::uint32_t sat, std::uint32_t val) {
    // Hue is 0 to 359, the other two 0 to 255. Each sector spans 60 degrees and f is the place
    // within it. Frame 1 has hue 97, saturation 170 and value 165: sector 1, f = 37, p = 55 and q
    // = 97, so the colour is (97, 165, 55).
    const std::uint32_t sector = hue / 60, f = hue % 60;
    const auto p = static_cast<std::uint8_t>(val * (255 - sat) / 255);
    const auto q = static_cast<std::uint8_t>(val * (255 * 60 - sat * f) / (255 * 60));
    const auto t = static_cast<std::uint8_t>(val * (255 * 60 - sat * (60 - f)) / (255 * 60));
    const auto v = static_cast<std::uint8_t>(val);
    switch (sector) {
        case 0: return Colour::rgba8(v, t, p, 255);
        case 1: return Colour::rgba8(q, v, p, 255);
        case 2: return Colour::rgba8(p, v, t, 255);
        case 3: return Colour::rgba8(p, q, v, 255);
        case 4: return Colour::rgba8(t, p, v, 255);
        default: return Colour::rgba8(v, p, q, 255);
    }
}

// The number of a frame, centred at (cx, cy), `height` logical pixels tall at most.
void frame_number(Pixmap& p, std::size_t k, std::array<float, 2> size, float scale, Colour ink, float cy,
                  float height) {
    const std::string digits = std::to_string(k);
    const float n = static_cast<float>(digits.size());
    // The dot is the smaller of what the height allows and what keeps the digits within 70% of the
    // width. In a 40 x 40 frame with height 24, one digit is bound by the height at 4.8, two
    // digits by the width at 4.
    const float dot = base::numeric::min(height / 5.0f, 0.7f * size[0] / (4.0f * n - 1.0f));
    label(p, digits, ink, scale, size[0] / 2.0f, cy, dot);
}

// A solid frame of its colour with its number in the middle; its corners are plain.
Pixmap block_frame(std::size_t k, std::array<float, 2> size, float scale) {
    Pixmap p = canvas(size, scale);
    const Colour c = frame_colour(k);
    p.fill(c);
    frame_number(p, k, size, scale, ink_on(c), size[1] / 2.0f, 0.6f * size[1]);
    return p;
}

// A knob body: a disc of its colour over transparency, with its number in the upper
// half; the lower half is plain.
Pixmap disc_frame(std::size_t k, std::array<float, 2> size, float scale) {
    Pixmap p = canvas(size, scale);
    const Colour c = frame_colour(k);
    draw::Path disc;
    // Half a logical pixel less than the half width keeps the smoothed rim inside the image
    // instead of cutting it off.
    disc.circle(size[0] / 2.0f, size[1] / 2.0f, size[0] / 2.0f - 0.5f);
    draw::fill_path(p.view(), disc, Paint::solid(c), Transform::scale(scale, scale));
    // Centred at 30% of the height and at most 30% tall, so the number ends at 45%, above the
    // middle.
    frame_number(p, k, size, scale, ink_on(c), 0.3f * size[1], 0.3f * size[1]);
    return p;
}

// A knob pointer: a bar from the centre up, over transparency, its number beside it.
Pixmap pointer_frame(std::size_t k, std::array<float, 2> size, float scale) {
    Pixmap p = canvas(size, scale);
    const Colour c = frame_colour(k);
    // The bar is an eighth of the width and runs from 6% of the height down to the centre: for 24
    // points it is 3 wide, from 10.5 to 13.5.
    const float w = size[0], h = size[1], bar = w / 8.0f;
    draw::fill_rect(p.view(), {w / 2.0f - bar / 2.0f, 0.06f * h, bar, 0.44f * h}, hard(c),
                    Transform::scale(scale, scale));
    const float dot = 0.2f * h / 5.0f;
    // One digit is 3 dots wide, so its left edge lies half a dot beyond a full bar width from the
    // centre and does not touch the bar.
    label(p, std::to_string(k), c, scale, w / 2.0f + bar + 2.0f * dot, 0.2f * h, dot);
    return p;
}

using FrameMaker = Pixmap (*)(std::size_t, std::array<float, 2>, float);

// A frame spec with one embedded PNG per fixture scale.
RasterSpec frame_spec(FrameMaker make, std::size_t k, std::array<float, 2> size) {
    // The frame is drawn anew at each scale rather than resized, and all variants share the one
    // logical size.
    std::vector<RasterVariant> variants;
    for (const float s : SCALES) variants.push_back({s, keep(png_of(make(k, size, s)))});
    return spec_of(std::move(variants), size);
}

// Frame 0 is the pointer and all later frames are bodies, so two frames make the smallest complete
// knob. The 270 degree sweep matches that of the vector knob.
const SkinSpec& knob_skin(std::string name, std::size_t frames, float points, float period) {
    const std::array<float, 2> size{points, points};
    std::vector<RasterSpec> list;
    list.push_back(frame_spec(pointer_frame, 0, size));
    for (std::size_t k = 1; k < frames; ++k) list.push_back(frame_spec(disc_frame, k, size));
    return keep_skin(std::move(name), std::move(list), 270.0f, period);
}

const SkinSpec& block_skin(std::string name, std::size_t frames, std::array<float, 2> size, float period) {
    std::vector<RasterSpec> list;
    for (std::size_t k = 0; k < frames; ++k) list.push_back(frame_spec(block_frame, k, size));
    return keep_skin(std::move(name), std::move(list), 270.0f, period);
}

}  // namespace

std::vector<std::uint8_t> png_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    return encode(width, height, rgba, PNG_FORMAT_RGBA, 4);
}

std::vector<std::uint8_t> png_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
    return encode(width, height, rgb, PNG_FORMAT_RGB, 3);
}

// The pixmap holds colours multiplied by alpha, while PNG wants them straight, so each channel is
// divided by alpha again.
std::vector<std::uint8_t> straight_rgba(const Pixmap& pixmap) {
    std::vector<std::uint8_t> out;
    out.reserve(pixmap.byte_size());
    for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
        for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
            const draw::Rgba8 p = pixmap.pixel(x, y);
            const auto un = [&](std::uint8_t c) -> std::uint8_t {
                // A fully transparent pixel has no colour to recover, and dividing would be by
                // zero.
                if (p.a == 0) return 0;
                // Adding half of alpha rounds to the nearest value: channel 64 at alpha 128 gives
                // 16384 / 128 = 128.
                const unsigned v = (c * 255u + p.a / 2u) / p.a;
                return static_cast<std::uint8_t>(v > 255u ? 255u : v);
            };
            out.insert(out.end(), {un(p.r), un(p.g), un(p.b), p.a});
        }
    }
    return out;
}

std::vector<std::uint8_t> png_of(const Pixmap& pixmap) {
    return png_rgba(pixmap.width(), pixmap.height(), straight_rgba(pixmap));
}

// One colour for each entry of SCALES, in the same order, so the colour alone tells which variant
// was used.
Colour faceplate_colour(std::size_t variant) {
    static constexpr Colour COLOURS[] = {Colour::rgba8(40, 60, 110, 255), Colour::rgba8(40, 105, 70, 255),
                                         Colour::rgba8(120, 50, 60, 255)};
    base::error::check_index(variant, std::size(COLOURS));
    return COLOURS[variant];
}

// The first index picks the page's hue, the second the scale. Each larger scale adds 20 to every
// channel, so variants of a page look related but can be told apart.
Colour page_colour(std::size_t page, std::size_t variant) {
    static constexpr Colour COLOURS[PAGE_COUNT][3] = {
        {Colour::rgba8(90, 50, 120, 255), Colour::rgba8(110, 70, 140, 255), Colour::rgba8(130, 90, 160, 255)},
        {Colour::rgba8(30, 100, 110, 255), Colour::rgba8(50, 120, 130, 255), Colour::rgba8(70, 140, 150, 255)},
        {Colour::rgba8(140, 90, 30, 255), Colour::rgba8(160, 110, 50, 255), Colour::rgba8(180, 130, 70, 255)},
    };
    base::error::check_index(page, PAGE_COUNT);
    base::error::check_index(variant, 3);
    return COLOURS[page][variant];
}

Colour frame_colour(std::size_t frame) {
    // 97 and 360 share no factor, so the hue does not repeat within 360 frames, and neighbours lie
    // far apart: frames 0, 1, 2 get hues 0, 97, 194. Brightness alternates as well. From frame 360
    // on the colours start over.
    const auto k = static_cast<std::uint32_t>(frame % 360);
    return hsv8((k * 97u) % 360u, 170u, k % 2 == 0 ? 235u : 165u);
}

std::string scale_label(float scale) {
    char buffer[32];
    // Writes the shortest form that reads back the same, whatever the locale: 1.0 gives 1x and 1.5
    // gives 1.5x.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, scale).ptr;
    return std::string(buffer, end) + "x";
}

Pixmap faceplate_image(float scale) {
    // Finds the scale's index for the colour. A scale that is not in SCALES ends at the last
    // index, so it takes that colour but is still drawn at its own size.
    std::size_t variant = 0;
    while (variant + 1 < SCALES.size() && SCALES[variant] != scale) ++variant;
    return background(faceplate_colour(variant), "faceplate", scale);
}

Pixmap page_image(std::size_t page, float scale) {
    std::size_t variant = 0;
    while (variant + 1 < SCALES.size() && SCALES[variant] != scale) ++variant;
    return background(page_colour(page, variant), "page " + std::to_string(page), scale);
}

std::span<const std::uint8_t> faceplate_png(std::size_t variant) {
    static const auto PNGS = [] {
        // The first call draws and encodes all the scales, whichever one is asked for. The array
        // has three places, so a longer SCALES needs more here and more colours above.
        std::array<std::span<const std::uint8_t>, 3> out;
        for (std::size_t v = 0; v < SCALES.size(); ++v) out[v] = keep(png_of(faceplate_image(SCALES[v])));
        return out;
    }();
    base::error::check_index(variant, PNGS.size());
    return PNGS[variant];
}

const RasterSpec& faceplate() {
    static const RasterSpec& SPEC = []() -> const RasterSpec& {
        std::vector<RasterVariant> variants;
        // Uses the bytes faceplate_png already keeps, so the images are not encoded twice.
        for (std::size_t v = 0; v < SCALES.size(); ++v) variants.push_back({SCALES[v], faceplate_png(v)});
        return keep_spec(spec_of(std::move(variants), FACEPLATE_SIZE));
    }();
    return SPEC;
}

const RasterSpec& page(std::size_t page) {
    // Pointers into the store, where records stay put. All pages are made on the first call, and
    // the index is checked afterwards.
    static const std::vector<const RasterSpec*> SPECS = [] {
        std::vector<const RasterSpec*> out;
        for (std::size_t p = 0; p < PAGE_COUNT; ++p) {
            std::vector<RasterVariant> variants;
            for (const float s : SCALES) variants.push_back({s, keep(png_of(page_image(p, s)))});
            out.push_back(&keep_spec(spec_of(std::move(variants), FACEPLATE_SIZE)));
        }
        return out;
    }();
    base::error::check_index(page, SPECS.size());
    return *SPECS[page];
}

const RasterSpec& named_faceplate() {
    static const RasterSpec& SPEC = []() -> const RasterSpec& {
        std::vector<RasterVariant> variants;
        // Here the bytes hold names such as faceplate_1.5x, and the record's kind says so; a
        // reader that took them for PNG data would fail.
        for (const float s : SCALES) variants.push_back({s, keep_name("faceplate_" + scale_label(s))});
        return keep_spec(spec_of(std::move(variants), FACEPLATE_SIZE, raster::KIND_NAMED));
    }();
    return SPEC;
}

// A record with a size but an empty variant list, for testing what happens when there is nothing
// to choose from.
const RasterSpec& no_variants() {
    static const RasterSpec& SPEC = keep_spec(spec_of({}, FACEPLATE_SIZE));
    return SPEC;
}

// The first half of the 1.5 scale image: the PNG signature and header are whole, but the data
// breaks off.
std::span<const std::uint8_t> truncated_png() {
    static const std::span<const std::uint8_t> BYTES = [] {
        const auto whole = faceplate_png(1);
        return keep({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)});
    }();
    return BYTES;
}

// Just the middle variant is damaged; the ones for 1 and 2 are the regular images, so a test can
// check that the fault stays with one scale.
const RasterSpec& corrupt_faceplate() {
    static const RasterSpec& SPEC = []() -> const RasterSpec& {
        return keep_spec(
            spec_of({{1.0f, faceplate_png(0)}, {1.5f, truncated_png()}, {2.0f, faceplate_png(2)}}, FACEPLATE_SIZE));
    }();
    return SPEC;
}

const SkinSpec& knob(std::uint32_t points) {
    static std::map<std::uint32_t, const SkinSpec*> SKINS;
    // Checked before the map is touched, because the lookup below inserts an empty entry for a new
    // key.
    base::error::check(points == 24 || points == 32 || points == 52, "fixture knobs are 24, 32 or 52 points");
    auto& skin = SKINS[points];
    // A null pointer marks a size asked for the first time. The reference into the map stays valid
    // while the skin is built and is then filled in.
    if (skin == nullptr) {
        skin = &knob_skin("knob" + std::to_string(points), 2, static_cast<float>(points), 360.0f);
    }
    return *skin;
}

const SkinSpec& knob_five_frames() {
    static const SkinSpec& SKIN = knob_skin("knob5", 5, 40.0f, 360.0f);
    return SKIN;
}

const SkinSpec& filmstrip() {
    static const SkinSpec& SKIN = block_skin("filmstrip64", 64, {40.0f, 40.0f}, 0.0f);
    return SKIN;
}

const SkinSpec& fader(std::size_t frames) {
    base::error::check(frames >= 1 && frames <= 4, "fixture faders have 1 to 4 frames");
    // Indexed by the frame count itself, so place 0 stays empty.
    static std::array<const SkinSpec*, 5> SKINS{};
    if (SKINS[frames] == nullptr) {
        // Track and value fill span the whole control; the thumbs are as tall as the cap
        // (min(0.6 w, 0.25 h) = 10.8, rounded up).
        const std::array<float, 2> whole{18.0f, 62.0f}, thumb{18.0f, 11.0f};
        std::vector<RasterSpec> list;
        for (std::size_t k = 0; k < frames; ++k) {
            // The last frame is a thumb, and with four frames the one before it as well: one frame
            // is a thumb alone, three are two full-size frames and a thumb.
            const bool is_thumb = k == frames - 1 || (frames == 4 && k == 2);
            list.push_back(frame_spec(block_frame, k, is_thumb ? thumb : whole));
        }
        SKINS[frames] = &keep_skin("fader" + std::to_string(frames), std::move(list), 270.0f, 0.0f);
    }
    return *SKINS[frames];
}

const SkinSpec& switch_skin(std::size_t frames) {
    base::error::check(frames == 2 || frames == 5, "fixture switches have 2 or 5 frames");
    // Six places so that 5 can be used directly as an index; just 2 and 5 are filled.
    static std::array<const SkinSpec*, 6> SKINS{};
    if (SKINS[frames] == nullptr) {
        SKINS[frames] = &block_skin("switch" + std::to_string(frames), frames, {30.0f, 18.0f}, 0.0f);
    }
    return *SKINS[frames];
}

const SkinSpec& tab() {
    static const SkinSpec& SKIN = block_skin("tab4", 4, {64.0f, 22.0f}, 0.0f);
    return SKIN;
}

// Builds whatever skins do not exist yet, so the first call is slow; later calls return the same
// pointers in the same order.
std::vector<const SkinSpec*> all_skins() {
    return {&knob(24), &knob(32), &knob(52), &knob_five_frames(), &filmstrip(),    &fader(1),
            &fader(2), &fader(3), &fader(4), &switch_skin(2),     &switch_skin(5), &tab()};
}

}  // namespace velloquine_core_testing
