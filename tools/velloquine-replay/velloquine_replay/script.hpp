#pragma once
// The replay script: one timed raw input or recogniser operation per line, over the demo
// faceplate. A line is
//
//   [TIME] COMMAND ARGUMENTS...        # TIME in ms sets the clock; without it the clock stays
//
// COMMAND is one of the raw inputs every tool's script reads alike (input_script/raw.hpp:
// move, press, release, scroll, key, drop, leave, focus-lost), or one of the recogniser's
// own operations:
//
//   tick                           cancel                         pages [P...]
//   state
//
// `pages` hands the shown page of every group to the recogniser; `state` prints what it
// keeps (hovered, pressed and key-target controls). Blank lines and lines starting with
// '#' are comments. Coordinates may be nan or inf: the recogniser must cope with them.
// A script is checked whole before any of it runs, so a refused line leaves nothing done.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "velloquine_core/input.hpp"
#include "velloquine_core/layout.hpp"

namespace velloquine_replay::script {

struct Tick {};
struct Cancel {};
struct Pages {
    std::vector<std::uint16_t> shown;
};
struct ShowState {};

// A raw input (none: the window layer's input meant nothing, as a modifier key alone), or
// one of the recogniser's other operations.
using Command = std::variant<std::optional<velloquine_core::input::RawKind>, Tick, Cancel, Pages, ShowState>;

struct Step {
    // Not an aggregate, so that a result builds it in place under clang 14 too, which has
    // no parenthesised aggregate initialisation.
    Step(std::optional<double> at, Command&& what) : time(at), command(std::move(what)) {}

    std::optional<double> time;
    Command command;
};

// One line of a script: a step, none for a comment or blank line, or why the line is refused.
base::result::Result<std::optional<Step>> parse_line(std::string_view line);

// A line of a script as written, with its step (none for a comment or blank line).
struct Line {
    std::size_t number = 0;  // from 1
    std::string text;
    std::optional<Step> step;
};

// Every line of a script, its `pages` held against the layout's page groups (no more
// entries than groups, no page a group lacks); or "line N: why" for the first refused one.
base::result::Result<std::vector<Line>> parse(std::string_view script, const velloquine_core::layout::Layout& layout);

}  // namespace velloquine_replay::script
