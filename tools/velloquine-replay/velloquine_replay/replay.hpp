#pragma once
// Runs a replay script through a gesture recogniser built as the editor view builds it,
// writing the transcript: every script line echoed ("> " before commands; comments and
// blank lines as they are), then each emitted pair in the transcript's text form.

#include <ostream>
#include <span>

#include "velloquine_core/layout.hpp"
#include "velloquine_replay/script.hpp"

namespace velloquine_replay::replay {

// The lines of a script checked whole (script::parse).
void run(std::span<const script::Line> script, const velloquine_core::layout::Layout& layout, std::ostream& out);

}  // namespace velloquine_replay::replay
