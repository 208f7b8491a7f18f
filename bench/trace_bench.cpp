// Cost of the glowing oscilloscope: one draw of the longest picture the faceplate's scope
// takes (383 samples) into its 176 x 70 rectangle at zoom 2, one update that takes a new
// picture, and the remaking of the glow's tables at zoom 2 (after a zoom change).

#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>

#include <benchmark/benchmark.h>

#include "tamrix_ui/scope.hpp"
#include "tamrix_ui/trace.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_testing/product.hpp"

namespace {

namespace draw = velloquine_core::draw;
constexpr std::size_t BLOCK = velloquine::editor::live::SCOPE_BLOCK;

// A sine of 200 block samples a period, 0.8 high, rising through 0 at block index
// `zero`; with `zero` at 2565 the scope's samples cross between its first and second.
void fill(velloquine::editor::EditorState& state, double zero) {
    for (std::size_t k = 0; k < BLOCK; ++k) {
        (*state.live.scope_block)[k] =
            static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * (static_cast<double>(k) - zero) / 200.0));
    }
    ++state.live.scope_sequence;
}

void BM_ScopeDrawLongest(benchmark::State& state) {
    velloquine_testing::Product product;
    fill(product.state(), 2565.0);
    tamrix_ui::scope::Scope scope;
    scope.update(product.state());
    if (scope.view().size() != 383) {
        state.SkipWithError("the picture is not the longest");
        return;
    }
    auto pixmap = draw::Pixmap::make(352, 140);
    const auto zoom2 = draw::Transform::scale(2.0f, 2.0f);
    for (auto _ : state) {
        scope.draw(pixmap->view(), {0, 0, 176, 70}, zoom2, {});
        benchmark::ClobberMemory();
    }
}

// Each update takes a new picture: two states with different blocks, in turn.
void BM_ScopeUpdate(benchmark::State& state) {
    velloquine_testing::Product a;
    velloquine_testing::Product b;
    fill(a.state(), 2565.0);
    fill(b.state(), 2590.0);
    b.state().live.scope_sequence += 1u << 30;  // never equal to a's
    tamrix_ui::scope::Scope scope;
    double now = 0.0;
    bool changed = true;
    bool turn = false;
    for (auto _ : state) {
        now += 30.0;
        turn = !turn;
        auto& s = (turn ? a : b).state();
        s.tick_time = now;
        ++s.live.scope_sequence;
        changed = scope.update(s) && changed;
        benchmark::DoNotOptimize(changed);
    }
    if (!changed) state.SkipWithError("an update took no new picture");
}

void BM_TraceMakeZoom2(benchmark::State& state) {
    const tamrix_ui::scope::Settings settings;
    tamrix_ui::trace::Trace trace;
    for (auto _ : state) {
        trace.make(settings.style.glow, settings.style.width, 2.0f);
        benchmark::DoNotOptimize(trace.reach());
    }
}

BENCHMARK(BM_ScopeDrawLongest);
BENCHMARK(BM_ScopeUpdate);
BENCHMARK(BM_TraceMakeZoom2);

}  // namespace
