#include "velloquine/tooltip.hpp"

#include <gtest/gtest.h>

#include "velloquine_text/font.hpp"

namespace {

using velloquine::tooltip::Lettering;
using velloquine::tooltip::Tip;
using velloquine_core::geom::Rect;

TEST(Lettering, OneSharedInstancePerThread) {
    const Lettering a = Lettering::shared();
    const Lettering b = Lettering::shared();
    EXPECT_EQ(&a.face(), &b.face());
    EXPECT_TRUE(a.text().same(b.text()));
    EXPECT_EQ(a.face().id(), 0u);
}

// Placement in a 400 x 300 editor: below the control when it fits, else above; centred
// on the control, kept 2 px inside the right edge and never left of 2 or above 2.
TEST(Tip, PlacementKeepsTheTipInsideTheView) {
    const Lettering lettering = Lettering::shared();
    const auto metrics = lettering.face().line_metrics(11.0f);
    const float h = metrics.ascent - metrics.descent + 6.0f;
    const float w = lettering.width("Cutoff  2000 Hz", 11.0f, 1.0f) + 12.0f;
    struct Case {
        Rect anchor;
        float x;
        float y;
    };
    const Case cases[] = {
        {{100, 100, 32, 32}, 116 - w / 2, 136},          // below, centred
        {{100, 280, 16, 16}, 108 - w / 2, 280 - 4 - h},  // no room below: above
        {{390, 100, 10, 10}, 398 - w, 114},              // pulled in from the right edge
        {{0, 100, 8, 8}, 2, 112},                        // never left of 2
        {{100, 4, 10, 300}, 105 - w / 2, 2},             // neither fits: at the top
    };
    for (const Case& c : cases) {
        const Tip tip("Cutoff  2000 Hz", c.anchor, lettering, 400.0f, 300.0f, 1.0f);
        EXPECT_FLOAT_EQ(tip.rect().x, c.x) << c.anchor.x << "," << c.anchor.y;
        EXPECT_FLOAT_EQ(tip.rect().y, c.y) << c.anchor.x << "," << c.anchor.y;
        EXPECT_FLOAT_EQ(tip.rect().w, w);
        EXPECT_FLOAT_EQ(tip.rect().h, h);
        EXPECT_FLOAT_EQ(tip.origin_x(), tip.rect().x + 6.0f);
        EXPECT_FLOAT_EQ(tip.origin_y(), tip.rect().y + 3.0f + metrics.ascent);
    }
}

}  // namespace
