#pragma once
// The effects a random sound may get after its recipe: reverb, delay and phaser, each
// set up from the effects amount. Defined in effects.cpp. Private to the library (see
// random/shared.hpp).

#include "lumintrope/random.hpp"

namespace lumintrope::random::effects {

// Nothing below an effects amount `e` of 0.25; otherwise one effect, two from 0.7, each
// picked by the flavour's weights among those not yet taken.
void add(Sound& s, const Flavour& f, float e);

}  // namespace lumintrope::random::effects
