#include "velloquine_replay/hitmap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "velloquine_core_testing/demo_layout.hpp"

namespace {

using namespace velloquine_core;
using velloquine_core_testing::demo_control;
using velloquine_core_testing::demo_faceplate;
using velloquine_core_testing::demo_layout;

draw::Pixmap map_of(std::vector<std::uint16_t> shown, float scale) {
    auto map = velloquine_replay::hitmap::render(demo_layout(), demo_faceplate(), shown, scale);
    EXPECT_TRUE(map.ok());
    return std::move(map).value();
}

// The red channel a hit pixel gets over an untinted one, as the map mixes them.
bool tinted_as(const draw::Pixmap& map, const draw::Pixmap& plain, std::uint32_t x, std::uint32_t y,
               layout::ControlId id) {
    const draw::Colour c = velloquine_replay::hitmap::colour_of(id);
    const draw::Rgba8 below = plain.pixel(x, y);
    const draw::Rgba8 got = map.pixel(x, y);
    const auto near = [](std::uint8_t a, float want) { return std::abs(a - want) <= 1.0f; };
    return near(got.r, 0.3f * below.r + 0.7f * c.r * 255.0f) && near(got.g, 0.3f * below.g + 0.7f * c.g * 255.0f) &&
           near(got.b, 0.3f * below.b + 0.7f * c.b * 255.0f);
}

TEST(Hitmap, TintsWhatThePointerReaches) {
    // The same map with nothing to hit: a layout without controls over the same pages.
    const layout::Layout bare{{}, demo_layout().page_groups, demo_layout().size};
    for (const std::vector<std::uint16_t>& shown :
         {std::vector<std::uint16_t>{0, 0}, std::vector<std::uint16_t>{3, 1}}) {
        const draw::Pixmap map = map_of(shown, 1.0f);
        auto plain = velloquine_replay::hitmap::render(bare, demo_faceplate(), shown, 1.0f);
        ASSERT_TRUE(plain.ok());
        ASSERT_EQ(map.width(), 1120u);
        ASSERT_EQ(map.height(), 570u);

        // Scope alone: untouched. The knob under the scope: its own tint.
        EXPECT_EQ(map.pixel(600, 100), plain.value().pixel(600, 100));
        EXPECT_TRUE(tinted_as(map, plain.value(), 725, 155, demo_control("scope_gain")));
        // Meters are transparent too.
        EXPECT_EQ(map.pixel(725, 225), plain.value().pixel(725, 225));
        // Only the shown page's control is there, and the page background is the shown one.
        const bool first = shown[0] == 0;
        EXPECT_TRUE(tinted_as(map, plain.value(), 490, 500, demo_control(first ? "chorus_a" : "drive_a")));
        EXPECT_TRUE(tinted_as(map, plain.value(), 1000, 300, demo_control(first ? "osc1_shape" : "osc2_shape")));
        // Right and bottom edges are outside: the pixel just past filter_cutoff (20, 54, 52, 52).
        EXPECT_TRUE(tinted_as(map, plain.value(), 71, 105, demo_control("filter_cutoff")));
        EXPECT_EQ(map.pixel(72, 90), plain.value().pixel(72, 90));
        EXPECT_EQ(map.pixel(40, 106), plain.value().pixel(40, 106));
    }
}

TEST(Hitmap, SizeFollowsTheScaleAndBadScalesAreRefused) {
    const draw::Pixmap map = map_of({}, 1.5f);
    EXPECT_EQ(map.width(), 1680u);
    EXPECT_EQ(map.height(), 855u);
    // Hit areas scale too: filter_cutoff (y 54 to 106) ends between device rows 158 and 159.
    const draw::Rgba8 inside = map.pixel(77, 158);   // (51.6, 105.7) logical: inside
    const draw::Rgba8 outside = map.pixel(77, 159);  // (51.6, 106.3): below it
    EXPECT_NE(inside, outside);
    for (const float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1000.0f}) {
        EXPECT_FALSE(velloquine_replay::hitmap::render(demo_layout(), demo_faceplate(), {}, scale).ok()) << scale;
    }
}

}  // namespace
