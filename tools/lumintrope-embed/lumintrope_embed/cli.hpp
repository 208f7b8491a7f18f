#pragma once
// The command line of lumintrope-embed: opens a plug-in's editor in a window of its own
// and runs commands against it, from a script or, as they are typed, from standard input,
// while the main loop keeps the editor running.
//
//   lumintrope-embed PLUGIN.clap [--script FILE] [--scale S] [--no-fd] [--no-timer]
//                    [--refuse-fd] [--refuse-timer] [--idle-cpu S]
//
// Bad arguments or a bad script line: one line on standard error, exit status 2, before
// anything opened. An editor that does not open: its reason, exit status 1. A command that
// fails says so on standard error and the run goes on; the exit status is then 1. When
// the X server goes away under the open editor, the plug-in's fds are served a moment
// longer, the on_fd calls each fd had since are reported, and the run ends with status 0.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "lumintrope_embed/embed.hpp"

namespace lumintrope_embed::cli {

inline constexpr int EXIT_FAILED = 1;

struct Command {
    enum class Kind {
        Wait,
        Size,
        Scale,
        Hide,
        Show,
        Close,
        Open,
        Param,
        Set,
        Shot,
        EditorShot,
        DestroyWindow,
        Quit,
        Drop,
        DropUri,
        DropText
    };
    Kind kind = Kind::Wait;
    double a = 0;  // MS, W, S, ID
    double b = 0;  // H, V, Y
    std::string path;
    std::vector<std::string> items;  // what a drop carries
};

struct CliOptions {
    embed::Options embed;
    std::optional<std::string> script;
    std::optional<double> idle_cpu;
};

extern const char* const USAGE;

// One command line; blank lines and lines starting with '#' give none.
base::result::Result<std::optional<Command>> parse_command(const std::string& line);

// The invocation, without the program's name; the failure is the refusal's line.
base::result::Result<CliOptions> parse(const std::vector<std::string>& args);

int main(int argc, char** argv);

}  // namespace lumintrope_embed::cli
