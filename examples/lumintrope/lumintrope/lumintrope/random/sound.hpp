#pragma once
// The working record's operations: the draws, the clamped writes and the groups of
// values the recipes set together (declared with `Sound` in random.hpp and defined beside
// this header in sound.cpp), and the reset every recipe starts from. Private to the
// library (see random/shared.hpp).

#include "lumintrope/random.hpp"

namespace lumintrope::random::sound {

// Both oscillators silent but the first, unmorphed, untransposed, centred and closed, and
// 27 global values at their starting points; draws nothing.
void reset(Sound& s);

}  // namespace lumintrope::random::sound
