#pragma once
// What every step of a random sound's build shares: where each of the 238 values sits,
// the length check, and the small formulas the recipes are written in.
//
// The generator that random.hpp declares is defined in pieces: random.cpp holds the
// build, the playability rules and the loudness measure; beside this header, curves.cpp
// the curve families, sound.cpp the working record's operations, recipes.cpp the nine
// flavours' recipes and effects.cpp the effects. Private to the library, like every
// header under lumintrope/random/: only the generator's own sources include them.

#include <cmath>
#include <cstddef>
#include <span>

#include "base/numeric.hpp"
#include "lumintrope/random.hpp"
#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/params.hpp"

namespace lumintrope::random::shared {

using lumintrope_engine::params::CurveForm;
using lumintrope_engine::params::OscForm;
using G = lumintrope_engine::params::Global;

inline constexpr std::size_t MAX_POINTS = lumintrope_engine::curve::MAX_POINTS;

constexpr std::size_t id(G::Member g) { return g; }

// The position of an oscillator's value, and of one slot of one of its curves' rows.
std::size_t osc_id(std::size_t osc, OscForm form);
std::size_t curve_id(std::size_t osc, CurveId which, CurveForm form, std::size_t slot);

// The values' own lengths are a caller's promise: a short vector would be read past its end.
void check_length(std::span<const float> values);

// Points as a whole number: truncated, negative or NaN gives 0, at most 6.
std::size_t point_count(float value);

// v kept in [lo, hi], NaN giving lo.
inline float nan_clamp(float v, float lo, float hi) { return base::numeric::min(base::numeric::max(v, lo), hi); }

inline float lin(float a, float b, float t) { return a + (b - a) * t; }

// a·(b/a)^t, the ratio formed once in single precision from the two constants.
inline float expo(float a, float b, float t) { return a * std::pow(b / a, t); }

// The least and greatest of a list of levels, NaN skipped (NaN, NaN when all are NaN).
struct Range {
    float lo = NAN;
    float hi = NAN;
    void add(float v) {
        lo = base::numeric::min(lo, v);
        hi = base::numeric::max(hi, v);
    }
};

}  // namespace lumintrope::random::shared
