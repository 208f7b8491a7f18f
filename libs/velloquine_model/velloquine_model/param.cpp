/*
 * Maps parameter values between their plain range, a control position from 0 to 1, and text. Both
 * normalize and denormalize go through clamp, pick their formula from the row's curve, and must
 * stay inverses of each other branch by branch. Text goes out through labels, or a display mapping
 * with fixed decimals and a unit, and parse tries the same forms in that order.
 */
#include "velloquine_model/param.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine_model/text.hpp"

namespace velloquine_model::param {

namespace {

// A table row with its bounds crossed (or a NaN bound) is a programming error of the table.
void check_bounds(const ParamSpec& spec) {
    base::error::check(spec.min <= spec.max, "param spec needs min <= max (neither bound NaN)");
}

// Limited to [lo, hi] with plain comparisons, so a NaN passes through.
float limit(float v, float lo, float hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// The curve shapes beyond linear, with the parameters they derive from the row.
bool geometric_halves(const ParamSpec& s) { return s.min > 0.0f && s.min < s.mid && s.mid < s.max; }

// mid has to lie below half of max because at exactly half zero_skew gets r = 1 and divides by
// zero for k.
bool symmetric_applies(const ParamSpec& s) { return s.mid < 0.5f * s.max && s.max > 0.0f && s.mid > 0.0f; }

// r and k of the zero-based skew through mid at position 0.5.
struct ZeroSkew {
    float r;
    float k;
};
// Fits v = k * (r^(2u) - 1), which is 0 at u = 0, mid at u = 0.5 and max at u = 1. With mid 2 and
// max 10, r is 4 and k is 2/3, so u = 0.5 gives 2/3 * 3 = 2 and u = 1 gives 2/3 * 15 = 10.
ZeroSkew zero_skew(const ParamSpec& s) {
    const float r = s.max / s.mid - 1.0f;
    return {r, s.mid / (r - 1.0f)};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads digits with at most one point (at least one digit) as a non-negative f32. A
// magnitude beyond f32 gives infinity; one below the smallest subnormal gives 0.
std::optional<float> read_plain_decimal(std::string_view digits) {
    std::size_t points = 0;
    std::size_t count = 0;
    bool nonzero_whole = false;
    bool in_fraction = false;
    for (char c : digits) {
        if (c == '.') {
            ++points;
            in_fraction = true;
        } else {
            ++count;
            // from_chars reports overflow and underflow with the same error, so a nonzero digit
            // before the point is what tells them apart later.
            if (!in_fraction && c != '0') nonzero_whole = true;
        }
    }
    if (points > 1 || count == 0) return std::nullopt;
    float value = 0.0f;
    const auto [ptr, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Only a whole part of 39 digits or more overflows; anything else out of range underflows.
        return nonzero_whole ? INFINITY : 0.0f;
    }
    if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::span<const std::string_view> ParamSpec::labels() const {
    switch (kind.tag) {
        case ParamKind::Tag::Continuous: return {};
        case ParamKind::Tag::Stepped: return kind.labels;
        case ParamKind::Tag::Toggle:
            return kind.labels.empty() ? std::span<const std::string_view>(DEFAULT_TOGGLE_LABELS) : kind.labels;
    }
    return {};
}

float ParamSpec::clamp(float value) const {
    check_bounds(*this);
    const float v = limit(value, min, max);
    return kind.discrete() ? base::numeric::round(v) : v;
}

float ParamSpec::normalize(float value) const {
    const float v = clamp(value);
    // A range of a single point would divide by zero below.
    if (max - min <= 0.0f) return 0.0f;
    float u = 0.0f;
    switch (curve) {
        case ParamCurve::Linear:
        case ParamCurve::Bipolar: u = (v - min) / (max - min); break;
        case ParamCurve::Skewed:
            if (geometric_halves(*this)) {
                // Each half is logarithmic, and they meet at mid. With min 20, mid 200 and max
                // 20000, the value 2000 gives 0.5 + 0.5 * log(10) / log(100) = 0.75.
                u = v <= mid ? 0.5f * std::log(v / min) / std::log(mid / min)
                             : 0.5f + 0.5f * std::log(v / mid) / std::log(max / mid);
            } else {
                const ZeroSkew z = zero_skew(*this);
                u = std::log(v / z.k + 1.0f) / (2.0f * std::log(z.r));
            }
            break;
        default:  // SymmetricSkew, and any code above it
            if (symmetric_applies(*this)) {
                const ZeroSkew z = zero_skew(*this);
                // The curve works on the magnitude, and s is the distance from the centre. With
                // mid 2 and max 10, the value 2 gives s = 0.5 and position 0.75, and -2 gives
                // 0.25.
                const float s = limit(std::log(std::fabs(v) / z.k + 1.0f) / (2.0f * std::log(z.r)), 0.0f, 1.0f);
                u = v < 0.0f ? 0.5f - s / 2.0f : 0.5f + s / 2.0f;
            } else {
                u = (v - min) / (max - min);
            }
            break;
    }
    return limit(u, 0.0f, 1.0f);
}

float ParamSpec::denormalize(float position) const {
    check_bounds(*this);
    const float u = limit(position, 0.0f, 1.0f);
    float v = 0.0f;
    switch (curve) {
        case ParamCurve::Linear:
        case ParamCurve::Bipolar: v = min + (max - min) * u; break;
        case ParamCurve::Skewed:
            if (geometric_halves(*this)) {
                // Inverse of the two halves in normalize: with 20, 200 and 20000, position 0.75
                // gives 200 * 100^0.5 = 2000.
                v = u <= 0.5f ? min * std::pow(mid / min, 2.0f * u) : mid * std::pow(max / mid, 2.0f * u - 1.0f);
            } else {
                const ZeroSkew z = zero_skew(*this);
                v = z.k * (std::exp(2.0f * std::log(z.r) * u) - 1.0f);
            }
            break;
        default:  // SymmetricSkew, and any code above it
            if (symmetric_applies(*this)) {
                const ZeroSkew z = zero_skew(*this);
                float w = z.k * (std::exp(2.0f * std::log(z.r) * std::fabs(2.0f * u - 1.0f)) - 1.0f);
                // A tiny mid can push r to infinity and k to 0, and their product is then NaN;
                // that case and any overshoot end at max.
                if (std::isnan(w) || w > max) w = max;
                v = u < 0.5f ? -w : w;
            } else {
                v = min + (max - min) * u;
            }
            break;
    }
    // Brings the mirrored negative side up to min where the range is not symmetric, and rounds
    // discrete kinds.
    return clamp(v);
}

std::string format_fixed(float value, std::uint8_t decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0.0f ? "-inf" : "inf";
    // The widest case: 39 whole digits, a sign, a point and 255 decimals.
    char buffer[320];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, static_cast<int>(decimals));
    base::error::check(ec == std::errc{}, "fixed-point buffer too small");
    // to_chars writes no terminating null, so the returned pointer marks the end.
    return std::string(buffer, end);
}

std::string ParamSpec::format(float value) const {
    float v = value;
    if (kind.discrete()) {
        const float step = clamp(value);
        // The step value itself is the label index, not its offset from min; a step past the last
        // label is shown as a number.
        const std::size_t index = base::numeric::to_usize(step);
        const auto names = labels();
        if (index < names.size()) return std::string(names[index]);
    }
    // Without a display mapping, v is still the value as passed in, neither clamped nor rounded.
    if (display) {
        v = display->to_display(clamp(value));
    }
    std::string out = format_fixed(v, decimals);
    if (!unit.empty()) {
        out += ' ';
        out += unit;
    }
    return out;
}

// Tries a whole-text label match first, then a leading number, and ignores what follows the
// number, such as a unit: "-3.5 dB" reads as -3.5. A label gives its index as the value, without
// clamping.
std::optional<float> ParamSpec::parse(std::string_view input) const {
    const auto names = labels();
    if (!names.empty()) {
        const std::string_view trimmed = text::trim(input);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (text::equal_ascii_nocase(trimmed, names[i])) return static_cast<float>(i);
        }
    }

    // The longest prefix of one optional sign followed by digits and points.
    const std::string_view rest = text::trim_start(input);
    std::size_t end = 0;
    if (end < rest.size() && (rest[end] == '+' || rest[end] == '-')) ++end;
    const std::size_t digits_from = end;
    while (end < rest.size() && (is_digit(rest[end]) || rest[end] == '.')) ++end;
    const bool negative = digits_from == 1 && rest[0] == '-';

    const auto finish = [&](float number) -> std::optional<float> {
        // Other kinds skip the mapping and take the number as the step itself, which clamp rounds.
        if (kind.tag == ParamKind::Tag::Continuous && display) {
            const float plain = display->from_display(number);
            if (!std::isfinite(plain)) return std::nullopt;
            return clamp(plain);
        }
        return clamp(number);
    };

    if (const auto magnitude = read_plain_decimal(rest.substr(digits_from, end - digits_from))) {
        const float number = negative ? -*magnitude : *magnitude;
        // A number too large for a float arrives as infinity and is refused, not clamped to max.
        if (std::isfinite(number)) return finish(number);
    }
    // Reads back the "inf" and "-inf" that format_fixed writes. The word must directly follow the
    // optional sign, and finish still refuses it when the mapping gives no finite plain value.
    if (display && text::starts_with_ascii_nocase(rest.substr(end), "inf") && end == digits_from) {
        if (kind.tag != ParamKind::Tag::Continuous) return std::nullopt;
        return finish(negative ? -INFINITY : INFINITY);
    }
    return std::nullopt;
}

}  // namespace velloquine_model::param
