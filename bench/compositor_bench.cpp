// The compositor over the demo faceplate (59 sprite knobs in about equal thirds of 24, 32
// and 52 points, faders, keys, tabs, two page groups): a full frame at zooms 1, 1.5 and 2
// (page crops already cut), the redraw of one damaged 52-point knob at zoom 2, and what
// cutting a page crop at scale 2 costs (a frame after a scale change, less one without).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "velloquine_core/compositor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_core_testing/demo_layout.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace {

using namespace velloquine_core;
using compositor::Compositor;

constexpr draw::Colour FALLBACK = draw::Colour::rgba8(32, 32, 36, 255);

struct Demo {
    explicit Demo(float scale, const layout::Layout& layout = velloquine_core_testing::demo_layout())
        : faceplate(velloquine_core_testing::demo_faceplate(), FALLBACK),
          compositor(Compositor::with_widgets(layout, widgets(layout, skins))),
          states(layout.controls.size()) {
        for (std::size_t i = 0; i < states.size(); ++i) states[i].value = static_cast<float>((i * 37) % 101) / 100.0f;
        compositor.set_scale(scale);
        const auto [w, h] = compositor.frame_size();
        target.emplace(std::move(*draw::Pixmap::make(w, h)));
        render();  // decodes the faceplate and skins, cuts the crops
    }

    static std::vector<std::unique_ptr<widget::Widget>> widgets(const layout::Layout& layout,
                                                                raster::SkinCache& skins) {
        std::vector<std::unique_ptr<widget::Widget>> out;
        for (const auto& control : layout.controls) out.push_back(widget::widget_for(control, skins));
        return out;
    }

    const std::vector<geom::PixelRect>& render() { return compositor.render(target->view(), faceplate, states); }

    raster::SkinCache skins;
    raster::EmbeddedRaster faceplate;
    Compositor compositor;
    std::vector<widget::ControlState> states;
    std::optional<draw::Pixmap> target;
};

void BM_FullFrame(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    Demo demo(scale);
    for (auto _ : state) {
        demo.compositor.damage_all();
        benchmark::DoNotOptimize(demo.render().data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(demo.target->width()) * demo.target->height();
}
BENCHMARK(BM_FullFrame)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_OneKnob(benchmark::State& state) {
    Demo demo(2.0f);
    const layout::ControlId knob = velloquine_core_testing::demo_control("filter_cutoff");  // 52 points
    int turn = 0;
    for (auto _ : state) {
        demo.states[knob].value = static_cast<float>(turn++ % 100) / 100.0f;
        demo.compositor.damage_control(knob);
        benchmark::DoNotOptimize(demo.render().data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OneKnob)->Unit(benchmark::kMicrosecond);

// One page group over the demo's osc panel on an empty faceplate, so that a frame is the
// faceplate copies plus, after a scale change, the cutting of the one crop.
const layout::Layout& one_group() {
    static const std::array<raster::RasterSpec, 2> pages = {velloquine_core_testing::page(1),
                                                            velloquine_core_testing::page(2)};
    static const std::array<layout::PageGroup, 1> groups = {layout::PageGroup{"osc", pages, {772, 54, 342, 290}}};
    static const layout::Layout layout{{}, groups, {1120, 570}};
    return layout;
}

void crop_frame(benchmark::State& state, bool cut) {
    Demo demo(2.0f, one_group());
    for (auto _ : state) {
        if (cut) {
            demo.compositor.set_scale(2.0f);
        } else {
            demo.compositor.damage_all();
        }
        benchmark::DoNotOptimize(demo.render().data());
        benchmark::ClobberMemory();
    }
}
void BM_FrameCuttingOneCrop(benchmark::State& state) { crop_frame(state, true); }
void BM_FrameWithCachedCrop(benchmark::State& state) { crop_frame(state, false); }
BENCHMARK(BM_FrameCuttingOneCrop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithCachedCrop)->Unit(benchmark::kMillisecond);

}  // namespace
