// Plays the curve oscillator into WAV files: a pitch sweep of the default curve and a
// morph from curve A to curve B, each printed with its peak and RMS level.
//
//   lumintrope-oscdemo OUTDIR
//
// A refused invocation gives one line naming what was wrong, then the usage, and exit
// status 2; an output path where something other than a folder stands gives one line and
// exit status 2; a file that cannot be written, one line and exit status 1. Either way
// nothing is left behind: a folder the run made goes again.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/numeric.hpp"
#include "base/quote.hpp"
#include "base/wav.hpp"
#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/osc.hpp"
#include "tool_cli/args.hpp"
#include "tool_cli/out_dir.hpp"

namespace {

using lumintrope_engine::curve::Curve;
using lumintrope_engine::curve::CurveShape;
using lumintrope_engine::curve::LaneParams;
using lumintrope_engine::osc::Oscillator;

namespace args = tool_cli::args;

constexpr const char* TOOL = "lumintrope-oscdemo";
constexpr int EXIT_FAILED = 1;
constexpr const char* USAGE =
    "usage: lumintrope-oscdemo OUTDIR\n"
    "  OUTDIR   the folder to write sweep.wav and morph.wav into, made when missing\n"
    "  --help   print this text\n"
    "sweep.wav plays the default curve from 55 Hz up to 7040 Hz, morph.wav curve A into\n"
    "curve B at 110 Hz, 4 s each at 48 kHz; each file is printed with its peak and RMS level.\n";

constexpr std::uint32_t RATE = 48000;
constexpr std::size_t BLOCK = 64;  // one compilation per control block, as the synthesizer does
constexpr float GAIN = 0.5f;

struct Setting {
    double hz;
    float morph;
};

// Renders `seconds` of one lane; `at(t)` gives pitch and morph for the block starting at t.
template <typename At>
std::vector<float> render(const Curve& a, const Curve& b, double seconds, At at) {
    const auto total = std::size_t(seconds * RATE);
    std::vector<float> out(total, 0.f);
    Oscillator osc;
    for (std::size_t start = 0; start < total; start += BLOCK) {
        const Setting s = at(double(start) / double(total));
        const auto inc = base::numeric::to_u32(s.hz / RATE * 4294967296.0);
        LaneParams lane;
        lane.compute(a, b, 6, inc, s.morph);
        if (start == 0) osc = Oscillator(lane, 0);
        osc.set(lane, BLOCK);
        const std::size_t n = std::min(BLOCK, total - start);
        osc.render(inc, std::span<float>(out).subspan(start, n));
    }
    for (float& v : out) v *= GAIN;
    return out;
}

struct Rendered {
    const char* name;
    std::vector<float> mono;
};

// Writes every file before any is printed, so that what is printed is what is there.
bool save(const std::filesystem::path& dir, const std::vector<Rendered>& files) {
    for (const Rendered& f : files) {
        const auto written = base::wav::write_stereo((dir / f.name).string(), f.mono, f.mono, RATE);
        if (!written) {
            std::fprintf(stderr, "%s: %s\n", TOOL, written.message().c_str());
            return false;
        }
    }
    for (const Rendered& f : files) {
        std::printf("%s: peak %s dBFS, RMS %s dBFS\n", (dir / f.name).string().c_str(),
                    base::wav::format_dbfs(base::wav::peak_dbfs(f.mono, f.mono)).c_str(),
                    base::wav::format_dbfs(base::wav::rms_dbfs(f.mono, f.mono)).c_str());
    }
    return true;
}

Curve curve_b() {
    Curve c;
    c.weights = {1.f, 0.5f, 2.f, 1.f, 0.75f, 1.5f, 1.f};
    c.levels = {0.f, 1.f, 0.2f, -0.6f, 0.9f, -1.f, 0.3f, 0.f};
    c.shapes = {CurveShape::Sine,   CurveShape::Step,   CurveShape::Smooth, CurveShape::Cosine,
                CurveShape::Linear, CurveShape::Smooth, CurveShape::Sine};
    return c;
}

// The output folder, or a refusal of the invocation.
std::filesystem::path parse(int argc, char** argv) {
    std::optional<std::filesystem::path> dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with('-')) args::refuse(base::quote::quoted(arg), "unknown option");
        if (dir) args::refuse(base::quote::quoted(arg), "unexpected argument");
        dir = std::filesystem::path(arg);
    }
    if (!dir) throw args::Refusal{"no output folder given"};
    return *dir;
}

int run(const std::filesystem::path& dir) {
    const Curve a = Curve::default_curve();
    std::vector<Rendered> files;
    // Seven octaves up, 55 Hz to 7040 Hz: aliasing would show as falling tones.
    files.push_back({"sweep.wav", render(a, a, 4.0, [](double t) { return Setting{55.0 * std::exp2(7.0 * t), 0.f}; })});
    // Curve A into curve B at 110 Hz.
    files.push_back({"morph.wav", render(a, curve_b(), 4.0, [](double t) { return Setting{110.0, float(t)}; })});

    auto out = tool_cli::out_dir::OutDir::make(dir);
    if (!out) {
        std::fprintf(stderr, "%s: %s\n", TOOL, out.message().c_str());
        return EXIT_FAILED;
    }
    try {
        if (save(dir, files)) return 0;
    } catch (...) {
        out.value().discard();
        throw;
    }
    out.value().discard();
    return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
    }
    std::filesystem::path dir;
    try {
        dir = parse(argc, argv);
    } catch (const args::Refusal& r) {
        return args::report(TOOL, r, USAGE);
    }
    try {
        tool_cli::out_dir::check("", dir);
    } catch (const args::Refusal& r) {
        return args::report(TOOL, r);
    }
    try {
        return run(dir);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", TOOL);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", TOOL, e.what());
    }
    return EXIT_FAILED;
}
