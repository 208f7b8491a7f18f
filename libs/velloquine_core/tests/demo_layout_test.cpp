/*
 * Checks the fixture layout that demo_layout() returns against fixed numbers: canvas size, control
 * counts per kind, skins, pages, tabs, radio groups and stacking. The tests read the same layout
 * and rely on one rule, checked in the first of them: a control's id is its index in
 * layout.controls. The rectangle helpers below serve the containment and overlap checks, and the
 * page helper keeps controls of alternative pages from counting as a clash.
 */
#include "velloquine_core_testing/demo_layout.hpp"

#include <gtest/gtest.h>

#include <map>

#include "base/error.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace {

using namespace velloquine_core::layout;
using velloquine_core::geom::Rect;
using velloquine_core_testing::demo_control;
using velloquine_core_testing::demo_layout;

// Shared edges count as inside, so a control may sit flush against the border of its region.
bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The comparisons are strict, so rectangles that merely touch do not overlap: x 0 to 10 and x 10
// to 20 share no area.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Two controls can be on screen together unless they sit on different pages of one group.
bool shown_together(const ControlSpec& a, const ControlSpec& b) {
    // The page comparison comes last because a page number means something only within one group;
    // the null tests first keep the dereferences valid.
    return !a.page || !b.page || a.page->group != b.page->group || a.page->page == b.page->page;
}

TEST(DemoLayout, HasTheProductsMixOfControls) {
    const Layout& layout = demo_layout();
    EXPECT_EQ(layout.size, (std::array<float, 2>{1120, 570}));
    ASSERT_EQ(layout.controls.size(), 118u);

    std::map<KindCode, int> kinds;
    std::map<float, int> knob_sizes;
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        const ControlSpec& c = layout.controls[i];
        // Other lookups index layout.controls with an id, so a gap or a reordering here would make
        // them read the wrong control.
        EXPECT_EQ(c.id, i) << c.name;
        EXPECT_TRUE(inside(c.rect, {0, 0, 1120, 570})) << c.name;
        ++kinds[c.kind.code];
        if (c.kind.code == KindCode::Knob) {
            EXPECT_EQ(c.rect.w, c.rect.h) << c.name;
            ++knob_sizes[c.rect.w];
            // Each knob wears the fixture skin of its own size.
            EXPECT_EQ(c.skin, &velloquine_core_testing::knob(static_cast<std::uint32_t>(c.rect.w))) << c.name;
        } else if (c.kind.code == KindCode::Fader) {
            EXPECT_EQ(c.skin, &velloquine_core_testing::fader(3)) << c.name;
            EXPECT_EQ(c.rect.w, 18.0f);
            EXPECT_EQ(c.rect.h, 62.0f);
        } else {
            EXPECT_EQ(c.skin, nullptr) << c.name;
        }
    }
    // The counts add up to the 118 controls asserted above, and the 59 knobs split into 20, 20 and
    // 19 by size below.
    const std::map<KindCode, int> expected = {
        {KindCode::Knob, 59},   {KindCode::Fader, 8},    {KindCode::Selector, 1}, {KindCode::Toggle, 1},
        {KindCode::Button, 19}, {KindCode::Dropdown, 1}, {KindCode::Preset, 1},   {KindCode::Action, 7},
        {KindCode::Scope, 1},   {KindCode::Meter, 2},    {KindCode::Canvas, 4},   {KindCode::Radio, 8},
        {KindCode::Tab, 6},
    };
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(knob_sizes, (std::map<float, int>{{24.0f, 20}, {32.0f, 20}, {52.0f, 19}}));
}

TEST(DemoLayout, PageGroupsTabsAndRadioGroups) {
    const Layout& layout = demo_layout();
    ASSERT_EQ(layout.page_groups.size(), 2u);
    EXPECT_EQ(layout.page_group("fx"), velloquine_core_testing::DEMO_FX_GROUP);
    EXPECT_EQ(layout.page_group("osc"), velloquine_core_testing::DEMO_OSC_GROUP);
    EXPECT_EQ(layout.page_groups[0].region, (Rect{448, 460, 456, 104}));
    EXPECT_EQ(layout.page_groups[1].region, (Rect{772, 54, 342, 290}));
    EXPECT_EQ(layout.page_groups[0].pages.size(), 4u);
    EXPECT_EQ(layout.page_groups[1].pages.size(), 2u);
    for (const PageGroup& group : layout.page_groups) {
        for (const auto& page : group.pages) {
            EXPECT_EQ(page.size, (std::array<float, 2>{1120, 570}));
            EXPECT_EQ(page.variants.size(), 3u);  // the fixture pages at 1, 1.5 and 2
        }
    }

    // Tab p must select page p. The size assertion also ties the two groups' 4 and 2 pages to the
    // 6 tabs counted by kind.
    for (std::uint16_t g = 0; g < 2; ++g) {
        const auto tabs = layout.tabs(g);
        ASSERT_EQ(tabs.size(), layout.page_groups[g].pages.size());
        for (std::uint16_t p = 0; p < tabs.size(); ++p) EXPECT_EQ(tabs[p]->kind.option, p);
    }
    EXPECT_EQ(layout.radio_group("voices").size(), 4u);
    EXPECT_EQ(layout.radio_group("glide_mode").size(), 4u);

    // Every page of every group holds controls, and they lie inside the group's region.
    std::map<std::pair<std::uint16_t, std::uint16_t>, int> on_page;
    for (const ControlSpec& c : layout.controls) {
        if (!c.page) continue;
        // This has to stop the test on failure, since the next lines index page_groups with the
        // value.
        ASSERT_LT(c.page->group, layout.page_groups.size()) << c.name;
        EXPECT_LT(c.page->page, layout.page_groups[c.page->group].pages.size()) << c.name;
        EXPECT_TRUE(inside(c.rect, layout.page_groups[c.page->group].region)) << c.name;
        ++on_page[{c.page->group, c.page->page}];
    }
    // Six distinct keys are the 4 pages of the first group plus the 2 of the second; a page
    // without controls would add no key.
    EXPECT_EQ(on_page.size(), 6u);
}

TEST(DemoLayout, OnlyTheScopeAndMetersLieOverOtherControls) {
    const Layout& layout = demo_layout();
    for (const ControlSpec& a : layout.controls) {
        for (const ControlSpec& b : layout.controls) {
            // Skipping a.id >= b.id visits each pair once and makes b the later control, so the
            // passive one must be the one with the higher id.
            if (a.id >= b.id || !overlap(a.rect, b.rect) || !shown_together(a, b)) continue;
            const bool passive = b.kind.code == KindCode::Scope || b.kind.code == KindCode::Meter;
            EXPECT_TRUE(passive) << a.name << " overlaps " << b.name;
        }
    }
    // The scope's knob lies below it, and a press there reaches the knob.
    const ControlSpec& knob = layout.controls[demo_control("scope_gain")];
    const ControlSpec& scope = layout.controls[demo_control("scope")];
    EXPECT_LT(knob.id, scope.id);
    EXPECT_TRUE(inside(knob.rect, scope.rect));
    // The point lies one unit inside the knob's corner and so inside the scope too, yet the hit
    // must be the knob despite its lower id.
    EXPECT_EQ(layout.hit_test_shown({}, knob.rect.x + 1, knob.rect.y + 1), knob.id);
    EXPECT_THROW(demo_control("no_such_control"), base::error::ProgramError);
}

}  // namespace
