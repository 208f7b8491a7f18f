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
// one position go note-offs first, then controllers and bends, then note-ons. The same
// arguments always give the same bytes. Different --block sizes give the same bytes up
// to the first sample at which the voices, before the effects, are exactly silent; from
// there the effects chain's idle rules (the high-pass dropping a memory below 1e-7, the
// phaser skipping silent stretches) act where the engine calls begin, which --block
// moves, so later samples may differ slightly (about 1e-8 with the default settings,
// more with the phaser on). The delay and reverb tails keep the output itself from
// reaching exact silence: that the output never falls silent does not rule them out.
// --frames writes one line per emitted frame (the sample count at the end of the block
// that emitted it, then the 1574 values); --values one line of the 8 engine values per
// block. The last line printed is "peak_dbfs=<x> rms_dbfs=<y>". Audio and rows go to
// disk block by block, into files that appear only when complete. A refused argument
// gives one line naming it, exit status 2 and no file; a file that cannot be written
// gives one line and exit status 1, and leaves no file either.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/numeric.hpp"
#include "base/out_file.hpp"
#include "base/quote.hpp"
#include "base/wav.hpp"
#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_engine/params.hpp"
#include "tool_cli/args.hpp"
#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/note.hpp"

namespace {

namespace params = lumintrope_engine::params;
using lumintrope_engine::bridge::LumintropeEngine;
using velloquine_bridge::engine::TransportInfo;
using velloquine_bridge::note::NoteEvent;

constexpr int EXIT_FAILED = 1;
constexpr double DEFAULT_RATE = 48000.0;
constexpr std::size_t DEFAULT_BLOCK = 256;
constexpr std::size_t MAX_BLOCK = 1 << 20;
constexpr double TAIL_SECONDS = 1.0;  // rendered after the last note-off by default
constexpr double MAX_TEMPO = 10000.0;
constexpr std::uint8_t CONTROL_CHANGE = 0xB0;

constexpr const char* USAGE =
    "usage: lumintrope-render [options] -o OUT.wav\n"
    "  -o OUT.wav              the 32-bit float stereo WAV file to write\n"
    "  --rate HZ               sample rate, 1000 to 1536000 (default 48000)\n"
    "  --block N               frames per engine call, 1 to 1048576 (default 256)\n"
    "  --seconds S             render length (default: the last note-off plus 1 s)\n"
    "  --param ID=VALUE        a parameter by index, 0 to 237 (repeatable)\n"
    "  --note ON:KEY:VEL:OFF   a note from ON to OFF seconds, KEY 0-127, VEL 0-1 (repeatable)\n"
    "  --midi-cc T:CC:VALUE    a MIDI controller at T seconds, CC and VALUE 0-127 (repeatable)\n"
    "  --bend T:VALUE          a pitch bend at T seconds, VALUE -1 to 1 (repeatable)\n"
    "  --tempo BPM             transport tempo, above 0 up to 10000 (default 120)\n"
    "  --playing               the transport is playing\n"
    "  --frames OUT.csv        one line per engine frame: the sample count, then its values\n"
    "  --values OUT.csv        one line of the 8 engine values per block\n"
    "  --help                  print this text\n"
    "Event times must lie within the render. The same arguments give the same bytes. Other\n"
    "--block sizes give the same bytes up to the first sample at which the voices, before\n"
    "the effects, are exactly silent; from there the effects' idle rules act where the\n"
    "engine calls begin, which --block moves, so later samples may differ slightly (about\n"
    "1e-8 with the default settings, more with the phaser on), though the output itself\n"
    "need not ever fall silent.\n";

using tool_cli::args::real;
using tool_cli::args::refuse;

// A whole number from `lo` to `hi`, written as any number ("1e3" is 1000).
std::uint64_t whole(std::string_view arg, std::string_view text, double lo, double hi, std::string_view what) {
    const double v = real(arg, text);
    if (v != std::floor(v) || v < lo || v > hi)
        refuse(arg, std::string(what) + " out of range: " + base::quote::quoted(text));
    return base::numeric::to_u64(v);
}

double time_value(std::string_view arg, std::string_view text) {
    const double v = real(arg, text);
    if (v < 0.0) refuse(arg, "negative time: " + base::quote::quoted(text));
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
    std::string text;  // as given, for messages
};

struct ControlArg {
    double at = 0.0;
    NoteEvent event;
    std::string_view option;  // "--midi-cc" or "--bend"
    std::string text;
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
    return static_cast<std::uint16_t>(base::numeric::to_u32(std::round(v)));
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
            o.rate = real(opt, value());
            if (!velloquine_bridge::engine::sample_rate_supported(o.rate))
                refuse(opt, "rate outside 1000 to 1536000 Hz: " + base::quote::quoted(argv[i]));
        } else if (opt == "--block") {
            o.block = whole(opt, value(), 1, MAX_BLOCK, "block size");
        } else if (opt == "--seconds") {
            o.seconds = time_value(opt, value());
        } else if (opt == "--param") {
            const std::string_view v = value();
            const auto parts = split(v, '=');
            if (parts.size() != 2) refuse(opt, "expected ID=VALUE: " + base::quote::quoted(v));
            const auto id = whole(opt, parts[0], 0, params::PARAM_COUNT - 1, "parameter id");
            o.params.emplace_back(static_cast<std::uint32_t>(id), base::numeric::narrow(real(opt, parts[1])));
        } else if (opt == "--note") {
            const std::string_view v = value();
            const auto parts = split(v, ':');
            if (parts.size() != 4) refuse(opt, "expected ON:KEY:VEL:OFF: " + base::quote::quoted(v));
            NoteArg n;
            n.on = time_value(opt, parts[0]);
            n.key = static_cast<std::uint8_t>(whole(opt, parts[1], 0, 127, "key"));
            const double vel = real(opt, parts[2]);
            if (vel < 0.0 || vel > 1.0) refuse(opt, "velocity outside 0 to 1: " + base::quote::quoted(parts[2]));
            n.velocity = static_cast<float>(vel);
            n.off = time_value(opt, parts[3]);
            n.text = v;
            o.notes.push_back(n);
        } else if (opt == "--midi-cc") {
            const std::string_view v = value();
            const auto parts = split(v, ':');
            if (parts.size() != 3) refuse(opt, "expected T:CC:VALUE: " + base::quote::quoted(v));
            ControlArg c;
            c.option = "--midi-cc";
            c.text = v;
            c.at = time_value(opt, parts[0]);
            const auto controller = static_cast<std::uint8_t>(whole(opt, parts[1], 0, 127, "controller"));
            const auto amount = static_cast<std::uint8_t>(whole(opt, parts[2], 0, 127, "controller value"));
            c.event = NoteEvent::raw_midi(CONTROL_CHANGE, controller, amount);
            o.controls.push_back(c);
        } else if (opt == "--bend") {
            const std::string_view v = value();
            const auto parts = split(v, ':');
            if (parts.size() != 2) refuse(opt, "expected T:VALUE: " + base::quote::quoted(v));
            ControlArg c;
            c.option = "--bend";
            c.text = v;
            c.at = time_value(opt, parts[0]);
            const double bend = real(opt, parts[1]);
            if (bend < -1.0 || bend > 1.0) refuse(opt, "bend outside -1 to 1: " + base::quote::quoted(parts[1]));
            c.event = NoteEvent::pitch_bend(0, bend_raw(bend), static_cast<float>(bend));
            o.controls.push_back(c);
        } else if (opt == "--tempo") {
            // As the host checks it: a tempo the transport can carry.
            o.tempo = real(opt, value());
            if (o.tempo <= 0.0 || o.tempo > MAX_TEMPO)
                refuse(opt, "tempo outside 0 to 10000 BPM: " + base::quote::quoted(argv[i]));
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
            refuse(base::quote::quoted(opt), "unknown option");
        }
    }
    if (!have_out) refuse("-o", "no output file given");
    return o;
}

// A time in seconds as a sample position, rounded half away from zero (std::round does
// exactly that, in double precision, which positions far into a render need).
std::uint64_t position(double seconds, double rate) { return base::numeric::to_u64(std::round(seconds * rate)); }

struct Event {
    std::uint64_t at = 0;
    int order = 0;  // at one position: 0 note-offs, 1 controllers and bends, 2 note-ons
    NoteEvent event;
};

// Events in render order: by position, then by kind, then as given. A note-off past the
// render's end (`seconds`) is left out: the note is held to the end.
std::vector<Event> events_of(const Options& o, double seconds) {
    std::vector<Event> events;
    for (const NoteArg& n : o.notes) {
        events.push_back({position(n.on, o.rate), 2, NoteEvent::note_on(0, n.key, n.velocity)});
        if (n.off <= seconds) events.push_back({position(n.off, o.rate), 0, NoteEvent::note_off(0, n.key, 0.f)});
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

// A file that cannot be written: one line naming it, exit status 1.
struct WriteFailure {
    std::string line;
};

void check(const base::result::Status& status) {
    if (!status) throw WriteFailure{status.message()};
}

// The render's length in samples, checked against everything that must lie within it:
// the WAV file's size limit, and every event time (one past the end would never play,
// and a note whose off is not after its on, in samples, would never end).
struct Length {
    double seconds = 0.0;
    std::uint64_t frames = 0;
};

Length render_length(const Options& o) {
    double seconds = TAIL_SECONDS;
    for (const NoteArg& n : o.notes) seconds = std::max(seconds, n.off + TAIL_SECONDS);
    if (o.seconds) seconds = *o.seconds;
    const std::string_view length_arg = o.seconds ? "--seconds" : "--note";
    const auto wav_rate = base::numeric::to_u32(std::round(o.rate));
    // Compared in double first, so the sample count below never leaves the u64 range.
    if (!(seconds * o.rate < 4294967296.0)) refuse(length_arg, "render too long for a WAV file");
    const std::uint64_t total = position(seconds, o.rate);
    if (const auto fits = base::wav::check_stereo(total, wav_rate); !fits) refuse(length_arg, fits.message());
    char end_text[32];
    std::snprintf(end_text, sizeof end_text, "%g", seconds);
    const std::string beyond = "beyond the render's end at " + std::string(end_text) + " s: ";
    for (const NoteArg& n : o.notes) {
        // A note-off past the end is a note held to the end; its position is still bounded
        // by the length check on the note's own off time below.
        if (n.on > seconds) refuse("--note", beyond + base::quote::quoted(n.text));
        if (n.off <= seconds && position(n.off, o.rate) <= position(n.on, o.rate)) {
            refuse("--note", "note length must be above 0: " + base::quote::quoted(n.text));
        }
    }
    for (const ControlArg& c : o.controls) {
        if (c.at > seconds) refuse(c.option, beyond + base::quote::quoted(c.text));
    }
    return {seconds, total};
}

int run(const Options& o) {
    const Length length = render_length(o);
    const std::uint64_t total = length.frames;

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

    // Every output is opened before the first block, so a path that cannot be written is
    // known before any work; nothing appears at a path before the end.
    const auto wav_rate = base::numeric::to_u32(std::round(o.rate));
    auto wav = base::wav::StereoWriter::create(o.out, total, wav_rate);
    if (!wav) throw WriteFailure{wav.message()};
    std::optional<base::out_file::OutFile> frames_file, values_file;
    for (auto [path, file] : {std::pair{&o.frames, &frames_file}, std::pair{&o.values, &values_file}}) {
        if (path->empty()) continue;
        auto opened = base::out_file::OutFile::create(*path);
        if (!opened) throw WriteFailure{opened.message()};
        file->emplace(std::move(opened.value()));
    }

    std::vector<float> left(std::min<std::uint64_t>(o.block, total)), right(left.size());
    // Rows are written as the engine hands them out; a failed write is raised after the
    // engine's call, not through it.
    std::string row;
    base::result::Status rows_written = base::result::ok();
    base::wav::LevelMeter meter;
    const std::vector<Event> events = events_of(o, length.seconds);
    std::size_t next = 0;
    std::uint64_t block_end = 0;
    auto keep_frame = [&](std::span<const float> frame) {
        if (!frames_file) return;
        row = std::to_string(block_end);
        for (float v : frame) {
            row += ',';
            append_number(row, v);
        }
        row += '\n';
        if (rows_written) rows_written = frames_file->write(row);
    };
    auto keep_value = [&](std::size_t index, float v) {
        if (!values_file) return;
        if (index == 0) row.clear();
        if (index > 0) row += ',';
        append_number(row, v);
        if (index + 1 == lumintrope_engine::bridge::ENGINE_VALUE_COUNT) {
            row += '\n';
            if (rows_written) rows_written = values_file->write(row);
        }
    };
    for (std::uint64_t start = 0; start < total; start += o.block) {
        const std::uint64_t end = std::min<std::uint64_t>(start + o.block, total);
        block_end = end;
        engine.transport(transport);
        std::fill(left.begin(), left.end(), 0.f);
        std::fill(right.begin(), right.end(), 0.f);
        std::uint64_t pos = start;
        for (;;) {
            while (next < events.size() && events[next].at <= pos) engine.note(events[next++].event);
            const std::uint64_t until = next < events.size() ? std::min<std::uint64_t>(events[next].at, end) : end;
            if (until > pos) {
                const std::span<float> channels[] = {std::span<float>(left).subspan(pos - start, until - pos),
                                                     std::span<float>(right).subspan(pos - start, until - pos)};
                engine.process(channels);
            }
            pos = until;
            if (pos >= end) break;
        }
        const std::span<const float> l = std::span<const float>(left).first(end - start);
        const std::span<const float> r = std::span<const float>(right).first(end - start);
        meter.add(l, r);
        check(wav.value().write(l, r));
        engine.values(velloquine_bridge::engine::ValuesSink(keep_value));
        engine.frame(velloquine_bridge::engine::FrameSink(keep_frame));
        check(rows_written);
    }

    // Everything is handed to the system before any file appears, so a full disk leaves
    // none of them; then the audio, then the tables.
    if (frames_file) check(frames_file->flush());
    if (values_file) check(values_file->flush());
    check(wav.value().finish());
    if (frames_file) check(frames_file->commit());
    if (values_file) check(values_file->commit());
    std::printf("peak_dbfs=%s rms_dbfs=%s\n", base::wav::format_dbfs(meter.peak_dbfs()).c_str(),
                base::wav::format_dbfs(meter.rms_dbfs()).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return tool_cli::args::EXIT_REFUSED;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
    }
    try {
        return run(parse(argc, argv));
    } catch (const tool_cli::args::Refusal& r) {
        return tool_cli::args::report("lumintrope-render", r);
    } catch (const WriteFailure& f) {
        std::fprintf(stderr, "lumintrope-render: %s\n", f.line.c_str());
        return EXIT_FAILED;
    } catch (const std::bad_alloc&) {
        std::fputs("lumintrope-render: out of memory\n", stderr);
        return EXIT_FAILED;
    }
}
