// Cost of the delay and reverb stages per stereo sample at 48 kHz, and of switching the
// delay on (its rings are cleared at activation), against clearing the rings outright.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "tamrix_fx/delay.hpp"
#include "tamrix_fx/reverb.hpp"

namespace {

constexpr float SR = 48000.f;
constexpr std::size_t BLOCK = 256;

struct Input {
    std::vector<float> l, r;
    Input() : l(BLOCK), r(BLOCK) {
        std::uint32_t s = 1;
        for (std::size_t i = 0; i < BLOCK; ++i) {
            s = s * 1664525u + 1013904223u;
            l[i] = static_cast<float>(s >> 8) / 16777216.f - 0.5f;
            s = s * 1664525u + 1013904223u;
            r[i] = static_cast<float>(s >> 8) / 16777216.f - 0.5f;
        }
    }
};

void per_sample(benchmark::State& state, std::size_t samples) {
    // Seconds per stereo sample, printed with an SI prefix ("35n" is 35 ns).
    state.counters["per_stereo_sample"] = benchmark::Counter(
        static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

tamrix_fx::delay::DelayParams delay_on() {
    tamrix_fx::delay::DelayParams p;
    p.on = true;
    p.mix = 0.35f;
    p.feedback = 0.6f;
    p.colour = 0.3f;  // the tilt filter runs
    p.ping_pong = true;
    return p;
}

void BM_Delay(benchmark::State& state) {
    tamrix_fx::delay::StereoDelay d(SR);
    d.set_params(delay_on(), 0.75f);
    Input in;
    std::vector<float> l(BLOCK), r(BLOCK);
    for (auto _ : state) {
        for (std::size_t i = 0; i < BLOCK; ++i) {
            l[i] = in.l[i];
            r[i] = in.r[i];
            d.process(l[i], r[i]);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    per_sample(state, BLOCK);
}
BENCHMARK(BM_Delay);

void BM_Reverb(benchmark::State& state) {
    tamrix_fx::reverb::FdnReverb rv(SR);
    rv.set_params(tamrix_fx::reverb::ReverbParams{0.7f, 3.f, 0.4f, 0.3f, true});
    Input in;
    std::vector<float> l(BLOCK), r(BLOCK);
    for (auto _ : state) {
        for (std::size_t i = 0; i < BLOCK; ++i) {
            l[i] = in.l[i];
            r[i] = in.r[i];
            rv.process(l[i], r[i]);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    per_sample(state, BLOCK);
}
BENCHMARK(BM_Reverb);

// The same over whole blocks, as the effects chain drives it.
void BM_ReverbBlock(benchmark::State& state) {
    tamrix_fx::reverb::FdnReverb rv(SR);
    rv.set_params(tamrix_fx::reverb::ReverbParams{0.7f, 3.f, 0.4f, 0.3f, true});
    Input in;
    std::vector<float> l(BLOCK), r(BLOCK);
    for (auto _ : state) {
        std::copy(in.l.begin(), in.l.end(), l.begin());
        std::copy(in.r.begin(), in.r.end(), r.begin());
        rv.process(l, r);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    per_sample(state, BLOCK);
}
BENCHMARK(BM_ReverbBlock);

// Switching the delay on from inactive, then one 256-sample chunk: the activation itself
// and the first chunk's reads of cleared positions. Argument: the sample rate.
void BM_DelayActivationAndFirstChunk(benchmark::State& state) {
    tamrix_fx::delay::StereoDelay d(static_cast<float>(state.range(0)));
    Input in;
    std::vector<float> l(BLOCK), r(BLOCK);
    for (auto _ : state) {
        d.reset();
        d.set_params(delay_on(), 0.75f);
        for (std::size_t i = 0; i < BLOCK; ++i) {
            l[i] = in.l[i];
            r[i] = in.r[i];
            d.process(l[i], r[i]);
        }
        benchmark::DoNotOptimize(l.data());
    }
}
BENCHMARK(BM_DelayActivationAndFirstChunk)->Arg(48000)->Arg(768000);

// What clearing both rings outright would cost at activation.
void BM_DelayRingsZeroFill(benchmark::State& state) {
    tamrix_fx::delay::StereoDelay probe(static_cast<float>(state.range(0)));
    std::vector<float> a(probe.ring_length()), b(probe.ring_length());
    for (auto _ : state) {
        std::fill(a.begin(), a.end(), 0.f);
        std::fill(b.begin(), b.end(), 0.f);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DelayRingsZeroFill)->Arg(48000)->Arg(768000);

// The same for the reverb: reactivation plus one chunk.
void BM_ReverbActivationAndFirstChunk(benchmark::State& state) {
    tamrix_fx::reverb::FdnReverb rv(static_cast<float>(state.range(0)));
    Input in;
    std::vector<float> l(BLOCK), r(BLOCK);
    for (auto _ : state) {
        rv.reset();
        rv.set_params(tamrix_fx::reverb::ReverbParams{0.7f, 3.f, 0.4f, 0.3f, true});
        for (std::size_t i = 0; i < BLOCK; ++i) {
            l[i] = in.l[i];
            r[i] = in.r[i];
            rv.process(l[i], r[i]);
        }
        benchmark::DoNotOptimize(l.data());
    }
}
BENCHMARK(BM_ReverbActivationAndFirstChunk)->Arg(48000)->Arg(768000);

}  // namespace
