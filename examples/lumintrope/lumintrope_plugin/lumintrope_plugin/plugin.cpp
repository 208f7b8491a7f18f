/*
 * Defines what the shell asks of the product: its constant definition, its editor state and its
 * store for user presets.
 */
#include "lumintrope_plugin/plugin.hpp"

#include "lumintrope/faceplate.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_plugin/presets.hpp"
#include "velloquine_host_native/presets.hpp"

namespace lumintrope_plugin::plugin {

const velloquine::plugin_ui::PluginUi& LumintropePlugin::definition() {
    // Made on the first call, which also has the factory preset texts built if nothing has asked
    // for them yet.
    static const velloquine::plugin_ui::PluginUi UI{
        VENDOR,
        NAME,
        VERSION,
        PLUGIN_ID,
        FEATURES,
        lumintrope::PARAMS,
        presets::factory_presets(),
        ENGINE_FRAME_SIZE,
        &lumintrope::faceplate::FACEPLATE,
    };
    return UI;
}

velloquine::editor::EditorState LumintropePlugin::editor_state(
    std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
    // The caller gives up the link here; it moves on into the editor state.
    return lumintrope::state(std::move(link));
}

std::unique_ptr<velloquine::presets::PresetStore> LumintropePlugin::preset_store() {
    auto store = velloquine_host_native::presets::DirStore::default_for(VENDOR, NAME);
    if (!store) return nullptr;
    // Moves the store that was found into an object the caller owns.
    return std::make_unique<velloquine_host_native::presets::DirStore>(std::move(*store));
}

}  // namespace lumintrope_plugin::plugin
