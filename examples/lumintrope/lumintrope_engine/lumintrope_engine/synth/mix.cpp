#include "lumintrope_engine/synth/mix.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/rng.hpp"
#include "tamrix_dsp/sync.hpp"
#include "tamrix_dsp/vec.hpp"

#include "lumintrope_engine/synth.hpp"

namespace lumintrope_engine::synth {

namespace {

using mix::F32x4;
using mix::load_at;
using mix::store_at;
using tamrix_dsp::vec::F32x8;

using Block = std::array<float, CONTROL_BLOCK>;

// The eight-wide forms of the helpers below are only used inlined into AVX2 code; no
// vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

// A value ramped from `from` to `to` over a control block, at position t (1..64); t is
// one position or a vector of them, each element computed as the scalar would be.
template <typename T>
__attribute__((always_inline)) inline T ramp(float from, float to, const T& t) {
    return from + (to - from) * t / static_cast<float>(CONTROL_BLOCK);
}

// Ramp positions 1 … 64 as floats, made once.
constexpr std::array<float, CONTROL_BLOCK> RAMP_POSITIONS = [] {
    std::array<float, CONTROL_BLOCK> a{};
    for (std::size_t i = 0; i < CONTROL_BLOCK; ++i) a[i] = static_cast<float>(i + 1);
    return a;
}();

// The ramp positions of a chunk's samples, t = block_pos + i + 1 for sample i.
const float* ramp_positions(std::uint64_t block_pos, std::size_t chunk) {
    LUMINTROPE_ASSERT(block_pos + chunk <= CONTROL_BLOCK, "chunk past the control block");
    return RAMP_POSITIONS.data() + block_pos;
}

// Runs f<F32x4>(i) for i = 0, 4, 8 … while four samples remain, then f<float>(i) for
// the rest: the mixing loops below, four samples at a time.
template <typename F>
inline void by_four(std::size_t n, F f) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) f.template operator()<F32x4>(i);
    for (; i < n; ++i) f.template operator()<float>(i);
}

#if TAMRIX_DSP_X86
// by_four with eight samples at a time first, compiled for AVX2 with f inlined (and the
// vector helpers it calls always are), so no eight-wide vector crosses a call.
template <typename F>
__attribute__((target("avx2"), flatten)) void by_eight_avx2(std::size_t n, F f) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) f.template operator()<F32x8>(i);
    for (; i + 4 <= n; i += 4) f.template operator()<F32x4>(i);
    for (; i < n; ++i) f.template operator()<float>(i);
}
#endif

// The widest of the two the processor runs.
template <typename F>
inline void by_vectors(std::size_t n, F f) {
#if TAMRIX_DSP_X86
    if (tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2) {
        by_eight_avx2(n, f);
        return;
    }
#endif
    by_four(n, f);
}

// Rows i … i + N − 1 of a bank (N samples of up to eight lanes) turned into one vector of
// N samples per lane.
template <typename V>
[[gnu::always_inline]] inline void lanes_of_rows(const osc::BankRows& rows, std::size_t i, std::array<V, 8>& lane) {
    for (std::size_t q = 0; q < 8; ++q) {
        F32x8 row;
        std::memcpy(&row, rows[i + q].data(), sizeof row);
        if constexpr (sizeof(V) == sizeof(F32x8)) {
            lane[q] = row;
        } else {
            // Rows q and 8 + q side by side: two transpositions at once.
            F32x8 later;
            std::memcpy(&later, rows[i + 8 + q].data(), sizeof later);
            lane[q] = __builtin_shufflevector(row, later, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        }
    }
    tamrix_dsp::vec::transpose(lane);
}

// The panned sums of `LaneSet::pan` N samples at a time (N floats to a vector V) from
// sample i on, each lane's gains read from `ramps` from the chunk's place in the block on;
// returns the samples done. A lane rendered alone into a cleared block holds 0 + x where
// the bank holds x; the two differ only for x = −0, and then (0 + x)·g and x·g are zeros
// of opposite signs, which give the same sum added to anything but −0. The sums start at
// +0 (in registers: the blocks are written, not cleared and read back), and a sum reaches
// −0 only from −0, so x serves as it is. Plain vector code inlined into the wrappers
// below, which build it for their instruction sets.
template <typename V>
[[gnu::always_inline]] inline std::size_t pan_rows(const osc::BankRows& rows, std::size_t i, std::size_t count,
                                                   std::size_t chunk, const PanRamps& ramps, std::uint64_t block_pos,
                                                   Block& sum_l, Block& sum_r) {
    static_assert(osc::BANK_WIDTH == 8);
    constexpr std::size_t N = sizeof(V) / sizeof(float);
    for (; i + N <= chunk; i += N) {
        std::array<V, 8> lane;
        lanes_of_rows(rows, i, lane);
        V acc_l{}, acc_r{}, gain_l, gain_r;
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(&gain_l, &ramps.left[k][block_pos + i], sizeof gain_l);
            std::memcpy(&gain_r, &ramps.right[k][block_pos + i], sizeof gain_r);
            acc_l = acc_l + lane[k] * gain_l;
            acc_r = acc_r + lane[k] * gain_r;
        }
        std::memcpy(&sum_l[i], &acc_l, sizeof acc_l);
        std::memcpy(&sum_r[i], &acc_r, sizeof acc_r);
    }
    return i;
}

#if TAMRIX_DSP_X86
__attribute__((target("avx2"))) std::size_t pan_rows_avx2(const osc::BankRows& rows, std::size_t i, std::size_t count,
                                                          std::size_t chunk, const PanRamps& ramps,
                                                          std::uint64_t block_pos, Block& sum_l, Block& sum_r) {
    if (tamrix_dsp::cpu::path() != tamrix_dsp::cpu::Path::Avx2) return i;
    return pan_rows<F32x8>(rows, i, count, chunk, ramps, block_pos, sum_l, sum_r);
}

__attribute__((target("avx512f"))) std::size_t pan_rows_avx512(const osc::BankRows& rows, std::size_t count,
                                                               std::size_t chunk, const PanRamps& ramps,
                                                               std::uint64_t block_pos, Block& sum_l, Block& sum_r) {
    if (!tamrix_dsp::cpu::avx512()) return 0;
    return pan_rows<tamrix_dsp::vec::F32x16>(rows, 0, count, chunk, ramps, block_pos, sum_l, sum_r);
}
#endif

// The lanes of one oscillator of a stack that have been built, in lane order.
struct LaneSet {
    std::array<osc::Oscillator*, MAX_LANES> oscs{};
    std::array<std::uint32_t, MAX_LANES> incs{};
    std::array<std::size_t, MAX_LANES> index{};
    std::size_t count = 0;
    // Two lanes or more at one point of one glide render faster side by side, where
    // the processor has eight-wide vectors (emulating them on the baseline is slower
    // than lane by lane).
    bool banked = false;

    LaneSet(Stack& s, std::size_t o) {
        // Counted in a local: the member, written through on every lane, would chain
        // each lane's store to the next one's load.
        std::size_t n = 0;
        const std::size_t width = s.lanes;
        for (std::size_t j = 0; j < width; ++j) {
            if (s.pending[o][j]) continue;
            oscs[n] = &s.oscs[o][j];
            incs[n] = s.incs[o][j];
            index[n] = j;
            ++n;
        }
        count = n;
        banked = count >= 2 && tamrix_dsp::cpu::path() == tamrix_dsp::cpu::Path::Avx2 && osc::shareable(lanes());
    }

    std::span<osc::Oscillator* const> lanes() const { return std::span<osc::Oscillator* const>(oscs).first(count); }
    std::span<const std::uint32_t> steps() const { return std::span<const std::uint32_t>(incs).first(count); }

    // Renders the lanes side by side into rows.
    void render_bank(std::size_t chunk, osc::BankRows& rows) const { osc::render_bank(lanes(), steps(), chunk, rows); }

    // The rendered rows as blocks: lanes[k] gets lane k's samples added to zeros (0 + x,
    // as rendering it alone into a cleared block gives).
    void to_lanes(const osc::BankRows& rows, std::size_t chunk, std::array<Block, MAX_LANES>& lanes) const {
        // Rows of lanes into blocks of samples, four by four.
        const F32x4 zero{};
        static_assert(osc::BANK_WIDTH == MAX_LANES && MAX_LANES % 4 == 0);
        std::size_t i = 0;
        for (; i + 4 <= chunk; i += 4) {
            for (std::size_t k = 0; k < count; k += 4) {
                F32x4 r[4];
                for (std::size_t q = 0; q < 4; ++q) std::memcpy(&r[q], rows[i + q].data() + k, sizeof r[q]);
                tamrix_dsp::vec::transpose4(r);
                const F32x4 c[4] = {zero + r[0], zero + r[1], zero + r[2], zero + r[3]};
                for (std::size_t q = 0; q < 4 && k + q < count; ++q)
                    std::memcpy(lanes[k + q].data() + i, &c[q], sizeof c[q]);
            }
        }
        for (; i < chunk; ++i)
            for (std::size_t k = 0; k < count; ++k) lanes[k][i] = 0.f + rows[i][k];
    }

    // The rendered lanes, each weighted by its pan gains ramped across the block (`ramps`,
    // made for these lanes), summed in lane order into the first `chunk` samples of the
    // two sums: what clearing them, `to_lanes` and `add_panned` for every lane give, with
    // the lanes going from the bank's rows to the sums in registers.
    void pan(const osc::BankRows& rows, std::size_t chunk, const PanRamps& ramps, std::uint64_t block_pos, Block& sum_l,
             Block& sum_r) const {
        static_assert(osc::BANK_WIDTH == MAX_LANES && MAX_LANES % 4 == 0);
        const F32x4 zero{};
        // Banks only run where AVX2 does: sixteen or eight samples at a time there.
        std::size_t i = 0;
#if TAMRIX_DSP_X86
        i = pan_rows_avx512(rows, count, chunk, ramps, block_pos, sum_l, sum_r);
        i = pan_rows_avx2(rows, i, count, chunk, ramps, block_pos, sum_l, sum_r);
#endif
        for (; i + 4 <= chunk; i += 4) {
            F32x4 acc_l{}, acc_r{};
            for (std::size_t k = 0; k < count; k += 4) {
                F32x4 r[4];
                for (std::size_t q = 0; q < 4; ++q) std::memcpy(&r[q], rows[i + q].data() + k, sizeof r[q]);
                tamrix_dsp::vec::transpose4(r);
                // 0 + x, as a lane rendered alone into a cleared block holds.
                const F32x4 c[4] = {zero + r[0], zero + r[1], zero + r[2], zero + r[3]};
                for (std::size_t q = 0; q < 4 && k + q < count; ++q) {
                    acc_l = acc_l + c[q] * load_at<F32x4>(&ramps.left[k + q][block_pos + i]);
                    acc_r = acc_r + c[q] * load_at<F32x4>(&ramps.right[k + q][block_pos + i]);
                }
            }
            store_at(&sum_l[i], acc_l);
            store_at(&sum_r[i], acc_r);
        }
        for (; i < chunk; ++i) {
            float l = 0.f, r = 0.f;
            for (std::size_t k = 0; k < count; ++k) {
                const float x = 0.f + rows[i][k];
                l = l + x * ramps.left[k][block_pos + i];
                r = r + x * ramps.right[k][block_pos + i];
            }
            sum_l[i] = l;
            sum_r[i] = r;
        }
    }
};

// The lanes of a stack's two oscillators, and their rows where banked.
struct StackLanes {
    std::array<LaneSet, OSCS> sets;
    std::array<osc::BankRows, OSCS> rows;

    StackLanes(Stack& s, std::size_t chunk) : sets{LaneSet(s, 0), LaneSet(s, 1)} {
        static_assert(OSCS == 2);
        // Both banked: one pass where the processor pairs banks.
        if (sets[0].banked && sets[1].banked)
            osc::render_bank_pair(sets[0].lanes(), sets[0].steps(), sets[1].lanes(), sets[1].steps(), chunk, rows[0],
                                  rows[1]);
        else
            for (std::size_t o = 0; o < OSCS; ++o)
                if (sets[o].banked) sets[o].render_bank(chunk, rows[o]);
    }
};

// Adds one lane into the two sums, weighted by its pan gains ramped across the block.
void add_panned(const Block& lane, const PanPair& p, const float* t, std::size_t chunk, Block& sum_l, Block& sum_r) {
    const float l0 = p[0], r0 = p[1], l1 = p[2], r1 = p[3];
    by_four(chunk, [&]<typename V>(std::size_t i) {
        const V x = load_at<V>(&lane[i]);
        const V ti = load_at<V>(&t[i]);
        store_at(&sum_l[i], load_at<V>(&sum_l[i]) + x * ramp(l0, l1, ti));
        store_at(&sum_r[i], load_at<V>(&sum_r[i]) + x * ramp(r0, r1, ti));
    });
}

}  // namespace

namespace {

// Ramp positions t / 64 of a chunk's samples (t = block_pos + i + 1, from 1 to 64), and
// the steal fade at each sample. Kept apart from the mixing so that the mixing loops
// run four samples at a time.
struct ChunkRamps {
    const float* t;
    Block fade;  // the chunk's samples only: nothing reads past them
    std::size_t n = 0;

    ChunkRamps(Stack& s, std::uint64_t block_pos, std::size_t chunk, float fade_step)
        : t(ramp_positions(block_pos, chunk)), n(chunk) {
        if (s.state == StackState::Stolen) {
            for (std::size_t i = 0; i < chunk; ++i) {
                s.fade = base::numeric::max(s.fade - fade_step, 0.f);
                fade[i] = s.fade;
            }
        } else {
            std::fill_n(fade.begin(), chunk, s.fade);
        }
    }
};

}  // namespace

void Synth::mix(Stack& s, float fade_step, std::span<float> left, std::span<float> right) {
    // A stack started after the last control update stays silent until the next one.
    if (s.state == StackState::Idle || s.pending[0][0]) return;
    const std::size_t chunk = left.size();
    LUMINTROPE_ASSERT(chunk <= CONTROL_BLOCK && right.size() == chunk, "chunk longer than a control block");
    if (!((stack_pan[0] == 0.f && stack_pan[1] == 0.f) || s.lanes < 2)) {
        render_spread(s, lane_scratch, spread_sums, pan_ramps, block_pos, fade_step, left, right);
        return;
    }
    LUMINTROPE_ASSERT(s.lanes <= MAX_LANES, "lane count out of range");
    const StackLanes stack(s, chunk);
    for (std::size_t o = 0; o < OSCS; ++o) {
        const std::span<float> sum = std::span<float>(mono[o]).first(chunk);
        std::fill(sum.begin(), sum.end(), 0.f);
        const LaneSet& set = stack.sets[o];
        if (set.banked) {
            std::array<Block, MAX_LANES> lanes;
            set.to_lanes(stack.rows[o], chunk, lanes);
            // Lane by lane into the sum, in lane order, as rendering them one by one adds
            // (0 + x is x here: the sum is never -0).
            for (std::size_t j = 0; j < set.count; ++j)
                for (std::size_t i = 0; i < chunk; ++i) sum[i] += lanes[j][i];
        } else {
            for (std::size_t j = 0; j < set.count; ++j) set.oscs[j]->render(set.incs[j], sum);
        }
    }
    const ChunkRamps ramps(s, block_pos, chunk, fade_step);
    const std::array<float, 2> g1 = s.gains[0];
    const std::array<float, 2> g2 = s.gains[1];
    const PanPair p1 = osc_pan[0];
    const PanPair p2 = osc_pan[1];
    float* const out_l = left.data();
    float* const out_r = right.data();
    // Everything taken by value: the writes to the outputs could otherwise alias the
    // gains and pointers, and they would be read again for every vector.
    const float* const positions = ramps.t;
    const float* const fade = ramps.fade.data();
    const float* const mono1 = mono[0].data();
    const float* const mono2 = mono[1].data();
    by_vectors(chunk, [=]<typename V>(std::size_t i) {
        const V t = load_at<V>(&positions[i]);
        const V a1 = ramp(g1[0], g1[1], t);
        const V a2 = ramp(g2[0], g2[1], t);
        const V m1 = load_at<V>(&mono1[i]);
        const V m2 = load_at<V>(&mono2[i]);
        const V scale = MIX_SCALE * load_at<V>(&fade[i]);
        const V l = load_at<V>(out_l + i) + scale * (m1 * a1 * ramp(p1[0], p1[2], t) + m2 * a2 * ramp(p2[0], p2[2], t));
        const V r = load_at<V>(out_r + i) + scale * (m1 * a1 * ramp(p1[1], p1[3], t) + m2 * a2 * ramp(p2[1], p2[3], t));
        store_at(out_l + i, l);
        store_at(out_r + i, r);
    });
}

void PanRamps::follow(const std::array<PanPair, MAX_LANES>& lane_pans, const std::array<std::size_t, MAX_LANES>& lanes,
                      std::size_t n) {
    LUMINTROPE_ASSERT(n <= MAX_LANES, "lane count out of range");
    bool same = n == count;
    // Bit for bit on purpose: a pan that moved only by sign of zero or NaN payload still
    // retargets the ramps. A pair of floats has no padding.
    for (std::size_t k = 0; k < n && same; ++k)
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        same = std::memcmp(&lane_pans[lanes[k]], &pans[k], sizeof(PanPair)) == 0;
    if (same) return;
    count = n;
    constexpr auto steps = static_cast<float>(CONTROL_BLOCK);
    for (std::size_t k = 0; k < n; ++k) {
        pans[k] = lane_pans[lanes[k]];
        // Start and change, the change worked out as `ramp` does.
        const float l0 = pans[k][0], ld = pans[k][2] - pans[k][0];
        const float r0 = pans[k][1], rd = pans[k][3] - pans[k][1];
        for (std::size_t i = 0; i < CONTROL_BLOCK; ++i) {
            left[k][i] = l0 + ld * RAMP_POSITIONS[i] / steps;
            right[k][i] = r0 + rd * RAMP_POSITIONS[i] / steps;
        }
    }
}

void render_spread(Stack& s, Block& lane_scratch, std::array<Block, 4>& spread_sums,
                   std::array<PanRamps, OSCS>& pan_ramps, std::uint64_t block_pos, float fade_step,
                   std::span<float> left, std::span<float> right) {
    const std::size_t chunk = left.size();
    LUMINTROPE_ASSERT(chunk <= CONTROL_BLOCK && right.size() == chunk, "chunk longer than a control block");
    LUMINTROPE_ASSERT(s.lanes <= MAX_LANES, "lane count out of range");
    const float* const t = ramp_positions(block_pos, chunk);
    const StackLanes stack(s, chunk);
    for (std::size_t o = 0; o < OSCS; ++o) {
        Block& sum_l = spread_sums[2 * o];
        Block& sum_r = spread_sums[2 * o + 1];
        const LaneSet& set = stack.sets[o];
        if (set.banked) {
            pan_ramps[o].follow(s.lane_pan[o], set.index, set.count);
            set.pan(stack.rows[o], chunk, pan_ramps[o], block_pos, sum_l, sum_r);
            continue;
        }
        std::fill_n(sum_l.begin(), chunk, 0.f);
        std::fill_n(sum_r.begin(), chunk, 0.f);
        for (std::size_t k = 0; k < set.count; ++k) {
            std::fill_n(lane_scratch.begin(), chunk, 0.f);
            set.oscs[k]->render(set.incs[k], std::span<float>(lane_scratch).first(chunk));
            add_panned(lane_scratch, s.lane_pan[o][set.index[k]], t, chunk, sum_l, sum_r);
        }
    }
    const ChunkRamps ramps(s, block_pos, chunk, fade_step);
    const std::array<float, 2> g1 = s.gains[0];
    const std::array<float, 2> g2 = s.gains[1];
    float* const out_l = left.data();
    float* const out_r = right.data();
    // By value, as in `Synth::mix`.
    const float* const fade = ramps.fade.data();
    const float* const sum1_l = spread_sums[0].data();
    const float* const sum1_r = spread_sums[1].data();
    const float* const sum2_l = spread_sums[2].data();
    const float* const sum2_r = spread_sums[3].data();
    by_vectors(
        chunk, [=]<typename V>(std::size_t i) __attribute__((always_inline)) {
            const V ti = load_at<V>(&t[i]);
            const V a1 = ramp(g1[0], g1[1], ti);
            const V a2 = ramp(g2[0], g2[1], ti);
            const V scale = MIX_SCALE * load_at<V>(&fade[i]);
            const V l = load_at<V>(out_l + i) + scale * (load_at<V>(&sum1_l[i]) * a1 + load_at<V>(&sum2_l[i]) * a2);
            const V r = load_at<V>(out_r + i) + scale * (load_at<V>(&sum1_r[i]) * a1 + load_at<V>(&sum2_r[i]) * a2);
            store_at(out_l + i, l);
            store_at(out_r + i, r);
        });
}

}  // namespace lumintrope_engine::synth
