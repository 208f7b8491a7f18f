/*
 * Opens a CLAP plug-in's editor inside a host window on X11 and drives it by commands from a
 * script or from standard input. The arguments are parsed first, and a script is parsed whole
 * before the plug-in is started, so a bad line in it stops the run early. Each command then goes
 * through one runner, which calls the embedder, prints the answer and says whether to go on. A
 * failed command is reported and remembered for the exit status but doesn't end the run; quitting,
 * a closed editor or a lost X server does.
 */
#include "lumintrope_embed/cli.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>

#include "tool_cli/args.hpp"
#include "velloquine_core/draw.hpp"

namespace lumintrope_embed::cli {

using base::result::failure;
using Kind = Command::Kind;

// Printed for --help and handed over with a refused argument. The names are matched separately in
// parse and parse_command, so change them together.
const char* const USAGE =
    "usage: lumintrope-embed PLUGIN.clap [options]\n"
    "  --script FILE    run the commands in FILE, then quit (default: read them as typed)\n"
    "  --scale S        hand the plug-in this display scale before asking its size\n"
    "  --no-fd          offer no posix-fd-support\n"
    "  --no-timer       offer no timer-support\n"
    "  --refuse-fd      offer posix-fd-support but refuse every fd\n"
    "  --refuse-timer   offer timer-support but refuse every timer\n"
    "  --idle-cpu S     once open, report the process's CPU time over S idle seconds\n"
    "  --help           print this text\n"
    "Commands, one a line: wait MS, size W H (the user drags the editor area to W x H),\n"
    "scale S, hide, show, close, open, param ID, set ID V (automation through a flush),\n"
    "shot FILE.png (the whole window), editor-shot FILE.png, destroy-window (the host's\n"
    "window under the editor), quit. The editor's window id is printed once it opens.\n"
    "Drops onto the editor at X Y (its device pixels), the host being the drag's source:\n"
    "drop X Y PATH... (the files, as a file manager drags them), drop-uri X Y URI... (a\n"
    "uri-list of these URIs as they are), drop-text X Y TEXT... (plain text only); each\n"
    "prints what the editor answered.\n";

namespace {

constexpr const char* TOOL = "lumintrope-embed";
// How long the plug-in's fds are still served after the X server went away.
constexpr auto AFTER_LOSS = std::chrono::seconds(1);

// Splits at any run of whitespace and has no quoting: a path with a space in it becomes two words.
// No word is ever empty, which parse_command relies on when it looks at the first character.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// User and system time of the whole process, all threads included, so the plug-in's own threads
// count too.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void print_open(embed::Embedder& e) {
    std::printf("editor window 0x%08" PRIx32 " %" PRIu32 " x %" PRIu32 "\n", e.editor_window(), e.editor_size().width,
                e.editor_size().height);
    // Output to a pipe is buffered in blocks; without the flush, a program driving this tool could
    // wait for the window id without getting it.
    std::fflush(stdout);
}

// Lines from a file descriptor as they come, without the buffering that would hide a
// ready line from poll.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // Reads what is there; false at the end of input.
    bool fill() {
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // An interrupted or empty read isn't the end of input, so the caller goes on. Other errors
        // count as the end.
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        if (n == 0) {
            // A last line without a newline is still a line. It is queued although the result is
            // false, so the caller must empty the queue once more before it stops.
            if (!pending_.empty()) lines_.push_back(std::exchange(pending_, {}));
            return false;
        }
        // A line may be spread over several reads: "hide\nsh" followed by "ow\n" gives "hide" at
        // once and "show" after the second read.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                lines_.push_back(std::exchange(pending_, {}));
            } else {
                pending_ += buffer[i];
            }
        }
        return true;
    }
    std::optional<std::string> next() {
        if (lines_.empty()) return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.erase(lines_.begin());
        return line;
    }

private:
    int fd_;
    std::string pending_;
    std::vector<std::string> lines_;
};

// Quit and XLost both end the run; XLost also brings the report on the plug-in's fds.
enum class Outcome { Go, Quit, XLost };

class Runner {
public:
    // Keeps a reference, so the embedder must outlive the runner.
    explicit Runner(embed::Embedder& e) : e_(e) {}

    Outcome run(const Command& c) {
        switch (c.kind) {
            case Kind::Wait: return served(e_.serve_for(std::chrono::milliseconds(static_cast<std::int64_t>(c.a))));
            case Kind::Size: {
                auto size = e_.user_resize(static_cast<std::uint32_t>(c.a), static_cast<std::uint32_t>(c.b));
                if (!size.ok()) return failed(size.message());
                // Prints the size the embedder hands back, which needn't be the one asked for.
                std::printf("size %" PRIu32 " %" PRIu32 "\n", size.value().width, size.value().height);
                break;
            }
            case Kind::Scale: {
                auto size = e_.set_scale(c.a);
                if (!size.ok()) return failed(size.message());
                std::printf("size %" PRIu32 " %" PRIu32 "\n", size.value().width, size.value().height);
                break;
            }
            case Kind::Hide:
                if (!e_.hide()) return failed("hide refused");
                break;
            case Kind::Show:
                if (!e_.show()) return failed("show refused");
                break;
            case Kind::Close: {
                e_.close();
                // Read after the close, so the counts show what the plug-in left registered. The
                // records also hold timers no longer registered, hence the test of each one.
                const auto records = e_.host().records();
                std::size_t timers = 0;
                for (const auto& t : records.timers) timers += t.registered ? 1 : 0;
                std::printf("closed: %zu fds and %zu timers registered, %zu editor windows\n",
                            e_.host().watched_fds().size(), timers, e_.holder_children().size());
                break;
            }
            case Kind::Open: {
                if (auto opened = e_.open(); !opened.ok()) return failed(opened.message());
                print_open(e_);
                break;
            }
            case Kind::Param: {
                const auto value = e_.param(static_cast<clap_glue::abi::Id>(c.a));
                if (!value) return failed("no parameter " + std::to_string(static_cast<std::uint32_t>(c.a)));
                // Nine significant digits are enough to tell any two different floats apart.
                std::printf("param %" PRIu32 " %.9g\n", static_cast<std::uint32_t>(c.a), *value);
                break;
            }
            case Kind::Set: {
                if (auto set = e_.set_param(static_cast<clap_glue::abi::Id>(c.a), c.b); !set.ok())
                    return failed(set.message());
                break;
            }
            case Kind::Shot:
            case Kind::EditorShot: {
                auto shot = c.kind == Kind::Shot ? e_.grab_top() : e_.grab_editor();
                if (!shot.ok()) return failed(shot.message());
                // The line below is printed only once the file is written, so whoever reads it can
                // open the picture straight away.
                if (auto written = velloquine_core::draw::write_png(shot.value(), c.path); !written.ok())
                    return failed(written.message());
                std::printf("%s %s %" PRIu32 " x %" PRIu32 "\n", c.kind == Kind::Shot ? "shot" : "editor-shot",
                            c.path.c_str(), shot.value().width(), shot.value().height());
                break;
            }
            case Kind::DestroyWindow: e_.destroy_holder(); break;
            case Kind::Drop:
            case Kind::DropUri:
            case Kind::DropText: {
                drag::Offer offer;
                if (c.kind == Kind::DropText) {
                    offer.type = "text/plain";
                    // Joins the words with single spaces, so longer gaps in the typed text are not
                    // kept.
                    for (const std::string& word : c.items) offer.data += (offer.data.empty() ? "" : " ") + word;
                } else {
                    offer.type = "text/uri-list";
                    // Paths have to be turned into URIs first; drop-uri passes on URIs the user
                    // wrote, so that odd ones can be tried too.
                    offer.data = c.kind == Kind::Drop ? drag::uri_list(c.items) : drag::uri_list_of_uris(c.items);
                }
                auto dropped =
                    e_.drop(static_cast<std::int32_t>(c.a), static_cast<std::int32_t>(c.b), std::move(offer));
                if (!dropped.ok()) return failed(dropped.message());
                std::printf("drop: %s\n", drag::describe(dropped.value()).c_str());
                break;
            }
            case Kind::Quit: return Outcome::Quit;
        }
        // Sends out the answer before the next command, which may wait for a long time.
        std::fflush(stdout);
        return Outcome::Go;
    }

    // Also used outside run, for the idle spell and the wait for input. Whatever is neither a lost
    // server nor a closed editor, such as time running out, means go on.
    Outcome served(embed::Served s) {
        if (s == embed::Served::XLost) return Outcome::XLost;
        if (s == embed::Served::Closed) return Outcome::Quit;
        return Outcome::Go;
    }

    bool any_failed() const { return failed_; }

private:
    // Returns Go on purpose: later commands still run, and any_failed turns the exit status into a
    // failure at the end.
    Outcome failed(const std::string& why) {
        std::fprintf(stderr, "%s: %s\n", TOOL, why.c_str());
        failed_ = true;
        return Outcome::Go;
    }

    embed::Embedder& e_;
    bool failed_ = false;
};

// The plug-in's fds a moment longer, then what each had since the loss.
void after_loss(embed::Embedder& e) {
    std::printf("the X server went away\n");
    e.serve_for(std::chrono::duration_cast<std::chrono::milliseconds>(AFTER_LOSS));
    // Goes through every fd that was ever called, so one that went quiet after the loss is listed
    // with 0 rather than left out.
    for (const auto& [fd, calls] : e.fd_calls()) {
        const auto after = e.fd_calls_after_loss().find(fd);
        std::printf("fd %d: %d on_fd calls after the loss\n", fd,
                    after == e.fd_calls_after_loss().end() ? 0 : after->second);
    }
    std::fflush(stdout);
}

// Failing to start the plug-in or to open its editor ends the run at once, as no command could
// work without them.
int run(const CliOptions& o, const std::vector<Command>& script) {
    auto started = embed::Embedder::start(o.embed);
    if (!started.ok()) {
        std::fprintf(stderr, "%s: %s\n", TOOL, started.message().c_str());
        return EXIT_FAILED;
    }
    embed::Embedder& e = *started.value();
    if (auto opened = e.open(); !opened.ok()) {
        std::fprintf(stderr, "%s: %s\n", TOOL, opened.message().c_str());
        return EXIT_FAILED;
    }
    print_open(e);
    Runner runner(e);
    Outcome outcome = Outcome::Go;

    if (o.idle_cpu) {
        const double before = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        // Seconds to milliseconds: 0.5 becomes 500. The outcome is kept, so a window closed during
        // this spell stops the commands below from running.
        outcome = runner.served(e.serve_for(std::chrono::milliseconds(static_cast<std::int64_t>(*o.idle_cpu * 1000))));
        // The time really spent, since serving can end early. As an example, 0.03 s of CPU time
        // over 3 s prints 1.00 %.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("idle cpu: %.2f %% of a core over %.1f s\n", 100.0 * (cpu_seconds() - before) / wall, wall);
        std::fflush(stdout);
    }

    if (o.script) {
        for (std::size_t i = 0; i < script.size() && outcome == Outcome::Go; ++i) outcome = runner.run(script[i]);
    } else {
        // Reads the descriptor directly, not through stdin's buffer, as the same descriptor is
        // also watched while the editor is served.
        LineReader reader(STDIN_FILENO);
        bool more = true;
        while (outcome == Outcome::Go) {
            // Runs every complete line already read before waiting again. Those lines have left
            // the descriptor, so waiting first would hold them back until more input came.
            while (auto line = reader.next()) {
                auto command = parse_command(*line);
                if (!command.ok()) {
                    // A mistyped line only gets a message; the session goes on and the exit status
                    // is unaffected.
                    std::fprintf(stderr, "%s: %s\n", TOOL, command.message().c_str());
                } else if (command.value()) {
                    outcome = runner.run(*command.value());
                    if (outcome != Outcome::Go) break;
                }
            }
            // Checked after the queue is emptied, so a last line without a newline still runs
            // before the end of input stops the loop.
            if (outcome != Outcome::Go || !more) break;
            const embed::Served s =
                e.serve_until(std::chrono::steady_clock::now() + std::chrono::hours(24), STDIN_FILENO);
            if (s == embed::Served::Input) {
                more = reader.fill();
            } else {
                outcome = runner.served(s);
            }
        }
    }
    // Comes before the close, because the report needs the plug-in's editor still being served.
    if (outcome == Outcome::XLost) after_loss(e);
    e.close();
    return runner.any_failed() ? EXIT_FAILED : 0;
}

}  // namespace

// Gives one of three results: a command, an empty optional for a blank or comment line, or a
// failure with the text to show.
base::result::Result<std::optional<Command>> parse_command(const std::string& line) {
    const auto w = words(line);
    // Only a line that starts with # is a comment. "wait 5 # x" has three arguments and is
    // refused.
    if (w.empty() || w[0][0] == '#') return std::optional<Command>();
    const std::string& name = w[0];
    Command c;
    // Counts the arguments without the name, so "size 640 480" passes want(2). Each branch calls
    // it before it reads w[1] or w[2], which might not exist otherwise.
    auto want = [&](std::size_t n) -> base::result::Status {
        if (w.size() != n + 1) return failure(name + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
        return base::result::ok();
    };
    try {
        if (name == "wait") {
            if (auto s = want(1); !s.ok()) return failure(s.message());
            c.kind = Kind::Wait;
            // At most one day, 86400000 ms. A double holds this and every 32-bit whole number
            // exactly, so the casts back in Runner lose nothing.
            c.a = static_cast<double>(tool_cli::args::whole(name, w[1], 0, 24 * 3600 * 1000));
        } else if (name == "size") {
            if (auto s = want(2); !s.ok()) return failure(s.message());
            c.kind = Kind::Size;
            c.a = static_cast<double>(tool_cli::args::whole(name, w[1], 1, 16384));
            c.b = static_cast<double>(tool_cli::args::whole(name, w[2], 1, 16384));
        } else if (name == "scale") {
            if (auto s = want(1); !s.ok()) return failure(s.message());
            c.kind = Kind::Scale;
            c.a = tool_cli::args::real(name, w[1]);
        } else if (name == "param" || name == "set") {
            if (auto s = want(name == "set" ? 2 : 1); !s.ok()) return failure(s.message());
            c.kind = name == "set" ? Kind::Set : Kind::Param;
            // The top value is left out because 4294967295 is CLAP's invalid id.
            c.a = static_cast<double>(
                tool_cli::args::whole(name, w[1], 0, std::numeric_limits<std::uint32_t>::max() - 1));
            if (name == "set") c.b = tool_cli::args::real(name, w[2]);
        } else if (name == "drop" || name == "drop-uri" || name == "drop-text") {
            // The name, X, Y and one item make four words; there is no upper limit, so want
            // doesn't fit here.
            if (w.size() < 4) return failure(name + " takes X, Y and at least one item");
            c.kind = name == "drop" ? Kind::Drop : name == "drop-uri" ? Kind::DropUri : Kind::DropText;
            c.a = static_cast<double>(tool_cli::args::whole(name, w[1], 0, 32767));
            c.b = static_cast<double>(tool_cli::args::whole(name, w[2], 0, 32767));
            c.items.assign(w.begin() + 3, w.end());
        } else if (name == "shot" || name == "editor-shot") {
            if (auto s = want(1); !s.ok()) return failure(s.message());
            c.kind = name == "shot" ? Kind::Shot : Kind::EditorShot;
            c.path = w[1];
        } else {
            // Commands without arguments. A new one needs its row here, its case in Runner::run
            // and its word in the usage text.
            static const std::pair<const char*, Kind> BARE[] = {
                {"hide", Kind::Hide}, {"show", Kind::Show}, {"close", Kind::Close},
                {"open", Kind::Open}, {"quit", Kind::Quit}, {"destroy-window", Kind::DestroyWindow}};
            bool known = false;
            for (const auto& [word, kind] : BARE) {
                if (name == word) {
                    if (auto s = want(0); !s.ok()) return failure(s.message());
                    c.kind = kind;
                    known = true;
                }
            }
            if (!known) return failure("unknown command: " + name);
        }
    } catch (const tool_cli::args::Refusal& r) {
        return failure(r.line);
    }
    return std::optional<Command>(c);
}

base::result::Result<CliOptions> parse(const std::vector<std::string>& args) {
    CliOptions o;
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Steps i past the value, so the loop doesn't read it again as an option. The next
            // argument is taken whatever it looks like, and a missing one is refused under the
            // option's name.
            auto value = [&]() -> std::string {
                if (i + 1 >= args.size()) tool_cli::args::refuse(a, "needs a value");
                return args[++i];
            };
            if (a == "--script") {
                o.script = value();
            } else if (a == "--scale") {
                const double s = tool_cli::args::real(a, value());
                // Written as a negation so that NaN, which compares false with everything, is
                // refused as well.
                if (!(s > 0.0)) tool_cli::args::refuse(a, "not above 0");
                o.embed.scale = s;
            } else if (a == "--idle-cpu") {
                const double s = tool_cli::args::real(a, value());
                if (!(s > 0.0) || s > 3600.0) tool_cli::args::refuse(a, "out of range, above 0 to 3600");
                o.idle_cpu = s;
            } else if (a == "--no-fd") {
                // The offer flags hide an extension from the plug-in altogether; the grant flags
                // below leave it visible but turn down each request.
                o.embed.offer_fds = false;
            } else if (a == "--no-timer") {
                o.embed.offer_timer = false;
            } else if (a == "--refuse-fd") {
                o.embed.grant_fds = false;
            } else if (a == "--refuse-timer") {
                o.embed.grant_timer = false;
            } else if (!a.empty() && a[0] == '-') {
                // Tested after all known options and before the plug-in path, so a mistyped option
                // isn't taken for a file name.
                tool_cli::args::refuse(a, "unknown option");
            } else if (o.embed.clap_path.empty()) {
                o.embed.clap_path = a;
            } else {
                tool_cli::args::refuse(a, "a second plug-in");
            }
        }
        if (o.embed.clap_path.empty()) tool_cli::args::refuse("PLUGIN.clap", "missing");
        std::error_code ec;
        // The error-code form doesn't throw: a path that can't be examined gives false and is
        // refused like a missing file. A folder is refused too.
        if (!std::filesystem::is_regular_file(o.embed.clap_path, ec))
            tool_cli::args::refuse(o.embed.clap_path, "no such plug-in file");
    } catch (const tool_cli::args::Refusal& r) {
        return failure(r.line);
    }
    return o;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Looked for before anything is parsed, so --help works next to wrong arguments and even where
    // an option would take it as its value.
    for (const std::string& a : args) {
        if (a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
    }
    auto parsed = parse(args);
    if (!parsed.ok()) return tool_cli::args::report(TOOL, tool_cli::args::Refusal{parsed.message()}, USAGE);
    std::vector<Command> script;
    if (parsed.value().script) {
        try {
            const std::string text = tool_cli::args::read_input("--script", *parsed.value().script);
            std::istringstream in(text);
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                // Counts blank and comment lines too, so the number in a refusal matches what a
                // text editor shows.
                ++number;
                auto command = parse_command(line);
                if (!command.ok())
                    tool_cli::args::refuse("--script", "line " + std::to_string(number) + ": " + command.message());
                if (command.value()) script.push_back(*command.value());
            }
        } catch (const tool_cli::args::Refusal& r) {
            // Reported without the usage text, unlike a wrong argument: the fault lies in the
            // script, and the message names its line.
            return tool_cli::args::report(TOOL, r);
        }
    }
    return run(parsed.value(), script);
}

}  // namespace lumintrope_embed::cli
