/*
 * Accepts a sample rate on either bound or between; NaN and infinities fail.
 */
#include "velloquine_bridge/engine.hpp"

#include <cmath>

namespace velloquine_bridge::engine {

bool sample_rate_supported(double rate) {
    return std::isfinite(rate) && rate >= MIN_SAMPLE_RATE && rate <= MAX_SAMPLE_RATE;
}

}  // namespace velloquine_bridge::engine
