#pragma once
// Reading a whole file as UTF-8 text: the preset folder's presets and the files an import
// chooses or a drop brings. Opening never blocks, so a path naming a pipe cannot hang the
// host, and nothing is read past the cap.

#include <cstddef>
#include <string>

#include "base/result.hpp"

namespace velloquine_host_native::file_read {

// The largest file read; no preset or library comes anywhere near it, and it is read
// whole on the host's main thread.
inline constexpr std::size_t MAX_TEXT_BYTES = std::size_t{64} << 20;

// The failures read_text_file names itself; any other is the system's error text.
inline constexpr const char* TOO_LARGE = "too large";
inline constexpr const char* NOT_REGULAR = "not a regular file";
inline constexpr const char* NOT_UTF8 = "not UTF-8 text";

// A whole file as UTF-8 text, or why not: TOO_LARGE past MAX_TEXT_BYTES, NOT_REGULAR for
// a pipe, device or socket (never waited on), NOT_UTF8, else the system's error text (a
// folder gives the system's own, "Is a directory").
base::result::Result<std::string> read_text_file(const std::string& path);

}  // namespace velloquine_host_native::file_read
