// Cost of the gesture recogniser's pointer moves over the demo faceplate: a move while
// idle (one hit test and up to three hover events; target under 2 us) and a move during
// a drag (one drag event; target under 1 us).

#include <array>
#include <vector>

#include <benchmark/benchmark.h>

#include "velloquine_core/gesture.hpp"
#include "velloquine_core_testing/demo_layout.hpp"

namespace {

using namespace velloquine_core;

gesture::GestureRecognizer editor_recognizer() {
    return {gesture::EDITOR_DOUBLE_CLICK_MS, gesture::EDITOR_HOVER_DELAY_MS, gesture::EDITOR_DRAG_THRESHOLD};
}

// Idle moves over a round of points: knob to knob (leave, enter, move), within a knob,
// onto bare faceplate (the hit test walks every control), through the scope to its knob,
// onto a page's control.
void BM_IdleMove(benchmark::State& state) {
    const layout::Layout& layout = velloquine_core_testing::demo_layout();
    gesture::GestureRecognizer g = editor_recognizer();
    const std::vector<std::uint16_t> shown = {2, 1};
    g.set_shown_pages(layout.controls, shown);
    gesture::EventQueue out;
    out.reserve(16);
    const std::array<input::Position, 6> round = {{
        {46, 80},
        {116, 80},
        {118, 82},
        {600, 420},
        {710, 140},
        {482, 492},
    }};
    std::size_t i = 0;
    double now = 0;
    for (auto _ : state) {
        out.clear();
        g.handle(layout, input::raw::Move{{}, round[i]}, now += 1.0, out);
        benchmark::DoNotOptimize(out.data());
        i = i + 1 == round.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_IdleMove);

// The slowest idle move: bare faceplate, so the hit test reads every control.
void BM_IdleMoveOverNothing(benchmark::State& state) {
    const layout::Layout& layout = velloquine_core_testing::demo_layout();
    gesture::GestureRecognizer g = editor_recognizer();
    gesture::EventQueue out;
    out.reserve(16);
    double now = 0;
    for (auto _ : state) {
        out.clear();
        g.handle(layout, input::raw::Move{{}, {600, 420}}, now += 1.0, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_IdleMoveOverNothing);

void BM_DragMove(benchmark::State& state) {
    const layout::Layout& layout = velloquine_core_testing::demo_layout();
    gesture::GestureRecognizer g = editor_recognizer();
    gesture::EventQueue out;
    out.reserve(16);
    const input::PointerButton primary{input::PointerButton::Which::Primary, 0};
    g.handle(layout, input::raw::Press{{}, {46, 80}, primary}, 0, out);
    g.handle(layout, input::raw::Move{{}, {46, 60}}, 1, out);
    float y = 60;
    double now = 1;
    for (auto _ : state) {
        out.clear();
        y = y > -1000 ? y - 0.5f : 60;
        g.handle(layout, input::raw::Move{{}, {46, y}}, now += 1.0, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DragMove);

}  // namespace
