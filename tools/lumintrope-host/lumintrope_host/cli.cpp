/*
 * Turns a command line into a run of one CLAP plug-in: it parses the arguments, opens the library,
 * creates an instance, then prints, loads, sets, renders and saves as asked. Control goes from
 * main to parse, which checks what can be checked without the plug-in and fills an Options, and
 * then to run, which takes the steps in the fixed order the help text gives. run relies on what
 * parse has established, such as a known preset name and notes that end after they start. Results
 * go to the standard output, while refusals, log lines and the closing report go to the error
 * stream.
 */
#include "lumintrope_host/cli.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <new>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "base/out_file.hpp"
#include "base/quote.hpp"
#include "base/wav.hpp"
#include "clap_glue/stream.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_host/library.hpp"
#include "lumintrope_host/session.hpp"
#include "lumintrope_host/wav.hpp"
#include "lumintrope_plugin/presets.hpp"
#include "tool_cli/args.hpp"
#include "velloquine_clap/state.hpp"
#include "velloquine_model/preset.hpp"

namespace lumintrope_host::cli {

namespace abi = clap_glue::abi;
using base::result::failure;
// A finite decimal number (no "nan", "inf" or hex), the whole text.
using tool_cli::args::real;

// The limits and defaults are written out here as text. A change to the constants below, to a
// check in parse or to the step order in run has to be repeated here by hand.
const char* const USAGE =
    "usage: lumintrope-host PLUGIN.clap [options]\n"
    "  --id PLUGIN_ID          the plug-in of the library to load (default: its first)\n"
    "  --info                  print the descriptor, ports and parameters\n"
    "  --load-state FILE       load a saved state (at most 64 MiB) through clap.state\n"
    "  --preset NAME           load one of the instrument's factory presets\n"
    "  --param ID=VALUE        set a parameter at sample 0 (repeatable)\n"
    "  --render OUT.wav        render to a 32-bit float stereo WAV file\n"
    "  --save-state FILE       save the state after the other steps\n"
    "  --rate HZ               sample rate, 1000 to 1536000 (default 48000)\n"
    "  --block N               frames per process call, 1 to 65536 (default 256)\n"
    "  --seconds S             render length (default: the last event plus 1 s)\n"
    "  --note ON:KEY:VEL:OFF   a note from ON to OFF seconds, KEY 0-127, VEL 0-1 (repeatable)\n"
    "  --midi-cc T:CC:VALUE    a MIDI controller at T seconds, CC and VALUE 0-127 (repeatable)\n"
    "  --bend T:VALUE          a pitch bend at T seconds, VALUE -1 to 1 (repeatable)\n"
    "  --tempo BPM             transport tempo, above 0 up to 10000 (default 120)\n"
    "  --playing               the transport is playing\n"
    "  --help                  print this text\n"
    "Steps run in this order: info, load-state, preset, parameters, render, save-state.\n"
    "Event times must lie within the render. Outputs are written whole or not at all.\n";

namespace {

// Bounds for parse, inclusive at both ends except the tempo, which must also be above 0.
// MAX_SECONDS applies through time_arg to event times as well as to the render length.
constexpr double MIN_RATE = 1000.0;
constexpr double MAX_RATE = 1536000.0;
constexpr std::uint32_t MAX_BLOCK = 65536;
constexpr double MAX_SECONDS = 3600.0;
constexpr double MAX_TEMPO = 10000.0;

// Keeps empty parts, so the number of parts is always the number of separators plus one and
// callers can check it exactly. "1::0.5:2" gives four parts, the second empty, which then fails as
// a number; an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// A whole decimal number, the whole text, within [lo, hi].
std::optional<std::uint64_t> integer(const std::string& text, std::int64_t lo, std::int64_t hi) {
    const auto v = tool_cli::args::whole(text);
    // The cast to unsigned below keeps the value only because lo is never negative; callers here
    // pass 0 or 1.
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

// Seconds from 0 to MAX_SECONDS, both included. The upper bound also keeps the sample counts made
// by sample_at small enough for exact arithmetic in a double.
std::optional<double> time_arg(const std::string& text) {
    auto v = real(text);
    if (!v || *v < 0.0 || *v > MAX_SECONDS) return std::nullopt;
    return v;
}

// Starts a refusal with the option and its quoted value; callers may append a reason after it.
std::string bad(const std::string& option, const std::string& value) {
    return "bad " + option + " argument " + base::quote::quoted(value);
}

// Rounds to the nearest sample instead of cutting off, so times such as 0.1 s that have no exact
// binary form still land on the intended sample. The result needs 64 bits: 3600 s at 1536000 Hz is
// 5529600000 samples. Both parse and run use this, so a note's length is judged on the same
// samples that are later sent.
std::uint64_t sample_at(double seconds, double rate) { return base::numeric::to_u64(std::round(seconds * rate)); }

// A saved state to load: a regular file the plug-in would take (it refuses more than
// clap_glue::stream::MAX_READ_BYTES), checked before reading and read no further than one
// byte past that.
base::result::Result<std::vector<std::uint8_t>> read_state_file(const std::string& path) {
    const std::string refused = bad("--load-state", path) + ": ";
    struct stat st {};
    // Follows symbolic links, so the checks below look at the target and not at the link.
    if (::stat(path.c_str(), &st) != 0) return failure(refused + std::strerror(errno));
    // On POSIX systems opening a folder for reading can succeed and fail only at the first read,
    // so it is refused here with a clear reason.
    if (S_ISDIR(st.st_mode)) return failure(refused + "is a folder");
    // The size is trusted only for a regular file; for a pipe it does not tell how much will come,
    // and the loop below does the limiting.
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > clap_glue::stream::MAX_READ_BYTES) {
        return failure(refused + "larger than 64 MiB");
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) return failure(refused + "cannot be read");
    // A pipe or a file that grows is read in pieces, never past the limit.
    std::vector<std::uint8_t> bytes;
    std::array<char, 1 << 16> piece{};
    while (f && bytes.size() <= clap_glue::stream::MAX_READ_BYTES) {
        // The last request is trimmed so that the total can reach the limit plus one byte and no
        // more. That extra byte tells a file of exactly the limit from a larger one: with a 64 MiB
        // limit, 1024 full pieces fill it and the next read asks for a single byte.
        const std::size_t want = std::min(piece.size(), clap_glue::stream::MAX_READ_BYTES + 1 - bytes.size());
        f.read(piece.data(), static_cast<std::streamsize>(want));
        // A short read at the end of the file sets the fail state but still delivers gcount()
        // bytes, so they are appended before the loop tests the stream again.
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + f.gcount());
    }
    // Only bad() means a read error here. fail() is also set by an ordinary end of file and would
    // refuse good files.
    if (f.bad()) return failure(refused + "cannot be read");
    if (bytes.size() > clap_glue::stream::MAX_READ_BYTES) return failure(refused + "larger than 64 MiB");
    return bytes;
}

// Streaming a null char pointer, or building a std::string from one, is undefined, so optional C
// strings pass through here first.
const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csv(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// Joins the names with spaces and not commas, so the result stays one CSV field without quoting.
// Names come out in table order, and bits without an entry in the table are dropped silently.
std::string flag_names(std::uint32_t flags) {
    static const std::pair<std::uint32_t, const char*> NAMES[] = {
        {abi::PARAM_IS_STEPPED, "stepped"},
        {abi::PARAM_IS_PERIODIC, "periodic"},
        {abi::PARAM_IS_HIDDEN, "hidden"},
        {abi::PARAM_IS_READONLY, "readonly"},
        {abi::PARAM_IS_BYPASS, "bypass"},
        {abi::PARAM_IS_AUTOMATABLE, "automatable"},
        {abi::PARAM_IS_MODULATABLE, "modulatable"},
        {abi::PARAM_REQUIRES_PROCESS, "requires-process"},
        {abi::PARAM_IS_ENUM, "enum"},
    };
    std::string out;
    for (const auto& [bit, name] : NAMES) {
        if ((flags & bit) == 0) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

// Seventeen significant digits are enough for any double to read back as the same value. The price
// is that 0.1 prints as 0.10000000000000001.
std::string number_text(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

// Prints one "descriptor." line per field. A null string gives an empty value, so the set of lines
// is the same for every plug-in.
void print_descriptor(const abi::PluginDescriptor& d, std::ostream& out) {
    out << "descriptor.clap_version: " << d.clap_version.major << '.' << d.clap_version.minor << '.'
        << d.clap_version.revision << '\n';
    out << "descriptor.id: " << text_or_empty(d.id) << '\n';
    out << "descriptor.name: " << text_or_empty(d.name) << '\n';
    out << "descriptor.vendor: " << text_or_empty(d.vendor) << '\n';
    out << "descriptor.url: " << text_or_empty(d.url) << '\n';
    out << "descriptor.manual_url: " << text_or_empty(d.manual_url) << '\n';
    out << "descriptor.support_url: " << text_or_empty(d.support_url) << '\n';
    out << "descriptor.version: " << text_or_empty(d.version) << '\n';
    out << "descriptor.description: " << text_or_empty(d.description) << '\n';
    out << "descriptor.features:";
    if (d.features != nullptr) {
        // The list has no count; a null pointer ends it, and the list pointer itself may be null.
        for (const char* const* f = d.features; *f != nullptr; ++f) out << ' ' << *f;
    }
    out << '\n';
}

// Prints what can be asked of a live instance: extensions, inputs before outputs, latency if there
// is one, then the parameters as CSV. The parameter count comes before the table so that a reader
// knows how many rows follow the header.
void print_instance(const session::Session& s, std::ostream& out) {
    out << "extensions:";
    for (const auto& e : s.extensions()) out << ' ' << e;
    out << '\n';
    for (bool is_input : {true, false}) {
        const auto ports = s.audio_ports(is_input);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const auto& p = ports[i].info;
            out << (is_input ? "audio_in[" : "audio_out[") << i << "]: id=" << p.id << " name=\"" << p.name
                << "\" channels=" << p.channel_count << " type=" << text_or_empty(p.port_type)
                << ((p.flags & abi::AUDIO_PORT_IS_MAIN) != 0 ? " main" : "") << '\n';
        }
        const auto notes = s.note_ports(is_input);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const auto& p = notes[i];
            out << (is_input ? "note_in[" : "note_out[") << i << "]: id=" << p.id << " name=\"" << p.name
                << "\" dialects=" << p.supported_dialects << " preferred=" << p.preferred_dialect << '\n';
        }
    }
    if (auto l = s.latency()) out << "latency: " << *l << '\n';
    const auto params = s.params();
    out << "params: " << params.size() << '\n';
    // The column order here must match the order in which the rows are written below.
    out << "id,name,module,min,max,default,flags\n";
    for (const auto& row : params) {
        const auto& i = row.info;
        out << i.id << ',' << csv(i.name) << ',' << csv(i.module) << ',' << number_text(i.min_value) << ','
            << number_text(i.max_value) << ',' << number_text(i.default_value) << ',' << flag_names(i.flags) << '\n';
    }
}

// One line of counters about what the plug-in asked of the host during the run. It goes to the
// error stream, so the results on the standard output stay easy to parse.
void print_report(const host::Host& h, std::ostream& err) {
    const host::Records r = h.records();
    int timers_active = 0;
    // The records keep timers that are no longer registered, so the active ones are counted by
    // their flag while the size of the list gives the total.
    for (const auto& t : r.timers) timers_active += t.registered ? 1 : 0;
    err << "host: log_lines=" << r.logs.size() << " rescans=" << r.rescans.size()
        << " flush_requests=" << r.flush_requests << " timers_registered=" << r.timers.size()
        << " timers_active=" << timers_active << " callback_requests=" << r.callback_requests << '\n';
}

// The factory preset of that name.
const velloquine_model::preset::FactoryPreset* factory_preset(const std::string& name) {
    for (const auto& p : lumintrope_plugin::presets::factory_presets()) {
        // Exact, case-sensitive match; the first hit wins and an unknown name gives null.
        if (p.name == name) return &p;
    }
    return nullptr;
}

// A saved state holding the preset's values: every parameter of the instrument's table,
// missing ones at their defaults, each clamped as a load clamps it. No UI pairs; the zoom
// is not finite, so the instance keeps its own.
std::vector<std::uint8_t> preset_state(const velloquine_model::preset::FactoryPreset& record) {
    using velloquine_model::preset::Preset;
    const auto parsed = Preset::parse(record.text);
    // The text belongs to the program and not to the user, so a parse failure is treated as an
    // internal error and not as a bad argument. The value is taken only after this check.
    base::error::check(parsed.ok(), "a factory preset text reads back");
    const auto values = Preset::values_for(parsed.value(), lumintrope::PARAMS);
    return velloquine_clap::state::encode(lumintrope::PARAMS, values, {}, std::numeric_limits<float>::quiet_NaN());
}

}  // namespace

// Goes from left to right and stops at the first bad argument. Repeating a single-valued option
// replaces the earlier value, while notes, parameters, controllers and bends add up in the order
// given. Nothing is opened here, so whatever needs the plug-in, such as whether a parameter id
// exists, is left to run.
base::result::Result<Options> parse(const std::vector<std::string>& args) {
    Options o;
    bool have_path = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like and moves i past it, so the loop does not
        // see it as an option: "--id --info" asks for a plug-in called "--info". Call it once per
        // option, since each call consumes another argument.
        auto value = [&]() -> base::result::Result<std::string> {
            if (i + 1 >= args.size()) return failure(a + " needs a value");
            return args[++i];
        };
        if (a == "--info") {
            o.info = true;
        } else if (a == "--playing") {
            o.playing = true;
        } else if (a == "--preset") {
            auto v = value();
            if (!v) return failure(v.message());
            // Looked up now so that run can dereference the result of the same lookup without
            // testing it.
            if (!factory_preset(v.value()))
                return failure("bad --preset argument: no factory preset named " + base::quote::quoted(v.value()));
            o.preset = v.value();
        } else if (a == "--id" || a == "--render" || a == "--save-state" || a == "--load-state") {
            auto v = value();
            if (!v) return failure(v.message());
            // An empty value would still make the optional count as set, and run would then act on
            // an empty id or path.
            if (v.value().empty()) return failure(bad(a, v.value()));
            if (a == "--id") o.plugin_id = v.value();
            if (a == "--render") o.render_path = v.value();
            if (a == "--save-state") o.save_state_path = v.value();
            if (a == "--load-state") o.load_state_path = v.value();
        } else if (a == "--rate") {
            auto v = value();
            if (!v) return failure(v.message());
            auto r = real(v.value());
            if (!r || *r < MIN_RATE || *r > MAX_RATE) return failure(bad(a, v.value()));
            o.rate = *r;
        } else if (a == "--block") {
            auto v = value();
            if (!v) return failure(v.message());
            auto b = integer(v.value(), 1, MAX_BLOCK);
            if (!b) return failure(bad(a, v.value()));
            o.block = static_cast<std::uint32_t>(*b);
        } else if (a == "--seconds") {
            auto v = value();
            if (!v) return failure(v.message());
            auto s = time_arg(v.value());
            if (!s) return failure(bad(a, v.value()));
            o.seconds = *s;
        } else if (a == "--tempo") {
            auto v = value();
            if (!v) return failure(v.message());
            auto t = real(v.value());
            if (!t || *t <= 0.0 || *t > MAX_TEMPO) return failure(bad(a, v.value()));
            o.tempo = *t;
        } else if (a == "--note") {
            auto v = value();
            if (!v) return failure(v.message());
            const auto p = split(v.value(), ':');
            // The exact count refuses both missing and extra fields. "0:60:0.8:1.5" is key 60 at
            // velocity 0.8 from 0 s to 1.5 s.
            if (p.size() != 4) return failure(bad(a, v.value()));
            auto on = time_arg(p[0]);
            auto key = integer(p[1], 0, 127);
            auto vel = real(p[2]);
            auto off = time_arg(p[3]);
            if (!on || !key || !vel || *vel < 0.0 || *vel > 1.0 || !off) return failure(bad(a, v.value()));
            // The original text is kept because the checks after the loop need it for their
            // messages.
            o.notes.push_back(NoteArg{*on, static_cast<std::int16_t>(*key), *vel, *off, v.value()});
        } else if (a == "--param") {
            auto v = value();
            if (!v) return failure(v.message());
            const auto eq = v.value().find('=');
            if (eq == std::string::npos) return failure(bad(a, v.value()));
            // The top value 0xFFFFFFFF is left out because CLAP reserves it as the invalid id.
            auto id = integer(v.value().substr(0, eq), 0, 0xFFFFFFFEu);
            // Only the first equals sign splits, so in "7=0.5=1" the value is "0.5=1", which is
            // refused as not a number.
            auto x = real(v.value().substr(eq + 1));
            if (!id || !x) return failure(bad(a, v.value()));
            o.params.emplace_back(static_cast<abi::Id>(*id), *x);
        } else if (a == "--midi-cc") {
            auto v = value();
            if (!v) return failure(v.message());
            const auto p = split(v.value(), ':');
            if (p.size() != 3) return failure(bad(a, v.value()));
            auto t = time_arg(p[0]);
            auto cc = integer(p[1], 0, 127);
            auto x = integer(p[2], 0, 127);
            if (!t || !cc || !x) return failure(bad(a, v.value()));
            o.ccs.push_back(CcArg{*t, static_cast<std::uint8_t>(*cc), static_cast<std::uint8_t>(*x)});
        } else if (a == "--bend") {
            auto v = value();
            if (!v) return failure(v.message());
            const auto p = split(v.value(), ':');
            if (p.size() != 2) return failure(bad(a, v.value()));
            auto t = time_arg(p[0]);
            auto x = real(p[1]);
            if (!t || !x || *x < -1.0 || *x > 1.0) return failure(bad(a, v.value()));
            o.bends.push_back(BendArg{*t, *x});
        } else if (!a.empty() && a[0] == '-') {
            // A plug-in file whose name starts with a dash ends up here too; given as
            // "./-name.clap" it is taken as a path.
            return failure("unknown option " + base::quote::quoted(a));
        } else if (!have_path) {
            o.plugin_path = a;
            // Kept apart from the path's text, so an empty argument also uses up the one path
            // allowed and is refused after the loop.
            have_path = true;
        } else {
            return failure("unexpected argument " + base::quote::quoted(a));
        }
    }
    // Checked once the rate and the length are known, wherever they stand on the line. A
    // note whose off is not after its on (in samples) would start after its own note-off
    // and never end; an event past the render would never be sent.
    // A note-off past the end is a note held to the end (no event is sent for it).
    for (const NoteArg& n : o.notes) {
        // Compared in samples because two different times can round to the same one: at 48000 Hz,
        // 1.000001 s and 1.000009 s both become sample 48000, and such a note is refused.
        if (sample_at(n.off, o.rate) <= sample_at(n.on, o.rate)) {
            return failure(bad("--note", n.text) + ": note length must be above 0");
        }
    }
    // Without --seconds, run derives the length from the latest event, so no event can lie beyond
    // it and there is nothing to check.
    if (o.seconds) {
        const auto beyond = [&](double t) { return t > *o.seconds; };
        const std::string why = ": beyond the render's end (--seconds " + number_text(*o.seconds) + ")";
        for (const NoteArg& n : o.notes) {
            if (beyond(n.on)) return failure(bad("--note", n.text) + why);
        }
        for (const CcArg& c : o.ccs) {
            if (beyond(c.at)) return failure("bad --midi-cc argument at " + number_text(c.at) + " s" + why);
        }
        for (const BendArg& b : o.bends) {
            if (beyond(b.at)) return failure("bad --bend argument at " + number_text(b.at) + " s" + why);
        }
    }
    if (!have_path || o.plugin_path.empty()) return failure("no plug-in path given");
    // --param is not in this list: on its own it would change an instance that is then thrown away
    // with nothing to show for it.
    if (!o.info && !o.render_path && !o.save_state_path && !o.load_state_path && !o.preset) {
        return failure("nothing to do: give --info, --render, --save-state, --load-state or --preset");
    }
    return o;
}

// Expects Options as parse makes them. Returns 0 on success, EXIT_BAD_USAGE when the arguments or
// the library do not fit, and EXIT_PLUGIN_FAILED when the instance or an output file fails. An
// early return skips every later step, the state file included.
int run(const Options& o, std::ostream& out, std::ostream& err) {
    auto fail_with = [&](int code, const std::string& message) {
        err << "lumintrope-host: " << message << '\n';
        return code;
    };

    auto opened = library::PluginLibrary::open(o.plugin_path);
    if (!opened) return fail_with(EXIT_BAD_USAGE, opened.message());
    library::PluginLibrary& lib = *opened.value();
    if (auto s = lib.init(); !s)
        return fail_with(EXIT_BAD_USAGE, base::quote::quoted(o.plugin_path) + ": " + s.message());
    const abi::PluginFactory* factory = lib.plugin_factory();
    // All three functions are tested up front, although create_plugin is not called in this
    // function.
    if (factory == nullptr || factory->get_plugin_count == nullptr || factory->get_plugin_descriptor == nullptr ||
        factory->create_plugin == nullptr) {
        return fail_with(EXIT_BAD_USAGE,
                         base::quote::quoted(o.plugin_path) + " is not a CLAP plug-in: it has no plug-in factory");
    }
    const std::uint32_t count = factory->get_plugin_count(factory);
    const abi::PluginDescriptor* first = count > 0 ? factory->get_plugin_descriptor(factory, 0) : nullptr;
    // With an explicit --id the run goes on even without a first descriptor, and creating the
    // session decides. Without one, first is known to be non-null below this point.
    if (first == nullptr && !o.plugin_id) {
        return fail_with(EXIT_BAD_USAGE, base::quote::quoted(o.plugin_path) + " offers no plug-in");
    }
    const std::string id = o.plugin_id ? *o.plugin_id : text_or_empty(first->id);

    // Log lines are echoed once the arguments are known to be good, so that a refusal
    // stays one line.
    host::Host host;

    // Printed before an instance is created, so the library's description still comes out when
    // creation fails.
    if (o.info) {
        const auto& v = lib.entry().clap_version;
        out << "file: " << lib.path() << '\n';
        out << "entry.clap_version: " << v.major << '.' << v.minor << '.' << v.revision << '\n';
        out << "factory: " << abi::PLUGIN_FACTORY_ID << '\n';
        out << "plugins: " << count << '\n';
        for (std::uint32_t i = 0; i < count; ++i) {
            // A null descriptor is skipped, so fewer blocks than the printed count may follow.
            if (const auto* d = factory->get_plugin_descriptor(factory, i)) print_descriptor(*d, out);
        }
    }

    // Declared after the library and the host it is given. Locals are destroyed in reverse order,
    // so the session goes first while both still exist; keep these declarations in this order.
    auto created = session::Session::create(lib, host, id);
    if (!created) {
        // When information is all that was asked for, a plug-in that cannot be created is a
        // finding to print and the run succeeds. If any other step was requested, it is a failure.
        if (o.info && !o.render_path && !o.save_state_path && !o.load_state_path && !o.preset) {
            out << "instance: none (" << created.message() << ")\n";
            return 0;
        }
        // Echoing is still off here, so the collected lines are printed now; they may explain why
        // creation failed.
        for (const auto& line : host.records().logs) {
            err << "log[" << host::severity_name(line.severity) << "]: " << line.message << '\n';
        }
        return fail_with(EXIT_PLUGIN_FAILED, created.message());
    }
    session::Session& s = *created.value();
    if (o.info) {
        out << "instance: " << id << '\n';
        print_instance(s, out);
    }

    // Parameter ids must name parameters of this plug-in.
    std::set<abi::Id> known;
    for (const auto& row : s.params()) known.insert(row.info.id);
    // Built once and used in one of two ways: as events of the render, or flushed directly when
    // there is no render.
    std::vector<session::Scheduled> params;
    for (const auto& [pid, value] : o.params) {
        if (known.count(pid) == 0)
            return fail_with(EXIT_BAD_USAGE, "bad --param argument: no parameter " + std::to_string(pid));
        session::Scheduled e;
        e.kind = session::Scheduled::Kind::Param;
        e.param_id = pid;
        e.value = value;
        params.push_back(e);
    }

    // Replays what was logged so far before live echoing begins, so the lines appear in the order
    // they were logged.
    for (const auto& line : host.records().logs) {
        err << "log[" << host::severity_name(line.severity) << "]: " << line.message << '\n';
    }
    host.set_echo_logs(true);

    // Opened before any work, so a state that could not be saved stops the run before
    // the render writes its file.
    std::optional<base::out_file::OutFile> state_file;
    if (o.save_state_path) {
        auto opened = base::out_file::OutFile::create(*o.save_state_path);
        if (!opened) return fail_with(EXIT_PLUGIN_FAILED, opened.message());
        state_file.emplace(std::move(opened.value()));
    }

    // Comes before the preset, whose state holds every parameter of the instrument's table. With
    // both options given, the preset's parameter values therefore replace the loaded ones.
    if (o.load_state_path) {
        auto bytes = read_state_file(*o.load_state_path);
        if (!bytes) return fail_with(EXIT_BAD_USAGE, bytes.message());
        if (auto st = s.load_state(bytes.value()); !st) return fail_with(EXIT_PLUGIN_FAILED, st.message());
    }

    if (o.preset) {
        // parse accepted the name only after this lookup had found it, so the pointer is not null.
        if (auto st = s.load_state(preset_state(*factory_preset(*o.preset))); !st)
            return fail_with(EXIT_PLUGIN_FAILED, "--preset " + base::quote::quoted(*o.preset) + ": " + st.message());
    }

    if (o.render_path) {
        session::RenderSpec spec;
        spec.rate = o.rate;
        spec.block = o.block;
        spec.tempo = o.tempo;
        spec.playing = o.playing;
        // Events are gathered kind by kind: parameters, then notes as on and off pairs, then
        // controllers, then bends. The list handed to render is therefore not sorted by time.
        spec.events = params;
        // The latest event time in seconds, used for the default length.
        double last = 0.0;
        std::int32_t note_id = 0;
        for (const NoteArg& n : o.notes) {
            session::Scheduled on;
            on.kind = session::Scheduled::Kind::NoteOn;
            on.at = sample_at(n.on, o.rate);
            on.key = n.key;
            on.value = n.velocity;
            // Each note gets its own id, which its note-off inherits through the copy below.
            // Overlapping notes on the same key can thus be told apart.
            on.note_id = note_id++;
            session::Scheduled off = on;
            off.kind = session::Scheduled::Kind::NoteOff;
            off.at = sample_at(n.off, o.rate);
            spec.events.push_back(on);
            spec.events.push_back(off);
            // The off time is enough, because parse has made sure that it comes after the on time.
            last = std::max(last, n.off);
        }
        for (const CcArg& c : o.ccs) {
            session::Scheduled e;
            e.kind = session::Scheduled::Kind::Midi;
            e.at = sample_at(c.at, o.rate);
            // The MIDI status byte for a control change on the first channel; the bend below uses
            // 0xE0 on the same channel.
            e.midi[0] = 0xB0;
            e.midi[1] = c.cc;
            e.midi[2] = c.value;
            spec.events.push_back(e);
            last = std::max(last, c.at);
        }
        for (const BendArg& b : o.bends) {
            // -1..1 onto the 14-bit bend, 8192 the centre; +1 reaches the top, 16383.
            const double raw = std::round(8192.0 + b.value * 8192.0);
            const std::uint32_t v = std::min<std::uint32_t>(base::numeric::to_u32(raw), 16383);
            session::Scheduled e;
            e.kind = session::Scheduled::Kind::Midi;
            e.at = sample_at(b.at, o.rate);
            e.midi[0] = 0xE0;
            // MIDI sends the low seven bits first, then the high seven. The centre 8192 becomes 0
            // and 64, a bend of 0.5 is 12288 and becomes 0 and 96, and the top 16383 becomes 127
            // and 127.
            e.midi[1] = static_cast<std::uint8_t>(v & 0x7F);
            e.midi[2] = static_cast<std::uint8_t>(v >> 7);
            spec.events.push_back(e);
            last = std::max(last, b.at);
        }
        // One second is left after the last event for the sound to die away. A last note-off at
        // 1.5 s gives 2.5 s, or 120000 frames at 48000 Hz; with no events the render lasts 1 s.
        const double seconds = o.seconds ? *o.seconds : last + 1.0;
        spec.frames = sample_at(seconds, o.rate);
        // The WAV file gets a whole-number rate, while the plug-in runs at the exact one: 44100.5
        // is written as 44101.
        const auto rate = base::numeric::to_u32(std::round(o.rate));
        // The file's size limit is known before a single block is rendered.
        if (auto fits = base::wav::check_stereo(spec.frames, rate); !fits) {
            // Names --seconds only if the user gave it; a derived length is reported as the render
            // itself.
            const std::string what = o.seconds ? bad("--seconds", number_text(*o.seconds)) : "the render";
            return fail_with(EXIT_BAD_USAGE, what + ": " + fits.message() + " at this rate");
        }

        // Blocks go to the file as they come; the file appears only once it is complete.
        auto writer = base::wav::StereoWriter::create(*o.render_path, spec.frames, rate);
        if (!writer) return fail_with(EXIT_PLUGIN_FAILED, writer.message());
        std::optional<std::string> write_error;
        wav::LevelMeter meter;
        // Returning false tells render that the block could not be written. The callback can hand
        // back only a bool, so the message is kept in write_error outside it.
        auto rendered = s.render(spec, [&](std::span<const float> left, std::span<const float> right) {
            meter.add(left, right);
            if (auto w = writer.value().write(left, right); !w) {
                write_error = w.message();
                return false;
            }
            return true;
        });
        if (!rendered) return fail_with(EXIT_PLUGIN_FAILED, rendered.message());
        // Tested before the frame count, since a render cut short by a write error could otherwise
        // be blamed on the plug-in.
        if (write_error) return fail_with(EXIT_PLUGIN_FAILED, *write_error);
        const session::Rendered& r = rendered.value();
        if (r.frames != spec.frames) return fail_with(EXIT_PLUGIN_FAILED, "the plug-in refused to start processing");
        // Finishing comes before the check for failed blocks, so a render with silent gaps still
        // leaves a complete file, though the run ends in failure.
        if (auto w = writer.value().finish(); !w) return fail_with(EXIT_PLUGIN_FAILED, w.message());
        if (r.failed_blocks > 0) {
            print_report(host, err);
            return fail_with(EXIT_PLUGIN_FAILED,
                             "the plug-in failed " + std::to_string(r.failed_blocks) + " blocks (written silent)");
        }
        out << "frames=" << r.frames << " rate=" << rate << " output_events=" << r.output_events << '\n';
        out << wav::levels_line(meter.levels()) << '\n';
    } else if (!params.empty()) {
        // Without a render no process call carries the parameter events, so they are flushed
        // directly. Otherwise a state saved below would lack them.
        if (auto st = s.flush_params(params); !st) return fail_with(EXIT_PLUGIN_FAILED, st.message());
    }

    if (o.save_state_path) {
        auto blob = s.save_state();
        if (!blob) return fail_with(EXIT_PLUGIN_FAILED, blob.message());
        // state_file is filled whenever save_state_path is set, so it holds a value here. The
        // commit happens only after a full write, and one message covers a failure of either.
        auto written = state_file->write(blob.value());
        if (written) written = state_file->commit();
        if (!written) return fail_with(EXIT_PLUGIN_FAILED, written.message());
    }
    print_report(host, err);
    return 0;
}

// Prints the help to the standard output with code 0 when asked for, but to the error stream with
// a usage error when there are no arguments at all.
int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        if (args.empty()) {
            std::cerr << USAGE;
            return EXIT_BAD_USAGE;
        }
        // Searched for before parsing, so --help works even beside arguments that parse would
        // refuse, and also where it stands as another option's value.
        for (const std::string& a : args) {
            if (a == "--help") {
                std::cout << USAGE;
                return 0;
            }
        }
        auto options = parse(args);
        if (!options) {
            std::cerr << "lumintrope-host: " << options.message() << '\n';
            return EXIT_BAD_USAGE;
        }
        return run(options.value(), std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        // Running out of memory anywhere in parse or run ends here. The message is a plain
        // literal, so no string has to be built for it.
        std::cerr << "lumintrope-host: out of memory\n";
        return EXIT_PLUGIN_FAILED;
    }
}

}  // namespace lumintrope_host::cli
