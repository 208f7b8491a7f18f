// The instrument's editor view over a link that discards what it is sent: whole frames
// at zooms 1 and 2 with every cache warm, one Volume drag step with its render, a tab
// switch with its render, and one idle tick's updates of the instrument's displays. A
// whole frame should stay within 3 ms at zoom 1 and 8 ms at zoom 2, a drag step within
// 1 ms, the display updates of an idle tick within 10 us; the first frame after a zoom
// change is not counted.

#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "editor_rig.hpp"
#include "lumintrope/faceplate.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine/widget.hpp"
#include "velloquine_bridge/side.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_testing/discarding_link.hpp"

namespace {

namespace raw = velloquine_core::input::raw;
using velloquine::editor::EditorView;
using velloquine_core::input::Position;

using velloquine_testing::DiscardingLink;

Position centre(std::size_t control) {
    const auto r = lumintrope::faceplate::CONTROLS[control].rect;
    return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
}

constexpr std::size_t VOLUME = 62;
constexpr std::size_t FX_TABS[] = {57, 58, 59, 60};

using Rig = bench_support::EditorRig;

void BM_LumintropeFullFrame(benchmark::State& run) {
    Rig rig(static_cast<float>(run.range(0)));
    for (auto _ : run) {
        rig.view.damage_all();
        benchmark::DoNotOptimize(rig.render());
    }
}
BENCHMARK(BM_LumintropeFullFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_LumintropeKnobDragStepAndRender(benchmark::State& run) {
    Rig rig(static_cast<float>(run.range(0)));
    const Position c = centre(VOLUME);
    rig.in(raw::Move{{}, c});
    rig.in(raw::Press{{}, c, {}});
    rig.in(raw::Move{{}, {c.x, c.y - 10.0f}});
    rig.render();
    float y = c.y - 10.0f;
    float step = -1.0f;
    for (auto _ : run) {
        if (y < c.y - 60.0f || y > c.y + 60.0f) step = -step;
        y += step;
        rig.in(raw::Move{{}, {c.x, y}});
        benchmark::DoNotOptimize(rig.render());
    }
    rig.in(raw::Release{{}, {c.x, y}, {}});
    rig.state.view_cursor = rig.state.model.log.end();
}
BENCHMARK(BM_LumintropeKnobDragStepAndRender)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_LumintropeTabSwitchAndRender(benchmark::State& run) {
    Rig rig(static_cast<float>(run.range(0)));
    std::size_t tab = 0;
    for (auto _ : run) {
        tab = (tab + 1) % std::size(FX_TABS);
        const Position c = centre(FX_TABS[tab]);
        rig.in(raw::Press{{}, c, {}});
        rig.in(raw::Release{{}, c, {}});
        benchmark::DoNotOptimize(rig.render());
    }
}
BENCHMARK(BM_LumintropeTabSwitchAndRender)->Arg(2)->Unit(benchmark::kMicrosecond);

// Every display the instrument installs, updated once as an idle tick does: nothing has
// moved, so none asks to be redrawn.
void BM_LumintropeDisplayUpdatesIdleTick(benchmark::State& run) {
    auto state = lumintrope::state(std::make_unique<DiscardingLink>());
    std::vector<std::unique_ptr<velloquine::widget::EditorWidget>> widgets;
    for (const auto& [control, factory] : state.widget_factories) widgets.push_back(factory(state));
    for (auto& w : widgets) w->update(state);
    for (auto _ : run) {
        state.tick_time += 16.0;
        bool redraw = false;
        for (auto& w : widgets) redraw = w->update(state) || redraw;
        benchmark::DoNotOptimize(redraw);
    }
}
BENCHMARK(BM_LumintropeDisplayUpdatesIdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace
