#pragma once
// The instrument's editor state: its faceplate layout, its parameter table and one
// binding per control, wired to the editor end of the bridge.

#include <memory>
#include <string_view>

#include "velloquine/editor.hpp"
#include "velloquine_bridge/link.hpp"

namespace lumintrope {

// The running product as the editor stamps it into the presets it saves.
inline constexpr std::string_view PRODUCT_NAME = "Lumintrope";
inline constexpr std::string_view PRODUCT_VERSION = "0.1.7";

// The editor state of one plug-in instance over the given link. Never fails.
velloquine::editor::EditorState state(std::unique_ptr<velloquine_bridge::link::EngineLink> link);

}  // namespace lumintrope
