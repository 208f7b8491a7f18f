#pragma once
// Copying short runs of samples whose length is known only at run time. For such a copy
// the compiler may emit a string-move instruction whose start-up alone costs more than
// the copy; groups of eight floats of fixed size become plain vector moves instead.

#include <cstddef>
#include <cstring>

namespace tamrix_dsp::short_copy {

// dst[i] ← src[i] for i in [0, n); the two runs do not overlap.
[[gnu::always_inline]] inline void copy(float* dst, const float* src, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) std::memcpy(dst + i, src + i, 8 * sizeof(float));
    for (; i < n; ++i) dst[i] = src[i];
}

}  // namespace tamrix_dsp::short_copy
