#pragma once
// The product: the values the shell is instantiated for, and its definition record.

#include <cstdint>
#include <memory>

#include "lumintrope_engine/bridge.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/plugin_ui.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_bridge/link.hpp"

namespace lumintrope_plugin::plugin {

struct LumintropePlugin {
    using Engine = lumintrope_engine::bridge::LumintropeEngine;

    static constexpr const char* NAME = "Lumintrope";
    static constexpr const char* VENDOR = "Tamrix Labs";
    static constexpr const char* VERSION = "0.1.7";
    // Reverse-domain: the maker's domain, then the product.
    static constexpr const char* PLUGIN_ID = "com.tamrixlabs.lumintrope";
    static constexpr const char* const FEATURES[] = {"instrument", "synthesizer", "stereo", nullptr};
    // The engine's display frame, as the bridge's telemetry area is sized for it.
    static constexpr std::uint32_t ENGINE_FRAME_SIZE = lumintrope_engine::bridge::FRAME_LEN;

    // The constant definition record over the values above.
    static const velloquine::plugin_ui::PluginUi& definition();

    // The instrument's editor state over the editor's end of the bridge.
    static velloquine::editor::EditorState editor_state(std::unique_ptr<velloquine_bridge::link::EngineLink> link);

    // The user preset folder shared by every instance (under $XDG_DATA_HOME, else
    // ~/.local/share); null when neither names a place, and the shell then keeps the
    // presets in memory.
    static std::unique_ptr<velloquine::presets::PresetStore> preset_store();
};

static_assert(LumintropePlugin::ENGINE_FRAME_SIZE == lumintrope_engine::bridge::FRAME_LEN,
              "the telemetry frame is the engine's frame");

}  // namespace lumintrope_plugin::plugin
