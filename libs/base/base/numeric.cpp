/*
 * Turns a float into message text, naming NaN and the infinities itself and leaving finite values
 * to std::to_chars.
 */
#include "base/numeric.hpp"

#include <charconv>
#include <system_error>

namespace base::numeric {

std::string format_float(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0.0f ? "inf" : "-inf";
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc{} ? end : buffer);
}

}  // namespace base::numeric
