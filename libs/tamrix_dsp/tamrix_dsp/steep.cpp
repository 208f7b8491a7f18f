#include "tamrix_dsp/steep.hpp"

#include <cstring>

#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/short_copy.hpp"
#include "tamrix_dsp/vec.hpp"

namespace tamrix_dsp::steep {

// Made offline by tools/steep_design/design_steep.py: an 85-tap equiripple linear-phase
// low-pass (pass edge 0.185, stop edge 0.25 of the doubled rate, a forced zero at 0.5),
// turned minimum phase by reflecting its outside zeros into the unit circle (full
// magnitude kept), then even and odd halves scaled to 0.5 each and rounded to f32.
constexpr std::array<float, PROTOTYPE_TAPS> PROTOTYPE = {
    0.00367254252f,   0.0251368545f,    0.0874678046f,    0.198219031f,     0.31406793f,      0.343628526f,
    0.221302897f,     -0.00192968105f,  -0.166502103f,    -0.14593412f,     0.0129049895f,    0.127511442f,
    0.0796112791f,    -0.052807726f,    -0.100240864f,    -0.0158317946f,   0.076220341f,     0.055959899f,
    -0.0354687087f,   -0.0666740015f,   -0.00299485424f,  0.056199003f,     0.0294703841f,    -0.0348661877f,
    -0.0414135717f,   0.0115929004f,    0.0407998972f,    0.00759003963f,   -0.0318195857f,   -0.0197300483f,
    0.0190812927f,    0.0244658198f,    -0.00646191649f,  -0.0231664497f,   -0.00349458237f,  0.01804501f,
    0.009658291f,     -0.0113737229f,   -0.0120885372f,   0.00498148939f,   0.0115982015f,    5.44759087e-06f,
    -0.0093259681f,   -0.00314883469f,  0.00635721162f,   0.00455993228f,   -0.00351553503f,  -0.00465046568f,
    0.00127924187f,   0.00395921338f,   0.000205610369f,  -0.00292796292f,  -0.000986790168f, 0.00190690241f,
    0.00124350586f,   -0.00107147195f,  -0.00118295744f,  0.000481191557f,  0.000966748805f,  -0.000113805385f,
    -0.000711819157f, -7.77706227e-05f, 0.000478774658f,  0.000153716232f,  -0.00029743943f,  -0.000161272037f,
    0.000170638523f,  0.00013623538f,   -8.89580479e-05f, -0.000103824968f, 4.47397615e-05f,  6.89815424e-05f,
    -1.67038779e-05f, -4.87462676e-05f, 1.11150484e-05f,  2.50083376e-05f,  3.3634e-09f,      -2.05048218e-05f,
    3.78377422e-06f,  1.32431196e-05f,  -9.38772246e-06f, -1.59375489e-07f, 2.84903467e-06f,  -1.34546815e-06f,
    2.178476e-07f,
};

namespace {

constexpr std::size_t EVEN_TAPS = (PROTOTYPE_TAPS + 1) / 2;  // 43
constexpr std::size_t ODD_TAPS = PROTOTYPE_TAPS / 2;         // 42

struct Phases {
    std::array<float, EVEN_TAPS> even{};
    std::array<float, ODD_TAPS> odd{};
};

constexpr Phases split() {
    Phases p;
    for (std::size_t j = 0; j < EVEN_TAPS; ++j) p.even[j] = PROTOTYPE[2 * j];
    for (std::size_t j = 0; j < ODD_TAPS; ++j) p.odd[j] = PROTOTYPE[2 * j + 1];
    return p;
}

constexpr Phases PHASES = split();

#define STEEP_INLINE inline __attribute__((always_inline))
// Every helper below is inlined into its kernel; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

// Several consecutive outputs side by side: element e of every vector belongs to output
// i + e and does that output's scalar arithmetic in its order, so the block forms give
// the samples `process` gives. `float` itself is the one-wide form, which `process` and
// the outputs a block leaves over use.
using vec::F32x4;
using vec::F32x8;

template <typename V>
STEEP_INLINE V load(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
STEEP_INLINE void store(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// Every element x (not 0 + x, which would turn −0 into +0 and cost an addition).
template <typename V>
STEEP_INLINE V splat(float x) {
    V v;
    for (std::size_t e = 0; e < sizeof(V) / sizeof(float); ++e) v[e] = x;
    return v;
}

template <>
STEEP_INLINE float splat<float>(float x) {
    return x;
}

// The eight running sums folded pairwise, 8 → 4 → 2 → 1, then the tail.
template <typename V>
STEEP_INLINE V fold(V (&acc)[8], V tail) {
    for (std::size_t width = 4; width > 0; width /= 2) {
        for (std::size_t u = 0; u < width; ++u) acc[u] = acc[u] + acc[u + width];
    }
    return acc[0] + tail;
}

// Σ h[j] × p[j] for j from First to N − 1, `at(j)` giving p[j] (of each output side by
// side). Eight running partial sums, which a single output also keeps in vector lanes
// without anything reassociated; the tail past the last full group of eight is added on
// its own, so no padding tap ever multiplies a sample. The newest samples (j < First)
// are left to the caller: in `process` they were stored a moment ago, and a vector load
// overlapping a store still in flight stalls until it completes.
template <typename V, std::size_t First, std::size_t N, typename At>
STEEP_INLINE V dot_wide(const float* h, At at) {
    constexpr std::size_t LANES = 8;
    constexpr std::size_t FULL = First + (N - First) / LANES * LANES;
    V acc[LANES] = {};
    // Unrolled whole: every tap and every load offset become constants.
#pragma GCC unroll 16
    for (std::size_t j = First; j < FULL; j += LANES) {
#pragma GCC unroll 8
        for (std::size_t u = 0; u < LANES; ++u) acc[u] = acc[u] + splat<V>(h[j + u]) * at(j + u);
    }
    V tail = V{};
#pragma GCC unroll 8
    for (std::size_t j = FULL; j < N; ++j) tail = tail + splat<V>(h[j]) * at(j);
    return fold(acc, tail);
}

// The interpolator over x[0, n), x[−47, 0) holding the inputs before: y[2i], y[2i + 1].
template <typename V>
STEEP_INLINE std::size_t interpolate(const float* x, float* y, std::size_t i, std::size_t n) {
    constexpr std::size_t W = sizeof(V) / sizeof(float);  // NOLINT(bugprone-sizeof-expression): lanes in V
    for (; i + W <= n; i += W) {
        const float* p = x + i;
        const auto at = [p](std::size_t j) { return load<V>(p - j); };
        const V now = load<V>(p);
        const V y0 = 2.f * (splat<V>(PHASES.even[0]) * now + dot_wide<V, 1, EVEN_TAPS>(PHASES.even.data(), at));
        const V y1 = 2.f * (splat<V>(PHASES.odd[0]) * now + dot_wide<V, 1, ODD_TAPS>(PHASES.odd.data(), at));
        float e[W], o[W];
        store(e, y0);
        store(o, y1);
        for (std::size_t k = 0; k < W; ++k) {
            y[2 * (i + k)] = e[k];
            y[2 * (i + k) + 1] = o[k];
        }
    }
    return i;
}

// The decimator over a[0, n) and b[0, n), the earlier and the later sample of each pair,
// a[−42, 0) and b[−42, 0) holding the pairs before: y[i].
template <typename V>
STEEP_INLINE std::size_t decimate(const float* a, const float* b, float* y, std::size_t i, std::size_t n) {
    constexpr std::size_t W = sizeof(V) / sizeof(float);  // NOLINT(bugprone-sizeof-expression): lanes in V
    for (; i + W <= n; i += W) {
        const float* pa = a + i;
        const float* pb = b + i;
        // The sample j steps back at the doubled rate from b[i]: b for even j, a for odd.
        const auto at = [pa, pb](std::size_t j) { return j % 2 == 0 ? load<V>(pb - j / 2) : load<V>(pa - j / 2); };
        const V head = splat<V>(PROTOTYPE[0]) * load<V>(pb) + splat<V>(PROTOTYPE[1]) * load<V>(pa);
        store(y + i, head + dot_wide<V, 2, PROTOTYPE_TAPS>(PROTOTYPE.data(), at));
    }
    return i;
}

// Inputs handled per pass through the linear copies below.
constexpr std::size_t CHUNK = 128;

using InterpolateFn = std::size_t (*)(const float*, float*, std::size_t, std::size_t);
using DecimateFn = std::size_t (*)(const float*, const float*, float*, std::size_t, std::size_t);

#if TAMRIX_DSP_X86
__attribute__((target("avx2"))) std::size_t interpolate_avx2(const float* x, float* y, std::size_t i, std::size_t n) {
    return interpolate<F32x8>(x, y, i, n);
}
#endif

std::size_t interpolate_sse2(const float* x, float* y, std::size_t i, std::size_t n) {
    return interpolate<F32x4>(x, y, i, n);
}

#if TAMRIX_DSP_X86
__attribute__((target("avx2"))) std::size_t decimate_avx2(const float* a, const float* b, float* y, std::size_t i,
                                                          std::size_t n) {
    return decimate<F32x8>(a, b, y, i, n);
}
#endif

std::size_t decimate_sse2(const float* a, const float* b, float* y, std::size_t i, std::size_t n) {
    return decimate<F32x4>(a, b, y, i, n);
}

}  // namespace

void SteepInterpolatorF32::process_block(std::span<const float> x, std::span<float> y) {
    constexpr std::size_t PAST = HISTORY - 1;
#if TAMRIX_DSP_X86
    const InterpolateFn wide = cpu::path() == cpu::Path::Avx2 ? interpolate_avx2 : interpolate_sse2;
#else
    const InterpolateFn wide = interpolate_sse2;
#endif
    float line[PAST + CHUNK];
    for (std::size_t done = 0; done < x.size(); done += CHUNK) {
        const std::size_t n = x.size() - done < CHUNK ? x.size() - done : CHUNK;
        // The ring holds the newest input at pos_ and older ones after it; the line holds
        // them in time order, the block's own inputs after them.
        for (std::size_t j = 1; j <= PAST; ++j) line[PAST - j] = history_[pos_ + j - 1];
        short_copy::copy(line + PAST, x.data() + done, n);
        float* out = y.data() + 2 * done;
        const std::size_t i = wide(line + PAST, out, 0, n);
        interpolate<float>(line + PAST, out, i, n);
        pos_ = 0;
        for (std::size_t k = 0; k < HISTORY; ++k) {
            history_[k] = line[PAST + n - 1 - k];
            history_[k + HISTORY] = history_[k];
        }
    }
}
std::pair<float, float> SteepInterpolatorF32::process(float x) {
    pos_ = pos_ == 0 ? HISTORY - 1 : pos_ - 1;
    history_[pos_] = x;
    history_[pos_ + HISTORY] = x;
    const float* p = history_.data() + pos_;
    const auto at = [p](std::size_t j) { return p[j]; };
    const float y0 = 2.f * (PHASES.even[0] * x + dot_wide<float, 1, EVEN_TAPS>(PHASES.even.data(), at));
    const float y1 = 2.f * (PHASES.odd[0] * x + dot_wide<float, 1, ODD_TAPS>(PHASES.odd.data(), at));
    return {y0, y1};
}

void SteepInterpolatorF32::clear() { history_.fill(0.f); }

float SteepDecimatorF32::process(float a, float b) {
    pos_ = pos_ == 0 ? HISTORY - 1 : pos_ - 1;
    history_[pos_] = a;
    history_[pos_ + HISTORY] = a;
    pos_ = pos_ == 0 ? HISTORY - 1 : pos_ - 1;
    history_[pos_] = b;
    history_[pos_ + HISTORY] = b;
    return (PROTOTYPE[0] * b + PROTOTYPE[1] * a) +
           dot_wide<float, 2, PROTOTYPE_TAPS>(PROTOTYPE.data(),
                                              [p = history_.data() + pos_](std::size_t j) { return p[j]; });
}

void SteepDecimatorF32::process_block(std::span<const float> x, std::span<float> y) {
    // Pairs kept from before a block: enough for the oldest tap, h[84] on a pair 42 back.
    constexpr std::size_t PAST = HISTORY / 2;
#if TAMRIX_DSP_X86
    const DecimateFn wide = cpu::path() == cpu::Path::Avx2 ? decimate_avx2 : decimate_sse2;
#else
    const DecimateFn wide = decimate_sse2;
#endif
    float line_a[PAST + CHUNK];
    float line_b[PAST + CHUNK];
    const std::size_t pairs = x.size() / 2;
    for (std::size_t done = 0; done < pairs; done += CHUNK) {
        const std::size_t n = pairs - done < CHUNK ? pairs - done : CHUNK;
        // The ring holds the newest sample (a b) at pos_, its a after it, and so on back.
        for (std::size_t m = 1; m <= PAST; ++m) {
            line_b[PAST - m] = history_[pos_ + 2 * m - 2];
            line_a[PAST - m] = history_[pos_ + 2 * m - 1];
        }
        for (std::size_t i = 0; i < n; ++i) {
            line_a[PAST + i] = x[2 * (done + i)];
            line_b[PAST + i] = x[2 * (done + i) + 1];
        }
        float* out = y.data() + done;
        const std::size_t i = wide(line_a + PAST, line_b + PAST, out, 0, n);
        decimate<float>(line_a + PAST, line_b + PAST, out, i, n);
        pos_ = 0;
        for (std::size_t k = 0; k < HISTORY; ++k) {
            const std::size_t back = k / 2;
            history_[k] = k % 2 == 0 ? line_b[PAST + n - 1 - back] : line_a[PAST + n - 1 - back];
            history_[k + HISTORY] = history_[k];
        }
    }
}

void SteepDecimatorF32::clear() { history_.fill(0.f); }

}  // namespace tamrix_dsp::steep
