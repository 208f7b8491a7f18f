#include "velloquine_core/widget.hpp"

#include "velloquine_core/telemetry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <numbers>

namespace {

using namespace velloquine_core;
using namespace velloquine_core::widget;
using draw::Path;
using geom::Rect;
using Verb = Path::Verb;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// Geometry

TEST(RoundedRect, CommandSequence) {
    const auto path = rounded_rect({10.0f, 20.0f, 30.0f, 40.0f}, 5.0f);
    ASSERT_TRUE(path);
    const std::vector<Path::Command> expected = {
        {Verb::Move, 15, 20},
        {Verb::Line, 35, 20},
        {Verb::Quad, 40, 25, 40, 20},
        {Verb::Line, 40, 55},
        {Verb::Quad, 35, 60, 40, 60},
        {Verb::Line, 15, 60},
        {Verb::Quad, 10, 55, 10, 60},
        {Verb::Line, 10, 25},
        {Verb::Quad, 15, 20, 10, 20},
        {Verb::Close},
    };
    const auto commands = path->commands();
    ASSERT_EQ(commands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(commands[i], expected[i]) << i;
}

TEST(RoundedRect, RadiusIsLimitedByTheSides) {
    struct Case {
        Rect rect;
        float radius;
        float expected;  // the radius the path uses: the first point's offset from x
    };
    const Case cases[] = {
        {{0, 0, 20, 10}, 3.0f, 3.0f},
        {{0, 0, 20, 10}, 7.0f, 5.0f},    // more than half the shorter side: fully round ends
        {{0, 0, 10, 20}, 7.0f, 5.0f},
        {{0, 0, 20, 10}, -2.0f, 0.0f},   // negative: square corners
        {{0, 0, 20, 10}, NaN, 5.0f},     // NaN: w / 2, then limited by h / 2
        {{0, 0, 8, 30}, NaN, 4.0f},
        {{0, 0, -4, 10}, 3.0f, 0.0f},    // an empty rectangle still has its path
        {{0, 0, 10, 0}, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const auto path = rounded_rect(c.rect, c.radius);
        ASSERT_TRUE(path) << c.radius;
        EXPECT_EQ(path->commands()[0].x, c.rect.x + c.expected) << c.rect.w << "x" << c.rect.h << " r " << c.radius;
    }
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(rounded_rect({NaN, 0, 10, 10}, 2.0f));
    EXPECT_FALSE(rounded_rect({0, 0, inf, 10}, 2.0f));
    EXPECT_FALSE(rounded_rect({0, 0, 10, NaN}, 2.0f));
}

TEST(FaderGeometry, CapTravelAndValueAt) {
    const FaderGeometry g = FaderGeometry::of({100, 50, 18, 62});
    EXPECT_FLOAT_EQ(g.cap_height, 10.8f);
    EXPECT_FLOAT_EQ(g.travel(), 51.2f);
    EXPECT_EQ(g.cap(1.0f), (Rect{100, 50, 18, 10.8f}));
    EXPECT_FLOAT_EQ(g.cap(0.0f).y, 50 + 51.2f);
    EXPECT_EQ(g.cap(2.0f), g.cap(1.0f));
    EXPECT_EQ(g.cap(-1.0f), g.cap(0.0f));
    // Above the track reads 1, below it 0; the cap's centre line reads the cap's value.
    EXPECT_EQ(g.value_at(0.0f), 1.0f);
    EXPECT_EQ(g.value_at(500.0f), 0.0f);
    for (const float v : {0.0f, 0.25f, 0.6f, 1.0f}) {
        const Rect cap = g.cap(v);
        EXPECT_NEAR(g.value_at(cap.y + cap.h / 2.0f), v, 1e-6) << v;
    }
    // A wide fader's cap is a quarter of its height; a NaN width leaves only that.
    EXPECT_FLOAT_EQ(FaderGeometry::of({0, 0, 100, 40}).cap_height, 10.0f);
    EXPECT_FLOAT_EQ(FaderGeometry::of({0, 0, NaN, 40}).cap_height, 10.0f);
    // A track no taller than its cap still travels one unit.
    const FaderGeometry flat{{0, 0, 10, 6}, 8.0f};
    EXPECT_FLOAT_EQ(flat.travel(), 1.0f);
    EXPECT_FLOAT_EQ(flat.cap(0.0f).y - flat.cap(1.0f).y, 1.0f);
}

TEST(KnobArc, OneSegmentPerThreeDevicePixels) {
    struct Case {
        float r;
        float start;
        float end;
        float s;
        std::size_t segments;
    };
    const Case cases[] = {
        {17.6f, -135.0f, 135.0f, 1.0f, 28},  // ceil(4.712 * 17.6 / 3)
        {17.6f, -135.0f, 135.0f, 2.0f, 56},
        {1.0f, -135.0f, 135.0f, 1.0f, 2},    // a tiny knob still gets two
        {17.6f, 10.0f, 10.0f, 1.0f, 2},
        {17.6f, -135.0f, 135.0f, NaN, 2},
        {5000.0f, -135.0f, 135.0f, 2.0f, 512},
    };
    for (const Case& c : cases) {
        const auto path = Knob::arc(20, 20, c.r, c.start, c.end, c.s);
        ASSERT_TRUE(path);
        const auto commands = path->commands();
        EXPECT_EQ(commands.size(), c.segments + 1) << c.r << " " << c.s;
        EXPECT_EQ(commands[0].verb, Verb::Move);
        for (std::size_t i = 1; i < commands.size(); ++i) EXPECT_EQ(commands[i].verb, Verb::Line);
    }
    EXPECT_FALSE(Knob::arc(NaN, 20, 10, 0, 90, 1));
}

TEST(KnobArc, BipolarValueArcRunsFromTheValueToTheOrigin) {
    const auto span = Knob::value_angles(0.25f, 0.5f);
    ASSERT_TRUE(span);
    EXPECT_FLOAT_EQ(span->first, -67.5f);
    EXPECT_FLOAT_EQ(span->second, 0.0f);
    const auto path = Knob::arc(50, 50, 10, span->first, span->second, 1);
    ASSERT_TRUE(path);
    const auto first = path->commands().front();
    const auto last = path->commands().back();
    const float rad = -67.5f * std::numbers::pi_v<float> / 180.0f;
    EXPECT_NEAR(first.x, 50 + 10 * std::sin(rad), 1e-4);
    EXPECT_NEAR(first.y, 50 - 10 * std::cos(rad), 1e-4);
    EXPECT_NEAR(last.x, 50, 1e-4);
    EXPECT_NEAR(last.y, 40, 1e-4);

    // No value arc when the value sits on the origin; outside [0, 1] it stops at the ends.
    EXPECT_FALSE(Knob::value_angles(0.5f, 0.5f));
    EXPECT_FALSE(Knob::value_angles(0.0f, 0.0f));
    EXPECT_FALSE(Knob::value_angles(-1.0f, 0.0f));
    EXPECT_EQ(Knob::value_angles(3.0f, 0.0f), (std::pair{-135.0f, 135.0f}));
}

// ---------------------------------------------------------------------------------------
// Choosing a look

template <typename Look>
bool is(const std::unique_ptr<Widget>& widget) {
    return dynamic_cast<const Look*>(widget.get()) != nullptr;
}

TEST(DefaultWidget, EveryKindGetsItsLook) {
    using layout::ControlKind;
    using layout::KindCode;
    struct Case {
        ControlKind kind;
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
        {ControlKind::of(KindCode::Scope), is<telemetry::Scope>},
        {ControlKind::of(KindCode::Meter), is<telemetry::Meter>},
        {ControlKind::of(KindCode::Canvas), is<Blank>},
        {ControlKind::tab("pages", 0), is<Tab>},
    };
    for (const Case& c : cases) {
        const auto widget = default_widget(c.kind);
        EXPECT_TRUE(c.check(widget)) << c.kind.name();
        EXPECT_FALSE(widget->draws_dimmed()) << c.kind.name();
    }
    // A meter or scope made here starts from a fresh, empty cell of its own.
    const auto meter = default_widget(ControlKind::of(KindCode::Meter));
    EXPECT_EQ(*dynamic_cast<const telemetry::Meter&>(*meter).reading().borrow(), telemetry::MeterReading{});
    const auto scope = default_widget(ControlKind::of(KindCode::Scope));
    EXPECT_TRUE(dynamic_cast<const telemetry::Scope&>(*scope).samples().borrow()->empty());
    const auto other = default_widget(ControlKind::of(KindCode::Scope));
    EXPECT_FALSE(dynamic_cast<const telemetry::Scope&>(*other).samples().same(
        dynamic_cast<const telemetry::Scope&>(*scope).samples()));
}

// ---------------------------------------------------------------------------------------
// Vector looks, probed in pixel-aligned geometry at scale 1

using draw::Colour;
using draw::Pixmap;
using draw::Rgba8;
using draw::Transform;

Pixmap blank(std::uint32_t w, std::uint32_t h) {
    auto pixmap = Pixmap::make(w, h);
    if (!pixmap) throw std::runtime_error("pixmap");
    return std::move(*pixmap);
}

bool same_pixels(const Pixmap& a, const Pixmap& b) {
    return std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end());
}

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
        Pixmap by_look = blank(40, 50), by_radius = blank(40, 50), other = blank(40, 50);
        fill_rounded(by_look.view(), Colour::rgba8(255, 255, 255, 255), c.rect, Transform::identity());
        const auto paint = draw::Paint::solid(Colour::rgba8(255, 255, 255, 255));
        draw::fill_path(by_radius.view(), *rounded_rect(c.rect, c.radius), paint, Transform::identity());
        draw::fill_path(other.view(), *rounded_rect(c.rect, c.radius - 1.0f), paint, Transform::identity());
        EXPECT_TRUE(same_pixels(by_look, by_radius)) << c.rect.w << "x" << c.rect.h;
        EXPECT_FALSE(same_pixels(by_look, other)) << c.rect.w << "x" << c.rect.h;
    }
}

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
        EXPECT_EQ(pixmap.pixel(19, 19), draw::solid_rgba8(c.body));
        EXPECT_EQ(pixmap.pixel(20, 20), draw::solid_rgba8(c.body));
    }
}

TEST(VectorLooks, IdlePushLeavesThePixmapUntouched) {
    Pixmap pixmap = blank(30, 20);
    pixmap.fill(Colour::rgba8(10, 200, 30, 255));
    Pixmap before = blank(30, 20);
    before.fill(Colour::rgba8(10, 200, 30, 255));
    Push().draw(pixmap.view(), {2, 2, 26, 16}, Transform::identity(), ControlState{});
    EXPECT_TRUE(same_pixels(pixmap, before));
    ControlState hovered;
    hovered.hovered = true;
    Push().draw(pixmap.view(), {2, 2, 26, 16}, Transform::identity(), hovered);
    EXPECT_FALSE(same_pixels(pixmap, before));
}

// Runs of painted pixels down one column.
int runs_down(const Pixmap& pixmap, std::uint32_t x) {
    int runs = 0;
    bool inside = false;
    for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
        const bool painted = pixmap.pixel(x, y).a != 0;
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
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{5, 5}}) {
        Pixmap pixmap = blank(50, 200);
        Selector::draw_slot(Selector::PALETTE, pixmap.view(), {0, 0, 50, 200}, Transform::identity(), c.steps);
        EXPECT_EQ(runs_down(pixmap, 8), c.pairs) << c.steps;   // the left ticks
        EXPECT_EQ(runs_down(pixmap, 42), c.pairs) << c.steps;  // the right ticks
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
        {0.0f, 3, Down},   {0.25f, 3, Down},   {0.26f, 3, Middle}, {0.5f, 3, Middle},
        {0.74f, 3, Middle}, {0.75f, 3, Up},    {1.0f, 3, Up},      {0.5f, 2, Up},
        {0.49f, 2, Down},  {0.5f, 0, Up},
    };
    const Rgba8 lever = draw::solid_rgba8(Bat::PALETTE[1]);
    for (const Case& c : cases) {
        Pixmap pixmap = blank(40, 40);
        ControlState state;
        state.value = c.value;
        state.steps = c.steps;
        Bat().draw(pixmap.view(), {0, 0, 40, 40}, Transform::identity(), state);
        // r = 20: the body covers 9 units about the centre, the lever reaches 17.
        EXPECT_EQ(pixmap.pixel(19, 5) == lever, c.shown == Up) << c.value << " " << c.steps;
        EXPECT_EQ(pixmap.pixel(19, 34) == lever, c.shown == Down) << c.value << " " << c.steps;
        EXPECT_EQ(pixmap.pixel(19, 19) == lever, true) << c.value << " " << c.steps;
    }
}

TEST(VectorLooks, LampAndTabAreLitFromOneHalf) {
    for (const float value : {0.49f, 0.5f, 1.0f}) {
        const bool lit = value >= 0.5f;
        ControlState state;
        state.value = value;
        Pixmap lamp = blank(30, 30);
        Lamp().draw(lamp.view(), {0, 0, 30, 30}, Transform::identity(), state);
        EXPECT_EQ(lamp.pixel(15, 15), draw::solid_rgba8(Lamp::PALETTE[lit ? 2 : 0])) << value;

        // h = 20: the lamp is the 6-unit square at x = 100 - 10.8, centred on the tab's middle.
        Pixmap tab = blank(100, 20);
        Tab().draw(tab.view(), {0, 0, 100, 20}, Transform::identity(), state);
        EXPECT_EQ(tab.pixel(92, 10), draw::solid_rgba8(Tab::PALETTE[lit ? 4 : 3])) << value;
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
        const float centre = 6.0f + 88.0f * (1.0f - value);
        for (std::uint32_t y = 8; y < 92; ++y) {
            const float middle = static_cast<float>(y) + 0.5f;
            if (std::fabs(middle - centre) < 2.0f) continue;  // the fill's rounded top
            const Colour expected = middle > centre ? Fader::PALETTE[1] : Fader::PALETTE[0];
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
    EXPECT_GT(pixmap.pixel(30, 0).r, pixmap.pixel(30, 10).r);
    EXPECT_EQ(pixmap.pixel(30, 1), draw::solid_rgba8(Field::PALETTE[0]));
    // The chevron's right half, near its tip at (72, 11.4); nothing drawn left of its box.
    EXPECT_GT(pixmap.pixel(71, 10).r, 120);
    EXPECT_EQ(pixmap.pixel(60, 10), draw::solid_rgba8(Field::PALETTE[0]));
    state.hovered = true;
    Field::draw(Field::PALETTE, pixmap.view(), {0, 0, 80, 20}, Transform::identity(), state);
    EXPECT_EQ(pixmap.pixel(30, 10), draw::solid_rgba8(Field::PALETTE[1]));
}

}  // namespace
