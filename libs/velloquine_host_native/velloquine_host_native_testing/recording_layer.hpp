#pragma once
// Test support, never linked into the plug-in: a window layer and a presenter that make
// no platform call. The layer records what the window asks of it (redraws, resizes,
// cursors, timers, show, hide, close); tests play the platform by calling the open
// window's callbacks themselves, and can make the layer misbehave: run the builder on
// another thread, refuse a resize, a presenter or a timer. The presenter keeps a copy of
// every frame it is handed and can be made to fail.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_host_native/layer.hpp"
#include "velloquine_host_native/present.hpp"

namespace velloquine_host_native_testing {

// The library's own names (its modules and types) read here as they do inside it.
using namespace velloquine_host_native;

struct PresentedFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;  // the buffer as handed over (empty once dropped)
    std::vector<velloquine_core::geom::PixelRect> damage;
    bool full = false;
    bool partial = false;
};

// What the presenters of a layer were handed, and how they are to fail.
struct PresenterLog {
    std::vector<PresentedFrame> frames;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;  // every resize
    std::optional<std::string> fail_present;                     // present fails with this text
    std::optional<std::string> fail_resize;
    // Only the newest `keep` frames keep their pixels (a long run at a large scale).
    std::size_t keep = std::numeric_limits<std::size_t>::max();
};

class RecordingPresenter final : public present::Presenter {
public:
    explicit RecordingPresenter(std::shared_ptr<PresenterLog> log) : log_(std::move(log)) {}
    base::result::Status present(const velloquine_core::draw::Pixmap& buffer,
                                 std::span<const velloquine_core::geom::PixelRect> damage, bool full,
                                 bool partial) override;
    base::result::Status resize(std::uint32_t width, std::uint32_t height) override;

private:
    std::shared_ptr<PresenterLog> log_;
};

// The newest frame's pixels as a pixmap; none before the first frame.
std::optional<velloquine_core::draw::Pixmap> last_frame(const PresenterLog& log);

// What the window asked of the layer.
struct LayerRecord {
    std::vector<layer::WindowSettings> opened;
    std::size_t redraw_requests = 0;
    std::vector<layer::WindowInfo> resizes;  // every resize asked for, refused ones too
    std::vector<layer::CursorKind> cursors;
    std::vector<std::uint64_t> timers_started;  // their intervals, ns
    std::size_t timers_stopped = 0;
    std::size_t shows = 0;
    std::size_t hides = 0;
    std::size_t closes = 0;
    std::size_t drains = 0;
    std::vector<std::pair<int, std::uint32_t>> ready_fds;  // what on_fd was handed
};

class RecordingLayer final : public layer::WindowLayer {
public:
    RecordingLayer();
    ~RecordingLayer() override;

    base::result::Result<std::unique_ptr<layer::NativeWindow>> open(layer::ParentId parent,
                                                                    const layer::WindowSettings& settings,
                                                                    const layer::Builder& builder) override;

    // How the layer behaves; set before the call concerned.
    bool builder_on_other_thread = false;
    std::function<void()> before_build;           // runs just before the builder
    std::optional<std::string> refuse_open;       // open fails before building
    std::optional<std::string> refuse_resize;     // resizes fail, with no notice
    std::optional<std::string> refuse_timer;      // start_timer fails
    std::optional<std::string> refuse_presenter;  // make_presenter fails
    // The services the windows are offered; unset: none, as the layer has no desktop.
    std::function<layer::Services()> offer_services;

    const LayerRecord& record() const;
    const std::shared_ptr<PresenterLog>& presented() const { return presented_; }

    // The open window's handler; null when no window is open.
    layer::Handler* handler() const;
    // Whether a redraw was asked for and not served yet.
    bool redraw_pending() const;

    // The platform's side: each calls the open window's callback (nothing, or ok, without
    // one). `serve` answers a pending redraw request, if any, with one redraw.
    base::result::Status redraw();
    void damage();
    base::result::Status resize_notice(const layer::WindowInfo& info);
    layer::EventAnswer event(const layer::NativeEvent& event);
    void timer();
    base::result::Status serve();
    // The platform destroys the window behind the editor's back: its handler is dropped
    // while the shell still holds its handle.
    void close_window();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<PresenterLog> presented_ = std::make_shared<PresenterLog>();
};

}  // namespace velloquine_host_native_testing
