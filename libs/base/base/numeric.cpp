#include "base/numeric.hpp"

#include <cmath>

namespace base::numeric {

float round(float x) {
    const float half = std::copysign(0.49999997f, x);
    return std::trunc(x + half);
}

}  // namespace base::numeric
