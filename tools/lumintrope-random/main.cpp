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
// --from takes a seed as the lines show it, five base-32 characters in either case, or a
// decimal number of any other length (a five-digit decimal number is written with a
// leading 0: 012345). --flavour takes a flavour's name in any letter case.
//
// A wrong invocation (an unknown option, a missing value): one line naming it, then the
// usage, on standard error, exit status 2. A bad value: one line naming the option and the
// text, exit status 2. Both are found before anything is made. An output folder that
// cannot be made: one line, status 1. A file that cannot be written or a take with a
// sample that is not finite: status 1 after the others.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/numeric.hpp"
#include "base/quote.hpp"
#include "base/wav.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/random.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_plugin/audition.hpp"
#include "tool_cli/args.hpp"
#include "velloquine/random.hpp"
#include "velloquine_model/preset.hpp"

namespace {

namespace args = tool_cli::args;
namespace audition = lumintrope_plugin::audition;
namespace fs = std::filesystem;
namespace random = lumintrope::random;
using velloquine::random::Seed;

constexpr std::string_view TOOL = "lumintrope-random";
constexpr int EXIT_FAILED = 1;
constexpr double MIN_RATE = 8000.0;
constexpr double MAX_RATE = 384000.0;
constexpr std::uint32_t MAX_PER_FLAVOUR = 10000;

constexpr std::string_view USAGE =
    "usage: lumintrope-random [--out DIR] [--per-flavour N] [--from SEED] [--flavour NAME]\n"
    "                         [--rate HZ] [--brief]\n";

constexpr std::string_view OPTIONS =
    "  --out DIR               the folder for the preset and WAV files, made when missing\n"
    "                          (default build/random)\n"
    "  --per-flavour N         sounds kept of each flavour, 1 to 10000 (default 4)\n"
    "  --from SEED             the first seed tried (default 0): five base-32 characters as\n"
    "                          the lines show them (Ensemble-0001C: 0001C), either case, or a\n"
    "                          decimal number of any other length, 0 to 33554431 (write a\n"
    "                          five-digit decimal number with a leading 0: 012345)\n"
    "  --flavour NAME          only this flavour, in any letter case: Bass, Keys, Pluck, Lead,\n"
    "                          Pad, Ensemble, Texture, Rhythm or FX\n"
    "  --rate HZ               sample rate, 8000 to 384000 (default 48000)\n"
    "  --brief                 short phrases\n"
    "  --help                  print this text\n"
    "Writes <out>/<Flavour>-<seed>.preset and .wav for each sound kept, one line each, then\n"
    "one summary line per flavour. Exit status 2 for a refused argument (nothing is made),\n"
    "1 when a file cannot be written or a take is not finite.\n";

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

// A wrong invocation rather than a bad value: reported with the usage after it.
struct Misuse {
    args::Refusal refusal;
};

[[noreturn]] void misuse(std::string_view arg, std::string_view why) {
    throw Misuse{{std::string(arg) + ": " + std::string(why)}};
}

struct Options {
    fs::path out = "build/random";
    std::uint32_t per_flavour = 4;
    std::uint32_t from = 0;
    std::optional<std::size_t> only;
    float rate = 48000.f;
    bool brief = false;
};

// A seed as the lines print it, or a decimal number. Five characters are always the
// printed form, so that every seed shown reads back as itself, "00010" included.
std::uint32_t seed_of(std::string_view arg, std::string_view text) {
    const auto seed = text.size() == 5 ? Seed::from_text(text) : std::nullopt;
    if (seed) return seed->value;
    if (text.size() == 5 || !args::whole(text)) {
        args::refuse(arg, "not a seed: " + base::quote::quoted(text) +
                              " (five characters as the lines show them, or a decimal number of another length)");
    }
    return args::whole_as<std::uint32_t>(arg, text, 0, velloquine::random::SEED_MASK);
}

std::size_t flavour_named(std::string_view arg, std::string_view text) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto same = [&](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
    };
    for (std::size_t f = 0; f < random::FLAVOUR_COUNT; ++f) {
        if (same(random::FLAVOURS[f].name, text)) return f;
    }
    std::string names;
    for (const auto& flavour : random::FLAVOURS) names += (names.empty() ? "" : ", ") + std::string(flavour.name);
    args::refuse(arg, "no flavour named " + base::quote::quoted(text) + " (" + names + ")");
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--brief") {
            o.brief = true;
            continue;
        }
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) misuse(opt, "missing value");
            return argv[++i];
        };
        if (opt == "--out") {
            const std::string_view v = value();
            if (v.empty()) args::refuse(opt, "empty folder name");
            o.out = v;
        } else if (opt == "--per-flavour") {
            o.per_flavour = args::whole_as<std::uint32_t>(opt, value(), 1, MAX_PER_FLAVOUR);
        } else if (opt == "--from") {
            o.from = seed_of(opt, value());
        } else if (opt == "--flavour") {
            o.only = flavour_named(opt, value());
        } else if (opt == "--rate") {
            const std::string_view v = value();
            const double rate = args::real(opt, v);
            if (!(rate >= MIN_RATE && rate <= MAX_RATE)) {
                args::refuse(opt, "rate outside 8000 to 384000 Hz: " + base::quote::quoted(v));
            }
            o.rate = static_cast<float>(rate);
        } else {
            misuse(base::quote::quoted(opt), "unknown option");
        }
    }
    std::error_code ec;
    const fs::file_status out = fs::status(o.out, ec);
    if (fs::exists(out) && !fs::is_directory(out)) {
        args::refuse("--out " + base::quote::quoted(o.out.string()), "is not a folder");
    }
    return o;
}

int run(const Options& o) {
    std::error_code made;
    fs::create_directories(o.out, made);
    if (made) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", std::string(TOOL).c_str(),
                     base::quote::quoted(o.out.string()).c_str(), made.message().c_str());
        return EXIT_FAILED;
    }

    std::vector<float> defaults;
    for (const auto& spec : lumintrope::PARAMS) defaults.push_back(spec.default_value);

    std::array<std::vector<Heard>, random::FLAVOUR_COUNT> heard;
    const auto wanted = [&](std::size_t f) { return (!o.only || *o.only == f) && heard[f].size() < o.per_flavour; };
    const auto all_done = [&] {
        for (std::size_t f = 0; f < random::FLAVOUR_COUNT; ++f) {
            if (wanted(f)) return false;
        }
        return true;
    };

    int failures = 0;
    // Seeds are 25 bits: past the last one the texts would repeat.
    for (std::uint32_t seed = o.from; seed <= velloquine::random::SEED_MASK && !all_done(); ++seed) {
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
        const auto preset_path = o.out / (label + ".preset");
        if (!write_text(preset_path, velloquine_model::preset::Preset::to_text(preset, lumintrope::PARAMS))) {
            std::fprintf(stderr, "%s: cannot write\n", preset_path.c_str());
            ++failures;
        }

        const auto phrase = audition::phrase_for(phrase_category(flavour), sound.values,
                                                 o.brief ? audition::Length::Brief : audition::Length::Full);
        const auto take = audition::render(sound.values, phrase, o.rate);
        const auto wav_path = o.out / (label + ".wav");
        const auto written =
            base::wav::write_stereo(wav_path.string(), take.left, take.right, base::numeric::round_u32(o.rate));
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
    return failures == 0 ? 0 : EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
            std::fwrite(OPTIONS.data(), 1, OPTIONS.size(), stdout);
            return 0;
        }
    }
    try {
        return run(parse(argc, argv));
    } catch (const Misuse& m) {
        return args::report(TOOL, m.refusal, USAGE);
    } catch (const args::Refusal& r) {
        return args::report(TOOL, r);
    } catch (const std::exception& e) {
        // Whatever the file system or the allocator throws ends the run in one line.
        std::fprintf(stderr, "%s: %s\n", std::string(TOOL).c_str(), e.what());
        return EXIT_FAILED;
    }
}
