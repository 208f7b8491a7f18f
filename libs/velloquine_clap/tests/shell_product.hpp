#pragma once
// A small product for the tests of the shell's state and editor handlers: three
// parameters whose host ids are not their positions, an editor over a 1120 x 570 layout
// with one page group of two pages and no controls, a silent engine, and a window layer
// that records what the shell asks of the windows it opens (or refuses to open one).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/result.hpp"
#include "clap_glue/host.hpp"
#include "lumintrope_host/host.hpp"
#include "param_spec.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/plugin_ui.hpp"
#include "velloquine_bridge/engine.hpp"
#include "velloquine_clap/clap.hpp"
#include "velloquine_clap/window.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_model/model.hpp"
#include "velloquine_model/param.hpp"

namespace velloquine_clap_testing {

// The library's own names (its modules and types) read here as they do inside it.
using namespace velloquine_clap;

struct SilentEngine : velloquine_bridge::engine::NoMeters {
    static base::result::Result<SilentEngine> make(float) { return SilentEngine(); }
    void note(velloquine_bridge::note::NoteEvent) {}
    void set_param(std::uint32_t, float) {}
    void transport(const velloquine_bridge::engine::TransportInfo&) {}
    void process(velloquine_bridge::engine::Channels channels) {
        for (auto c : channels) std::fill(c.begin(), c.end(), 0.0f);
    }
    void reset() {}
    void begin_reload() {}
    void frame(velloquine_bridge::engine::FrameSink) {}
    void values(velloquine_bridge::engine::ValuesSink) {}
};

inline const std::array<velloquine_model::param::ParamSpec, 3> SHELL_PARAMS{spec("Cutoff", 900, -10.0f, 10.0f, 2.5f),
                                                                            spec("Level", 4, -10.0f, 10.0f, 0.5f),
                                                                            spec("Width", 17, -10.0f, 10.0f, -0.25f)};

inline const std::array<velloquine_core::raster::RasterSpec, 2> SHELL_PAGES{};
inline const std::array<velloquine_core::layout::PageGroup, 1> SHELL_GROUPS{
    velloquine_core::layout::PageGroup{"osc", SHELL_PAGES, {}}};
inline const velloquine_core::layout::Layout SHELL_LAYOUT{{}, SHELL_GROUPS, {1120.0f, 570.0f}};

// What the window layer was asked, across every window it opened.
struct WindowJournal {
    std::vector<std::string> calls;  // "<window number>:<call>"
    int opened = 0;
    bool refuse = false;  // the next opens fail
    window::WindowOptions last_options;
    std::string last_badge;
    bool had_skin = false;

    void clear() { *this = WindowJournal{}; }
};
inline WindowJournal windows;

// Watches the read end of a pipe of its own through the host when the shell offers a
// watch, as a real window watches its connection.
class RecordingWindow final : public window::EmbeddedWindow {
public:
    RecordingWindow(int number, std::shared_ptr<x11::FdWatch> fds)
        : prefix_(std::to_string(number) + ":"), fds_(std::move(fds)) {
        if (fds_ != nullptr && ::pipe(pipe_) == 0) (void)fds_->watch(pipe_[0]);
    }
    ~RecordingWindow() override {
        if (pipe_[0] >= 0) {
            if (fds_ != nullptr) fds_->unwatch(pipe_[0]);
            ::close(pipe_[0]);
            ::close(pipe_[1]);
        }
        record("close");
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;
    void show() override { record("show"); }
    void hide() override { record("hide"); }
    void tick() override { record("tick"); }
    void set_zoom(float zoom) override { record("zoom " + std::to_string(zoom).substr(0, 4)); }
    void set_badge(std::string_view text) override {
        windows.last_badge = std::string(text);
        record("badge");
    }
    void set_scale(double scale) override { record("scale " + std::to_string(scale).substr(0, 4)); }
    void on_fd(int fd, std::uint32_t flags) override {
        record("fd " + std::to_string(fd) + " " + std::to_string(flags));
    }

private:
    void record(const std::string& what) { windows.calls.push_back(prefix_ + what); }
    std::string prefix_;
    std::shared_ptr<x11::FdWatch> fds_;
    int pipe_[2] = {-1, -1};
};

inline const velloquine_core::raster::RasterSpec SHELL_FACEPLATE{};

struct ShellProduct {
    using Engine = SilentEngine;
    static velloquine::editor::EditorState editor_state(std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
        return velloquine::editor::EditorState(SHELL_LAYOUT, SHELL_PARAMS, {}, std::move(link));
    }
    static const velloquine::plugin_ui::PluginUi& definition() {
        static const velloquine::plugin_ui::PluginUi ui{
            "Test Vendor", "Shell", "2.3.4", "org.example.shell", nullptr, SHELL_PARAMS, {}, 8, &SHELL_FACEPLATE,
        };
        return ui;
    }
    static base::result::Result<std::unique_ptr<window::EmbeddedWindow>> open_window(
        const clap_glue::abi::Window&, const window::WindowOptions& options, velloquine::editor::SharedState,
        const velloquine_core::raster::RasterSpec* skin) {
        if (windows.refuse) return base::result::failure("no display");
        windows.last_options = options;
        windows.had_skin = skin == &SHELL_FACEPLATE;
        return std::unique_ptr<window::EmbeddedWindow>(
            std::make_unique<RecordingWindow>(++windows.opened, options.fds));
    }
};

// One instance of the product over the recording host, initialised.
struct Shell {
    explicit Shell(lumintrope_host::host::Offers offers = {}) : host(offers) {
        // The desktop's own display scale stays out of the tests.
        ::unsetenv("DISPLAY");
        ref.bind_extensions();
        EXPECT_TRUE(clap.init());
    }

    velloquine::editor::SharedState& editor() { return clap.main_thread().editor; }
    std::vector<float> values() { return editor().borrow()->model.values; }
    std::vector<std::uint8_t> save() {
        auto blob = clap.state_save();
        EXPECT_TRUE(blob.ok()) << blob.message();
        return blob.ok() ? blob.value() : std::vector<std::uint8_t>{};
    }
    // Loads and answers the failure text, or "" on success.
    std::string load(const std::vector<std::uint8_t>& blob) {
        auto loaded = clap.state_load(blob);
        return loaded.ok() ? "" : loaded.message();
    }
    void edit(std::uint32_t index, float value) {
        auto state = editor().borrow_mut();
        velloquine_model::model::Edit edit(state->model, velloquine_model::model::ORIGIN_EDITOR);
        edit.begin(index);
        edit.set(index, value);
        edit.end(index);
        state->flush_engine();
    }
    std::vector<std::string> logs(std::int32_t severity) const { return host.logs(severity); }
    // The host's timers still registered.
    std::size_t live_timers() const {
        std::size_t n = 0;
        for (const auto& t : host.records().timers) n += t.registered ? 1 : 0;
        return n;
    }
    void open_window() {
        clap_glue::abi::Window parent{};
        parent.api = clap_glue::abi::WINDOW_API_X11;
        parent.x11 = 0x2a00007;
        ASSERT_TRUE(clap.gui_set_parent(parent));
    }

    lumintrope_host::host::Host host;
    clap_glue::host::HostRef ref{host.raw(), "org.example.shell"};
    clap::Clap<ShellProduct> clap{ref};
};

}  // namespace velloquine_clap_testing
