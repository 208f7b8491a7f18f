// The scrolling list as a popup over the demo faceplate at zoom 2, carried as the editor
// view carries a panel: the input goes to the list in its shared cell, the reply's
// rectangles are damaged at the compositor's scale, and the compositor renders the damage
// with the list drawn as a panel overlay. A 1,000-row list scrolled to its middle: one
// wheel step (the list's whole rectangle), and a hover move to the next row (two strips).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "testing/demo_layout.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/list.hpp"
#include "velloquine/panel.hpp"
#include "velloquine_bridge/side.hpp"
#include "velloquine_core/compositor.hpp"
#include "velloquine_core/raster.hpp"

namespace {

using namespace velloquine_core;
using velloquine::list::List;
using velloquine::panel::Reply;
namespace reply = velloquine::panel::reply;

constexpr draw::Colour FALLBACK = draw::Colour::rgba8(32, 32, 36, 255);
constexpr float SCALE = 2.0f;
constexpr geom::Rect LIST_RECT{391, 153, 338, 264};

// An editor state with nothing on it: the list's input never reads it.
class Quiet final : public velloquine_bridge::link::EngineLink {
public:
    void send(const velloquine_bridge::event::EngineEvent&) override {}
    void poll_host(velloquine_bridge::link::HostSink) override {}
    void load(std::span<const float>) override {}
    velloquine_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }

private:
    velloquine_bridge::side::Telemetry telemetry_ = velloquine_bridge::side::telemetry_with_frame(0);
};

const layout::Layout EMPTY{};

struct Popup {
    Popup()
        : state(EMPTY, {}, {}, std::make_unique<Quiet>()),
          faceplate(testing::demo_faceplate(), FALLBACK),
          compositor(Compositor::with_widgets(testing::demo_layout(), widgets())),
          states(testing::demo_layout().controls.size()),
          list(std::unique_ptr<velloquine::panel::Panel>(std::make_unique<List>(LIST_RECT, rows(), nullptr))) {
        compositor.set_scale(SCALE);
        const auto [w, h] = compositor.frame_size();
        target.emplace(std::move(*draw::Pixmap::make(w, h)));
        {
            auto& l = as_list();
            l.scroll = 500.0f * velloquine::list::ROW;
            l.selected = 505;
        }
        compositor.push_overlay(std::make_unique<velloquine::panel::Drawn>(list, true));
        compositor.render(target->view(), faceplate, states);
    }

    using Compositor = compositor::Compositor;

    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int i = 1; i <= 1000; ++i) out.push_back("Row " + std::to_string(i));
        return out;
    }
    static std::vector<std::unique_ptr<widget::Widget>> widgets() {
        static raster::SkinCache skins;
        std::vector<std::unique_ptr<widget::Widget>> out;
        for (const auto& control : testing::demo_layout().controls) out.push_back(widget::widget_for(control, skins));
        return out;
    }
    List& as_list() { return static_cast<List&>(**list.borrow_mut()); }

    // The list's answer to one input, carried out as the view's apply_reply does.
    void feed(const input::RawKind& kind) {
        const geom::Rect before = LIST_RECT;
        Reply r = (*list.borrow_mut())->input({kind, 0.0}, state);
        if (std::holds_alternative<reply::Redraw>(r.kind)) {
            compositor.damage(before.to_physical(SCALE));
            compositor.damage((*list.borrow())->rect().to_physical(SCALE));
        } else if (const auto* d = std::get_if<reply::Damage>(&r.kind)) {
            for (const auto& rect : d->rects) compositor.damage(rect.to_physical(SCALE));
        }
    }
    const std::vector<geom::PixelRect>& render() { return compositor.render(target->view(), faceplate, states); }

    velloquine::editor::EditorState state;
    raster::EmbeddedRaster faceplate;
    Compositor compositor;
    std::vector<widget::ControlState> states;
    velloquine::panel::SharedPanel list;
    std::optional<draw::Pixmap> target;
};

void BM_ListWheelStep(benchmark::State& bench) {
    Popup popup;
    float dy = 1.0f;
    for (auto _ : bench) {
        popup.feed(input::raw::Scroll{{}, {500, 300}, 0.0f, dy});
        dy = -dy;
        benchmark::DoNotOptimize(popup.render().data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ListWheelStep)->Unit(benchmark::kMicrosecond);

void BM_ListHoverNextRow(benchmark::State& bench) {
    Popup popup;
    const float top = LIST_RECT.y + 3.0f + 4.0f * velloquine::list::ROW + 9.0f;  // the fifth visible row
    bool down = false;
    for (auto _ : bench) {
        popup.feed(input::raw::Move{{}, {500, down ? top + velloquine::list::ROW : top}});
        down = !down;
        benchmark::DoNotOptimize(popup.render().data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ListHoverNextRow)->Unit(benchmark::kMicrosecond);

}  // namespace
