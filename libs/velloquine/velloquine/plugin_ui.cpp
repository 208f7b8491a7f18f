#include "velloquine/plugin_ui.hpp"

namespace velloquine::plugin_ui {

std::span<const char* const> features(const PluginUi& ui) {
    if (ui.features == nullptr) return {};
    std::size_t n = 0;
    while (ui.features[n] != nullptr) ++n;
    return {ui.features, n};
}

}  // namespace velloquine::plugin_ui
