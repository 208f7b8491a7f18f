// The Random button answers within a frame: one random sound, loudness measure
// included, in at most 1 ms for every flavour, and the whole Random action of the editor
// state (the sound, then loading it as one undo step) in at most 2 ms.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lumintrope/params.hpp"
#include "lumintrope/random.hpp"
#include "lumintrope/state.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/native.hpp"

namespace {

namespace random = lumintrope::random;
using velloquine::random::Seed;

std::vector<float> defaults() {
    std::vector<float> v;
    v.reserve(lumintrope::PARAMS.size());
    for (const auto& spec : lumintrope::PARAMS) v.push_back(spec.default_value);
    return v;
}

// The first seed of each flavour, by flavour index.
constexpr std::uint32_t SEEDS[random::FLAVOUR_COUNT] = {8, 6, 10, 0, 1, 9, 4, 2, 21};

void BM_RandomSound(benchmark::State& state) {
    const auto flavour = static_cast<std::size_t>(state.range(0));
    const std::vector<float> d = defaults();
    const Seed seed{SEEDS[flavour]};
    if (random::flavour(seed) != flavour) {
        state.SkipWithError("seed table out of date");
        return;
    }
    state.SetLabel(std::string(random::FLAVOURS[flavour].name));
    for (auto _ : state) {
        auto rng = seed.rng();
        auto sound = random::random_sound(rng, d, d);
        benchmark::DoNotOptimize(sound.values.data());
    }
}
BENCHMARK(BM_RandomSound)->DenseRange(0, random::FLAVOUR_COUNT - 1)->Unit(benchmark::kMicrosecond);

// The Random action as the button runs it, through the product's hooks; the engine end of
// the bridge is drained every time, as the audio thread would.
void BM_RandomAction(benchmark::State& state) {
    auto bridge =
        velloquine_bridge::link::bridge_with_frame(defaults(), velloquine_bridge::native::RING_CAPACITY, 1574);
    auto editor = lumintrope::state(std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui)));
    for (auto _ : state) {
        editor.randomise_preset();
        editor.flush_engine();
        bridge.engine.drain([](const auto& event) { benchmark::DoNotOptimize(event); });
    }
}
BENCHMARK(BM_RandomAction)->Unit(benchmark::kMicrosecond);

}  // namespace
