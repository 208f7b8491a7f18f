#include "velloquine/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using velloquine_core::draw::Pixmap;
using velloquine_core::draw::Rgba8;
using velloquine_core::draw::Transform;
using velloquine_core::geom::Rect;

TEST(DrawClose, HalfSizeIsAFifthOfTheShorterSideAtLeast2_5) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Rect rect;
        float d;
    } cases[] = {
        {{0, 0, 26, 26}, 5.2f},
        {{0, 0, 10, 10}, 2.5f},
        {{0, 0, 40, 20}, 4.0f},
        {{0, 0, nan, 30}, 6.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(velloquine::theme::close_half_size(c.rect), c.d);
}

// Ink along the cross's diagonal reaches its ends (half-size d plus the round cap) and no
// further; the hover tint covers the box.
TEST(DrawClose, CrossEndsAndHoverTint) {
    const velloquine::theme::Theme theme;
    for (const float s : {1.0f, 2.0f}) {
        SCOPED_TRACE(s);
        for (const bool hovered : {false, true}) {
            auto pixmap = Pixmap::make(static_cast<std::uint32_t>(40 * s), static_cast<std::uint32_t>(40 * s));
            ASSERT_TRUE(pixmap);
            velloquine::theme::draw_close(pixmap->view(), Rect{0, 0, 26, 26}, hovered, Transform::scale(s, s));
            const auto at = [&](float x, float y) {
                return pixmap->pixel(static_cast<std::uint32_t>(x * s), static_cast<std::uint32_t>(y * s));
            };
            const Rgba8 tint = velloquine_core::draw::solid_rgba8(theme.hover.colour());
            // A pixel of the box away from the cross.
            EXPECT_EQ(at(13, 2), hovered ? tint : Rgba8{});
            // Ink at both ends of the first stroke (13 +- 5.2), none a pixel and a half beyond.
            EXPECT_GT(at(8.2f, 8.2f).a, at(13, 2).a);
            EXPECT_GT(at(17.8f, 17.8f).a, at(13, 2).a);
            EXPECT_EQ(at(19.5f, 19.5f), hovered ? tint : Rgba8{});
            EXPECT_EQ(at(6.5f, 6.5f), hovered ? tint : Rgba8{});
            // And the second stroke.
            EXPECT_GT(at(17.8f, 8.2f).a, at(13, 2).a);
            EXPECT_GT(at(8.2f, 17.8f).a, at(13, 2).a);
        }
    }
}

TEST(DrawClose, HoveredCrossIsInTextOtherwiseMuted) {
    // On a 10 x 10 box the cross is 2.5 each way; read its centre on an opaque black ground.
    for (const bool hovered : {false, true}) {
        auto pixmap = Pixmap::make(20, 20);
        pixmap->fill({0, 0, 0, 1});
        velloquine::theme::Theme quiet;
        quiet.hover = {0, 0, 0, 0};  // no tint, so the cross's colour shows alone
        velloquine::theme::with(quiet, [&] {
            velloquine::theme::draw_close(pixmap->view(), Rect{0, 0, 10, 10}, hovered, Transform::scale(2, 2));
        });
        // The centre pixels are fully covered by the two strokes.
        const Rgba8 c = pixmap->pixel(9, 9);
        const Rgba8 want = hovered ? Rgba8{237, 237, 237, 255} : Rgba8{180, 180, 186, 255};
        EXPECT_NEAR(c.r, want.r, 2);
        EXPECT_NEAR(c.b, want.b, 2);
        // Ink ends by the box's corner at 2.5 + the cap.
        EXPECT_EQ(pixmap->pixel(2, 2), (Rgba8{0, 0, 0, 255}));
    }
}

}  // namespace
