/*
 * Holds a compositor, a faceplate image and one target picture together so that a replay can be
 * drawn frame by frame. Renderer::make builds them and sizes the target, first paints the whole of
 * it, and step paints damage over what earlier calls left there. A step therefore relies on first
 * having run.
 */
#include "velloquine_replay/render.hpp"

#include <string>

#include "velloquine_core/widget.hpp"

namespace velloquine_replay::render {

namespace {

using namespace velloquine_core;

// The faceplate's colour while its image is missing.
constexpr draw::Colour FALLBACK = draw::Colour::rgba8(32, 32, 36, 255);

std::vector<std::unique_ptr<widget::Widget>> widgets(const layout::Layout& layout, raster::SkinCache& skins) {
    std::vector<std::unique_ptr<widget::Widget>> out;
    out.reserve(layout.controls.size());
    for (const auto& control : layout.controls) out.push_back(widget::widget_for(control, skins));
    return out;
}

}  // namespace

// Members are built in the order the class declares them, so skins_ exists before the widgets made
// from it. The 1 x 1 target only fills its place until make knows the frame size. layout_ is a
// reference: the layout must outlive the renderer.
Renderer::Renderer(const layout::Layout& layout, const raster::RasterSpec& faceplate, float scale)
    : layout_(layout),
      faceplate_(faceplate, FALLBACK),
      compositor_(compositor::Compositor::with_widgets(layout, widgets(layout, skins_))),
      target_(std::move(*draw::Pixmap::make(1, 1))) {
    compositor_.set_scale(scale);
}

base::result::Result<std::unique_ptr<Renderer>> Renderer::make(const layout::Layout& layout,
                                                               const raster::RasterSpec& faceplate, float scale) {
    // Negating the whole range refuses nan too, since both comparisons are false for it.
    if (!(scale > 0.0f && scale <= 16.0f)) {
        return base::result::failure("not a scale above 0 and at most 16: " + std::to_string(scale));
    }
    std::unique_ptr<Renderer> r(new Renderer(layout, faceplate, scale));
    const auto [w, h] = r->compositor_.frame_size();
    auto target = draw::Pixmap::make(w, h);
    if (!target)
        return base::result::failure("a frame of " + std::to_string(w) + " x " + std::to_string(h) +
                                     " pixels cannot be made");
    r->target_ = std::move(*target);
    return r;
}

const std::vector<geom::PixelRect>& Renderer::first(const bind::Session& session) {
    // Every group's page is passed on here, because step passes on only the groups its report
    // names.
    for (std::uint16_t g = 0; g < session.shown().size(); ++g) compositor_.show_page(g, session.shown()[g]);
    compositor_.damage_all();
    return compositor_.render(target_.view(), faceplate_, session.states());
}

const std::vector<geom::PixelRect>& Renderer::step(const bind::Session& session, const bind::StepReport& report) {
    for (const std::uint16_t g : report.pages_shown) compositor_.show_page(g, session.shown()[g]);
    for (const layout::ControlId id : report.damaged) compositor_.damage_control(id);
    return compositor_.render(target_.view(), faceplate_, session.states());
}

}  // namespace velloquine_replay::render
