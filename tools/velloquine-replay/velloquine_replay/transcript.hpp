#pragma once
// The fixed text form of the recogniser's output, one line per (control, event) pair:
//
//   ID EVENT FIELD=VALUE...            e.g.  12 drag mods=- dx=0.00 dy=-3.01 at=10.00,6.99
//
// Floats carry two decimals; mods are "-" or names joined with '+' (shift+alt+control+meta);
// an absent control is "-"; a key is its name, a printable ASCII character as itself, or
// U+XXXX; a key event ends with down or up.

#include <optional>
#include <string>

#include "velloquine_core/gesture.hpp"
#include "velloquine_core/input.hpp"

namespace velloquine_replay::transcript {

std::string mods(const velloquine_core::input::Mods& mods);
std::string key(const velloquine_core::input::Key& key);
std::string button(const velloquine_core::input::PointerButton& button);
std::string control(std::optional<velloquine_core::layout::ControlId> id);

std::string line(velloquine_core::layout::ControlId id, const velloquine_core::gesture::ControlEvent& event);

}  // namespace velloquine_replay::transcript
