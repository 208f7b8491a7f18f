#pragma once
// The five curve families a random curve is drawn from. Each fills the levels 0..p and 7
// and the weights and shapes of segments 0..p of a default curve, drawing in its own
// fixed order; `draw` (declared in random.hpp, defined beside this header in curves.cpp
// with `normalise` and `read_curve`) picks the family and normalises what it made.
// Private to the library (see random/shared.hpp).

#include <cstddef>

#include "lumintrope/random.hpp"

namespace lumintrope::random::curves {

// Two sines (the second harmonic weighted ±0.3) with a little noise; closed.
void harmonic(Rng& rng, Curve& c, std::size_t p);
// Levels of random size that change sign three times in four; one segment may be made
// short.
void alternating(Rng& rng, Curve& c, std::size_t p);
// A bowed rise (or fall) over the points, then a short return.
void ramp(Rng& rng, Curve& c, std::size_t p);
// Two levels taking turns, mostly in steps.
void pulse(Rng& rng, Curve& c, std::size_t p);
// Random levels, mostly in steps.
void noise(Rng& rng, Curve& c, std::size_t p);

}  // namespace lumintrope::random::curves
