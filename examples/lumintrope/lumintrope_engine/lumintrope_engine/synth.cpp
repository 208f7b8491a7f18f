#include "lumintrope_engine/synth.hpp"

// The patch's operations belong to the parameter module (params.cpp); the voice engine
// that plays a patch joins this module.
