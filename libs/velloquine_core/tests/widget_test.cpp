/*
 * Checks the widget layer from its pure geometry up to the pixels it paints. The first tests read
 * path commands and angles directly; the later ones draw a look into a transparent pixmap and
 * probe single pixels against palette entries or the solid colours of the fixture skins, so a
 * pixel tells which part or frame was drawn. Widgets come from default_widget or widget_for, or
 * are built directly, and are drawn with a ControlState and a Transform. Sprite looks reach their
 * frames through a SkinCache whose cells are borrowed at run time, so a test must not hold a
 * mutable borrow across a draw that is meant to succeed.
 */
#include "velloquine_core/widget.hpp"

#include "base/numeric.hpp"
#include "velloquine_core/assets.hpp"
#include "velloquine_core/meter_scope.hpp"
#include "velloquine_core_testing/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace {

using namespace velloquine_core;
using namespace velloquine_core::widget;
using draw::Path;
using geom::Rect;
using Verb = Path::Verb;

namespace num = base::numeric;

// Fed in as a radius, width, coordinate or scale to reach the fallback branches. NaN compares
// unequal even to itself, so the tests look at the finite result or the missing path instead of
// comparing with it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// Geometry

TEST(RoundedRect, CommandSequence) {
    // With x = 10, y = 20, w = 30, h = 40 and r = 5 the path starts at (15, 20), just past the top
    // left corner, and goes round by way of the right edge at 40 and the bottom at 60.
    const auto path = rounded_rect({10.0f, 20.0f, 30.0f, 40.0f}, 5.0f);
    ASSERT_TRUE(path);
    // A Quad lists its end point first and its control point second: {40, 25, 40, 20} ends at (40,
    // 25) and bends towards the corner (40, 20).
    const std::vector<Path::Command> expected = {
        {Verb::Move, 15, 20},         {Verb::Line, 35, 20}, {Verb::Quad, 40, 25, 40, 20}, {Verb::Line, 40, 55},
        {Verb::Quad, 35, 60, 40, 60}, {Verb::Line, 15, 60}, {Verb::Quad, 10, 55, 10, 60}, {Verb::Line, 10, 25},
        {Verb::Quad, 15, 20, 10, 20}, {Verb::Close},
    };
    const auto commands = path->commands();
    // This has to stop the test on a mismatch, because the loop below indexes both sequences by
    // the expected length.
    ASSERT_EQ(commands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(commands[i], expected[i]) << i;
}

// The radius ends up between 0 and half the shorter side. For 20 x 10 and a wanted radius of 7 the
// limit is 10 / 2 = 5; for -4 x 10 the negative side leaves 0.
TEST(RoundedRect, RadiusIsLimitedByTheSides) {
    struct Case {
        Rect rect;
        float radius;
        float expected;  // the radius the path uses: the first point's offset from x
    };
    const Case cases[] = {
        {{0, 0, 20, 10}, 3.0f, 3.0f},
        {{0, 0, 20, 10}, 7.0f, 5.0f},  // more than half the shorter side: fully round ends
        {{0, 0, 10, 20}, 7.0f, 5.0f},
        {{0, 0, 20, 10}, -2.0f, 0.0f},  // negative: square corners
        {{0, 0, 20, 10}, NaN, 5.0f},    // NaN: w / 2, then limited by h / 2
        {{0, 0, 8, 30}, NaN, 4.0f},
        {{0, 0, -4, 10}, 3.0f, 0.0f},  // an empty rectangle still has its path
        {{0, 0, 10, 0}, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const auto path = rounded_rect(c.rect, c.radius);
        ASSERT_TRUE(path) << c.radius;
        // The path opens with a Move to x + radius on the top edge, so the first command alone
        // gives the radius in use without walking the corners.
        EXPECT_EQ(path->commands()[0].x, c.rect.x + c.expected) << c.rect.w << "x" << c.rect.h << " r " << c.radius;
    }
    const float inf = std::numeric_limits<float>::infinity();
    // A rectangle with a NaN or infinite member gives no path at all, unlike a NaN radius, which
    // falls back to the largest one that fits. Callers therefore have to check the result before
    // dereferencing it.
    EXPECT_FALSE(rounded_rect({NaN, 0, 10, 10}, 2.0f));
    EXPECT_FALSE(rounded_rect({0, 0, inf, 10}, 2.0f));
    EXPECT_FALSE(rounded_rect({0, 0, 10, NaN}, 2.0f));
}

TEST(FaderGeometry, CapTravelAndValueAt) {
    // The width sets the cap here: 0.6 * 18 = 10.8 is less than a quarter of the height, 62 / 4 =
    // 15.5. Travel is what the cap leaves free, 62 - 10.8 = 51.2.
    const FaderGeometry g = FaderGeometry::of({100, 50, 18, 62});
    EXPECT_FLOAT_EQ(g.cap_height, 10.8f);
    EXPECT_FLOAT_EQ(g.travel(), 51.2f);
    EXPECT_EQ(g.cap(1.0f), (Rect{100, 50, 18, 10.8f}));
    // Value and y run in opposite directions: 1 puts the cap's top at the track's top, 50, and 0
    // puts it a full travel lower, at 101.2.
    EXPECT_FLOAT_EQ(g.cap(0.0f).y, 50 + 51.2f);
    // Values outside [0, 1] are limited before they become a position, so the cap stays on its
    // track.
    EXPECT_EQ(g.cap(2.0f), g.cap(1.0f));
    EXPECT_EQ(g.cap(-1.0f), g.cap(0.0f));
    // Above the track reads 1, below it 0; the cap's centre line reads the cap's value.
    EXPECT_EQ(g.value_at(0.0f), 1.0f);
    EXPECT_EQ(g.value_at(500.0f), 0.0f);
    // value_at has to undo cap. For 0.25 the cap's top is 50 + 0.75 * 51.2 = 88.4 and its centre
    // 93.8; taking off the track's top and half a cap leaves 38.4, and 1 - 38.4 / 51.2 is 0.25
    // again.
    for (const float v : {0.0f, 0.25f, 0.6f, 1.0f}) {
        const Rect cap = g.cap(v);
        EXPECT_NEAR(g.value_at(cap.y + cap.h / 2.0f), v, 1e-6) << v;
    }
    // A wide fader's cap is a quarter of its height; a NaN width leaves only that.
    EXPECT_FLOAT_EQ(FaderGeometry::of({0, 0, 100, 40}).cap_height, 10.0f);
    EXPECT_FLOAT_EQ(FaderGeometry::of({0, 0, NaN, 40}).cap_height, 10.0f);
    // A track no taller than its cap still travels one unit.
    const FaderGeometry flat{{0, 0, 10, 6}, 8.0f};
    // The geometry is built member by member here, not through of(), to get a cap of 8 on a track
    // of 6. The plain difference would be -2; the lower limit of 1 keeps the positions for 0 and 1
    // apart and in the right order.
    EXPECT_FLOAT_EQ(flat.travel(), 1.0f);
    EXPECT_FLOAT_EQ(flat.cap(0.0f).y - flat.cap(1.0f).y, 1.0f);
}

// The segment count is the arc's length in device pixels divided by 3, rounded up and kept within
// 2 to 512. At scale 2 the first case gives 4.712 * 35.2 / 3 = 55.3, so 56. An empty sweep and a
// NaN scale both fall to the lower limit; radius 5000 would ask for over 15000 and meets the upper
// one.
TEST(KnobArc, OneSegmentPerThreeDevicePixels) {
    struct Case {
        float r;
        float start;
        float end;
        float s;
        std::size_t segments;
    };
    const Case cases[] = {
        {17.6f, -135.0f, 135.0f, 1.0f, 28},                                    // ceil(4.712 * 17.6 / 3)
        {17.6f, -135.0f, 135.0f, 2.0f, 56}, {1.0f, -135.0f, 135.0f, 1.0f, 2},  // a tiny knob still gets two
        {17.6f, 10.0f, 10.0f, 1.0f, 2},     {17.6f, -135.0f, 135.0f, NaN, 2}, {5000.0f, -135.0f, 135.0f, 2.0f, 512},
    };
    for (const Case& c : cases) {
        const auto path = Knob::arc(20, 20, c.r, c.start, c.end, c.s);
        ASSERT_TRUE(path);
        const auto commands = path->commands();
        // One more command than there are segments, for the Move that opens the polyline. The arc
        // is made of straight lines, with no curve verbs and no Close.
        EXPECT_EQ(commands.size(), c.segments + 1) << c.r << " " << c.s;
        EXPECT_EQ(commands[0].verb, Verb::Move);
        for (std::size_t i = 1; i < commands.size(); ++i) EXPECT_EQ(commands[i].verb, Verb::Line);
    }
    // A centre that isn't a number gives no path, whereas a NaN scale above still gave one with
    // two segments.
    EXPECT_FALSE(Knob::arc(NaN, 20, 10, 0, 90, 1));
}

TEST(KnobArc, BipolarValueArcRunsFromTheValueToTheOrigin) {
    // A value v maps to -135 + 270 * v degrees, so 0.25 is at -67.5 and the origin 0.5 at 0,
    // straight up. The pair holds the smaller angle first: here that is the value, but in the last
    // check below, with the value above the origin, it is the origin's -135.
    const auto span = Knob::value_angles(0.25f, 0.5f);
    ASSERT_TRUE(span);
    EXPECT_FLOAT_EQ(span->first, -67.5f);
    EXPECT_FLOAT_EQ(span->second, 0.0f);
    const auto path = Knob::arc(50, 50, 10, span->first, span->second, 1);
    ASSERT_TRUE(path);
    const auto first = path->commands().front();
    const auto last = path->commands().back();
    // Angles count clockwise from straight up while y grows downwards, hence sin for x and minus
    // cos for y. At -67.5 degrees and radius 10 the first point is near (40.76, 46.17), up and to
    // the left of the centre.
    const float rad = -67.5f * std::numbers::pi_v<float> / 180.0f;
    EXPECT_NEAR(first.x, 50 + 10 * std::sin(rad), 1e-4);
    EXPECT_NEAR(first.y, 50 - 10 * std::cos(rad), 1e-4);
    // Angle 0 ends the arc directly above the centre, at (50, 50 - 10).
    EXPECT_NEAR(last.x, 50, 1e-4);
    EXPECT_NEAR(last.y, 40, 1e-4);

    // No value arc when the value sits on the origin; outside [0, 1] it stops at the ends.
    EXPECT_FALSE(Knob::value_angles(0.5f, 0.5f));
    EXPECT_FALSE(Knob::value_angles(0.0f, 0.0f));
    // The value is limited to 0 first and then coincides with the origin, so there is nothing to
    // draw. Testing for equality before limiting would yield an arc of zero length instead.
    EXPECT_FALSE(Knob::value_angles(-1.0f, 0.0f));
    EXPECT_EQ(Knob::value_angles(3.0f, 0.0f), (std::pair{-135.0f, 135.0f}));
}

// ---------------------------------------------------------------------------------------
// Choosing a look

template <typename Look>
bool is(const std::unique_ptr<Widget>& widget) {
    // The pointer form of dynamic_cast returns null on a mismatch, so this answers false instead
    // of throwing, and a null widget is false as well. It also accepts classes derived from Look.
    // Each instantiation has the same signature, which lets the tables below store it as a plain
    // function pointer.
    return dynamic_cast<const Look*>(widget.get()) != nullptr;
}

TEST(DefaultWidget, EveryKindGetsItsLook) {
    using layout::ControlKind;
    using layout::KindCode;
    struct Case {
        ControlKind kind;
        // Holds an instance of is<Look>, so that one loop can check a different class for each
        // kind.
        bool (*check)(const std::unique_ptr<Widget>&);
    };
    const Case cases[] = {
        {ControlKind::of(KindCode::Knob), is<Knob>},
        {ControlKind::of(KindCode::Fader), is<Fader>},
        {ControlKind::of(KindCode::Selector), is<Selector>},
        {ControlKind::of(KindCode::Toggle), is<Bat>},
        {ControlKind::of(KindCode::Button), is<Lamp>},
        {ControlKind::radio("mode", 1), is<Lamp>},
        {ControlKind::of(KindCode::Dropdown), is<Field>},
        {ControlKind::of(KindCode::Preset), is<Field>},
        {ControlKind::of(KindCode::Action), is<Push>},
        {ControlKind::of(KindCode::Scope), is<meter_scope::Scope>},
        {ControlKind::of(KindCode::Meter), is<meter_scope::Meter>},
        {ControlKind::of(KindCode::Canvas), is<Blank>},
        {ControlKind::tab("pages", 0), is<Tab>},
    };
    for (const Case& c : cases) {
        const auto widget = default_widget(c.kind);
        EXPECT_TRUE(c.check(widget)) << c.kind.name();
        // None of the looks made without a skin reports that it shows the dimmed state itself; the
        // sprite tests below find that only in a four-frame fader.
        EXPECT_FALSE(widget->draws_dimmed()) << c.kind.name();
    }
    // A meter or scope made here starts from a fresh, empty cell of its own.
    const auto meter = default_widget(ControlKind::of(KindCode::Meter));
    // The reference form of dynamic_cast throws std::bad_cast on the wrong class, so a wrong look
    // fails the test here instead of giving a null to dereference.
    EXPECT_EQ(*dynamic_cast<const meter_scope::Meter&>(*meter).reading().borrow(), meter_scope::MeterReading{});
    const auto scope = default_widget(ControlKind::of(KindCode::Scope));
    EXPECT_TRUE(dynamic_cast<const meter_scope::Scope&>(*scope).samples().borrow()->empty());
    const auto other = default_widget(ControlKind::of(KindCode::Scope));
    // same() compares the identity of the cells, not what they hold: both sample buffers are empty
    // and would be equal by content. Two scopes sharing one cell would show each other's signal.
    EXPECT_FALSE(dynamic_cast<const meter_scope::Scope&>(*other).samples().same(
        dynamic_cast<const meter_scope::Scope&>(*scope).samples()));
}

// ---------------------------------------------------------------------------------------
// Vector looks, probed in pixel-aligned geometry at scale 1

using draw::Colour;
using draw::Pixmap;
using draw::Rgba8;
using draw::Transform;

Pixmap blank(std::uint32_t w, std::uint32_t h) {
    // A new pixmap has to start fully transparent, since later tests take any nonzero alpha as
    // something painted.
    auto pixmap = Pixmap::make(w, h);
    // Throws because GoogleTest's ASSERT macros return without a value and so can't be used in a
    // function that returns a pixmap. The exception fails the running test.
    if (!pixmap) throw std::runtime_error("pixmap");
    return std::move(*pixmap);
}

bool same_pixels(const Pixmap& a, const Pixmap& b) {
    // The four-iterator form of std::equal also compares the lengths. Width and height aren't
    // looked at, so callers must pass pixmaps of equal dimensions: 10 x 20 and 20 x 10 hold the
    // same number of bytes.
    return std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end());
}

// The expected radius is min(0.3 * shorter side, 4): 10 gives 3, 5 gives 1.5, 40 / 3 just reaches
// 4, and 30 would give 9 but is held at 4.
TEST(FillRounded, RadiusIsThreeTenthsOfTheShorterSideUpToFour) {
    struct Case {
        Rect rect;
        float radius;
    };
    const Case cases[] = {
        {{2, 2, 10, 10}, 3.0f},
        {{2, 2, 30, 40.0f / 3.0f}, 4.0f},
        {{2, 2, 30, 30}, 4.0f},
        {{2, 2, 30, 5}, 1.5f},
    };
    for (const Case& c : cases) {
        // Three pictures of one rectangle: the look itself, a path with the expected radius, and a
        // path with a radius one unit smaller.
        Pixmap by_look = blank(40, 50), by_radius = blank(40, 50), other = blank(40, 50);
        fill_rounded(by_look.view(), Colour::rgba8(255, 255, 255, 255), c.rect, Transform::identity());
        const auto paint = draw::Paint::solid(Colour::rgba8(255, 255, 255, 255));
        draw::fill_path(by_radius.view(), *rounded_rect(c.rect, c.radius), paint, Transform::identity());
        draw::fill_path(other.view(), *rounded_rect(c.rect, c.radius - 1.0f), paint, Transform::identity());
        EXPECT_TRUE(same_pixels(by_look, by_radius)) << c.rect.w << "x" << c.rect.h;
        // The control for the comparison above. It shows that one unit of radius does change
        // pixels at this size, so a match means the radius is right and not merely that the
        // corners are too small to tell.
        EXPECT_FALSE(same_pixels(by_look, other)) << c.rect.w << "x" << c.rect.h;
    }
}

// Hover and press share one body colour, palette entry 3; with neither flag set the body uses
// entry 2.
TEST(VectorLooks, KnobBodyShowsHover) {
    struct Case {
        ControlState state;
        Colour body;
    };
    ControlState hovered, pressed;
    hovered.hovered = true;
    pressed.pressed = true;
    const Case cases[] = {
        {ControlState{}, Knob::PALETTE[2]},
        {hovered, Knob::PALETTE[3]},
        {pressed, Knob::PALETTE[3]},
    };
    for (const Case& c : cases) {
        Pixmap pixmap = blank(40, 40);
        Knob().draw(pixmap.view(), {0, 0, 40, 40}, Transform::identity(), c.state);
        // The centre of a 40 x 40 control is the corner point between pixels (19, 19) and (20,
        // 20), so the two probes lie on either side of it. Palette colours go through solid_rgba8
        // to be compared in the pixmap's own pixel format.
        EXPECT_EQ(pixmap.pixel(19, 19), draw::solid_rgba8(c.body));
        EXPECT_EQ(pixmap.pixel(20, 20), draw::solid_rgba8(c.body));
    }
}

TEST(VectorLooks, IdlePushLeavesThePixmapUntouched) {
    Pixmap pixmap = blank(30, 20);
    // An opaque coloured ground shows more than a transparent one would: a clear or a fill of any
    // other solid colour would alter these bytes.
    pixmap.fill(Colour::rgba8(10, 200, 30, 255));
    Pixmap before = blank(30, 20);
    before.fill(Colour::rgba8(10, 200, 30, 255));
    Push().draw(pixmap.view(), {2, 2, 26, 16}, Transform::identity(), ControlState{});
    EXPECT_TRUE(same_pixels(pixmap, before));
    ControlState hovered;
    hovered.hovered = true;
    // Draws over the same pixmap, which the check above has just shown to be unchanged, so any
    // difference from the reference comes from the hover.
    Push().draw(pixmap.view(), {2, 2, 26, 16}, Transform::identity(), hovered);
    EXPECT_FALSE(same_pixels(pixmap, before));
}

// Runs of painted pixels down one column.
int runs_down(const Pixmap& pixmap, std::uint32_t x) {
    int runs = 0;
    bool inside = false;
    for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
        const bool painted = pixmap.pixel(x, y).a != 0;
        // A run is counted where a painted pixel follows an unpainted one, or lies on the top row.
        // At least one fully transparent row must part two marks or they count as one, and a
        // faintly covered edge pixel already counts as painted.
        if (painted && !inside) ++runs;
        inside = painted;
    }
    return runs;
}

TEST(VectorLooks, SelectorTickPairs) {
    struct Case {
        std::uint16_t steps;
        int pairs;
    };
    // Fewer than two steps still give two pairs of ticks, one for each end of the travel; from two
    // upwards there is one pair per step.
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{5, 5}}) {
        Pixmap pixmap = blank(50, 200);
        Selector::draw_slot(Selector::PALETTE, pixmap.view(), {0, 0, 50, 200}, Transform::identity(), c.steps);
        // Columns 8 and 42 lie on either side of the slot, which runs about x = 25. If the slot
        // reached either column, the ticks there would merge into one run and the count would
        // drop.
        EXPECT_EQ(runs_down(pixmap, 8), c.pairs) << c.steps;                                  // the left ticks
        EXPECT_EQ(runs_down(pixmap, 42), c.pairs) << c.steps;                                 // the right ticks
        // The lowest tick is level with the centre of a cap at value 0: 50 wide gives a cap of 0.6
        // * 50 = 30, so its centre is 200 - 15 = 185.
        EXPECT_EQ(pixmap.pixel(8, 185), draw::solid_rgba8(Selector::PALETTE[5])) << c.steps;  // bottom tick
    }
}

TEST(VectorLooks, BatShowsTheMiddleDotOnlyBetweenAQuarterAndThreeQuarters) {
    enum Shown { Down, Middle, Up };
    struct Case {
        float value;
        std::uint16_t steps;
        Shown shown;
    };
    const Case cases[] = {
        {0.0f, 3, Down}, {0.25f, 3, Down}, {0.26f, 3, Middle}, {0.5f, 3, Middle}, {0.74f, 3, Middle},
        {0.75f, 3, Up},  {1.0f, 3, Up},    {0.5f, 2, Up},      {0.49f, 2, Down},  {0.5f, 0, Up},
    };
    // The middle dot has the same colour as the lever, so a single colour serves for all three
    // probes.
    const Rgba8 lever = draw::solid_rgba8(Bat::PALETTE[1]);
    for (const Case& c : cases) {
        Pixmap pixmap = blank(40, 40);
        ControlState state;
        state.value = c.value;
        state.steps = c.steps;
        Bat().draw(pixmap.view(), {0, 0, 40, 40}, Transform::identity(), state);
        // r = 20: the body covers 9 units about the centre, the lever reaches 17.
        EXPECT_EQ(pixmap.pixel(19, 5) == lever, c.shown == Up) << c.value << " " << c.steps;
        // Rows 5 and 34 have their centres 14.5 units above and below the middle at 20: past the
        // body's 9 and within the lever's 17. In the middle position neither shows the lever's
        // colour, which is how the dot is told from a lever.
        EXPECT_EQ(pixmap.pixel(19, 34) == lever, c.shown == Down) << c.value << " " << c.steps;
        // The centre pixel has the lever's colour in all three positions, since both the lever and
        // the dot cover it.
        EXPECT_EQ(pixmap.pixel(19, 19) == lever, true) << c.value << " " << c.steps;
    }
}

TEST(VectorLooks, LampAndTabAreLitFromOneHalf) {
    for (const float value : {0.49f, 0.5f, 1.0f}) {
        // The threshold includes 0.5 itself; 0.49 is the probe just below it.
        const bool lit = value >= 0.5f;
        ControlState state;
        state.value = value;
        Pixmap lamp = blank(30, 30);
        Lamp().draw(lamp.view(), {0, 0, 30, 30}, Transform::identity(), state);
        EXPECT_EQ(lamp.pixel(15, 15), draw::solid_rgba8(Lamp::PALETTE[lit ? 2 : 0])) << value;

        // h = 20: the lamp is the 6-unit square at x = 100 - 10.8, centred on the tab's middle.
        Pixmap tab = blank(100, 20);
        Tab().draw(tab.view(), {0, 0, 100, 20}, Transform::identity(), state);
        // Pixel (92, 10) is well inside the lamp, which spans 89.2 to 95.2 across and 7 to 13
        // down, so no blended edge disturbs the comparison.
        EXPECT_EQ(tab.pixel(92, 10), draw::solid_rgba8(Tab::PALETTE[lit ? 4 : 3])) << value;
        // Far from the lamp, this shows that the value leaves the tab's body alone. Only selection
        // changes the body, to palette entry 1 in the last check.
        EXPECT_EQ(tab.pixel(40, 10), draw::solid_rgba8(Tab::PALETTE[0])) << value;
    }
    ControlState selected;
    selected.selected = true;
    Pixmap tab = blank(100, 20);
    Tab().draw(tab.view(), {0, 0, 100, 20}, Transform::identity(), selected);
    EXPECT_EQ(tab.pixel(40, 10), draw::solid_rgba8(Tab::PALETTE[1]));
}

TEST(VectorLooks, FaderFillRunsFromTheCapDown) {
    // 20 x 100: cap 12 tall, travel 88; the slot is 3.6 wide about x = 10.
    for (const float value : {0.0f, 0.5f, 1.0f}) {
        Pixmap pixmap = blank(20, 100);
        Fader::draw_slot(Fader::PALETTE, pixmap.view(), {0, 0, 20, 100}, Transform::identity(), value);
        // The cap's centre is half a cap, 6, below the top at value 1 and moves down by 88 * (1 -
        // value): 50 at one half and 94 at 0.
        const float centre = 6.0f + 88.0f * (1.0f - value);
        // Rows 8 to 91 keep clear of the slot's ends. At value 0 each of them lies above the
        // centre and shows the bare slot; at value 1 each lies below it and shows the fill.
        for (std::uint32_t y = 8; y < 92; ++y) {
            const float middle = static_cast<float>(y) + 0.5f;
            // At value 0.5 this skips rows 48 to 51, whose centres are less than 2 units from 50
            // and may hold blended colours.
            if (std::fabs(middle - centre) < 2.0f) continue;  // the fill's rounded top
            const Colour expected = middle > centre ? Fader::PALETTE[1] : Fader::PALETTE[0];
            // Column 10 covers 10 to 11 and the slot 8.2 to 11.8, so the pixel is fully covered
            // and its colour is exact.
            EXPECT_EQ(pixmap.pixel(10, y), draw::solid_rgba8(expected)) << value << " row " << y;
        }
    }
}

TEST(VectorLooks, FieldFillsOutlinesAndDrawsTheChevron) {
    ControlState state;
    Pixmap pixmap = blank(80, 20);
    Field().draw(pixmap.view(), {0, 0, 80, 20}, Transform::identity(), state);
    EXPECT_EQ(pixmap.pixel(30, 10), draw::solid_rgba8(Field::PALETTE[0]));
    // The body is inset half a pixel; the outline covers the edge row, lighter than the body.
    EXPECT_GT(pixmap.pixel(30, 0).a, 128);
    // A greater red value stands for lighter here. Row 0 mixes the outline with a half-covered
    // body, so no exact colour is expected; row 1 below is pure body again.
    EXPECT_GT(pixmap.pixel(30, 0).r, pixmap.pixel(30, 10).r);
    EXPECT_EQ(pixmap.pixel(30, 1), draw::solid_rgba8(Field::PALETTE[0]));
    // The chevron's right half, near its tip at (72, 11.4); nothing drawn left of its box.
    EXPECT_GT(pixmap.pixel(71, 10).r, 120);
    EXPECT_EQ(pixmap.pixel(60, 10), draw::solid_rgba8(Field::PALETTE[0]));
    state.hovered = true;
    // The static form takes the palette as an argument, while the member call above supplies the
    // look's own. Drawing over the earlier picture is fine because the solid body covers the
    // probed pixel.
    Field::draw(Field::PALETTE, pixmap.view(), {0, 0, 80, 20}, Transform::identity(), state);
    EXPECT_EQ(pixmap.pixel(30, 10), draw::solid_rgba8(Field::PALETTE[1]));
    // Another look's palette may be too short to read from: a stop, never a read past it.
    const std::array<Colour, 3> short_palette = Lamp::PALETTE;
    // Lamp's palette has only three entries. The index is checked when a colour is read, so the
    // draw ends in a ProgramError.
    EXPECT_THROW(Field::draw(short_palette, pixmap.view(), {0, 0, 80, 20}, Transform::identity(), state),
                 base::error::ProgramError);
    // Drawing ticks needs colours up to entry 5, the one the selector test finds on its bottom
    // tick. Steps are set to 3 so that ticks are asked for.
    EXPECT_THROW(Selector::draw_slot(Fader::PALETTE, pixmap.view(), {0, 0, 80, 20}, Transform::identity(), 3),
                 base::error::ProgramError);
}

// ---------------------------------------------------------------------------------------
// Sprite looks over the fixture skins: solid frames of known colours

Rgba8 frame_pixel(std::size_t k) { return draw::solid_rgba8(velloquine_core_testing::frame_colour(k)); }

Rect frame_rect(const raster::SkinSpec& skin, std::size_t k, float x = 0, float y = 0) {
    // Frame sizes are in logical units. The index isn't checked here, so k must be less than the
    // skin's frame count.
    return {x, y, skin.frames[k].size[0], skin.frames[k].size[1]};
}

// The pixel at logical (x, y) at scale 1.
Rgba8 at(const Pixmap& p, float x, float y) { return p.pixel(num::to_u32(x), num::to_u32(y)); }

TEST(SpriteLooks, FramesChosenForTheState) {
    raster::SkinCache skins;
    struct Case {
        const char* name;
        const raster::SkinSpec* skin;
        layout::KindCode kind;
        ControlState state;
        // The frame expected at the probed spot. Filmstrips and switches fit round(value * (n -
        // 1)): 0.5 * 63 = 31.5 gives 32, and 0.6 * 4 = 2.4 gives 2. A tab adds 2 when selected and
        // 1 when on. The five-frame knob uses frame 4 at 0, frame 3 at 1 and frame 1 between,
        // while the two-frame knob stays on frame 1.
        std::size_t frame;
        float px, py;  // a plain spot of the frame, clear of its number and of the pointer's sweep
    };
    auto st = [](float v, bool selected = false) {
        ControlState s;
        s.value = v;
        s.selected = selected;
        return s;
    };
    const raster::SkinSpec& knob = velloquine_core_testing::knob(52);
    // clang-format off
    const Case cases[] = {
        {"two-frame knob at 0", &knob, layout::KindCode::Knob, st(0.0f), 1, 26, 35},
        {"two-frame knob at 0.5", &knob, layout::KindCode::Knob, st(0.5f), 1, 26, 35},
        {"two-frame knob at 1", &knob, layout::KindCode::Knob, st(1.0f), 1, 26, 35},
        {"five-frame knob at 0.5", &velloquine_core_testing::knob_five_frames(), layout::KindCode::Knob, st(0.5f), 1, 20, 27},
        {"five-frame knob at 1", &velloquine_core_testing::knob_five_frames(), layout::KindCode::Knob, st(1.0f), 3, 20, 27},
        {"five-frame knob at 0", &velloquine_core_testing::knob_five_frames(), layout::KindCode::Knob, st(0.0f), 4, 20, 27},
        {"filmstrip at 0.5", &velloquine_core_testing::filmstrip(), layout::KindCode::Knob, st(0.5f), 32, 2, 37},
        {"filmstrip at 1", &velloquine_core_testing::filmstrip(), layout::KindCode::Knob, st(1.0f), 63, 2, 37},
        {"two-frame switch at 0.5", &velloquine_core_testing::switch_skin(2), layout::KindCode::Toggle, st(0.5f), 1, 2, 15},
        {"two-frame switch below 0.5", &velloquine_core_testing::switch_skin(2), layout::KindCode::Button, st(0.49f), 0, 2, 15},
        {"five-frame switch at 0.6", &velloquine_core_testing::switch_skin(5), layout::KindCode::Toggle, st(0.6f), 2, 2, 15},
        {"tab selected and off", &velloquine_core_testing::tab(), layout::KindCode::Tab, st(0.0f, true), 2, 2, 19},
        {"tab selected and on", &velloquine_core_testing::tab(), layout::KindCode::Tab, st(1.0f, true), 3, 2, 19},
        {"tab unselected and on", &velloquine_core_testing::tab(), layout::KindCode::Tab, st(0.5f), 1, 2, 19},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The control takes the size of the skin's last frame, so the probes, given in that
        // frame's coordinates, hold without any scaling.
        const layout::ControlSpec control{frame_rect(*c.skin, c.skin->frames.size() - 1),
                                          "c",
                                          c.skin,
                                          layout::ControlKind::of(c.kind),
                                          0,
                                          std::nullopt};
        auto widget = widget_for(control, skins);
        Pixmap pixmap = blank(80, 80);
        widget->draw(pixmap.view(), control.rect, Transform::identity(), c.state);
        // Each frame is filled with the colour that frame_colour gives for its index, so one plain
        // pixel names the frame that was drawn.
        EXPECT_EQ(at(pixmap, c.px, c.py), frame_pixel(c.frame)) << c.name;
    }
}

TEST(SpriteLooks, FaderLayouts) {
    raster::SkinCache skins;
    // 18 x 62 at (0, 0): cap 10.8, travel 51.2; at 0.5 the cap's top is at 25.6 (row 25).
    struct Case {
        // The number of frames decides their roles. Two are track and thumb; three are track, fill
        // and thumb; four add a dimmed thumb at the end.
        std::size_t frames;
        bool dimmed;
        std::optional<std::size_t> track;  // frame seen at the top of the track
        std::optional<std::size_t> fill;   // frame seen low on the track
        std::size_t thumb;
    };
    const Case cases[] = {
        {2, false, 0, 0, 1}, {3, false, 0, 1, 2},
        {4, false, 0, 1, 2}, {4, true, 0, 0, 3},  // dimmed: no value fill, the dimmed thumb
        {3, true, 0, 1, 2},                       // only a four-frame skin shows the dimmed state
    };
    for (const Case& c : cases) {
        const layout::ControlSpec control{{0, 0, 18, 62},
                                          "f",
                                          &velloquine_core_testing::fader(c.frames),
                                          layout::ControlKind::of(layout::KindCode::Fader),
                                          0,
                                          std::nullopt};
        auto widget = widget_for(control, skins);
        ControlState state;
        state.value = 0.5f;
        state.dimmed = c.dimmed;
        Pixmap pixmap = blank(18, 62);
        widget->draw(pixmap.view(), control.rect, Transform::identity(), state);
        // Row 3 is above the thumb, which covers 25.6 to 36.4 at value 0.5, so the track shows
        // there with or without a fill. Each case sets both optionals, which the dereferences here
        // and below rely on.
        EXPECT_EQ(pixmap.pixel(1, 3), frame_pixel(*c.track)) << c.frames << " " << c.dimmed;
        // Row 58 is below the thumb. The fill shows there when the skin has one and it is drawn;
        // otherwise the track does.
        EXPECT_EQ(pixmap.pixel(1, 58), frame_pixel(*c.fill)) << c.frames << " " << c.dimmed;
        EXPECT_EQ(pixmap.pixel(1, 27), frame_pixel(c.thumb)) << c.frames << " " << c.dimmed;
        // The answer depends on the skin alone, not on the state passed to draw: a four-frame
        // fader says true even in the case that isn't dimmed.
        EXPECT_EQ(widget->draws_dimmed(), c.frames == 4) << c.frames;
    }
    // A selector over the same four-frame skin does not show the dimmed state itself.
    const layout::ControlSpec selector{
        {0, 0, 18, 62}, "s", &velloquine_core_testing::fader(4), layout::ControlKind::of(layout::KindCode::Selector), 0,
        std::nullopt};
    // Same skin and same sprite class as the fader, but created for a Selector, which turns the
    // dimmed look off.
    EXPECT_FALSE(widget_for(selector, skins)->draws_dimmed());
}

TEST(SpriteLooks, OneFrameFaderDrawsTheVectorSlotUnderItsThumb) {
    raster::SkinCache skins;
    const layout::ControlSpec control{
        {0, 0, 18, 62}, "f", &velloquine_core_testing::fader(1), layout::ControlKind::of(layout::KindCode::Fader), 0,
        std::nullopt};
    auto widget = widget_for(control, skins);
    ControlState state;
    // Value 1 puts the thumb at the top, over rows 0 to 10.8, and leaves the fill visible below
    // it.
    state.value = 1.0f;
    Pixmap pixmap = blank(18, 62);
    widget->draw(pixmap.view(), control.rect, Transform::identity(), state);
    EXPECT_EQ(pixmap.pixel(1, 3), frame_pixel(0));                            // the thumb at the top
    // Column 9 is on the slot's centre line. The fill takes its colour from Selector's palette and
    // not Fader's, although the control is a fader.
    EXPECT_EQ(pixmap.pixel(9, 40), draw::solid_rgba8(Selector::PALETTE[1]));  // the value fill
    // Nothing is painted beside the slot: without a track frame the look adds no background of its
    // own.
    EXPECT_EQ(pixmap.pixel(1, 40).a, 0);
}

TEST(SpriteLooks, PointerTurnsToItsAngle) {
    raster::SkinCache skins;
    const raster::SkinSpec& skin = velloquine_core_testing::knob(52);
    const layout::ControlSpec control{{0, 0, 52, 52}, "k", &skin, layout::ControlKind::of(layout::KindCode::Knob), 0,
                                      std::nullopt};
    auto widget = widget_for(control, skins);
    // The pointer runs from the centre up to 0.06 h; look at 0.3 h out along each angle.
    auto along = [](float degrees) {
        const float rad = degrees * std::numbers::pi_v<float> / 180.0f;
        // 15.6 is 0.3 * 52. For 0 degrees the point is (26, 10.4); for -135 it is about (14.97,
        // 37.03), down and to the left.
        return std::pair{26.0f + 15.6f * std::sin(rad), 26.0f - 15.6f * std::cos(rad)};
    };
    for (const float value : {0.0f, 0.5f, 1.0f}) {
        ControlState state;
        state.value = value;
        Pixmap pixmap = blank(52, 52);
        widget->draw(pixmap.view(), control.rect, Transform::identity(), state);
        for (const float angle : {-135.0f, 0.0f, 135.0f}) {
            const auto [x, y] = along(angle);
            // The exact float comparison holds because 270 * 0, 0.5 and 1 are represented exactly
            // and give -135, 0 and 135. A value such as 0.3 would need a tolerance.
            const bool pointed = angle == -135.0f + 270.0f * value;
            // Each value is tested at all three angles, so the pointer, frame 0, must be at its
            // own angle and absent from the other two.
            EXPECT_EQ(at(pixmap, x, y) == frame_pixel(0), pointed) << value << " at " << angle;
        }
    }
}

// Where a frame's device pixels start at a scale: the control's device origin rounded
// down, as the sprite looks snap it.
std::uint32_t device_origin(float logical, float s) { return num::to_u32(std::floor(logical * s + 0.001f)); }

TEST(SpriteLooks, FramesLandOnWholePixelsByteForByte) {
    raster::SkinCache skins;
    const raster::SkinSpec& skin = velloquine_core_testing::switch_skin(2);
    const layout::ControlSpec control{{0, 0, 30, 18}, "sw", &skin, layout::ControlKind::of(layout::KindCode::Toggle), 0,
                                      std::nullopt};
    auto widget = widget_for(control, skins);
    for (const float s : {1.0f, 1.5f, 2.0f}) {
        // At scale 1.5 an origin of 6 falls on a whole pixel, 9, while 7 falls on 10.5 and has to
        // be snapped.
        for (const float origin : {6.0f, 7.0f}) {
            const Rect rect{origin, origin + 2.0f, 30, 18};
            Pixmap pixmap = blank(100, 100);
            widget->draw(pixmap.view(), rect, Transform::scale(s, s), ControlState{});
            // Borrowed only after the draw, which needs the raster itself, and released at the end
            // of this pass before the next draw. Taken earlier, it would make the draw stop.
            auto raster = skins.get(skin).borrow_mut();
            // Refers to a pixmap owned by the raster, so it is used only while the borrow above is
            // held.
            const Pixmap& frame = raster->rasters[0].faceplate(s);
            // 7 * 1.5 = 10.5 goes down to 10. The added 0.001 keeps a product that rounding left
            // just under a whole number from losing a pixel.
            const std::uint32_t ox = device_origin(rect.x, s), oy = device_origin(rect.y, s);
            bool same = true;
            for (std::uint32_t y = 0; y < frame.height(); ++y) {
                for (std::uint32_t x = 0; x < frame.width(); ++x) {
                    // An exact match needs the frame copied texel for texel: a position off by a
                    // fraction of a pixel would blend neighbours at the edges.
                    same = same && pixmap.pixel(ox + x, oy + y) == frame.pixel(x, y);
                }
            }
            EXPECT_TRUE(same) << "scale " << s << " origin " << origin;
        }
    }
}

TEST(SpriteLooks, NothingPaintsOutsideTheControl) {
    for (const raster::SkinSpec* skin : velloquine_core_testing::all_skins()) {
        raster::SkinCache skins;
        const bool fader = skin->name.starts_with("fader");
        // The control is as large as its skin's body: the track of a fader, the last frame
        // of a knob, any frame of the others.
        const auto size = fader ? std::array<float, 2>{18.0f, 62.0f} : skin->frames.back().size;
        const bool tab = skin->name.starts_with("tab");
        // The kind is inferred from the skin: a period or a filmstrip name means a knob, and
        // whatever has no recognised prefix or period is drawn as a toggle. A new fixture skin has
        // to fit these rules to be tested as the intended kind.
        const bool knob = skin->period > 0.0f || skin->name.starts_with("filmstrip");
        const layout::KindCode kind = fader  ? layout::KindCode::Fader
                                      : tab  ? layout::KindCode::Tab
                                      : knob ? layout::KindCode::Knob
                                             : layout::KindCode::Toggle;
        // Fractional scales are where overpainting would show: 7 * 1.25 = 8.75, so the control's
        // edges fall inside a pixel.
        for (const float s : {0.75f, 1.0f, 1.25f, 1.5f, 2.0f}) {
            for (const float origin : {6.0f, 7.0f}) {
                const Rect rect{origin, origin + 4.0f, size[0], size[1]};
                const layout::ControlSpec control{rect, "c", skin, layout::ControlKind::of(kind), 0, std::nullopt};
                auto widget = widget_for(control, skins);
                const geom::PixelRect inside = rect.to_physical(s);
                for (const float value : {0.0f, 0.3f, 0.5f, 1.0f}) {
                    ControlState state;
                    state.value = value;
                    // 200 is enough for the largest case: a fader at y = 11 reaches (11 + 62) * 2
                    // = 146.
                    Pixmap pixmap = blank(200, 200);
                    widget->draw(pixmap.view(), rect, Transform::scale(s, s), state);
                    std::size_t outside = 0;
                    for (std::uint32_t y = 0; y < 200; ++y) {
                        for (std::uint32_t x = 0; x < 200; ++x) {
                            // The loop counters are cast to signed because inside.x and inside.y
                            // are signed; in a mixed comparison a negative bound would turn into a
                            // huge unsigned number.
                            const bool in =
                                static_cast<std::int32_t>(x) >= inside.x &&
                                static_cast<std::int32_t>(x) < inside.x + static_cast<std::int32_t>(inside.w) &&
                                static_cast<std::int32_t>(y) >= inside.y &&
                                static_cast<std::int32_t>(y) < inside.y + static_cast<std::int32_t>(inside.h);
                            if (!in && pixmap.pixel(x, y).a != 0) ++outside;
                        }
                    }
                    // Stray pixels are counted and reported once per draw, which keeps a failure
                    // readable instead of one message for each of 40000 pixels.
                    EXPECT_EQ(outside, 0u)
                        << skin->name << " scale " << s << " origin " << origin << " value " << value;
                }
            }
        }
    }
}

TEST(SpriteLooks, ShortSkinsAndOverlappingDrawsStop) {
    raster::SkinCache skins;
    // A one-frame knob skin with a period has no still frame to pick.
    static const raster::SkinSpec ONE_FRAME{"one", velloquine_core_testing::knob(24).frames.subspan(0, 1), 270.0f,
                                            360.0f};
    const layout::ControlSpec one{{0, 0, 24, 24}, "k", &ONE_FRAME, layout::ControlKind::of(layout::KindCode::Knob), 0,
                                  std::nullopt};
    // Creating the widget succeeds even though the skin is too short. The frame is only looked up
    // when drawing, so the error appears there.
    auto knob = widget_for(one, skins);
    Pixmap pixmap = blank(30, 30);
    try {
        knob->draw(pixmap.view(), one.rect, Transform::identity(), ControlState{});
        ADD_FAILURE() << "a one-frame knob drew";
    } catch (const base::error::ProgramError& e) {
        // Written as try and catch because the message matters as well: EXPECT_THROW would check
        // only the type.
        EXPECT_STREQ(e.what(), "index out of range");
    }
    // Without a period a knob needs two frames as well.
    static const raster::SkinSpec FLAT{"flat", velloquine_core_testing::knob(24).frames.subspan(0, 1), 270.0f, 0.0f};
    const layout::ControlSpec flat{{0, 0, 24, 24}, "k", &FLAT, layout::ControlKind::of(layout::KindCode::Knob), 0,
                                   std::nullopt};
    EXPECT_THROW(widget_for(flat, skins)->draw(pixmap.view(), flat.rect, Transform::identity(), ControlState{}),
                 base::error::ProgramError);
    // A one-frame switch can show off but not on; a one-frame tab cannot be selected.
    static const raster::SkinSpec ONE_SWITCH{"sw1", velloquine_core_testing::switch_skin(2).frames.subspan(0, 1),
                                             270.0f, 0.0f};
    const layout::ControlSpec one_switch{
        {0, 0, 30, 18}, "sw", &ONE_SWITCH, layout::ControlKind::of(layout::KindCode::Button), 0, std::nullopt};
    auto switch_widget = widget_for(one_switch, skins);
    ControlState on;
    on.value = 1.0f;
    on.selected = true;
    // The default state is off and unselected and needs just frame 0, which exists.
    EXPECT_NO_THROW(switch_widget->draw(pixmap.view(), one_switch.rect, Transform::identity(), ControlState{}));
    // Value 1 asks for frame 1, past the end of a single frame.
    EXPECT_THROW(switch_widget->draw(pixmap.view(), one_switch.rect, Transform::identity(), on),
                 base::error::ProgramError);
    const layout::ControlSpec one_tab{{0, 0, 30, 18}, "t", &ONE_SWITCH, layout::ControlKind::tab("pages", 0), 0,
                                      std::nullopt};
    // The state is both on and selected, which makes frame 3 for a tab; being selected alone would
    // already need frame 2.
    EXPECT_THROW(widget_for(one_tab, skins)->draw(pixmap.view(), one_tab.rect, Transform::identity(), on),
                 base::error::ProgramError);
    // A draw that finds the skin raster in use stops.
    const layout::ControlSpec sw{{0, 0, 30, 18},
                                 "sw",
                                 &velloquine_core_testing::switch_skin(2),
                                 layout::ControlKind::of(layout::KindCode::Toggle),
                                 0,
                                 std::nullopt};
    // Made before the borrow below, so that only the draw can meet the busy raster.
    auto widget = widget_for(sw, skins);
    // Must be a named variable: it keeps the raster borrowed until the test ends, while an unnamed
    // result would give it back at the end of the statement.
    const auto busy = skins.get(velloquine_core_testing::switch_skin(2)).borrow_mut();
    EXPECT_THROW(widget->draw(pixmap.view(), sw.rect, Transform::identity(), ControlState{}),
                 base::error::ProgramError);
}

TEST(SpriteLooks, AZoomChangeAsksForEveryFrameOnceForTheWholeSkin) {
    // Frames named in the asset store, absent from it: every ask queues the variant's
    // name, so the store's queue shows which frames were asked for, in order.
    static const std::string names[2][2] = {{"spy-frame0-1x", "spy-frame0-2x"}, {"spy-frame1-1x", "spy-frame1-2x"}};
    auto bytes = [](const std::string& n) {
        // The span only views the string's characters and copies nothing. The names are static so
        // that the static variants built from them keep pointing at live memory.
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(n.data()), n.size());
    };
    static const raster::RasterVariant variants[2][2] = {{{1.0f, bytes(names[0][0])}, {2.0f, bytes(names[0][1])}},
                                                         {{1.0f, bytes(names[1][0])}, {2.0f, bytes(names[1][1])}}};
    static const raster::RasterSpec frames[2] = {{raster::KIND_NAMED, variants[0], {30, 18}},
                                                 {raster::KIND_NAMED, variants[1], {30, 18}}};
    static const raster::SkinSpec SPY{"spy", frames, 270.0f, 0.0f};

    raster::SkinCache skins;
    const layout::ControlSpec a{{0, 0, 30, 18}, "a", &SPY, layout::ControlKind::of(layout::KindCode::Toggle), 0,
                                std::nullopt};
    const layout::ControlSpec b{{40, 0, 30, 18}, "b", &SPY, layout::ControlKind::of(layout::KindCode::Toggle), 0,
                                std::nullopt};
    auto first = widget_for(a, skins);
    auto second = widget_for(b, skins);
    // Copies the queued names into strings, so a list taken earlier stays valid while later draws
    // add to the store.
    auto waiting = [] {
        std::vector<std::string> out;
        for (const auto name : assets::STORE.borrow()->waiting()) out.emplace_back(name);
        return out;
    };
    // The store is global and other tests in the same process may have left names in it, so what
    // follows is counted from here.
    const auto before = waiting().size();
    Pixmap pixmap = blank(160, 40);
    first->draw(pixmap.view(), a.rect, Transform::identity(), ControlState{});
    // Adds nothing to the queue: the first draw has already asked for this scale on behalf of the
    // raster both widgets share.
    second->draw(pixmap.view(), b.rect, Transform::identity(), ControlState{});
    auto queued = waiting();
    // Two names came from the first draw, although a switch shows one frame at a time. This check
    // must stop the test, because the lines below index into the list.
    ASSERT_EQ(queued.size(), before + 2);
    EXPECT_EQ(queued[before], names[0][0]);
    EXPECT_EQ(queued[before + 1], names[1][0]);
    // The raster remembers the scale it last asked for. A draw at that same scale leaves the
    // frames alone, and a different one asks for each of them anew.
    EXPECT_EQ(skins.get(SPY).borrow()->wanted, 1.0f);
    // The zoom changes: the first draw at 2 asks every frame again, in frame order.
    second->draw(pixmap.view(), b.rect, Transform::scale(2, 2), ControlState{});
    // The other widget has already moved the shared raster to scale 2, so this draw adds nothing
    // and the total is four, not more.
    first->draw(pixmap.view(), a.rect, Transform::scale(2, 2), ControlState{});
    queued = waiting();
    ASSERT_EQ(queued.size(), before + 4);
    EXPECT_EQ(queued[before + 2], names[0][1]);
    EXPECT_EQ(queued[before + 3], names[1][1]);
    EXPECT_EQ(skins.get(SPY).borrow()->wanted, 2.0f);
}

TEST(WidgetFor, SkinnedKindsGetSpriteLooks) {
    using layout::ControlKind;
    using layout::KindCode;
    raster::SkinCache skins;
    const raster::SkinSpec& skin = velloquine_core_testing::knob_five_frames();
    struct Case {
        ControlKind kind;
        // The class expected when the control names no skin, and in the next field the one
        // expected when it does. For kinds without a sprite look the two are the same.
        bool (*plain)(const std::unique_ptr<Widget>&);
        bool (*skinned)(const std::unique_ptr<Widget>&);
    };
    const Case cases[] = {
        {ControlKind::of(KindCode::Knob), is<Knob>, is<SpriteKnob>},
        {ControlKind::of(KindCode::Fader), is<Fader>, is<SpriteFader>},
        {ControlKind::of(KindCode::Selector), is<Selector>, is<SpriteFader>},
        {ControlKind::of(KindCode::Toggle), is<Bat>, is<SpriteSwitch>},
        {ControlKind::of(KindCode::Button), is<Lamp>, is<SpriteSwitch>},
        {ControlKind::radio("mode", 0), is<Lamp>, is<SpriteSwitch>},
        {ControlKind::tab("pages", 1), is<Tab>, is<SpriteTab>},
        // These keep their own looks whatever skin they name.
        {ControlKind::of(KindCode::Dropdown), is<Field>, is<Field>},
        {ControlKind::of(KindCode::Preset), is<Field>, is<Field>},
        {ControlKind::of(KindCode::Action), is<Push>, is<Push>},
        {ControlKind::of(KindCode::Scope), is<meter_scope::Scope>, is<meter_scope::Scope>},
        {ControlKind::of(KindCode::Meter), is<meter_scope::Meter>, is<meter_scope::Meter>},
        {ControlKind::of(KindCode::Canvas), is<Blank>, is<Blank>},
    };
    for (const Case& c : cases) {
        const layout::ControlSpec plain{{0, 0, 40, 40}, "p", nullptr, c.kind, 0, std::nullopt};
        const layout::ControlSpec skinned{{0, 0, 40, 40}, "s", &skin, c.kind, 0, std::nullopt};
        EXPECT_TRUE(c.plain(widget_for(plain, skins))) << c.kind.name();
        EXPECT_TRUE(c.skinned(widget_for(skinned, skins))) << c.kind.name();
    }
    // Only the kinds with a sprite look asked for the skin.
    EXPECT_EQ(skins.size(), 1u);

    const auto fader =
        widget_for({{0, 0, 18, 62}, "f", &skin, ControlKind::of(KindCode::Fader), 0, std::nullopt}, skins);
    const auto selector =
        widget_for({{0, 0, 18, 62}, "s", &skin, ControlKind::of(KindCode::Selector), 0, std::nullopt}, skins);
    // Faders and selectors share the class SpriteFader and differ in this flag, which also keeps a
    // selector from reporting that it draws dimmed.
    EXPECT_FALSE(dynamic_cast<const SpriteFader&>(*fader).selector());
    EXPECT_TRUE(dynamic_cast<const SpriteFader&>(*selector).selector());
    // Controls naming one skin share one raster; a knob copies its sweep and period.
    const auto knob = widget_for({{0, 0, 40, 40}, "k", &skin, ControlKind::of(KindCode::Knob), 0, std::nullopt}, skins);
    const auto& sprite = dynamic_cast<const SpriteKnob&>(*knob);
    EXPECT_TRUE(sprite.skin().same(dynamic_cast<const SpriteFader&>(*fader).skin()));
    EXPECT_EQ(sprite.sweep(), 270.0f);
    EXPECT_EQ(sprite.period(), 360.0f);
    // Reading the sweep while a draw holds the raster is a programming error.
    const auto busy = skins.get(skin).borrow_mut();
    // Only the construction runs into the borrow here: a sprite knob reads sweep and period from
    // the raster when it is made. The widgets above had to be created before busy for that reason.
    EXPECT_THROW(widget_for({{0, 0, 40, 40}, "k", &skin, ControlKind::of(KindCode::Knob), 0, std::nullopt}, skins),
                 base::error::ProgramError);
}

// A turning knob redrawn alone must match the same knob drawn in a full frame: whatever
// whole-pixel offset the working pixmap has, the knob's pixels are the same, and nothing
// lands outside the control's device rectangle.
TEST(SpriteLooks, TurningKnobsDrawTheSameAtEveryWholePixelOffset) {
    raster::SkinCache skins;
    for (const std::uint32_t points : {24u, 52u}) {
        SpriteKnob knob(skins.get(velloquine_core_testing::knob(points)));
        // The half in 476.5, together with the fractional scales, gives device positions between
        // pixels: 466 * 1.25 = 582.5 and 476.5 * 1.25 = 595.625.
        const Rect rect{466.0f, 476.5f, static_cast<float>(points), static_cast<float>(points)};
        for (const float scale : {0.75f, 1.0f, 1.25f, 1.5f, 2.0f}) {
            const geom::PixelRect device = rect.to_physical(scale);
            for (const float value : {0.0f, 0.13f, 0.5f, 0.77f}) {
                ControlState state;
                state.value = value;
                // Starts empty for each scale and value. Margin 1 fills it, and margins 2 and 7
                // are compared with it.
                std::optional<std::vector<std::uint8_t>> first;
                for (const std::int32_t margin : {1, 2, 7}) {
                    auto pixmap = draw::Pixmap::make(device.w + 2 * margin, device.h + 2 * margin);
                    // Scales, then shifts by whole pixels so that the control's device corner
                    // lands on (margin, margin). At scale 2 the x origin is 932, so a margin of 2
                    // gives a shift of -930.
                    const draw::Transform t{scale,
                                            0.0f,
                                            0.0f,
                                            scale,
                                            static_cast<float>(margin - device.x),
                                            static_cast<float>(margin - device.y)};
                    knob.draw(pixmap->view(), rect, t, state);
                    std::vector<std::uint8_t> inside;
                    for (std::uint32_t y = 0; y < pixmap->height(); ++y) {
                        for (std::uint32_t x = 0; x < pixmap->width(); ++x) {
                            const bool in = x >= std::uint32_t(margin) && x < margin + device.w &&
                                            y >= std::uint32_t(margin) && y < margin + device.h;
                            const draw::Rgba8 p = pixmap->pixel(x, y);
                            if (in) {
                                // Bytes are gathered row by row from the inner rectangle, whose
                                // size doesn't depend on the margin, so equal vectors mean equal
                                // pixels at equal places.
                                inside.insert(inside.end(), {p.r, p.g, p.b, p.a});
                            } else {
                                // Outside the control the pixmap must still hold its initial
                                // transparent pixels. The first stray one ends the test, which
                                // avoids a message for each pixel of the margin.
                                ASSERT_EQ(p, draw::Rgba8{}) << points << " at " << scale << ": " << x << "," << y;
                            }
                        }
                    }
                    if (!first) {
                        first = inside;
                    } else {
                        EXPECT_EQ(inside, *first) << points << " points at " << scale << ", value " << value;
                    }
                }
            }
        }
    }
}

}  // namespace
