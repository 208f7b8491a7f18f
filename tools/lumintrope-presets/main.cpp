// The preset design aid: plays every factory preset over a phrase suited to its category
// (a bass line, chords, a melody, held pad chords, a held cluster) and writes
// <out>/<category>-<name>.wav, with one summary line per preset:
//
//   <category>-<name>  peak=<dBFS> rms=<dBFS> centroid=<Hz> first=<s> early=<Hz> late=<Hz>
//
// rms is taken while notes are held, centroid is the magnitude-weighted mean frequency of
// the same span, first is the time from the first note to the first sample above −60 dBFS;
// early and late are the centroids of the first 0.15 s and of the last 0.4 s held (a
// pluck that darkens, a pad that blooms). Each file runs on until the sound has died
// away; one still sounding 12 s after the last note off is faded out there, and its line
// ends with "cut at the 12 s cap".
//
//   lumintrope-presets [--out DIR] [--rate HZ] [--only NAME] [--hold KEY:SECONDS]
//                      [--host LUMINTROPE_HOST --plugin LUMINTROPE.clap]
//
// By default each phrase is played by the engine in this process. With --host and
// --plugin it is played by the plug-in itself, loaded by lumintrope-host with
// --preset NAME, and the host's WAV file is read back for the summary; the host plays the
// whole 12 s after the last note off, and the file is then ended where the engine in this
// process would have ended it.
//
// Bad arguments or an unknown name: exit status 2; a preset that fails to read or write:
// status 1 after the others.
//
// --hold plays one held note of that key and length in place of each category's phrase
// (to hear how a single note moves: an envelope opening, a morph closing).

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/numeric.hpp"
#include "base/result.hpp"
#include "base/wav.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_host/wav.hpp"
#include "lumintrope_plugin/audition.hpp"
#include "lumintrope_plugin/presets.hpp"
#include "velloquine_model/preset.hpp"

namespace {

namespace audition = lumintrope_plugin::audition;
using velloquine_model::preset::Preset;

std::string quoted(const std::string& text) {
    std::string q = "'";
    for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The shortest decimal that reads back as the same double.
std::string decimal(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The phrase played by the plug-in in lumintrope-host, loaded with the named preset; the
// host writes the WAV file, which is read back.
base::result::Result<audition::Take> play_through_host(const std::string& host, const std::string& plugin,
                                                       const std::string& name, const audition::Phrase& phrase,
                                                       float rate, const std::string& path) {
    std::string cmd = quoted(host) + " " + quoted(plugin) + " --preset " + quoted(name) + " --rate " + decimal(rate) +
                      " --seconds " + decimal(phrase.seconds);
    for (const audition::Note& n : phrase.notes) {
        cmd +=
            " --note " + decimal(n.on) + ":" + std::to_string(n.key) + ":" + decimal(n.velocity) + ":" + decimal(n.off);
    }
    cmd += " --render " + quoted(path) + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return base::result::failure("lumintrope-host failed: " + cmd);
    auto read = lumintrope_host::wav::read_stereo_f32(path);
    if (!read) return base::result::failure(read.message());
    audition::Take take;
    take.rate = rate;
    take.left = std::move(read.value().left);
    take.right = std::move(read.value().right);
    if (phrase.until_quiet) {
        audition::finish(take, phrase);
        const auto written = base::wav::write_stereo(path, take.left, take.right, base::numeric::round_u32(rate));
        if (!written) return base::result::failure(path + ": " + written.message());
    }
    return take;
}

int usage() {
    std::fprintf(stderr,
                 "usage: lumintrope-presets [--out DIR] [--rate HZ] [--only NAME] [--hold KEY:SECONDS]\n"
                 "                          [--host LUMINTROPE_HOST --plugin LUMINTROPE.clap]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "build/presets";
    float rate = 48000.f;
    std::string only;
    int hold_key = -1;
    std::string host, plugin;
    double hold_seconds = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (opt == "--out")
            out = value;
        else if (opt == "--rate")
            rate = std::strtof(value, nullptr);
        else if (opt == "--only")
            only = value;
        else if (opt == "--host")
            host = value;
        else if (opt == "--plugin")
            plugin = value;
        else if (opt == "--hold") {
            if (std::sscanf(value, "%d:%lf", &hold_key, &hold_seconds) != 2 || hold_key < 0 || hold_key > 127 ||
                !(hold_seconds > 0.0 && hold_seconds < 600.0))
                return usage();
        } else
            return usage();
    }
    if (!(rate >= 8000.f && rate <= 384000.f) || host.empty() != plugin.empty()) return usage();
    std::filesystem::create_directories(out);

    if (!only.empty()) {
        bool known = false;
        for (const auto& record : lumintrope_plugin::presets::factory_presets()) known = known || record.name == only;
        if (!known) {
            std::fprintf(stderr, "lumintrope-presets: no factory preset named '%s'\n", only.c_str());
            return 2;
        }
    }

    int failures = 0;
    for (const auto& record : lumintrope_plugin::presets::factory_presets()) {
        if (!only.empty() && record.name != only) continue;
        const auto parsed = Preset::parse(record.text);
        if (!parsed.ok()) {
            std::fprintf(stderr, "%s: %s\n", std::string(record.name).c_str(), parsed.message().c_str());
            ++failures;
            continue;
        }
        const auto values = Preset::values_for(parsed.value(), lumintrope::PARAMS);
        auto phrase = audition::phrase_for(record.category, values, audition::Length::Full);
        if (hold_key >= 0) {
            phrase.notes = {{0.0, static_cast<std::uint8_t>(hold_key), 0.8f, hold_seconds}};
            phrase.seconds = hold_seconds + audition::MAX_TAIL_SECONDS;
        }
        const std::string label = std::string(record.category) + "-" + std::string(record.name);
        const std::string path = out + "/" + label + ".wav";
        audition::Take take;
        if (host.empty()) {
            take = audition::render(values, phrase, rate);
            const auto written =
                base::wav::write_stereo(path, take.left, take.right, static_cast<std::uint32_t>(rate + 0.5f));
            if (!written) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), written.message().c_str());
                ++failures;
                continue;
            }
        } else {
            auto played = play_through_host(host, plugin, std::string(record.name), phrase, rate, path);
            if (!played) {
                std::fprintf(stderr, "%s: %s\n", label.c_str(), played.message().c_str());
                ++failures;
                continue;
            }
            take = std::move(played.value());
        }
        const auto s = audition::summarize(take, phrase);
        std::printf("%-22s peak=%6.1f rms=%6.1f centroid=%5.0f first=%.3f early=%5.0f late=%5.0f%s%s%s\n",
                    label.c_str(), s.peak_dbfs, s.rms_dbfs, s.centroid_hz, s.first_60_s, s.early_centroid_hz,
                    s.late_centroid_hz, s.finite ? "" : " NOT-FINITE", take.cut ? " " : "",
                    take.cut ? audition::CUT_NOTE : "");
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
