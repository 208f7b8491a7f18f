#include "lumintrope_plugin/plugin.hpp"

namespace lumintrope_plugin::plugin {

const velloquine::plugin_ui::PluginUi& LumintropePlugin::definition() {
    static constexpr velloquine::plugin_ui::PluginUi UI{
        VENDOR, NAME, VERSION, PLUGIN_ID, FEATURES, PARAM_COUNT, PRESET_COUNT, ENGINE_FRAME_SIZE, nullptr,
    };
    return UI;
}

}  // namespace lumintrope_plugin::plugin
