#include "lumintrope_engine/osc.hpp"

#include <cstring>

#include "base/error.hpp"
#include "tamrix_dsp/cpu.hpp"

namespace lumintrope_engine::osc {

namespace {

// Four f32 lanes, one per pending sample n − 2, n − 1, n, n + 1. GCC and Clang map
// these onto SSE/NEON registers; every lane-wise operation rounds exactly as the same
// scalar operation would.
typedef float F32x4 __attribute__((vector_size(16)));

constexpr std::int64_t CYCLE = std::int64_t{1} << 32;
constexpr int BOUND_SHIFT = 16;
constexpr std::int64_t BOUND_ONE = std::int64_t{1} << BOUND_SHIFT;  // 16.16 fixed point

constexpr F32x4 lanes(float a, float b, float c, float d) { return F32x4{a, b, c, d}; }

// Kernel coefficients by power of F, highest first; each vector holds the rows for
// samples n − 2, n − 1, n, n + 1. They are the residuals of a cubic B-spline (support
// four samples) smoothing a unit step (V), a ramp (S) and a half parabola (C, less a
// sixth of the smoothed step so that it vanishes past the support).
constexpr F32x4 V4 = lanes(1.f / 24, -1.f / 8, 1.f / 8, -1.f / 24);
constexpr F32x4 V3 = lanes(0.f, 1.f / 6, -1.f / 3, 1.f / 6);
constexpr F32x4 V2 = lanes(0.f, 1.f / 4, 0.f, -1.f / 4);
constexpr F32x4 V1 = lanes(0.f, 1.f / 6, 2.f / 3, 1.f / 6);
constexpr F32x4 V0 = lanes(0.f, 1.f / 24, -1.f / 2, -1.f / 24);

constexpr F32x4 S5 = lanes(1.f / 120, -1.f / 40, 1.f / 40, -1.f / 120);
constexpr F32x4 S4 = lanes(0.f, 1.f / 24, -1.f / 12, 1.f / 24);
constexpr F32x4 S3 = lanes(0.f, 1.f / 12, 0.f, -1.f / 12);
constexpr F32x4 S2 = lanes(0.f, 1.f / 12, 1.f / 3, 1.f / 12);
constexpr F32x4 S1 = lanes(0.f, 1.f / 24, -1.f / 2, -1.f / 24);
constexpr F32x4 S0 = lanes(0.f, 1.f / 120, 7.f / 30, 1.f / 120);

constexpr F32x4 C6 = lanes(1.f / 720, -1.f / 240, 1.f / 240, -1.f / 720);
constexpr F32x4 C5 = lanes(0.f, 1.f / 120, -1.f / 60, 1.f / 120);
constexpr F32x4 C4 = lanes(-1.f / 144, 1.f / 24, -1.f / 48, -1.f / 72);
constexpr F32x4 C3 = lanes(0.f, 0.f, 1.f / 6, 0.f);
constexpr F32x4 C2 = lanes(0.f, -1.f / 48, -1.f / 4, 1.f / 48);
constexpr F32x4 C1 = lanes(0.f, -7.f / 360, 11.f / 90, -7.f / 360);
constexpr F32x4 C0 = lanes(0.f, -1.f / 180, 0.f, 1.f / 180);

inline F32x4 kernel_v(float f) { return (((V4 * f + V3) * f + V2) * f + V1) * f + V0; }
inline F32x4 kernel_s(float f) { return ((((S5 * f + S4) * f + S3) * f + S2) * f + S1) * f + S0; }
inline F32x4 kernel_c(float f) { return (((((C6 * f + C5) * f + C4) * f + C3) * f + C2) * f + C1) * f + C0; }

inline F32x4 load4(const std::array<float, 4>& a) {
    F32x4 v;
    std::memcpy(&v, a.data(), sizeof v);
    return v;
}

inline std::array<float, 4> store4(F32x4 v) {
    std::array<float, 4> a;
    std::memcpy(a.data(), &v, sizeof v);
    return a;
}

inline float blend(float from, float to, float c) { return from + (to - from) * c; }

inline std::size_t clamp_count(std::size_t count) {
    if (count < 1) return 1;
    return count < MAX_SEGMENTS ? count : MAX_SEGMENTS;
}

}  // namespace

Kernels kernels(float f) { return {store4(kernel_v(f)), store4(kernel_s(f)), store4(kernel_c(f))}; }

Oscillator::Oscillator() : Oscillator(LaneParams{}, 0) {}

Oscillator::Oscillator(const LaneParams& lane, std::uint32_t start_phase)
    : current(lane), target(lane), phase(start_phase), segment(lane.segment_at(start_phase)) {
    for (std::size_t k = 0; k < MAX_SEGMENTS; ++k) {
        bounds[k] = std::int64_t{lane.starts[k]} * BOUND_ONE;
    }
    const float v = lane.eval(start_phase) - lane.mean;
    pending = {v, v, 0.f, 0.f};
}

void Oscillator::set(const LaneParams& lane, std::size_t samples) {
    const bool same_count = target.count == lane.count;
    current = same_count ? target : lane;
    target = lane;
    if (!same_count) {
        const std::size_t last = lane.count == 0 ? 0 : clamp_count(lane.count) - 1;
        if (segment > last) segment = last;
    }
    constexpr auto max_len = static_cast<std::size_t>(INT64_MAX);
    ramp_len = samples < 1 ? 1 : static_cast<std::int64_t>(samples < max_len ? samples : max_len);
    ramp_pos = 0;
    // A ramp length dividing 2^16 (the synthesizer's 64 does) makes the truncating
    // division exact: a multiplication gives the same steps without seven divisions.
    const bool divides = ramp_len <= BOUND_ONE && BOUND_ONE % ramp_len == 0;
    const std::int64_t per_sample = divides ? BOUND_ONE / ramp_len : 0;
    for (std::size_t k = 0; k < MAX_SEGMENTS; ++k) {
        const std::int64_t from = current.starts[k];
        const std::int64_t to = target.starts[k];
        bounds[k] = from * BOUND_ONE;
        bound_steps[k] = divides ? (to - from) * per_sample : ((to - from) * BOUND_ONE) / ramp_len;
    }
}

void Oscillator::render(std::uint32_t phase_inc, std::span<float> out) {
    const std::uint32_t inc32 = phase_inc < 1 ? 1 : phase_inc;
    const std::int64_t inc = inc32;
    const std::size_t nseg = clamp_count(target.count);
    const float dt = static_cast<float>(inc32) * 0x1p-32f;
    const float dt2 = dt * dt;
    const float inv_inc = 1.f / static_cast<float>(inc32);
    const float inv_len = 1.f / static_cast<float>(ramp_len);

    // Working state in locals so that it stays in registers across the loop.
    std::int64_t ph = phase;
    std::int64_t pos = ramp_pos;
    std::size_t seg = segment;
    F32x4 slots = load4(pending);
    const F32x4 zero{};

    // Bounds with the end of the cycle in place of every segment from nseg on, so that
    // finding where segment k starts needs no branch.
    std::array<std::int64_t, MAX_SEGMENTS + 1> from{};
    std::array<std::int64_t, MAX_SEGMENTS + 1> steps{};
    for (std::size_t k = 0; k <= MAX_SEGMENTS; ++k) {
        const bool used = k < nseg;
        from[k] = used ? bounds[k] : CYCLE * BOUND_ONE;
        steps[k] = used ? bound_steps[k] : 0;
    }
    // Where segment k starts at this point of the glide.
    const auto position = [&](std::size_t k) -> std::int64_t { return (steps[k] * pos + from[k]) >> BOUND_SHIFT; };

    // One sample, exactly as the algorithm reads: ramp, phase, crossings, curve value.
    const auto step = [&](float& sample) {
        pos = pos + 1 < ramp_len ? pos + 1 : ramp_len;
        const float c = static_cast<float>(pos) * inv_len;
        ph += inc;

        // `end` is where the next segment starts: the crossing test and, once no more
        // crossings are due, the end of the segment the phase is in.
        std::int64_t end = position(seg + 1);
        for (int crossing = 0; crossing < MAX_CROSSINGS && ph >= end; ++crossing) {
            float f = static_cast<float>(ph - end) * inv_inc;
            f = f < 0.f ? 0.f : (f > 1.f ? 1.f : f);
            seg = seg + 1 == nseg ? 0 : seg + 1;
            const float jv = blend(current.value_jumps[seg], target.value_jumps[seg], c);
            const float js = blend(current.slope_jumps[seg], target.slope_jumps[seg], c);
            const float jc = blend(current.curve_jumps[seg], target.curve_jumps[seg], c);
            slots += jv * kernel_v(f) + js * dt * kernel_s(f) + jc * dt2 * kernel_c(f);
            if (seg == 0) ph -= CYCLE;
            end = position(seg + 1);
        }

        const std::int64_t s = position(seg);
        std::int64_t width = end - s;
        if (width < 2) width = 1;
        float u = static_cast<float>(ph - s) / static_cast<float>(width);
        u = u < 0.f ? 0.f : (u > 1.f ? 1.f : u);

        const F32x4 left = load4(current.cubics[seg]);
        const F32x4 cubic = left + (load4(target.cubics[seg]) - left) * c;
        const float mean = blend(current.mean, target.mean, c);
        const float v = cubic[0] + u * (cubic[1] + u * (cubic[2] + u * cubic[3])) - mean;

        // -0 is the exact identity of addition, so the other three slots keep their
        // values bit for bit.
        slots += F32x4{-0.f, -0.f, v, -0.f};
        sample += slots[0];
        slots = __builtin_shufflevector(slots, zero, 1, 2, 3, 4);
    };

    // Most samples cross no boundary. Four such samples in a row are computed side by
    // side, one per vector lane, each lane doing exactly the arithmetic of `step`; the
    // slots then simply move on by four. Any group with a crossing goes through `step`.
    float* dst = out.data();
    const std::size_t n = out.size();
    std::size_t i = 0;
    while (i < n) {
        // A quick look ahead at the current bounds keeps lanes that cross often (high
        // pitches, many segments) from trying groups that will not be clear.
        if (n - i >= 4 && ph + 4 * inc < position(seg + 1)) {
            const std::int64_t start_from = from[seg], start_steps = steps[seg];
            const std::int64_t end_from = from[seg + 1], end_steps = steps[seg + 1];
            std::int64_t at[4], num[4], den[4];
            int clear = 0;
            for (int k = 0; k < 4; ++k) {
                const std::int64_t p = pos + k + 1;
                at[k] = p < ramp_len ? p : ramp_len;
                const std::int64_t phk = ph + (k + 1) * inc;
                const std::int64_t e = (end_steps * at[k] + end_from) >> BOUND_SHIFT;
                const std::int64_t sk = (start_steps * at[k] + start_from) >> BOUND_SHIFT;
                if (phk >= e) break;
                num[k] = phk - sk;
                den[k] = e - sk < 2 ? 1 : e - sk;
                ++clear;
            }
            if (clear == 4) {
                const F32x4 c = F32x4{static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2]),
                                      static_cast<float>(at[3])} *
                                inv_len;
                F32x4 u = F32x4{static_cast<float>(num[0]), static_cast<float>(num[1]), static_cast<float>(num[2]),
                                static_cast<float>(num[3])} /
                          F32x4{static_cast<float>(den[0]), static_cast<float>(den[1]), static_cast<float>(den[2]),
                                static_cast<float>(den[3])};
                u = u < 0.f ? zero : u;
                u = u > 1.f ? zero + 1.f : u;
                const auto& cur = current.cubics[seg];
                const auto& tgt = target.cubics[seg];
                const F32x4 c0 = cur[0] + (tgt[0] - cur[0]) * c;
                const F32x4 c1 = cur[1] + (tgt[1] - cur[1]) * c;
                const F32x4 c2 = cur[2] + (tgt[2] - cur[2]) * c;
                const F32x4 c3 = cur[3] + (tgt[3] - cur[3]) * c;
                const F32x4 mean = current.mean + (target.mean - current.mean) * c;
                const F32x4 v = c0 + u * (c1 + u * (c2 + u * c3)) - mean;

                F32x4 samples;
                std::memcpy(&samples, dst + i, sizeof samples);
                samples += slots + __builtin_shufflevector(v, zero - 0.f, 4, 5, 0, 1);
                std::memcpy(dst + i, &samples, sizeof samples);
                slots = zero + __builtin_shufflevector(v, zero, 2, 3, 4, 5);

                pos = at[3];
                ph += 4 * inc;
                i += 4;
                continue;
            }
            // Step up to and through the sample with the crossing, then try again.
            for (int k = 0; k <= clear && i < n; ++k) step(dst[i++]);
            continue;
        }
        step(dst[i++]);
    }

    phase = ph;
    ramp_pos = pos;
    segment = seg;
    pending = store4(slots);
}

}  // namespace lumintrope_engine::osc

// ---------------------------------------------------------------------------------------
// Banks: lanes side by side.
//
// Each vector element does exactly what `Oscillator::render` does for its lane. The
// integer bookkeeping (phase, segment positions in 16.16) runs in f64, where every value
// involved is an integer below 2^53 and so exact: sums and products are the integer
// results, an arithmetic shift right by 16 is a floor of a product by 2^-16, and an
// f64 → f32 narrowing rounds once, as the integer conversion does. Only lanes whose
// phase reaches a boundary in a sample leave the vectors, for the crossing work of
// `render` done on their own.

namespace lumintrope_engine::osc {

namespace {

typedef float F32x8 __attribute__((vector_size(32)));
typedef double F64x4 __attribute__((vector_size(32)));
typedef std::int64_t I64x4 __attribute__((vector_size(32)));
typedef std::int32_t I32x4 __attribute__((vector_size(16)));
typedef std::int32_t I32x8 __attribute__((vector_size(32)));

// Every helper is inlined into both forms of the kernel, so it takes on each form's
// instruction set; no vector crosses a call (hence no ABI note about it).
#define BANK_INLINE inline __attribute__((always_inline))
#pragma GCC diagnostic ignored "-Wpsabi"

constexpr std::size_t W = BANK_WIDTH;
constexpr std::size_t HALVES = W / 4;  // f64 vectors per f32 vector
constexpr double UNSHIFT = 1.0 / static_cast<double>(BOUND_ONE);
constexpr double ROUNDER = 6755399441055744.0;  // 1.5 × 2^52
constexpr double FLOOR_BIAS = 0.5 - 0x1p-17;
constexpr double END_OF_CYCLE = static_cast<double>(CYCLE);  // the last segment's end

// What a lane needs for its crossings; fixed over one call.
struct LaneFixed {
    const Oscillator* osc = nullptr;
    // 16.16 bounds (the cycle's end from nseg on) and their steps (0 from nseg on),
    // times 2^-16.
    std::array<double, MAX_SEGMENTS + 1> scaled_from{};
    std::array<double, MAX_SEGMENTS + 1> scaled_steps{};
    std::size_t nseg = 1;
};

// The working state of a bank, one element per lane.
struct Bank {
    alignas(32) std::array<double, W> ph{};
    alignas(32) std::array<double, W> inc{};
    // The start of the lane's segment and of the next one, as 16.16 bounds and steps
    // times 2^-16 (exact: a power of two).
    alignas(32) std::array<double, W> start_from{};
    alignas(32) std::array<double, W> start_step{};
    alignas(32) std::array<double, W> end_from{};
    alignas(32) std::array<double, W> end_step{};
    // The segment's cubic coefficients on the current side, and target minus current.
    alignas(32) std::array<std::array<float, W>, 4> cubic{};
    alignas(32) std::array<std::array<float, W>, 4> cubic_diff{};
    alignas(32) std::array<float, W> mean{};
    alignas(32) std::array<float, W> mean_diff{};
    // The jumps at the start of the next segment, current side and target minus current.
    alignas(32) std::array<float, W> value_jump{};
    alignas(32) std::array<float, W> value_jump_diff{};
    alignas(32) std::array<float, W> slope_jump{};
    alignas(32) std::array<float, W> slope_jump_diff{};
    alignas(32) std::array<float, W> curve_jump{};
    alignas(32) std::array<float, W> curve_jump_diff{};
    // Phase step in cycles, its square, and one over the step (0 for idle elements).
    alignas(32) std::array<float, W> dt{};
    alignas(32) std::array<float, W> dt2{};
    alignas(32) std::array<float, W> inv_inc{};
    alignas(32) std::array<std::array<float, W>, 4> slots{};  // samples n − 2 … n + 1
    std::array<std::size_t, W> seg{};
    std::array<LaneFixed, W> fixed{};
    std::size_t count = 0;
    std::int64_t pos = 0;
    std::int64_t len = 1;
    float inv_len = 1.f;
};

// Loads lane j's per-segment vector state for its segment.
BANK_INLINE void enter_segment(Bank& b, std::size_t j) {
    const LaneFixed& f = b.fixed[j];
    const std::size_t seg = b.seg[j];
    b.start_from[j] = f.scaled_from[seg];
    b.start_step[j] = f.scaled_steps[seg];
    b.end_from[j] = f.scaled_from[seg + 1];
    b.end_step[j] = f.scaled_steps[seg + 1];
    const auto& cur = f.osc->current.cubics[seg];
    const auto& tgt = f.osc->target.cubics[seg];
    for (std::size_t q = 0; q < 4; ++q) {
        b.cubic[q][j] = cur[q];
        b.cubic_diff[q][j] = tgt[q] - cur[q];
    }
    const std::size_t next = seg + 1 == f.nseg ? 0 : seg + 1;
    const LaneParams& from = f.osc->current;
    const LaneParams& to = f.osc->target;
    b.value_jump[j] = from.value_jumps[next];
    b.value_jump_diff[j] = to.value_jumps[next] - from.value_jumps[next];
    b.slope_jump[j] = from.slope_jumps[next];
    b.slope_jump_diff[j] = to.slope_jumps[next] - from.slope_jumps[next];
    b.curve_jump[j] = from.curve_jumps[next];
    b.curve_jump_diff[j] = to.curve_jumps[next] - from.curve_jumps[next];
}

template <typename V, typename A>
BANK_INLINE V load(const A& a, std::size_t at = 0) {
    V v;
    std::memcpy(&v, a.data() + at, sizeof v);
    return v;
}

template <typename A, typename V>
BANK_INLINE void store(A& a, V v, std::size_t at = 0) {
    std::memcpy(a.data() + at, &v, sizeof v);
}

// ⌊y⌋ of a y with at most 16 fractional bits and |y| < 2^34 (a 16.16 position times
// 2^-16): y − (1/2 − 2^-17) is exact and lies strictly between ⌊y⌋ − 1/2 and ⌊y⌋ + 1/2,
// so adding and subtracting 1.5 × 2^52 rounds it to ⌊y⌋. This is the arithmetic shift
// right by 16.
BANK_INLINE F64x4 floor16(F64x4 y) { return ((y - FLOOR_BIAS) + ROUNDER) - ROUNDER; }

// Whether any lane's phase has reached its segment's end: the largest ph − e is not
// negative (both are integers below 2^35, so the difference is exact).
BANK_INLINE bool any_crossing(const F64x4 (&ph)[HALVES], const F64x4 (&e)[HALVES]) {
    F64x4 m = ph[0] - e[0];
    for (std::size_t h = 1; h < HALVES; ++h) {
        const F64x4 x = ph[h] - e[h];
        m = m > x ? m : x;
    }
    const F64x4 swapped = __builtin_shufflevector(m, m, 2, 3, 0, 1);
    m = m > swapped ? m : swapped;
    return (m[0] > m[1] ? m[0] : m[1]) >= 0.0;
}

// Bit j set where lane j's phase has reached its segment's end (ph and e hold lanes
// 4h … 4h + 3).
BANK_INLINE std::int64_t crossings(const F64x4 (&ph)[HALVES], const F64x4 (&e)[HALVES]) {
    I64x4 bits{};
    for (std::size_t h = 0; h < HALVES; ++h) {
        const std::int64_t b = std::int64_t{1} << (4 * h);
        bits |= (ph[h] >= e[h]) & I64x4{b, b << 1, b << 2, b << 3};
    }
    bits |= __builtin_shufflevector(bits, bits, 2, 3, 0, 1);
    return bits[0] | bits[1];
}

BANK_INLINE F32x8 narrow(F64x4 lo, F64x4 hi) {
    return __builtin_shufflevector(__builtin_convertvector(lo, F32x4), __builtin_convertvector(hi, F32x4), 0, 1, 2, 3,
                                   4, 5, 6, 7);
}

// All ones in the lanes whose phase has reached its segment's end, as an f32 mask.
BANK_INLINE I32x8 crossing_mask(const F64x4 (&ph)[HALVES], const F64x4 (&e)[HALVES]) {
    return __builtin_shufflevector(__builtin_convertvector(ph[0] >= e[0], I32x4),
                                   __builtin_convertvector(ph[1] >= e[1], I32x4), 0, 1, 2, 3, 4, 5, 6, 7);
}

// Row r of the three correction kernels, evaluated for every lane's `f`: the same
// Horner steps `kernel_v`, `kernel_s` and `kernel_c` take for that row.
BANK_INLINE F32x8 row_v(std::size_t r, F32x8 f) { return (((V4[r] * f + V3[r]) * f + V2[r]) * f + V1[r]) * f + V0[r]; }
BANK_INLINE F32x8 row_s(std::size_t r, F32x8 f) {
    return ((((S5[r] * f + S4[r]) * f + S3[r]) * f + S2[r]) * f + S1[r]) * f + S0[r];
}
BANK_INLINE F32x8 row_c(std::size_t r, F32x8 f) {
    return (((((C6[r] * f + C5[r]) * f + C4[r]) * f + C3[r]) * f + C2[r]) * f + C1[r]) * f + C0[r];
}

// One boundary crossing for every lane in `mask`, each lane doing what `render` does
// for its crossing: the jumps blended at `c`, the kernels at the fraction of the sample
// past the boundary, added to the lane's four pending slots. Other lanes keep their
// slots bit for bit.
BANK_INLINE void cross_lanes(const Bank& b, I32x8 mask, const F64x4 (&ph)[HALVES], const F64x4 (&e)[HALVES], float c,
                             F32x8 (&s)[4]) {
    const F32x8 zero{};
    F32x8 f = narrow(ph[0] - e[0], ph[1] - e[1]) * load<F32x8>(b.inv_inc);
    f = f < 0.f ? zero : f;
    f = f > 1.f ? zero + 1.f : f;
    const F32x8 jv = load<F32x8>(b.value_jump) + load<F32x8>(b.value_jump_diff) * c;
    const F32x8 js = (load<F32x8>(b.slope_jump) + load<F32x8>(b.slope_jump_diff) * c) * load<F32x8>(b.dt);
    const F32x8 jc = (load<F32x8>(b.curve_jump) + load<F32x8>(b.curve_jump_diff) * c) * load<F32x8>(b.dt2);
    for (std::size_t r = 0; r < 4; ++r) {
        const F32x8 add = jv * row_v(r, f) + js * row_s(r, f) + jc * row_c(r, f);
        s[r] = mask ? s[r] + add : s[r];
    }
}

BANK_INLINE void run(Bank& b, std::size_t n, BankRows& rows) {
    F32x8 s0 = load<F32x8>(b.slots[0]), s1 = load<F32x8>(b.slots[1]);
    F32x8 s2 = load<F32x8>(b.slots[2]), s3 = load<F32x8>(b.slots[3]);
    // Phases and glide position live in registers; the bank's copies are brought up to
    // date only for the crossing work and at the end.
    F64x4 ph[HALVES];
    for (std::size_t h = 0; h < HALVES; ++h) ph[h] = load<F64x4>(b.ph, 4 * h);
    std::int64_t pos = b.pos;
    const F32x8 zero{};
    for (std::size_t i = 0; i < n; ++i) {
        pos = pos + 1 < b.len ? pos + 1 : b.len;
        const float c = static_cast<float>(pos) * b.inv_len;
        const auto pd = static_cast<double>(pos);

        F64x4 e[HALVES];
        for (std::size_t h = 0; h < HALVES; ++h) {
            ph[h] += load<F64x4>(b.inc, 4 * h);
            e[h] = floor16(load<F64x4>(b.end_step, 4 * h) * pd + load<F64x4>(b.end_from, 4 * h));
        }
        // Crossings, all crossing lanes at once; a lane stops taking part once its
        // phase is short of its new segment's end, and after MAX_CROSSINGS the rest
        // wait for the next sample, as in `render`.
        for (int k = 0; k < MAX_CROSSINGS && any_crossing(ph, e); ++k) {
            F32x8 s[4] = {s0, s1, s2, s3};
            cross_lanes(b, crossing_mask(ph, e), ph, e, c, s);
            s0 = s[0];
            s1 = s[1];
            s2 = s[2];
            s3 = s[3];
            std::int64_t crossing = crossings(ph, e);
            for (std::size_t h = 0; h < HALVES; ++h) store(b.ph, ph[h], 4 * h);
            while (crossing != 0) {
                const auto j = static_cast<std::size_t>(__builtin_ctzll(static_cast<unsigned long long>(crossing)));
                crossing &= crossing - 1;
                const std::size_t seg = b.seg[j] + 1 == b.fixed[j].nseg ? 0 : b.seg[j] + 1;
                if (seg == 0) b.ph[j] -= END_OF_CYCLE;
                b.seg[j] = seg;
                enter_segment(b, j);
            }
            for (std::size_t h = 0; h < HALVES; ++h) {
                ph[h] = load<F64x4>(b.ph, 4 * h);
                e[h] = floor16(load<F64x4>(b.end_step, 4 * h) * pd + load<F64x4>(b.end_from, 4 * h));
            }
        }

        F64x4 num[HALVES], den[HALVES];
        for (std::size_t h = 0; h < HALVES; ++h) {
            const F64x4 st = floor16(load<F64x4>(b.start_step, 4 * h) * pd + load<F64x4>(b.start_from, 4 * h));
            const F64x4 width = e[h] - st;
            den[h] = width < 2.0 ? F64x4{} + 1.0 : width;
            num[h] = ph[h] - st;
        }
        F32x8 u = narrow(num[0], num[1]) / narrow(den[0], den[1]);
        u = u < 0.f ? zero : u;
        u = u > 1.f ? zero + 1.f : u;

        const F32x8 c0 = load<F32x8>(b.cubic[0]) + load<F32x8>(b.cubic_diff[0]) * c;
        const F32x8 c1 = load<F32x8>(b.cubic[1]) + load<F32x8>(b.cubic_diff[1]) * c;
        const F32x8 c2 = load<F32x8>(b.cubic[2]) + load<F32x8>(b.cubic_diff[2]) * c;
        const F32x8 c3 = load<F32x8>(b.cubic[3]) + load<F32x8>(b.cubic_diff[3]) * c;
        const F32x8 mean = load<F32x8>(b.mean) + load<F32x8>(b.mean_diff) * c;
        const F32x8 v = c0 + u * (c1 + u * (c2 + u * c3)) - mean;

        s2 += v;
        store(rows[i], s0);
        s0 = s1;
        s1 = s2;
        s2 = s3;
        s3 = zero;
    }
    store(b.slots[0], s0);
    store(b.slots[1], s1);
    store(b.slots[2], s2);
    store(b.slots[3], s3);
    for (std::size_t h = 0; h < HALVES; ++h) store(b.ph, ph[h], 4 * h);
    b.pos = pos;
}

// The same code twice: once for any x86-64, once with AVX2's 256-bit registers.
__attribute__((target("avx2"))) void run_avx2(Bank& b, std::size_t n, BankRows& rows) { run(b, n, rows); }

void run_baseline(Bank& b, std::size_t n, BankRows& rows) { run(b, n, rows); }

}  // namespace

bool shareable(std::span<Oscillator* const> oscs) {
    for (const Oscillator* o : oscs)
        if (o->ramp_pos != oscs[0]->ramp_pos || o->ramp_len != oscs[0]->ramp_len) return false;
    return true;
}

void render_bank(std::span<Oscillator* const> oscs, std::span<const std::uint32_t> incs, std::size_t n,
                 BankRows& rows) {
    base::error::check(oscs.size() <= BANK_WIDTH && incs.size() == oscs.size() && n <= BANK_CHUNK && shareable(oscs),
                       "bank out of range");
    if (oscs.empty()) return;
    Bank b;
    b.count = oscs.size();
    b.pos = oscs[0]->ramp_pos;
    b.len = oscs[0]->ramp_len;
    b.inv_len = 1.f / static_cast<float>(b.len);
    for (std::size_t j = 0; j < W; ++j) {
        if (j >= b.count) {
            // An idle element: never reaches its segment's end, renders nothing used.
            b.start_from[j] = b.end_from[j] = END_OF_CYCLE;
            continue;
        }
        const Oscillator& o = *oscs[j];
        LaneFixed& f = b.fixed[j];
        f.osc = &o;
        const std::uint32_t inc32 = incs[j] < 1 ? 1 : incs[j];
        f.nseg = clamp_count(o.target.count);
        b.dt[j] = static_cast<float>(inc32) * 0x1p-32f;
        b.dt2[j] = b.dt[j] * b.dt[j];
        b.inv_inc[j] = 1.f / static_cast<float>(inc32);
        for (std::size_t k = 0; k <= MAX_SEGMENTS; ++k) {
            const bool used = k < f.nseg;
            const std::int64_t from = used ? o.bounds[k] : CYCLE * BOUND_ONE;
            const std::int64_t steps = used ? o.bound_steps[k] : 0;
            f.scaled_from[k] = static_cast<double>(from) * UNSHIFT;
            f.scaled_steps[k] = static_cast<double>(steps) * UNSHIFT;
        }
        b.ph[j] = static_cast<double>(o.phase);
        b.inc[j] = static_cast<double>(inc32);
        b.seg[j] = o.segment;
        b.mean[j] = o.current.mean;
        b.mean_diff[j] = o.target.mean - o.current.mean;
        for (std::size_t q = 0; q < 4; ++q) b.slots[q][j] = o.pending[q];
        enter_segment(b, j);
    }

    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2)
        run_avx2(b, n, rows);
    else
        run_baseline(b, n, rows);

    for (std::size_t j = 0; j < b.count; ++j) {
        Oscillator& o = *oscs[j];
        o.phase = static_cast<std::int64_t>(b.ph[j]);
        o.ramp_pos = b.pos;
        o.segment = b.seg[j];
        for (std::size_t q = 0; q < 4; ++q) o.pending[q] = b.slots[q][j];
    }
}

}  // namespace lumintrope_engine::osc
