// Cost of each effect block, and of the whole chain, per stereo sample at 48 kHz,
// processed in blocks of 256 as the chain does. Counter per_sample: time per stereo sample pair.

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "tamrix_dsp/fx/adaa.hpp"
#include "tamrix_dsp/steep.hpp"
#include "tamrix_fx/chain.hpp"
#include "tamrix_fx/dynamics.hpp"
#include "tamrix_fx/local_os.hpp"
#include "tamrix_fx/phaser.hpp"
#include "tamrix_fx/util/limiter.hpp"

namespace {

constexpr float SR = 48000.f;
constexpr std::size_t BLOCK = 256;

struct Input {
    std::array<float, BLOCK> l{};
    std::array<float, BLOCK> r{};
    Input() {
        for (std::size_t i = 0; i < BLOCK; ++i) {
            const float t = static_cast<float>(i);
            l[i] = 0.6f * std::sin(0.031f * t) + 0.3f * std::sin(0.57f * t);
            r[i] = 0.5f * std::sin(0.043f * t) + 0.35f * std::sin(0.71f * t);
        }
    }
};

const Input INPUT;

void count(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(BLOCK), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Block>
void run(benchmark::State& state, Block& block) {
    for (auto _ : state) {
        for (std::size_t i = 0; i < BLOCK; ++i) {
            auto out = block.process(INPUT.l[i], INPUT.r[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    count(state);
}

// The same over whole blocks in place, as the chain runs the wrappers.
template <typename Block>
void run_blocks(benchmark::State& state, Block& block) {
    std::array<float, BLOCK> l{};
    std::array<float, BLOCK> r{};
    for (auto _ : state) {
        l = INPUT.l;
        r = INPUT.r;
        block.process_block(l.data(), r.data(), BLOCK);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    count(state);
}

// Runs a wrapper until its crossfade has finished, so the steady path is measured.
template <typename W>
void settle(W& w) {
    for (int i = 0; i < 2000; ++i) w.process(INPUT.l[i % BLOCK], INPUT.r[i % BLOCK]);
}

void phaser(benchmark::State& state) {
    tamrix_fx::local_os::Local2x<tamrix_fx::phaser::StereoPhaser> w(SR);
    const tamrix_fx::phaser::PhaserParams p{.rate = 0.7f, .feedback = 0.5f, .mix = 0.6f, .on = true};
    w.base.set_params(p);
    w.twice.set_params(p);
    w.wants_2x = state.range(0) != 0;
    settle(w);
    if (state.range(1) != 0)
        run_blocks(state, w);
    else
        run(state, w);
}
BENCHMARK(phaser)->ArgNames({"2x", "blocks"})->ArgsProduct({{0, 1}, {0, 1}});

void dynamics(benchmark::State& state) {
    tamrix_fx::local_os::Local2x<tamrix_fx::dynamics::DynamicsBlock> w(SR);
    const float drive = static_cast<float>(state.range(0));
    const tamrix_fx::dynamics::DynamicsParams p{.threshold_db = -18.f, .drive_db = drive, .mix = 1.f, .on = true};
    w.base.set_from(p);
    w.twice.set_from(p);
    w.wants_2x = drive > 0.f;
    settle(w);
    if (state.range(1) != 0)
        run_blocks(state, w);
    else
        run(state, w);
}
BENCHMARK(dynamics)->ArgNames({"drive_db", "blocks"})->ArgsProduct({{0, 12}, {0, 1}});

void limiter(benchmark::State& state) {
    tamrix_fx::util::limiter::StereoLimiter lim(SR);
    if (state.range(0) != 0)
        run_blocks(state, lim);
    else
        run(state, lim);
}
BENCHMARK(limiter)->ArgName("blocks")->Arg(0)->Arg(1);

// The pair of resamplers one channel of a 2x path needs, both channels.
void resamplers(benchmark::State& state) {
    struct Pair {
        tamrix_dsp::steep::SteepInterpolatorF32 up_l, up_r;
        tamrix_dsp::steep::SteepDecimatorF32 down_l, down_r;
        std::pair<float, float> process(float l, float r) {
            const auto [l0, l1] = up_l.process(l);
            const auto [r0, r1] = up_r.process(r);
            return {down_l.process(l0, l1), down_r.process(r0, r1)};
        }
        // The whole block through each resampler in turn, as a steady 2x path runs them.
        void process_block(float* l, float* r, std::size_t n) {
            std::array<float, 2 * BLOCK> twice_l, twice_r;
            up_l.process_block({l, n}, twice_l);
            up_r.process_block({r, n}, twice_r);
            down_l.process_block({twice_l.data(), 2 * n}, {l, n});
            down_r.process_block({twice_r.data(), 2 * n}, {r, n});
        }
    } pair;
    if (state.range(0) != 0)
        run_blocks(state, pair);
    else
        run(state, pair);
}
BENCHMARK(resamplers)->ArgName("blocks")->Arg(0)->Arg(1);

void adaa_tanh(benchmark::State& state) {
    struct Sat {
        tamrix_dsp::fx::adaa::AdaaTanh l, r;
        std::pair<float, float> process(float a, float b) { return {l.process(8.f * a), r.process(8.f * b)}; }
    } sat;
    run(state, sat);
}
BENCHMARK(adaa_tanh);

// The whole chain over blocks of 256 as the engine runs it (input copied into scratch,
// since the chain filters its input in place), every stage on and the dynamics driven so
// its 2x path runs; or, with argument 0, in the silence it skips once everything has
// come to rest (delay and reverb off).
void chain(benchmark::State& state) {
    const bool busy = state.range(0) != 0;
    tamrix_fx::chain::TailFx fx(SR);
    tamrix_fx::chain::TailParams p;
    p.hp_cutoff = 30.f;
    p.dynamics = {.threshold_db = -18.f, .drive_db = 12.f, .mix = 1.f, .on = true};
    p.phaser = {.rate = 0.7f, .feedback = 0.5f, .mix = 0.6f, .on = true};
    p.delay = {
        .time = 180.f, .feedback = 0.5f, .mix = 0.3f, .colour = 0.4f, .on = busy, .sync = false, .ping_pong = true};
    p.reverb = {.mix = 0.3f, .on = busy};
    p.volume = -3.f;
    fx.set_params(p, false);
    fx.snap_volume();

    std::array<float, BLOCK> l{};
    std::array<float, BLOCK> r{};
    std::array<float, BLOCK> out_l{};
    std::array<float, BLOCK> out_r{};
    const auto block = [&](bool sound) {
        l = sound ? INPUT.l : std::array<float, BLOCK>{};
        r = sound ? INPUT.r : std::array<float, BLOCK>{};
        fx.run(true, l, r, out_l, out_r);
        benchmark::DoNotOptimize(out_l.data());
        benchmark::DoNotOptimize(out_r.data());
    };
    // Past every crossfade; when idle, long enough for every stage to come to rest.
    for (int i = 0; i < 400; ++i) block(true);
    if (!busy) {
        for (int i = 0; i < 2000; ++i) block(false);
    }
    for (auto _ : state) block(busy);
    count(state);
}
BENCHMARK(chain)->ArgName("every_stage_on")->Arg(1)->Arg(0);

// The busy chain as it runs inside the engine, whose voices pass several MiB through the
// caches between two blocks of the chain: here a sweep over 4 MiB between blocks (not
// timed) sends the delay rings and the reverb store out of the nearer caches.
void chain_cold(benchmark::State& state) {
    tamrix_fx::chain::TailFx fx(SR);
    tamrix_fx::chain::TailParams p;
    p.dynamics = {.threshold_db = -18.f, .drive_db = 12.f, .mix = 1.f, .on = true};
    p.phaser = {.rate = 0.7f, .feedback = 0.5f, .mix = 0.6f, .on = true};
    p.delay = {.time = 180.f, .feedback = 0.5f, .mix = 0.3f, .on = true, .sync = false};
    p.reverb = {.mix = 0.3f, .on = true};
    fx.set_params(p, false);
    fx.snap_volume();
    std::array<float, BLOCK> l{}, r{}, out_l{}, out_r{};
    const auto block = [&] {
        l = INPUT.l;
        r = INPUT.r;
        fx.run(true, l, r, out_l, out_r);
        benchmark::DoNotOptimize(out_l.data());
        benchmark::DoNotOptimize(out_r.data());
    };
    for (int i = 0; i < 400; ++i) block();
    std::vector<float> sweep(std::size_t{1} << 20, 1.f);
    float sum = 0.f;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < sweep.size(); i += 16) sum += sweep[i];
        benchmark::DoNotOptimize(sum);
        state.ResumeTiming();
        block();
    }
    count(state);
}
BENCHMARK(chain_cold);

// The chain as the initial patch has it: the high-pass and the reverb run, every other
// stage is off.
void chain_reverb_only(benchmark::State& state) {
    tamrix_fx::chain::TailFx fx(SR);
    fx.set_params(tamrix_fx::chain::TailParams{}, false);
    fx.snap_volume();
    std::array<float, BLOCK> l{};
    std::array<float, BLOCK> r{};
    std::array<float, BLOCK> out_l{};
    std::array<float, BLOCK> out_r{};
    const auto block = [&] {
        l = INPUT.l;
        r = INPUT.r;
        fx.run(false, l, r, out_l, out_r);
        benchmark::DoNotOptimize(out_l.data());
        benchmark::DoNotOptimize(out_r.data());
    };
    // Past the reverb's first pass through its store.
    for (int i = 0; i < 400; ++i) block();
    for (auto _ : state) block();
    count(state);
}
BENCHMARK(chain_reverb_only);

}  // namespace
