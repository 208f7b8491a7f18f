#include "lumintrope_engine/osc.hpp"

#include <algorithm>
#include <cstring>

#include "base/error.hpp"
#include "lumintrope_engine/osc/lane_math.hpp"
#include "lumintrope_engine/osc/lane_run.hpp"
#include "tamrix_dsp/cpu.hpp"
#if TAMRIX_DSP_X86
#include <immintrin.h>

#include "lumintrope_engine/osc/lane_avx2.hpp"
#include "lumintrope_engine/osc/wide.hpp"
#endif

namespace lumintrope_engine::osc {

using namespace lane_math;
using lane_run::LaneRun;

Kernels kernels(float f) { return {store4(kernel_v(f)), store4(kernel_s(f)), store4(kernel_c(f))}; }

Oscillator::Oscillator() : Oscillator(LaneParams{}, 0) {}

Oscillator::Oscillator(const LaneParams& lane, std::uint32_t start_phase) : records{lane, lane} {
    start_at(start_phase);
}

void Oscillator::restart(std::uint32_t start_phase) {
    current() = target();
    start_at(start_phase);
}

void Oscillator::start_at(std::uint32_t start_phase) {
    const LaneParams& current = this->current();
    for (std::size_t k = 0; k < MAX_SEGMENTS; ++k) bounds[k] = std::int64_t{current.starts[k]} * BOUND_ONE;
    bound_steps = {};
    ramp_pos = 0;
    ramp_len = 1;
    phase = start_phase;
    segment = current.segment_at(start_phase);
    const float v = current.eval(start_phase) - current.mean;
    pending = {v, v, 0.f, 0.f};
}

void Oscillator::set(const LaneParams& lane, std::size_t samples) {
    const bool kept = retarget(lane.count);
    target() = lane;
    glide(kept, samples);
}

#if TAMRIX_DSP_X86
namespace {

// The segment starts are worked on two at a time, as 64-bit values in one SSE2 register:
// segments 0-1, 2-3, 4-5, and 6 alone (its pair would lie past the seven). Pairs at even
// segments stay within one of the 16- or 32-byte pieces a record is written in, so that
// reading one never waits on two stores.
constexpr std::size_t START_PAIRS[] = {0, 2, 4, 6};
static_assert(MAX_SEGMENTS == 7);

// Starts k and k + 1 of a record (start 6 alone, then 0), widened without sign to 64 bits.
inline __m128i start_pair(const LaneParams& lane, std::size_t k) {
    const __m128i two = k + 1 < MAX_SEGMENTS ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&lane.starts[k]))
                                             : _mm_cvtsi32_si128(static_cast<int>(lane.starts[k]));
    return _mm_unpacklo_epi32(two, _mm_setzero_si128());
}

inline void store_pair(std::array<std::int64_t, MAX_SEGMENTS>& to, std::size_t k, __m128i v) {
    if (k + 1 < MAX_SEGMENTS)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&to[k]), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&to[k]), v);
}

}  // namespace
#endif

void Oscillator::glide(bool kept, std::size_t samples) {
    if (!kept) {
        current() = target();
        const std::size_t last = target().count == 0 ? 0 : clamp_count(target().count) - 1;
        if (segment > last) segment = last;
    }
    constexpr auto max_len = static_cast<std::size_t>(INT64_MAX);
    ramp_len = samples < 1 ? 1 : static_cast<std::int64_t>(samples < max_len ? samples : max_len);
    ramp_pos = 0;
    const LaneParams& current = this->current();
    const LaneParams& target = this->target();
    // start × 2^16 as a shift: a start is below 2^32, far from overflowing.
#if TAMRIX_DSP_X86
    for (const std::size_t k : START_PAIRS) store_pair(bounds, k, _mm_slli_epi64(start_pair(current, k), BOUND_SHIFT));
#else
    for (std::size_t k = 0; k < MAX_SEGMENTS; ++k) bounds[k] = std::int64_t{current.starts[k]} << BOUND_SHIFT;
#endif
    // A ramp length dividing 2^16 (a power of two up to it: the synthesizer's 64 is one)
    // makes the truncating division exact: a shift gives the same steps without seven
    // divisions (nor one to find that out).
    if (ramp_len <= BOUND_ONE && (ramp_len & (ramp_len - 1)) == 0) {
        const int shift = BOUND_SHIFT - __builtin_ctzll(static_cast<std::uint64_t>(ramp_len));
#if TAMRIX_DSP_X86
        // On the bits of the difference: a product by a power of two, its sign kept.
        for (const std::size_t k : START_PAIRS)
            store_pair(
                bound_steps, k,
                _mm_sll_epi64(_mm_sub_epi64(start_pair(target, k), start_pair(current, k)), _mm_cvtsi32_si128(shift)));
#else
        // The difference (below 2^32 in magnitude) times a power of two up to 2^16.
        for (std::size_t k = 0; k < MAX_SEGMENTS; ++k)
            bound_steps[k] =
                (std::int64_t{target.starts[k]} - std::int64_t{current.starts[k]}) * (std::int64_t{1} << shift);
#endif
    } else {
        for (std::size_t k = 0; k < MAX_SEGMENTS; ++k)
            bound_steps[k] =
                ((std::int64_t{target.starts[k]} - std::int64_t{current.starts[k]}) * BOUND_ONE) / ramp_len;
    }
}

namespace {

// Most samples cross no boundary. Four such samples in a row are computed side by side,
// one per vector lane, each lane doing exactly the arithmetic of `step`; the slots then
// simply move on by four. Any group with a crossing goes through `step`.
void render_lane(Oscillator& o, std::uint32_t phase_inc, std::span<float> out) {
    LaneRun r(o, phase_inc);
    const F32x4 zero{};
    float* dst = out.data();
    const std::size_t n = out.size();
    std::size_t i = 0;
    while (i < n) {
        // A quick look ahead at the current bounds keeps lanes that cross often (high
        // pitches, many segments) from trying groups that will not be clear.
        if (n - i >= 4 && r.ph + 4 * r.inc < r.position(r.seg + 1, r.pos)) {
            const std::size_t seg = r.seg;
            std::int64_t at[4], num[4], den[4];
            int clear = 0;
            for (int k = 0; k < 4; ++k) {
                const std::int64_t p = r.pos + k + 1;
                at[k] = p < r.len ? p : r.len;
                const std::int64_t phk = r.ph + (k + 1) * r.inc;
                const std::int64_t e = r.position(seg + 1, at[k]);
                const std::int64_t sk = r.position(seg, at[k]);
                if (phk >= e) break;
                num[k] = phk - sk;
                den[k] = e - sk < 2 ? 1 : e - sk;
                ++clear;
            }
            if (clear == 4) {
                const auto f4 = [](const std::int64_t(&x)[4]) {
                    return F32x4{static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]),
                                 static_cast<float>(x[3])};
                };
                const F32x4 c = f4(at) * r.inv_len;
                F32x4 u = f4(num) / f4(den);
                u = u < 0.f ? zero : u;
                u = u > 1.f ? zero + 1.f : u;
                const auto& cur = r.current.cubics[seg];
                const auto& tgt = r.target.cubics[seg];
                const F32x4 c0 = cur[0] + (tgt[0] - cur[0]) * c;
                const F32x4 c1 = cur[1] + (tgt[1] - cur[1]) * c;
                const F32x4 c2 = cur[2] + (tgt[2] - cur[2]) * c;
                const F32x4 c3 = cur[3] + (tgt[3] - cur[3]) * c;
                const F32x4 mean = r.current.mean + (r.target.mean - r.current.mean) * c;
                const F32x4 v = c0 + u * (c1 + u * (c2 + u * c3)) - mean;

                F32x4 samples;
                std::memcpy(&samples, dst + i, sizeof samples);
                samples += r.slots + __builtin_shufflevector(v, zero - 0.f, 4, 5, 0, 1);
                std::memcpy(dst + i, &samples, sizeof samples);
                r.slots = zero + __builtin_shufflevector(v, zero, 2, 3, 4, 5);

                r.pos = at[3];
                r.ph += 4 * r.inc;
                i += 4;
                continue;
            }
            // Step up to and through the sample with the crossing, then try again.
            for (int k = 0; k <= clear && i < n; ++k) r.step(dst[i++]);
            continue;
        }
        r.step(dst[i++]);
    }
    r.finish(o);
}

}  // namespace

void Oscillator::render(std::uint32_t phase_inc, std::span<float> out) {
    // A glide longer than the f64 bookkeeping is exact for (never the synthesizer's) takes
    // the integer form.
#if TAMRIX_DSP_X86
    if (ramp_len < wide::MAX_WIDE_RAMP && tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        if (tamrix_dsp::cpu::avx512())
            lane_avx2::render_lane_avx512(*this, phase_inc, out);
        else
            lane_avx2::render_lane_avx2(*this, phase_inc, out);
        return;
    }
#endif
    render_lane(*this, phase_inc, out);
}

}  // namespace lumintrope_engine::osc
