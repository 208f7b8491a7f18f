/*
 * Looks up tempo divisions by clamped index, without copying.
 */
#include "tamrix_dsp/sync.hpp"

namespace tamrix_dsp::sync {

const Subdivision& subdivision(std::size_t index) {
    // Index 40 reads entry 17, 1/32T.
    return SUBDIVISIONS[index < LAST_SUBDIVISION ? index : LAST_SUBDIVISION];
}

}  // namespace tamrix_dsp::sync
