/*
 * Wraps the native layer's embedded editor behind the shell's EmbeddedWindow interface.
 * open_embedded first turns the skin record into a raster, then makes an X11 layer around the
 * host's fd watch, translates the options and asks the native layer to open the editor inside the
 * parent window. The opened editor moves into an X11Window, which owns it and forwards each call
 * unchanged. A null skin stops at a check before anything is opened; a failed open comes back as a
 * Result.
 */
#include "velloquine_clap/window.hpp"

#include <utility>

#include "base/error.hpp"
#include "velloquine/plugin_ui.hpp"
#include "velloquine_host_native/window.hpp"
#include "velloquine_host_native/x11.hpp"

namespace velloquine_clap::window {

namespace {

namespace native = velloquine_host_native;

class X11Window final : public EmbeddedWindow {
public:
    explicit X11Window(native::window::EmbeddedEditor editor) : editor_(std::move(editor)) {}

    void show() override { editor_.show(); }
    void hide() override { editor_.hide(); }
    void tick() override { editor_.tick(); }
    void set_zoom(float zoom) override { editor_.set_zoom(zoom); }
    void set_badge(std::string_view text) override { editor_.set_badge(text); }
    void set_scale(double scale) override { editor_.set_scale(scale); }
    void on_fd(int fd, std::uint32_t flags) override { editor_.on_fd(fd, flags); }

private:
    native::window::EmbeddedEditor editor_;
};

}  // namespace

base::result::Result<std::unique_ptr<EmbeddedWindow>> open_embedded(const clap_glue::abi::Window& parent,
                                                                    const WindowOptions& options,
                                                                    velloquine::editor::SharedState editor,
                                                                    const velloquine_core::raster::RasterSpec* skin) {
    // What PluginUi::raster() builds, from the record the shell hands over.
    base::error::check(skin != nullptr, "the plug-in definition has no faceplate record");
    auto raster =
        std::make_unique<velloquine_core::raster::EmbeddedRaster>(*skin, velloquine::plugin_ui::FACEPLATE_FALLBACK);
    native::x11::Layer layer({.fds = options.fds, .display = {}, .present = {}});
    // Fields are named after the native struct, so base_width and base_height take the unzoomed
    // size while zoom travels separately. The zoom keys are off whatever the caller passes,
    // because WindowOptions has no field for them.
    const native::window::EmbedOptions embed{
        .title = options.title,
        .base_width = options.width,
        .base_height = options.height,
        .zoom = options.zoom,
        .zoom_keys = false,
        .native_prompt = options.native_prompt,
        .scale = options.scale,
    };
    // Both editor and raster are moved from here and must not be used afterwards.
    auto opened = native::window::open_embedded(layer, parent.x11, embed, std::move(editor), std::move(raster));
    if (!opened) return base::result::failure(opened.message());
    return std::unique_ptr<EmbeddedWindow>(std::make_unique<X11Window>(std::move(opened).value()));
}

}  // namespace velloquine_clap::window
