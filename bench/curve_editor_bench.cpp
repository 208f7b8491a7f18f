// The curve editor's drawing: a point-drag frame through the instrument's editor view
// (the pointer event, the tick's updates and the render, the static layer drawn afresh
// because the curve moved) at zooms 1 and 2; a live-only redraw of the widget (the still
// copied back, then a new engine frame of a sounding voice with its A and B traces) at
// zoom 2; and the whole frame at zoom 2 with the still warm. A drag frame should stay
// within 6 ms at zoom 1 and 12 ms at zoom 2, a live-only redraw within 1.5 ms, the whole
// frame near 8 ms. A hover move (the binding's target search, the tooltip's text and the
// widgets' update) should stay within 20 us.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "editor_rig.hpp"
#include "lumintrope/curve_editor.hpp"
#include "lumintrope/curve_state.hpp"
#include "lumintrope/displays.hpp"
#include "lumintrope/faceplate.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_testing/discarding_link.hpp"

namespace {

namespace raw = velloquine_core::input::raw;
namespace eb = lumintrope_engine::bridge;
using velloquine::editor::EditorView;
using velloquine_core::input::Position;
using velloquine_testing::DiscardingLink;

// Oscillator 1's default curve A: its first inner point, on the plot of the editor's
// control (36, 142, 700, 176).
constexpr Position HANDLE_1{254.75f, 260.8f};
constexpr velloquine_core::layout::ControlId EDITOR = 20;

using Rig = bench_support::EditorRig;

// A point dragged up and down: every step moves the curve, so the static layer is drawn
// again each frame.
void BM_CurveEditorPointDragFrame(benchmark::State& run) {
    Rig rig(static_cast<float>(run.range(0)));
    rig.in(raw::Move{{}, HANDLE_1});
    rig.in(raw::Press{{}, HANDLE_1, {}});
    rig.in(raw::Move{{}, {HANDLE_1.x, HANDLE_1.y - 10.0f}});
    rig.tick();
    rig.render();
    float y = HANDLE_1.y - 10.0f;
    float step = -2.0f;
    for (auto _ : run) {
        if (y < HANDLE_1.y - 60.0f || y > HANDLE_1.y + 40.0f) step = -step;
        y += step;
        rig.in(raw::Move{{}, {HANDLE_1.x, y}});
        rig.tick();
        benchmark::DoNotOptimize(rig.render());
    }
    rig.in(raw::Release{{}, {HANDLE_1.x, y}, {}});
    rig.state.view_cursor = rig.state.model.log.end();
}
BENCHMARK(BM_CurveEditorPointDragFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// An engine frame of a sounding voice with the morph-spread pair, its display curve at
// `level`.
std::vector<float> sounding_frame(float level) {
    std::vector<float> f(eb::FRAME_LEN, 0.0f);
    f[0] = 1.0f;
    for (std::size_t o = 0; o < 2; ++o) {
        float* block = f.data() + eb::FRAME_OSC_FIRST + o * eb::FRAME_OSC_BLOCK;
        block[eb::BLOCK_MORPH] = 0.4f;
        block[eb::BLOCK_COUNT] = 4.0f;
        for (std::size_t k = 0; k < 4; ++k) block[eb::BLOCK_STARTS + k] = 0.25f * static_cast<float>(k);
        block[eb::BLOCK_SPREAD_FLAG] = 1.0f;
        for (std::size_t i = 0; i < eb::FRAME_CURVE_POINTS; ++i) {
            const float u = static_cast<float>(i) / 256.0f;
            block[eb::BLOCK_CURVE + i] = level * (2.0f * u - 1.0f);
            block[eb::BLOCK_SPREAD_LOW + i] = 0.8f * (2.0f * u - 1.0f);
            block[eb::BLOCK_SPREAD_HIGH + i] = 0.9f * (1.0f - 2.0f * u);
        }
        for (std::size_t k = 0; k < 5; ++k) block[eb::BLOCK_POINTS + k] = 0.2f * static_cast<float>(k) - 0.4f;
    }
    return f;
}

// The widget alone at zoom 2, its still warm: each new frame copies the still back and
// draws the traces, the live handles and the rest of the live layer.
void BM_CurveEditorLiveOnlyRedraw(benchmark::State& run) {
    auto state = lumintrope::state(std::make_unique<DiscardingLink>());
    auto shared = lumintrope::curve_state::make_shared();
    lumintrope::curve_editor::CurveEditor editor(shared);
    const velloquine_core::geom::Rect rect{22, 100, 728, 230};
    const auto transform = velloquine_core::draw::Transform{2, 0, 0, 2, -44, -200};
    auto pixmap = std::move(*velloquine_core::draw::Pixmap::make(1456, 460));
    const std::vector<float> frames[2] = {sounding_frame(0.9f), sounding_frame(0.7f)};
    std::size_t k = 0;
    const auto next = [&] {
        k ^= 1;
        state.live.frame = frames[k];
        ++state.live.frame_sequence;
        editor.update(state);
        editor.draw(pixmap.view(), rect, transform, {});
    };
    next();
    for (auto _ : run) next();
    if (!editor.still_key()) run.SkipWithError("the still was not kept");
}
BENCHMARK(BM_CurveEditorLiveOnlyRedraw)->Unit(benchmark::kMicrosecond);

// The whole window at zoom 2, every cache (the curve editor's still included) warm.
void BM_CurveEditorFullFrameStillWarm(benchmark::State& run) {
    Rig rig(2.0f);
    for (auto _ : run) {
        rig.view.damage_all();
        benchmark::DoNotOptimize(rig.render());
    }
}
BENCHMARK(BM_CurveEditorFullFrameStillWarm)->Unit(benchmark::kMillisecond);

// Hover moves over oscillator 1's default curve, alternating between a handle, a walk box
// edge and a segment, each followed by the tooltip's text and the tick's updates (no
// render), as the view asks for them.
void BM_HoverMoveTargetAndDescribe(benchmark::State& run) {
    Rig rig(1.0f);
    const Position spots[] = {HANDLE_1, {280.0f, 262.0f}, {364.0f, 150.0f}};
    std::size_t i = 0;
    for (auto _ : run) {
        rig.in(raw::Move{{}, spots[i]});
        benchmark::DoNotOptimize(rig.state.describe(EDITOR));
        rig.tick();
        i = (i + 1) % 3;
    }
}
BENCHMARK(BM_HoverMoveTargetAndDescribe)->Unit(benchmark::kMicrosecond);

}  // namespace
