// The faceplate's sprite controls drawn by the toolkit's widgets from the real artwork: no
// pixel outside a control's device rectangle, frames landing byte for byte at the native
// scales, and the preview frames a person looks at.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lumintrope/faceplate.hpp"
#include "velloquine_core/compositor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_core/widget.hpp"

namespace {

namespace draw = velloquine_core::draw;
namespace faceplate = lumintrope::faceplate;
using velloquine_core::geom::PixelRect;
using velloquine_core::layout::ControlSpec;
using velloquine_core::layout::KindCode;
using velloquine_core::widget::ControlState;

constexpr std::array<float, 5> ZOOMS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

std::vector<float> values_for(const ControlSpec& c) {
    if (c.kind.code != KindCode::Fader) return {0.0f, 0.5f, 1.0f};
    std::vector<float> all;
    for (int k = 0; k <= 64; ++k) all.push_back(static_cast<float>(k) / 64.0f);
    return all;
}

// A control drawn alone onto a transparent pixmap that reaches half its size past each
// edge. The pixmap's origin is a whole device pixel, so the control keeps its fractional
// position on the device grid.
struct Stage {
    PixelRect control;
    std::uint32_t margin = 0;
    draw::Pixmap pixmap;
    draw::Transform transform;

    Stage(const ControlSpec& c, float zoom)
        : control(c.rect.to_physical(zoom)),
          margin(static_cast<std::uint32_t>(std::ceil(std::max(c.rect.w, c.rect.h) / 2.0f * zoom))),
          pixmap(std::move(*draw::Pixmap::make(control.w + 2 * margin, control.h + 2 * margin))),
          transform(draw::Transform::translate(static_cast<float>(margin) - static_cast<float>(control.x),
                                               static_cast<float>(margin) - static_cast<float>(control.y)) *
                    draw::Transform::scale(zoom, zoom)) {}

    void clear() { std::fill(pixmap.bytes().begin(), pixmap.bytes().end(), std::uint8_t{0}); }

    // Painted pixels outside and inside the control's device rectangle.
    std::pair<std::size_t, std::size_t> painted() const {
        std::size_t out = 0, in = 0;
        for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
            for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
                if (pixmap.pixel(x, y).a == 0) continue;
                const bool inside = x >= margin && x < margin + control.w && y >= margin && y < margin + control.h;
                ++(inside ? in : out);
            }
        }
        return {out, in};
    }
};

TEST(FaceplateWidgets, SpritesDrawNothingOutsideTheirControl) {
    velloquine_core::raster::SkinCache cache;
    std::vector<std::unique_ptr<velloquine_core::widget::Widget>> widgets;
    for (const auto& c : faceplate::CONTROLS) widgets.push_back(velloquine_core::widget::widget_for(c, cache));
    // Zoom by zoom, so each skin's images are made once per zoom.
    for (const float zoom : ZOOMS) {
        for (const auto& c : faceplate::CONTROLS) {
            if (c.skin == nullptr) continue;
            Stage stage(c, zoom);
            for (const float value : values_for(c)) {
                stage.clear();
                ControlState state;
                state.value = value;
                state.selected = value >= 0.5f;
                widgets[c.id]->draw(stage.pixmap.view(), c.rect, stage.transform, state);
                const auto [out, in] = stage.painted();
                EXPECT_EQ(out, 0u) << c.name << " at zoom " << zoom << ", value " << value;
                EXPECT_GT(in, 0u) << c.name << " at zoom " << zoom << ", value " << value;
            }
        }
    }
}

// At the native scales a still frame is copied, not resampled: the key's off frame and the
// part of the fader's track above its cap land on the device grid exactly.
TEST(FaceplateWidgets, StillFramesLandByteForByteAtTheNativeScales) {
    const ControlSpec& amp_attack = faceplate::CONTROLS[22];
    ASSERT_EQ(amp_attack.name, "amp_attack");
    EXPECT_EQ(amp_attack.rect.to_physical(1.5f).x, 34);
    EXPECT_EQ(amp_attack.rect.to_physical(1.5f).y, 558);
    velloquine_core::raster::SkinCache cache;
    for (const float zoom : {1.0f, 1.5f, 2.0f}) {
        for (const auto& c : faceplate::CONTROLS) {
            if (c.skin == nullptr || c.kind.code == KindCode::Knob) continue;
            auto widget = velloquine_core::widget::widget_for(c, cache);
            Stage stage(c, zoom);
            widget->draw(stage.pixmap.view(), c.rect, stage.transform, ControlState{});
            auto frame = draw::decode_png(c.skin->frames[0].variants[zoom == 1.0f ? 0 : zoom == 1.5f ? 1 : 2].bytes);
            ASSERT_TRUE(frame.ok());
            // A fader at 0 has its cap at the bottom; above the cap's top only the track shows.
            const std::uint32_t rows = c.kind.code == KindCode::Fader
                                           ? static_cast<std::uint32_t>(std::floor((c.rect.h - 10.8f) * zoom))
                                           : frame.value().height();
            std::size_t differ = 0;
            for (std::uint32_t y = 0; y < rows; ++y) {
                for (std::uint32_t x = 0; x < frame.value().width(); ++x) {
                    differ += stage.pixmap.pixel(stage.margin + x, stage.margin + y) != frame.value().pixel(x, y);
                }
            }
            EXPECT_EQ(differ, 0u) << c.name << " at " << zoom;
        }
    }
}

// preview-<zoom>.png beside the generated artwork: the whole faceplate through the
// compositor, knobs across their range, keys alternately lit, faders at several heights and
// a different page of each group at each zoom.
TEST(FaceplateWidgets, PreviewFrames) {
    for (std::size_t z = 0; z < ZOOMS.size(); ++z) {
        const float zoom = ZOOMS[z];
        velloquine_core::raster::SkinCache cache;
        std::vector<std::unique_ptr<velloquine_core::widget::Widget>> widgets;
        for (const auto& c : faceplate::CONTROLS) widgets.push_back(velloquine_core::widget::widget_for(c, cache));
        auto compositor = velloquine_core::compositor::Compositor::with_widgets(faceplate::LAYOUT, std::move(widgets));
        compositor.set_scale(zoom);
        const auto fx_page = static_cast<std::uint16_t>(z % 4);
        const auto osc_page = static_cast<std::uint16_t>(z % 2);
        compositor.show_page(0, fx_page);
        compositor.show_page(1, osc_page);
        std::vector<ControlState> states(faceplate::CONTROLS.size());
        for (const auto& c : faceplate::CONTROLS) {
            ControlState& s = states[c.id];
            switch (c.kind.code) {
                case KindCode::Knob: s.value = std::fmod(static_cast<float>(c.id) * 0.173f, 1.0f); break;
                case KindCode::Fader: s.value = static_cast<float>(c.id % 5) / 4.0f; break;
                case KindCode::Tab: s.selected = c.kind.option == (c.kind.group == "fx" ? fx_page : osc_page); break;
                default: s.value = (c.id + z) % 2 == 0 ? 1.0f : 0.0f; break;
            }
        }
        velloquine_core::raster::EmbeddedRaster source(faceplate::FACEPLATE, {0.5f, 0.0f, 0.5f, 1.0f});
        const auto [w, h] = compositor.frame_size();
        auto frame = draw::Pixmap::make(w, h);
        ASSERT_TRUE(frame);
        compositor.render(frame->view(), source, states);
        char name[64];
        std::snprintf(name, sizeof name, "/preview-%g.png", static_cast<double>(zoom));
        const auto written = draw::write_png(*frame, std::string(LUMINTROPE_PREVIEW_DIR) + name);
        EXPECT_TRUE(written.ok()) << written.message();
    }
}

}  // namespace
