// Writes the toolkit's fixture images into a folder, for a person to look at:
// - the faceplate and page backgrounds at every scale, byte for byte the files the tests
//   decode (faceplate_1.5x.png, page0_2x.png, ...), and the truncated PNG;
// - every skin's frames (skins/<skin>/frame<k>_<scale>.png) and, per scale, one sheet of
//   all skins over a checkerboard (skins_<scale>.png), drawn by decoding the frames and
//   drawing them through the seam as the sprite widgets do;
// - glyphs.png: the pixel font's table drawn at scales 1 and 2 with the badge's dot;
// - text-sheet.png: the editor's lettering in the embedded font at every size and scale,
//   baselines marked, kerned pairs, centred labels and clipped lines.
//
//   velloquine-fixtures --out DIR
//
// A refused invocation gives one line naming what was wrong, then the usage, and exit
// status 2; an output path where something other than a folder stands gives one line and
// exit status 2; a file that cannot be made or written, one line and exit status 1. Files
// are written whole or not at all, and a folder the run made goes again when it fails.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/numeric.hpp"
#include "base/out_file.hpp"
#include "base/quote.hpp"
#include "tool_cli/args.hpp"
#include "tool_cli/out_dir.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/text.hpp"
#include "velloquine_core_testing/fixtures.hpp"
#include "velloquine_text_testing/text_sheet.hpp"

namespace {

namespace fs = std::filesystem;
namespace draw = velloquine_core::draw;
namespace fixtures = velloquine_core_testing;
namespace raster = velloquine_core::raster;
namespace text = velloquine_core::text;
namespace args = tool_cli::args;

constexpr const char* TOOL = "velloquine-fixtures";
constexpr int EXIT_FAILED = 1;
constexpr const char* USAGE =
    "usage: velloquine-fixtures --out DIR\n"
    "  --out DIR   the folder to write the fixture images into, made when missing\n"
    "  --help      print this text\n"
    "Writes the faceplate and page backgrounds at every scale, the truncated PNG, every\n"
    "skin's frames (skins/<skin>/) with a sheet of all skins per scale, the pixel font's\n"
    "glyphs.png and the editor lettering's text-sheet.png.\n";

// A run that cannot go on: the line to print.
struct Failure {
    std::string line;
};

struct Writer {
    fs::path out;
    std::size_t files = 0;

    void bytes(const fs::path& name, std::span<const std::uint8_t> data) {
        const fs::path path = out / name;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            throw Failure{"cannot make folder " + base::quote::quoted(path.parent_path().string()) + ": " +
                          ec.message()};
        }
        if (auto written = base::out_file::write_whole(path.string(), data); !written) throw Failure{written.message()};
        ++files;
    }

    void pixmap(const fs::path& name, const draw::Pixmap& p) { bytes(name, fixtures::png_of(p)); }
};

draw::Pixmap make(std::uint32_t w, std::uint32_t h) {
    auto p = draw::Pixmap::make(w, h);
    if (!p) throw Failure{"a sheet of " + std::to_string(w) + " x " + std::to_string(h) + " is too large"};
    return std::move(*p);
}

// A grey checkerboard, so transparent parts of frames show as such.
void checkerboard(draw::Pixmap& p, std::uint32_t cell) {
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const bool dark = ((x / cell) + (y / cell)) % 2 == 0;
            const std::uint8_t v = dark ? 90 : 130;
            p.set_pixel(x, y, {v, v, v, 255});
        }
    }
}

// All skins at one scale: a row per skin (wrapping after 16 frames) with its name.
draw::Pixmap skin_sheet(float scale) {
    constexpr std::size_t PER_ROW = 16;
    constexpr float GAP = 6.0f, NAME_H = 14.0f;
    const auto skins = fixtures::all_skins();
    float width = 0.0f, height = GAP;
    for (const auto* skin : skins) {
        float row_w = GAP, row_h = 0.0f, rows_h = 0.0f;
        for (std::size_t k = 0; k < skin->frames.size(); ++k) {
            if (k > 0 && k % PER_ROW == 0) rows_h += row_h + GAP, row_w = GAP, row_h = 0.0f;
            row_w += skin->frames[k].size[0] + GAP;
            row_h = base::numeric::max(row_h, skin->frames[k].size[1]);
            width = base::numeric::max(width, row_w);
        }
        height += NAME_H + rows_h + row_h + GAP;
    }
    width = base::numeric::max(width, 200.0f);
    draw::Pixmap sheet = make(base::numeric::round_u32(width * scale), base::numeric::round_u32(height * scale));
    checkerboard(sheet, base::numeric::round_u32(4.0f * scale));
    const draw::Transform t = draw::Transform::scale(scale, scale);
    float y = GAP;
    for (const auto* skin : skins) {
        text::draw(sheet.view(), skin->name, {1, 1, 1, 1}, t, GAP, y, 2.0f);
        y += NAME_H;
        float x = GAP, row_h = 0.0f;
        for (std::size_t k = 0; k < skin->frames.size(); ++k) {
            if (k > 0 && k % PER_ROW == 0) y += row_h + GAP, x = GAP, row_h = 0.0f;
            const raster::RasterSpec& frame = skin->frames[k];
            for (const auto& variant : frame.variants) {
                if (variant.scale != scale) continue;
                auto image = draw::decode_png(variant.bytes);
                if (!image) {
                    throw Failure{std::string(skin->name) + " frame " + std::to_string(k) + ": " + image.message()};
                }
                // As a sprite is placed: logical position through the transform, the image
                // at device resolution.
                draw::draw_pixmap(sheet.view(), image.value(),
                                  t * draw::Transform::translate(x, y) * draw::Transform::scale(1 / scale, 1 / scale),
                                  1.0f, draw::Blend::SourceOver, draw::Filter::Bilinear);
            }
            x += frame.size[0] + GAP;
            row_h = base::numeric::max(row_h, frame.size[1]);
        }
        y += row_h + GAP;
    }
    return sheet;
}

// The pixel font's characters at scales 1 and 2, dot 1.5 as the badge draws them.
draw::Pixmap glyph_sheet() {
    const char* lines[] = {
        "+-./0123456789:",
        "abcdefghijklmnopqrstuvwxyz",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        "blank: a b  accent: a\xC3\xA9"
        "b  invalid: a\xFF"
        "b",
        "1.5x 2x 0.75x ab12:34",
    };
    constexpr float LINE = 12.0f, MARGIN = 6.0f, DOT = 1.5f;
    const float block_h = MARGIN + LINE * static_cast<float>(std::size(lines));
    const float width = 2.0f * (MARGIN + 4.0f * DOT * 42.0f);
    draw::Pixmap sheet = make(base::numeric::round_u32(width), base::numeric::round_u32(block_h * 3.0f + 2 * MARGIN));
    sheet.fill(draw::Colour::rgba8(24, 24, 28, 255));
    float top = 0.0f;
    for (const float scale : {1.0f, 2.0f}) {
        const draw::Transform t = draw::Transform::translate(0, top) * draw::Transform::scale(scale, scale);
        float y = MARGIN;
        for (const char* line : lines) {
            text::draw(sheet.view(), line, {0.9f, 0.9f, 0.9f, 1}, t, MARGIN, y, DOT);
            y += LINE;
        }
        top += block_h * scale;
    }
    return sheet;
}

// The output folder, or a refusal of the invocation.
fs::path parse(int argc, char** argv) {
    std::optional<fs::path> out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--out") {
            if (i + 1 >= argc) args::refuse(arg, "missing value");
            if (out) args::refuse(arg, "given twice");
            out = argv[++i];
        } else if (arg.starts_with('-')) {
            args::refuse(base::quote::quoted(arg), "unknown option");
        } else {
            args::refuse(base::quote::quoted(arg), "unexpected argument");
        }
    }
    if (!out) args::refuse("--out", "no output folder given");
    return *out;
}

void write_all(Writer& w) {
    for (std::size_t v = 0; v < fixtures::SCALES.size(); ++v) {
        const std::string s = fixtures::scale_label(fixtures::SCALES[v]);
        w.bytes("faceplate_" + s + ".png", fixtures::faceplate().variants[v].bytes);
        for (std::size_t p = 0; p < fixtures::PAGE_COUNT; ++p) {
            w.bytes("page" + std::to_string(p) + "_" + s + ".png", fixtures::page(p).variants[v].bytes);
        }
    }
    w.bytes("truncated.png", fixtures::truncated_png());
    for (const auto* skin : fixtures::all_skins()) {
        for (std::size_t k = 0; k < skin->frames.size(); ++k) {
            for (const auto& variant : skin->frames[k].variants) {
                w.bytes(fs::path("skins") / std::string(skin->name) /
                            ("frame" + std::to_string(k) + "_" + fixtures::scale_label(variant.scale) + ".png"),
                        variant.bytes);
            }
        }
    }
    for (const float scale : fixtures::SCALES)
        w.pixmap("skins_" + fixtures::scale_label(scale) + ".png", skin_sheet(scale));
    w.pixmap("glyphs.png", glyph_sheet());
    w.pixmap("text-sheet.png", velloquine_text_testing::text_sheet());
}

int run(const fs::path& out) {
    auto dir = tool_cli::out_dir::OutDir::make(out);
    if (!dir) {
        std::fprintf(stderr, "%s: %s\n", TOOL, dir.message().c_str());
        return EXIT_FAILED;
    }
    Writer w{out};
    try {
        write_all(w);
    } catch (const Failure& f) {
        dir.value().discard();
        std::fprintf(stderr, "%s: %s\n", TOOL, f.line.c_str());
        return EXIT_FAILED;
    } catch (...) {
        dir.value().discard();
        throw;
    }
    std::printf("%s: wrote %zu files to %s\n", TOOL, w.files, w.out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
    }
    fs::path out;
    try {
        out = parse(argc, argv);
    } catch (const args::Refusal& r) {
        return args::report(TOOL, r, USAGE);
    }
    try {
        tool_cli::out_dir::check("--out", out);
    } catch (const args::Refusal& r) {
        return args::report(TOOL, r);
    }
    try {
        return run(out);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", TOOL);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", TOOL, e.what());
    }
    return EXIT_FAILED;
}
