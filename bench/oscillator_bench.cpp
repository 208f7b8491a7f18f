// Cost of one lane of the curve oscillator, the engine's innermost loop: 64-sample
// blocks, each with a new compilation handed over by Oscillator::set, as the
// synthesizer drives it. Reported per lane-sample. BM_CompileLanes: the compile of every
// lane of 16 stacks' two oscillators for one control block, reported per lane.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/osc.hpp"

namespace {

using lumintrope_engine::curve::Curve;
using lumintrope_engine::curve::CurveShape;
using lumintrope_engine::curve::LaneParams;
using lumintrope_engine::osc::Oscillator;

constexpr std::size_t BLOCK = 64;
constexpr std::size_t COMPILATIONS = 32;

Curve other_curve() {
    Curve c = Curve::default_curve();
    c.weights = {1.f, 2.f, 0.5f, 1.f, 3.f, 1.f, 0.75f};
    c.levels = {0.2f, 0.9f, -0.6f, 0.4f, -0.9f, 0.7f, -0.1f, 0.2f};
    c.shapes = {CurveShape::Sine,   CurveShape::Step, CurveShape::Smooth, CurveShape::Cosine,
                CurveShape::Linear, CurveShape::Sine, CurveShape::Smooth};
    return c;
}

// A lane sweeping its morph across seven segments: every block a new compilation.
struct Lanes {
    std::array<LaneParams, COMPILATIONS> lanes;
    Lanes(std::uint32_t inc) {
        const Curve a = Curve::default_curve();
        const Curve b = other_curve();
        for (std::size_t i = 0; i < COMPILATIONS; ++i) {
            lanes[i].compute(a, b, 6, inc, float(i) / float(COMPILATIONS - 1));
        }
    }
};

// range(0): the phase step per sample (≈ 110 Hz, 880 Hz and 7 kHz at 48 kHz).
void BM_RenderBlocks(benchmark::State& state) {
    const auto inc = std::uint32_t(state.range(0));
    const Lanes lanes(inc);
    Oscillator osc(lanes.lanes[0], 0x1234'5678u);
    std::array<float, BLOCK> out{};
    std::size_t i = 0;
    for (auto _ : state) {
        osc.set(lanes.lanes[i % COMPILATIONS], BLOCK);
        osc.render(inc, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        ++i;
    }
    state.counters["ns_per_lane_sample"] =
        benchmark::Counter(double(BLOCK), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderBlocks)->Arg(9'842'712)->Arg(78'741'699)->Arg(626'349'397);

// The same with the compilation itself, which the synthesizer also runs per lane and block.
void BM_CompileAndRenderBlocks(benchmark::State& state) {
    const auto inc = std::uint32_t(state.range(0));
    const Curve a = Curve::default_curve();
    const Curve b = other_curve();
    LaneParams lane;
    lane.compute(a, b, 6, inc, 0.f);
    Oscillator osc(lane, 0x1234'5678u);
    std::array<float, BLOCK> out{};
    std::size_t i = 0;
    for (auto _ : state) {
        lane.compute(a, b, 6, inc, float(i % COMPILATIONS) / float(COMPILATIONS - 1));
        osc.set(lane, BLOCK);
        osc.render(inc, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        ++i;
    }
    state.counters["ns_per_lane_sample"] =
        benchmark::Counter(double(BLOCK), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompileAndRenderBlocks)->Arg(78'741'699);

// Banks of eight lanes detuned around one step (range(0)) sweeping the morph as above:
// the unison lanes of one oscillator, as the synthesizer renders them. BM_RenderBank: one
// bank; BM_RenderBankPair: two (a stack's two oscillators) through `render_bank_pair`.
template <std::size_t BANKS>
void render_banks(benchmark::State& state) {
    const auto inc = std::uint32_t(state.range(0));
    constexpr std::size_t W = lumintrope_engine::osc::BANK_WIDTH;
    constexpr std::size_t N = BANKS * W;
    std::array<Lanes*, N> lanes{};
    std::array<std::uint32_t, N> incs{};
    std::array<Oscillator, N> oscs;
    std::array<Oscillator*, N> ptrs{};
    for (std::size_t j = 0; j < N; ++j) {
        incs[j] = inc + inc / 64 * std::uint32_t(j);
        lanes[j] = new Lanes(incs[j]);
        oscs[j] = Oscillator(lanes[j]->lanes[j % COMPILATIONS], 0x1234'5678u * std::uint32_t(j + 1));
        ptrs[j] = &oscs[j];
    }
    const std::span<Oscillator* const> all(ptrs);
    const std::span<const std::uint32_t> steps(incs);
    std::array<lumintrope_engine::osc::BankRows, 2> rows{};
    std::size_t i = 0;
    for (auto _ : state) {
        for (std::size_t j = 0; j < N; ++j) oscs[j].set(lanes[j]->lanes[(i + j) % COMPILATIONS], BLOCK);
        if constexpr (BANKS == 1)
            lumintrope_engine::osc::render_bank(all, steps, BLOCK, rows[0]);
        else
            lumintrope_engine::osc::render_bank_pair(all.first(W), steps.first(W), all.subspan(W), steps.subspan(W),
                                                     BLOCK, rows[0], rows[1]);
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
        ++i;
    }
    for (Lanes* l : lanes) delete l;
    state.counters["ns_per_lane_sample"] = benchmark::Counter(
        double(BLOCK * N), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RenderBank(benchmark::State& state) { render_banks<1>(state); }
BENCHMARK(BM_RenderBank)->Arg(9'842'712)->Arg(78'741'699);

void BM_RenderBankPair(benchmark::State& state) { render_banks<2>(state); }
BENCHMARK(BM_RenderBankPair)->Arg(9'842'712)->Arg(78'741'699);

// One control block's compiles in the worst case: 16 stacks, two oscillators of eight
// lanes each, every lane at its own morph and step, into the record each lane's
// oscillator writes next (two per lane, by turns). range(0), range(1): the two
// oscillators' inner points.
void BM_CompileLanes(benchmark::State& state) {
    constexpr std::size_t STACKS = 16, LANES = 8, OSCS = 2;
    using lumintrope_engine::curve::CurvePair;
    const CurvePair pairs[OSCS] = {CurvePair(Curve::default_curve(), other_curve(), std::size_t(state.range(0))),
                                   CurvePair(other_curve(), Curve::default_curve(), std::size_t(state.range(1)))};
    std::vector<LaneParams> records(STACKS * OSCS * LANES * 2);
    std::array<std::uint32_t, LANES> incs;
    std::array<float, LANES> morphs;
    for (std::size_t j = 0; j < LANES; ++j) {
        incs[j] = 9'842'712u + 97'001u * std::uint32_t(j);
        morphs[j] = 0.1f + 0.1f * float(j);
    }
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t g = 0; g < STACKS * OSCS; ++g) {
            std::array<LaneParams*, LANES> outs;
            for (std::size_t j = 0; j < LANES; ++j) outs[j] = &records[(g * LANES + j) * 2 + turn];
            lumintrope_engine::curve::compute_lanes(pairs[g % OSCS], incs, morphs, outs);
        }
        turn ^= 1;
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_lane"] = benchmark::Counter(
        double(STACKS * OSCS * LANES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompileLanes)->Args({3, 1})->Args({6, 6});

}  // namespace
