#pragma once
// The fonts built into the library.

#include <cstdint>
#include <span>

namespace velloquine_text {

// "Jost* Medium", the editor's one typeface: a TrueType file under the SIL Open Font
// License, whose text ships beside the plug-in.
extern const std::span<const std::uint8_t> JOST_MEDIUM;

}  // namespace velloquine_text
