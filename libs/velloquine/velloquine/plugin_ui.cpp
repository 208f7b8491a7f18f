/*
 * Turns a product's constant definition record into values its callers can use directly: a sized
 * span over the null-terminated feature list, and a newly made image source for the faceplate.
 */
#include "velloquine/plugin_ui.hpp"

#include "base/error.hpp"

namespace velloquine::plugin_ui {

std::span<const char* const> features(const PluginUi& ui) {
    if (ui.features == nullptr) return {};
    std::size_t n = 0;
    while (ui.features[n] != nullptr) ++n;
    return {ui.features, n};
}

std::unique_ptr<velloquine_core::raster::RasterSource> PluginUi::raster() const {
    base::error::check(faceplate != nullptr, "the plug-in definition has no faceplate record");
    return std::make_unique<velloquine_core::raster::EmbeddedRaster>(*faceplate, FACEPLATE_FALLBACK);
}

}  // namespace velloquine::plugin_ui
