// The scrolling list and the value menu through the editor view over the test product at
// zoom 2, each step being the input the window would hand the view and the render of
// what it damaged. The 1,000-row list (the "list" control's custom panel) scrolled to its
// middle: one wheel step (the list's rectangle) and a hover move to the next row (two
// row strips). Opening the 30-label value menu: the click on its drop-down, the menu's
// construction and its first render (closing it again is left out of the timing).

#include <memory>
#include <optional>

#include <benchmark/benchmark.h>

#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine/list.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_testing/product.hpp"

namespace {

namespace vt = velloquine_testing;
namespace raw = velloquine_core::input::raw;
using velloquine::editor::EditorView;
using velloquine::list::List;
using velloquine_core::geom::Rect;
using velloquine_core::input::Position;

constexpr float SCALE = 2.0f;

struct Editor {
    Editor() {
        view.emplace(product.state(), vt::raster());
        view->set_scale(SCALE);
        const auto [w, h] = view->compositor().frame_size();
        frame.emplace(std::move(*velloquine_core::draw::Pixmap::make(w, h)));
        render();
    }
    void in(velloquine_core::input::RawKind kind) {
        now += 1.0;
        view->handle(product.state(), {std::move(kind), now});
    }
    void click(Position p) {
        in(raw::Press{{}, p, {}});
        in(raw::Release{{}, p, {}});
    }
    Position centre(const char* name) const {
        const Rect r = vt::layout().controls[vt::control(name)].rect;
        return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
    }
    std::size_t render() { return view->render(product.state(), frame->view()).size(); }
    List& top_list() { return dynamic_cast<List&>(**view->panels().back().borrow_mut()); }

    vt::Product product;
    std::optional<EditorView> view;
    std::optional<velloquine_core::draw::Pixmap> frame;
    double now = 1000.0;
};

// The 1,000-row list open and scrolled to its middle, the pointer resting on a row.
struct OpenList : Editor {
    OpenList() {
        click(centre("list"));
        {
            List& list = top_list();
            list.scroll = 500.0f * velloquine::list::ROW;
            list.selected = 505;
        }
        in(raw::Move{{}, {row_x(), row_y(4)}});
        render();
    }
    static float row_x() { return vt::LIST_RECT.x + 60.0f; }
    // The middle of the k-th visible row (the scroll is a whole number of rows).
    static float row_y(int k) {
        return vt::LIST_RECT.y + 3.0f + velloquine::list::ROW * (static_cast<float>(k) + 0.5f);
    }
};

void BM_ListWheelStep(benchmark::State& state) {
    OpenList editor;
    float dy = 1.0f;
    for (auto _ : state) {
        editor.in(raw::Scroll{{}, {OpenList::row_x(), OpenList::row_y(4)}, 0.0f, dy});
        dy = -dy;
        benchmark::DoNotOptimize(editor.render());
    }
}
BENCHMARK(BM_ListWheelStep)->Unit(benchmark::kMicrosecond);

void BM_ListHoverNextRow(benchmark::State& state) {
    OpenList editor;
    bool down = true;
    for (auto _ : state) {
        editor.in(raw::Move{{}, {OpenList::row_x(), OpenList::row_y(down ? 5 : 4)}});
        down = !down;
        benchmark::DoNotOptimize(editor.render());
    }
}
BENCHMARK(BM_ListHoverNextRow)->Unit(benchmark::kMicrosecond);

void BM_ValueMenuOpen(benchmark::State& state) {
    Editor editor;
    const Position at = editor.centre("division_menu");
    for (auto _ : state) {
        editor.click(at);
        benchmark::DoNotOptimize(editor.render());
        state.PauseTiming();
        editor.in(raw::KeyInput{{velloquine_core::input::NamedKey::Escape}, {}, true});
        editor.in(raw::KeyInput{{velloquine_core::input::NamedKey::Escape}, {}, false});
        editor.render();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ValueMenuOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
