#pragma once
// The seam between the shell and the platform's editor window. The shell holds an open
// window between the gui extension's set_parent and destroy, and closes one that is
// still open when the instance goes. Here the window is an X11 child of the host's
// window (velloquine_host_native's X11 layer); a product may bring its own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "clap_glue/abi.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_clap/x11.hpp"
#include "velloquine_core/raster.hpp"

namespace velloquine_clap::window {

// An editor open inside the host's window. Destroying it closes it: its view timer
// stops first, then the native view closes.
class EmbeddedWindow {
public:
    virtual ~EmbeddedWindow() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void tick() = 0;
    virtual void set_zoom(float zoom) = 0;
    virtual void set_badge(std::string_view text) = 0;
    // The host's display scale changed; a window that follows the display itself ignores it.
    virtual void set_scale(double) {}
    // A file descriptor the window watches through the host is ready (read, write, error
    // flags); only windows that watch one care.
    virtual void on_fd(int, std::uint32_t) {}
};

struct WindowOptions {
    std::string title;
    float width = 0.0f;  // base size, logical pixels
    float height = 0.0f;
    float zoom = 1.0f;
    bool native_prompt = false;
    double scale = 1.0;  // host pixels per logical pixel
    // The host's watch over the window's fds; null when the host has no posix-fd-support.
    // The window unwatches what it watched before it closes.
    std::shared_ptr<x11::FdWatch> fds;
};

// Opens the editor as an X11 child of the host's window (`parent.x11`), over a share of
// the editor state, with the skin the faceplate record makes; answers the layer's or the
// editor's failure text.
base::result::Result<std::unique_ptr<EmbeddedWindow>> open_embedded(const clap_glue::abi::Window& parent,
                                                                    const WindowOptions& options,
                                                                    velloquine::editor::SharedState editor,
                                                                    const velloquine_core::raster::RasterSpec* skin);

}  // namespace velloquine_clap::window
