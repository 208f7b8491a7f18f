#include "tamrix_dsp/steep.hpp"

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

// Σ h[j] × p[j] for j from First to N − 1, with eight running partial sums so the
// compiler can keep them in vector lanes without reassociating anything itself; the
// tail past the last full group of eight is added on its own, so no padding tap ever
// multiplies a sample. The newest samples (j < First) are left to the caller: they
// were stored a moment ago, and a vector load overlapping a store still in flight
// stalls until the store completes.
template <std::size_t First, std::size_t N>
inline float dot_from(const float* h, const float* p) {
    constexpr std::size_t LANES = 8;
    constexpr std::size_t FULL = First + (N - First) / LANES * LANES;
    float acc[LANES] = {};
    for (std::size_t j = First; j < FULL; j += LANES) {
        for (std::size_t u = 0; u < LANES; ++u) acc[u] += h[j + u] * p[j + u];
    }
    float tail = 0.f;
    for (std::size_t j = FULL; j < N; ++j) tail += h[j] * p[j];
    // Fold the lanes pairwise: 8 → 4 → 2 → 1.
    for (std::size_t width = LANES / 2; width > 0; width /= 2) {
        for (std::size_t u = 0; u < width; ++u) acc[u] = acc[u] + acc[u + width];
    }
    return acc[0] + tail;
}

}  // namespace

std::pair<float, float> SteepInterpolatorF32::process(float x) {
    pos_ = pos_ == 0 ? HISTORY - 1 : pos_ - 1;
    history_[pos_] = x;
    history_[pos_ + HISTORY] = x;
    const float* p = history_.data() + pos_;
    const float y0 = 2.f * (PHASES.even[0] * x + dot_from<1, EVEN_TAPS>(PHASES.even.data(), p));
    const float y1 = 2.f * (PHASES.odd[0] * x + dot_from<1, ODD_TAPS>(PHASES.odd.data(), p));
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
           dot_from<2, PROTOTYPE_TAPS>(PROTOTYPE.data(), history_.data() + pos_);
}

void SteepDecimatorF32::clear() { history_.fill(0.f); }

}  // namespace tamrix_dsp::steep
