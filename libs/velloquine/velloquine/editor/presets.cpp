#include "velloquine/editor/presets.hpp"

namespace velloquine::editor::presets {

void PresetIo::export_file(std::string_view, std::string_view) {}

void PresetIo::import_file() {}

bool PresetIo::import_dropped(std::span<const std::uint32_t>) { return false; }

bool PresetIo::can_share() const { return false; }

base::result::Status PresetIo::share(std::string_view) { return base::result::failure(NO_SHARING); }

std::optional<IoEvent> PresetIo::take_event() { return std::nullopt; }

}  // namespace velloquine::editor::presets
