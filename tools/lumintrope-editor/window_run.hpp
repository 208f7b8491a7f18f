#pragma once
// The editor tool's --window run: the script drives a whole editor window over the
// recording window layer instead of a bare view. Ticks become the window's timer at the
// script's times, input becomes native events in device pixels, and every redraw the
// window asks for is served at once; frames are what the window presented.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_core/input.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_host_native/window.hpp"
#include "velloquine_host_native_testing/recording_layer.hpp"

namespace lumintrope_editor {

class WindowRun {
public:
    // Opens the editor at zoom 1 and backing scale `scale`, with neither zoom keys nor keys
    // handed back to the host, so scripts behave as over the bare view. The failure's
    // text when the window does not open.
    static base::result::Result<std::unique_ptr<WindowRun>> open(
        velloquine::editor::SharedState state, std::unique_ptr<velloquine_core::raster::RasterSource> raster,
        float scale, std::optional<std::string_view> badge);
    ~WindowRun();

    // The view inside the open window.
    velloquine::editor::EditorView& view() const;
    // The window's timer fires at `now` on the editor clock.
    void timer(double now);
    // One input at `now`, as the window layer would deliver it. A press, release or scroll
    // away from where the pointer last moved comes after a move there, as the pointer
    // must have moved before it could press there.
    void input(const velloquine_core::input::RawKind& input, double now);
    // The backing scale changes (the window resizes at its logical size).
    void scale(float backing);
    // The newest presented frame.
    std::optional<velloquine_core::draw::Pixmap> frame() const;
    // The device rectangles presented since the last call.
    std::vector<velloquine_core::geom::PixelRect> take_drawn();

private:
    WindowRun() = default;
    // Serves the redraws the window asked for.
    void serve();
    void send(const velloquine_host_native::layer::NativeEvent& event);
    velloquine_host_native::window::Inner& inner() const;

    velloquine_host_native_testing::RecordingLayer layer_;
    velloquine_host_native::window::ClockOverride clock_{0.0};
    std::optional<velloquine_host_native::window::EmbeddedEditor> editor_;
    double backing_ = 1.0;
    std::size_t frames_seen_ = 0;
};

}  // namespace lumintrope_editor
