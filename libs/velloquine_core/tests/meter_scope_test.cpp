#include "velloquine_core/meter_scope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace velloquine_core::meter_scope;

constexpr float INF = std::numeric_limits<float>::infinity();

void expect_level(float actual, float expected, const char* what, double t) {
    if (std::isinf(expected)) {
        EXPECT_EQ(actual, expected) << what << " at " << t;
    } else {
        EXPECT_NEAR(actual, expected, 2e-3) << what << " at " << t;
    }
}

TEST(Ballistics, FirstUpdateSetsBarAndHoldDirectly) {
    Ballistics b;
    EXPECT_TRUE(b.update(1, {0.5f, 0.0f}, MeterStyle{}, 12345.0));
    const MeterReading r = b.reading();
    EXPECT_EQ(r.channels, 1);
    EXPECT_NEAR(r.bars[0], -6.0206f, 1e-4);
    EXPECT_EQ(r.holds[0], r.bars[0]);
    EXPECT_EQ(r.bars[1], -INF);  // the second channel is not there
}

// A 0 dB peak at time 0, then silence updated every 16 ms, read at each probe time (the
// last update lands exactly on it). The bar falls 24 dB/s and vanishes below -49 dB; the
// hold stays for 1.5 s, then falls at 24 dB/s.
TEST(Ballistics, FallHoldAndFloorOverTime) {
    struct Probe {
        double t;
        float bar;
        float hold;
    };
    const Probe probes[] = {
        {0.0, 0.0f, 0.0f},        {500.0, -12.0f, 0.0f},  {1500.0, -36.0f, 0.0f}, {1750.0, -42.0f, -6.0f},
        {2000.0, -48.0f, -12.0f}, {2100.0, -INF, -14.4f}, {3500.0, -INF, -48.0f}, {3600.0, -INF, -INF},
    };
    for (const Probe& p : probes) {
        Ballistics b;
        const MeterStyle style;
        b.update(1, {1.0f, 0.0f}, style, 0.0);
        for (double t = 16.0; t < p.t; t += 16.0) b.update(1, {0.0f, 0.0f}, style, t);
        if (p.t > 0.0) b.update(1, {0.0f, 0.0f}, style, p.t);
        expect_level(b.reading().bars[0], p.bar, "bar", p.t);
        expect_level(b.reading().holds[0], p.hold, "hold", p.t);
    }
}

TEST(Ballistics, HoldNeverFallsBelowTheBar) {
    MeterStyle style;
    style.hold_decay = 100.0f;  // faster than the bar, so the hold would pass it
    Ballistics b;
    b.update(1, {1.0f, 0.0f}, style, 0.0);
    bool met = false;
    for (double t = 16.0; t < 2400.0; t += 16.0) {
        b.update(1, {0.0f, 0.0f}, style, t);
        const MeterReading r = b.reading();
        EXPECT_GE(r.holds[0], r.bars[0]) << t;
        if (t > 1500.0 && r.holds[0] == r.bars[0] && std::isfinite(r.bars[0])) met = true;
    }
    EXPECT_TRUE(met);
}

TEST(Ballistics, RedrawWhenALevelMovesAFiftiethOfADecibel) {
    struct Case {
        float fall;  // dB/s over half a second
        bool redraw;
    };
    for (const Case c : {Case{0.08f, false}, Case{0.1f, true}}) {
        MeterStyle style;
        style.fall = c.fall;
        style.hold = 1e9;  // the hold stays put
        Ballistics b;
        b.update(1, {1.0f, 0.0f}, style, 0.0);
        EXPECT_EQ(b.update(1, {0.0f, 0.0f}, style, 500.0), c.redraw) << c.fall;
    }
    // Staying at -inf is no move; a silent first update still grows the count.
    Ballistics b;
    EXPECT_TRUE(b.update(1, {0.0f, 0.0f}, MeterStyle{}, 0.0));
    EXPECT_FALSE(b.update(1, {0.0f, 0.0f}, MeterStyle{}, 16.0));
    // From -inf to a finite level is a move; below the scale's floor stays -inf.
    EXPECT_FALSE(b.update(1, {0.001f, 0.0f}, MeterStyle{}, 24.0));
    EXPECT_TRUE(b.update(1, {0.01f, 0.0f}, MeterStyle{}, 32.0));
}

TEST(Ballistics, ChannelCountOnlyGrows) {
    Ballistics b;
    const MeterStyle style;
    EXPECT_FALSE(b.update(0, {1.0f, 1.0f}, style, 0.0));  // no channels: nothing changes
    EXPECT_EQ(b.reading(), MeterReading{});
    EXPECT_TRUE(b.update(5, {0.5f, 0.25f}, style, 0.0));  // more than two count as two
    EXPECT_EQ(b.reading().channels, 2);
    // Mono after stereo keeps two channels, and the second goes on reading the second peak.
    EXPECT_TRUE(b.update(1, {0.5f, 1.0f}, style, 16.0));
    EXPECT_EQ(b.reading().channels, 2);
    EXPECT_NEAR(b.reading().bars[1], 0.0f, 1e-6);
}

std::vector<float> sine(std::size_t n, float period, float phase) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = std::sin(2.0f * std::numbers::pi_v<float> * (static_cast<float>(i) + phase) / period);
    }
    return out;
}

TEST(Trigger, FindsTheLastArmedRisingCrossing) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::size_t window;
        std::size_t expected;
    };
    const Case cases[] = {
        {"never dips: the newest window", std::vector<float>(4096, 0.5f), 1024, 3072},
        // Crossings every 100 samples at 100, 200, ...; the last one the window allows wins.
        {"sine: last crossing", sine(4096, 100.0f, 0.5f), 1024, 3000},
        {"not longer than the window", sine(1024, 100.0f, 0.0f), 1024, 0},
        {"shallow dip does not arm", {0.5f, -0.005f, 0.5f, -0.005f, 0.5f, 0.5f}, 2, 4},
        {"a crossing disarms until the next dip", {-1.0f, 1.0f, -0.005f, 1.0f, 0.5f, 0.5f}, 2, 1},
        {"negative samples keep it armed", {-1.0f, -0.5f, -0.001f, 0.2f, 0.5f, 0.5f}, 2, 3},
        {"window 0: crossing at the last sample", {0.5f, -1.0f, 1.0f}, 0, 2},
        {"window 0: no crossing gives len", {0.5f, -1.0f, -1.0f}, 0, 3},
        {"window 0: one sample", {-1.0f}, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trigger(c.samples, c.window, 0.01f), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------
// Meter: 27 segments of 4 rows with 1-row gaps (h = 134), columns 10 wide (w = 21), so
// every segment covers whole pixels at scale 1.

using velloquine_core::draw::Colour;
using velloquine_core::draw::Pixmap;
using velloquine_core::draw::solid_rgba8;
using velloquine_core::draw::Transform;
using velloquine_core::widget::ControlState;
using Reading = base::shared_cell::SharedCell<MeterReading>;

Pixmap blank(std::uint32_t w, std::uint32_t h) { return std::move(*Pixmap::make(w, h)); }

Colour mix(const Colour& a, const Colour& b, float f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

// The scale's colour at the middle of segment i with the default style: green up to
// -18 dB, then toward orange at -6 and red at 0.
Colour scale_colour(int i) {
    const MeterStyle style;
    const double mid = -48.0 + 2.0 * i + 1.0;
    const auto& st = style.stops;
    if (mid <= -18.0) return st[0].colour;
    if (mid <= -6.0) return mix(st[0].colour, st[1].colour, static_cast<float>((mid + 18.0) / 12.0));
    if (mid <= 0.0) return mix(st[1].colour, st[2].colour, static_cast<float>((mid + 6.0) / 6.0));
    return st[2].colour;
}

Colour unlit_colour(int i) { return mix(MeterStyle{}.background, scale_colour(i), 0.18f); }

// Whether each segment of a column is lit, checked against the exact colours.
std::vector<bool> lit_segments(const Pixmap& pixmap, std::uint32_t column_x) {
    std::vector<bool> lit;
    for (int i = 0; i < 27; ++i) {
        const auto pixel = pixmap.pixel(column_x, static_cast<std::uint32_t>(132 - 5 * i));
        if (pixel == solid_rgba8(scale_colour(i))) {
            lit.push_back(true);
        } else {
            EXPECT_EQ(pixel, solid_rgba8(unlit_colour(i))) << "segment " << i;
            lit.push_back(false);
        }
    }
    return lit;
}

TEST(Meter, SegmentsLightForBarsAndHolds) {
    struct Case {
        const char* name;
        MeterReading reading;
        std::vector<int> left_lit;
        std::vector<int> right_lit;
    };
    std::vector<int> bottom18, all;
    for (int i = 0; i < 27; ++i) {
        if (i < 18) bottom18.push_back(i);
        all.push_back(i);
    }
    const Case cases[] = {
        {"no channels", MeterReading{}, {}, {}},
        {"mono bar at -12 fills both columns", {1, {-12.0f, NO_LEVEL}, {NO_LEVEL, NO_LEVEL}}, bottom18, bottom18},
        {"hold at -2 lights the -4 to -2 segment", {1, {NO_LEVEL, NO_LEVEL}, {-2.0f, NO_LEVEL}}, {22}, {22}},
        {"hold on a segment's bottom edge belongs below", {1, {NO_LEVEL, NO_LEVEL}, {-4.0f, NO_LEVEL}}, {21}, {21}},
        // Left: a bar in segment 1 and a hold in 13; right: +7 dB is above the top.
        {"stereo", {2, {-44.5f, 7.0f}, {-20.0f, NO_LEVEL}}, {0, 1, 13}, all},
    };
    for (const Case& c : cases) {
        const std::vector<int>& right = c.right_lit;
        Pixmap pixmap = blank(21, 134);
        Meter meter(Reading(c.reading), MeterStyle{});
        meter.draw(pixmap.view(), {0, 0, 21, 134}, Transform::identity(), ControlState{});
        const auto left = lit_segments(pixmap, 5);
        const auto right_col = lit_segments(pixmap, 16);
        for (int i = 0; i < 27; ++i) {
            const bool want_left = std::find(c.left_lit.begin(), c.left_lit.end(), i) != c.left_lit.end();
            const bool want_right = std::find(right.begin(), right.end(), i) != right.end();
            EXPECT_EQ(left[i], want_left) << c.name << " left " << i;
            EXPECT_EQ(right_col[i], want_right) << c.name << " right " << i;
        }
        // The gaps stay empty.
        EXPECT_EQ(pixmap.pixel(10, 60).a, 0) << c.name;
        EXPECT_EQ(pixmap.pixel(5, 129).a, 0) << c.name;
    }
    // The scale's ends: pure green low, pure red in the top three segments.
    EXPECT_EQ(solid_rgba8(scale_colour(5)), solid_rgba8(Colour::rgba8(47, 196, 75, 255)));
    EXPECT_EQ(solid_rgba8(scale_colour(24)), solid_rgba8(Colour::rgba8(226, 38, 46, 255)));
}

// ---------------------------------------------------------------------------------------
// Scope

Samples samples(std::vector<float> values) { return Samples(std::move(values)); }

bool painted(const Pixmap& p, std::uint32_t x, std::uint32_t y) { return p.pixel(x, y).a != 0; }

TEST(Scope, TraceLiesWhereTheSamplesPutIt) {
    // 101 x 50: the middle line at 25; a sample of 1 reaches row 1 (h / 2 - width).
    Pixmap pixmap = blank(101, 50);
    Scope scope(ScopeStyle{}, samples({0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 3.0f}));
    scope.draw(pixmap.view(), {0, 0, 100, 50}, Transform::identity(), ControlState{});
    EXPECT_TRUE(painted(pixmap, 20, 1));  // the peak at x = 20
    EXPECT_FALSE(painted(pixmap, 20, 40));
    EXPECT_TRUE(painted(pixmap, 60, 48));  // the trough at x = 60
    EXPECT_TRUE(painted(pixmap, 40, 25));
    EXPECT_TRUE(painted(pixmap, 99, 1));  // 3 is limited to the range
    EXPECT_FALSE(painted(pixmap, 5, 45));
}

TEST(Scope, EmptyAndSingleSampleBuffers) {
    ScopeStyle with_zero;
    with_zero.zero_line = ZeroLine{Colour::rgba8(255, 255, 255, 255), 2.0f};
    struct Case {
        const char* name;
        std::vector<float> values;
        ScopeStyle style;
        bool middle;  // something drawn on the middle line
    };
    const Case cases[] = {
        {"empty: the flat middle line", {}, ScopeStyle{}, true},
        {"one sample: no trace", {0.5f}, ScopeStyle{}, false},
        {"one sample: the zero line still", {0.5f}, with_zero, true},
    };
    for (const Case& c : cases) {
        Pixmap pixmap = blank(40, 20);
        Scope(c.style, samples(c.values)).draw(pixmap.view(), {0, 0, 40, 20}, Transform::identity(), ControlState{});
        EXPECT_EQ(painted(pixmap, 20, 10), c.middle) << c.name;
        EXPECT_EQ(painted(pixmap, 20, 3), false) << c.name;
    }
    // The zero line lies over the trace, in its own colour.
    Pixmap pixmap = blank(40, 20);
    Scope(with_zero, samples({0.0f, 0.0f})).draw(pixmap.view(), {0, 0, 40, 20}, Transform::identity(), ControlState{});
    EXPECT_EQ(pixmap.pixel(20, 9), solid_rgba8(Colour::rgba8(255, 255, 255, 255)));
}

TEST(Scope, RangeMustBeAnOrderedPair) {
    struct Case {
        float range;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : {Case{-1.5f, "min > max, or either was NaN. min = 1.5, max = -1.5"},
                         Case{nan, "min > max, or either was NaN. min = NaN, max = NaN"}}) {
        ScopeStyle style;
        style.range = c.range;
        Pixmap pixmap = blank(40, 20);
        try {
            Scope(style, samples({0.1f, 0.2f})).draw(pixmap.view(), {0, 0, 40, 20}, Transform::identity(), {});
            ADD_FAILURE() << "no stop for " << c.range;
        } catch (const base::error::ProgramError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // An empty buffer has nothing to scale: the flat line, no stop.
        Scope(style, samples({})).draw(pixmap.view(), {0, 0, 40, 20}, Transform::identity(), {});
        EXPECT_TRUE(painted(pixmap, 20, 10));
    }
    // A range of 0 scales every point to NaN: no trace.
    ScopeStyle zero;
    zero.range = 0.0f;
    Pixmap pixmap = blank(40, 20);
    Scope(zero, samples({0.1f, 0.2f})).draw(pixmap.view(), {0, 0, 40, 20}, Transform::identity(), {});
    EXPECT_FALSE(painted(pixmap, 20, 10));
}

// A wave over the whole range, its ends at the top and the bottom edge.
std::vector<float> wave(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::cos(static_cast<float>(i) * 0.31f);
    v.back() = -1.0f;
    return v;
}

// A compositor redraws a control alone when only it changed: ink the scope left outside
// its device rectangle (round caps reach half a line past the ends) would differ between
// such a redraw and a full one.
TEST(Scope, InksOnlyItsOwnDevicePixels) {
    ScopeStyle thick;
    thick.line_width = 3.0f;
    thick.zero_line = ZeroLine{Colour::rgba8(255, 255, 255, 255), 4.0f};
    const struct {
        const char* name;
        std::vector<float> values;
        float scale;
        float tx;
        float ty;
    } cases[] = {
        {"a wave", wave(90), 1.0f, 0.0f, 0.0f},
        {"a wave at zoom 1.5", wave(90), 1.5f, 0.0f, 0.0f},
        {"a wave moved by whole pixels", wave(90), 2.0f, -7.0f, -3.0f},
        {"the flat line of an empty buffer", {}, 1.5f, -1.0f, 0.0f},
    };
    const velloquine_core::geom::Rect rect{10.5f, 5.25f, 60.0f, 30.0f};
    for (const auto& c : cases) {
        Pixmap pixmap = blank(160, 90);
        const Transform t{c.scale, 0, 0, c.scale, c.tx, c.ty};
        Scope(thick, samples(c.values)).draw(pixmap.view(), rect, t, ControlState{});
        velloquine_core::geom::PixelRect own = rect.to_physical(c.scale);
        own.x += static_cast<std::int32_t>(c.tx);
        own.y += static_cast<std::int32_t>(c.ty);
        std::size_t inside = 0;
        for (std::uint32_t y = 0; y < pixmap.height(); ++y)
            for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
                if (!painted(pixmap, x, y)) continue;
                const bool in = own.meets({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 1, 1});
                EXPECT_TRUE(in) << c.name << ": ink at " << x << ", " << y;
                inside += in;
            }
        EXPECT_GT(inside, 100u) << c.name;
        // Both ends reach the edges of the rectangle.
        const auto left = static_cast<std::uint32_t>(own.x);
        const auto mid = static_cast<std::uint32_t>(own.y) + own.h / 2;
        EXPECT_TRUE(painted(pixmap, left, mid)) << c.name;
        EXPECT_TRUE(painted(pixmap, left + own.w - 1, mid)) << c.name;
    }
}

// Redrawing part of a frame draws into a pixmap whose corner is the damage's, through the
// frame's transform moved by whole pixels: the trace must land on the same pixels however
// it is cut.
TEST(Scope, DamageCuttingThroughTheTraceLeavesTheSamePixels) {
    const float zoom = 1.25f;
    const velloquine_core::geom::Rect rect{3.2f, 2.0f, 80.0f, 30.0f};
    Scope scope(ScopeStyle{}, samples(wave(300)));
    Pixmap full = blank(110, 45);
    scope.draw(full.view(), rect, Transform::scale(zoom, zoom), ControlState{});
    for (const std::uint32_t top : {0u, 17u}) {
        for (std::uint32_t offset = 0; offset < 8; ++offset) {
            const std::uint32_t left = 40 + offset;
            Pixmap part = blank(full.width() - left, full.height() - top);
            scope.draw(part.view(), rect,
                       Transform{zoom, 0, 0, zoom, -static_cast<float>(left), -static_cast<float>(top)},
                       ControlState{});
            std::size_t differ = 0;
            for (std::uint32_t y = 0; y < part.height(); ++y)
                for (std::uint32_t x = 0; x < part.width(); ++x)
                    differ += part.pixel(x, y) != full.pixel(left + x, top + y);
            EXPECT_EQ(differ, 0u) << "pixmap from column " << left << ", row " << top;
        }
    }
}

TEST(Scope, DrawingWhileTheFeederWritesStops) {
    Samples shared = samples({0.1f, 0.2f});
    Scope scope(ScopeStyle{}, shared);
    const auto writing = shared.borrow_mut();
    Pixmap pixmap = blank(40, 20);
    EXPECT_THROW(scope.draw(pixmap.view(), {0, 0, 40, 20}, Transform::identity(), {}), base::error::ProgramError);
}

}  // namespace
