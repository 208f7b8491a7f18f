// Cost of one draw of each widget look at zoom 2, as the compositor calls it for a
// damaged control: a knob 52 logical units across, a fader 18 x 62, a meter of 2 x 27
// segments, a 1024-point scope, the other vector looks at their usual sizes, and sprite
// looks over the test skins.

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "velloquine_core/draw.hpp"
#include "velloquine_core/meter_scope.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace {

using namespace velloquine_core;

constexpr float ZOOM = 2.0f;

void draw_look(benchmark::State& state, widget::Widget& widget, geom::Rect rect, widget::ControlState control) {
    const auto w = static_cast<std::uint32_t>(std::ceil((rect.x + rect.w) * ZOOM)) + 2;
    const auto h = static_cast<std::uint32_t>(std::ceil((rect.y + rect.h) * ZOOM)) + 2;
    auto pixmap = draw::Pixmap::make(w, h);
    const auto t = draw::Transform::scale(ZOOM, ZOOM);
    for (auto _ : state) {
        widget.draw(pixmap->view(), rect, t, control);
        benchmark::ClobberMemory();
    }
}

widget::ControlState at(float value) {
    widget::ControlState s;
    s.value = value;
    s.steps = 5;
    return s;
}

void vector_look(benchmark::State& state, layout::KindCode code, geom::Rect rect) {
    auto widget = widget::default_widget(layout::ControlKind::of(code));
    draw_look(state, *widget, rect, at(0.6f));
}

void BM_Knob(benchmark::State& s) { vector_look(s, layout::KindCode::Knob, {1, 1, 52, 52}); }
void BM_Fader(benchmark::State& s) { vector_look(s, layout::KindCode::Fader, {1, 1, 18, 62}); }
void BM_Selector(benchmark::State& s) { vector_look(s, layout::KindCode::Selector, {1, 1, 18, 62}); }
void BM_Bat(benchmark::State& s) { vector_look(s, layout::KindCode::Toggle, {1, 1, 32, 32}); }
void BM_Lamp(benchmark::State& s) { vector_look(s, layout::KindCode::Button, {1, 1, 40, 24}); }
void BM_Field(benchmark::State& s) { vector_look(s, layout::KindCode::Dropdown, {1, 1, 120, 22}); }
void BM_Tab(benchmark::State& s) { vector_look(s, layout::KindCode::Tab, {1, 1, 90, 24}); }

void BM_Meter(benchmark::State& state) {
    meter_scope::MeterReading reading{2, {-12.0f, -6.0f}, {-2.0f, -1.0f}};
    meter_scope::Meter meter(base::shared_cell::SharedCell<meter_scope::MeterReading>(reading),
                             meter_scope::MeterStyle{});
    draw_look(state, meter, {1, 1, 21, 134}, {});
}

void BM_Scope(benchmark::State& state) {
    std::vector<float> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.8f * std::sin(2.0f * std::numbers::pi_v<float> * 3.0f * static_cast<float>(i) / 1024.0f);
    }
    meter_scope::Scope scope(meter_scope::ScopeStyle{}, meter_scope::Samples(samples));
    draw_look(state, scope, {1, 1, 300, 80}, {});
}

// Sprite looks over the test skins, with their frames already decoded at zoom 2 (the
// first draw at a scale decodes; the compositor then redraws from the cache).
void sprite_look(benchmark::State& state, const raster::SkinSpec& skin, layout::KindCode code, geom::Rect rect) {
    raster::SkinCache skins;
    auto widget = widget::widget_for({rect, "bench", &skin, layout::ControlKind::of(code), 0, std::nullopt}, skins);
    draw_look(state, *widget, rect, at(0.6f));
}

void BM_SpriteKnob52(benchmark::State& s) {
    sprite_look(s, velloquine_core_testing::knob(52), layout::KindCode::Knob, {1, 1, 52, 52});
}
void BM_SpriteFader3(benchmark::State& s) {
    sprite_look(s, velloquine_core_testing::fader(3), layout::KindCode::Fader, {1, 1, 18, 62});
}
void BM_SpriteSwitch(benchmark::State& s) {
    sprite_look(s, velloquine_core_testing::switch_skin(2), layout::KindCode::Toggle, {1, 1, 30, 18});
}

}  // namespace

BENCHMARK(BM_Knob);
BENCHMARK(BM_Fader);
BENCHMARK(BM_Selector);
BENCHMARK(BM_Bat);
BENCHMARK(BM_Lamp);
BENCHMARK(BM_Field);
BENCHMARK(BM_Tab);
BENCHMARK(BM_Meter);
BENCHMARK(BM_Scope);
BENCHMARK(BM_SpriteKnob52);
BENCHMARK(BM_SpriteFader3);
BENCHMARK(BM_SpriteSwitch);
