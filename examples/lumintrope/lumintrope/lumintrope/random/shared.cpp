/*
 * Translates oscillator and curve slots into positions in the flat parameter list, by way of
 * Param, and guards the reading of values.
 */
#include "lumintrope/random/shared.hpp"

#include <cstdint>

#include "base/error.hpp"
#include "lumintrope/params.hpp"

namespace lumintrope::random::shared {

using lumintrope_engine::params::Param;

std::size_t osc_id(std::size_t osc, OscForm form) { return Param::of(static_cast<std::uint8_t>(osc), form).index(); }

std::size_t curve_id(std::size_t osc, CurveId which, CurveForm form, std::size_t slot) {
    return Param::of(static_cast<std::uint8_t>(osc), which, form, static_cast<std::uint8_t>(slot)).index();
}

// Longer spans pass; only too few values fail.
void check_length(std::span<const float> values) {
    base::error::check(values.size() >= PARAM_COUNT, "random sounds need 238 parameter values");
}

// Cuts first and caps after: 3.9 gives 3, 9 gives 6.
std::size_t point_count(float value) {
    const std::size_t p = base::numeric::to_usize(value);
    return p < MAX_POINTS ? p : MAX_POINTS;
}

}  // namespace lumintrope::random::shared
