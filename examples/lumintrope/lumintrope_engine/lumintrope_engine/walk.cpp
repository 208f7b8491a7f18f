#include "lumintrope_engine/walk.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/cpu.hpp"
#if TAMRIX_DSP_X86
#include <immintrin.h>
#endif
#include "tamrix_dsp/rng.hpp"

namespace lumintrope_engine::walk {

namespace rng = tamrix_dsp::rng;

namespace {

constexpr std::uint64_t INDEX_MIX = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t SHUFFLE_MIX = 0xD80DCD7831849571ULL;

}  // namespace

double uniform_draw(std::uint64_t& state) { return rng::signed_unit(rng::xorshift64star(state)); }

float knot_draw(std::uint64_t& state) {
    const double a = uniform_draw(state);
    const double b = uniform_draw(state);
    const double c = uniform_draw(state);
    return static_cast<float>(a + b + c);
}

float span_draw(std::uint64_t& state) { return 0.5f * static_cast<float>(uniform_draw(state)) + 1.f; }

void Walk::update_coeffs() {
    const auto [k0, k1, k2, k3] = knots;
    const auto [d_prev, d_cur, d_next] = spans;
    const float m1 = (k2 - k0) * d_cur / (d_prev + d_cur);
    const float m2 = (k3 - k1) * d_cur / (d_cur + d_next);
    coeffs[0] = k1 * OUTPUT_SCALE;
    coeffs[1] = m1 * OUTPUT_SCALE;
    coeffs[2] = (3.f * (k2 - k1) - 2.f * m1 - m2) * OUTPUT_SCALE;
    coeffs[3] = (2.f * (k1 - k2) + m1 + m2) * OUTPUT_SCALE;
}

void Walk::start(std::uint64_t& state) {
    for (float& k : knots) k = knot_draw(state);
    // The interval that a random moment of a running walk falls into is length-biased.
    const float u = static_cast<float>(uniform_draw(state));
    const float d_cur = std::sqrt(u + 1.f + 0.25f);
    const float d_prev = span_draw(state);
    const float d_next = span_draw(state);
    spans = {d_prev, d_cur, d_next};
    pos = static_cast<float>(0.5 * (uniform_draw(state) + 1.0));
    update_coeffs();
}

float Walk::step(std::uint64_t& state, float dt) {
    if (!std::isfinite(dt)) return value();
    pos += dt / spans[1];
    return carry(state);
}

float Walk::carry(std::uint64_t& state) {
    int shifts = 0;
    while (pos >= 1.f) {
        if (shifts == MAX_SHIFTS) {
            pos = 0.f;
            break;
        }
        pos = (pos - 1.f) * spans[1] / spans[2];
        knots = {knots[1], knots[2], knots[3], knot_draw(state)};
        spans = {spans[1], spans[2], span_draw(state)};
        ++shifts;
    }
    if (shifts > 0) update_coeffs();
    return value();
}

float Walk::value() const { return ((coeffs[3] * pos + coeffs[2]) * pos + coeffs[1]) * pos + coeffs[0]; }

void WalkRates::set(std::uint64_t new_seed, float new_rate, float new_dt) {
    if (new_rate == rate && new_seed == seed && new_dt == dt) return;
    if (std::isnan(rate) || new_seed != seed) {
        for (std::size_t i = 0; i < VOICE_WALKS; ++i) {
            const double octaves = static_cast<double>(spread) * (2.0 * static_cast<double>(i) - 29.0) / 60.0;
            factors[i] = static_cast<float>(std::exp2(octaves));
        }
        std::uint64_t x = rng::fin_nonzero(new_seed ^ SHUFFLE_MIX);
        for (std::size_t k = VOICE_WALKS - 1; k >= 1; --k) {
            const std::uint64_t j = rng::below(rng::xorshift64star(x), k + 1);
            std::swap(factors[k], factors[j]);
        }
    }
    seed = new_seed;
    rate = new_rate;
    dt = new_dt;
    base = base::numeric::max(new_rate, 0.f) * new_dt;
    for (std::size_t i = 0; i < VOICE_WALKS; ++i) steps[i] = factors[i] * base;
}

VoiceWalks::VoiceWalks(std::uint64_t seed, std::size_t index)
    : rng(rng::fin_nonzero(seed ^ ((static_cast<std::uint64_t>(index) + 1) * INDEX_MIX))) {}

void VoiceWalks::start() {
    for (std::size_t i = 0; i < VOICE_WALKS; ++i) {
        walks[i].start(rng);
        values[i] = walks[i].value();
    }
}

namespace {

#if TAMRIX_DSP_X86

#pragma GCC diagnostic ignored "-Wpsabi"

static_assert(std::is_standard_layout_v<Walk> && sizeof(Walk) % sizeof(float) == 0);

// Four consecutive floats of eight walks in a row (`at`: the first one's offset in a
// walk), one vector per float: two loads per walk and a 4 × 4 transpose in each half.
// Of a last group with fewer than eight walks (`live` of them), the missing elements
// repeat its last walk, so that nothing past the array is read.
__attribute__((target("avx2"))) inline void columns(const Walk* w, std::size_t live, std::size_t at, __m256 (&out)[4]) {
    const auto walk = [&](std::size_t k) { return reinterpret_cast<const float*>(w + (k < live ? k : live - 1)) + at; };
    __m256 r[4];
    for (std::size_t k = 0; k < 4; ++k)
        r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(walk(k))), _mm_loadu_ps(walk(k + 4)), 1);
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    out[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    out[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    out[2] = _mm256_shuffle_ps(t1, t3, 0x44);
    out[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// Walk k of a group passes into its following intervals, for each k set in `due` in
// order: out of the stepping loop (it draws, rarely), so that the loop keeps its
// registers.
[[gnu::noinline]] void carry_due(Walk* w, unsigned due, float* values, std::uint64_t& rng) {
    for (; due != 0; due &= due - 1) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(due));
        values[k] = w[k].carry(rng);
    }
}

// A group with a non-finite step, walk by walk as Walk::step does.
[[gnu::noinline, gnu::cold]] void step_one_by_one(Walk* w, std::size_t live, const float* dts, float* values,
                                                  std::uint64_t& rng) {
    for (std::size_t k = 0; k < live; ++k) values[k] = w[k].step(rng, dts[k]);
}

// One group of eight walks (of `live` where not FULL, the last group): what Walk::step
// does for each in turn, side by side. Each element does the scalar arithmetic (no fused
// multiply-add); only walks that pass into a new interval draw, afterwards and in order,
// so the generator sees the draws of the scalar loop. A full group is told apart at
// compile time: its walks lie at fixed offsets and it needs no masks.
template <bool FULL>
__attribute__((target("avx2"), always_inline)) inline void step_group(Walk* w, std::size_t live, const float* dts,
                                                                      float* values, std::uint64_t& rng) {
    constexpr std::size_t COEFFS = offsetof(Walk, coeffs) / sizeof(float);
    constexpr std::size_t SPANS = offsetof(Walk, spans) / sizeof(float);  // three spans, then pos
    static_assert(offsetof(Walk, pos) == offsetof(Walk, spans) + 3 * sizeof(float));
    if constexpr (FULL) live = 8;
    const unsigned all = (1u << live) - 1;
    // The elements of walks that exist; the others read and write nothing.
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(live)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // A full group in two halves: the steps may just have been written four at a time, and
    // one eight-wide read of them would wait for both writes to land.
    const __m256 dt =
        FULL ? _mm256_setr_m128(_mm_loadu_ps(dts), _mm_loadu_ps(dts + 4)) : _mm256_maskload_ps(dts, lanes);
    // dt − dt is 0 exactly when dt is finite.
    const __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(dt, dt), _mm256_setzero_ps(), _CMP_EQ_OQ);
    if ((static_cast<unsigned>(_mm256_movemask_ps(finite)) & all) != all) {
        step_one_by_one(w, live, dts, values, rng);
        return;
    }
    __m256 c[4], sp[4];
    columns(w, live, COEFFS, c);
    columns(w, live, SPANS, sp);
    const __m256 pos = _mm256_add_ps(sp[3], _mm256_div_ps(dt, sp[1]));
    __m256 v = _mm256_add_ps(_mm256_mul_ps(c[3], pos), c[2]);
    v = _mm256_add_ps(_mm256_mul_ps(v, pos), c[1]);
    v = _mm256_add_ps(_mm256_mul_ps(v, pos), c[0]);
    alignas(32) float p[8];
    _mm256_store_ps(p, pos);
    // A masked write only for the last group: the values are read one by one right
    // after, and a read can take its value from a plain write in flight.
    if constexpr (FULL)
        _mm256_storeu_ps(values, v);
    else
        _mm256_maskstore_ps(values, lanes, v);
    for (std::size_t k = 0; k < live; ++k) w[k].pos = p[k];
    const auto due =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(pos, _mm256_set1_ps(1.f), _CMP_GE_OQ))) & all;
    if (due != 0) carry_due(w, due, values, rng);
}

// Steps walks[0 … count) in order, walk k by dts[k], each value to values[k]: what
// Walk::step does for each in turn, eight walks side by side with AVX2 (the last group
// may hold fewer).
__attribute__((target("avx2"))) void step_walks_avx2(Walk* walks, std::size_t count, const float* dts, float* values,
                                                     std::uint64_t& rng) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) step_group<true>(walks + i, 8, dts + i, values + i, rng);
    if (i < count) step_group<false>(walks + i, count - i, dts + i, values + i, rng);
}

#endif

void step_walks(Walk* walks, std::size_t count, const float* dts, float* values, std::uint64_t& rng) {
#if TAMRIX_DSP_X86
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        step_walks_avx2(walks, count, dts, values, rng);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) values[i] = walks[i].step(rng, dts[i]);
}

}  // namespace

void VoiceWalks::step(const WalkRates& rates) {
    step_walks(walks.data(), VOICE_WALKS, rates.steps.data(), values.data(), rng);
}

static_assert(std::tuple_size_v<decltype(synth::WalkDepths::segment_depths)> == curve::MAX_SEGMENTS);
static_assert(std::tuple_size_v<decltype(synth::WalkDepths::level_depths)> == curve::LEVEL_COUNT);
static_assert(WALK_A_LEVELS == WALK_A_WEIGHTS + curve::MAX_SEGMENTS &&
              WALK_B_WEIGHTS == WALK_A_LEVELS + curve::LEVEL_COUNT &&
              WALK_B_LEVELS == WALK_B_WEIGHTS + curve::MAX_SEGMENTS &&
              VOICE_WALKS == WALK_B_LEVELS + curve::LEVEL_COUNT);

curve::Curve VoiceWalks::apply(const curve::Curve& c, const synth::WalkDepths& depths, bool curve_b) const {
    const std::size_t weights = curve_b ? WALK_B_WEIGHTS : WALK_A_WEIGHTS;
    const std::size_t levels = curve_b ? WALK_B_LEVELS : WALK_A_LEVELS;
    curve::Curve out = c;  // shapes unchanged
    for (std::size_t k = 0; k < depths.segment_depths.size(); ++k) {
        const float d = depths.segment_depths[k];
        if (d != 0.f) out.weights[k] = c.weights[k] * std::exp(d * values[weights + k]);
    }
    for (std::size_t j = 0; j < depths.level_depths.size(); ++j) {
        const float d = depths.level_depths[j];
        if (d != 0.f) out.levels[j] = std::clamp(c.levels[j] + d * values[levels + j], -1.f, 1.f);
    }
    return out;
}

void VoiceWalks::apply(curve::CurvePair& pair, const curve::Curve& c, const synth::WalkDepths& depths, bool curve_b,
                       bool closed) const {
    const float* const weight_walks = values.data() + (curve_b ? WALK_B_WEIGHTS : WALK_A_WEIGHTS);
    const float* const level_walks = values.data() + (curve_b ? WALK_B_LEVELS : WALK_A_LEVELS);
    const std::size_t n = pair.count;
    LUMINTROPE_ASSERT(n >= 1 && n <= curve::MAX_SEGMENTS, "segment count out of range");
    // As `apply` moves one level.
    const auto level = [&](std::size_t j) {
        const float d = depths.level_depths[j];
        return d != 0.f ? std::clamp(c.levels[j] + d * level_walks[j], -1.f, 1.f) : c.levels[j];
    };
    curve::CurvePair::Row& weights = curve_b ? pair.weights_b : pair.weights_a;
    curve::CurvePair::Row& y0 = curve_b ? pair.y0_b : pair.y0_a;
    curve::CurvePair::Row& y1 = curve_b ? pair.y1_b : pair.y1_a;
    for (std::size_t k = 0; k < n; ++k) {
        const float d = depths.segment_depths[k];
        weights[k] = d != 0.f ? c.weights[k] * std::exp(d * weight_walks[k]) : c.weights[k];
        y0[k] = level(k);
    }
    for (std::size_t k = 0; k + 1 < n; ++k) y1[k] = y0[k + 1];
    y1[n - 1] = closed ? y0[0] : level(curve::LEVEL_COUNT - 1);
}

DriftWalks::DriftWalks(std::uint64_t generator) : rng(generator) {}

void DriftWalks::start() {
    for (std::size_t i = 0; i < DRIFT_LANES; ++i) {
        walks[i].start(rng);
        values[i] = walks[i].value();
    }
}

void DriftWalks::step(float dt) {
    std::array<float, DRIFT_LANES> dts;
    dts.fill(dt);
    step_walks(walks.data(), DRIFT_LANES, dts.data(), values.data(), rng);
}

}  // namespace lumintrope_engine::walk
