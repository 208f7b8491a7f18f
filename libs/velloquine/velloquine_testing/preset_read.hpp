#pragma once
// Test support, never linked into the plug-in: what a preset store's read found, as one
// text a test can compare.

#include <optional>
#include <string>

#include "base/result.hpp"

namespace velloquine_testing {

// The preset's text, "(none)" when the store has no such preset, or "(fails) " and why.
inline std::string found(const base::result::Result<std::optional<std::string>>& read) {
    if (!read) return "(fails) " + read.message();
    return read.value().value_or("(none)");
}

}  // namespace velloquine_testing
