// Vectors only ever live inside the kernels below (everything they call is inlined).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "tamrix_dsp/fx/adaa.hpp"

#include <cstring>

#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/short_copy.hpp"
#include "tamrix_dsp/vec.hpp"

namespace tamrix_dsp::fx::adaa {

namespace {

using vec::F32x4;
using vec::F32x8;

// series[i] = log_cosh_series(x[i], x[i − 1]) for i in [0, n), W at a time from i on;
// returns where it stopped. Every element does the scalar arithmetic.
template <typename V>
inline __attribute__((always_inline)) std::size_t series_wide(const float* x, float* series, std::size_t i,
                                                              std::size_t n) {
    constexpr std::size_t W = sizeof(V) / sizeof(float);
    for (; i + W <= n; i += W) {
        V now, before;
        std::memcpy(&now, x + i, sizeof now);
        std::memcpy(&before, x + i - 1, sizeof before);
        const V y = log_cosh_series(now, before);
        std::memcpy(series + i, &y, sizeof y);
    }
    return i;
}

#if TAMRIX_DSP_X86
__attribute__((target("avx2"))) std::size_t series_avx2(const float* x, float* series, std::size_t n) {
    return series_wide<F32x8>(x, series, 0, n);
}
#endif

std::size_t series_sse2(const float* x, float* series, std::size_t n) { return series_wide<F32x4>(x, series, 0, n); }

constexpr std::size_t CHUNK = 64;

}  // namespace

void AdaaTanh::process_block(const float* x, float* y, std::size_t n) {
#if TAMRIX_DSP_X86
    const auto wide = cpu::path() == cpu::Path::Avx2 ? series_avx2 : series_sse2;
#else
    const auto wide = series_sse2;
#endif
    // The inputs after the one before them, so every sample's pair is two loads apart.
    float line[CHUNK + 1];
    float series[CHUNK];
    for (std::size_t done = 0; done < n; done += CHUNK) {
        const std::size_t m = n - done < CHUNK ? n - done : CHUNK;
        line[0] = x1_;
        short_copy::copy(line + 1, x + done, m);
        const float* now = line + 1;
        // From each sample's own place: i − 1 in unsigned arithmetic would wrap at 0.
        for (std::size_t i = wide(now, series, m); i < m; ++i) {
            const float* const at = now + i;
            series[i] = log_cosh_series(at[0], at[-1]);
        }
        for (std::size_t i = 0; i < m; ++i) {
            const float xi = now[i];
            const float x1 = x1_;
            x1_ = xi;
            const float ax = std::fabs(xi);
            const float ax1 = std::fabs(x1);
            if (ax < SERIES_LIMIT && ax1 < SERIES_LIMIT) {
                g1_ = NONE;
                y[done + i] = series[i];
            } else {
                y[done + i] = beyond_series(xi, x1, ax, ax1);
            }
        }
    }
}

}  // namespace tamrix_dsp::fx::adaa
