#pragma once
// The nine flavours' recipes, defined in recipes.cpp. Each starts by drawing its four
// character numbers (tone, length, motion, effects amount) and sets the oscillators'
// curves, envelopes, modulation, walks, second oscillator and stack from them and from
// draws of its own, every draw in a fixed order. Private to the library (see
// random/shared.hpp).

#include <cstdint>

#include "lumintrope/random.hpp"

namespace lumintrope::random::recipes {

// Runs the recipe of flavour `flavour` (0..8, the order of FLAVOURS) on a reset sound and
// answers its fourth character number, from which the effects amount is made. A flavour
// out of range is a programming error.
float run(std::uint8_t flavour, Sound& s);

}  // namespace lumintrope::random::recipes
