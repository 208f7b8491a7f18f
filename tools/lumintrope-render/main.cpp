// The offline renderer: plays a note list through the instrument into a WAV file.
//
//   lumintrope-render [--rate HZ] [--block N] [--seconds S] [--param ID=VALUE]...
//                     [--note ON:KEY:VEL:OFF]... -o OUT.wav
//
// Times are seconds, VEL 0 to 1, KEY 0 to 127, ID a parameter index. The render is cut
// at every event's sample position (note-offs before note-ons at the same position), so
// the file does not depend on --block, and the same arguments always give the same
// bytes. The last line printed is "peak_dbfs=<x> rms_dbfs=<y>". A refused argument
// gives one line naming it, exit status 2 and no file.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/wav.hpp"
#include "lumintrope_engine/params.hpp"
#include "lumintrope_engine/synth.hpp"
#include "velloquine_bridge/engine.hpp"

namespace {

namespace params = lumintrope_engine::params;
namespace synth = lumintrope_engine::synth;

constexpr int EXIT_REFUSED = 2;
constexpr double DEFAULT_RATE = 48000.0;
constexpr std::size_t DEFAULT_BLOCK = 256;
constexpr std::size_t MAX_BLOCK = 1 << 20;
constexpr double TAIL_SECONDS = 1.0;  // rendered after the last note-off by default
// Longest render: the samples must fit the WAV file and the memory of a test machine.
constexpr double MAX_FRAMES = 1 << 28;
// The quietest note: a velocity of 0 still plays, as from the engine front.
constexpr float MIN_VELOCITY = 0.007874016f;

struct Refusal {
    std::string line;
};

[[noreturn]] void refuse(std::string_view arg, std::string_view why) {
    throw Refusal{std::string(arg) + ": " + std::string(why)};
}

// A finite decimal number and nothing else ("nan", "inf", "" and trailing text refused).
double number(std::string_view arg, std::string_view text) {
    const std::string s(text);
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) refuse(arg, "not a number: '" + s + "'");
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v) || errno == ERANGE) refuse(arg, "not a number: '" + s + "'");
    return v;
}

// A whole number from `lo` to `hi`.
std::uint64_t whole(std::string_view arg, std::string_view text, double lo, double hi, std::string_view what) {
    const double v = number(arg, text);
    if (v != std::floor(v) || v < lo || v > hi) refuse(arg, std::string(what) + " out of range: '" + std::string(text) + "'");
    return static_cast<std::uint64_t>(v);
}

double time_value(std::string_view arg, std::string_view text) {
    const double v = number(arg, text);
    if (v < 0.0) refuse(arg, "negative time: '" + std::string(text) + "'");
    return v;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

struct NoteArg {
    double on = 0.0;
    double off = 0.0;
    std::uint8_t key = 0;
    float velocity = 0.f;
};

struct Options {
    double rate = DEFAULT_RATE;
    std::size_t block = DEFAULT_BLOCK;
    std::optional<double> seconds;
    std::vector<std::pair<std::uint32_t, float>> params;
    std::vector<NoteArg> notes;
    std::string out;
};

Options parse(int argc, char** argv) {
    Options o;
    bool have_out = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) refuse(opt, "missing value");
            return argv[++i];
        };
        if (opt == "--rate") {
            o.rate = number(opt, value());
            if (!velloquine_bridge::engine::sample_rate_supported(o.rate))
                refuse(opt, "rate outside 1000 to 1536000 Hz: '" + std::string(argv[i]) + "'");
        } else if (opt == "--block") {
            o.block = whole(opt, value(), 1, MAX_BLOCK, "block size");
        } else if (opt == "--seconds") {
            o.seconds = time_value(opt, value());
        } else if (opt == "--param") {
            const std::string_view v = value();
            const auto parts = split(v, '=');
            if (parts.size() != 2) refuse(opt, "expected ID=VALUE: '" + std::string(v) + "'");
            const auto id = whole(opt, parts[0], 0, params::PARAM_COUNT - 1, "parameter id");
            o.params.emplace_back(static_cast<std::uint32_t>(id), static_cast<float>(number(opt, parts[1])));
        } else if (opt == "--note") {
            const std::string_view v = value();
            const auto parts = split(v, ':');
            if (parts.size() != 4) refuse(opt, "expected ON:KEY:VEL:OFF: '" + std::string(v) + "'");
            NoteArg n;
            n.on = time_value(opt, parts[0]);
            n.key = static_cast<std::uint8_t>(whole(opt, parts[1], 0, 127, "key"));
            const double vel = number(opt, parts[2]);
            if (vel < 0.0 || vel > 1.0) refuse(opt, "velocity outside 0 to 1: '" + std::string(parts[2]) + "'");
            n.velocity = static_cast<float>(vel);
            n.off = time_value(opt, parts[3]);
            if (n.off < n.on) refuse(opt, "note-off before note-on: '" + std::string(v) + "'");
            o.notes.push_back(n);
        } else if (opt == "-o") {
            o.out = value();
            if (o.out.empty()) refuse(opt, "empty file name");
            have_out = true;
        } else {
            refuse(opt, "unknown option");
        }
    }
    if (!have_out) refuse("-o", "no output file given");
    return o;
}

// A time in seconds as a sample position, rounded half away from zero (std::round does
// exactly that, in double precision, which positions far into a render need).
std::uint64_t position(double seconds, double rate) {
    return static_cast<std::uint64_t>(std::round(seconds * rate));
}

struct Event {
    std::uint64_t at = 0;
    bool on = false;
    std::uint8_t key = 0;
    float velocity = 0.f;
};

// Note events in render order: by position, note-offs first, then as given.
std::vector<Event> events_of(const Options& o) {
    std::vector<Event> events;
    for (const NoteArg& n : o.notes) {
        events.push_back({position(n.on, o.rate), true, n.key, std::clamp(n.velocity, MIN_VELOCITY, 1.f)});
        events.push_back({position(n.off, o.rate), false, n.key, 0.f});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.at != b.at) return a.at < b.at;
        return !a.on && b.on;
    });
    return events;
}

int run(const Options& o) {
    double seconds = TAIL_SECONDS;
    for (const NoteArg& n : o.notes) seconds = std::max(seconds, n.off + TAIL_SECONDS);
    if (o.seconds) seconds = *o.seconds;
    if (seconds * o.rate > MAX_FRAMES) refuse("--seconds", "render too long");
    const std::uint64_t total = position(seconds, o.rate);

    synth::Patch patch = params::init_patch();
    for (const auto& [id, value] : o.params) patch.set(*params::Param::at(id), value);
    const auto engine = std::make_unique<synth::Synth>(patch, static_cast<float>(o.rate));

    std::vector<float> left(total, 0.f), right(total, 0.f);
    const std::vector<Event> events = events_of(o);
    std::size_t next = 0;
    auto apply = [&](const Event& e) {
        if (e.on) engine->note_on(e.key, e.velocity);
        else engine->note_off(e.key);
    };
    for (std::uint64_t start = 0; start < total; start += o.block) {
        const std::uint64_t end = std::min<std::uint64_t>(start + o.block, total);
        std::uint64_t pos = start;
        for (;;) {
            while (next < events.size() && events[next].at <= pos) apply(events[next++]);
            const std::uint64_t until =
                next < events.size() ? std::min<std::uint64_t>(events[next].at, end) : end;
            if (until > pos)
                engine->render(std::span<float>(left).subspan(pos, until - pos),
                               std::span<float>(right).subspan(pos, until - pos));
            pos = until;
            if (pos >= end) break;
        }
    }

    const auto wav_rate = static_cast<std::uint32_t>(std::lround(o.rate));
    const auto written = base::wav::write_stereo(o.out, left, right, wav_rate);
    if (!written) {
        std::fprintf(stderr, "lumintrope-render: %s: %s\n", o.out.c_str(), written.message().c_str());
        return 1;
    }
    std::printf("peak_dbfs=%s rms_dbfs=%s\n", base::wav::format_dbfs(base::wav::peak_dbfs(left, right)).c_str(),
                base::wav::format_dbfs(base::wav::rms_dbfs(left, right)).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse(argc, argv));
    } catch (const Refusal& r) {
        std::fprintf(stderr, "lumintrope-render: %s\n", r.line.c_str());
        return EXIT_REFUSED;
    }
}
