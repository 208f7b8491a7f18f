// Runs one editor view off-screen over a script of input and writes PNG frames a person
// opens, with a transcript line per command.
//
//   lumintrope-editor SCRIPT --out DIR [--product] [--scale S] [--badge TEXT] [--native-prompt]
//                    [--check-redraw] [--window]
//
// The view runs over the framework's test product, or with --product over the
// instrument's own editor state and faceplate, its engine, its factory presets and a user
// store in memory. One command a line ("#" starts a comment): the raw inputs every tool's
// script reads alike (input_script/raw.hpp: move, press, release, scroll, key, drop,
// leave, focus-lost, with their modifiers; positions and wheel steps finite here, as
// "press X Y [right] +shift" or "press secondary X Y shift"), and the editor's own:
//   wait MS                      the window's timer runs for MS ms (ticks 16 ms apart)
//   tick [N]                     N ticks (default 1), 16 ms apart
//   host INDEX VALUE             the host sets a parameter
//   tone HZ DB | silence         what the engine plays from the next block on (the test
//                                product's stand-in engine only)
//   note on KEY [VEL] | note off KEY
//                                a note (VEL 0 to 1, default 0.8) at the next block's start;
//                                with --product only
//   preset NAME                  loads the factory preset NAME (the rest of the line) as the
//                                browser does; with --product only
//   scale S                      a new device scale (zoom times backing)
//   png NAME                     DIR/NAME.png: the whole back buffer
//   clipboard TEXT               the clipboard holds TEXT (the rest of the line; "\t" is a tab)
//   prompt TEXT | prompt cancel  the native prompt's user confirms TEXT (the rest of the
//                                line) or cancels; with --native-prompt only
//   user FOLDER NAME             the user store holds a preset NAME (the rest of the line)
//                                in FOLDER ("-" for the root), as if saved earlier
//   lose FOLDER NAME             the user store loses that preset behind the editor's back
//                                (another program removed its file)
//   io files | io share          the window installs an import and export service (a
//                                stand-in that shows nothing), able to share with "share"
// After every command the back buffer is brought up to date as a window would: the damage
// only, when there is some. A transcript line per command gives the engine events sent,
// the status text, the open panels, the cursor, whether typed text goes to a panel and the
// device rectangles the render repainted, and what the native prompt (--native-prompt: a
// stand-in that shows nothing) was asked to show, when it was.
//
// The whole script is checked before anything runs or the output folder is made: its
// syntax, and what can be known from the editor alone (parameter indices, a 'prompt' without
// --native-prompt, a user preset where the editor has no store, preset and folder names).
// A bad line stops the run there with "line N: ..." and exit status 2, as does a line found
// wrong only when it runs (a prompt answered that nobody asked for); a frame that cannot be
// written ends it with status 1.
//
// With --check-redraw every render is followed by a full redraw of the same state into a
// second buffer, which must equal the back buffer pixel for pixel; each command after which
// they differ is named on standard error, the first such pair of frames is written as
// DIR/SCRIPT-damage.png and DIR/SCRIPT-full.png (SCRIPT the script's file name without
// its extension), and the run ends with exit status 1.
//
// With --window the script drives a whole editor window over a recording window layer
// (window_run.hpp) instead of the bare view: --scale is the window's backing scale at
// zoom 1, 'scale' a new backing scale, ticks are the window's timer, input arrives as
// native events in device pixels, and 'png' writes the frame the window last presented.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/quote.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "run.hpp"
#include "script.hpp"
#include "stage.hpp"
#include "tool_cli/args.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_testing/product.hpp"
#include "window_run.hpp"

namespace {

namespace vt = velloquine_testing;
using lumintrope_editor::run::fail;
using lumintrope_editor::run::Failed;
using lumintrope_editor::run::Run;
using lumintrope_editor::script::Command;
using lumintrope_editor::script::Line;
using lumintrope_editor::script::refuse;
using lumintrope_editor::script::Refused;

constexpr std::string_view TOOL = "lumintrope-editor";
constexpr int EXIT_FAILED = 1;

// A wrong invocation, as against a bad value: its line is followed by the usage.
struct Misuse {
    std::string line;
};
[[noreturn]] void misuse(std::string line) { throw Misuse{std::move(line)}; }

constexpr const char* USAGE =
    "usage: lumintrope-editor SCRIPT --out DIR [--product] [--scale S] [--badge TEXT] [--native-prompt]"
    " [--check-redraw] [--window]\n";

constexpr const char* HELP =
    "Runs an editor view over a script of input (see the commands at the top of\n"
    "main.cpp or tools/lumintrope-editor/scripts/) and writes DIR/NAME.png for each\n"
    "'png NAME'; one transcript line per command on standard output. The whole script is\n"
    "checked first: a bad line is refused with its number and exit status 2, and nothing\n"
    "is made.\n"
    "  SCRIPT            the commands, one a line\n"
    "  --out DIR         where the PNG frames go (made when missing)\n"
    "  --product         the instrument's own editor, engine and factory presets instead\n"
    "                    of the test product\n"
    "  --scale S         the device scale to start at, above 0 up to 4 (default 1)\n"
    "  --badge TEXT      the corner badge\n"
    "  --native-prompt   text fields hand their editing to a stand-in native prompt,\n"
    "                    which the script's 'prompt' lines answer\n"
    "  --check-redraw    after every render, redraw the whole frame apart and stop with\n"
    "                    status 1 where the two differ (writing both frames)\n"
    "  --window          run a whole editor window over a recording window layer;\n"
    "                    --scale is then its backing scale (not with --check-redraw)\n"
    "  --help            print this text\n";

struct Options {
    std::string script;
    std::string out;
    bool product = false;
    float scale = 1.0f;
    std::optional<std::string> badge;
    bool native_prompt = false;
    bool check_redraw = false;
    bool window = false;
};

// Throws Misuse for a wrong invocation and tool_cli's Refusal for a bad value.
Options parse_arguments(int argc, char** argv) {
    Options o;
    std::optional<std::string> script;
    std::optional<std::string> out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) misuse(std::string(a) + ": needs a value");
            return argv[++i];
        };
        if (a == "--out") {
            out = value();
            if (out->empty()) tool_cli::args::refuse(a, "empty folder name");
        } else if (a == "--product") {
            o.product = true;
        } else if (a == "--scale") {
            const std::string text = value();
            const double scale = tool_cli::args::real(a, text);
            if (!(scale > 0.0 && scale <= 4.0)) {
                tool_cli::args::refuse(a, base::quote::quoted(text) + " out of range, above 0 up to 4");
            }
            o.scale = static_cast<float>(scale);
        } else if (a == "--badge") {
            o.badge = value();
        } else if (a == "--native-prompt") {
            o.native_prompt = true;
        } else if (a == "--check-redraw") {
            o.check_redraw = true;
        } else if (a == "--window") {
            o.window = true;
        } else if (a.starts_with("-") && a.size() > 1) {
            misuse(base::quote::quoted(a) + ": unknown option");
        } else if (script) {
            misuse(base::quote::quoted(a) + ": one script only, " + base::quote::quoted(*script) + " came first");
        } else {
            script = std::string(a);
        }
    }
    if (!script) misuse("no script given");
    if (!out) misuse("--out: no output folder given");
    if (o.window && o.check_redraw) misuse("--check-redraw and --window do not combine");
    o.script = *script;
    o.out = *out;
    return o;
}

// The script's commands, each checked as far as it can be before it runs.
std::vector<Line> read_script(const std::string& text, Run& run) {
    std::vector<Line> lines;
    std::size_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        if (line.back() == '\r') line.pop_back();
        try {
            Command command = lumintrope_editor::script::parse(line);
            run.check(command);
            lines.push_back(Line{number, line.substr(first), std::move(command)});
        } catch (const Refused& r) {
            refuse("line " + std::to_string(number) + ": " + r.why);
        }
    }
    return lines;
}

int run_script(const Options& o, const std::string& text) {
    Run run;
    run.out = o.out;
    std::unique_ptr<velloquine_core::raster::RasterSource> raster;
    if (o.product) {
        run.product = lumintrope_editor::stage::instrument();
        raster = lumintrope_plugin::plugin::LumintropePlugin::definition().raster();
    } else {
        run.product = lumintrope_editor::stage::test_product();
        raster = vt::raster();
    }
    if (o.native_prompt) {
        run.product->use_native_prompt();
        run.native_prompt = true;
    }
    if (o.window) {
        auto opened =
            lumintrope_editor::WindowRun::open(run.product->shared_state(), std::move(raster), o.scale, o.badge);
        if (!opened) fail("the editor window did not open: " + opened.message());
        run.window = std::move(opened).value();
        run.view = &run.window->view();
    } else {
        run.own_view = std::make_unique<velloquine::editor::EditorView>(run.state(), std::move(raster));
        run.view = run.own_view.get();
    }
    run.check_redraw = o.check_redraw;
    run.script_name = std::filesystem::path(o.script).stem().string();
    if (!run.window) {
        run.view->set_scale(o.scale);
        if (o.badge) run.view->set_badge(*o.badge);
    }
    // Every line is checked before anything runs or is made, so a bad line stops an
    // untouched run.
    const std::vector<Line> lines = read_script(text, run);

    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);
    if (ec) fail("--out " + base::quote::quoted(o.out) + ": cannot make the folder: " + ec.message());

    if (!run.window) run.resize();
    run.present();
    std::cout << "start: " << run.transcript() << "\n";
    for (const Line& line : lines) {
        run.step = "line " + std::to_string(line.number) + " (" + line.text + ")";
        try {
            run.apply(line.command);
        } catch (const Refused& r) {
            refuse("line " + std::to_string(line.number) + ": " + r.why);
        } catch (const Failed& f) {
            fail("line " + std::to_string(line.number) + ": " + f.why);
        }
        std::cout << line.text << ": " << run.transcript() << "\n";
    }
    if (run.window) {
        // Closing the window ends a gesture under way, as cancelling the bare view does.
        run.view = nullptr;
        run.window.reset();
    } else {
        run.view->cancel(run.state());
    }
    if (run.redraw_faults > 0) {
        std::cout.flush();
        std::cerr << TOOL << ": " << run.redraw_faults << " commands left pixels that differ from a full redraw\n";
        return EXIT_FAILED;
    }
    return 0;
}

// One line on standard error, after what the run printed so far.
int said(std::string_view why, int status) {
    std::cout.flush();
    std::cerr << TOOL << ": " << why << "\n";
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
    Options options;
    std::string text;
    try {
        options = parse_arguments(argc, argv);
        text = tool_cli::args::read_input("script", options.script);
    } catch (const Misuse& m) {
        return tool_cli::args::report(TOOL, tool_cli::args::Refusal{m.line}, USAGE);
    } catch (const tool_cli::args::Refusal& r) {
        return tool_cli::args::report(TOOL, r);
    }
    try {
        return run_script(options, text);
    } catch (const Refused& r) {
        return said(r.why, tool_cli::args::EXIT_REFUSED);
    } catch (const Failed& f) {
        return said(f.why, EXIT_FAILED);
    } catch (const base::error::ProgramError& e) {
        return said(std::string("programming error: ") + e.what(), EXIT_FAILED);
    } catch (const std::exception& e) {
        return said(e.what(), EXIT_FAILED);
    }
}