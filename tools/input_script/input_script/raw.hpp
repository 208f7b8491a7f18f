#pragma once
// The raw inputs of the tools' input scripts, read alike by every tool that drives an
// editor or the gesture recogniser from a script: one command a line, its words split at
// spaces and tabs. Each tool adds its own commands (frames, timing, the host's side) and
// hands the lines whose verb is one of these to `parse`:
//
//   move X Y [MODS]
//   press BUTTON X Y [MODS]          also press X Y [BUTTON] [MODS]
//   release BUTTON X Y [MODS]        also release X Y [BUTTON] [MODS]
//   scroll X Y DX DY [MODS]
//   key NAME down|up [MODS]          NAME as the window layer reports it ("Escape", "a", "F5")
//   drop files PATH... X Y
//   drop values V... X Y             V a whole number from 0 to 4294967295
//   leave
//   focus-lost
//
// X, Y logical. BUTTON is primary (or left), secondary (or right), middle, or otherN with
// N from 0 to 255; where it follows the position it may be left out (primary). MODS are
// any of shift, alt, control (or ctrl) and meta, as separate words or joined with '+',
// each word led by a '+' or not ("shift", "alt+control", "+ctrl +meta").
//
// `key` with a modifier's own name ("Shift", "Control", ...) is no raw input at all, as
// the window layer reports a modifier pressed alone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "velloquine_core/input.hpp"

namespace input_script::raw {

// What a position or a wheel step may be. A window can hand nan and inf on, so the
// recogniser's replay reads them; the editor's tool draws frames and takes finite numbers
// only.
enum class Numbers : std::uint8_t { Finite, WithNanAndInf };

// A raw input, or none where the window layer reports none (a modifier key alone).
using Input = std::optional<velloquine_core::input::RawKind>;

// The words of a line, split at spaces, tabs and carriage returns.
std::vector<std::string_view> words(std::string_view line);

// Whether `verb` starts one of the raw inputs above.
bool is_input(std::string_view verb);

// The raw input a line's words give (the first word one that `is_input` knows), or why
// they are refused: "usage: ...", or "not a number: 'W'", "not a button: 'W'", "not a
// modifier: 'W'" and the like, naming the word.
base::result::Result<Input> parse(std::span<const std::string_view> words, Numbers numbers);

// The refusal of a line whose first word no command of the tool knows.
std::string not_a_command(std::string_view verb);

}  // namespace input_script::raw
