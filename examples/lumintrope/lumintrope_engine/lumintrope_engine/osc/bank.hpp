#pragma once
// The banks: up to eight lanes side by side (sixteen, two banks, with AVX-512), each
// element doing exactly what `Oscillator::render` does for its lane. `shareable`,
// `render_bank` and `render_bank_pair` are declared in osc.hpp with the oscillator, since
// the synth calls them beside `Oscillator::render`, and defined beside this header in
// osc/bank.cpp. Private to the engine (see osc/lane_math.hpp).

#include "lumintrope_engine/osc.hpp"
