#pragma once
// The sound design of the factory presets: for each designed preset, the parameters it
// sets away from their defaults. The preset texts are generated from these (every value
// rounded for its row); "Init" sets nothing.

#include <cstdint>
#include <string_view>
#include <vector>

namespace lumintrope_plugin::sounds {

struct Setting {
    std::uint32_t id;
    float value;
};

// The settings of the preset of that name, in the order they were designed; a later
// setting of the same id wins. Empty for "Init" and for a name that is not a factory
// preset.
std::vector<Setting> settings_for(std::string_view name);

}  // namespace lumintrope_plugin::sounds
