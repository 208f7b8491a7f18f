#pragma once
// Runs a replay script through a gesture recogniser built as the editor view builds it,
// writing the transcript: every script line echoed ("> " before commands; comments and
// blank lines as they are), then each emitted pair in the transcript's text form.

#include <istream>
#include <ostream>

#include "base/result.hpp"
#include "velloquine_core/layout.hpp"

namespace velloquine_replay::replay {

// Stops at the first refused line with "line N: why"; what came before is written.
base::result::Status run(std::istream& script, const velloquine_core::layout::Layout& layout, std::ostream& out);

}  // namespace velloquine_replay::replay
