/*
 * Tests text drawing on top of the framework's lettering: the shared instances must use one face
 * and one glyph cache, and the three alignments must place text to the pixel. Each test draws into
 * a fresh pixmap, then looks at the cache count or the bytes.
 */
#include "lumintrope/lettering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "velloquine/tooltip.hpp"

namespace {

namespace draw = velloquine_core::draw;
using lumintrope::lettering::Lettering;

draw::Pixmap pixmap(std::uint32_t w, std::uint32_t h) { return std::move(draw::Pixmap::make(w, h).value()); }

TEST(Lettering, SharesTheFrameworksFaceAndGlyphCache) {
    const Lettering a = Lettering::shared();
    const Lettering b = Lettering::shared();
    const auto framework = velloquine::tooltip::Lettering::shared();
    EXPECT_EQ(&a.framework().face(), &framework.face());
    EXPECT_EQ(&b.framework().face(), &framework.face());
    const std::size_t before = framework.text().borrow()->cached();
    auto p = pixmap(60, 20);
    // The cache can only grow if these glyphs at this size are new to it, so the text and size
    // should stay unusual.
    a.draw(p.view(), "Qz#", draw::Colour{1, 1, 1, 1}, draw::Transform::scale(1.5f, 1.5f), 2, 10, 0, 9.25f);
    EXPECT_GT(framework.text().borrow()->cached(), before) << "the glyphs went into the framework's cache";
}

TEST(Lettering, AlignsByTheWidthAtTheDrawingScale) {
    const Lettering lettering = Lettering::shared();
    for (const float scale : {1.0f, 2.0f}) {
        const float size = 7.5f;
        // The width is in units before scaling, as x is, but it is measured for this scale.
        const float width = lettering.framework().width("OSC 2", size, scale);
        ASSERT_GT(width, 10.0f);
        const auto drawn = [&](float x, float align) {
            auto p = pixmap(static_cast<std::uint32_t>(80 * scale), static_cast<std::uint32_t>(20 * scale));
            lettering.draw(p.view(), "OSC 2", draw::Colour{1, 1, 1, 1}, draw::Transform::scale(scale, scale), x, 12,
                           align, size);
            return p;
        };
        auto left = drawn(10, 0);
        auto right = drawn(10 + width, 1);
        auto centred = drawn(10 + width / 2, 0.5f);
        // Without this check, three empty pixmaps would pass as equal.
        EXPECT_TRUE(std::ranges::any_of(left.bytes(), [](std::uint8_t v) { return v != 0; }));
        EXPECT_TRUE(std::ranges::equal(left.bytes(), right.bytes())) << scale;
        EXPECT_TRUE(std::ranges::equal(left.bytes(), centred.bytes())) << scale;
    }
}

}  // namespace
