/*
 * Pins down the scrolling row list from its numbers to its pixels. Most cases use one fixed
 * rectangle, so positions worked out for the geometry serve the input and drawing cases too. Input
 * cases set selection and scroll straight on the list, feed it raw events with an editor state
 * from the fixture, and read the outcome from the reply, the list's fields and the rows handed to
 * the callback. Drawing cases render into a pixmap at two zooms and probe single pixels or bands.
 */
#include "velloquine/list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "live_fixture.hpp"
#include "velloquine/editor.hpp"

namespace {

using velloquine::list::List;
using velloquine::panel::CursorKind;
using velloquine::panel::Input;
using velloquine::panel::Reply;
using velloquine_core::draw::Pixmap;
using velloquine_core::draw::Rgba8;
using velloquine_core::draw::Transform;
using velloquine_core::geom::Rect;
using velloquine_core::input::Key;
using velloquine_core::input::NamedKey;
namespace raw = velloquine_core::input::raw;
namespace reply = velloquine::panel::reply;

// Labels count from 1 while rows are indexed from 0, so row 0 reads "Row 1".
std::vector<std::string> rows(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("Row " + std::to_string(i + 1));
    return out;
}

// The list most cases use: 20 rows in a 100-high list at (10, 20), so V = 94 and M = 266.
constexpr Rect RECT{10, 20, 120, 100};

// A reply as text, Damage with its rectangles.
std::string show(const Reply& r) {
    if (std::holds_alternative<reply::Nothing>(r.kind)) return "Nothing";
    if (std::holds_alternative<reply::Redraw>(r.kind)) return "Redraw";
    if (std::holds_alternative<reply::Close>(r.kind)) return "Close";
    if (const auto* d = std::get_if<reply::Damage>(&r.kind)) {
        std::string s = "Damage";
        for (const auto& rect : d->rects) {
            // The casts drop fractions, so a rectangle that is off by less than one unit can still
            // give the same text.
            s += " " + std::to_string(static_cast<int>(rect.x)) + "," + std::to_string(static_cast<int>(rect.y)) + "," +
                 std::to_string(static_cast<int>(rect.w)) + "," + std::to_string(static_cast<int>(rect.h));
        }
        return s;
    }
    return "Action";
}

Input press(float x, float y) { return {raw::Press{{}, {x, y}, {}}, 0.0}; }
Input release(float x, float y) { return {raw::Release{{}, {x, y}, {}}, 0.0}; }
Input move(float x, float y) { return {raw::Move{{}, {x, y}}, 0.0}; }
Input wheel(float dy) { return {raw::Scroll{{}, {50, 50}, 0.0f, dy}, 0.0}; }
Input key(NamedKey k, bool down = true) { return {raw::KeyInput{Key{k}, {}, down}, 0.0}; }

// Middle of row i at scroll 0 in RECT.
float row_y(int i) { return RECT.y + 3.0f + 18.0f * static_cast<float>(i) + 9.0f; }

struct Picks {
    std::vector<std::size_t> rows;
};

// The callback holds `picks` by reference, so `picks` must outlive the list. It answers close(),
// which `show` turns into "Close"; that tells a pick apart from the list's own replies.
List make(std::size_t n, Picks& picks, Rect rect = RECT) {
    return List(rect, rows(n), [&picks](std::size_t row, velloquine::editor::EditorState&) {
        picks.rows.push_back(row);
        return Reply::close();
    });
}

// A row is 18 high and the rows area is 6 less than the list. For 20 rows in 100 that gives v = 94
// and max = 360 - 94 = 266. The track is 4 shorter again, 90, and the thumb takes the visible
// share of it, 90 * 94 / 360 = 23.5. For 1000 rows that share, 254 * 258 / 18000, would be under
// 4, so the length is held at 16.
TEST(ListGeometry, RowsAreaScrollBarAndThumb) {
    const struct {
        const char* name;
        Rect rect;
        std::size_t n;
        float scroll;
        float v, max, rw;
        bool bar;
        float track_h, thumb, top, bottom;
    } cases[] = {
        {"20 rows in 100 high, top", RECT, 20, 0, 94, 266, 110, true, 90, 23.5f, 5, 29},
        {"20 rows in 100 high, bottom", RECT, 20, 266, 94, 266, 110, true, 90, 23.5f, 72, 96},
        {"3 rows fit a 60-high popup", {0, 0, 150, 60}, 3, 0, 54, 0, 148, false, 50, 0, 0, 0},
        {"1000 rows: the thumb is 16 long", {0, 0, 338, 264}, 1000, 0, 258, 17742, 328, true, 254, 16, 5, 21},
        {"empty", RECT, 0, 0, 94, -94, 118, false, 90, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picks picks;
        List list = make(c.n, picks, c.rect);
        list.scroll = c.scroll;
        const auto g = list.geometry();
        EXPECT_EQ(g.area_h, c.v);
        // This can be negative: an empty list gives -94, so code that uses it as the upper end of
        // the scroll has to allow for that.
        EXPECT_EQ(g.max_scroll, c.max);
        EXPECT_EQ(g.area_w, c.rw);
        EXPECT_EQ(g.bar, c.bar);
        EXPECT_EQ(g.track, (Rect{c.rect.x + c.rect.w - 8, c.rect.y + 5, 5, c.track_h}));
        // Without a bar the thumb columns of the table are fillers and are not compared.
        if (c.bar) {
            EXPECT_EQ(g.thumb_length, c.thumb);
            EXPECT_EQ(g.thumb_top, c.rect.y + c.top);
            EXPECT_EQ(g.thumb_bottom, c.rect.y + c.bottom);
        }
    }
}

// The area starts 1 inside the left edge and 3 below the top, so here it spans x from 11 to 121
// and y from 23 to 117, with the upper ends excluded.
TEST(ListGeometry, RowUnderAPointStaysLeftOfTheBarAndInsideTheRows) {
    Picks picks;
    List list = make(20, picks);
    EXPECT_EQ(list.row_at(11, 23), 0u);
    EXPECT_EQ(list.row_at(120.9f, row_y(1)), 1u);
    EXPECT_EQ(list.row_at(121, row_y(1)), std::nullopt);  // the scroll bar's column
    EXPECT_EQ(list.row_at(10.9f, row_y(1)), std::nullopt);
    EXPECT_EQ(list.row_at(50, 22.9f), std::nullopt);
    EXPECT_EQ(list.row_at(50, 117), std::nullopt);  // below the rows area
    EXPECT_EQ(list.row_at(50, std::nanf("")), std::nullopt);
    list.scroll = 266;
    // 116.9 - 23 + 266 = 359.9, which divided by 18 stays just below 20, so the last row answers.
    EXPECT_EQ(list.row_at(50, 116.9f), 19u);
    Picks none;
    List short_list = make(3, none);
    // Row 3 would lie inside the area, but this list ends at row 2.
    EXPECT_EQ(short_list.row_at(50, row_y(3)), std::nullopt);
    EXPECT_EQ(short_list.row_at(128.9f, row_y(0)), 0u);  // no bar: the full inner width
}

// One input case: the list's state before, the inputs, and what the last one answers.
struct InputCase {
    const char* name;
    std::size_t n;
    std::optional<std::size_t> selected;
    float scroll;
    std::vector<Input> inputs;
    std::string reply;
    std::optional<std::size_t> selected_after;
    float scroll_after;
    std::vector<std::size_t> picks;
};

// Keys scroll just far enough to show the selected row. PageDown moves by the whole rows that fit,
// 94 / 18 = 5; row 5 ends at 6 * 18 = 108, so the scroll becomes 108 - 94 = 14. Paging with the
// bar moves 94 - 18 = 76, and 250 + 76 is held to 266. A selection past the rows stays until a key
// moves it: Enter leaves 25 alone, ArrowDown goes to row 0.
TEST(ListInput, RepliesSelectionAndScroll) {
    const float bar = RECT.x + RECT.w - 6;  // inside the thumb's column
    // The thumb counts with its rounded length, 24 and not 23.5, so 10 units of pointer travel
    // give 10 * 266 / 66, about 40.3, of scroll.
    const float travel = 90.0f - 24.0f;     // V - 4 less the thumb (25 to 49)
    // clang-format off
    const InputCase cases[] = {
        {"press and release on one row picks it", 20, {}, 0, {press(50, row_y(2)), release(52, row_y(2))}, "Close", 2,
         0, {2}},
        {"press answers Redraw and selects", 20, {}, 0, {press(50, row_y(2))}, "Redraw", 2, 0, {}},
        {"release on another row picks nothing", 20, {}, 0, {press(50, row_y(2)), release(50, row_y(4))}, "Nothing", 2,
         0, {}},
        {"release without a press picks nothing", 20, {}, 0, {release(50, row_y(2))}, "Nothing", {}, 0, {}},
        {"press below the last row", 3, {}, 0, {press(50, row_y(4))}, "Nothing", {}, 0, {}},
        {"press outside", 20, {}, 0, {press(5, 5)}, "Nothing", {}, 0, {}},
        {"page zone below the thumb pages down by V - 18", 20, {}, 0, {press(bar, 100)}, "Redraw", {}, 76, {}},
        {"page zone above the thumb pages up", 20, {}, 200, {press(RECT.x + RECT.w - 9, 26)}, "Redraw", {}, 124, {}},
        {"paging stops at the end", 20, {}, 250, {press(RECT.x + RECT.w - 1, 115)}, "Redraw", {}, 266, {}},
        {"thumb drag moves by M / travel", 20, {}, 0, {press(bar, 30), move(bar, 40)}, "Redraw", {}, 10 * 266 / travel,
         {}},
        {"drag release ends with Redraw", 20, {}, 0, {press(bar, 30), move(bar, 40), release(500, 500)}, "Redraw", {},
         10 * 266 / travel, {}},
        {"drag is held to the range", 20, {}, 0, {press(bar, 30), move(bar, 900)}, "Redraw", {}, 266, {}},
        {"drag with a NaN pointer keeps the scroll", 20, {}, 0, {press(bar, 30), move(bar, std::nanf(""))}, "Redraw",
         {}, 0, {}},
        {"wheel at the top, positive delta", 20, {}, 0, {wheel(1)}, "Nothing", {}, 0, {}},
        {"wheel down one line", 20, {}, 0, {wheel(-1)}, "Redraw", {}, 18, {}},
        {"wheel NaN", 20, {}, 100, {wheel(std::nanf(""))}, "Nothing", {}, 100, {}},
        {"wheel minus infinity to the bottom", 20, {}, 0, {wheel(-std::numeric_limits<float>::infinity())}, "Redraw",
         {}, 266, {}},
        {"wheel infinity to the top", 20, {}, 100, {wheel(std::numeric_limits<float>::infinity())}, "Redraw", {}, 0,
         {}},
        {"wheel on a list that fits", 3, {}, 0, {wheel(-1)}, "Nothing", {}, 0, {}},
        {"PageDown from row 0 moves 5", 20, 0, 0, {key(NamedKey::PageDown)}, "Redraw", 5, 14, {}},
        {"PageUp stops at row 0", 20, 3, 0, {key(NamedKey::PageUp)}, "Redraw", 0, 0, {}},
        {"End without a selection", 20, {}, 0, {key(NamedKey::End)}, "Redraw", 19, 266, {}},
        {"Home scrolls up", 20, 19, 266, {key(NamedKey::Home)}, "Redraw", 0, 0, {}},
        {"ArrowDown without a selection", 20, {}, 0, {key(NamedKey::ArrowDown)}, "Redraw", 0, 0, {}},
        {"ArrowUp at row 0 stays, still Redraw", 20, 0, 0, {key(NamedKey::ArrowUp)}, "Redraw", 0, 0, {}},
        {"ArrowDown at the last row stays", 20, 19, 266, {key(NamedKey::ArrowDown)}, "Redraw", 19, 266, {}},
        {"ArrowDown scrolls the row into view", 20, 5, 0, {key(NamedKey::ArrowDown)}, "Redraw", 6, 32, {}},
        {"Enter picks", 20, 3, 0, {key(NamedKey::Enter)}, "Close", 3, 0, {3}},
        {"Enter without a selection", 20, {}, 0, {key(NamedKey::Enter)}, "Nothing", {}, 0, {}},
        {"a selection past the rows is none for Enter", 20, 25, 0, {key(NamedKey::Enter)}, "Nothing", 25, 0, {}},
        {"a selection past the rows is none for keys", 20, 25, 0, {key(NamedKey::ArrowDown)}, "Redraw", 0, 0, {}},
        {"key release", 20, 3, 0, {key(NamedKey::ArrowDown, false)}, "Nothing", 3, 0, {}},
        {"other keys", 20, 3, 0, {key(NamedKey::Tab), {raw::KeyInput{Key{U'a'}, {}, true}, 0.0}}, "Nothing", 3, 0, {}},
        {"keys on an empty list", 0, {}, 0, {key(NamedKey::End)}, "Nothing", {}, 0, {}},
        {"Enter on an empty list", 0, 0, 0, {key(NamedKey::Enter)}, "Nothing", 0, 0, {}},
        {"press on an empty list", 0, {}, 0, {press(50, row_y(0))}, "Nothing", {}, 0, {}},
        {"leave and focus loss", 20, 3, 0, {{raw::Leave{}, 0.0}, {raw::FocusLost{}, 0.0}}, "Nothing", 3, 0, {}},
    };
    // clang-format on
    live_fixture::Rig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picks picks;
        // A new list for each case, so that a drag one case leaves open does not reach the next;
        // the rig's state is shared.
        List list = make(c.n, picks);
        list.selected = c.selected;
        list.scroll = c.scroll;
        std::string last;
        for (const auto& in : c.inputs) last = show(list.input(in, *rig.state));
        EXPECT_EQ(last, c.reply);
        EXPECT_EQ(list.selected, c.selected_after);
        EXPECT_FLOAT_EQ(list.scroll, c.scroll_after);
        EXPECT_EQ(picks.rows, c.picks);
    }
}

// A strip is 118 wide, the inner width with the bar's column, although hits on the row stop at x =
// 121. Row 1 starts at 20 + 3 + 18 = 41. Moving within a row, or between two places without one,
// needs no repaint.
TEST(ListInput, HoverDamagesTheOldStripThenTheNewAcrossTheInnerWidth) {
    live_fixture::Rig rig;
    Picks picks;
    List list = make(20, picks);
    const struct {
        Input in;
        std::string reply;
    } steps[] = {
        {move(50, row_y(1)), "Damage 11,41,118,18"},
        {move(60, row_y(1) + 3), "Nothing"},
        {move(50, row_y(2)), "Damage 11,41,118,18 11,59,118,18"},
        {move(125, row_y(2)), "Damage 11,59,118,18"},  // onto the scroll bar: no row
        {move(125, row_y(3)), "Nothing"},
    };
    for (const auto& s : steps) EXPECT_EQ(show(list.input(s.in, *rig.state)), s.reply);

    // A row partly scrolled out is cut to the rows area; wholly out, it gives no strip.
    list.scroll = 9;
    // With no old row the reply holds a single strip: row 0 now spans 14 to 32 and the area starts
    // at 23, which leaves 9.
    list.hover.reset();
    EXPECT_EQ(show(list.input(move(50, 24), *rig.state)), "Damage 11,23,118,9");
    list.hover = 0;
    list.scroll = 100;
    EXPECT_EQ(show(list.input(move(5, 5), *rig.state)), "Nothing");
    // The hover must be cleared even when the reply asks for no repaint.
    EXPECT_EQ(list.hover, std::nullopt);
}

TEST(ListPanel, CursorAndOpaque) {
    Picks picks;
    List list = make(20, picks);
    EXPECT_EQ(list.cursor(50, row_y(0)), CursorKind::PointingHand);
    EXPECT_EQ(list.cursor(125, row_y(0)), CursorKind::Arrow);
    EXPECT_EQ(list.cursor(50, 21), CursorKind::Arrow);
    // The opaque part is inset by 3 on each side, so a list 6 wide has none left and answers
    // nullopt below.
    EXPECT_EQ(list.opaque(), (Rect{13, 23, 114, 94}));
    EXPECT_FALSE(list.takes_text());
    List thin = make(1, picks, Rect{0, 0, 6, 40});
    EXPECT_EQ(thin.opaque(), std::nullopt);
}

// At scroll 0 the thumb covers y 25 to 49, so the press at 30 takes hold of it. The release far
// outside the list must still end the drag, or later moves would go on scrolling.
TEST(ListInput, AThumbDragLastsFromPressToRelease) {
    live_fixture::Rig rig;
    Picks picks;
    List list = make(20, picks);
    list.input(press(124, 30), *rig.state);
    ASSERT_TRUE(list.drag.has_value());
    EXPECT_EQ(list.drag->y, 30);
    list.input(move(124, 60), *rig.state);
    EXPECT_EQ(show(list.input(release(0, 0), *rig.state)), "Redraw");
    EXPECT_FALSE(list.drag.has_value());
    EXPECT_TRUE(picks.rows.empty());
}

TEST(ListPanel, PickCallbackMayBeCalledAgainAndAgain) {
    live_fixture::Rig rig;
    Picks picks;
    List list = make(20, picks);
    list.selected = 4;
    // Enter leaves the selection in place, so the same row is picked again although the earlier
    // calls answered close().
    for (int i = 0; i < 3; ++i) list.input(key(NamedKey::Enter), *rig.state);
    EXPECT_EQ(picks.rows, (std::vector<std::size_t>{4, 4, 4}));
}

// Close to a wanted colour, channel by channel.
void expect_near(Rgba8 got, Rgba8 want, int tolerance) {
    // The channels are widened to int: in the difference, so that it can be negative, and in the
    // message, so that they print as numbers.
    EXPECT_LE(std::abs(got.r - want.r), tolerance) << int(got.r) << " vs " << int(want.r);
    EXPECT_LE(std::abs(got.g - want.g), tolerance) << int(got.g) << " vs " << int(want.g);
    EXPECT_LE(std::abs(got.b - want.b), tolerance) << int(got.b) << " vs " << int(want.b);
    EXPECT_EQ(got.a, want.a);
}

// `top` with straight alpha over the opaque `under`, rounded.
Rgba8 over(velloquine::theme::Rgba8 top, Rgba8 under) {
    // Adding 127 before the division rounds to the nearest value. A channel of 102 at alpha 51
    // over 24 gives (5202 + 4896 + 127) / 255 = 40, where the exact value is 39.6.
    const auto mix = [&](int t, int u) {
        return static_cast<std::uint8_t>((t * top.a + u * (255 - top.a) + 127) / 255);
    };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 255};
}

// The parameter is the zoom, the number of device pixels to one list unit.
class ListDrawing : public ::testing::TestWithParam<float> {};

TEST_P(ListDrawing, RowsBarAndOutlineInTheirColours) {
    const float s = GetParam();
    const velloquine::theme::Theme theme;
    Picks picks;
    List list = make(20, picks);
    list.selected = 1;
    list.hover = 2;
    // Larger than the list, which ends at (130, 120), so that the pixels around it can be checked
    // for staying untouched.
    auto pixmap = Pixmap::make(static_cast<std::uint32_t>(150 * s), static_cast<std::uint32_t>(130 * s));
    ASSERT_TRUE(pixmap);
    list.draw(pixmap->view(), Transform::scale(s, s));
    // Takes list units and truncates to a device pixel, so one expectation serves both zooms.
    const auto at = [&](float x, float y) {
        return pixmap->pixel(static_cast<std::uint32_t>(x * s), static_cast<std::uint32_t>(y * s));
    };
    const Rgba8 panel = velloquine_core::draw::solid_rgba8(theme.panel.colour());
    EXPECT_EQ(panel, (Rgba8{24, 24, 27, 255}));
    EXPECT_EQ(at(110, row_y(4)), panel);  // a plain row, right of its label
    EXPECT_EQ(at(60, 21.6f), panel);      // above the rows area
    expect_near(at(110, row_y(1)), {143, 32, 38, 255}, 1);
    expect_near(at(110, row_y(2)), {40, 40, 43, 255}, 1);
    // At scroll 0 the thumb ends at y = 49, so y = 100 shows the bare track and y = 30 below shows
    // the thumb blended over it.
    expect_near(at(124, 100), over(theme.track, {24, 24, 27, 255}), 1);
    expect_near(at(124, 30), over(theme.thumb, over(theme.track, {24, 24, 27, 255})), 1);  // over the track
    // Some label ink lands in row 0.
    bool ink = false;
    // Half-unit steps reach each pixel column at zoom 2 as well.
    for (float x = 19; x < 40; x += 0.5f) ink = ink || at(x, row_y(0)) != panel;
    EXPECT_TRUE(ink);

    // The outline is one device pixel: the row outside is empty, the next inside is panel.
    const auto top = static_cast<std::uint32_t>(20 * s);
    const auto mid = static_cast<std::uint32_t>(60 * s);
    EXPECT_EQ(pixmap->pixel(mid, top - 1), (Rgba8{0, 0, 0, 0}));
    EXPECT_NE(pixmap->pixel(mid, top), panel);
    EXPECT_GT(pixmap->pixel(mid, top).a, 0);
    EXPECT_EQ(pixmap->pixel(mid, top + 1), panel);
    const auto left = static_cast<std::uint32_t>(10 * s);
    // Row 4 is neither selected nor hovered, so the pixel just inside the edge is plain panel.
    const auto row4 = static_cast<std::uint32_t>(row_y(4) * s);
    EXPECT_EQ(pixmap->pixel(left - 1, row4), (Rgba8{0, 0, 0, 0}));
    EXPECT_NE(pixmap->pixel(left, row4), panel);
    EXPECT_EQ(pixmap->pixel(left + 1, row4), panel);
    // Nothing below the list.
    EXPECT_EQ(at(60, 121), (Rgba8{0, 0, 0, 0}));
}

TEST_P(ListDrawing, LabelsAreClippedToTheRowsArea) {
    const float s = GetParam();
    Picks picks;
    List list = make(20, picks);
    list.scroll = 9;  // row 0's label straddles the area's top edge
    auto pixmap = Pixmap::make(static_cast<std::uint32_t>(150 * s), static_cast<std::uint32_t>(130 * s));
    ASSERT_TRUE(pixmap);
    list.draw(pixmap->view(), Transform::scale(s, s));
    const Rgba8 panel = velloquine_core::draw::solid_rgba8(velloquine::theme::Theme{}.panel.colour());
    // Starts at 21 to pass the outline at 20 and stops at 23, where the rows area begins. The
    // comparison is exact, so even a faint glyph edge in this band fails the case.
    for (std::uint32_t y = static_cast<std::uint32_t>(21 * s); y < static_cast<std::uint32_t>(23 * s); ++y) {
        for (std::uint32_t x = static_cast<std::uint32_t>(14 * s); x < static_cast<std::uint32_t>(100 * s); ++x) {
            ASSERT_EQ(pixmap->pixel(x, y), panel) << x << "," << y;
        }
    }
}

TEST_P(ListDrawing, AnEmptyListIsBackgroundAndOutlineOnly) {
    const float s = GetParam();
    Picks picks;
    List list = make(0, picks);
    auto pixmap = Pixmap::make(static_cast<std::uint32_t>(150 * s), static_cast<std::uint32_t>(130 * s));
    ASSERT_TRUE(pixmap);
    list.draw(pixmap->view(), Transform::scale(s, s));
    const Rgba8 panel = velloquine_core::draw::solid_rgba8(velloquine::theme::Theme{}.panel.colour());
    // The range takes in the bar's column, x 122 to 127, so a track drawn for an empty list would
    // show up.
    for (std::uint32_t y = static_cast<std::uint32_t>(23 * s); y < static_cast<std::uint32_t>(117 * s); ++y) {
        for (std::uint32_t x = static_cast<std::uint32_t>(13 * s); x < static_cast<std::uint32_t>(127 * s); ++x) {
            ASSERT_EQ(pixmap->pixel(x, y), panel) << x << "," << y;
        }
    }
}

TEST_P(ListDrawing, IconPainterGetsItsBoxAndMovesTheText) {
    const float s = GetParam();
    Picks picks;
    List list = make(20, picks);
    list.scroll = 9;
    std::vector<std::pair<std::size_t, Rect>> marks;
    // The painter records its calls and draws nothing. The boxes arrive in list units, so the same
    // numbers hold at both zooms.
    list.icon = [&](velloquine_core::draw::PixmapView, const Rect& rect, std::size_t row,
                    const velloquine::theme::Rgba8&, const Transform&) { marks.emplace_back(row, rect); };
    auto pixmap = Pixmap::make(static_cast<std::uint32_t>(150 * s), static_cast<std::uint32_t>(130 * s));
    ASSERT_TRUE(pixmap);
    list.draw(pixmap->view(), Transform::scale(s, s));
    // Row 0 (top 14) and row 5, both partly shown, are skipped: their boxes leave the area.
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front().first, 1u);
    // Row 1 starts at 23 + 18 - 9 = 32, and the box sits 3 below that.
    EXPECT_EQ(marks.front().second, (Rect{19, 35, 18, 12}));
    // Row 4's box ends at 101; row 5's would run from 107 to 119, past the area's end at 117.
    EXPECT_EQ(marks.back().first, 4u);
}

TEST_P(ListDrawing, DimRowsAreLetteredInTheDimTextColour) {
    const float s = GetParam();
    List list(RECT, {"Heading", "Heading"}, nullptr);
    list.styles = {velloquine::list::STYLE_NORMAL, velloquine::list::STYLE_DIM};
    auto pixmap = Pixmap::make(static_cast<std::uint32_t>(150 * s), static_cast<std::uint32_t>(130 * s));
    ASSERT_TRUE(pixmap);
    list.draw(pixmap->view(), Transform::scale(s, s));
    // The brightest ink of each label: the same glyphs, one in text, one in text_dim.
    const auto brightest = [&](int row) {
        int most = 0;
        const auto top = static_cast<std::uint32_t>((RECT.y + 3 + 18 * row) * s);
        for (std::uint32_t y = top; y < top + static_cast<std::uint32_t>(18 * s); ++y) {
            for (std::uint32_t x = static_cast<std::uint32_t>(19 * s); x < static_cast<std::uint32_t>(80 * s); ++x) {
                most = std::max<int>(most, pixmap->pixel(x, y).r);
            }
        }
        return most;
    };
    EXPECT_GT(brightest(0), 200);
    EXPECT_LT(brightest(1), 120);
    // The panel's red is 24, so this bound shows that the dim label was drawn at all; without it a
    // missing label would pass as a dim one.
    EXPECT_GT(brightest(1), 24);
}

// Whole factors keep the edges used above on pixel boundaries, which the exact comparisons rely
// on; at 1.5 the area's top, y = 23, would fall at 34.5.
INSTANTIATE_TEST_SUITE_P(Zoom, ListDrawing, ::testing::Values(1.0f, 2.0f));

}  // namespace
