#pragma once
// The product's plug-in definition record: the constant values a product hands the
// shell and the editor together. The shell reads the texts for the descriptor, the
// editor state and the window; the editor reads the faceplate image record.

#include <cstdint>
#include <memory>
#include <span>

#include "velloquine_core/raster.hpp"
#include "velloquine_model/param.hpp"
#include "velloquine_model/preset.hpp"

namespace velloquine::plugin_ui {

struct PluginUi {
    const char* vendor = "";
    const char* name = "";
    const char* version = "";
    const char* plugin_id = "";
    const char* const* features = nullptr;                             // ends with a null pointer
    std::span<const velloquine_model::param::ParamSpec> params;        // host id = position
    std::span<const velloquine_model::preset::FactoryPreset> presets;  // in factory order
    std::uint32_t engine_frame_size = 0;                               // f32 values in one engine frame
    const velloquine_core::raster::RasterSpec* faceplate = nullptr;

    // The faceplate image source the editor window draws from: the faceplate record with
    // an empty cache, placeholders in (32, 32, 36). A definition without a faceplate
    // record is a programming error.
    std::unique_ptr<velloquine_core::raster::RasterSource> raster() const;
};

// The colour of the faceplate's placeholder images, where no image variant is available.
inline constexpr velloquine_core::draw::Colour FACEPLATE_FALLBACK =
    velloquine_core::draw::Colour::rgba8(32, 32, 36, 255);

// The feature texts before the terminating null.
std::span<const char* const> features(const PluginUi& ui);

}  // namespace velloquine::plugin_ui
