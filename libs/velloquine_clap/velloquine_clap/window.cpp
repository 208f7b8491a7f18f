#include "velloquine_clap/window.hpp"

namespace velloquine_clap::window {

base::result::Result<std::unique_ptr<EmbeddedWindow>> open_embedded(const clap_glue::abi::Window&, const WindowOptions&,
                                                                    velloquine::editor::SharedState,
                                                                    const velloquine_core::raster::RasterSpec*) {
    return base::result::failure(NO_WINDOW_LAYER);
}

}  // namespace velloquine_clap::window
