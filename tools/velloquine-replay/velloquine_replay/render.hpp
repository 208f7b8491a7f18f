#pragma once
// Frames of a bound replay: the demo faceplate drawn through the compositor and the
// toolkit's widgets from the session's display states, as the editor view draws it. After
// each step only the damage is rendered into one persistent frame: the controls the step
// touched (those bound to a changed parameter, and those whose display state changed) and
// the regions of page groups that switched page.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "velloquine_core/compositor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_replay/bind.hpp"

namespace velloquine_replay::render {

class Renderer {
public:
    // Fails for a scale that is not above 0 and at most 16.
    static base::result::Result<std::unique_ptr<Renderer>> make(const velloquine_core::layout::Layout& layout,
                                                                const velloquine_core::raster::RasterSpec& faceplate,
                                                                float scale);

    // The whole first frame, from the session's states and pages.
    const std::vector<velloquine_core::geom::PixelRect>& first(const bind::Session& session);
    // Damages what the step reports and renders only that.
    const std::vector<velloquine_core::geom::PixelRect>& step(const bind::Session& session,
                                                              const bind::StepReport& report);

    const velloquine_core::draw::Pixmap& frame() const { return target_; }

private:
    Renderer(const velloquine_core::layout::Layout& layout, const velloquine_core::raster::RasterSpec& faceplate,
             float scale);

    const velloquine_core::layout::Layout& layout_;
    velloquine_core::raster::SkinCache skins_;
    velloquine_core::raster::EmbeddedRaster faceplate_;
    velloquine_core::compositor::Compositor compositor_;
    velloquine_core::draw::Pixmap target_;
};

}  // namespace velloquine_replay::render
