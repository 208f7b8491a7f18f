#pragma once
// Linked into a test binary that builds plug-in instances: before main, XDG_DATA_HOME
// points at a fresh scratch folder (removed at exit), so neither the binary nor the
// programs it starts ever touch the user's own preset folder.

#include <filesystem>

namespace base_testing {

// The scratch folder XDG_DATA_HOME names for this process.
const std::filesystem::path& scratch_data_home();

}  // namespace base_testing
