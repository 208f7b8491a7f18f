#pragma once
// The preset browser's input handling: presses, releases, moves, keys and wheel turns on
// the panel, the drag of a user preset onto a folder, and the hand-over of inputs to the
// two lists and of what they picked. PresetBrowser::input, press, release, move, key and
// forward (declared in browser.hpp) are defined beside this header in browser/input.cpp;
// this header holds what they share. Private to the browser: only its own sources
// include it. Main thread only.

#include "velloquine/list.hpp"

namespace velloquine::browser::input {

// A pointer travelling farther than this from a press on a user preset drags it.
constexpr float DRAG_START = 4.0f;

// Whether a press at x falls in the list's scroll-bar column: the list scrolls there, so
// the press is on no row a drag could start from.
bool in_scroll_bar(const list::List& list, float x);

}  // namespace velloquine::browser::input
