#include "velloquine_clap/gui.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <string>

namespace {

using namespace velloquine_clap::gui;

constexpr BaseSize BASE{1120.0f, 570.0f};

TEST(GuiSize, EachZoomStepGivesBaseTimesZoomRoundedHalfAway) {
    const struct {
        float zoom;
        Size size;
    } cases[] = {{0.75f, {840, 428}}, {1.0f, {1120, 570}}, {1.25f, {1400, 713}}, {1.5f, {1680, 855}}, {2.0f, {2240, 1140}}};
    for (const auto& c : cases) EXPECT_EQ(size_at(BASE, c.zoom), c.size) << c.zoom;
    // Sizes beyond u32 stay at its largest value; a NaN zoom gives nothing.
    EXPECT_EQ(size_at(BASE, 1e30f), (Size{0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(size_at(BASE, std::numeric_limits<float>::quiet_NaN()), (Size{0, 0}));
}

TEST(GuiSize, ProposedSizesSnapToTheStepThatFitsBest) {
    const struct {
        std::uint32_t width, height;
        double scale;
        Snapped snapped;
    } cases[] = {
        {1500, 800, 1.0, {1.25f, {1400, 713}}},
        {560, 285, 1.0, {0.75f, {840, 428}}},
        {4000, 3000, 1.0, {2.0f, {2240, 1140}}},
        {0, 0, 1.0, {0.75f, {840, 428}}},
        {1120, 570, 1.0, {1.0f, {1120, 570}}},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1.0, {2.0f, {2240, 1140}}},
        {2240, 1140, 2.0, {1.0f, {2240, 1140}}},  // the size is in host pixels at that scale
        {1500, 800, 0.0, {1.0f, {0, 0}}},         // no usable scale: the ratio is not finite
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snap(c.width, c.height, BASE, c.scale), c.snapped) << c.width << " x " << c.height << " @" << c.scale;
    }
}

TEST(GuiSize, HintsKeepTheBaseAspectAndOnlyEmbeddedCocoaIsOffered) {
    const auto hints = resize_hints(BASE);
    EXPECT_TRUE(hints.can_resize_horizontally);
    EXPECT_TRUE(hints.can_resize_vertically);
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1120u);
    EXPECT_EQ(hints.aspect_ratio_height, 570u);

    EXPECT_TRUE(is_api_supported("cocoa", false));
    EXPECT_FALSE(is_api_supported("cocoa", true));
    EXPECT_FALSE(is_api_supported("x11", false));
    EXPECT_FALSE(is_api_supported("Cocoa", false));
    EXPECT_FALSE(is_api_supported("cocoa ", false));
    EXPECT_FALSE(is_api_supported(nullptr, false));
}

TEST(GuiBadge, NamesVersionRevisionAndTime) {
    EXPECT_EQ(badge("0.1.7", "0a1b2c3", "09:05"), "v0.1.7 0a1b2c3 09:05");
    // This build's own: "v0.1.7 " then seven lowercase hex digits, a space and HH:MM.
    const std::string built = build_badge("0.1.7");
    ASSERT_EQ(built.size(), 20u) << built;
    EXPECT_EQ(built.substr(0, 7), "v0.1.7 ") << built;
    for (std::size_t i = 7; i < 14; ++i) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(built[i])) || (built[i] >= 'a' && built[i] <= 'f')) << built;
    }
    EXPECT_EQ(built[14], ' ');
    EXPECT_EQ(built[17], ':');
    for (std::size_t i : {15u, 16u, 18u, 19u}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(built[i]))) << built;
}

}  // namespace
