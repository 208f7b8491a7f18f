// The banks: up to eight lanes side by side (sixteen, two banks, with AVX-512), each
// element doing exactly what `Oscillator::render` does for its lane. `shareable`,
// `render_bank` and `render_bank_pair` are declared in osc.hpp with the oscillator, since
// the synth calls them beside `Oscillator::render`.
#include "lumintrope_engine/osc.hpp"

#include <algorithm>
#include <cstring>

#include "base/error.hpp"
#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/vec.hpp"

#include "lumintrope_engine/osc/lane_math.hpp"
#if TAMRIX_DSP_X86
#include <immintrin.h>

#include "lumintrope_engine/osc/wide.hpp"
#endif

// ---------------------------------------------------------------------------------------
// Banks: lanes side by side.
//
// Each vector element does exactly what `Oscillator::render` does for its lane, with the
// bookkeeping in f64 (osc/wide.hpp); a segment bound costs one addition per sample. Only lanes
// whose phase reaches a boundary in a sample leave the vectors, one by one, for the
// crossing work of `render` done on their own. The bank runs only where AVX2 does
// (elsewhere, other processors included, lanes go one by one through `render`): eight
// lanes in AVX2 registers, or, where the processor has AVX-512, two banks' sixteen lanes
// in 512-bit ones, which do twice the work per instruction.

namespace lumintrope_engine::osc {

#if TAMRIX_DSP_X86
namespace {

using namespace wide;

constexpr double END_OF_CYCLE = static_cast<double>(CYCLE);  // the last segment's end

// What a lane needs for its crossings; fixed over one call.
struct LaneFixed {
    const LaneParams* current = nullptr;
    const LaneParams* target = nullptr;
    // 16.16 bounds (the cycle's end from nseg on) times 2^-16 less FLOOR_BIAS, and their
    // steps (0 from nseg on) times 2^-16.
    std::array<double, MAX_SEGMENTS + 1> from;
    std::array<double, MAX_SEGMENTS + 1> steps;
    std::size_t nseg;
    float dt, dt2, inv_inc;
};

// The working state of W lanes side by side, one element per lane. Nothing is cleared
// first: set-up writes every element, idle ones included.
template <std::size_t W>
struct Bank {
    alignas(64) std::array<double, W> ph;  // phase + ROUNDER
    alignas(64) std::array<double, W> inc;
    // Where the lane's segment and the next one start, as LaneFixed::from at the glide
    // position, and how much that moves per sample.
    alignas(64) std::array<double, W> start;
    alignas(64) std::array<double, W> end;
    alignas(64) std::array<double, W> start_step;
    alignas(64) std::array<double, W> end_step;
    // The segment's cubic coefficients on the current side, and target minus current.
    alignas(64) std::array<std::array<float, W>, 4> cubic;
    alignas(64) std::array<std::array<float, W>, 4> cubic_diff;
    alignas(64) std::array<float, W> mean;
    alignas(64) std::array<float, W> mean_diff;
    alignas(64) std::array<std::array<float, W>, 4> slots;  // samples n − 2 … n + 1
    std::array<std::size_t, W> seg;
    std::array<LaneFixed, W> fixed;
    std::int64_t pos = 0;
    std::int64_t len = 1;
    float inv_len = 1.f;
};

// The value and slope kernels in one eight-wide Horner scheme: V in the low half, its
// rows led by a zero coefficient (0 · f + V4 is V4 exactly for the f ≥ 0 seen here), S in
// the high half; every element then takes the very steps of kernel_v or kernel_s.
AVX2_INLINE F32x8 pair8(F32x4 lo, F32x4 hi) { return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); }

AVX2_INLINE F32x8 kernel_vs(float f) {
    const F32x8 k5 = pair8(F32x4{}, S5), k4 = pair8(V4, S4), k3 = pair8(V3, S3);
    const F32x8 k2 = pair8(V2, S2), k1 = pair8(V1, S1), k0 = pair8(V0, S0);
    return ((((k5 * f + k4) * f + k3) * f + k2) * f + k1) * f + k0;
}

// jv · kernel_v(f) + js · dt · kernel_s(f) + jc · dt2 · kernel_c(f), summed in that order.
AVX2_INLINE F32x4 correction(float f, float jv, float js_dt, float jc_dt2) {
    const F32x8 terms = F32x8{jv, jv, jv, jv, js_dt, js_dt, js_dt, js_dt} * kernel_vs(f);
    const F32x4 v = __builtin_shufflevector(terms, terms, 0, 1, 2, 3);
    const F32x4 s = __builtin_shufflevector(terms, terms, 4, 5, 6, 7);
    return v + s + jc_dt2 * kernel_c(f);
}

}  // namespace

// The kernel, once per instruction set from one source.
namespace {
namespace avx2 {
#define BANK_ATTR AVX2_INLINE
constexpr std::size_t W = BANK_WIDTH;
using F64V = F64x4;
using F32V = F32x8;
using I64V = I64x4;
using I32V = I32x8;
AVX2_INLINE F64V vmax(F64V a, F64V b) { return reinterpret_cast<F64V>(_mm256_max_pd(a, b)); }
AVX2_INLINE F32V vmax(F32V a, F32V b) { return reinterpret_cast<F32V>(_mm256_max_ps(a, b)); }
AVX2_INLINE F32V vmin(F32V a, F32V b) { return reinterpret_cast<F32V>(_mm256_min_ps(a, b)); }
AVX2_INLINE void set_segment(Bank<W>& b, std::size_t j, double start_step, double end_step,
                             const std::array<float, 4>& cur, const std::array<float, 4>& tgt) {
    b.start_step[j] = start_step;
    b.end_step[j] = end_step;
    for (std::size_t q = 0; q < 4; ++q) {
        b.cubic[q][j] = cur[q];
        b.cubic_diff[q][j] = tgt[q] - cur[q];
    }
}
AVX2_INLINE unsigned due_lanes(const F64V (&ph)[2], const F64V (&end)[2]) {
    return reached(ph[0], end[0]) | reached(ph[1], end[1]) << 4;
}
// Rows of eight lanes: one bank.
struct Out {
    BankRows& rows;
};
AVX2_INLINE void put(Out& out, std::size_t i, F32V v) { std::memcpy(out.rows[i].data(), &v, sizeof v); }
// A crossing lane's new values wait in the spill; the vectors take them back, for the
// crossing lanes only, once all are done.
template <typename Moving, typename Spill>
AVX2_INLINE void put_lane(Moving&, Spill& s, std::size_t j, double ph, double start, double end, F32x4 slots) {
    s.ph[j] = ph;
    s.start[j] = start;
    s.end[j] = end;
    for (std::size_t r = 0; r < 4; ++r) s.slots[r][j] = slots[r];
}
template <typename Moving, typename Spill>
AVX2_INLINE void take_back(Moving& v, const Spill& s, unsigned due) {
    const auto bits = static_cast<std::int32_t>(due);
    for (std::size_t h = 0; h < 2; ++h) {
        const std::int64_t one = std::int64_t{1} << (4 * h);
        const I64V m = (I64V{one, one << 1, one << 2, one << 3} & bits) != 0;
        F64V ph, start, end;
        std::memcpy(&ph, s.ph.data() + 4 * h, sizeof ph);
        std::memcpy(&start, s.start.data() + 4 * h, sizeof start);
        std::memcpy(&end, s.end.data() + 4 * h, sizeof end);
        v.ph[h] = m ? ph : v.ph[h];
        v.start[h] = m ? start : v.start[h];
        v.end[h] = m ? end : v.end[h];
    }
    const I32V m = (I32V{1, 2, 4, 8, 16, 32, 64, 128} & bits) != 0;
    for (std::size_t r = 0; r < 4; ++r) {
        F32V slots;
        std::memcpy(&slots, s.slots[r].data(), sizeof slots);
        v.slots[r] = m ? slots : v.slots[r];
    }
}
#include "lumintrope_engine/osc/bank_kernel.inc"
#undef BANK_ATTR
}  // namespace avx2

namespace avx512 {
#define AVX512_INLINE inline __attribute__((always_inline, target("avx512f")))
#define BANK_ATTR AVX512_INLINE
constexpr std::size_t W = 2 * BANK_WIDTH;
using F64V = tamrix_dsp::vec::F64x8;
using F32V = tamrix_dsp::vec::F32x16;
// The masked forms with every lane taken are the plain instructions; the unmasked
// intrinsics trip a false "uninitialised" warning in this compiler's headers.
constexpr __mmask8 ALL8 = 0xff;
constexpr __mmask16 ALL16 = 0xffff;
AVX512_INLINE F64V vmax(F64V a, F64V b) { return reinterpret_cast<F64V>(_mm512_mask_max_pd(a, ALL8, a, b)); }
AVX512_INLINE F32V vmax(F32V a, F32V b) { return reinterpret_cast<F32V>(_mm512_mask_max_ps(a, ALL16, a, b)); }
AVX512_INLINE F32V vmin(F32V a, F32V b) { return reinterpret_cast<F32V>(_mm512_mask_min_ps(a, ALL16, a, b)); }
// Ordered ≥, as the scalar compare; both halves' masks joined in mask registers.
AVX512_INLINE unsigned due_lanes(const F64V (&ph)[2], const F64V (&end)[2]) {
    return _mm512_kunpackb(_mm512_cmp_pd_mask(ph[1], end[1], _CMP_GE_OQ),
                           _mm512_cmp_pd_mask(ph[0], end[0], _CMP_GE_OQ));
}
// Rounds each f64 to f32 once, as `narrow` does.
AVX512_INLINE F32V narrow(F64V lo, F64V hi) {
    const __m512 l = _mm512_castps256_ps512(__builtin_convertvector(lo, F32x8));
    const __m256d h = reinterpret_cast<__m256d>(__builtin_convertvector(hi, F32x8));
    const auto low = reinterpret_cast<__m512d>(l);
    return reinterpret_cast<F32V>(_mm512_mask_insertf64x4(low, ALL8, low, h, 1));
}
AVX512_INLINE void set_segment(Bank<W>& b, std::size_t j, double start_step, double end_step,
                               const std::array<float, 4>& cur, const std::array<float, 4>& tgt) {
    // The f64 rows only in the half that holds lane j.
    const auto in_half = static_cast<__mmask8>(1u << (j % 8));
    double* ss = b.start_step.data() + 8 * (j / 8);
    double* es = b.end_step.data() + 8 * (j / 8);
    _mm512_store_pd(ss, _mm512_mask_broadcastsd_pd(_mm512_load_pd(ss), in_half, _mm_set_sd(start_step)));
    _mm512_store_pd(es, _mm512_mask_broadcastsd_pd(_mm512_load_pd(es), in_half, _mm_set_sd(end_step)));
    const auto k = static_cast<__mmask16>(1u << j);
    for (std::size_t q = 0; q < 4; ++q) {
        float* c = b.cubic[q].data();
        float* d = b.cubic_diff[q].data();
        _mm512_store_ps(c, _mm512_mask_broadcastss_ps(_mm512_load_ps(c), k, _mm_set_ss(cur[q])));
        _mm512_store_ps(d, _mm512_mask_broadcastss_ps(_mm512_load_ps(d), k, _mm_set_ss(tgt[q] - cur[q])));
    }
}
// Two banks' rows: the low eight lanes are the first bank's, the high eight the second's.
struct Out {
    BankRows& first;
    BankRows& second;
};
AVX512_INLINE void put(Out& out, std::size_t i, F32V v) {
    const F32x8 lo = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
    const F32x8 hi = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    std::memcpy(out.first[i].data(), &lo, sizeof lo);
    std::memcpy(out.second[i].data(), &hi, sizeof hi);
}
// A crossing lane's new values go straight into its elements of the vectors, by masked
// broadcasts: no trip through memory, whose narrow stores a wide load could not take.
template <typename Moving, typename Spill>
AVX512_INLINE void put_lane(Moving& v, Spill&, std::size_t j, double ph, double start, double end, F32x4 slots) {
    const unsigned bit = 1u << j;
    for (std::size_t h = 0; h < 2; ++h) {
        const auto k = static_cast<__mmask8>(bit >> (8 * h));
        v.ph[h] = reinterpret_cast<F64V>(_mm512_mask_broadcastsd_pd(v.ph[h], k, _mm_set_sd(ph)));
        v.start[h] = reinterpret_cast<F64V>(_mm512_mask_broadcastsd_pd(v.start[h], k, _mm_set_sd(start)));
        v.end[h] = reinterpret_cast<F64V>(_mm512_mask_broadcastsd_pd(v.end[h], k, _mm_set_sd(end)));
    }
    const auto k = static_cast<__mmask16>(bit);
    for (std::size_t r = 0; r < 4; ++r)
        v.slots[r] = reinterpret_cast<F32V>(_mm512_mask_broadcastss_ps(v.slots[r], k, _mm_set_ss(slots[r])));
}
template <typename Moving, typename Spill>
AVX512_INLINE void take_back(Moving&, const Spill&, unsigned) {}
#include "lumintrope_engine/osc/bank_kernel.inc"
#undef BANK_ATTR
}  // namespace avx512
}  // namespace

namespace {

__attribute__((target("avx2"))) void run_avx2(Bank<BANK_WIDTH>& b, std::size_t n, BankRows& rows) {
    avx2::Out out{rows};
    avx2::run(b, n, out);
}

__attribute__((target("avx512f"))) void run_avx512(Bank<2 * BANK_WIDTH>& b, std::size_t n, BankRows& first,
                                                   BankRows& second) {
    avx512::Out out{first, second};
    avx512::run(b, n, out);
}

// An element with no lane: it never reaches its segment's end and renders zeros (its
// segment and rows `take` fills with the lanes').
template <std::size_t W>
void idle_element(Bank<W>& b, std::size_t j) {
    b.ph[j] = ROUNDER;
    b.inc[j] = 0.0;
    b.start[j] = b.end[j] = END_OF_CYCLE - FLOOR_BIAS;
    b.start_step[j] = b.end_step[j] = 0.0;
}

// What a lane reads from its two compilations, for element j: the segment count (its
// segment checked against it) and the segment's mean and coefficients, these last given
// back in `cubic` and `diff` for `put_rows`.
template <std::size_t W>
void lane_segment(Bank<W>& b, std::size_t j, const Oscillator& o, F32x4& cubic, F32x4& diff) {
    const LaneParams& current = o.current();
    const LaneParams& target = o.target();
    LaneFixed& f = b.fixed[j];
    f.current = &current;
    f.target = &target;
    f.nseg = clamp_count(target.count);
    const std::size_t seg = o.segment;
    LUMINTROPE_ASSERT(seg < f.nseg, "lane segment out of range");
    b.seg[j] = seg;
    b.mean[j] = current.mean;
    b.mean_diff[j] = target.mean - current.mean;
    cubic = load4(current.cubics[seg]);
    diff = load4(target.cubics[seg]) - cubic;
}

// The rest of element j's lane (after `lane_segment`): its phase, step and bounds.
template <std::size_t W>
void lane_bounds(Bank<W>& b, std::size_t j, const Oscillator& o, std::uint32_t phase_inc) {
    LaneFixed& f = b.fixed[j];
    const std::uint32_t inc32 = phase_inc < 1 ? 1 : phase_inc;
    f.dt = static_cast<float>(inc32) * 0x1p-32f;
    f.dt2 = f.dt * f.dt;
    f.inv_inc = 1.f / static_cast<float>(inc32);
    // A lane's segment stays below nseg, so its next one is at most nseg: the cycle's end.
    for (std::size_t k = 0; k < f.nseg; ++k) {
        f.from[k] = static_cast<double>(o.bounds[k]) * UNSHIFT - FLOOR_BIAS;
        f.steps[k] = static_cast<double>(o.bound_steps[k]) * UNSHIFT;
    }
    f.from[f.nseg] = END_OF_CYCLE - FLOOR_BIAS;
    f.steps[f.nseg] = 0.0;
    const std::size_t seg = b.seg[j];
    const auto pd = static_cast<double>(b.pos);
    b.ph[j] = static_cast<double>(o.phase) + ROUNDER;
    b.inc[j] = static_cast<double>(inc32);
    b.start[j] = f.from[seg] + f.steps[seg] * pd;
    b.end[j] = f.from[seg + 1] + f.steps[seg + 1] * pd;
    b.start_step[j] = f.steps[seg];
    b.end_step[j] = f.steps[seg + 1];
}

// Lane k's four values v[k] into elements j + k of the four rows: one transpose in
// registers and four stores in place of sixteen scalar ones.
template <std::size_t W>
void put_rows(std::array<std::array<float, W>, 4>& rows, std::size_t j, F32x4 (&v)[4]) {
    tamrix_dsp::vec::transpose4(v);
    for (std::size_t q = 0; q < 4; ++q) std::memcpy(rows[q].data() + j, &v[q], sizeof v[q]);
}

template <std::size_t W>
void get_rows(const std::array<std::array<float, W>, 4>& rows, std::size_t j, F32x4 (&v)[4]) {
    for (std::size_t q = 0; q < 4; ++q) std::memcpy(&v[q], rows[q].data() + j, sizeof v[q]);
    tamrix_dsp::vec::transpose4(v);
}

// Takes `oscs` (at least one) into elements `first` … `first + BANK_WIDTH − 1`, idle past
// their count. The glide position must already be in `b`. Returns whether every lane
// stands where the first does in a glide of the same length (`shareable`), read with the
// rest of the lane rather than in a pass of its own.
template <std::size_t W>
bool take(Bank<W>& b, std::size_t first, std::span<Oscillator* const> oscs, std::span<const std::uint32_t> incs) {
    static_assert(BANK_WIDTH % 4 == 0);
    // The lanes' compilations first, with little work between one lane's reads and the
    // next's, so that they overlap: those are the set-up's slowest reads, the records
    // having been written well before (each lane's in lines of its own).
    for (std::size_t g = 0; g < BANK_WIDTH; g += 4) {
        F32x4 cubic[4], diff[4], slots[4];
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t j = g + k;
            if (j < oscs.size()) {
                lane_segment(b, first + j, *oscs[j], cubic[k], diff[k]);
                slots[k] = load4(oscs[j]->pending);
            } else {
                b.seg[first + j] = 0;
                b.mean[first + j] = b.mean_diff[first + j] = 0.f;
                cubic[k] = diff[k] = slots[k] = F32x4{};
            }
        }
        put_rows(b.cubic, first + g, cubic);
        put_rows(b.cubic_diff, first + g, diff);
        put_rows(b.slots, first + g, slots);
    }
    const Oscillator& lead = *oscs[0];
    bool shared = true;
    for (std::size_t j = 0; j < BANK_WIDTH; ++j) {
        if (j < oscs.size()) {
            const Oscillator& o = *oscs[j];
            shared &= (o.ramp_pos == lead.ramp_pos) & (o.ramp_len == lead.ramp_len);
            lane_bounds(b, first + j, o, incs[j]);
        } else {
            idle_element(b, first + j);
        }
    }
    return shared;
}

// Hands the lanes of elements `first` on back to `oscs`.
template <std::size_t W>
void give_back(const Bank<W>& b, std::size_t first, std::span<Oscillator* const> oscs) {
    for (std::size_t g = 0; g < oscs.size(); g += 4) {
        F32x4 slots[4];
        get_rows(b.slots, first + g, slots);
        for (std::size_t k = 0; k < 4 && g + k < oscs.size(); ++k) {
            Oscillator& o = *oscs[g + k];
            const std::size_t j = first + g + k;
            o.phase = static_cast<std::int64_t>(b.ph[j] - ROUNDER);
            o.ramp_pos = b.pos;
            o.segment = b.seg[j];
            o.pending = store4(slots[k]);
        }
    }
}

// Where the glide of shareable oscillators is, for a bank.
template <std::size_t W>
void glide_point(Bank<W>& b, const Oscillator& o) {
    b.len = o.ramp_len;
    // Past its end (which `set` never leaves) the glide's first sample puts it back on the
    // end, so starting there gives the same samples.
    b.pos = o.ramp_pos < b.len ? o.ramp_pos : b.len;
    b.inv_len = 1.f / static_cast<float>(b.len);
}

}  // namespace
#endif

namespace {

// The bank's sizes; whether its lanes are shareable `take` finds, and `check_shared`
// checks before anything of theirs changes.
void check_sizes(std::span<Oscillator* const> oscs, std::span<const std::uint32_t> incs, std::size_t n) {
    LUMINTROPE_ASSERT(oscs.size() <= BANK_WIDTH && incs.size() == oscs.size() && n <= BANK_CHUNK, "bank out of range");
}

void check_shared(bool shared) { LUMINTROPE_ASSERT(shared, "bank out of range"); }

}  // namespace

bool shareable(std::span<Oscillator* const> oscs) {
    for (const Oscillator* o : oscs)
        if (o->ramp_pos != oscs[0]->ramp_pos || o->ramp_len != oscs[0]->ramp_len) return false;
    return true;
}

void render_bank(std::span<Oscillator* const> oscs, std::span<const std::uint32_t> incs, std::size_t n,
                 BankRows& rows) {
    check_sizes(oscs, incs, n);
#if TAMRIX_DSP_X86
    if (!oscs.empty() && n != 0 && tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        Bank<BANK_WIDTH> b;
        glide_point(b, *oscs[0]);
        check_shared(take(b, 0, oscs, incs));
        run_avx2(b, n, rows);
        give_back(b, 0, oscs);
        return;
    }
#endif
    check_shared(shareable(oscs));
    // Lane by lane, each into a cleared block.
    for (std::size_t j = 0; j < oscs.size() && n != 0; ++j) {
        std::array<float, BANK_CHUNK> lane{};
        oscs[j]->render(incs[j], std::span<float>(lane).first(n));
        for (std::size_t i = 0; i < n; ++i) rows[i][j] = lane[i];
    }
}

void render_bank_pair(std::span<Oscillator* const> first, std::span<const std::uint32_t> first_incs,
                      std::span<Oscillator* const> second, std::span<const std::uint32_t> second_incs, std::size_t n,
                      BankRows& first_rows, BankRows& second_rows) {
    check_sizes(first, first_incs, n);
    check_sizes(second, second_incs, n);
#if TAMRIX_DSP_X86
    const bool together = !first.empty() && !second.empty() && shareable(std::array{first[0], second[0]});
    if (together && n != 0 && tamrix_dsp::cpu::avx512()) {
        Bank<2 * BANK_WIDTH> b;
        glide_point(b, *first[0]);
        // Both banks stand where their first lanes do, and those two together.
        const bool shared = take(b, 0, first, first_incs);
        check_shared(take(b, BANK_WIDTH, second, second_incs) && shared);
        run_avx512(b, n, first_rows, second_rows);
        give_back(b, 0, first);
        give_back(b, BANK_WIDTH, second);
        return;
    }
#endif
    // Each bank checks its own lanes.
    render_bank(first, first_incs, n, first_rows);
    render_bank(second, second_incs, n, second_rows);
}

}  // namespace lumintrope_engine::osc
