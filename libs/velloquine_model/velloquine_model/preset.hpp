#pragma once
// Presets: a named set of parameter values with a few descriptive texts, read from and
// written to a small line-oriented text, and the rule by which an import is accepted.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "velloquine_model/param.hpp"

namespace velloquine_model::preset {

// The preset text format this build reads and writes.
inline constexpr std::uint32_t PRESET_FORMAT = 1;

struct PresetValue {
    std::uint32_t id = 0;  // the parameter's host id
    float value = 0.0f;
};

struct Preset {
    std::string name;
    std::vector<PresetValue> values;  // in the order read or set; an id may repeat
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> category;
    std::optional<std::string> author;
    std::optional<std::string> comment;

    // Reads a preset text; an error names the 1-based line it stopped at (except a missing name).
    static base::result::Result<Preset> parse(std::string_view text);
    // Writes the preset; the table only supplies the remarks after each value.
    static std::string to_text(const Preset& preset, std::span<const param::ParamSpec> specs);
    // One value per ParamSpec, in table order: the first entry with its id, clamped by it;
    // its default when there is none or when that entry is NaN.
    static std::vector<float> values_for(const Preset& preset, std::span<const param::ParamSpec> specs);
    // A preset of that name holding the current value of every spec, in table order.
    static Preset capture(std::string_view name, std::span<const param::ParamSpec> specs,
                          std::span<const float> values);
};

// The running product, against which imported presets are checked.
struct AppVersion {
    std::string name;
    std::string version;

    // Nothing when a preset made for that product and version may be imported; else why not.
    std::optional<std::string> accepts(const std::optional<std::string>& product,
                                       const std::optional<std::string>& version) const;
};

// One row of a product's static preset table.
struct FactoryPreset {
    std::string_view category;
    std::string_view name;
    std::string_view text;
};

// The major and minor numbers of a "major.minor.patch" text, or nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> major_minor(std::string_view text);

// The text on one line: split at every line feed and carriage return, pieces trimmed,
// empty ones dropped, the rest joined with single blanks.
std::string one_line(std::string_view text);

// A value as the writer puts it: the shortest decimal that reads back as the same f32, in
// plain notation ("1", "0.004", "-0"), or "inf", "-inf", "NaN".
std::string value_text(float value);

// A value as the reader takes it: an optional sign, digits with an optional point and an
// optional exponent, or the words for infinity and not-a-number in any letter case. No hex.
std::optional<float> read_value(std::string_view text);

}  // namespace velloquine_model::preset
