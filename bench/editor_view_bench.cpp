// The editor view over the test product: idle and busy ticks, pointer moves within one
// control and onto another with the render that follows, one knob drag step with its
// render, and whole frames at zooms 1 and 2.

#include <memory>
#include <optional>

#include <benchmark/benchmark.h>

#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_testing/product.hpp"

namespace {

namespace raw = velloquine_core::input::raw;
namespace vt = velloquine_testing;
using velloquine::editor::EditorView;
using velloquine_core::input::Position;

Position centre(const char* name) {
    const auto r = vt::layout().controls[vt::control(name)].rect;
    return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
}

struct Rig {
    explicit Rig(float scale = 1.0f) : view(product.state(), vt::raster()) {
        view.set_scale(scale);
        const auto [w, h] = view.compositor().frame_size();
        frame.emplace(std::move(*velloquine_core::draw::Pixmap::make(w, h)));
        render();
        // Past the first tick and the meters' first motion.
        for (int i = 0; i < 200; ++i) tick();
        render();
    }
    velloquine::editor::EditorState& state() { return product.state(); }
    void tick() {
        now += 16.0;
        view.tick(state(), now);
    }
    void in(velloquine_core::input::RawKind kind) {
        now += 1.0;
        view.handle(state(), velloquine::panel::Input{std::move(kind), now});
    }
    std::size_t render() { return view.render(state(), frame->view()).size(); }

    vt::Product product;
    EditorView view;
    std::optional<velloquine_core::draw::Pixmap> frame;
    double now = 1000.0;
};

void BM_IdleTick(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.tick();
        rig.render();
    }
}
BENCHMARK(BM_IdleTick);

// The engine's block (audio-side work) is outside the timing; the tick copies a new scope
// block, a 1574-value frame and two meters' peaks.
void BM_BusyTick(benchmark::State& state) {
    Rig rig;
    rig.product.tone(220.0f, -6.0f);
    for (auto _ : state) {
        state.PauseTiming();
        rig.product.run_engine(768);
        state.ResumeTiming();
        rig.tick();
    }
}
BENCHMARK(BM_BusyTick);

void BM_MoveWithinControl(benchmark::State& state) {
    Rig rig;
    const Position c = centre("cutoff");
    rig.in(raw::Move{{}, c});
    rig.render();
    float dx = 1.0f;
    for (auto _ : state) {
        dx = -dx;
        rig.in(raw::Move{{}, {c.x + dx, c.y}});
    }
}
BENCHMARK(BM_MoveWithinControl);

void BM_MoveOntoOtherControlAndRender(benchmark::State& state) {
    Rig rig(static_cast<float>(state.range(0)));
    const Position a = centre("cutoff");
    const Position b = centre("pan");
    bool on_a = false;
    for (auto _ : state) {
        on_a = !on_a;
        rig.in(raw::Move{{}, on_a ? a : b});
        benchmark::DoNotOptimize(rig.render());
    }
}
BENCHMARK(BM_MoveOntoOtherControlAndRender)->Arg(2);

void BM_KnobDragStepAndRender(benchmark::State& state) {
    Rig rig(static_cast<float>(state.range(0)));
    const Position c = centre("cutoff");
    rig.in(raw::Move{{}, c});
    rig.in(raw::Press{{}, c, {}});
    rig.in(raw::Move{{}, {c.x, c.y - 10.0f}});
    rig.render();
    float y = c.y - 10.0f;
    float step = -1.0f;
    for (auto _ : state) {
        if (y < c.y - 60.0f || y > c.y + 60.0f) step = -step;
        y += step;
        rig.in(raw::Move{{}, {c.x, y}});
        benchmark::DoNotOptimize(rig.render());
    }
    rig.in(raw::Release{{}, {c.x, y}, {}});
}
BENCHMARK(BM_KnobDragStepAndRender)->Arg(2);

// A whole frame as after an overrun of the event log: every pixel composed again.
void BM_FullFrame(benchmark::State& state) {
    Rig rig(static_cast<float>(state.range(0)));
    for (auto _ : state) {
        rig.state().view_overrun = true;
        benchmark::DoNotOptimize(rig.render());
    }
}
BENCHMARK(BM_FullFrame)->Arg(1)->Arg(2);

}  // namespace
