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
// of the page groups (default: page 0 of every group). A refused argument or script line gives one line naming it and
// exit status 2; without anything to do the usage goes to standard error, with --help to standard output (status 0).

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/demo_layout.hpp"
#include "velloquine_replay/bind.hpp"
#include "velloquine_replay/hitmap.hpp"
#include "velloquine_replay/render.hpp"
#include "velloquine_replay/replay.hpp"

namespace {

constexpr int EXIT_REFUSED = 2;

const char* const USAGE =
    "usage: velloquine-replay [SCRIPT | -] [options]\n"
    "Replays timed raw inputs over the demo faceplate and prints the control events the\n"
    "gesture recogniser makes. A refused argument or script line gives one line naming it\n"
    "and exit status 2.\n"
    "  SCRIPT | -         the inputs, one a line (velloquine_replay/script.hpp); - reads standard input\n"
    "  --bind             also hand the control events to the demo's bindings and print what they did\n"
    "  --render DIR       with --bind: draw every step at --scale into DIR/frame_NNN.png and list\n"
    "                     the rectangles drawn\n"
    "  --list             print the demo's controls (id, kind, name, rectangle, page) first\n"
    "  --hitmap OUT.png   write the faceplate with every control's hit area tinted by its id\n"
    "  --pages P,Q...     for --hitmap: the shown page of each page group (default: page 0 of each)\n"
    "  --scale S          device scale for --render and --hitmap (default 1)\n"
    "  --help             print this text\n";

int refuse(const std::string& why) {
    std::cerr << "velloquine-replay: " << why << '\n';
    return EXIT_REFUSED;
}

void list(const velloquine_core::layout::Layout& layout) {
    for (const auto& c : layout.controls) {
        std::cout << c.id << ' ' << c.kind.name() << ' ' << c.name << ' ' << c.rect.x << ',' << c.rect.y << ','
                  << c.rect.w << ',' << c.rect.h;
        if (!c.kind.group.empty()) std::cout << " group=" << c.kind.group << ':' << c.kind.option;
        if (c.page) std::cout << " page=" << c.page->group << ':' << c.page->page;
        std::cout << '\n';
    }
}

// "P,Q,...": the shown page of every group in order.
std::optional<std::vector<std::uint16_t>> pages(std::string_view text) {
    std::vector<std::uint16_t> out;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        std::uint16_t page = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), page);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size()) return std::nullopt;
        out.push_back(page);
        if (comma == std::string_view::npos) return out;
        text = text.substr(comma + 1);
    }
}

std::optional<float> scale_of(std::string_view text) {
    float scale = 0.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return scale;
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
    if (!written) return base::result::failure(path + ": " + written.message());
    return base::result::ok();
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> script;
    bool want_list = false;
    bool want_bind = false;
    std::optional<std::string> hitmap_path;
    std::optional<std::string> render_dir;
    std::vector<std::uint16_t> shown;
    float scale = 1.0f;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--help") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--list") {
            want_list = true;
        } else if (arg == "--bind") {
            want_bind = true;
        } else if (arg == "--hitmap" || arg == "--pages" || arg == "--scale" || arg == "--render") {
            if (!has_value) return refuse(std::string(arg) + " needs a value");
            const std::string_view value = argv[++i];
            if (arg == "--hitmap") {
                hitmap_path = std::string(value);
            } else if (arg == "--render") {
                render_dir = std::string(value);
            } else if (arg == "--pages") {
                const auto p = pages(value);
                if (!p) return refuse("--pages: not a list of pages: '" + std::string(value) + "'");
                shown = *p;
            } else {
                const auto s = scale_of(value);
                if (!s) return refuse("--scale: not a number: '" + std::string(value) + "'");
                scale = *s;
            }
        } else if (arg.starts_with("--")) {
            return refuse("unknown option '" + std::string(arg) + "'");
        } else if (!script) {
            script = std::string(arg);
        } else {
            return refuse("more than one script: '" + std::string(arg) + "'");
        }
    }
    if (!script && !want_list && !hitmap_path) {
        std::cerr << USAGE;
        return EXIT_REFUSED;
    }
    if (want_bind && !script) return refuse("--bind needs a script");
    if (render_dir && !want_bind) return refuse("--render needs --bind");

    const auto& layout = velloquine_core::testing::demo_layout();
    if (want_list) list(layout);
    if (hitmap_path) {
        auto map = velloquine_replay::hitmap::render(layout, velloquine_core::testing::demo_faceplate(), shown, scale);
        if (!map) return refuse("--hitmap: " + map.message());
        const auto written = velloquine_core::draw::write_png(map.value(), *hitmap_path);
        if (!written) return refuse("--hitmap: " + *hitmap_path + ": " + written.message());
    }
    if (!script) return 0;

    std::ifstream file;
    if (*script != "-") {
        file.open(*script);
        if (!file) return refuse("cannot read '" + *script + "'");
    }
    std::istream& in = *script == "-" ? std::cin : file;
    velloquine_replay::bind::StepHook hook;
    std::unique_ptr<velloquine_replay::render::Renderer> renderer;
    if (render_dir) {
        auto made =
            velloquine_replay::render::Renderer::make(layout, velloquine_core::testing::demo_faceplate(), scale);
        if (!made) return refuse("--scale: " + made.message());
        renderer = std::move(made).value();
        std::error_code ec;
        std::filesystem::create_directories(*render_dir, ec);
        if (ec) return refuse("--render: cannot make '" + *render_dir + "': " + ec.message());
        hook = [&](const velloquine_replay::bind::Session& session, const velloquine_replay::bind::StepReport& report) {
            return frame(*renderer, session, report, *render_dir);
        };
    }
    const auto status = want_bind ? velloquine_replay::bind::run(in, layout, std::cout, hook)
                                  : velloquine_replay::replay::run(in, layout, std::cout);
    std::cout.flush();
    if (!status) return refuse(*script + ": " + status.message());
    return 0;
}
