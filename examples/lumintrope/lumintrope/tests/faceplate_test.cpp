/*
 * Checks the constant tables that describe a faceplate 1120 by 570 units in size: its controls,
 * the skins they draw with and the two groups of pages. The tests tie the tables to one another,
 * since a control's id is its index in CONTROLS, its page reference indexes PAGES, and its skin
 * pointer leads to a frame of the same size as its rectangle. The three helpers below carry the
 * geometry rules for the tests at the end, which go through the whole table and not just samples.
 */
#include "lumintrope/faceplate.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <map>
#include <set>
#include <string>

namespace {

namespace faceplate = lumintrope::faceplate;
using velloquine_core::geom::Rect;
using velloquine_core::layout::ControlSpec;
using velloquine_core::layout::KindCode;
using velloquine_core::layout::PageRef;

// The comparisons are strict, so rectangles that only touch do not overlap: one at x 456 with
// width 54 ends at 510, and a neighbour may start at 510.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The bounds are inclusive here, so a control may lie flush with the edge of its region.
bool inside(const Rect& a, const Rect& region) {
    return a.x >= region.x && a.y >= region.y && a.x + a.w <= region.x + region.w && a.y + a.h <= region.y + region.h;
}

// Two controls can be on screen at once unless they belong to different pages of one group.
bool shown_together(const ControlSpec& a, const ControlSpec& b) {
    // A control without a page is shown with everything. Pages are exclusive only within a group,
    // so page 2 of group 0 and page 1 of group 1 can be visible together, while pages 1 and 2 of
    // group 0 cannot.
    return !(a.page && b.page && a.page->group == b.page->group && a.page->page != b.page->page);
}

TEST(Faceplate, ControlsAreNumberedInOrderWithUniqueNames) {
    ASSERT_EQ(faceplate::CONTROLS.size(), 115u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < faceplate::CONTROLS.size(); ++i) {
        // The other tests look controls up by id as an index, so inserting a row means renumbering
        // those after it.
        EXPECT_EQ(faceplate::CONTROLS[i].id, i);
        EXPECT_TRUE(names.insert(faceplate::CONTROLS[i].name).second) << faceplate::CONTROLS[i].name;
    }
    // The pointers are compared to show that the layout views the CONTROLS array itself and holds
    // no second copy that could drift from it.
    EXPECT_EQ(faceplate::LAYOUT.controls.data(), faceplate::CONTROLS.data());
    EXPECT_EQ(faceplate::LAYOUT.controls.size(), 115u);
    EXPECT_EQ(faceplate::LAYOUT.page_groups.size(), 2u);
    EXPECT_EQ(faceplate::LAYOUT.size, (std::array<float, 2>{1120.0f, 570.0f}));
}

TEST(Faceplate, CountsByKind) {
    std::map<KindCode, int> counts;
    // A missing key starts at zero, and the maps are compared whole, so a kind that is absent from
    // either side fails too. The expected counts add up to the 115 controls.
    for (const auto& c : faceplate::CONTROLS) ++counts[c.kind.code];
    const std::map<KindCode, int> expected{
        {KindCode::Knob, 59},  {KindCode::Button, 19}, {KindCode::Fader, 8},  {KindCode::Radio, 8},
        {KindCode::Action, 7}, {KindCode::Tab, 6},     {KindCode::Canvas, 4}, {KindCode::Meter, 2},
        {KindCode::Preset, 1}, {KindCode::Scope, 1},
    };
    EXPECT_EQ(counts, expected);
}

// Rows spread over the table, every field compared.
TEST(Faceplate, SampleRows) {
    struct Row {
        std::size_t id;
        std::string_view name;
        KindCode kind;
        Rect rect;
        // Compared by address: the row must point at this very skin object, not at one with equal
        // contents.
        const velloquine_core::raster::SkinSpec* skin;
        std::string_view group;
        std::uint16_t option;
        // The group comes first, then the page, so {0, 2} is page 2 of the first group. An empty
        // value marks a control that belongs to no page.
        std::optional<PageRef> page;
    };
    // clang-format off
    const Row rows[] = {
        {0, "program", KindCode::Preset, {302, 19, 246, 18}, nullptr, "", 0, std::nullopt},
        {20, "editor", KindCode::Canvas, {22, 100, 728, 230}, nullptr, "", 0, std::nullopt},
        {57, "fx_0", KindCode::Tab, {456, 468, 54, 19}, &faceplate::skins::KEY_54X19, "fx", 0, std::nullopt},
        {84, "delay_sync", KindCode::Button, {764, 491, 50, 17}, &faceplate::skins::KEY_50X17, "", 0, PageRef{0, 2}},
        {114, "osc_2_morph_spread", KindCode::Knob, {1060, 188, 32, 32}, &faceplate::skins::KNOB_32, "", 0,
         PageRef{1, 1}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const ControlSpec& c = faceplate::CONTROLS[row.id];
        EXPECT_EQ(c.name, row.name);
        EXPECT_EQ(c.kind.code, row.kind);
        EXPECT_EQ(c.rect, row.rect);
        EXPECT_EQ(c.skin, row.skin);
        EXPECT_EQ(c.kind.group, row.group);
        EXPECT_EQ(c.kind.option, row.option);
        EXPECT_EQ(c.page, row.page);
    }
    // Radio keys carry their group and position.
    EXPECT_EQ(faceplate::CONTROLS[27].kind, velloquine_core::layout::ControlKind::radio("amp_shape", 1));
    EXPECT_EQ(faceplate::CONTROLS[50].kind, velloquine_core::layout::ControlKind::radio("mode", 1));
}

TEST(Faceplate, PageGroupsAndTheirTabs) {
    ASSERT_EQ(faceplate::PAGES.size(), 2u);
    EXPECT_EQ(faceplate::PAGES[0].name, "fx");
    EXPECT_EQ(faceplate::PAGES[0].region, (Rect{448, 460, 456, 104}));
    EXPECT_EQ(faceplate::PAGES[0].pages.size(), 4u);
    EXPECT_EQ(faceplate::PAGES[1].name, "osc");
    EXPECT_EQ(faceplate::PAGES[1].region, (Rect{772, 54, 342, 290}));
    EXPECT_EQ(faceplate::PAGES[1].pages.size(), 2u);
    for (const auto& group : faceplate::PAGES) {
        for (const auto& page : group.pages) EXPECT_EQ(page.size, (std::array<float, 2>{1120.0f, 570.0f}));
    }
    EXPECT_EQ(faceplate::FACEPLATE.size, (std::array<float, 2>{1120.0f, 570.0f}));
    // The position of a group in PAGES is the number that tabs() takes and that the controls' page
    // references hold.
    EXPECT_EQ(faceplate::LAYOUT.page_group("osc"), std::optional<std::uint16_t>(1));
    const auto fx_tabs = faceplate::LAYOUT.tabs(0);
    ASSERT_EQ(fx_tabs.size(), 4u);
    // The four tabs sit in consecutive rows, ids 57 to 60, in page order. The size is asserted
    // first so that the indexing stays in range.
    for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(fx_tabs[t]->id, 57 + t);
    const auto osc_tabs = faceplate::LAYOUT.tabs(1);
    ASSERT_EQ(osc_tabs.size(), 2u);
    EXPECT_EQ(osc_tabs[0]->name, "osc_0");
    EXPECT_EQ(osc_tabs[1]->name, "osc_1");
}

TEST(Faceplate, Skins) {
    struct Expected {
        const velloquine_core::raster::SkinSpec* skin;
        std::string_view name;
        std::size_t frames;
        std::array<float, 2> size;
    };
    const Expected skins[] = {
        {&faceplate::skins::FADER_18X62, "fader_18x62", 3, {18, 62}},
        {&faceplate::skins::KNOB_24, "knob_24", 2, {24, 24}},
        {&faceplate::skins::KNOB_32, "knob_32", 2, {32, 32}},
        {&faceplate::skins::KNOB_52, "knob_52", 2, {52, 52}},
        {&faceplate::skins::KEY_30X15, "key_30x15", 2, {30, 15}},
        {&faceplate::skins::KEY_44X17, "key_44x17", 2, {44, 17}},
        {&faceplate::skins::KEY_50X17, "key_50x17", 2, {50, 17}},
        {&faceplate::skins::KEY_52X17, "key_52x17", 2, {52, 17}},
        {&faceplate::skins::KEY_54X19, "key_54x19", 2, {54, 19}},
        {&faceplate::skins::KEY_56X17, "key_56x17", 2, {56, 17}},
        {&faceplate::skins::KEY_62X17, "key_62x17", 2, {62, 17}},
        {&faceplate::skins::KEY_64X15, "key_64x15", 2, {64, 15}},
        {&faceplate::skins::KEY_68X22, "key_68x22", 2, {68, 22}},
        {&faceplate::skins::KEY_98X17, "key_98x17", 2, {98, 17}},
    };
    // ALL is indexed with positions from the local list, so the lengths must agree first. The
    // order counts as well: a new skin goes into the same place in both.
    ASSERT_EQ(faceplate::skins::ALL.size(), std::size(skins));
    for (std::size_t s = 0; s < std::size(skins); ++s) {
        const auto& e = skins[s];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(faceplate::skins::ALL[s], e.skin);
        EXPECT_EQ(e.skin->name, e.name);
        EXPECT_EQ(e.skin->sweep, 270.0f);
        // The prefix of the name decides the expected period, so a skin named knob_ has to have
        // 360 and the others 0, while the sweep is the same for all.
        EXPECT_EQ(e.skin->period, e.name.starts_with("knob") ? 360.0f : 0.0f);
        ASSERT_EQ(e.skin->frames.size(), e.frames);
        for (std::size_t k = 0; k < e.frames; ++k) {
            // The third frame of the fader is its cap, 10.8 high against 62 for the full control.
            // It is the one frame that is smaller than its skin's size.
            const auto expected = e.name == "fader_18x62" && k == 2 ? std::array<float, 2>{18, 10.8f} : e.size;
            EXPECT_EQ(e.skin->frames[k].size, expected) << k;
            EXPECT_EQ(e.skin->frames[k].kind, 0u);
        }
    }
}

TEST(Faceplate, SkinnedControlsMatchTheirFrames) {
    std::size_t skinned = 0;
    for (const auto& c : faceplate::CONTROLS) {
        if (c.skin == nullptr) continue;
        ++skinned;
        // Frame 0 serves as the measure because it has the full size of the skin, which the
        // fader's cap frame has not. The floats must be equal exactly.
        EXPECT_EQ(c.rect.w, c.skin->frames[0].size[0]) << c.name;
        EXPECT_EQ(c.rect.h, c.skin->frames[0].size[1]) << c.name;
        // Only the kinds with a sprite look name a skin.
        const auto k = c.kind.code;
        EXPECT_TRUE(k == KindCode::Knob || k == KindCode::Fader || k == KindCode::Button || k == KindCode::Radio ||
                    k == KindCode::Tab)
            << c.name;
    }
    // Every knob, fader, radio key and tab; of the buttons all but the eight lamp keys over
    // the curve editor, whose lamps the editor draws itself.
    EXPECT_EQ(skinned, 59u + 8u + 8u + 6u + 11u);
}

TEST(Faceplate, ControlsShownTogetherNeverOverlap) {
    for (std::size_t i = 0; i < faceplate::CONTROLS.size(); ++i) {
        // Starting at i + 1 visits each pair once and never compares a control with itself: 6555
        // pairs for 115 controls.
        for (std::size_t j = i + 1; j < faceplate::CONTROLS.size(); ++j) {
            const auto& a = faceplate::CONTROLS[i];
            const auto& b = faceplate::CONTROLS[j];
            if (!shown_together(a, b)) continue;
            EXPECT_FALSE(overlap(a.rect, b.rect)) << a.name << " and " << b.name;
        }
    }
}

TEST(Faceplate, PagedControlsLieInsideTheirRegion) {
    std::array<std::size_t, 2> paged{};
    for (const auto& c : faceplate::CONTROLS) {
        if (!c.page) continue;
        // These two assertions have to precede the lines below, which use the group and page
        // numbers as indices, the group also into the two counters.
        ASSERT_LT(c.page->group, faceplate::PAGES.size());
        ASSERT_LT(c.page->page, faceplate::PAGES[c.page->group].pages.size());
        ++paged[c.page->group];
        EXPECT_TRUE(inside(c.rect, faceplate::PAGES[c.page->group].region)) << c.name;
    }
    // Together 48 controls are paged, which leaves 67 that stay on screen whatever page is shown.
    EXPECT_EQ(paged, (std::array<std::size_t, 2>{26, 22}));
}

}  // namespace
