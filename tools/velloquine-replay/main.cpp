// Replays a script of timed raw inputs over the demo faceplate through the gesture
// recogniser and prints the control events it makes, so that gestures can be checked by
// reading (and diffing) a transcript.
//
//   velloquine-replay [SCRIPT | -] [--list]
//
// SCRIPT holds one input per line (the format is in velloquine_replay/script.hpp); "-"
// reads standard input. --list prints the demo's controls (id, kind, name, rectangle,
// page) first, for whoever writes a script. A refused argument or script line gives one
// line naming it and exit status 2.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "testing/demo_layout.hpp"
#include "velloquine_replay/replay.hpp"

namespace {

constexpr int EXIT_REFUSED = 2;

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

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> script;
    bool want_list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--list") {
            want_list = true;
        } else if (arg.starts_with("--")) {
            return refuse("unknown option '" + std::string(arg) + "'");
        } else if (!script) {
            script = std::string(arg);
        } else {
            return refuse("more than one script: '" + std::string(arg) + "'");
        }
    }
    if (!script && !want_list) return refuse("usage: velloquine-replay [SCRIPT | -] [--list]");

    const auto& layout = velloquine_core::testing::demo_layout();
    if (want_list) list(layout);
    if (!script) return 0;

    std::ifstream file;
    if (*script != "-") {
        file.open(*script);
        if (!file) return refuse("cannot read '" + *script + "'");
    }
    std::istream& in = *script == "-" ? std::cin : file;
    const auto status = velloquine_replay::replay::run(in, layout, std::cout);
    std::cout.flush();
    if (!status) return refuse(*script + ": " + status.message());
    return 0;
}
