/*
 * Computes the glide coefficient, capped near 0.632 by flooring seconds × rate at 1.
 */
#include "tamrix_dsp/glide.hpp"

#include <cmath>

#include "base/numeric.hpp"

namespace tamrix_dsp::glide {

float glide_coef(float seconds, float rate) { return 1.f - std::exp(-1.f / base::numeric::max(seconds * rate, 1.f)); }

}  // namespace tamrix_dsp::glide
