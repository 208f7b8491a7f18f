// Feeds arbitrary bytes to the preset reader. Whatever it accepts must survive the writer:
// read back to the same preset (texts in one-line form, values bit for bit, NaN as NaN) and
// written again to the very same text. Errors must name their line.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "velloquine_model/param.hpp"
#include "velloquine_model/preset.hpp"

namespace {

using velloquine_model::param::ParamCurve;
using velloquine_model::param::ParamSpec;
using velloquine_model::preset::AppVersion;
using velloquine_model::preset::one_line;
using velloquine_model::preset::Preset;

constexpr std::array<std::string_view, 3> MODES{"Poly", "Mono", "Legato"};

// The entries differ in kind, so the checks below meet a plain, a skewed, a stepped and a toggle
// parameter.
const std::array<ParamSpec, 4> SPECS = [] {
    ParamSpec level;
    level.name = "Level";
    level.decimals = 2;
    level.id = 0;
    // Starts as a copy of level, so it keeps the two decimals; the id must be set anew or both
    // would share 0.
    ParamSpec attack = level;
    attack.name = "Attack";
    attack.unit = "s";
    attack.curve = ParamCurve::Skewed;
    attack.min = 0.001f;
    attack.max = 10.0f;
    attack.mid = 0.1f;
    attack.id = 1;
    return std::array<ParamSpec, 4>{level, attack, ParamSpec::stepped("Mode", MODES, 0, 2),
                                    ParamSpec::toggle("Sync", 0, 3)};
}();

void require(bool condition) {
    if (!condition) std::abort();
}

// The text expected back after a round trip: one that flattens to nothing counts as absent, just
// like one never given.
std::optional<std::string> one_line_or_absent(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string flat = one_line(*text);
    if (flat.empty()) return std::nullopt;
    return flat;
}

// Comparing bits tells 0.0 from -0.0, which == would not. NaN payloads may differ; if only b is
// NaN, the bits differ and the result is false.
bool same_value(float a, float b) {
    if (std::isnan(a)) return std::isnan(b);
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& spec : SPECS) {
        // Refusing the text is fine; a parsed NaN is not.
        if (const auto v = spec.parse(text)) require(!std::isnan(*v));
    }

    const auto result = Preset::parse(text);
    if (!result.ok()) {
        const std::string& message = result.message();
        // rfind from position 0 matches only a prefix. A missing name has no line to point to,
        // hence the one exception.
        require(message.rfind("line ", 0) == 0 || message == "no `name = ...` line");
        return 0;
    }
    const Preset& preset = result.value();
    // Parsing took no SPECS, so the preset may hold ids outside the table; the checks below demand
    // those back too.
    const std::string written = Preset::to_text(preset, SPECS);
    const auto again = Preset::parse(written);
    require(again.ok());
    const Preset& back = again.value();
    require(back.name == one_line(preset.name));
    require(back.product == one_line_or_absent(preset.product));
    require(back.version == one_line_or_absent(preset.version));
    require(back.category == one_line_or_absent(preset.category));
    require(back.author == one_line_or_absent(preset.author));
    require(back.comment == one_line_or_absent(preset.comment));
    // Checked before the loop, which indexes both lists by the length of back.
    require(back.values.size() == preset.values.size());
    for (std::size_t i = 0; i < back.values.size(); ++i) {
        require(back.values[i].id == preset.values[i].id);
        require(same_value(back.values[i].value, preset.values[i].value));
    }
    // Writes back, not preset, so texts already flattened must come out unchanged.
    require(Preset::to_text(back, SPECS) == written);

    // A NaN may be stored in the preset, but must not get through to the table's values.
    for (float v : Preset::values_for(preset, SPECS)) require(!std::isnan(v));
    const AppVersion app{"Lumintrope", "0.1.7"};
    (void)app.accepts(preset.product, preset.version);
    return 0;
}
