#include "velloquine_core/layout.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace velloquine_core::layout;

TEST(Layout, KindNames) {
    const std::array<const char*, 13> names = {"knob",     "fader",  "selector", "toggle", "button",
                                               "dropdown", "preset", "action",   "scope",  "meter",
                                               "canvas",   "radio",  "tab"};
    for (std::uint16_t code = 0; code < names.size(); ++code) {
        EXPECT_EQ(kind_name(static_cast<KindCode>(code)), names[code]) << code;
    }
    EXPECT_EQ(ControlKind::tab("fx", 2).name(), "tab");
}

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
    EXPECT_EQ(layout.page_group("fx"), 0);
    EXPECT_EQ(layout.page_group("osc"), 1);  // the first of equal names
    EXPECT_FALSE(layout.page_group("OSC"));
    EXPECT_FALSE(layout.page_group("os"));
    EXPECT_FALSE(layout.page_group(""));
    EXPECT_FALSE(Layout{}.page_group("fx"));
}

}  // namespace
