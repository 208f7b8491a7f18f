// The whole engine (voices and effects) at 48 kHz in host blocks of 256, as the plug-in
// drives it. Counters: rtf, seconds of audio rendered per second of CPU time (the
// real-time factor); per_sample, CPU time per stereo sample.
//
// OneNote: the initial patch with one held note.
// WorstCase: 16 keys held throughout (16 stacks sound), Width 8 on both oscillators,
// Stack Pan and Morph Spread above 0 (every lane panned and compiled on its own),
// dynamics on with drive (its 2x path runs), phaser, delay, reverb and limiter on.
// WorstCaseBaseline, OneNoteBaseline: the same on the baseline (SSE2) path.
// WorstCaseAvx2: the worst case on the AVX2 path without its 512-bit forms (the same as
// WorstCase on a processor without AVX-512).
// Plain: the worst case's lane work (as many lanes at the same width) in a plain model, one
// lane at a time in scalar code (plain_lanes.hpp): its per_lane_sample over WorstCase's is
// how much cheaper the engine is per lane, measured in the same run on any machine.
// Activation: building, setting up and resetting a new engine after the last one is gone,
// as a host activating again does.
// Reference: renders one second of one note and of the worst case (the worst case on every
// path this processor has, the note on the default and the baseline path) to 64-bit hashes of every sample and labels
// the run "unchanged" when the hashes are the ones recorded before any speed work (the speed work must not change a
// single sample), "CHANGED" otherwise.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include <benchmark/benchmark.h>

#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_engine/params.hpp"
#include "plain_lanes.hpp"
#include "tamrix_dsp/cpu.hpp"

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

void run(benchmark::State& state, LumintropeEngine& e, std::size_t lanes = 0) {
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
    if (lanes > 0)
        state.counters["per_lane_sample"] = benchmark::Counter(
            samples * static_cast<double>(lanes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void OneNote(benchmark::State& state) {
    LumintropeEngine e = activated({});
    e.note(NoteEvent::note_on(0, 60, 0.8f));
    run(state, e);
}
BENCHMARK(OneNote);

constexpr std::pair<std::uint32_t, float> WORST_CASE[] = {
    {26, 7.f},                        // Width: 8 lanes
    {31, 0.8f},                       // Stack Pan
    {64 + 6, 0.4f}, {151 + 6, 0.4f},  // Morph Spread, both oscillators
    {34, 1.f},      {40, 12.f},       // dynamics on, drive
    {42, 1.f},                        // phaser
    {48, 1.f},                        // delay
    {56, 1.f},                        // reverb
    {62, 1.f},                        // limiter
};
constexpr std::size_t WORST_KEYS = 16;
// Every key sounds both oscillators at full width.
constexpr std::size_t WORST_LANES = WORST_KEYS * 2 * 8;

LumintropeEngine worst_case() {
    LumintropeEngine e = activated(WORST_CASE);
    for (std::uint8_t k = 0; k < WORST_KEYS; ++k)
        e.note(NoteEvent::note_on(0, static_cast<std::uint8_t>(40 + 3 * k), 0.8f));
    return e;
}

void WorstCase(benchmark::State& state) {
    LumintropeEngine e = worst_case();
    run(state, e, WORST_LANES);
}
BENCHMARK(WorstCase);

// The worst case again on the baseline (SSE2) path, for comparison on a processor that
// takes the AVX2 path by default.
void WorstCaseBaseline(benchmark::State& state) {
    const tamrix_dsp::cpu::Path before = tamrix_dsp::cpu::path();
    tamrix_dsp::cpu::choose(tamrix_dsp::cpu::Path::Baseline);
    LumintropeEngine e = worst_case();
    run(state, e, WORST_LANES);
    tamrix_dsp::cpu::choose(before);
}
BENCHMARK(WorstCaseBaseline);

void WorstCaseAvx2(benchmark::State& state) {
    const bool before = tamrix_dsp::cpu::avx512();
    tamrix_dsp::cpu::choose_avx512(false);
    LumintropeEngine e = worst_case();
    run(state, e, WORST_LANES);
    tamrix_dsp::cpu::choose_avx512(before);
}
BENCHMARK(WorstCaseAvx2);

void OneNoteBaseline(benchmark::State& state) {
    const tamrix_dsp::cpu::Path before = tamrix_dsp::cpu::path();
    tamrix_dsp::cpu::choose(tamrix_dsp::cpu::Path::Baseline);
    LumintropeEngine e = activated({});
    e.note(NoteEvent::note_on(0, 60, 0.8f));
    run(state, e);
    tamrix_dsp::cpu::choose(before);
}
BENCHMARK(OneNoteBaseline);

void Plain(benchmark::State& state) {
    plain_lanes::PlainLanes lanes(WORST_KEYS, 8, SR);
    std::array<float, BLOCK> out{};
    for (auto _ : state) {
        lanes.render(out);
        benchmark::DoNotOptimize(out.data());
    }
    const auto samples = static_cast<double>(BLOCK) * static_cast<double>(state.iterations());
    state.counters["per_lane_sample"] = benchmark::Counter(samples * static_cast<double>(lanes.lanes()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Plain);

// What activation costs: a new engine for the sample rate, every parameter set, reset,
// as the plug-in builds it before audio starts, each one gone before the next is made (its
// effect buffers then come from the shelf, as they do when a host activates again; a
// process's first activation faults them in fresh).
void Activation(benchmark::State& state) {
    for (auto _ : state) {
        LumintropeEngine e = activated({});
        benchmark::DoNotOptimize(&e);
    }
}
BENCHMARK(Activation)->Unit(benchmark::kMicrosecond);

// FNV-1a over the bit patterns of one second of output, left before right.
std::uint64_t one_second_hash(LumintropeEngine& e) {
    std::array<float, BLOCK> l{}, r{};
    const std::span<float> channels[] = {l, r};
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t done = 0; done < static_cast<std::size_t>(SR); done += BLOCK) {
        e.process(channels);
        for (std::size_t i = 0; i < BLOCK; ++i) {
            for (const float v : {l[i], r[i]}) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                for (int k = 0; k < 4; ++k) {
                    h ^= (bits >> (8 * k)) & 0xFF;
                    h *= 0x100000001b3ULL;
                }
            }
        }
    }
    return h;
}

// Recorded from the engine before the speed work.
constexpr std::uint64_t ONE_NOTE_HASH = 0xd067cc5469bae511ULL;
constexpr std::uint64_t WORST_CASE_HASH = 0x763d59096ac4162aULL;

LumintropeEngine one_note() {
    LumintropeEngine e = activated({});
    e.note(NoteEvent::note_on(0, 60, 0.8f));
    return e;
}

// The hash of what `make` builds on one path, or `expected` where the processor lacks it.
std::uint64_t hash_on(tamrix_dsp::cpu::Path path, bool avx512, LumintropeEngine (*make)(), std::uint64_t expected) {
    const tamrix_dsp::cpu::Path before = tamrix_dsp::cpu::path();
    const bool before_512 = tamrix_dsp::cpu::avx512();
    std::uint64_t hash = expected;
    if (tamrix_dsp::cpu::choose(path) && tamrix_dsp::cpu::choose_avx512(avx512)) {
        LumintropeEngine e = make();
        hash = one_second_hash(e);
    }
    tamrix_dsp::cpu::choose(before);
    tamrix_dsp::cpu::choose_avx512(before_512);
    return hash;
}

void Reference(benchmark::State& state) {
    using tamrix_dsp::cpu::Path;
    std::uint64_t one = 0, one_baseline = 0, worst = 0, avx2 = 0, baseline = 0;
    for (auto _ : state) {
        LumintropeEngine a = one_note();
        one = one_second_hash(a);
        one_baseline = hash_on(Path::Baseline, false, one_note, ONE_NOTE_HASH);
        LumintropeEngine b = worst_case();
        worst = one_second_hash(b);
        avx2 = hash_on(Path::Avx2, false, worst_case, WORST_CASE_HASH);
        baseline = hash_on(Path::Baseline, false, worst_case, WORST_CASE_HASH);
    }
    const bool same = one == ONE_NOTE_HASH && one_baseline == ONE_NOTE_HASH && worst == WORST_CASE_HASH &&
                      avx2 == WORST_CASE_HASH && baseline == WORST_CASE_HASH;
    char label[192];
    std::snprintf(label, sizeof label, "%s one=%016llx/%016llx worst=%016llx avx2=%016llx baseline=%016llx",
                  same ? "unchanged" : "CHANGED", static_cast<unsigned long long>(one),
                  static_cast<unsigned long long>(one_baseline), static_cast<unsigned long long>(worst),
                  static_cast<unsigned long long>(avx2), static_cast<unsigned long long>(baseline));
    state.SetLabel(label);
}
BENCHMARK(Reference)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
