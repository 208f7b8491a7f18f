// Replays a script of timed raw inputs over the demo faceplate through the gesture
// recogniser and prints the control events it makes, so that gestures can be checked by
// reading (and diffing) a transcript.
//
//   velloquine-replay [SCRIPT | -] [--bind [--render DIR]] [--list] [--hitmap OUT.png [--pages P,Q...]] [--scale S]
//   velloquine-replay --help
//
// SCRIPT holds one input per line (the format is in velloquine_replay/script.hpp); "-"
// reads standard input. --bind hands the control events on to the demo's bindings over a
// small parameter table and adds what they did to the transcript (velloquine_replay/bind.hpp).
// --render DIR then draws the faceplate through the compositor at device scale S: the
// whole first frame as DIR/frame_000.png, and after every step only its damage into the
// same frame, written as DIR/frame_NNN.png, with the drawn rectangles in the transcript. --list prints the demo's
// controls (id, kind, name, rectangle, page) first, for whoever writes a script. --hitmap writes the faceplate at
// device scale S (default 1) with every control's hit area tinted in a colour from its id, for the shown pages P, Q...
// of the page groups (default: page 0 of every group).
//
// The arguments and the whole script are checked before anything is printed or written: a
// refused argument or script line ("line N: ...") gives one line naming it and exit status
// 2, with nothing made (a wrong invocation, nothing to do included, adds the usage); a
// file that cannot be written gives one line and status 1. --help prints every option to
// standard output (status 0).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/quote.hpp"
#include "tool_cli/args.hpp"
#include "velloquine_core_testing/demo_layout.hpp"
#include "velloquine_replay/bind.hpp"
#include "velloquine_replay/hitmap.hpp"
#include "velloquine_replay/render.hpp"
#include "velloquine_replay/replay.hpp"

namespace {

constexpr std::string_view TOOL = "velloquine-replay";
constexpr int EXIT_FAILED = 1;
constexpr float MAX_RENDER_SCALE = 16.0f;
// Standard input is read whole, as a file is, and held to the same size.
constexpr std::size_t MAX_SCRIPT = std::size_t{64} << 20;

constexpr const char* USAGE =
    "usage: velloquine-replay [SCRIPT | -] [--bind [--render DIR]] [--list] [--hitmap OUT.png [--pages P,Q...]]"
    " [--scale S]\n";

constexpr const char* HELP =
    "Replays timed raw inputs over the demo faceplate and prints the control events the\n"
    "gesture recogniser makes. The arguments and the whole script are checked first: a\n"
    "refused argument or script line gives one line naming it and exit status 2, and\n"
    "nothing is printed or written.\n"
    "  SCRIPT | -         the inputs, one a line (velloquine_replay/script.hpp); - reads standard input\n"
    "  --bind             also hand the control events to the demo's bindings and print what they did\n"
    "  --render DIR       with --bind: draw every step at --scale into DIR/frame_NNN.png and list\n"
    "                     the rectangles drawn\n"
    "  --list             print the demo's controls (id, kind, name, rectangle, page) first\n"
    "  --hitmap OUT.png   write the faceplate with every control's hit area tinted by its id\n"
    "  --pages P,Q...     for --hitmap: the shown page of each page group (default: page 0 of each)\n"
    "  --scale S          device scale for --render (above 0 up to 16) and --hitmap (default 1)\n"
    "  --help             print this text\n";

// What stops a sound run: a file that cannot be written or a frame that cannot be had.
struct Failed {
    std::string why;
};

// A wrong invocation, as against a bad value: its line is followed by the usage.
struct Misuse {
    std::string line;
};
[[noreturn]] void misuse(std::string line) { throw Misuse{std::move(line)}; }

void list(const velloquine_core::layout::Layout& layout) {
    for (const auto& c : layout.controls) {
        std::cout << c.id << ' ' << c.kind.name() << ' ' << c.name << ' ' << c.rect.x << ',' << c.rect.y << ','
                  << c.rect.w << ',' << c.rect.h;
        if (!c.kind.group.empty()) std::cout << " group=" << c.kind.group << ':' << c.kind.option;
        if (c.page) std::cout << " page=" << c.page->group << ':' << c.page->page;
        std::cout << '\n';
    }
}

// "P,Q,...": the shown page of every group in order, each a page the group has.
std::vector<std::uint16_t> pages(std::string_view text, const velloquine_core::layout::Layout& layout) {
    const auto& groups = layout.page_groups;
    std::vector<std::uint16_t> out;
    for (std::string_view rest = text;;) {
        const std::size_t comma = rest.find(',');
        const auto page = tool_cli::args::whole(rest.substr(0, comma));
        if (!page || *page < 0) tool_cli::args::refuse("--pages", "not a list of pages: " + base::quote::quoted(text));
        if (out.size() == groups.size()) {
            tool_cli::args::refuse("--pages", "more pages than the " + std::to_string(groups.size()) +
                                                  " page groups: " + base::quote::quoted(text));
        }
        if (static_cast<std::uint64_t>(*page) >= groups[out.size()].pages.size()) {
            tool_cli::args::refuse("--pages", "page group " + std::string(groups[out.size()].name) + " has no page " +
                                                  std::to_string(*page) + ": " + base::quote::quoted(text));
        }
        out.push_back(static_cast<std::uint16_t>(*page));
        if (comma == std::string_view::npos) return out;
        rest = rest.substr(comma + 1);
    }
}

// Renders one step (the first: the whole frame), lists what it drew and writes the frame.
base::result::Status frame(velloquine_replay::render::Renderer& renderer,
                           const velloquine_replay::bind::Session& session,
                           const velloquine_replay::bind::StepReport& report, const std::string& dir) {
    const auto& drawn = report.step == 0 ? renderer.first(session) : renderer.step(session, report);
    std::cout << "  drawn";
    if (drawn.empty()) std::cout << " nothing";
    for (const auto& r : drawn) std::cout << ' ' << r.x << ',' << r.y << ',' << r.w << ',' << r.h;
    std::cout << '\n';
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03zu.png", report.step);
    const std::string path = (std::filesystem::path(dir) / name).string();
    const auto written = velloquine_core::draw::write_png(renderer.frame(), path);
    if (!written) return base::result::failure("cannot write " + base::quote::quoted(path) + ": " + written.message());
    return base::result::ok();
}

struct Options {
    std::optional<std::string> script;
    bool list = false;
    bool bind = false;
    std::optional<std::string> hitmap;
    std::optional<std::string> render;
    std::vector<std::uint16_t> shown;
    float scale = 1.0f;
};

// Throws Misuse for a wrong invocation and tool_cli's Refusal for a bad value.
Options parse_arguments(int argc, char** argv, const velloquine_core::layout::Layout& layout) {
    Options o;
    std::string scale_text = "1";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--list") {
            o.list = true;
        } else if (arg == "--bind") {
            o.bind = true;
        } else if (arg == "--hitmap" || arg == "--pages" || arg == "--scale" || arg == "--render") {
            if (i + 1 >= argc) misuse(std::string(arg) + ": needs a value");
            const std::string_view value = argv[++i];
            if (arg == "--hitmap") {
                o.hitmap = std::string(value);
            } else if (arg == "--render") {
                o.render = std::string(value);
            } else if (arg == "--pages") {
                o.shown = pages(value, layout);
            } else {
                scale_text = value;
                const double scale = tool_cli::args::real(arg, value);
                if (!(scale > 0.0 && std::isfinite(static_cast<float>(scale)))) {
                    tool_cli::args::refuse(arg, base::quote::quoted(value) + " out of range, above 0");
                }
                o.scale = static_cast<float>(scale);
            }
        } else if (arg.starts_with("-") && arg != "-") {
            misuse(base::quote::quoted(arg) + ": unknown option");
        } else if (o.script) {
            misuse(base::quote::quoted(arg) + ": one script only, " + base::quote::quoted(*o.script) + " came first");
        } else {
            o.script = std::string(arg);
        }
    }
    if (!o.script && !o.list && !o.hitmap) misuse("nothing to do: give a script, --list or --hitmap");
    if (o.bind && !o.script) misuse("--bind: needs a script");
    if (o.render && !o.bind) misuse("--render: needs --bind");
    if (o.render && o.scale > MAX_RENDER_SCALE) {
        tool_cli::args::refuse("--scale",
                               base::quote::quoted(scale_text) + " out of range for --render, above 0 up to 16");
    }
    return o;
}

// The script's bytes: the file, or standard input for "-".
std::string script_text(const std::string& script) {
    if (script != "-") return tool_cli::args::read_input("script", script);
    std::string text;
    char buffer[65536];
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
        if (text.size() > MAX_SCRIPT) tool_cli::args::refuse("script \"-\"", "is larger than 64 MiB");
    }
    if (std::cin.bad()) tool_cli::args::refuse("script \"-\"", "cannot be read");
    return text;
}

int run(const Options& o, const velloquine_core::layout::Layout& layout) {
    namespace vr = velloquine_replay;
    // Everything that can be refused is, before the first line is printed or file written.
    std::vector<vr::script::Line> lines;
    if (o.script) {
        auto parsed = vr::script::parse(script_text(*o.script), layout);
        if (!parsed) throw tool_cli::args::Refusal{parsed.message()};
        lines = std::move(parsed).value();
    }
    std::optional<velloquine_core::draw::Pixmap> map;
    if (o.hitmap) {
        auto made = vr::hitmap::render(layout, velloquine_core_testing::demo_faceplate(), o.shown, o.scale);
        if (!made) tool_cli::args::refuse("--scale", made.message());
        map = std::move(made).value();
    }
    std::unique_ptr<vr::render::Renderer> renderer;
    if (o.render) {
        auto made = vr::render::Renderer::make(layout, velloquine_core_testing::demo_faceplate(), o.scale);
        if (!made) throw Failed{"--render: " + made.message()};
        renderer = std::move(made).value();
    }

    if (o.list) list(layout);
    if (map) {
        const auto written = velloquine_core::draw::write_png(*map, *o.hitmap);
        if (!written) {
            throw Failed{"--hitmap: cannot write " + base::quote::quoted(*o.hitmap) + ": " + written.message()};
        }
    }
    if (!o.script) return 0;

    vr::bind::StepHook hook;
    if (renderer) {
        std::error_code ec;
        std::filesystem::create_directories(*o.render, ec);
        if (ec)
            throw Failed{"--render " + base::quote::quoted(*o.render) + ": cannot make the folder: " + ec.message()};
        hook = [&](const vr::bind::Session& session, const vr::bind::StepReport& report) {
            return frame(*renderer, session, report, *o.render);
        };
    }
    if (o.bind) {
        if (const auto status = vr::bind::run(lines, layout, std::cout, hook); !status) throw Failed{status.message()};
    } else {
        vr::replay::run(lines, layout, std::cout);
    }
    return 0;
}

// One line on standard error, after what the run printed so far.
int said(std::string_view why, int status) {
    std::cout.flush();
    std::cerr << TOOL << ": " << why << '\n';
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::cout << USAGE << HELP;
            return 0;
        }
    }
    const auto& layout = velloquine_core_testing::demo_layout();
    try {
        return run(parse_arguments(argc, argv, layout), layout);
    } catch (const Misuse& m) {
        return tool_cli::args::report(TOOL, tool_cli::args::Refusal{m.line}, USAGE);
    } catch (const tool_cli::args::Refusal& r) {
        return tool_cli::args::report(TOOL, r);
    } catch (const Failed& f) {
        return said(f.why, EXIT_FAILED);
    } catch (const base::error::ProgramError& e) {
        return said(e.what(), EXIT_FAILED);
    } catch (const std::exception& e) {
        return said(e.what(), EXIT_FAILED);
    }
}
