#include "tamrix_fx/reverb.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/cpu.hpp"

namespace tamrix_fx::reverb {

namespace {

using base::numeric::clamp;

constexpr float TWO_PI = 6.2831855f;
constexpr float SIZE_GLIDE_S = 0.500f;
constexpr float MIX_GLIDE_S = 0.030f;
constexpr float MOD_RATE_HZ = 0.5f;
constexpr float MAX_GAIN = 0.999f;
constexpr float MIN_DECAY_S = 0.1f;
// Size 0.55 on the 0.2 to 2.0 scale, decay 2.4 s and damp 0.5 (3162.3 Hz): the state a
// new stage glides from.
constexpr float START_SCALE = 1.19f;
constexpr float START_DECAY_S = 2.4f;
constexpr float START_DAMP_EXPONENT = 19869.176f;

std::size_t frame_count(float sr) {
    const std::size_t need = base::numeric::to_usize(std::ceil(2.f * LINE_SECONDS[LINES - 1] * sr + 6.f));
    return std::bit_ceil(need < 2 ? std::size_t{2} : need);
}

}  // namespace

FdnReverb::FdnReverb(float sample_rate)
    : store_(frame_count(sample_rate) * LINES, 0.f),
      frames_(store_.size() / LINES),
      mask_(frames_ - 1),
      fresh_(frames_),  // the store really is zeroed
      sr_(sample_rate),
      mod_inc_(MOD_RATE_HZ / sample_rate) {
    for (std::size_t i = 0; i < LINES; ++i) {
        lengths_[i] = LINE_SECONDS[i] * sr_;
        phases_[i] = static_cast<float>(i) / 8.f;
    }
    longest_read_ = base::numeric::max(static_cast<float>(frames_) - 2.f, 2.f);

    size_.glide.coef = tamrix_dsp::glide::glide_coef(SIZE_GLIDE_S, sr_);
    size_.glide.jump(START_SCALE);
    size_.initialised = true;

    damp_a_ = std::exp(-START_DAMP_EXPONENT / sr_);
    g_ = base::numeric::min(MAX_GAIN, std::pow(10.f, -3.f * mean_length() * START_SCALE / (START_DECAY_S * sr_)));

    mix_.glide.coef = tamrix_dsp::glide::glide_coef(MIX_GLIDE_S, sr_);
}

float FdnReverb::mean_length() const {
    float sum = 0.f;
    for (float len : lengths_) sum += len;
    return sum / static_cast<float>(LINES);
}

void FdnReverb::set_params(const ReverbParams& group) {
    on_ = group.on;
    mix_param_ = clamp(group.mix, 0.f, 1.f);
    mix_.set(on_ ? mix_param_ : 0.f);

    const float s = clamp(group.size, 0.f, 1.f) * 1.8f + 0.2f;
    size_.set(s);

    const float fd = 20000.f * std::pow(0.025f, clamp(group.damp, 0.f, 1.f));
    damp_a_ = std::exp(-TWO_PI * fd / sr_);

    // The new target, not the gliding size: the decay is set for where the size is going.
    const float decay = base::numeric::max(group.decay, MIN_DECAY_S);
    g_ = base::numeric::min(MAX_GAIN, std::pow(10.f, -3.f * mean_length() * s / (decay * sr_)));
}

void FdnReverb::reset() {
    clear_store();
    damp_ = {};
    for (std::size_t i = 0; i < LINES; ++i) phases_[i] = static_cast<float>(i) / 8.f;
    mix_.glide.jump(0.f);
    mix_.reset();
    size_.reset();
    on_ = false;
    active_ = false;
}

void FdnReverb::activate() {
    // The phases run on; store and damping start from silence.
    clear_store();
    damp_ = {};
}

void FdnReverb::clear_store() {
    pos_ = 0;
    // A store never written since it was built is all zeros already and keeps reading
    // its memory.
    if (written_) fresh_ = 0;
}

namespace {

#define LINES_INLINE inline __attribute__((always_inline))
// Every helper is inlined into both forms of the kernel below; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

// The eight lines side by side, one per element; every element does the scalar
// arithmetic of its line, so the results are those of a line-by-line loop.
typedef float F32x8 __attribute__((vector_size(32)));
typedef std::int32_t I32x8 __attribute__((vector_size(32)));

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

}  // namespace

// One sample of the stage: the lines side by side (for AVX2) or one by one (for the
// baseline, where eight-wide vectors would only be emulated). Both do the same
// arithmetic line by line.
struct Lines {
    // `Settled`: the caller knows every frame of the store has been written since it was
    // last cleared, so no read needs the test for frames older than that.
    template <bool Settled = false>
    static void run(FdnReverb& rv, float& l, float& r);
    static void run_one_by_one(FdnReverb& rv, float& l, float& r);
    static void mix_out(FdnReverb& rv, float m, float wet_l, float wet_r, float& l, float& r);
    // `process` over a block, the processor's path chosen once for it.
    template <bool Wide>
    static void block(FdnReverb& rv, float* l, float* r, std::size_t n);
};

// The equal-power gains move only while the mix glides.
inline void Lines::mix_out(FdnReverb& rv, float m, float wet_l, float wet_r, float& l, float& r) {
    std::uint32_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    if (bits != rv.gains_mix_bits_ || !rv.gains_known_) {
        rv.gains_mix_bits_ = bits;
        rv.gains_known_ = true;
        rv.dry_gain_ = std::sqrt(1.f - m);
        rv.wet_gain_ = std::sqrt(m);
    }
    l = rv.dry_gain_ * l + rv.wet_gain_ * wet_l;
    r = rv.dry_gain_ * r + rv.wet_gain_ * wet_r;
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
        float a = rv.store_[((rv.pos_ - n) & rv.mask_) * LINES + i];
        float b = rv.store_[((rv.pos_ - age_b) & rv.mask_) * LINES + i];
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
    float* frame = &rv.store_[rv.pos_ * LINES];
    frame[0] = k * o[0] + l;
    frame[1] = k * o[1] - l;
    frame[2] = k * o[2] + l;
    frame[3] = k * o[3] + l;
    frame[4] = k * o[4] - r;
    frame[5] = k * o[5] + r;
    frame[6] = k * o[6] - r;
    frame[7] = k * o[7] - r;
    rv.written_ = true;
    if (rv.fresh_ < rv.frames_) ++rv.fresh_;

    const float wet_l = 0.5f * (rv.damp_[0] + rv.damp_[1] + rv.damp_[2] + rv.damp_[3]);
    const float wet_r = 0.5f * (rv.damp_[4] + rv.damp_[5] + rv.damp_[6] + rv.damp_[7]);
    mix_out(rv, m, wet_l, wet_r, l, r);
}

template <bool Settled>
LINES_INLINE void Lines::run(FdnReverb& rv, float& l, float& r) {
    const float m = rv.mix_.step();
    const bool was_active = rv.active_;
    rv.active_ = rv.on_ || m > 0.f;
    if (!was_active) rv.activate();

    const float s_cur = rv.size_.step();
    const F32x8 zero{};

    // The modulated read position of every line.
    const F32x8 ph = load8(rv.phases_.data());
    const F32x8 q = ph - 0.5f;
    const F32x8 y = 16.f * q * (abs8(q) - 0.5f);
    const F32x8 w = y + 0.225f * y * (abs8(y) - 1.f);
    F32x8 d = load8(rv.lengths_.data()) * s_cur + 2.f * w;
    // NaN passes through both tests, as in the scalar form.
    d = d < 1.f ? zero + 1.f : (d > rv.longest_read_ ? zero + rv.longest_read_ : d);
    // d ≥ 1 here (or NaN, which reads age 0), so truncation is ⌊d⌋; d stays below the
    // frame count, well inside i32.
    const I32x8 n = d == d ? __builtin_convertvector(d, I32x8) : I32x8{};
    const F32x8 t = d - __builtin_convertvector(n, F32x8);

    const bool all_fresh = Settled || rv.fresh_ >= rv.frames_;
    // The two frames each line reads; the vectors are built from registers (a vector
    // load of eight separate scalar stores would stall).
    const auto read = [&](std::size_t i, std::size_t extra) {
        // The ages of the frames read stay below the frame count.
        const std::size_t age = static_cast<std::size_t>(static_cast<std::uint32_t>(n[i])) + extra;
        const float x = rv.store_[((rv.pos_ - age) & rv.mask_) * LINES + i];
        return !all_fresh && age >= rv.fresh_ ? 0.f : x;
    };
    const F32x8 va{read(0, 0), read(1, 0), read(2, 0), read(3, 0), read(4, 0), read(5, 0), read(6, 0), read(7, 0)};
    const F32x8 vb{read(0, 1), read(1, 1), read(2, 1), read(3, 1), read(4, 1), read(5, 1), read(6, 1), read(7, 1)};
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
    store8(&rv.store_[rv.pos_ * LINES], k * o + in);
    rv.written_ = true;
    if (rv.fresh_ < rv.frames_) ++rv.fresh_;

    const float wet_l = 0.5f * (damp[0] + damp[1] + damp[2] + damp[3]);
    const float wet_r = 0.5f * (damp[4] + damp[5] + damp[6] + damp[7]);
    mix_out(rv, m, wet_l, wet_r, l, r);
}

template <bool Wide>
LINES_INLINE void Lines::block(FdnReverb& rv, float* l, float* r, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!rv.runs()) {
            rv.active_ = false;
            continue;
        }
        if constexpr (Wide) {
            // A fully written store stays so through the sample unless the stage
            // starts again, which clears it.
            if (rv.active_ && rv.fresh_ >= rv.frames_)
                run<true>(rv, l[i], r[i]);
            else
                run<false>(rv, l[i], r[i]);
        } else
            run_one_by_one(rv, l[i], r[i]);
    }
}

namespace {

__attribute__((target("avx2"))) void run_avx2(FdnReverb& rv, float& l, float& r) { Lines::run(rv, l, r); }

__attribute__((target("avx2"))) void block_avx2(FdnReverb& rv, float* l, float* r, std::size_t n) {
    Lines::block<true>(rv, l, r, n);
}

}  // namespace

void FdnReverb::process(std::span<float> l, std::span<float> r) {
    const std::size_t n = l.size() < r.size() ? l.size() : r.size();
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2)
        block_avx2(*this, l.data(), r.data(), n);
    else
        Lines::block<false>(*this, l.data(), r.data(), n);
}

void FdnReverb::run(float& l, float& r) {
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2)
        run_avx2(*this, l, r);
    else
        Lines::run_one_by_one(*this, l, r);
}

}  // namespace tamrix_fx::reverb
