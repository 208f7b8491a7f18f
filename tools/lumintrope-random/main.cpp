// The random sound generator's listening aid. Seeds run upward from --from; each seed's
// flavour is known before its sound is made, so the first N of every flavour are kept.
// Each kept sound is written as <out>/<Flavour>-<seed text>.preset and as a WAV file of a
// phrase suited to its flavour, with one line:
//
//   <Flavour>-<seed text>  "<name>"  volume=<dB> target=<dB> est=<dB> peak=<dBFS> rms=<dBFS>
//
// est is the generator's own loudness estimate of the curves before the volume
// (20·log10(2·sound_rms)); rms is taken while notes are held. A file runs on until the
// sound has died away; one still sounding 12 s after the last note off is faded out there,
// and its line ends with "cut at the 12 s cap". Then one line per flavour:
//
//   <Flavour>  n=<count> median=<dBFS> spread=<dB> peak=<dBFS> target=<dB>
//
// with the median and spread (largest minus smallest) of the held RMS and the largest
// peak: the sounds of one flavour should sit close together, near their target.
//
//   lumintrope-random [--out DIR] [--per-flavour N] [--from SEED] [--flavour NAME]
//                     [--rate HZ] [--brief]
//
// Bad arguments: exit status 2. A file that cannot be written or a take with a sample
// that is not finite: status 1 after the others.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/numeric.hpp"
#include "base/wav.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/random.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_plugin/audition.hpp"
#include "velloquine/random.hpp"
#include "velloquine_model/preset.hpp"

namespace {

namespace audition = lumintrope_plugin::audition;
namespace random = lumintrope::random;
using velloquine::random::Seed;

int usage() {
    std::fprintf(stderr,
                 "usage: lumintrope-random [--out DIR] [--per-flavour N] [--from SEED] [--flavour NAME]\n"
                 "                         [--rate HZ] [--brief]\n");
    return 2;
}

// The audition phrase that shows a flavour off: the bass line, chords for keys and
// plucks, the melody for leads, held chords for pads, ensembles and rhythms (the motion
// needs time to be heard), the held cluster for textures and effects.
std::string_view phrase_category(std::string_view flavour) {
    if (flavour == "Bass") return "Bass";
    if (flavour == "Lead") return "Lead";
    if (flavour == "Pad" || flavour == "Ensemble" || flavour == "Rhythm") return "Pad";
    if (flavour == "Texture" || flavour == "FX") return "Texture";
    return "Keys";
}

bool parse_u32(const char* text, std::uint32_t max, std::uint32_t& out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-' || v > max) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return static_cast<bool>(file);
}

struct Heard {
    double rms = 0.0;
    double peak = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path out = "build/random";
    std::uint32_t per_flavour = 4;
    std::uint32_t from = 0;
    std::optional<std::size_t> only;
    float rate = 48000.f;
    bool brief = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--brief") {
            brief = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (opt == "--out")
            out = value;
        else if (opt == "--per-flavour") {
            if (!parse_u32(value, 10000, per_flavour) || per_flavour == 0) return usage();
        } else if (opt == "--from") {
            if (!parse_u32(value, velloquine::random::SEED_MASK, from)) return usage();
        } else if (opt == "--flavour") {
            for (std::size_t f = 0; f < random::FLAVOUR_COUNT; ++f) {
                if (random::FLAVOURS[f].name == value) only = f;
            }
            if (!only) {
                std::fprintf(stderr, "lumintrope-random: no flavour named '%s'\n", value);
                return 2;
            }
        } else if (opt == "--rate") {
            rate = std::strtof(value, nullptr);
        } else {
            return usage();
        }
    }
    if (!(rate >= 8000.f && rate <= 384000.f)) return usage();
    std::error_code made;
    std::filesystem::create_directories(out, made);
    if (made) {
        std::fprintf(stderr, "lumintrope-random: cannot make %s: %s\n", out.c_str(), made.message().c_str());
        return 1;
    }

    std::vector<float> defaults;
    for (const auto& spec : lumintrope::PARAMS) defaults.push_back(spec.default_value);

    std::array<std::vector<Heard>, random::FLAVOUR_COUNT> heard;
    const auto wanted = [&](std::size_t f) { return (!only || *only == f) && heard[f].size() < per_flavour; };
    const auto all_done = [&] {
        for (std::size_t f = 0; f < random::FLAVOUR_COUNT; ++f) {
            if (wanted(f)) return false;
        }
        return true;
    };

    int failures = 0;
    // Seeds are 25 bits: past the last one the texts would repeat.
    for (std::uint32_t seed = from; seed <= velloquine::random::SEED_MASK && !all_done(); ++seed) {
        const std::size_t f = random::flavour(Seed{seed});
        if (!wanted(f)) continue;
        auto rng = Seed{seed}.rng();
        const auto sound = random::random_sound(rng, defaults, defaults);
        const std::string flavour(random::FLAVOURS[f].name);
        const std::string seed_text = Seed{seed}.to_string();
        const std::string label = flavour + "-" + seed_text;

        auto preset = velloquine_model::preset::Preset::capture(sound.name, lumintrope::PARAMS, sound.values);
        preset.product = std::string(lumintrope::PRODUCT_NAME);
        preset.version = std::string(lumintrope::PRODUCT_VERSION);
        preset.comment = "Random " + flavour + ", seed " + seed_text;
        const auto preset_path = out / (label + ".preset");
        if (!write_text(preset_path, velloquine_model::preset::Preset::to_text(preset, lumintrope::PARAMS))) {
            std::fprintf(stderr, "%s: cannot write\n", preset_path.c_str());
            ++failures;
        }

        const auto phrase = audition::phrase_for(phrase_category(flavour), sound.values,
                                                 brief ? audition::Length::Brief : audition::Length::Full);
        const auto take = audition::render(sound.values, phrase, rate);
        const auto wav_path = out / (label + ".wav");
        const auto written =
            base::wav::write_stereo(wav_path.string(), take.left, take.right, base::numeric::round_u32(rate));
        if (!written) {
            std::fprintf(stderr, "%s: %s\n", wav_path.c_str(), written.message().c_str());
            ++failures;
        }
        const auto s = audition::summarize(take, phrase);
        if (!s.finite) ++failures;
        const float est = 20.f * std::log10(2.f * random::sound_rms(sound.values));
        std::printf("%-16s \"%s\"  volume=%.2f target=%.1f est=%.2f peak=%.1f rms=%.1f%s%s%s\n", label.c_str(),
                    sound.name.c_str(), static_cast<double>(sound.values[61]),
                    static_cast<double>(random::FLAVOURS[f].target_db), static_cast<double>(est), s.peak_dbfs,
                    s.rms_dbfs, s.finite ? "" : " NOT-FINITE", take.cut ? " " : "", take.cut ? audition::CUT_NOTE : "");
        std::fflush(stdout);
        heard[f].push_back({s.rms_dbfs, s.peak_dbfs});
    }

    for (std::size_t f = 0; f < random::FLAVOUR_COUNT; ++f) {
        if (heard[f].empty()) continue;
        std::vector<double> rms;
        double peak = -INFINITY;
        for (const Heard& h : heard[f]) {
            rms.push_back(h.rms);
            peak = std::max(peak, h.peak);
        }
        std::sort(rms.begin(), rms.end());
        const std::size_t n = rms.size();
        const double median = n % 2 == 1 ? rms[n / 2] : 0.5 * (rms[n / 2 - 1] + rms[n / 2]);
        std::printf("%-16s n=%zu median=%.1f spread=%.1f peak=%.1f target=%.1f\n",
                    std::string(random::FLAVOURS[f].name).c_str(), n, median, rms.back() - rms.front(), peak,
                    static_cast<double>(random::FLAVOURS[f].target_db));
    }
    return failures == 0 ? 0 : 1;
}
