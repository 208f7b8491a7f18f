/*
 * Checks the small faceplate displays: readouts, lamp keys, morph tracks and the gain reduction
 * meter, along with the order in which they are installed. A test takes a widget from the
 * installed factories by control number, changes the model, the shared curve record or the live
 * engine values, calls update, and then reads the widget or the pixels it draws. Update answers
 * whether a redraw is due and also stores what draw will show, so it must run before either is
 * inspected. The widgets share one curve record, through which a tab switch noticed by one of them
 * reaches the others.
 */
#include "lumintrope/displays.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "instance_fixture.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_engine/params.hpp"
#include "tamrix_ui/scope.hpp"
#include "velloquine_bridge/native.hpp"

namespace {

namespace ld = lumintrope::displays;
namespace ep = lumintrope_engine::params;
namespace draw = velloquine_core::draw;
using velloquine::widget::EditorWidget;
using velloquine_core::geom::Rect;
using velloquine_core::widget::ControlState;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

std::uint32_t osc(std::uint8_t o, ep::OscForm form) {
    return static_cast<std::uint32_t>(ep::Param::of(o, form).index());
}

// Segment shapes are stored per oscillator, curve and segment. The result is an index for
// Instance::value.
std::uint32_t shape(std::uint8_t o, ep::CurveId curve, std::uint8_t segment) {
    return static_cast<std::uint32_t>(ep::Param::of(o, curve, ep::CurveForm::SegShape, segment).index());
}

// The product's editor state, its displays reinstalled over a record the test holds.
struct Instance : instance_fixture::Instance {
    // Held here so that a test can write selections and the edited curve, and can read back what
    // the widgets' updates have written.
    lumintrope::curve_state::SharedCurveState shared = lumintrope::curve_state::make_shared();

    Instance() { ld::install(state, shared); }

    // Each call runs the factory again and returns a new widget that has not been updated. An
    // unknown control number fails the test and returns null, and callers use the result
    // unchecked, so the number must be one that install registers.
    std::unique_ptr<EditorWidget> make(velloquine_core::layout::ControlId control) const {
        for (const auto& [id, factory] : state.widget_factories) {
            if (id == control) return factory(state);
        }
        ADD_FAILURE() << "no widget on control " << control;
        return nullptr;
    }
    float& value(std::uint32_t param) { return state.model.values.at(param); }
};

// A new pixmap starts out fully transparent, which lets the tests below tell drawn pixels from
// untouched ones.
draw::Pixmap pixmap(std::uint32_t w, std::uint32_t h) { return std::move(draw::Pixmap::make(w, h).value()); }

bool same_pixels(draw::Pixmap& a, draw::Pixmap& b) { return std::ranges::equal(a.bytes(), b.bytes()); }

// Looks at every byte, so even a faint trace in one channel counts as drawing.
bool blank(draw::Pixmap& p) {
    return std::ranges::all_of(p.bytes(), [](std::uint8_t byte) { return byte == 0; });
}

const ControlState IDLE{};

// The order of the list is part of the check, not just its contents, so adding or moving a display
// means changing the expected numbers here.
TEST(Displays, InstallPlacesEveryDisplayInOrderAndStylesTheOutputMeter) {
    Instance instance;
    std::vector<velloquine_core::layout::ControlId> order;
    for (const auto& [control, factory] : instance.state.widget_factories) order.push_back(control);
    EXPECT_EQ(order,
              (std::vector<velloquine_core::layout::ControlId>{20, 9, 10, 14, 15, 16, 17, 18, 19, 12, 5, 21, 66, 61}));
    // The temporary widget lives until the end of the full expression, long enough for the cast
    // result to be compared. The pointer must not be kept beyond it.
    EXPECT_NE(dynamic_cast<tamrix_ui::scope::Scope*>(instance.make(61).get()), nullptr);
    EXPECT_NE(dynamic_cast<ld::GrMeter*>(instance.make(66).get()), nullptr);
    // Has to be fatal, since the next line follows the pointer.
    ASSERT_NE(instance.state.live.slot(65), nullptr);
    EXPECT_FALSE(instance.state.live.slot(65)->source);

    // The output meter's look, as the product's state leaves it.
    const auto& m = instance.state.live.meter_style;
    EXPECT_EQ(m.background, draw::Colour::rgba8(20, 18, 19, 255));
    EXPECT_EQ(m.hold, 1500.0);
    EXPECT_EQ(m.min, -60.0f);
    EXPECT_EQ(m.max, 0.0f);
    EXPECT_EQ(m.gap, 1.0f);
    const std::array<float, 3> thresholds = {-30.0f, -6.0f, -0.1f};
    const std::array<draw::Colour, 3> colours = {draw::Colour::rgba8(106, 72, 28, 255),
                                                 draw::Colour::rgba8(232, 162, 60, 255),
                                                 draw::Colour::rgba8(255, 106, 58, 255)};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.stops[i].threshold, thresholds[i]) << i;
        EXPECT_EQ(m.stops[i].colour, colours[i]) << i;
    }
    EXPECT_EQ(m.unlit, 0.18f);
    EXPECT_EQ(m.fall, 24.0f);
    EXPECT_EQ(m.hold_decay, 24.0f);
    EXPECT_EQ(m.segments, 22u);
}

// The seed is a float shown as eight digits, padded with zeros and cut down to a whole number:
// 1234.9 reads 00001234. Negative values and NaN read as zero. 16777215 is 2 to the 24th less 1,
// still within the range where a float holds every whole number exactly.
TEST(Displays, ReadoutsShowSeedAndPoints) {
    struct Case {
        float seed;
        const char* text;
    };
    const Case cases[] = {{1.0f, "00000001"},  {16777215.0f, "16777215"}, {0.0f, "00000000"},
                          {-5.0f, "00000000"}, {NAN_F, "00000000"},       {1234.9f, "00001234"}};
    for (const Case& c : cases) {
        Instance instance;
        instance.value(63) = c.seed;
        auto seed = instance.make(5);
        EXPECT_TRUE(seed->update(instance.state)) << c.text;
        EXPECT_EQ(static_cast<ld::Glass&>(*seed).text(), c.text);
        // The answer depends on the resulting text, and the same value gives the same text again.
        EXPECT_FALSE(seed->update(instance.state)) << "an unchanged text is not redrawn";
    }
    Instance instance;
    auto points = instance.make(12);
    EXPECT_TRUE(points->update(instance.state));
    EXPECT_EQ(static_cast<ld::Glass&>(*points).text(), "3");

    // The text lands inside the readout and nowhere else.
    auto frame = pixmap(120, 40);
    // The readout covers columns 10 to 29 and rows 10 to 27. The canvas is much larger, so text
    // spilling over on any side would leave alpha behind.
    points->draw(frame.view(), Rect{10, 10, 20, 18}, draw::Transform::identity(), IDLE);
    EXPECT_FALSE(blank(frame));
    for (std::uint32_t y = 0; y < 40; ++y) {
        for (std::uint32_t x = 0; x < 120; ++x) {
            if (x >= 10 && x < 30 && y >= 10 && y < 28) continue;
            ASSERT_EQ(frame.view().pixel(x, y).a, 0) << x << "," << y;
        }
    }
}

// The two oscillators get opposite closed flags and different shapes, so each widget has to change
// when the tab does. The widgets are updated one by one, which also shows that the first update
// after the switch is enough to rewrite the shared record.
TEST(Displays, AnOscTabSwitchShowsOscillatorTwoAndClearsTheSelection) {
    Instance instance;
    instance.value(osc(0, ep::OscForm::Closed)) = 1.0f;
    instance.value(osc(1, ep::OscForm::Closed)) = 0.0f;
    instance.value(shape(0, ep::CurveId::A, 0)) = 2.0f;
    instance.value(shape(1, ep::CurveId::A, 0)) = 4.0f;
    instance.shared.borrow_mut()->selected_segment = 0;

    auto points = instance.make(12);
    auto closed = instance.make(14);
    std::vector<std::unique_ptr<EditorWidget>> shapes;
    for (velloquine_core::layout::ControlId k = 15; k < 20; ++k) shapes.push_back(instance.make(k));
    // Updates all five shape keys before returning their lamps in control order. Position k in the
    // result stands for shape value k, so a shape of 2.0 lights the third lamp.
    const auto lit_shapes = [&] {
        std::vector<bool> lit;
        for (auto& s : shapes) {
            s->update(instance.state);
            lit.push_back(static_cast<ld::LampKey&>(*s).lit().value());
        }
        return lit;
    };
    points->update(instance.state);
    closed->update(instance.state);
    EXPECT_EQ(static_cast<ld::Glass&>(*points).text(), "3");
    EXPECT_EQ(static_cast<ld::LampKey&>(*closed).lit(), true);
    EXPECT_EQ(lit_shapes(), (std::vector<bool>{false, false, true, false, false}));

    instance.state.shown_pages.at(1) = 1;
    EXPECT_TRUE(points->update(instance.state));
    EXPECT_TRUE(closed->update(instance.state));
    // Oscillator 2 has one point by default, which leaves it with segments 0 and 1. The selection
    // checks below depend on that.
    EXPECT_EQ(static_cast<ld::Glass&>(*points).text(), "1");
    EXPECT_EQ(static_cast<ld::LampKey&>(*closed).lit(), false);
    EXPECT_EQ(instance.shared.borrow()->shown_osc, 1u);
    EXPECT_FALSE(instance.shared.borrow()->selected_segment);
    // With the selection cleared there is no segment whose shape could be shown, so all five lamps
    // go dark.
    EXPECT_EQ(lit_shapes(), (std::vector<bool>(5, false)));

    // A selection past the shown oscillator's points lights nothing.
    instance.shared.borrow_mut()->selected_segment = 2;
    // Index 2 would be valid for oscillator 1 with its three points, but it lies past the last
    // segment of oscillator 2.
    EXPECT_EQ(lit_shapes(), (std::vector<bool>(5, false)));
    instance.shared.borrow_mut()->selected_segment = 0;
    EXPECT_EQ(lit_shapes(), (std::vector<bool>{false, false, false, false, true}));

    // Back on the first tab: oscillator 1 again, the selection gone once more.
    instance.state.shown_pages.at(1) = 0;
    // Updating the points readout alone is enough to switch the oscillator back and clear the
    // selection in the shared record.
    points->update(instance.state);
    EXPECT_EQ(static_cast<ld::Glass&>(*points).text(), "3");
    EXPECT_FALSE(instance.shared.borrow()->selected_segment);
}

// The two keys form a pair driven by one field of the shared record. Changing it must make both
// redraw: the one going dark as well as the one lighting up.
TEST(Displays, EditKeysLightTheEditedCurve) {
    Instance instance;
    auto a = instance.make(9);
    auto b = instance.make(10);
    EXPECT_TRUE(a->update(instance.state)) << "a first update always redraws";
    EXPECT_TRUE(b->update(instance.state));
    EXPECT_EQ(static_cast<ld::LampKey&>(*a).lit(), true);
    EXPECT_EQ(static_cast<ld::LampKey&>(*b).lit(), false);
    EXPECT_FALSE(a->update(instance.state));
    instance.shared.borrow_mut()->edited_curve = ep::CurveId::B;
    EXPECT_TRUE(a->update(instance.state));
    EXPECT_TRUE(b->update(instance.state));
    EXPECT_EQ(static_cast<ld::LampKey&>(*a).lit(), false);
    EXPECT_EQ(static_cast<ld::LampKey&>(*b).lit(), true);
}

// The lamp's centre is at 6, 11 in key units, halfway down the key, and so at 12, 22 when drawn at
// zoom 2. The first half calls the lamp painter directly; the second goes through a key widget to
// see the pressed state.
TEST(Displays, LampsLightAtZoomTwoAndPressedKeysBrighten) {
    const Rect key{0, 0, 40, 22};
    for (const bool lit : {true, false}) {
        auto p = pixmap(80, 44);
        ld::lamp(p.view(), key, lit, draw::Transform::scale(2, 2));
        // An unlit lamp still has an opaque dark core, so the two states differ in colour there
        // and not in coverage.
        const draw::Rgba8 expected = lit ? draw::Rgba8{127, 224, 176, 255} : draw::Rgba8{29, 28, 26, 255};
        // The centre (12, 22) and the pixels just around it lie wholly inside the core.
        for (const auto& [x, y] : {std::pair{11u, 21u}, std::pair{12u, 22u}, std::pair{11u, 22u}}) {
            EXPECT_EQ(p.view().pixel(x, y), expected) << lit << " " << x << "," << y;
        }
        // The glow reaches past the core only when lit.
        EXPECT_EQ(p.view().pixel(12 + 8, 22).a > 0, lit);
    }

    // A pressed key is the same lamp under a faint white veil over the whole key.
    Instance instance;
    auto lamp_key = instance.make(9);
    lamp_key->update(instance.state);
    auto idle = pixmap(40, 22);
    auto pressed = pixmap(40, 22);
    ControlState down;
    down.pressed = true;
    lamp_key->draw(idle.view(), key, draw::Transform::identity(), IDLE);
    lamp_key->draw(pressed.view(), key, draw::Transform::identity(), down);
    // This spot lies well to the right of the lamp, so an idle key leaves it untouched and the
    // pressed key shows the veil alone, unmixed with the lamp's colour.
    EXPECT_EQ(idle.view().pixel(30, 5), (draw::Rgba8{0, 0, 0, 0}));
    // White at 0.06 over nothing: about 15 in every premultiplied channel.
    const draw::Rgba8 veil = pressed.view().pixel(30, 5);
    EXPECT_EQ(veil, draw::solid_rgba8(draw::Colour{1, 1, 1, 0.06f}));
    EXPECT_NEAR(veil.a, 15, 1);
}

// A radius of zero, below zero or NaN must leave the pixmap untouched. NaN fails every ordered
// comparison, so it needs a case of its own beside the other two.
TEST(Displays, DiscsOfNoRadiusDrawNothing) {
    for (const float r : {0.0f, -1.0f, NAN_F}) {
        auto p = pixmap(20, 20);
        ld::disc(p.view(), draw::Colour{1, 1, 1, 1}, draw::Transform::identity(), 10, 10, r);
        EXPECT_TRUE(blank(p)) << r;
    }
    auto p = pixmap(20, 20);
    ld::disc(p.view(), draw::Colour{1, 1, 1, 1}, draw::Transform::identity(), 10, 10, 3);
    EXPECT_EQ(p.view().pixel(10, 10), (draw::Rgba8{255, 255, 255, 255}));
    // Five pixels from the centre is outside a radius of 3, even with a softened edge.
    EXPECT_EQ(p.view().pixel(15, 10).a, 0);
}

TEST(Displays, MorphsKeepTheirStepsAndRedrawOnlyOnChange) {
    Instance instance;
    auto widget = instance.make(21);
    auto& morphs = static_cast<ld::Morphs&>(*widget);
    const Rect rect{0, 0, 298, 52};

    // Nothing is drawn before the first update.
    auto before = pixmap(298, 52);
    morphs.draw(before.view(), rect, draw::Transform::identity(), IDLE);
    EXPECT_TRUE(blank(before));

    instance.value(osc(0, ep::OscForm::Morph)) = 0.25f;
    instance.value(osc(1, ep::OscForm::Morph)) = 0.75f;
    // Slots 6 and 7 carry the live morphs of oscillators 1 and 2. The stored values run set, live,
    // set, live, one pair for each oscillator.
    instance.state.live.engine_values[6] = 0.3333f;
    instance.state.live.engine_values[7] = 0.9f;
    EXPECT_TRUE(morphs.update(instance.state));
    // Values are rounded to steps of 0.005: 0.3333 is 66.66 steps, which rounds to 67 and gives
    // 0.335. Further down, 0.334 is 66.8 steps and lands on the same value, while 0.34 is step 68
    // and counts as a change.
    EXPECT_EQ(*morphs.values(), (ld::Morphs::Values{0.25f, 0.335f, 0.75f, 0.9f}));
    EXPECT_FALSE(morphs.update(instance.state)) << "equal values";
    // A move within one step of the grid is no change.
    instance.state.live.engine_values[6] = 0.334f;
    EXPECT_FALSE(morphs.update(instance.state));
    instance.state.live.engine_values[6] = 0.34f;
    EXPECT_TRUE(morphs.update(instance.state));
    instance.state.shown_pages.at(1) = 1;
    EXPECT_TRUE(morphs.update(instance.state)) << "the shown oscillator's label changes colour";
    EXPECT_FALSE(morphs.update(instance.state));
    instance.state.live.engine_values[7] = NAN_F;
    EXPECT_TRUE(morphs.update(instance.state));
    // Nothing has changed between the two calls, but the stored NaN compares unequal to the new
    // one, so a redraw is asked for each time.
    EXPECT_TRUE(morphs.update(instance.state)) << "a NaN never equals";

    // A live morph beyond the track is drawn at its end.
    const auto drawn = [&](float live_1, float live_2) {
        instance.state.live.engine_values[6] = live_1;
        instance.state.live.engine_values[7] = live_2;
        morphs.update(instance.state);
        auto p = pixmap(298, 52);
        morphs.draw(p.view(), rect, draw::Transform::identity(), IDLE);
        return p;
    };
    // Both pictures are taken on the same tab and with the same set values, so the live markers
    // are all that could differ: 1.7 must land where 1.0 does, and -0.4 where 0.0 does.
    auto inside = drawn(1.0f, 0.0f);
    auto outside = drawn(1.7f, -0.4f);
    EXPECT_FALSE(blank(inside));
    EXPECT_TRUE(same_pixels(inside, outside));
}

// Gain arrives as negative decibels and is shown as a positive amount. A larger reduction is taken
// over at once; a smaller one is approached at 0.06 dB per millisecond. The table is one
// continuous run, so each row starts from what the row before left behind.
TEST(Displays, GainReductionJumpsUpAndFallsAtSixtyDbPerSecond) {
    Instance instance;
    auto widget = instance.make(66);
    auto& meter = static_cast<ld::GrMeter&>(*widget);
    auto& gain = instance.state.live.engine_values[0];
    auto& now = instance.state.tick_time;
    struct Step {
        double time;
        float gain;
        bool redraw;
        float shown;
    };
    // From 6 dB at 1020, 50 ms bring it down to 3. Half a millisecond later 2.97 is too small a
    // move to redraw, but 2.94 is not, so the distance is measured from the last value redrawn.
    // With no time passed, a weaker reduction of 2 leaves 2.94 standing. NaN counts as no
    // reduction.
    const Step steps[] = {
        {1000.0, 0.0f, false, 0.0f},   {1010.0, -6.0f, true, 6.0f},  {1020.0, -6.0f, false, 6.0f},
        {1070.0, 0.0f, true, 3.0f},    {1070.5, 0.0f, false, 2.97f}, {1071.0, 0.0f, true, 2.94f},
        {1071.0, -2.0f, false, 2.94f}, {1200.0, NAN_F, true, 0.0f},  {1300.0, -25.0f, true, 25.0f},
    };
    for (const Step& s : steps) {
        // Time and gain are references into the state and must both be set before update, which
        // works out the fall from the time elapsed.
        now = s.time;
        gain = s.gain;
        EXPECT_EQ(meter.update(instance.state), s.redraw) << s.time;
        EXPECT_NEAR(meter.shown(), s.shown, 1e-3f) << s.time;
    }

    // 25 dB fills the bar to its bottom edge.
    const Rect rect{0, 0, 6, 88};
    auto full = pixmap(6, 88);
    meter.draw(full.view(), rect, draw::Transform::identity(), IDLE);
    EXPECT_EQ(full.view().pixel(3, 87), (draw::Rgba8{232, 162, 60, 255}));
    // 6 dB hangs 30 % of the way down.
    now = 1300.0 + 19000.0 / 60.0;
    gain = 0.0f;
    meter.update(instance.state);
    EXPECT_NEAR(meter.shown(), 6.0f, 1e-3f);
    auto part = pixmap(6, 88);
    meter.draw(part.view(), rect, draw::Transform::identity(), IDLE);
    // 30 % of 88 rows is 26.4, so row 25 is fully covered and row 27 is empty; row 26 is partly
    // covered and is left out. The scale is not proportional, as 6 of 25 dB would end near row 21.
    EXPECT_EQ(part.view().pixel(3, 25).a, 255);
    EXPECT_EQ(part.view().pixel(3, 27).a, 0);
    // None at all draws nothing.
    ld::GrMeter fresh;
    auto none = pixmap(6, 88);
    fresh.draw(none.view(), rect, draw::Transform::identity(), IDLE);
    EXPECT_TRUE(blank(none));
}

}  // namespace
