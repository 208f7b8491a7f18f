#include "tamrix_fx/reverb/lines.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/vec.hpp"

#include "tamrix_fx/reverb.hpp"

namespace tamrix_fx::reverb {

using lines::LINE_GAP;

namespace {

#define LINES_INLINE inline __attribute__((always_inline))
// Every helper is inlined into the kernels below; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

// Eight floats side by side: the eight lines of one sample, or eight samples of one
// line. Every element does the scalar arithmetic of its line and sample, so the results
// are those of a sample-by-sample, line-by-line loop.
using tamrix_dsp::vec::F32x8;
using tamrix_dsp::vec::I32x8;

LINES_INLINE F32x8 load8(const float* p) {
    F32x8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

LINES_INLINE void store8(float* p, F32x8 v) { std::memcpy(p, &v, sizeof v); }

LINES_INLINE F32x8 abs8(F32x8 x) { return (F32x8)((I32x8)x & (I32x8{} + 0x7FFFFFFF)); }

// One stage of the Hadamard transform: a + b at j, a − b at j + stride, for every j
// without the stride bit.
template <int S>
LINES_INLINE F32x8 hadamard_stage(F32x8 v) {
    F32x8 a, b;
    if constexpr (S == 1) {
        a = __builtin_shufflevector(v, v, 0, 0, 2, 2, 4, 4, 6, 6);
        b = __builtin_shufflevector(v, v, 1, 1, 3, 3, 5, 5, 7, 7);
    } else if constexpr (S == 2) {
        a = __builtin_shufflevector(v, v, 0, 1, 0, 1, 4, 5, 4, 5);
        b = __builtin_shufflevector(v, v, 2, 3, 2, 3, 6, 7, 6, 7);
    } else {
        a = __builtin_shufflevector(v, v, 0, 1, 2, 3, 0, 1, 2, 3);
        b = __builtin_shufflevector(v, v, 4, 5, 6, 7, 4, 5, 6, 7);
    }
    const F32x8 sum = a + b;
    const F32x8 diff = a - b;
    if constexpr (S == 1)
        return __builtin_shufflevector(sum, diff, 0, 9, 2, 11, 4, 13, 6, 15);
    else if constexpr (S == 2)
        return __builtin_shufflevector(sum, diff, 0, 1, 10, 11, 4, 5, 14, 15);
    else
        return __builtin_shufflevector(sum, diff, 0, 1, 2, 3, 12, 13, 14, 15);
}

// The youngest frame eight samples read together may need: the newest of them reads no
// frame the others write.
constexpr std::int32_t MIN_AGE = 8;

// The modulated read delay of a line at phase φ before its clamp: length × size + 2w,
// with |w| ≤ 1 for every phase in [0, 1) (checked over all of them).
LINES_INLINE F32x8 swung_delay(F32x8 phase, F32x8 length_times_size) {
    const F32x8 q = phase - 0.5f;
    const F32x8 y = 16.f * q * (abs8(q) - 0.5f);
    const F32x8 w = y + 0.225f * y * (abs8(y) - 1.f);
    return length_times_size + 2.f * w;
}

// Two lines' sixteen samples side by side (the AVX-512 build only): the same arithmetic.
using tamrix_dsp::vec::F32x16;
typedef std::int32_t I32x16 __attribute__((vector_size(64)));

LINES_INLINE F32x16 abs16(const F32x16& x) { return (F32x16)((I32x16)x & (I32x16{} + 0x7FFFFFFF)); }

LINES_INLINE F32x16 swung_delay(const F32x16& phase, const F32x16& length_times_size) {
    const F32x16 q = phase - 0.5f;
    const F32x16 y = 16.f * q * (abs16(q) - 0.5f);
    const F32x16 w = y + 0.225f * y * (abs16(y) - 1.f);
    return length_times_size + 2.f * w;
}

// The modulated read delay, clamped to [1, longest]. NaN passes through both tests, as
// in the scalar form.
LINES_INLINE F32x8 read_delay(F32x8 phase, F32x8 length_times_size, float longest) {
    const F32x8 d = swung_delay(phase, length_times_size);
    return d < 1.f ? F32x8{} + 1.f : (d > longest ? F32x8{} + longest : d);
}

// Whether every element is set (all bits).
LINES_INLINE bool all_set(I32x8 mask) {
    std::uint64_t w[4];
    std::memcpy(w, &mask, sizeof w);
    return (w[0] & w[1] & w[2] & w[3]) == ~std::uint64_t{0};
}

// Whether any element is set.
LINES_INLINE bool any_set(I32x8 mask) {
    std::uint64_t w[4];
    std::memcpy(w, &mask, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
}

// Eight steps of a glide, on a copy: their values, and the current value after them in
// `after`. One at its (finite) target stays there, each step giving the target again
// (its bits: +0 and −0 compare equal). Built in registers: a vector load of eight
// separate scalar stores would stall.
LINES_INLINE F32x8 step8(tamrix_dsp::glide::Glide g, float& after) {
    if (g.current == g.target && std::fabs(g.target) <= 3.4028235e38f) {
        after = g.target;
        return F32x8{} + g.target;
    }
    const float v0 = g.step(), v1 = g.step(), v2 = g.step(), v3 = g.step();
    const float v4 = g.step(), v5 = g.step(), v6 = g.step(), v7 = g.step();
    after = g.current;
    return F32x8{v0, v1, v2, v3, v4, v5, v6, v7};
}

// Where a block's pairs come from and where they go: in place (`in` and `out` the
// same), or, filtered, from the inputs through the chain's high-passes (the filtered
// inputs kept in `in`) into `out`.
struct Io {
    float* in_l;
    float* in_r;
    float* out_l;
    float* out_r;
    high_pass::HighPass* hl = nullptr;
    high_pass::HighPass* hr = nullptr;

    Io at(std::size_t i) const { return {in_l + i, in_r + i, out_l + i, out_r + i, hl, hr}; }

    // Sample i through the high-passes, into both `in` and `out`.
    void filter(std::size_t i) const {
        const float a = hl->step(in_l[i]);
        const float b = hr->step(in_r[i]);
        in_l[i] = a;
        in_r[i] = b;
        out_l[i] = a;
        out_r[i] = b;
    }
};

// Eight samples of each channel through its high-pass, the two filters side by side in
// one vector (elements 0 and 1; the other two carry a zero coefficient and change
// nothing that is kept), each element the filter's own arithmetic. Built in registers.
LINES_INLINE void filter8(high_pass::HighPass& hl, high_pass::HighPass& hr, const float* xl, const float* xr,
                          F32x8& out_l, F32x8& out_r) {
    using tamrix_dsp::vec::F32x4;
    const F32x4 g{hl.g, hr.g, 0.f, 0.f};
    F32x4 state{hl.s, hr.s, 0.f, 0.f};
    const F32x8 l = load8(xl);
    const F32x8 r = load8(xr);
    // The pairs (l_k, r_k): samples 0, 1, 4, 5 interleaved, then 2, 3, 6, 7.
    const F32x8 a = __builtin_shufflevector(l, r, 0, 8, 1, 9, 4, 12, 5, 13);
    const F32x8 b = __builtin_shufflevector(l, r, 2, 10, 3, 11, 6, 14, 7, 15);
    const std::array<F32x4, 8> x = {
        __builtin_shufflevector(a, a, 0, 1, 2, 3), __builtin_shufflevector(a, a, 2, 3, 2, 3),
        __builtin_shufflevector(b, b, 0, 1, 2, 3), __builtin_shufflevector(b, b, 2, 3, 2, 3),
        __builtin_shufflevector(a, a, 4, 5, 6, 7), __builtin_shufflevector(a, a, 6, 7, 6, 7),
        __builtin_shufflevector(b, b, 4, 5, 6, 7), __builtin_shufflevector(b, b, 6, 7, 6, 7),
    };
    std::array<F32x4, 8> y;
    for (std::size_t k = 0; k < 8; ++k) {
        const F32x4 v = (x[k] - state) * g;
        const F32x4 lp = state + v;
        state = lp + v;
        y[k] = x[k] - lp;
    }
    hl.s = state[0];
    hr.s = state[1];
    // Back to eight samples of each channel.
    const F32x4 p01 = __builtin_shufflevector(y[0], y[1], 0, 1, 4, 5);
    const F32x4 p23 = __builtin_shufflevector(y[2], y[3], 0, 1, 4, 5);
    const F32x4 p45 = __builtin_shufflevector(y[4], y[5], 0, 1, 4, 5);
    const F32x4 p67 = __builtin_shufflevector(y[6], y[7], 0, 1, 4, 5);
    const F32x8 lo = __builtin_shufflevector(p01, p23, 0, 1, 2, 3, 4, 5, 6, 7);
    const F32x8 hi = __builtin_shufflevector(p45, p67, 0, 1, 2, 3, 4, 5, 6, 7);
    out_l = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
    out_r = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
}

}  // namespace

// The stage's kernels. The store keeps each line's frames together (line i at
// i × (frames + gap)), so eight samples of one line are one contiguous run.
struct Lines {
    // One sample, the lines side by side. `Settled`: every frame of the store has been
    // written since it was last cleared, so no read needs the test for older frames.
    template <bool Settled = false>
    static void run(FdnReverb& rv, float& l, float& r);
    // One sample, line by line (the baseline, where eight-wide vectors would only be
    // emulated).
    static void run_one_by_one(FdnReverb& rv, float& l, float& r);
    // Running samples eight at a time while the stage is on and settled and every line
    // reads at least eight frames back (so no read needs a frame those eight write), up
    // to `count`; returns how many it ran. `Filtered`: the pairs come through the
    // high-passes (Io).
    // `Pairs`: two lines' read delays side by side in sixteen-wide vectors (the AVX-512
    // build).
    template <bool Filtered, bool Pairs>
    static std::size_t run_eights(FdnReverb& rv, const Io& io, std::size_t count);
    // The same; `Bounded`: the size is at rest and no read delay can need a clamp or be
    // younger than eight frames, so none is tested.
    template <bool Bounded, bool Filtered, bool Pairs>
    static std::size_t run_eights(FdnReverb& rv, const Io& io, std::size_t count);
    // The equal-power gains for the mix m, worked out again only when it moves.
    static void gains(FdnReverb& rv, float m);
    // `process` over a block, the processor's path chosen once for it.
#if TAMRIX_DSP_X86
    template <bool Filtered, bool Pairs>
    static void block_wide(FdnReverb& rv, const Io& io, std::size_t n);
    template <bool Filtered>
    __attribute__((target("avx2"))) static void block_avx2(FdnReverb& rv, const Io& io, std::size_t n);
    template <bool Filtered>
    __attribute__((target("avx2,avx512f"))) static void block_avx512(FdnReverb& rv, const Io& io, std::size_t n);
#endif
    template <bool Filtered>
    static void block_one_by_one(FdnReverb& rv, const Io& io, std::size_t n);

    static float* line(FdnReverb& rv, std::size_t i) { return rv.store_.data() + i * (rv.frames_ + LINE_GAP); }
    static float read(const FdnReverb& rv, std::size_t i, std::size_t age) {
        return rv.store_[i * (rv.frames_ + LINE_GAP) + ((rv.pos_ - age) & rv.mask_)];
    }
};

inline void Lines::gains(FdnReverb& rv, float m) {
    std::uint32_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    if (bits != rv.gains_mix_bits_ || !rv.gains_known_) {
        rv.gains_mix_bits_ = bits;
        rv.gains_known_ = true;
        rv.dry_gain_ = std::sqrt(1.f - m);
        rv.wet_gain_ = std::sqrt(m);
    }
}

void Lines::run_one_by_one(FdnReverb& rv, float& l, float& r) {
    const float m = rv.mix_.step();
    const bool was_active = rv.active_;
    rv.active_ = rv.on_ || m > 0.f;
    if (!was_active) rv.activate();

    const float s_cur = rv.size_.step();
    const bool all_fresh = rv.fresh_ >= rv.frames_;
    std::array<float, LINES> taps;
    for (std::size_t i = 0; i < LINES; ++i) {
        const float q = rv.phases_[i] - 0.5f;
        const float y = 16.f * q * (std::fabs(q) - 0.5f);
        const float w = y + 0.225f * y * (std::fabs(y) - 1.f);
        float d = rv.lengths_[i] * s_cur + 2.f * w;
        d = d < 1.f ? 1.f : (d > rv.longest_read_ ? rv.longest_read_ : d);
        // d ≥ 1 here (or NaN), so truncation is ⌊d⌋ without a library call. The ages of
        // the two frames read stay below the frame count.
        const std::size_t n = base::numeric::to_u32(d);
        const float t = d - static_cast<float>(n);
        const std::size_t age_b = n + 1;
        float a = read(rv, i, n);
        float b = read(rv, i, age_b);
        if (!all_fresh) {
            if (n >= rv.fresh_) a = 0.f;
            if (age_b >= rv.fresh_) b = 0.f;
        }
        taps[i] = a + (b - a) * t;
        float ph = rv.phases_[i] + rv.mod_inc_;
        if (ph >= 1.f) ph -= 1.f;
        rv.phases_[i] = ph;
    }

    for (std::size_t i = 0; i < LINES; ++i) rv.damp_[i] = (1.f - rv.damp_a_) * taps[i] + rv.damp_a_ * rv.damp_[i];

    rv.pos_ = (rv.pos_ + 1) & rv.mask_;

    std::array<float, LINES> o = rv.damp_;
    hadamard8(o);
    const float k = rv.g_ * 0.35355339f;
    float* frame = rv.store_.data() + rv.pos_;
    const std::size_t f = rv.frames_ + LINE_GAP;
    frame[0 * f] = k * o[0] + l;
    frame[1 * f] = k * o[1] - l;
    frame[2 * f] = k * o[2] + l;
    frame[3 * f] = k * o[3] + l;
    frame[4 * f] = k * o[4] - r;
    frame[5 * f] = k * o[5] + r;
    frame[6 * f] = k * o[6] - r;
    frame[7 * f] = k * o[7] - r;
    rv.written_ = true;
    if (rv.fresh_ < rv.frames_) ++rv.fresh_;

    const float wet_l = 0.5f * (rv.damp_[0] + rv.damp_[1] + rv.damp_[2] + rv.damp_[3]);
    const float wet_r = 0.5f * (rv.damp_[4] + rv.damp_[5] + rv.damp_[6] + rv.damp_[7]);
    gains(rv, m);
    l = rv.dry_gain_ * l + rv.wet_gain_ * wet_l;
    r = rv.dry_gain_ * r + rv.wet_gain_ * wet_r;
}

template <bool Settled>
LINES_INLINE void Lines::run(FdnReverb& rv, float& l, float& r) {
    const float m = rv.mix_.step();
    const bool was_active = rv.active_;
    rv.active_ = rv.on_ || m > 0.f;
    if (!was_active) rv.activate();

    const float s_cur = rv.size_.step();
    const F32x8 ph = load8(rv.phases_.data());
    const F32x8 d = read_delay(ph, load8(rv.lengths_.data()) * s_cur, rv.longest_read_);
    // d ≥ 1 here (or NaN, which reads age 0), so truncation is ⌊d⌋; d stays below the
    // frame count, well inside i32.
    const I32x8 n = d == d ? __builtin_convertvector(d, I32x8) : I32x8{};
    const F32x8 t = d - __builtin_convertvector(n, F32x8);

    const bool all_fresh = Settled || rv.fresh_ >= rv.frames_;
    // The two frames each line reads; the vectors are built from registers (a vector
    // load of eight separate scalar stores would stall).
    const auto at = [&](std::size_t i, std::size_t extra) {
        // The ages of the frames read stay below the frame count.
        const std::size_t age = static_cast<std::size_t>(static_cast<std::uint32_t>(n[i])) + extra;
        const float x = read(rv, i, age);
        return !all_fresh && age >= rv.fresh_ ? 0.f : x;
    };
    const F32x8 va{at(0, 0), at(1, 0), at(2, 0), at(3, 0), at(4, 0), at(5, 0), at(6, 0), at(7, 0)};
    const F32x8 vb{at(0, 1), at(1, 1), at(2, 1), at(3, 1), at(4, 1), at(5, 1), at(6, 1), at(7, 1)};
    const F32x8 taps = va + (vb - va) * t;
    const F32x8 next_ph = ph + rv.mod_inc_;
    store8(rv.phases_.data(), next_ph >= 1.f ? next_ph - 1.f : next_ph);

    const F32x8 damp = (1.f - rv.damp_a_) * taps + rv.damp_a_ * load8(rv.damp_.data());
    store8(rv.damp_.data(), damp);

    rv.pos_ = (rv.pos_ + 1) & rv.mask_;

    const F32x8 o = hadamard_stage<4>(hadamard_stage<2>(hadamard_stage<1>(damp)));
    const float k = rv.g_ * 0.35355339f;
    // x − y is x + (−y) exactly, so the inputs enter with their signs.
    const F32x8 in{l, -l, l, l, -r, r, -r, -r};
    const F32x8 frame = k * o + in;
    for (std::size_t i = 0; i < LINES; ++i) line(rv, i)[rv.pos_] = frame[i];
    rv.written_ = true;
    if (rv.fresh_ < rv.frames_) ++rv.fresh_;

    const float wet_l = 0.5f * (damp[0] + damp[1] + damp[2] + damp[3]);
    const float wet_r = 0.5f * (damp[4] + damp[5] + damp[6] + damp[7]);
    gains(rv, m);
    l = rv.dry_gain_ * l + rv.wet_gain_ * wet_l;
    r = rv.dry_gain_ * r + rv.wet_gain_ * wet_r;
}

// The samples' own order is kept where it matters: the damping runs sample after
// sample (lines side by side); everything else of a sample depends only on frames
// written before these eight, so it runs eight samples of a line side by side. The
// state stays in registers from one group of eight to the next.
template <bool Bounded, bool Filtered, bool Pairs>
LINES_INLINE std::size_t Lines::run_eights(FdnReverb& rv, const Io& io, std::size_t count) {
    const std::size_t mask = rv.mask_;
    const float longest = rv.longest_read_;
    const float mod_inc = rv.mod_inc_;
    const float damp_a = rv.damp_a_;
    const float c = 1.f - damp_a;
    const float g = rv.g_ * 0.35355339f;
    const std::array<float, LINES> lengths = rv.lengths_;
    std::array<float*, LINES> lines;
    for (std::size_t i = 0; i < LINES; ++i) lines[i] = line(rv, i);
    tamrix_dsp::glide::Glide mix = rv.mix_.glide;
    tamrix_dsp::glide::Glide size = rv.size_.glide;
    F32x8 phase = load8(rv.phases_.data());
    F32x8 state = load8(rv.damp_.data());
    std::size_t pos = rv.pos_;
    // Filtered: the high-passes run a group ahead, so that their chains of dependent
    // steps overlap a whole group's work. `hl`, `hr` have filtered the group ahead too;
    // `kept_l`, `kept_r` only the groups run, and are what the filters keep.
    high_pass::HighPass hl{}, hr{}, kept_l{}, kept_r{};
    F32x8 ahead_l{}, ahead_r{};
    if constexpr (Filtered) {
        hl = kept_l = *io.hl;
        hr = kept_r = *io.hr;
        if (count >= 8) {
            filter8(hl, hr, io.in_l, io.in_r, ahead_l, ahead_r);
        }
    }
    // Bounded: the size is at rest, so each line's length × size holds through the block.
    std::array<F32x8, LINES> held{};
    std::array<F32x16, LINES / 2> held_pairs{};
    if constexpr (Bounded) {
        for (std::size_t i = 0; i < LINES; ++i) held[i] = F32x8{} + lengths[i] * size.target;
        if constexpr (Pairs)
            for (std::size_t i = 0; i < LINES; i += 2)
                held_pairs[i / 2] =
                    __builtin_shufflevector(held[i], held[i + 1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }

    std::size_t done = 0;
    for (; done + 8 <= count; done += 8) {
        high_pass::HighPass after_l{}, after_r{};
        F32x8 these_l{}, these_r{};
        if constexpr (Filtered) {
            after_l = hl;
            after_r = hr;
            these_l = ahead_l;
            these_r = ahead_r;
            if (done + 16 <= count) {
                filter8(hl, hr, io.in_l + done + 8, io.in_r + done + 8, ahead_l, ahead_r);
            }
        }
        // The glides and phases step on copies until the eight samples are known to fit.
        const bool mix_settled = mix.current == mix.target;
        float mix_after, size_after;
        const F32x8 m = step8(mix, mix_after);
        const F32x8 sizes = step8(size, size_after);
        // Phases by sample (lines side by side), then turned to phases by line.
        // A line wraps once in two seconds: the plain sums are the steps unless one of
        // them reached 1, and they make the shorter chain from group to group.
        std::array<F32x8, 8> ph;
        F32x8 p = phase;
        I32x8 wraps{};
        for (std::size_t k = 0; k < 8; ++k) {
            ph[k] = p;
            p = p + mod_inc;
            wraps |= p >= 1.f;
        }
        if (any_set(wraps)) {
            p = phase;
            for (std::size_t k = 0; k < 8; ++k) {
                ph[k] = p;
                const F32x8 next = p + mod_inc;
                p = next >= 1.f ? next - 1.f : next;
            }
        }
        tamrix_dsp::vec::transpose(ph);

        std::array<I32x8, LINES> n;
        std::array<F32x8, LINES> t;
        I32x8 fits = I32x8{} - 1;
        I32x8 same = I32x8{} - 1;
        if constexpr (Bounded && Pairs) {
            for (std::size_t i = 0; i < LINES; i += 2) {
                const F32x16 d = swung_delay(
                    __builtin_shufflevector(ph[i], ph[i + 1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                    held_pairs[i / 2]);
                const I32x16 whole = __builtin_convertvector(d, I32x16);
                const F32x16 frac = d - __builtin_convertvector(whole, F32x16);
                n[i] = __builtin_shufflevector(whole, whole, 0, 1, 2, 3, 4, 5, 6, 7);
                n[i + 1] = __builtin_shufflevector(whole, whole, 8, 9, 10, 11, 12, 13, 14, 15);
                t[i] = __builtin_shufflevector(frac, frac, 0, 1, 2, 3, 4, 5, 6, 7);
                t[i + 1] = __builtin_shufflevector(frac, frac, 8, 9, 10, 11, 12, 13, 14, 15);
            }
        }
        for (std::size_t i = 0; i < LINES; ++i) {
            if constexpr (Bounded && Pairs) {
                // Worked out above.
            } else if constexpr (Bounded) {
                // Neither clamp acts, d is finite, and every read is old enough.
                const F32x8 d = swung_delay(ph[i], held[i]);
                n[i] = __builtin_convertvector(d, I32x8);
                t[i] = d - __builtin_convertvector(n[i], F32x8);
            } else {
                const F32x8 d = read_delay(ph[i], lengths[i] * sizes, longest);
                n[i] = d == d ? __builtin_convertvector(d, I32x8) : I32x8{};
                t[i] = d - __builtin_convertvector(n[i], F32x8);
                fits &= n[i] >= MIN_AGE;
            }
            same &= n[i] == n[i][0];
        }
        if (!Bounded && !all_set(fits)) break;
        mix.current = mix_after;
        size.current = size_after;
        phase = p;
        F32x8 dry_l, dry_r;
        if constexpr (Filtered) {
            dry_l = these_l;
            dry_r = these_r;
            store8(io.in_l + done, dry_l);
            store8(io.in_r + done, dry_r);
            kept_l = after_l;
            kept_r = after_r;
        } else {
            dry_l = load8(io.out_l + done);
            dry_r = load8(io.out_r + done);
        }

        // Taps, by line. The frames sample k reads are pos + k − n and the one before;
        // while n holds over the eight samples and the run does not wrap, they are
        // contiguous.
        const bool steady = all_set(same);
        std::array<F32x8, LINES> x;
        for (std::size_t i = 0; i < LINES; ++i) {
            const float* src = lines[i];
            const std::size_t start = (pos - static_cast<std::size_t>(static_cast<std::uint32_t>(n[i][0]))) & mask;
            F32x8 a{}, b{};
            if (steady && start >= 1 && start + 7 <= mask) {
                a = load8(src + start);
                b = load8(src + start - 1);
            } else {
                for (std::size_t k = 0; k < 8; ++k) {
                    const std::size_t age = static_cast<std::size_t>(static_cast<std::uint32_t>(n[i][k]));
                    a[k] = src[(pos + k - age) & mask];
                    b[k] = src[(pos + k - age - 1) & mask];
                }
            }
            x[i] = c * (a + (b - a) * t[i]);
        }

        // The damping, sample by sample: (1 − a) × tap + a × state, the sum taken in
        // either order gives the same bits.
        tamrix_dsp::vec::transpose(x);
        for (std::size_t k = 0; k < 8; ++k) {
            state = x[k] + damp_a * state;
            x[k] = state;
        }
        tamrix_dsp::vec::transpose(x);  // the damped lines, by line

        // Feedback by line: the butterfly's sums and differences of whole lines.
        std::array<F32x8, LINES> o = x;
        hadamard8(o);
        float* const out_l = io.out_l + done;
        float* const out_r = io.out_r + done;
        // x − y is x + (−y) exactly, so the inputs enter with their signs.
        const std::array<F32x8, LINES> in{dry_l, -dry_l, dry_l, dry_l, -dry_r, dry_r, -dry_r, -dry_r};
        const std::size_t first = (pos + 1) & mask;
        for (std::size_t i = 0; i < LINES; ++i) {
            const F32x8 frame = g * o[i] + in[i];
            float* dst = lines[i];
            if (first + 7 <= mask) {
                store8(dst + first, frame);
            } else {
                for (std::size_t k = 0; k < 8; ++k) dst[(first + k) & mask] = frame[k];
            }
        }
        pos = (pos + 8) & mask;

        const F32x8 wet_l = 0.5f * (((x[0] + x[1]) + x[2]) + x[3]);
        const F32x8 wet_r = 0.5f * (((x[4] + x[5]) + x[6]) + x[7]);
        F32x8 dry_gain{}, wet_gain{};
        if (mix_settled) {
            gains(rv, m[0]);
            dry_gain += rv.dry_gain_;
            wet_gain += rv.wet_gain_;
        } else {
            for (std::size_t k = 0; k < 8; ++k) {
                gains(rv, m[k]);
                dry_gain[k] = rv.dry_gain_;
                wet_gain[k] = rv.wet_gain_;
            }
        }
        store8(out_l, dry_gain * dry_l + wet_gain * wet_l);
        store8(out_r, dry_gain * dry_r + wet_gain * wet_r);
    }

    if (done > 0) {
        rv.mix_.glide.current = mix.current;
        rv.size_.glide.current = size.current;
        store8(rv.phases_.data(), phase);
        store8(rv.damp_.data(), state);
        rv.pos_ = pos;
        rv.written_ = true;
    }
    if constexpr (Filtered) {
        *io.hl = kept_l;
        *io.hr = kept_r;
    }
    return done;
}

template <bool Filtered, bool Pairs>
LINES_INLINE std::size_t Lines::run_eights(FdnReverb& rv, const Io& io, std::size_t count) {
    // With the size at rest (finite) and finite phases in [0, 1), each read delay lies
    // within 2 (plus rounding) of its line's length × size: when those all lie in
    // [MIN_AGE + 3, longest − 3], the clamps, the NaN test and the age test can go.
    const tamrix_dsp::glide::Glide& size = rv.size_.glide;
    bool bounded = size.current == size.target && std::fabs(size.target) <= 3.4028235e38f && rv.mod_inc_ >= 0.f &&
                   rv.mod_inc_ <= 1.f;
    for (std::size_t i = 0; i < LINES && bounded; ++i) {
        const float held = rv.lengths_[i] * size.target;
        bounded =
            rv.phases_[i] >= 0.f && rv.phases_[i] < 1.f && held >= MIN_AGE + 3.f && held + 3.f <= rv.longest_read_;
    }
    return bounded ? run_eights<true, Filtered, Pairs>(rv, io, count)
                   : run_eights<false, Filtered, Pairs>(rv, io, count);
}

#if TAMRIX_DSP_X86
template <bool Filtered, bool Pairs>
LINES_INLINE void Lines::block_wide(FdnReverb& rv, const Io& io, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (!rv.runs()) {
            if constexpr (Filtered) io.filter(i);
            rv.active_ = false;
            ++i;
            continue;
        }
        // On, the stage stays active through the eight samples; a fully written store
        // stays so unless the stage starts again, which clears it.
        const bool settled = rv.active_ && rv.fresh_ >= rv.frames_;
        if (settled && rv.on_ && n - i >= 8) {
            const std::size_t done = run_eights<Filtered, Pairs>(rv, io.at(i), n - i);
            i += done;
            if (done > 0) continue;
        }
        if constexpr (Filtered) io.filter(i);
        if (settled)
            run<true>(rv, io.out_l[i], io.out_r[i]);
        else
            run<false>(rv, io.out_l[i], io.out_r[i]);
        ++i;
    }
}

template <bool Filtered>
void Lines::block_avx2(FdnReverb& rv, const Io& io, std::size_t n) {
    block_wide<Filtered, false>(rv, io, n);
}

template <bool Filtered>
void Lines::block_avx512(FdnReverb& rv, const Io& io, std::size_t n) {
    block_wide<Filtered, true>(rv, io, n);
}
#endif

template <bool Filtered>
void Lines::block_one_by_one(FdnReverb& rv, const Io& io, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (Filtered) io.filter(i);
        if (!rv.runs()) {
            rv.active_ = false;
            continue;
        }
        run_one_by_one(rv, io.out_l[i], io.out_r[i]);
    }
}

#if TAMRIX_DSP_X86
namespace {

__attribute__((target("avx2"))) void run_avx2(FdnReverb& rv, float& l, float& r) { Lines::run(rv, l, r); }

}  // namespace
#endif

void FdnReverb::process(std::span<float> l, std::span<float> r) {
    const std::size_t n = l.size() < r.size() ? l.size() : r.size();
    const Io io{l.data(), r.data(), l.data(), r.data()};
#if TAMRIX_DSP_X86
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        if (tamrix_dsp::cpu::avx512())
            Lines::block_avx512<false>(*this, io, n);
        else
            Lines::block_avx2<false>(*this, io, n);
        return;
    }
#endif
    Lines::block_one_by_one<false>(*this, io, n);
}

void FdnReverb::process(high_pass::HighPass& hl, high_pass::HighPass& hr, std::span<float> in_l, std::span<float> in_r,
                        std::span<float> out_l, std::span<float> out_r) {
    LUMINTROPE_ASSERT(in_r.size() == in_l.size() && out_l.size() == in_l.size() && out_r.size() == in_l.size(),
                      "reverb: filtered block of unequal lengths");
    std::size_t n = in_l.size();
    for (const std::size_t len : {in_r.size(), out_l.size(), out_r.size()}) n = len < n ? len : n;
    const Io io{in_l.data(), in_r.data(), out_l.data(), out_r.data(), &hl, &hr};
#if TAMRIX_DSP_X86
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        if (tamrix_dsp::cpu::avx512())
            Lines::block_avx512<true>(*this, io, n);
        else
            Lines::block_avx2<true>(*this, io, n);
        return;
    }
#endif
    Lines::block_one_by_one<true>(*this, io, n);
}

void FdnReverb::run(float& l, float& r) {
#if TAMRIX_DSP_X86
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        run_avx2(*this, l, r);
        return;
    }
#endif
    Lines::run_one_by_one(*this, l, r);
}

}  // namespace tamrix_fx::reverb
