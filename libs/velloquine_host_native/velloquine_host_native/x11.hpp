#pragma once
// The X11 window layer, over XCB alone: Xlib's error handlers are process-wide and its
// I/O error handler ends the process, which is the host's. Each window has its own
// connection, so a host's own X use and ours never share state.
//
// The window is a child of the host's window at (0, 0), at the device size of its
// logical size × backing scale, with its own colormap and no background (the server
// never paints over a frame). Nothing runs on its own: the window works when the host
// reports one of its fds ready (the connection's and the view timer's timerfd, watched
// through an FdWatch) or when the host timer drains it. Redraw requests are a flag,
// served once after each batch of events, timer callback or host tick.

#include <cstdint>
#include <memory>
#include <string>

#include "velloquine_host_native/layer.hpp"
#include "velloquine_host_native/present/x11.hpp"

namespace velloquine_host_native::x11 {

inline constexpr const char* NO_SERVER = "cannot connect to the X server";
inline constexpr const char* NO_VISUAL = "the X server offers no 24-bit true-colour visual";
inline constexpr const char* CLOSED = "the editor window is closed";

// "could not create the editor window (X error {code})"
std::string create_error(int code);

// The host's watch over a window's fds, for reading; ready ones come back through
// NativeWindow::on_fd.
class FdWatch {
public:
    virtual ~FdWatch() = default;
    // True when the host took the fd.
    virtual bool watch(int fd) = 0;
    // Nothing for an fd not watched.
    virtual void unwatch(int fd) = 0;
};

struct LayerOptions {
    // Null: nothing watches the fds and the host timer drives the window.
    std::shared_ptr<FdWatch> fds;
    // Empty: $DISPLAY.
    std::string display;
    present::x11::Options present;
};

class Layer final : public layer::WindowLayer {
public:
    explicit Layer(LayerOptions options) : options_(std::move(options)) {}

    base::result::Result<std::unique_ptr<layer::NativeWindow>> open(layer::ParentId parent,
                                                                    const layer::WindowSettings& settings,
                                                                    const layer::Builder& builder) override;

private:
    LayerOptions options_;
};

// The device size of a logical size at a backing scale, at least 1 × 1.
std::uint32_t device_pixels(double logical, double scale);

}  // namespace velloquine_host_native::x11
