// The text field's interactive paths: one character typed into a long field that has to
// scroll, followed by the field's render at zoom 2 (what a key press costs on screen),
// and a press placing the caret in a full 64-character text.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velloquine/editor.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine_bridge/link.hpp"

namespace {

using velloquine::panel::Input;
using velloquine::panel::Reply;
using velloquine::textfield::TextField;
using velloquine_core::geom::Rect;
namespace raw = velloquine_core::input::raw;

constexpr velloquine_core::layout::Layout EMPTY{{}, {}, {400, 200}};

// A state with no controls and no parameters: the field only needs its services.
std::unique_ptr<velloquine::editor::EditorState> make_state() {
    auto bridge = velloquine_bridge::link::bridge_with_frame({}, velloquine_bridge::native::RING_CAPACITY, 8);
    return std::make_unique<velloquine::editor::EditorState>(
        EMPTY, std::span<const velloquine_model::param::ParamSpec>{},
        std::vector<std::unique_ptr<velloquine_model::binding::Binding>>{},
        std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui)));
}

// Sixty characters of mixed widths: far wider than the field.
std::string sixty() {
    std::string text;
    while (text.size() < 60) text += "Wave morph ";
    text.resize(60);
    return text;
}

TextField make_field(std::string_view text) {
    return TextField(Rect{20, 10, 208, 20}, text,
                     [](std::string, velloquine::editor::EditorState&) { return Reply::nothing(); });
}

void type_and_render(benchmark::State& bench) {
    auto state = make_state();
    const std::string start = sixty();
    TextField field = make_field(start);
    auto pixmap = velloquine_core::draw::Pixmap::make(500, 80);
    const auto transform = velloquine_core::draw::Transform::scale(2.0f, 2.0f);
    const Input typed{raw::KeyInput{velloquine_core::input::Key{U'x'}, {}, true}, 0.0};
    field.draw(pixmap->view(), transform);  // measures at zoom 2 and warms the glyph cache
    for (auto _ : bench) {
        field.text = start;
        field.caret = field.anchor = 60;
        Reply reply = field.input(typed, *state);
        benchmark::DoNotOptimize(reply);
        field.draw(pixmap->view(), transform);
    }
    if (field.scroll <= 0.0f) bench.SkipWithError("the field did not scroll");
}
BENCHMARK(type_and_render)->Unit(benchmark::kMicrosecond);

void press_in_full_text(benchmark::State& bench) {
    auto state = make_state();
    std::string text;
    while (text.size() < 64) text += "Deep pad ";
    text.resize(64);
    TextField field = make_field(text);
    auto pixmap = velloquine_core::draw::Pixmap::make(500, 80);
    field.draw(pixmap->view(), velloquine_core::draw::Transform::scale(2.0f, 2.0f));
    field.caret = field.anchor = 32;
    field.keep_caret_in_view();
    const Input pressed{raw::Press{{}, {120.0f, 20.0f}, {}}, 0.0};
    const Input released{raw::Release{{}, {120.0f, 20.0f}, {}}, 0.0};
    for (auto _ : bench) {
        Reply reply = field.input(pressed, *state);
        benchmark::DoNotOptimize(reply);
        field.input(released, *state);  // only ends the selection
    }
}
BENCHMARK(press_in_full_text)->Unit(benchmark::kMicrosecond);

}  // namespace
