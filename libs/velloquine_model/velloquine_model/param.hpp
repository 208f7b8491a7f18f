#pragma once
// One parameter's description: range, default, how a 0-to-1 control position maps onto the
// range, and how values are shown and typed as text. A product keeps a static table of these
// records; everything else refers to the rows, never copies them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velloquine_model::param {

// What kind of values a parameter holds. Discrete kinds hold step indices as floats.
struct ParamKind {
    enum class Tag : std::uint8_t { Continuous, Stepped, Toggle };

    Tag tag = Tag::Continuous;
    // Stepped: label i names value i. Toggle: empty (the labels are "Off" and "On") or
    // exactly two labels of its own. Continuous: empty.
    std::span<const std::string_view> labels{};

    static constexpr ParamKind continuous() { return {}; }
    static constexpr ParamKind stepped(std::span<const std::string_view> labels) { return {Tag::Stepped, labels}; }
    static constexpr ParamKind toggle() { return {Tag::Toggle, {}}; }
    static constexpr ParamKind toggle(std::span<const std::string_view, 2> labels) { return {Tag::Toggle, labels}; }

    constexpr bool discrete() const { return tag != Tag::Continuous; }
};

// How a control position maps onto the range. The code is kept as is: a code above the
// known ones maps like SymmetricSkew.
enum class ParamCurve : std::uint32_t {
    Linear = 0,
    Bipolar = 1,  // linear; controls draw their value arc from the middle
    Skewed = 2,
    SymmetricSkew = 3,
};

// A number shown in place of the plain value, and its inverse.
struct DisplayMap {
    float (*to_display)(float) = nullptr;
    float (*from_display)(float) = nullptr;
};

// The labels a toggle shows when its spec gives none.
inline constexpr std::array<std::string_view, 2> DEFAULT_TOGGLE_LABELS{"Off", "On"};

struct ParamSpec {
    std::string_view name;
    std::string_view unit;  // empty: no unit
    ParamKind kind;
    ParamCurve curve = ParamCurve::Linear;
    float mid = 0.0f;  // the value at position 0.5 of a skewed curve
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    std::uint32_t id = 0;  // the id the host knows the parameter by
    bool automatable = true;
    std::uint8_t decimals = 0;
    std::optional<DisplayMap> display;

    // A stepped parameter over its labels: values 0 to count - 1, shown without decimals.
    static constexpr ParamSpec stepped(std::string_view name, std::span<const std::string_view> labels,
                                       float default_value, std::uint32_t id) {
        ParamSpec spec;
        spec.name = name;
        spec.kind = ParamKind::stepped(labels);
        spec.max = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
        spec.default_value = default_value;
        spec.id = id;
        return spec;
    }
    // An off/on parameter with the default labels.
    static constexpr ParamSpec toggle(std::string_view name, float default_value, std::uint32_t id) {
        ParamSpec spec;
        spec.name = name;
        spec.kind = ParamKind::toggle();
        spec.default_value = default_value;
        spec.id = id;
        return spec;
    }

    // The labels of a discrete kind (a toggle's defaults when it has none); empty when continuous.
    std::span<const std::string_view> labels() const;

    // Limited to [min, max], then rounded half away from zero for discrete kinds. NaN stays NaN.
    float clamp(float value) const;
    // Plain value to control position in [0, 1] through the curve; 0 for an empty range.
    float normalize(float value) const;
    // Control position to plain value through the curve, then as clamp.
    float denormalize(float position) const;
    // The value as users and the host see it: a label, or a fixed-point number and unit.
    std::string format(float value) const;
    // The plain value a user's text names, or nothing.
    std::optional<float> parse(std::string_view text) const;
};

// Writes a value in fixed-point notation with exactly `decimals` digits after the point,
// correctly rounded from the f32; "-0.00" keeps its sign, infinities read "inf"/"-inf", NaN "NaN".
std::string format_fixed(float value, std::uint8_t decimals);

}  // namespace velloquine_model::param
