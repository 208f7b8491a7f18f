// A preset click must answer within a frame: loading a full preset of every parameter and
// making a random sound (the editor's own fallback, every parameter drawn over its range)
// should each take at most 1 ms on the product's editor state. The link discards what it
// is sent, so only the editor's side is measured: values_for, the undo group, the log and
// the flush.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "lumintrope/params.hpp"
#include "lumintrope/state.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_bridge/side.hpp"
#include "velloquine_testing/discarding_link.hpp"

namespace {

using velloquine_model::preset::Preset;

using velloquine_testing::DiscardingLink;

velloquine::editor::EditorState product_state() {
    auto state = lumintrope::state(std::make_unique<DiscardingLink>());
    // The fallback is measured, whatever generator the product installs.
    state.random_sound_hook = nullptr;
    state.flavour_hook = nullptr;
    return state;
}

// The view would have drawn by the next frame; without one the log would only grow.
void as_if_drawn(velloquine::editor::EditorState& state) { state.view_cursor = state.model.log.end(); }

// A preset holding every parameter at a position along its range.
Preset full_preset(const char* name, float position) {
    Preset preset;
    preset.name = name;
    for (const auto& spec : lumintrope::PARAMS) preset.values.push_back({spec.id, spec.denormalize(position)});
    return preset;
}

void BM_LoadFullPreset(benchmark::State& run) {
    auto state = product_state();
    // Two presets that differ in (nearly) every value, loaded in turn: each load changes
    // the whole sound, the worst case.
    const Preset presets[] = {full_preset("Low", 0.2f), full_preset("High", 0.8f)};
    std::size_t i = 0;
    for (auto _ : run) {
        state.load_preset(presets[i]);
        i ^= 1;
        as_if_drawn(state);
        benchmark::DoNotOptimize(state.model.values.data());
    }
    run.counters["values"] = static_cast<double>(presets[0].values.size());
}
BENCHMARK(BM_LoadFullPreset)->Unit(benchmark::kMicrosecond);

void BM_RandomisePresetFallback(benchmark::State& run) {
    auto state = product_state();
    for (auto _ : run) {
        state.randomise_preset();
        as_if_drawn(state);
        benchmark::DoNotOptimize(state.model.values.data());
    }
}
BENCHMARK(BM_RandomisePresetFallback)->Unit(benchmark::kMicrosecond);

}  // namespace
