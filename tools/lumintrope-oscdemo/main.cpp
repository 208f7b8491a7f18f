// Plays the curve oscillator into WAV files: a pitch sweep of the default curve and a
// morph from curve A to curve B, each printed with its peak and RMS level.
//
//   lumintrope-oscdemo <output folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/numeric.hpp"
#include "base/wav.hpp"
#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/osc.hpp"

namespace {

using lumintrope_engine::curve::Curve;
using lumintrope_engine::curve::CurveShape;
using lumintrope_engine::curve::LaneParams;
using lumintrope_engine::osc::Oscillator;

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

bool save(const std::filesystem::path& dir, const char* name, const std::vector<float>& mono) {
    const auto path = (dir / name).string();
    const auto written = base::wav::write_stereo(path, mono, mono, RATE);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.message().c_str());
        return false;
    }
    std::printf("%s: peak %s dBFS, RMS %s dBFS\n", path.c_str(),
                base::wav::format_dbfs(base::wav::peak_dbfs(mono, mono)).c_str(),
                base::wav::format_dbfs(base::wav::rms_dbfs(mono, mono)).c_str());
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    const Curve a = Curve::default_curve();
    // Seven octaves up, 55 Hz to 7040 Hz: aliasing would show as falling tones.
    const auto sweep = render(a, a, 4.0, [](double t) { return Setting{55.0 * std::exp2(7.0 * t), 0.f}; });
    // Curve A into curve B at 110 Hz.
    const auto morph = render(a, curve_b(), 4.0, [](double t) { return Setting{110.0, float(t)}; });
    const bool ok = save(dir, "sweep.wav", sweep) && save(dir, "morph.wav", morph);
    return ok ? 0 : 1;
}
