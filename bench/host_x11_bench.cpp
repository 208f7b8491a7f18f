// Presenting editor frames to an X server (a private Xvfb): the damage of one knob (the
// instrument's Volume knob at zoom 2, 2240 x 1140 device pixels) and a whole 2240 x 1140
// frame, each timed until the server has taken the pixels, through MIT-SHM and through
// PutImage (in the presenter's 256 KiB bands, and in one request as large as the server
// takes). A knob's damage should stay under 1 ms and a whole frame through MIT-SHM
// under 4 ms. Rendering is not counted here (lumintrope_editor_bench times it).

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "base/numeric.hpp"
#include "lumintrope/faceplate.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_host_native/present/x11.hpp"
#include "velloquine_host_native/x11.hpp"
#include "velloquine_host_native_testing/xvfb.hpp"

namespace {

namespace layer = velloquine_host_native::layer;
namespace x11 = velloquine_host_native::x11;
using velloquine_core::draw::Pixmap;
using velloquine_core::geom::PixelRect;

constexpr std::uint32_t WIDTH = 2240;
constexpr std::uint32_t HEIGHT = 1140;
constexpr float ZOOM = 2.0f;
constexpr std::size_t VOLUME = 62;
// One PutImage request as large as the server allows, against the presenter's bands.
constexpr std::size_t ONE_REQUEST = std::numeric_limits<std::size_t>::max();

enum class Path { Shm, Bands, OneRequest };

// A handler that only keeps the presenter the window made.
struct Keeper final : layer::Handler {
    std::unique_ptr<velloquine_host_native::present::Presenter> presenter;
    base::result::Status on_redraw() override { return base::result::ok(); }
    void on_damage() override {}
    base::result::Status on_resize(const layer::WindowInfo&) override { return base::result::ok(); }
    layer::EventAnswer on_event(const layer::NativeEvent&) override { return layer::EventAnswer::Ignored; }
    void on_timer() override {}
};

// One server for the whole run, with a host window and an editor window per path.
struct Rig {
    static Rig& get() {
        static Rig rig;
        return rig;
    }

    Rig() {
        auto started = velloquine_host_native_testing::Xvfb::start();
        if (!started) {
            std::fprintf(stderr, "Xvfb could not start: %s\n", started.message().c_str());
            return;
        }
        server = std::move(started).value();
        host = xcb_connect(server->display().c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(host)).data;
        parent = xcb_generate_id(host);
        xcb_create_window(host, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, WIDTH, HEIGHT, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(host, parent);
        xcb_flush(host);
        frame.emplace(std::move(*Pixmap::make(WIDTH, HEIGHT)));
        auto bytes = frame->bytes();
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
        shm = open(true, velloquine_host_native::present::x11::BAND_BYTES);
        banded = open(false, velloquine_host_native::present::x11::BAND_BYTES);
        one_request = open(false, ONE_REQUEST);
    }

    ~Rig() {
        shm = {};
        banded = {};
        one_request = {};
        if (host != nullptr) xcb_disconnect(host);
    }

    struct Window {
        std::unique_ptr<layer::NativeWindow> window;
        Keeper* keeper = nullptr;
    };

    Window open(bool use_shm, std::size_t max_request_bytes) {
        x11::LayerOptions options;
        options.display = server->display();
        options.present.shm = use_shm;
        options.present.max_request_bytes = max_request_bytes;
        x11::Layer x11_layer(options);
        Window made;
        auto opened = x11_layer.open(
            parent, {"Bench", WIDTH / ZOOM, HEIGHT / ZOOM, ZOOM},
            [&](const layer::WindowContext& context) -> base::result::Result<std::unique_ptr<layer::Handler>> {
                auto presenter = context.make_presenter();
                if (!presenter) return base::result::failure(presenter.message());
                auto keeper = std::make_unique<Keeper>();
                keeper->presenter = std::move(presenter).value();
                (void)keeper->presenter->resize(WIDTH, HEIGHT);
                made.keeper = keeper.get();
                return std::unique_ptr<layer::Handler>(std::move(keeper));
            });
        if (!opened) {
            std::fprintf(stderr, "no editor window: %s\n", opened.message().c_str());
            return {};
        }
        made.window = std::move(opened).value();
        return made;
    }

    std::unique_ptr<velloquine_host_native_testing::Xvfb> server;
    xcb_connection_t* host = nullptr;
    xcb_window_t parent = 0;
    std::optional<Pixmap> frame;
    Window shm;
    Window banded;
    Window one_request;
};

void present(benchmark::State& run, Path path, bool whole) {
    Rig& rig = Rig::get();
    const bool use_shm = path == Path::Shm;
    Rig::Window& w = use_shm ? rig.shm : path == Path::Bands ? rig.banded : rig.one_request;
    if (w.keeper == nullptr) {
        run.SkipWithError("no X server");
        return;
    }
    auto& presenter = dynamic_cast<velloquine_host_native::present::x11::Presenter&>(*w.keeper->presenter);
    if (use_shm && !presenter.uses_shm()) {
        run.SkipWithError("the server attached no shared segment");
        return;
    }
    const auto r = lumintrope::faceplate::CONTROLS[VOLUME].rect;
    // The knob's rectangle in device pixels, widened by a pixel each side for antialiasing.
    namespace num = base::numeric;
    const std::vector<PixelRect> knob{{num::to_i32(r.x * ZOOM) - 1, num::to_i32(r.y * ZOOM) - 1,
                                       num::to_u32(r.w * ZOOM) + 2, num::to_u32(r.h * ZOOM) + 2}};
    for (auto _ : run) {
        auto done = presenter.present(*rig.frame, knob, whole, false);
        if (!done) {
            run.SkipWithError(done.message().c_str());
            return;
        }
    }
    if (!whole) run.counters["pixels"] = static_cast<double>(knob[0].w * knob[0].h);
}

void BM_KnobDamageZoom2Shm(benchmark::State& run) { present(run, Path::Shm, false); }
void BM_KnobDamageZoom2PutImage(benchmark::State& run) { present(run, Path::Bands, false); }
void BM_FullFrame2240x1140Shm(benchmark::State& run) { present(run, Path::Shm, true); }
void BM_FullFrame2240x1140PutImage(benchmark::State& run) { present(run, Path::Bands, true); }
void BM_FullFrame2240x1140PutImageOneRequest(benchmark::State& run) { present(run, Path::OneRequest, true); }
BENCHMARK(BM_KnobDamageZoom2Shm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnobDamageZoom2PutImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullFrame2240x1140Shm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrame2240x1140PutImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrame2240x1140PutImageOneRequest)->Unit(benchmark::kMillisecond);

}  // namespace
