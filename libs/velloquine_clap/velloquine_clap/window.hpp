#pragma once
// The seam between the shell and the platform's editor window. The shell holds an open
// window between the gui extension's set_parent and destroy, and closes one that is
// still open when the instance goes. The platform layer supplies real windows; a build
// without it answers every request to open one with a failure, and the plug-in runs
// without an editor.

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
    bool host_resizable = false;
    bool native_prompt = false;
    double scale = 1.0;  // host pixels per logical pixel
    // The host's watch over the window's fds; null when the host has no posix-fd-support.
    // The window unwatches what it watched before it closes.
    std::shared_ptr<x11::FdWatch> fds;
};

inline constexpr const char* NO_WINDOW_LAYER = "no editor window layer in this build";

// Opens the editor as a child of the host's window, over a share of the editor state and
// with the product's skin; here always the failure above.
base::result::Result<std::unique_ptr<EmbeddedWindow>> open_embedded(const clap_glue::abi::Window& parent,
                                                                    const WindowOptions& options,
                                                                    velloquine::editor::SharedState editor,
                                                                    const velloquine_core::raster::RasterSpec* skin);

}  // namespace velloquine_clap::window
