// The whole engine (voices and effects) at 48 kHz in host blocks of 256, as the plug-in
// drives it. Counters: rtf, seconds of audio rendered per second of CPU time (the
// real-time factor); per_sample, CPU time per stereo sample.
//
// OneNote: the initial patch with one held note.
// WorstCase: 16 keys held throughout (16 stacks sound), Width 8 on both oscillators,
// Stack Pan and Morph Spread above 0 (every lane panned and compiled on its own),
// dynamics on with drive (its 2x path runs), phaser, delay, reverb and limiter on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include <benchmark/benchmark.h>

#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_engine/params.hpp"

namespace {

using lumintrope_engine::bridge::LumintropeEngine;
using velloquine_bridge::note::NoteEvent;

constexpr float SR = 48000.f;
constexpr std::size_t BLOCK = 256;

LumintropeEngine activated(std::span<const std::pair<std::uint32_t, float>> changes) {
    LumintropeEngine e = LumintropeEngine::make(SR).value();
    auto values = lumintrope_engine::params::default_values();
    for (const auto& [id, v] : changes) values[id] = v;
    for (std::uint32_t id = 0; id < values.size(); ++id) e.set_param(id, values[id]);
    e.reset();
    return e;
}

void run(benchmark::State& state, LumintropeEngine& e) {
    std::array<float, BLOCK> l{}, r{};
    const std::span<float> channels[] = {l, r};
    velloquine_bridge::engine::TransportInfo transport;
    auto frame = [](std::span<const float> f) { benchmark::DoNotOptimize(f.data()); };
    auto value = [](std::size_t, float v) { benchmark::DoNotOptimize(v); };
    for (auto _ : state) {
        e.transport(transport);
        e.process(channels);
        e.values(velloquine_bridge::engine::ValuesSink(value));
        e.frame(velloquine_bridge::engine::FrameSink(frame));
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    const auto samples = static_cast<double>(BLOCK) * static_cast<double>(state.iterations());
    state.counters["rtf"] = benchmark::Counter(samples / static_cast<double>(SR), benchmark::Counter::kIsRate);
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void OneNote(benchmark::State& state) {
    LumintropeEngine e = activated({});
    e.note(NoteEvent::note_on(0, 60, 0.8f));
    run(state, e);
}
BENCHMARK(OneNote);

void WorstCase(benchmark::State& state) {
    constexpr std::pair<std::uint32_t, float> changes[] = {
        {26, 7.f},                                   // Width: 8 lanes
        {31, 0.8f},                                  // Stack Pan
        {64 + 6, 0.4f}, {151 + 6, 0.4f},             // Morph Spread, both oscillators
        {34, 1.f},      {40, 12.f},                  // dynamics on, drive
        {42, 1.f},                                   // phaser
        {48, 1.f},                                   // delay
        {56, 1.f},                                   // reverb
        {62, 1.f},                                   // limiter
    };
    LumintropeEngine e = activated(changes);
    for (std::uint8_t k = 0; k < 16; ++k) e.note(NoteEvent::note_on(0, static_cast<std::uint8_t>(40 + 3 * k), 0.8f));
    run(state, e);
}
BENCHMARK(WorstCase);

}  // namespace
