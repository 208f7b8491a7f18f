// Draws every image of the instrument's faceplate and writes what the build embeds.
//
//   lumintrope-artwork --out DIR
//   lumintrope-artwork --layout
//
// --out writes, into DIR, each distinct image once as a PNG (faceplate@1x.png,
// fx-2@1.5x.png, knob_32-0@1.5x.png, ...; opaque images without an alpha channel), the
// embedding source (artwork.hpp with the sizes, artwork.cpp with the bytes) and two contact
// sheets (contact-sprites.png, contact-plates.png). A file whose bytes would not change is
// left alone, so an unchanged design rebuilds nothing. --layout prints the control table.
// A refused argument gives one line naming it and the usage, exit status 2.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lumintrope_art/paint.hpp"
#include "lumintrope_art/sheets.hpp"
#include "lumintrope_art/table.hpp"
#include "tool_cli/args.hpp"

namespace {

namespace fs = std::filesystem;
namespace table = lumintrope_art::table;
namespace paint = lumintrope_art::paint;
using velloquine_core::draw::Pixmap;

// A string view promises no terminating zero, so the name is copied into a `std::string` wherever
// printf needs it.
constexpr std::string_view TOOL = "lumintrope-artwork";
constexpr std::string_view USAGE = "usage: lumintrope-artwork --out DIR | --layout\n";

// "%g" keeps up to six significant digits and drops trailing zeros, so 1.5 gives "1.5" and 46
// gives "46". The longest such text for a float is far shorter than the buffer.
std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// Changes only ASCII a to z; digits, underscores and other bytes pass through, whatever the
// locale.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The control table, one line a control, in the columns of the faceplate's description.
void layout() {
    // Indexed by the numeric value of a control's kind, so the names must keep the order of the
    // enumerators, and a new kind needs its entry here too.
    static constexpr std::string_view KINDS[] = {"knob",     "fader",  "selector", "toggle", "button",
                                                 "dropdown", "preset", "action",   "scope",  "meter",
                                                 "canvas",   "radio",  "tab"};
    for (std::size_t i = 0; i < table::CONTROLS.size(); ++i) {
        const table::Control& c = table::CONTROLS[i];
        // The test for a skin comes first, so `SKINS` is indexed only for a control that has one;
        // the others show a dash.
        const std::string skin = table::skinned(c) ? "`" + upper(table::SKINS[c.skin].name) + "`" : "—";
        const std::string group = c.group.empty() ? "—" : std::string(c.group) + " (" + std::to_string(c.option) + ")";
        const std::string page =
            c.page ? "\"" + std::string(table::PAGES[c.page->group].name) + "\" page " + std::to_string(c.page->page)
                   : "always";
        std::printf("| %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", i, std::string(c.name).c_str(),
                    std::string(KINDS[static_cast<std::size_t>(c.kind)]).c_str(), number(c.rect.x).c_str(),
                    number(c.rect.y).c_str(), number(c.rect.w).c_str(), number(c.rect.h).c_str(), skin.c_str(),
                    group.c_str(), page.c_str());
    }
}

// The label becomes part of the file name, 1.5 giving "1.5x", so two scales must differ within the
// six digits that `number` keeps.
std::string scale_label(float scale) { return number(scale) + "x"; }

// 64-bit FNV-1a: named beside each image in the embedding source, so that the source
// changes, and recompiles, whenever an image's bytes do.
std::uint64_t fnv(const std::vector<std::uint8_t>& bytes) {
    // Each byte is mixed in by exclusive-or before the multiplication, which wraps at 64 bits as
    // unsigned arithmetic defines. Empty input returns this starting value.
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Puts files into one folder and remembers failure. `failed` is never reset, so `generate` can go
// on with the other files and test it once at the end.
struct Writer {
    fs::path out;
    bool failed = false;

    // Writes the file unless it already holds exactly these bytes.
    void write(const std::string& name, std::string_view bytes) {
        const fs::path path = out / name;
        {
            // The inner block closes the reader before the same path is opened for truncation
            // below.
            std::ifstream old(path, std::ios::binary);
            if (old) {
                const std::string held((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
                // Returning here leaves the file's modification time as it was, which is what
                // keeps a build from seeing a change.
                if (held == bytes) return;
            }
        }
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so an error such as a full disk may show only now.
        // The test has to follow it, and it also catches a file that never opened.
        file.close();
        if (!file) {
            std::fprintf(stderr, "%s: cannot write %s\n", std::string(TOOL).c_str(), path.c_str());
            failed = true;
        }
    }
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // Views the vector's bytes as characters without copying them, then takes the same path as
        // text.
        write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};

// One image record: its name and how to draw it at a scale.
struct Record {
    std::string name;
    bool opaque = false;
    // Holds the drawing back until it is called, so images are made one scale at a time and not
    // all kept in memory.
    std::function<Pixmap(float)> draw;
};

// The order, faceplate, then pages, then skin frames, becomes the first index of the generated
// `PNG` table. Moving an entry here therefore moves the index at which its image is found.
std::vector<Record> records() {
    std::vector<Record> all;
    all.push_back({"faceplate", true, [](float s) { return paint::faceplate(s); }});
    for (std::size_t g = 0; g < table::PAGES.size(); ++g) {
        for (std::size_t p = 0; p < table::PAGES[g].pages; ++p) {
            // The indices are captured by value because the function is called after these loops
            // have ended.
            all.push_back({std::string(table::PAGES[g].name) + "-" + std::to_string(p), true,
                           [g, p](float s) { return paint::page(g, p, s); }});
        }
    }
    for (std::size_t k = 0; k < table::SKINS.size(); ++k) {
        for (std::size_t f = 0; f < table::SKINS[k].frames; ++f) {
            all.push_back({std::string(table::SKINS[k].name) + "-" + std::to_string(f), false,
                           [k, f](float s) { return paint::frame(k, f, s); }});
        }
    }
    return all;
}

// Puts a backslash before each quote and backslash, for one level of string literal: a"b becomes
// a\"b.
std::string escaped(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Draws and writes the distinct images, then the source that refers to them, then the contact
// sheets. Returns 0, or 1 if the folder could not be made or a write failed.
int generate(const fs::path& out) {
    std::error_code ec;
    fs::create_directories(out, ec);
    // A folder that already exists is no error, so a repeated run carries on.
    if (ec) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", std::string(TOOL).c_str(), out.c_str(), ec.message().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    // The folder is made absolute because its path is written into the generated source, and the
    // assembler may run from another directory.
    Writer w{fs::absolute(out)};
    const std::vector<Record> all = records();

    // An entry's position in `distinct` is the number in its symbol name and also its index in
    // `pngs`, so the two vectors must grow together.
    struct Distinct {
        std::string file;
        std::size_t size = 0;
        std::uint64_t hash = 0;
    };
    std::vector<Distinct> distinct;
    std::vector<std::vector<std::uint8_t>> pngs;  // of each distinct image
    // A multimap, since two different images could share a hash and both must stay findable.
    std::unordered_multimap<std::uint64_t, std::size_t> by_hash;
    // For each record and scale, the distinct image it embeds.
    std::vector<std::array<std::size_t, table::SCALES.size()>> uses;
    std::size_t total = 0;
    for (const Record& r : all) {
        std::array<std::size_t, table::SCALES.size()> use{};
        for (std::size_t v = 0; v < table::SCALES.size(); ++v) {
            std::vector<std::uint8_t> png = paint::png(r.draw(table::SCALES[v]), r.opaque);
            const std::uint64_t hash = fnv(png);
            std::optional<std::size_t> same;
            const auto [first, last] = by_hash.equal_range(hash);
            // The hash only narrows the candidates; the bytes decide. Without the comparison, a
            // collision would embed the wrong image.
            for (auto it = first; it != last && !same; ++it) {
                if (pngs[it->second] == png) same = it->second;
            }
            // A repeated image gets no file of its own. If it equals distinct image 2, this scale
            // stores 2 and the file keeps the name of the record that drew it first.
            if (same) {
                use[v] = *same;
                continue;
            }
            const std::string file = r.name + "@" + scale_label(table::SCALES[v]) + ".png";
            w.write(file, png);
            total += png.size();
            distinct.push_back({file, png.size(), hash});
            // Taken after the push, so it is the new entry's index. The bytes are moved into
            // `pngs` last, once the writing, the size and the hash no longer need them.
            use[v] = distinct.size() - 1;
            by_hash.emplace(hash, use[v]);
            pngs.push_back(std::move(png));
        }
        uses.push_back(use);
    }

    // The header declares the symbols with C linkage, so their names reach the linker unmangled
    // and match the assembler labels written further down.
    std::ostringstream hpp;
    hpp << "#pragma once\n// Generated by lumintrope-artwork: the embedded images' bytes and sizes.\n\n"
           "#include <array>\n#include <cstddef>\n#include <cstdint>\n#include <span>\n\nextern \"C\" {\n";
    for (std::size_t i = 0; i < distinct.size(); ++i)
        hpp << "extern const std::uint8_t lumintrope_art_png_" << i << "[];\n";
    hpp << "}\n\nnamespace lumintrope::artwork {\n\n"
        << "inline constexpr std::size_t DISTINCT = " << distinct.size() << ";\n"
        << "inline constexpr std::size_t TOTAL_BYTES = " << total << ";\n\n"
        << "// Every image record in the table's order, one PNG per scale.\n"
        << "inline constexpr std::array<std::array<std::span<const std::uint8_t>, " << table::SCALES.size() << ">, "
        << all.size() << "> PNG = {{\n";
    for (std::size_t r = 0; r < all.size(); ++r) {
        hpp << "    {{";
        for (std::size_t v = 0; v < table::SCALES.size(); ++v) {
            const std::size_t d = uses[r][v];
            // The arrays are declared without a bound, so each span has to be given its size as a
            // number. A shared image appears here as the same symbol in several places.
            hpp << (v ? ", " : "") << "{lumintrope_art_png_" << d << ", " << distinct[d].size << "}";
        }
        hpp << "}},  // " << all[r].name << "\n";
    }
    hpp << "}};\n\n}  // namespace lumintrope::artwork\n";

    std::ostringstream cpp;
    // The pushed section is allocated but not writable, so the images are read-only data. The
    // matching pop at the end returns the assembler to the section it was in.
    cpp << "// Generated by lumintrope-artwork: each distinct image's PNG file, included whole by the\n"
           "// assembler. The hash beside each file changes this source when the file's bytes do.\n\n"
           "__asm__(\n    \".pushsection .rodata.lumintrope_art, \\\"a\\\", @progbits\\n\"\n";
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        char hash[32];
        // Always sixteen digits, padded with zeros, which fits the buffer with its terminator.
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(distinct[i].hash));
        const std::string sym = "lumintrope_art_png_" + std::to_string(i);
        // The path is escaped twice because it is read twice, first by the C++ compiler and then
        // by the assembler. A quote in it becomes \" in the first pass and \\\" in the second, and
        // each reader takes one level off.
        cpp << "    // " << distinct[i].file << " " << hash << "\n"
            << "    \".balign 16\\n.globl " << sym << "\\n.hidden " << sym << "\\n.type " << sym << ", @object\\n"
            << sym << ":\\n\"\n"
            << "    \".incbin \\\"" << escaped(escaped((w.out / distinct[i].file).string())) << "\\\"\\n.size " << sym
            << ", " << distinct[i].size << "\\n\"\n";
    }
    cpp << "    \".popsection\\n\");\n";
    w.write("artwork.hpp", hpp.str());
    // This text holds the absolute output path, so the same design written to another folder gives
    // a different source.
    w.write("artwork.cpp", cpp.str());

    // The sheets bypass the search for equal images and are left out of the totals and of the
    // embedding source.
    w.write("contact-sprites.png", paint::png(lumintrope_art::sheets::sprites(), true));
    w.write("contact-plates.png", paint::png(lumintrope_art::sheets::plates(), true));
    // Tested after every write has been tried, so one run reports each file that failed, and the
    // summary below appears only on success.
    if (w.failed) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu images, %zu distinct PNGs, %zu bytes, %.2f s\n", std::string(TOOL).c_str(), all.size() * 3,
                distinct.size(), total, seconds);
    return 0;
}

}  // namespace

// Reads all arguments before doing any work, so a refused one leaves nothing printed or written
// but its own report. Both modes may be given together.
int main(int argc, char** argv) {
    std::optional<fs::path> out;
    bool print_layout = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a == "--help") {
                std::printf("%s", std::string(USAGE).c_str());
                std::printf(
                    "Draws the faceplate's images and writes what the build embeds.\n"
                    "  --out DIR   write each distinct image once as a PNG, the embedding source\n"
                    "              (artwork.hpp, artwork.cpp) and the contact sheets into DIR\n"
                    "  --layout    print the control table, one line a control\n"
                    "  --help      print this text\n");
                return 0;
            }
            if (a == "--out") {
                // The refusal leaves for the handler below, so the next argument is read only when
                // there is one. If `--out` is repeated, the last folder counts.
                if (i + 1 >= argc) tool_cli::args::refuse(a, "needs a folder");
                out = argv[++i];
            } else if (a == "--layout") {
                print_layout = true;
            } else {
                tool_cli::args::refuse(a, "not an option");
            }
        }
        if (!out && !print_layout) tool_cli::args::refuse("arguments", "give --out DIR or --layout");
    } catch (const tool_cli::args::Refusal& r) {
        return tool_cli::args::report(TOOL, r, USAGE);
    }
    // The table is printed before any drawing starts, and the exit status then comes from
    // `generate` if a folder was given.
    if (print_layout) layout();
    if (out) return generate(*out);
    return 0;
}
