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
// process would have ended it. The host first loads the plug-in once with --info, so that a
// plug-in it cannot load is refused before anything is made.
//
// A wrong invocation (an unknown option, a missing value, --host without --plugin): one
// line naming it, then the usage, on standard error, exit status 2. A bad value (a number
// that is not one, an unknown preset, an --out that is a file, a host that is not an
// executable file, a plug-in the host cannot load): one line naming the option and the
// text, exit status 2. All of these are found before anything is made. A preset that fails
// to play or write (the host's own message shown): one line each, status 1 after the
// others, and an output folder this run made is removed again if it stayed empty.
//
// --hold plays one held note of that key and length in place of each category's phrase
// (to hear how a single note moves: an envelope opening, a morph closing).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/numeric.hpp"
#include "base/quote.hpp"
#include "base/result.hpp"
#include "base/wav.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_host/wav.hpp"
#include "lumintrope_plugin/audition.hpp"
#include "lumintrope_plugin/presets.hpp"
#include "tool_cli/args.hpp"
#include "velloquine_model/preset.hpp"

extern char** environ;

namespace {

namespace args = tool_cli::args;
namespace audition = lumintrope_plugin::audition;
namespace fs = std::filesystem;
using velloquine_model::preset::Preset;

constexpr std::string_view TOOL = "lumintrope-presets";
constexpr int EXIT_FAILED = 1;
constexpr double MIN_RATE = 8000.0;
constexpr double MAX_RATE = 384000.0;
constexpr double MAX_HOLD_SECONDS = 600.0;

constexpr std::string_view USAGE =
    "usage: lumintrope-presets [--out DIR] [--rate HZ] [--only NAME] [--hold KEY:SECONDS]\n"
    "                          [--host LUMINTROPE_HOST --plugin LUMINTROPE.clap]\n";

constexpr std::string_view OPTIONS =
    "  --out DIR               the folder for the WAV files, made when missing (default build/presets)\n"
    "  --rate HZ               sample rate, 8000 to 384000 (default 48000)\n"
    "  --only NAME             only the factory preset of this name, as the plug-in lists it\n"
    "  --hold KEY:SECONDS      one held note in place of each phrase: KEY 0-127, above 0 and\n"
    "                          below 600 seconds\n"
    "  --host LUMINTROPE_HOST  play each phrase through the plug-in, loaded by this host (a\n"
    "                          path, or a name looked up in PATH)\n"
    "  --plugin LUMINTROPE.clap  the plug-in the host loads (--host and --plugin go together)\n"
    "  --help                  print this text\n"
    "Writes <out>/<category>-<name>.wav for each factory preset and prints one line each:\n"
    "<category>-<name> peak=<dBFS> rms=<dBFS> centroid=<Hz> first=<s> early=<Hz> late=<Hz>\n"
    "Exit status 2 for a refused argument (nothing is made), 1 when a preset fails.\n";

// A wrong invocation rather than a bad value: reported with the usage after it.
struct Misuse {
    args::Refusal refusal;
};

[[noreturn]] void misuse(std::string_view arg, std::string_view why) {
    throw Misuse{{std::string(arg) + ": " + std::string(why)}};
}

struct Hold {
    std::uint8_t key = 0;
    double seconds = 0.0;
};

struct Options {
    fs::path out = "build/presets";
    float rate = 48000.f;
    std::string only;
    std::optional<Hold> hold;
    std::string host;
    std::string plugin;
};

// The shortest decimal that reads back as the same double.
std::string decimal(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// How a run of the host ended, and what it said on standard error.
struct HostRun {
    std::string cannot_start;  // why it could not be started, when it could not
    int status = -1;           // its exit status; -1 when a signal ended it
    int signal = 0;
    std::string err;

    bool ok() const { return cannot_start.empty() && status == 0; }
};

// Runs the host with these arguments (no shell in between), its standard output
// discarded and its standard error kept, so that a failure can be told in its own words.
HostRun run_host(const std::string& host, const std::vector<std::string>& arguments) {
    // Only the end of what it says is shown; a host that says a great deal is not kept whole.
    constexpr std::size_t KEPT = 16384;
    HostRun r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        r.cannot_start = std::strerror(errno);
        return r;
    }
    std::vector<std::string> argv_text{host};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        r.cannot_start = std::strerror(failed);
        return r;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.err.append(buffer, static_cast<std::size_t>(n));
        if (r.err.size() > KEPT) r.err.erase(0, r.err.size() - KEPT);
    }
    ::close(fds[0]);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
    return r;
}

// A failed host run in one line: its last words on standard error (the host ends a
// failure with the line that says why), or how it ended when it said nothing.
std::string host_said(const HostRun& r) {
    if (!r.cannot_start.empty()) return "cannot start the host: " + r.cannot_start;
    std::string_view err = r.err;
    while (!err.empty()) {
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.remove_suffix(1);
        const std::size_t start = err.find_last_of('\n');
        const std::string_view line = start == std::string_view::npos ? err : err.substr(start + 1);
        if (line.find_first_not_of(" \t") != std::string_view::npos) return std::string(line);
        err = err.substr(0, start == std::string_view::npos ? 0 : start);
    }
    if (r.signal != 0) return "the host was ended by signal " + std::to_string(r.signal);
    return "the host exited with status " + std::to_string(r.status) + ", saying nothing";
}

// The phrase played by the plug-in in the host, loaded with the named preset; the host
// writes the WAV file, which is read back.
base::result::Result<audition::Take> play_through_host(const Options& o, const std::string& name,
                                                       const audition::Phrase& phrase, const std::string& path) {
    std::vector<std::string> arguments{
        o.plugin, "--preset", name, "--rate", decimal(o.rate), "--seconds", decimal(phrase.seconds)};
    for (const audition::Note& n : phrase.notes) {
        arguments.push_back("--note");
        arguments.push_back(decimal(n.on) + ":" + std::to_string(n.key) + ":" + decimal(n.velocity) + ":" +
                            decimal(n.off));
    }
    arguments.push_back("--render");
    arguments.push_back(path);
    const HostRun ran = run_host(o.host, arguments);
    if (!ran.ok()) return base::result::failure(host_said(ran));
    auto read = lumintrope_host::wav::read_stereo_f32(path);
    if (!read) return base::result::failure(read.message());
    audition::Take take;
    take.rate = o.rate;
    take.left = std::move(read.value().left);
    take.right = std::move(read.value().right);
    if (phrase.until_quiet) {
        audition::finish(take, phrase);
        const auto written = base::wav::write_stereo(path, take.left, take.right, base::numeric::round_u32(o.rate));
        if (!written) return base::result::failure(path + ": " + written.message());
    }
    return take;
}

// The status of a file named by an option, or a refusal naming it when it is missing or
// cannot be examined.
struct stat examined(const std::string& shown, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        args::refuse(shown, e == ENOENT ? "no such file" : std::strerror(e));
    }
    return st;
}

// The host must be a program this process can start: a missing file, a folder or a file
// without execute permission is refused by name before anything is made. A name without
// a folder is looked up in PATH, as a shell would; the answer is the path to start.
std::string checked_host(const std::string& host) {
    const std::string shown = "--host " + base::quote::quoted(host);
    if (host.find('/') == std::string::npos) {
        const char* const search = std::getenv("PATH");
        std::string_view dirs = search != nullptr ? search : "";
        for (;;) {
            const std::size_t colon = dirs.find(':');
            const std::string_view dir = dirs.substr(0, colon);
            const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + host;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
            if (colon == std::string_view::npos) break;
            dirs.remove_prefix(colon + 1);
        }
        struct stat here {};
        if (::stat(host.c_str(), &here) == 0) {
            args::refuse(shown, "no such program in PATH (one here is ./" + host + ")");
        }
        args::refuse(shown, "no such program in PATH");
    }
    const struct stat st = examined(shown, host);
    if (S_ISDIR(st.st_mode)) args::refuse(shown, "is a folder, not a program");
    if (!S_ISREG(st.st_mode)) args::refuse(shown, "is not a regular file");
    if (::access(host.c_str(), X_OK) != 0) args::refuse(shown, "is not executable");
    return host;
}

// The plug-in must be a file the host can load. What the host says when it cannot is
// the best account of why, so the host is asked once (--info) before any work starts.
void check_plugin(const std::string& host, const std::string& plugin) {
    const std::string shown = "--plugin " + base::quote::quoted(plugin);
    const struct stat st = examined(shown, plugin);
    if (S_ISDIR(st.st_mode)) args::refuse(shown, "is a folder, not a file");
    if (!S_ISREG(st.st_mode)) args::refuse(shown, "is not a regular file");
    const HostRun tried = run_host(host, {plugin, "--info"});
    if (!tried.cannot_start.empty()) {
        args::refuse("--host " + base::quote::quoted(host), "cannot start: " + tried.cannot_start);
    }
    if (!tried.ok()) args::refuse(shown, "the host cannot load it: " + host_said(tried));
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) misuse(opt, "missing value");
            return argv[++i];
        };
        if (opt == "--out") {
            const std::string_view v = value();
            if (v.empty()) args::refuse(opt, "empty folder name");
            o.out = v;
        } else if (opt == "--rate") {
            const std::string_view v = value();
            const double rate = args::real(opt, v);
            if (!(rate >= MIN_RATE && rate <= MAX_RATE)) {
                args::refuse(opt, "rate outside 8000 to 384000 Hz: " + base::quote::quoted(v));
            }
            o.rate = static_cast<float>(rate);
        } else if (opt == "--only") {
            o.only = value();
        } else if (opt == "--host" || opt == "--plugin") {
            const std::string_view v = value();
            if (v.empty()) args::refuse(opt, "empty file name");
            (opt == "--host" ? o.host : o.plugin) = v;
        } else if (opt == "--hold") {
            const std::string_view v = value();
            const std::size_t colon = v.find(':');
            if (colon == std::string_view::npos) args::refuse(opt, "expected KEY:SECONDS: " + base::quote::quoted(v));
            Hold hold;
            hold.key = args::whole_as<std::uint8_t>(opt, v.substr(0, colon), 0, 127);
            hold.seconds = args::real(opt, v.substr(colon + 1));
            if (!(hold.seconds > 0.0 && hold.seconds < MAX_HOLD_SECONDS)) {
                args::refuse(opt, "hold outside 0 to 600 seconds: " + base::quote::quoted(v));
            }
            o.hold = hold;
        } else {
            misuse(base::quote::quoted(opt), "unknown option");
        }
    }
    if (o.host.empty() != o.plugin.empty()) {
        misuse(o.host.empty() ? "--plugin" : "--host", o.host.empty() ? "needs --host" : "needs --plugin");
    }
    if (!o.only.empty()) {
        bool known = false;
        for (const auto& record : lumintrope_plugin::presets::factory_presets()) known = known || record.name == o.only;
        if (!known) args::refuse("--only", "no factory preset named " + base::quote::quoted(o.only));
    }
    std::error_code ec;
    const fs::file_status out = fs::status(o.out, ec);
    if (fs::exists(out) && !fs::is_directory(out)) {
        args::refuse("--out " + base::quote::quoted(o.out.string()), "is not a folder");
    }
    if (!o.host.empty()) {
        o.host = checked_host(o.host);
        check_plugin(o.host, o.plugin);
    }
    return o;
}

// Makes the output folder; answers the folders it made, deepest first, so that a run
// that wrote nothing can take them away again.
base::result::Result<std::vector<fs::path>> make_folder(const fs::path& out) {
    std::vector<fs::path> made;
    std::error_code ec;
    for (fs::path p = out; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        made.push_back(p);
        if (p == p.parent_path()) break;
    }
    fs::create_directories(out, ec);
    if (ec) return base::result::failure("cannot make " + base::quote::quoted(out.string()) + ": " + ec.message());
    return made;
}

int run(const Options& o) {
    const auto made = make_folder(o.out);
    if (!made) {
        std::fprintf(stderr, "%s: %s\n", std::string(TOOL).c_str(), made.message().c_str());
        return EXIT_FAILED;
    }

    int failures = 0;
    for (const auto& record : lumintrope_plugin::presets::factory_presets()) {
        if (!o.only.empty() && record.name != o.only) continue;
        const auto parsed = Preset::parse(record.text);
        if (!parsed.ok()) {
            std::fprintf(stderr, "%s: %s\n", std::string(record.name).c_str(), parsed.message().c_str());
            ++failures;
            continue;
        }
        const auto values = Preset::values_for(parsed.value(), lumintrope::PARAMS);
        auto phrase = audition::phrase_for(record.category, values, audition::Length::Full);
        if (o.hold) {
            phrase.notes = {{0.0, o.hold->key, 0.8f, o.hold->seconds}};
            phrase.seconds = o.hold->seconds + audition::MAX_TAIL_SECONDS;
        }
        const std::string label = std::string(record.category) + "-" + std::string(record.name);
        const std::string path = (o.out / (label + ".wav")).string();
        audition::Take take;
        if (o.host.empty()) {
            take = audition::render(values, phrase, o.rate);
            const auto written = base::wav::write_stereo(path, take.left, take.right, base::numeric::round_u32(o.rate));
            if (!written) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), written.message().c_str());
                ++failures;
                continue;
            }
        } else {
            auto played = play_through_host(o, std::string(record.name), phrase, path);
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
    if (failures != 0) {
        // A folder that is still empty holds nothing of this run: a failed run leaves
        // none behind. remove() takes only empty folders, so anything written stays.
        std::error_code ec;
        for (const fs::path& p : made.value()) fs::remove(p, ec);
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
