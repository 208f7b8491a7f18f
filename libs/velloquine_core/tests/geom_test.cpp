#include "velloquine_core/geom.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using velloquine_core::geom::PixelRect;
using velloquine_core::geom::Rect;

struct PhysicalCase {
    Rect rect;
    float scale;
    PixelRect expected;
};

TEST(Geom, ToPhysicalFloorsTheOriginAndCeilsTheFarEdge) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PhysicalCase cases[] = {
        {{0.5f, 0.5f, 1.0f, 1.0f}, 1.5f, {0, 0, 3, 3}},
        {{0.5f, 0.5f, 1.0f, 1.0f}, 2.0f, {1, 1, 2, 2}},
        // Negative width: an empty rectangle rather than a huge one.
        {{10.0f, 10.0f, -5.0f, 3.0f}, 1.0f, {10, 10, 0, 3}},
        {{772.0f, 54.0f, 342.0f, 290.0f}, 1.5f, {1158, 81, 513, 435}},
        {{448.0f, 460.0f, 456.0f, 104.0f}, 0.75f, {336, 345, 342, 78}},
        // NaN converts to 0; beyond the i32 range saturates.
        {{nan, 2.0f, 4.0f, 4.0f}, 1.0f, {0, 2, 0, 4}},
        {{3e9f, 0.0f, 1.0f, 1.0f}, 1.0f, {2147483647, 0, 0, 1}},
        // Saturated far edge minus a very negative origin wraps in 32 bits, then is
        // held at 0 instead of becoming a giant width.
        {{-3e9f, 0.0f, 6e9f, 1.0f}, 1.0f, {-2147483647 - 1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rect.to_physical(c.scale), c.expected)
            << c.rect.x << "," << c.rect.y << "," << c.rect.w << "," << c.rect.h << " @" << c.scale;
    }
}

TEST(Geom, ContainsTakesTheLeftAndTopEdgesAndNoNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rect r{10.0f, 20.0f, 30.0f, 40.0f};
    const struct {
        float x;
        float y;
        bool in;
    } cases[] = {
        {10.0f, 20.0f, true},   {25.0f, 40.0f, true},  {39.99f, 59.99f, true},
        {40.0f, 30.0f, false},  {20.0f, 60.0f, false}, {9.99f, 30.0f, false},
        {20.0f, 19.99f, false}, {nan, 30.0f, false},   {20.0f, nan, false},
    };
    for (const auto& c : cases) EXPECT_EQ(r.contains(c.x, c.y), c.in) << c.x << "," << c.y;
    // Side by side, a point on the shared edge belongs to the right-hand one only.
    const Rect right{40.0f, 20.0f, 10.0f, 40.0f};
    EXPECT_FALSE(r.contains(40.0f, 30.0f));
    EXPECT_TRUE(right.contains(40.0f, 30.0f));
    EXPECT_FALSE((Rect{0.0f, 0.0f, 0.0f, 5.0f}.contains(0.0f, 1.0f))) << "an empty rectangle holds nothing";
}

TEST(Geom, RelationsTreatSharedEdgesAsApart) {
    const PixelRect a{0, 0, 10, 10};
    const PixelRect b{10, 0, 5, 5};
    EXPECT_FALSE(a.meets(b));
    EXPECT_TRUE(a.intersection(b).empty());
    EXPECT_TRUE(a.inside(a));
    EXPECT_EQ(a.bounding_box(b), (PixelRect{0, 0, 15, 10}));

    const PixelRect c{5, 5, 10, 10};
    EXPECT_TRUE(a.meets(c));
    EXPECT_EQ(a.intersection(c), (PixelRect{5, 5, 5, 5}));
    EXPECT_FALSE(c.inside(a));
    EXPECT_TRUE((PixelRect{2, 2, 3, 3}).inside(a));

    const PixelRect empty{3, 3, 0, 4};
    EXPECT_FALSE(empty.meets(a));
    EXPECT_FALSE(empty.inside(a));
}

TEST(Geom, ClipToFrame) {
    EXPECT_EQ((PixelRect{-5, -5, 10, 10}).clip_to(100, 50), (PixelRect{0, 0, 5, 5}));
    EXPECT_EQ((PixelRect{90, 40, 20, 20}).clip_to(100, 50), (PixelRect{90, 40, 10, 10}));
    EXPECT_TRUE((PixelRect{120, 0, 5, 5}).clip_to(100, 50).empty());
    // Far edges near the top of the i32 range must not overflow.
    EXPECT_EQ((PixelRect{2147483600, 0, 4000000000u, 1}).clip_to(100, 50).w, 0u);
}

}  // namespace
