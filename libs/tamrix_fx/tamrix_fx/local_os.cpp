/*
 * Tells whether a glide has settled by stepping a copy, never the original.
 */
#include "tamrix_fx/local_os.hpp"

#include <cmath>

namespace tamrix_fx::local_os {

bool glide_settled(const tamrix_dsp::glide::Glide& g) {
    tamrix_dsp::glide::Glide next = g;
    next.step();
    return next.current == g.current;
}

}  // namespace tamrix_fx::local_os
