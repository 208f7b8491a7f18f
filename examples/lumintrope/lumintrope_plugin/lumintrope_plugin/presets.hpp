#pragma once
// The 34 factory presets, ordered by category, then by name. Each text is a whole
// preset in the preset text format: header, format, name, category, author and comment,
// then one p<id> line per parameter in id order with the parameter's name as a trailing
// comment. "Init" holds every parameter's default exactly.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloquine_model/preset.hpp"

namespace lumintrope_plugin::presets {

inline constexpr std::size_t PRESET_COUNT = 34;
inline constexpr std::string_view AUTHOR = "Tamrix Labs";

using FactoryPreset = velloquine_model::preset::FactoryPreset;

// A preset's descriptive texts, before its values.
struct PresetRow {
    const char* category;
    const char* name;
    const char* comment;
};

extern const std::array<PresetRow, PRESET_COUNT> PRESET_ROWS;

// One parameter line of a preset text.
struct ParamLine {
    std::uint32_t id;
    std::string_view name;
    float value;
};

// Values are written as the preset reader takes them back.
using velloquine_model::preset::value_text;

std::string preset_text(const PresetRow& row, std::span<const ParamLine> values);

// Every parameter of the product's table at its default, named, in id order.
std::span<const ParamLine> default_lines();

// A value rounded to the decimals its row shows (stepped and toggle rows to whole
// numbers); a value outside the row's range is a design error.
float rounded_for_row(const velloquine_model::param::ParamSpec& spec, float value);

// The lines of the factory preset of that name: the defaults with its designed settings,
// every value rounded for its row; "Init" is the defaults exactly.
std::vector<ParamLine> preset_lines(std::string_view name);

// The table; its texts are made once, on first use, and live as long as the program.
const std::array<FactoryPreset, PRESET_COUNT>& factory_presets();

}  // namespace lumintrope_plugin::presets
