// The offline renderer: plays a note list through the instrument's engine (voices and
// effects) into a WAV file, calling it as the plug-in does.
//
//   lumintrope-render [--rate HZ] [--block N] [--seconds S] [--param ID=VALUE]...
//                     [--note ON:KEY:VEL:OFF]... [--midi-cc T:CC:VALUE]... [--bend T:VALUE]...
//                     [--tempo BPM] [--playing] [--frames OUT.csv] [--values OUT.csv]
//                     -o OUT.wav
//
// Times are seconds, VEL 0 to 1, KEY 0 to 127, ID a parameter index, CC and its VALUE
// 0 to 127, a bend -1 to 1. The engine is built, given every parameter (the defaults,
// overridden by --param) and reset; then per block: the transport, the events at their
// sample positions with the audio between them, the engine values, the frame. Events at
// one position go note-offs first, then controllers and bends, then note-ons. The output
// does not depend on --block, and the same arguments always give the same bytes.
// --frames writes one line per emitted frame (the sample count at the end of the block
// that emitted it, then the 1574 values); --values one line of the 8 engine values per
// block. The last line printed is "peak_dbfs=<x> rms_dbfs=<y>". A refused argument gives
// one line naming it, exit status 2 and no file.

#include <algorithm>
#include <array>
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
#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_engine/params.hpp"
#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/note.hpp"

namespace {

namespace params = lumintrope_engine::params;
using lumintrope_engine::bridge::LumintropeEngine;
using velloquine_bridge::engine::TransportInfo;
using velloquine_bridge::note::NoteEvent;

constexpr int EXIT_REFUSED = 2;
constexpr double DEFAULT_RATE = 48000.0;
constexpr std::size_t DEFAULT_BLOCK = 256;
constexpr std::size_t MAX_BLOCK = 1 << 20;
constexpr double TAIL_SECONDS = 1.0;  // rendered after the last note-off by default
// Longest render: the samples must fit the WAV file and the memory of a test machine.
constexpr double MAX_FRAMES = 1 << 28;
constexpr std::uint8_t CONTROL_CHANGE = 0xB0;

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

struct ControlArg {
    double at = 0.0;
    NoteEvent event;
};

struct Options {
    double rate = DEFAULT_RATE;
    std::size_t block = DEFAULT_BLOCK;
    std::optional<double> seconds;
    std::vector<std::pair<std::uint32_t, float>> params;
    std::vector<NoteArg> notes;
    std::vector<ControlArg> controls;  // controllers and bends
    double tempo = 120.0;
    bool playing = false;
    std::string frames;
    std::string values;
    std::string out;
};

// The raw 14-bit bend value of a bend from -1 to 1.
std::uint16_t bend_raw(double bend) {
    const double v = bend >= 0.0 ? 8192.0 + bend * 8191.0 : 8192.0 + bend * 8192.0;
    return static_cast<std::uint16_t>(std::round(v));
}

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
        } else if (opt == "--midi-cc") {
            const std::string_view v = value();
            const auto parts = split(v, ':');
            if (parts.size() != 3) refuse(opt, "expected T:CC:VALUE: '" + std::string(v) + "'");
            ControlArg c;
            c.at = time_value(opt, parts[0]);
            const auto controller = static_cast<std::uint8_t>(whole(opt, parts[1], 0, 127, "controller"));
            const auto amount = static_cast<std::uint8_t>(whole(opt, parts[2], 0, 127, "controller value"));
            c.event = NoteEvent::raw_midi(CONTROL_CHANGE, controller, amount);
            o.controls.push_back(c);
        } else if (opt == "--bend") {
            const std::string_view v = value();
            const auto parts = split(v, ':');
            if (parts.size() != 2) refuse(opt, "expected T:VALUE: '" + std::string(v) + "'");
            ControlArg c;
            c.at = time_value(opt, parts[0]);
            const double bend = number(opt, parts[1]);
            if (bend < -1.0 || bend > 1.0) refuse(opt, "bend outside -1 to 1: '" + std::string(parts[1]) + "'");
            c.event = NoteEvent::pitch_bend(0, bend_raw(bend), static_cast<float>(bend));
            o.controls.push_back(c);
        } else if (opt == "--tempo") {
            o.tempo = number(opt, value());
        } else if (opt == "--playing") {
            o.playing = true;
        } else if (opt == "--frames" || opt == "--values") {
            std::string& path = opt == "--frames" ? o.frames : o.values;
            path = value();
            if (path.empty()) refuse(opt, "empty file name");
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
    int order = 0;  // at one position: 0 note-offs, 1 controllers and bends, 2 note-ons
    NoteEvent event;
};

// Events in render order: by position, then by kind, then as given.
std::vector<Event> events_of(const Options& o) {
    std::vector<Event> events;
    for (const NoteArg& n : o.notes) {
        events.push_back({position(n.on, o.rate), 2, NoteEvent::note_on(0, n.key, n.velocity)});
        events.push_back({position(n.off, o.rate), 0, NoteEvent::note_off(0, n.key, 0.f)});
    }
    for (const ControlArg& c : o.controls) events.push_back({position(c.at, o.rate), 1, c.event});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.at != b.at) return a.at < b.at;
        return a.order < b.order;
    });
    return events;
}

void append_number(std::string& line, float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    line += buf;
}

bool write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

int run(const Options& o) {
    double seconds = TAIL_SECONDS;
    for (const NoteArg& n : o.notes) seconds = std::max(seconds, n.off + TAIL_SECONDS);
    if (o.seconds) seconds = *o.seconds;
    if (seconds * o.rate > MAX_FRAMES) refuse("--seconds", "render too long");
    const std::uint64_t total = position(seconds, o.rate);

    auto made = LumintropeEngine::make(static_cast<float>(o.rate));
    if (!made) refuse("--rate", made.message());
    LumintropeEngine engine = std::move(made).value();
    // As the plug-in activates it: every value from index 0 up, then a reset.
    std::array<float, params::PARAM_COUNT> values = params::default_values();
    for (const auto& [id, value] : o.params) values[id] = value;
    for (std::uint32_t id = 0; id < params::PARAM_COUNT; ++id) engine.set_param(id, values[id]);
    engine.reset();

    TransportInfo transport;
    transport.tempo = o.tempo;
    transport.playing = o.playing;

    std::vector<float> left(total, 0.f), right(total, 0.f);
    std::string frames_csv, values_csv;
    const std::vector<Event> events = events_of(o);
    std::size_t next = 0;
    std::uint64_t block_end = 0;
    auto keep_frame = [&](std::span<const float> frame) {
        if (o.frames.empty()) return;
        frames_csv += std::to_string(block_end);
        for (float v : frame) {
            frames_csv += ',';
            append_number(frames_csv, v);
        }
        frames_csv += '\n';
    };
    auto keep_value = [&](std::size_t index, float v) {
        if (o.values.empty()) return;
        if (index > 0) values_csv += ',';
        append_number(values_csv, v);
        if (index + 1 == lumintrope_engine::bridge::ENGINE_VALUE_COUNT) values_csv += '\n';
    };
    for (std::uint64_t start = 0; start < total; start += o.block) {
        const std::uint64_t end = std::min<std::uint64_t>(start + o.block, total);
        block_end = end;
        engine.transport(transport);
        std::uint64_t pos = start;
        for (;;) {
            while (next < events.size() && events[next].at <= pos) engine.note(events[next++].event);
            const std::uint64_t until =
                next < events.size() ? std::min<std::uint64_t>(events[next].at, end) : end;
            if (until > pos) {
                const std::span<float> channels[] = {std::span<float>(left).subspan(pos, until - pos),
                                                     std::span<float>(right).subspan(pos, until - pos)};
                engine.process(channels);
            }
            pos = until;
            if (pos >= end) break;
        }
        engine.values(velloquine_bridge::engine::ValuesSink(keep_value));
        engine.frame(velloquine_bridge::engine::FrameSink(keep_frame));
    }

    if (!o.frames.empty() && !write_text(o.frames, frames_csv)) {
        std::fprintf(stderr, "lumintrope-render: %s: cannot write\n", o.frames.c_str());
        return 1;
    }
    if (!o.values.empty() && !write_text(o.values, values_csv)) {
        std::fprintf(stderr, "lumintrope-render: %s: cannot write\n", o.values.c_str());
        return 1;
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
