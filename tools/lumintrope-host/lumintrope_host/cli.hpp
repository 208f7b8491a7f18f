#pragma once
// The command line of lumintrope-host.
//
//   lumintrope-host PLUGIN.clap [--id PLUGIN_ID] [--info] [--load-state F]
//                   [--preset NAME] [--render OUT.wav] [--save-state F]
//                   [--rate HZ] [--block N] [--seconds S] [--note ON:KEY:VEL:OFF]...
//                   [--param ID=VALUE]... [--midi-cc T:CC:VALUE]... [--bend T:VALUE]...
//                   [--tempo BPM] [--playing]
//
// Steps run in this order: info, load-state, preset, parameters, render, save-state.
// --preset names one of the instrument's factory presets: its values go to the plug-in as
// a saved state through "clap.state", before the first block. Times are
// in seconds, turned into sample positions by rounding half away from zero; parameters
// are sent at sample 0 (as events of the first block when rendering, else through the
// params flush). Bad arguments, or a library that is not a CLAP plug-in: one line on
// standard error and exit status 2; without arguments the usage goes to standard error,
// with --help to standard output (status 0). A plug-in that fails at run time, or an
// output that cannot be written: exit status 1. Outputs are written whole or not at all:
// a failed run leaves no file behind and an old file where it was.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "clap_glue/abi.hpp"

namespace lumintrope_host::cli {

inline constexpr int EXIT_BAD_USAGE = 2;
inline constexpr int EXIT_PLUGIN_FAILED = 1;

struct NoteArg {
    double on;
    std::int16_t key;
    double velocity;
    double off;
    std::string text;  // as given, for messages
};

struct CcArg {
    double at;
    std::uint8_t cc;
    std::uint8_t value;
};

struct BendArg {
    double at;
    double value;  // -1..1
};

struct Options {
    std::string plugin_path;
    std::optional<std::string> plugin_id;
    bool info = false;
    std::optional<std::string> render_path;
    std::optional<std::string> save_state_path;
    std::optional<std::string> load_state_path;
    std::optional<std::string> preset;  // a factory preset's name
    double rate = 48000;
    std::uint32_t block = 256;
    std::optional<double> seconds;
    std::vector<NoteArg> notes;
    std::vector<std::pair<clap_glue::abi::Id, double>> params;
    std::vector<CcArg> ccs;
    std::vector<BendArg> bends;
    double tempo = 120;
    bool playing = false;
};

// The usage text: the synopsis, then every option on a line of its own.
extern const char* const USAGE;

base::result::Result<Options> parse(const std::vector<std::string>& args);

// Runs the options; writes results to out and diagnostics to err; answers the exit status.
int run(const Options& options, std::ostream& out, std::ostream& err);

// parse, then run; a parse failure prints "lumintrope-host: <message>" and answers 2;
// running out of memory is one line too ("lumintrope-host: out of memory", status 1).
int main(int argc, char** argv);

}  // namespace lumintrope_host::cli
