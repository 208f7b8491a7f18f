#pragma once
// Shows rendered frames in the editor's child window. The window renders in software into
// its back buffer (premultiplied, cairo's byte order: B, G, R, A in memory, device pixels)
// and hands every frame here with what changed; the presenter decides what to send.

#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"

namespace velloquine_host_native::present {

class Presenter {
public:
    virtual ~Presenter() = default;
    // Presents the back buffer. `damage` lists the device rectangles drawn since the last
    // frame; `full` says every pixel must go again (after a scale change or a lost
    // frame), `partial` that the window lost some of its pixels. On an error the window
    // keeps its redraw state, so the next redraw presents again.
    virtual base::result::Status present(const velloquine_core::draw::Pixmap& buffer,
                                         std::span<const velloquine_core::geom::PixelRect> damage, bool full,
                                         bool partial) = 0;
    // The back buffer's new size in device pixels, after a scale change.
    virtual base::result::Status resize(std::uint32_t width, std::uint32_t height) = 0;
};

}  // namespace velloquine_host_native::present
