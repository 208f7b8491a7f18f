// The curve editor over the product's state with a link that discards what it is sent.
// A hover move (the binding's target search and the tooltip's text; the display's update
// belongs to it too) should stay within 20 us.

#include <memory>

#include <benchmark/benchmark.h>

#include "discarding_link.hpp"
#include "lumintrope/editor.hpp"
#include "lumintrope/state.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_core/gesture.hpp"

namespace {

namespace ev = velloquine_core::gesture::event;

constexpr velloquine_core::layout::ControlId EDITOR = 20;

struct Rig {
    velloquine::editor::EditorState state = lumintrope::state(std::make_unique<bench_support::DiscardingLink>());

    void hover(float x, float y) {
        ev::HoverMove move;
        move.position = {x, y};
        state.controller.handle_control(state.model, EDITOR, move);
    }
};

// Hover moves over oscillator 1's default curve, alternating between a handle, a walk
// box edge and a segment, each followed by the tooltip's text, as the view asks for it.
void BM_HoverMoveTargetAndDescribe(benchmark::State& bench) {
    Rig rig;
    const float spots[][2] = {{254.75f, 260.8f}, {280.0f, 262.0f}, {364.0f, 150.0f}};
    std::size_t i = 0;
    for (auto _ : bench) {
        rig.hover(spots[i][0], spots[i][1]);
        benchmark::DoNotOptimize(rig.state.describe(EDITOR));
        i = (i + 1) % 3;
    }
}
BENCHMARK(BM_HoverMoveTargetAndDescribe);

}  // namespace
