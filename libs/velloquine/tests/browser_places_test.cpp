/*
 * Checks how the preset browser turns its shared record, a search text, a shown place and the
 * editor's current preset into rows, labels, a selection and a scroll offset. The tests build a
 * rig over an in-memory store, borrow its record and compare whole lists, so a change in row order
 * or label spacing fails here. The last test calls one function repeatedly on the same snapshot
 * and place, and each of its steps starts from what the one before left behind.
 */
#include "velloquine/browser/places.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "browser_fixture.hpp"
#include "velloquine/editor.hpp"

namespace {

namespace places = velloquine::browser::places;
using browser_fixture::FACTORY;
using browser_fixture::Rig;
using places::Entry;
using places::Place;
using places::PlaceRow;
using places::Seen;
using velloquine::presets::PresetPath;
using velloquine_model::preset::FactoryPreset;

// Passed as the list height to the list builders; the scroll cases below work out to 258 of these
// 264 being visible.
constexpr float LIST_H = 264.0f;

std::vector<std::string> labels(const std::vector<PlaceRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(places::place_label(row));
    return out;
}

// ---- places, search, selection -------------------------------------------------------

TEST(PlaceRows, FactoryCategoriesThenUserFoldersThenTheNewFolderRow) {
    // Writing Glass into Pads is enough to make that folder appear, while Leads holds no preset
    // and has to be added as an empty folder.
    Rig rig(FACTORY, {{"Pads", "Glass"}}, {"Leads"});
    const auto list = places::place_list(*rig.shared().borrow(), Place::factory("Keys"), LIST_H);
    // Bass occurs twice in the factory table but gets one row, at its first occurrence.
    EXPECT_EQ(list.labels, (std::vector<std::string>{"FACTORY", "   Bass", "   Init", "   Keys", "USER",
                                                     "   Uncategorised", "   Leads", "   Pads", "   + New Folder"}));
    // Style 1 marks the two headings, at rows 0 and 4; the new-folder row is styled like a place.
    EXPECT_EQ(list.styles, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(list.rows[5], PlaceRow::of(Place::user(std::nullopt)));
    EXPECT_EQ(list.rows[7], PlaceRow::of(Place::user("Pads")));
    // The index counts headings too, so Keys, the third category, is row 3.
    EXPECT_EQ(list.selected, std::optional<std::size_t>(3));
    EXPECT_EQ(list.scroll, 0.0f);

    // Without factory presets the FACTORY heading goes as well, but the root's row stays even
    // though the root is empty.
    Rig bare({}, {}, {"Leads"});
    EXPECT_EQ(labels(bare.shared().borrow()->place_rows()),
              (std::vector<std::string>{"USER", "   Uncategorised", "   Leads", "   + New Folder"}));
    // A place without a row selects nothing.
    const auto gone = places::place_list(*bare.shared().borrow(), Place::user("Gone"), LIST_H);
    EXPECT_EQ(gone.selected, std::nullopt);
}

// Factory presets are not grouped by category: Sub comes after Init although it shares Bass with
// the first entry. The user's presets are written in a different order from the one expected, so
// the result cannot simply echo insertion order.
TEST(AllPresets, FactoryInTableOrderThenTheTreeRootFirst) {
    Rig rig(FACTORY, {{"Pads", "Glass"}, {std::nullopt, "bark"}, {"Leads", "Saw"}, {std::nullopt, "Aqua"}});
    const std::vector<Entry> expected = {
        {"Deep Bass", Place::factory("Bass")}, {"Init", Place::factory("Init")},    {"Sub", Place::factory("Bass")},
        {"Tines", Place::factory("Keys")},     {"Aqua", Place::user(std::nullopt)}, {"bark", Place::user(std::nullopt)},
        {"Saw", Place::user("Leads")},         {"Glass", Place::user("Pads")},
    };
    EXPECT_EQ(rig.shared().borrow()->all(), expected);
}

// Two separate decisions are checked. The trimmed, lower-cased query picks the rows: "  ba "
// becomes "ba" and finds matches in every place, though Keys is shown. The raw text picks the
// label form: three spaces give an empty query, so Pads still filters, but the text is not empty
// and the rows name their places.
TEST(Search, MatchesLowerCasedNamesAnywhereAndLabelsByTheUntrimmedText) {
    Rig rig(FACTORY, {{std::nullopt, "Bark"}, {"Pads", "Baobab"}, {"Pads", "Glass"}, {std::nullopt, "deep bass"}});
    const struct {
        const char* search;
        Place place;
        std::vector<std::string> labels;
    } cases[] = {
        {"  ba ",
         Place::factory("Keys"),
         {"Deep Bass  \u00B7  Factory \u00B7 Bass", "Bark  \u00B7  User \u00B7 Uncategorised",
          "deep bass  \u00B7  User \u00B7 Uncategorised", "Baobab  \u00B7  User \u00B7 Pads"}},
        // Spaces make no query: the place filters, yet the rows carry their places.
        {"   ", Place::user("Pads"), {"Baobab  \u00B7  User \u00B7 Pads", "Glass  \u00B7  User \u00B7 Pads"}},
        {"", Place::factory("Bass"), {"Deep Bass", "Sub"}},
        {"BASS",
         Place::user("Pads"),
         {"Deep Bass  \u00B7  Factory \u00B7 Bass", "deep bass  \u00B7  User \u00B7 Uncategorised"}},
        // The place is never searched.
        {"pads", Place::user("Pads"), {}},
    };
    for (const auto& c : cases) {
        const auto list =
            places::preset_list(*rig.shared().borrow(), c.search, c.place, std::nullopt, std::nullopt, LIST_H);
        EXPECT_EQ(list.labels, c.labels) << "search \"" << c.search << "\"";
        // Entries and labels run in parallel, so a row index is valid for both.
        EXPECT_EQ(list.entries.size(), list.labels.size());
    }
}

// The no-break, em and ideographic spaces must all be trimmed, and the capital Ä lowered, which
// byte-wise ASCII handling would miss.
TEST(Search, QueryIsTrimmedOfUnicodeSpaceAndFullyLowerCased) {
    EXPECT_EQ(places::search_query("\u00A0\u2003\u00C4RGER\u3000"), "\u00E4rger");
    EXPECT_EQ(places::search_query(" \t "), "");
}

// The query "twin" lists the root's preset at row 0, A's at 1 and B's at 2. With a current place,
// name and place must both match: user folder C holds no Twin, so nothing is selected rather than
// falling back to the first equal name.
TEST(Selection, CurrentPlaceDecidesBetweenEqualNames) {
    Rig rig(FACTORY, {{"A", "Twin"}, {"B", "Twin"}, {std::nullopt, "Twin"}});
    const struct {
        std::optional<Place> place;
        std::optional<std::size_t> row;
    } cases[] = {
        {Place::user("B"), 2},
        {Place::user(std::nullopt), 0},
        {std::nullopt, 0},  // the first in browser order: the root's
        {Place::user("C"), std::nullopt},
        {Place::factory("Bass"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto list = places::preset_list(*rig.shared().borrow(), "twin", Place::factory("Bass"),
                                              std::string("Twin"), c.place, LIST_H);
        EXPECT_EQ(list.selected, c.row);
    }
    // A factory place matches its category.
    const auto factory = places::preset_list(*rig.shared().borrow(), "", Place::factory("Bass"), std::string("Sub"),
                                             Place::factory("Bass"), LIST_H);
    // Row 1 is Sub's position among the Bass rows; in the factory table it is at index 2.
    EXPECT_EQ(factory.selected, std::optional<std::size_t>(1));
    // A current place without a name selects nothing, even when that place is the one shown.
    const auto unnamed = places::preset_list(*rig.shared().borrow(), "", Place::factory("Bass"), std::nullopt,
                                             Place::factory("Bass"), LIST_H);
    EXPECT_EQ(unnamed.selected, std::nullopt);
}

// Rows are 18 high, so centring subtracts (258 - 18) / 2 = 120 from the row's top. Row 39 of 40
// would give 702 - 120 = 582 and is capped at 720 - 258 = 462. With 5 rows the content is 90 high,
// the cap would be negative, and the result must still be 0.
TEST(Selection, CentringScrollStaysBetweenTheTopAndTheLastPage) {
    const struct {
        std::size_t row, rows;
        float height, scroll;
    } cases[] = {
        {20, 40, 264, 240},                                      // V = 258: min(max(0, 360 - 120), 720 - 258)
        {0, 40, 264, 0},    {39, 40, 264, 462}, {3, 5, 264, 0},  // everything fits
        {14, 15, 264, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(places::centred_scroll(c.row, c.rows, c.height), c.scroll) << c.row << " of " << c.rows;
    }

    std::vector<PresetPath> many;
    // Zero padding makes text order equal to number order. Without it, plain text order would put
    // P20 right after P2, on row 13 instead of 20.
    for (int i = 0; i < 40; ++i) many.push_back({"Big", "P" + std::string(i < 10 ? "0" : "") + std::to_string(i)});
    Rig rig({}, many);
    const auto list = places::preset_list(*rig.shared().borrow(), "", Place::user("Big"), std::string("P20"),
                                          Place::user("Big"), LIST_H);
    EXPECT_EQ(list.selected, std::optional<std::size_t>(20));
    EXPECT_EQ(list.scroll, 240.0f);
}

// A current place wins over the name and is returned unchecked, even when no such folder exists. A
// name found in two places resolves to the root's, which comes first in browser order. An unknown
// name leads to the first factory category, and without factory presets the root is left.
TEST(InitialPlace, FollowsTheCurrentPlaceThenTheNameThenTheFactory) {
    const struct {
        const char* what;
        bool factory;
        std::optional<std::string> name;
        std::optional<Place> place;
        Place expected;
    } cases[] = {
        {"current place", true, "Sub", Place::user("Pads"), Place::user("Pads")},
        {"a place that has gone", true, std::nullopt, Place::user("Gone"), Place::user("Gone")},
        {"name, first in browser order", true, "Glass", std::nullopt, Place::user(std::nullopt)},
        {"factory name", true, "Sub", std::nullopt, Place::factory("Bass")},
        {"unknown name", true, "Nothing", std::nullopt, Place::factory("Bass")},
        {"nothing current", true, std::nullopt, std::nullopt, Place::factory("Bass")},
        {"no factory", false, std::nullopt, std::nullopt, Place::user(std::nullopt)},
    };
    for (const auto& c : cases) {
        Rig rig(c.factory ? std::span<const FactoryPreset>(FACTORY) : std::span<const FactoryPreset>(),
                {{std::nullopt, "Glass"}, {"Pads", "Glass"}});
        // The fields are set directly because the rig's helper takes a plain string and could not
        // express the cases without a name.
        rig.state.current_name = c.name;
        rig.state.current_place = c.place;
        EXPECT_EQ(places::initial_place(rig.state, *rig.shared().borrow()), c.expected) << c.what;
    }
}

TEST(Follow, RebuildsOnlyWhenTheEditorOrTheStoreMoved) {
    Rig rig(FACTORY, {{"Pads", "Glass"}});
    // The snapshot is taken after the rig is filled, so the first call finds nothing moved and
    // returns false.
    Seen seen = places::seen(rig.state);
    Place place = Place::user("Pads");
    EXPECT_FALSE(places::follow(seen, place, rig.shared(), rig.state));

    // The status shows, then expires; an action's message in between is cleared with it.
    rig.state.status = "Imported \u201CGlass\u201D";
    EXPECT_TRUE(places::follow(seen, place, rig.shared(), rig.state));
    EXPECT_EQ(rig.message(), rig.state.status);
    rig.shared().borrow_mut()->message = "Deleted \u201CX\u201D";
    // Replacing the message alone does not count as a move: the status is the one already seen and
    // the changed flag is down.
    EXPECT_FALSE(places::follow(seen, place, rig.shared(), rig.state));
    rig.state.status.reset();
    EXPECT_TRUE(places::follow(seen, place, rig.shared(), rig.state));
    EXPECT_EQ(rig.message(), std::nullopt);

    // A new name leaves an action's message alone.
    rig.shared().borrow_mut()->message = "kept";
    rig.state.current_name = "Glass";
    EXPECT_TRUE(places::follow(seen, place, rig.shared(), rig.state));
    // The status has not changed since the previous call, so the message is not overwritten.
    EXPECT_EQ(rig.message(), std::optional<std::string>("kept"));
    EXPECT_EQ(place, Place::user("Pads"));

    // goto is taken once.
    rig.shared().borrow_mut()->goto_ = Place::factory("Keys");
    rig.shared().borrow_mut()->changed = true;
    EXPECT_TRUE(places::follow(seen, place, rig.shared(), rig.state));
    EXPECT_EQ(place, Place::factory("Keys"));
    // The request is cleared and the flag lowered in the same call, so a later call does not jump
    // to Keys again.
    EXPECT_EQ(rig.shared().borrow()->goto_, std::nullopt);
    EXPECT_FALSE(rig.shared().borrow()->changed);

    // The shown folder is removed behind the browser's back: the root.
    place = Place::user("Pads");
    // An assertion stops the test here on failure, since the fallback below means nothing while
    // Pads still exists. The folder is removed with Glass still in it.
    ASSERT_TRUE(rig.shared().borrow_mut()->store->remove_folder("Pads"));
    rig.shared().borrow_mut()->changed = true;
    EXPECT_TRUE(places::follow(seen, place, rig.shared(), rig.state));
    // Unlike the initial place, which may name a missing folder, a followed place is moved to the
    // root once its folder is gone.
    EXPECT_EQ(place, Place::user(std::nullopt));
}

}  // namespace
