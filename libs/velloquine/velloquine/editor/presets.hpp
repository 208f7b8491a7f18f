#pragma once
// The preset part of the editor state.

#include <span>

#include "velloquine/presets.hpp"
#include "velloquine_model/preset.hpp"

namespace velloquine::editor::presets {

// The user preset store and the product's factory presets. The store sits in a shared
// cell so that the browser's and dialogs' store handles reach the same one.
struct PresetSession {
    velloquine::presets::SharedPresetStore store;
    std::span<const velloquine_model::preset::FactoryPreset> factory;  // in factory order
};

}  // namespace velloquine::editor::presets
