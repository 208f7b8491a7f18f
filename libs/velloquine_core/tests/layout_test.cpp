/*
 * Checks the lookups a Layout offers over its control and page group tables: kind names and
 * equality, groups by name, hit testing, visibility by page, and the sorted radio and tab
 * listings. Positions in the tables carry meaning, since a page group's index is what a PageRef
 * and the shown pages list refer to, and a later control lies above an earlier one. The shown
 * pages list holds one page number per group, and a group beyond its end counts as being on page
 * 0. The tests build small tables of their own, so the expected ids and names can be read off
 * them.
 */
#include "velloquine_core/layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using namespace velloquine_core::layout;

TEST(Layout, KindNames) {
    // The position in this array is the numeric KindCode, so the order must follow the enum's
    // values: index 1 has to be the fader and index 12 the tab.
    const std::array<const char*, 13> names = {"knob",   "fader", "selector", "toggle", "button", "dropdown", "preset",
                                               "action", "scope", "meter",    "canvas", "radio",  "tab"};
    for (std::uint16_t code = 0; code < names.size(); ++code) {
        EXPECT_EQ(kind_name(static_cast<KindCode>(code)), names[code]) << code;
    }
    // The name depends on the kind alone; group and option do not show up in it.
    EXPECT_EQ(ControlKind::tab("fx", 2).name(), "tab");
}

// For radio and tab, the kind, the group name and the option must all agree. Each inequality below
// changes just one of the three, so a comparison that skipped one of them would fail on its own
// line.
TEST(Layout, KindEqualityLooksAtGroupsOnlyForRadioAndTab) {
    EXPECT_EQ(ControlKind::radio("mode", 1), ControlKind::radio("mode", 1));
    EXPECT_NE(ControlKind::radio("mode", 1), ControlKind::radio("mode", 2));
    EXPECT_NE(ControlKind::radio("mode", 1), ControlKind::radio("shape", 1));
    EXPECT_NE(ControlKind::radio("fx", 1), ControlKind::tab("fx", 1));
    EXPECT_NE(ControlKind::tab("fx", 0), ControlKind::tab("osc", 0));
    // Other kinds carry no group: stray group fields do not make two knobs differ.
    EXPECT_EQ((ControlKind{KindCode::Knob, "x", 3}), ControlKind::of(KindCode::Knob));
    EXPECT_NE(ControlKind::of(KindCode::Knob), ControlKind::of(KindCode::Fader));
}

TEST(Layout, PageGroupByExactName) {
    static constexpr std::array<PageGroup, 3> groups = {
        PageGroup{"fx", {}, {448, 460, 456, 104}},
        PageGroup{"osc", {}, {772, 54, 342, 290}},
        PageGroup{"osc", {}, {0, 0, 1, 1}},
    };
    const Layout layout{{}, groups, {1120, 570}};
    // The result is an optional index, so 0 here is a group that was found, unlike the empty
    // results further down.
    EXPECT_EQ(layout.page_group("fx"), 0);
    EXPECT_EQ(layout.page_group("osc"), 1);  // the first of equal names
    EXPECT_FALSE(layout.page_group("OSC"));
    // A prefix of a name is no match, and neither is another letter case or the empty name.
    EXPECT_FALSE(layout.page_group("os"));
    EXPECT_FALSE(layout.page_group(""));
    EXPECT_FALSE(Layout{}.page_group("fx"));
}

// A small faceplate: two overlapping knobs under a scope and a meter, two page groups
// whose pages hold controls, and an always-shown knob under a control of a page.
constexpr ControlKind KNOB = ControlKind::of(KindCode::Knob);
// Array order is stacking order, and the number in each row repeats its index, which is the id the
// hit test returns. Moving a row therefore changes both what lies on top and the expected ids. A
// PageRef gives the group first and then the page, so PageRef{1, 0} is page 0 of osc.
const std::array<ControlSpec, 9> HIT_CONTROLS = {{
    {{0, 0, 100, 100}, "base", nullptr, KNOB, 0, {}},
    {{50, 50, 100, 100}, "upper", nullptr, KNOB, 1, {}},
    {{0, 0, 40, 40}, "scope", nullptr, ControlKind::of(KindCode::Scope), 2, {}},
    {{60, 0, 20, 20}, "meter", nullptr, ControlKind::of(KindCode::Meter), 3, {}},
    {{200, 0, 50, 50}, "fx_page0", nullptr, KNOB, 4, PageRef{0, 0}},
    {{200, 0, 50, 50}, "fx_page1", nullptr, KNOB, 5, PageRef{0, 1}},
    {{300, 0, 50, 50}, "under", nullptr, KNOB, 6, {}},
    {{300, 0, 50, 50}, "osc_page1", nullptr, KNOB, 7, PageRef{1, 1}},
    {{400, 0, 50, 50}, "osc_page0", nullptr, KNOB, 8, PageRef{1, 0}},
}};
// The order fixes the group numbers used above and in the shown lists: fx is 0 and osc is 1.
const std::array<PageGroup, 2> HIT_GROUPS = {{
    {"fx", {}, {200, 0, 50, 50}},
    {"osc", {}, {300, 0, 150, 50}},
}};

// The hit is the last control in the array that contains the point, is shown, and is neither a
// scope nor a meter. At (75, 75) both base and upper contain the point, so 1 wins. At (310, 10)
// with shown pages {0}, osc has no entry and counts as page 0, so osc_page1 is hidden and the knob
// under it, 6, is hit.
TEST(Layout, HitTestFindsTheTopmostShownControl) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Layout layout{HIT_CONTROLS, HIT_GROUPS, {500, 200}};
    struct Case {
        const char* what;
        std::vector<std::uint16_t> shown;
        float x, y;
        std::optional<ControlId> hit;
    };
    // With {5, 5} both fx controls are hidden and nothing lies under them, hence no hit; a page
    // number out of range is not brought back to a valid one.
    const Case cases[] = {
        {"overlap: the later control", {}, 75, 75, 1},
        {"outside the upper control", {}, 25, 60, 0},
        {"left edge inside", {}, 50, 60, 1},
        {"just left of the left edge", {}, 49.99f, 60, 0},
        {"top edge inside", {}, 60, 50, 1},
        {"right edge outside", {}, 150, 60, std::nullopt},
        {"bottom edge outside", {}, 60, 150, std::nullopt},
        {"just inside the far corner", {}, 149.99f, 149.99f, 1},
        {"right edge of the lower control", {}, 100, 20, std::nullopt},
        {"origin corner", {}, 0, 0, 0},
        {"through a scope", {}, 10, 10, 0},
        {"through a meter", {}, 70, 10, 0},
        {"page 0 shown", {0}, 210, 10, 4},
        {"page 1 shown", {1}, 210, 10, 5},
        {"no entries: page 0", {}, 210, 10, 4},
        {"shown page past the last page", {5, 5}, 210, 10, std::nullopt},
        {"hidden page control: the one below", {0}, 310, 10, 6},
        {"shown page control above", {0, 1}, 310, 10, 7},
        {"short shown pages: second group on page 0", {1}, 410, 10, 8},
        {"second group on page 1", {0, 1}, 410, 10, std::nullopt},
        {"NaN x", {}, nan, 10, std::nullopt},
        {"NaN y", {}, 10, nan, std::nullopt},
        {"infinite", {}, std::numeric_limits<float>::infinity(), 10, std::nullopt},
        {"off the faceplate", {}, -1, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout.hit_test_shown(c.shown, c.x, c.y), c.hit) << c.what;
    }
}

// A control without a page is shown whatever the list says. One with a page is shown when its
// group's entry, or 0 if the list is too short, equals that page.
TEST(Layout, ShownRule) {
    const ControlSpec always{{}, "a", nullptr, KNOB, 0, {}};
    const ControlSpec second_page{{}, "b", nullptr, KNOB, 1, PageRef{1, 2}};
    const ControlSpec first_page{{}, "c", nullptr, KNOB, 2, PageRef{1, 0}};
    const std::vector<std::uint16_t> none;
    // The single entry 2 belongs to group 0. It equals the page of second_page, so reading the
    // entry of the wrong group would show that control by mistake.
    const std::vector<std::uint16_t> short_list = {2};
    const std::vector<std::uint16_t> full = {0, 2};
    EXPECT_TRUE(is_shown(always, none));
    EXPECT_FALSE(is_shown(second_page, none));
    EXPECT_FALSE(is_shown(second_page, short_list));  // group 1 has no entry: page 0
    EXPECT_TRUE(is_shown(first_page, short_list));
    EXPECT_TRUE(is_shown(second_page, full));
    EXPECT_FALSE(is_shown(first_page, full));
}

// Turns a listing into names so that a failed comparison prints something readable. The views
// refer to the specs' own text, so the controls must outlive the result.
std::vector<std::string_view> names_of(const std::vector<const ControlSpec*>& controls) {
    std::vector<std::string_view> names;
    for (const ControlSpec* c : controls) names.push_back(c->name);
    return names;
}

// The table is deliberately out of option order, so a listing that merely filtered it would fail.
// The two tabs with option 0 keep their table order, which is what makes the sort's stability
// visible.
TEST(Layout, GroupListingsSortStablyByOption) {
    const std::array<ControlSpec, 9> controls = {{
        {{}, "mode_2", nullptr, ControlKind::radio("mode", 2), 0, {}},
        {{}, "shape_0", nullptr, ControlKind::radio("shape", 0), 1, {}},
        {{}, "mode_0", nullptr, ControlKind::radio("mode", 0), 2, {}},
        {{}, "mode_1", nullptr, ControlKind::radio("mode", 1), 3, {}},
        {{}, "osc_tab_1", nullptr, ControlKind::tab("osc", 1), 4, {}},
        {{}, "osc_tab_0_first", nullptr, ControlKind::tab("osc", 0), 5, {}},
        {{}, "osc_tab_0_second", nullptr, ControlKind::tab("osc", 0), 6, {}},
        // Same group name, other kind: a radio group named like a page group is no tab.
        {{}, "osc_radio", nullptr, ControlKind::radio("osc", 0), 7, {}},
        {{}, "knob", nullptr, KNOB, 8, {}},
    }};
    const std::array<PageGroup, 2> groups = {{{"fx", {}, {}}, {"osc", {}, {}}}};
    // The layout refers to both arrays instead of copying them, which the pointer comparison at
    // the end relies on; they have to outlive it.
    const Layout layout{controls, groups, {100, 100}};

    EXPECT_EQ(names_of(layout.radio_group("mode")), (std::vector<std::string_view>{"mode_0", "mode_1", "mode_2"}));
    EXPECT_EQ(names_of(layout.radio_group("osc")), (std::vector<std::string_view>{"osc_radio"}));
    EXPECT_TRUE(layout.radio_group("mod").empty());
    EXPECT_TRUE(layout.radio_group("").empty());
    // Tabs are asked for by group index, which leads to the name osc and then to the tab controls
    // carrying it. Options 1, 0, 0 in the table come out as 0, 0, 1.
    EXPECT_EQ(names_of(layout.tabs(1)),
              (std::vector<std::string_view>{"osc_tab_0_first", "osc_tab_0_second", "osc_tab_1"}));
    // Group 0 exists but has no tabs, while 2 and 65535 are no groups at all; the three give the
    // same empty listing.
    EXPECT_TRUE(layout.tabs(0).empty());
    EXPECT_TRUE(layout.tabs(2).empty());  // equal to the group count
    EXPECT_TRUE(layout.tabs(65535).empty());
    // The listings refer into the layout itself.
    EXPECT_EQ(layout.radio_group("shape").at(0), &controls[1]);
}

}  // namespace
