// One step of a knob drag in the instrument's editor window at zoom 2 (2240 x 1140 device
// pixels) on a private Xvfb: from the MotionNotify an XTest move puts on the editor's
// connection, through the view's input and tick, the render of the knob's damage and its
// present, until the server has taken the pixels. A step should stay under 2 ms.
// The editor clock moves on 16 ms a step, as the view timer would, without waiting.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "base/numeric.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_art/table.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "velloquine_host_native/window.hpp"
#include "velloquine_host_native/x11.hpp"
#include "velloquine_host_native_testing/xvfb.hpp"
#include "velloquine_testing/discarding_link.hpp"

namespace {

namespace window = velloquine_host_native::window;
namespace x11 = velloquine_host_native::x11;
using lumintrope_plugin::plugin::LumintropePlugin;

constexpr float ZOOM = 2.0f;
constexpr float BASE_WIDTH = 1120.0f;
constexpr float BASE_HEIGHT = 570.0f;
// The window in device pixels at that zoom.
constexpr std::uint16_t WIDTH = 2240;
constexpr std::uint16_t HEIGHT = 1140;

// The server, a host window, the editor in it and the user's hands on the knob.
struct Rig {
    Rig() {
        auto started = velloquine_host_native_testing::Xvfb::start();
        if (!started) {
            std::fprintf(stderr, "Xvfb could not start: %s\n", started.message().c_str());
            return;
        }
        server = std::move(started).value();
        hands = xcb_connect(server->display().c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(hands)).data;
        root = screen->root;
        parent = xcb_generate_id(hands);
        xcb_create_window(hands, XCB_COPY_FROM_PARENT, parent, root, 0, 0, WIDTH, HEIGHT, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(hands, parent);
        sync();

        const auto& definition = LumintropePlugin::definition();
        velloquine::editor::SharedState state(
            std::in_place, lumintrope::state(std::make_unique<velloquine_testing::DiscardingLink>()));
        auto raster = definition.raster();
        x11::Layer layer({.fds = nullptr, .display = server->display(), .present = {}});
        const window::EmbedOptions options{
            .title = "Bench", .base_width = BASE_WIDTH, .base_height = BASE_HEIGHT, .zoom = ZOOM};
        clock.emplace(now);
        auto opened = window::open_embedded(layer, parent, options, std::move(state), std::move(raster));
        if (!opened) {
            std::fprintf(stderr, "no editor window: %s\n", opened.message().c_str());
            return;
        }
        editor.emplace(std::move(opened).value());
        editor->show();
        for (const auto& c : lumintrope_art::table::CONTROLS) {
            if (c.name == "stack_pan") {
                knob_x = base::numeric::to_i32((c.rect.x + c.rect.w / 2.0f) * ZOOM);
                knob_y = base::numeric::to_i32((c.rect.y + c.rect.h / 2.0f) * ZOOM);
            }
        }
        // Past the first frames, which fill the caches; then the button goes down on the knob.
        for (int i = 0; i < 4; ++i) step();
        fake(XCB_MOTION_NOTIFY, 0, knob_x, knob_y);
        step();
        fake(XCB_BUTTON_PRESS, 1);
        step();
    }

    ~Rig() {
        if (hands != nullptr) {
            fake(XCB_BUTTON_RELEASE, 1);
            editor.reset();
            xcb_disconnect(hands);
        }
    }

    // What the host's timer does: the window drains its connection, ticks and presents.
    void step() {
        now += 16.0;
        clock->set(now);
        editor->tick();
    }

    void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
        xcb_test_fake_input(hands, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : XCB_NONE,
                            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
        sync();
    }

    // The server has handled every request so far: the event it made is on its way.
    void sync() { std::free(xcb_get_input_focus_reply(hands, xcb_get_input_focus(hands), nullptr)); }

    // The editor's window: the host window's one child.
    xcb_window_t child() {
        auto* tree = xcb_query_tree_reply(hands, xcb_query_tree(hands, parent), nullptr);
        if (tree == nullptr) return XCB_WINDOW_NONE;
        const xcb_window_t found =
            xcb_query_tree_children_length(tree) > 0 ? xcb_query_tree_children(tree)[0] : xcb_window_t{XCB_WINDOW_NONE};
        std::free(tree);
        return found;
    }

    std::vector<std::uint8_t> pixels() {
        auto* r = xcb_get_image_reply(
            hands, xcb_get_image(hands, XCB_IMAGE_FORMAT_Z_PIXMAP, child(), 0, 0, WIDTH, HEIGHT, ~0u), nullptr);
        if (r == nullptr) return {};
        const std::uint8_t* data = xcb_get_image_data(r);
        std::vector<std::uint8_t> out(data, data + xcb_get_image_data_length(r));
        std::free(r);
        return out;
    }

    std::unique_ptr<velloquine_host_native_testing::Xvfb> server;
    xcb_connection_t* hands = nullptr;
    xcb_window_t root = 0;
    xcb_window_t parent = 0;
    double now = 1000.0;
    std::optional<window::ClockOverride> clock;
    std::optional<window::EmbeddedEditor> editor;
    int knob_x = 0;
    int knob_y = 0;
};

void BM_KnobDragStepZoom2(benchmark::State& run) {
    Rig rig;
    if (!rig.editor || rig.knob_x == 0) {
        run.SkipWithError("no editor window");
        return;
    }
    // A step must reach the screen, or the bench times nothing.
    // Past the drag's start threshold first.
    rig.fake(XCB_MOTION_NOTIFY, 0, rig.knob_x, rig.knob_y - 20);
    rig.step();
    const auto before = rig.pixels();
    rig.fake(XCB_MOTION_NOTIFY, 0, rig.knob_x, rig.knob_y - 24);
    rig.step();
    const auto after = rig.pixels();
    if (after == before) {
        run.SkipWithError("a drag step changed nothing on the screen");
        return;
    }
    // Up and down by 4 device pixels in turn: the knob moves every step.
    int dy = -24;
    for (auto _ : run) {
        dy = dy == -24 ? -20 : -24;
        rig.fake(XCB_MOTION_NOTIFY, 0, rig.knob_x, rig.knob_y + dy);
        rig.step();
    }
}
BENCHMARK(BM_KnobDragStepZoom2)->Unit(benchmark::kMicrosecond);

}  // namespace
