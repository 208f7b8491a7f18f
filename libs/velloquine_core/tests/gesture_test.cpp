/*
 * Drives a GestureRecognizer over the demo layout with raw pointer events and hand-set millisecond
 * times, then checks what its readers report. Each test makes its own recogniser and event queue,
 * so no hover, press or key target carries over from one test to the next. Within a test the steps
 * build on one another: a handle call starts from the state the earlier ones left, so moving a
 * step changes what the later expectations mean.
 */
#include "velloquine_core/gesture.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "velloquine_core_testing/demo_layout.hpp"

namespace {

using namespace velloquine_core;
using gesture::EventQueue;
using gesture::GestureRecognizer;
using input::Position;
using input::RawKind;
using velloquine_core_testing::demo_control;
using velloquine_core_testing::demo_layout;

GestureRecognizer editor_recognizer() {
    return GestureRecognizer(gesture::EDITOR_DOUBLE_CLICK_MS, gesture::EDITOR_HOVER_DELAY_MS,
                             gesture::EDITOR_DRAG_THRESHOLD);
}

Position centre_of(layout::ControlId id) {
    // The id doubles as the index into controls and is used without a range check, so it must come
    // from this same layout.
    const geom::Rect& r = demo_layout().controls[id].rect;
    return {r.x + r.w / 2, r.y + r.h / 2};
}

TEST(GestureRecognizer, IdleMovesIntoAReservedQueueAllocateNothing) {
    GestureRecognizer g = editor_recognizer();
    EventQueue out;
    // Setup that may allocate, here the queue's storage and the shown pages, has to happen before
    // the probe starts counting.
    out.reserve(16);
    const std::vector<std::uint16_t> shown = {2, 1};
    g.set_shown_pages(demo_layout().controls, shown);
    // From control to control, onto bare faceplate and back: leave, enter and move events.
    const Position path[] = {centre_of(demo_control("amp_attack")),
                             centre_of(demo_control("amp_decay")),
                             {445, 5},
                             centre_of(demo_control("reverb_mix")),
                             centre_of(demo_control("osc2_pitch"))};
    base_testing::AllocProbe probe;
    double now = 0;
    for (const Position& p : path) {
        out.clear();
        // The time advances before the call, so handle and the tick after it see the same now: 16
        // on the first step, 80 on the fifth. Clearing the queue each step means the 16 reserved
        // places need to hold one step's events, not the whole path's.
        g.handle(demo_layout(), input::raw::Move{{}, p}, now += 16, out);
        g.tick(now, out);
    }
    EXPECT_EQ(probe.count(), 0u);
    // Shows that the moves really were hit-tested; a recogniser that ignored them would pass the
    // allocation check too.
    EXPECT_EQ(g.hovered(), demo_control("osc2_pitch"));
}

TEST(GestureRecognizer, ReadersFollowThePress) {
    GestureRecognizer g = editor_recognizer();
    EventQueue out;
    const layout::Layout& layout = demo_layout();
    const layout::ControlId knob = demo_control("filter_cutoff");
    const Position p = centre_of(knob);
    using Which = input::PointerButton::Which;

    EXPECT_FALSE(g.pressed_control());
    g.handle(layout, input::raw::Press{{}, p, {Which::Primary, 0}}, 0, out);
    EXPECT_EQ(g.pressed_control(), knob);  // armed
    EXPECT_EQ(g.key_target(), knob);
    // The 10 units moved must be enough for EDITOR_DRAG_THRESHOLD, or the state would not become
    // Dragging. The pressed control has to survive that change of state.
    g.handle(layout, input::raw::Move{{}, {p.x, p.y - 10}}, 10, out);
    EXPECT_TRUE(std::holds_alternative<gesture::pointer::Dragging>(g.pointer_state()));
    EXPECT_EQ(g.pressed_control(), knob);
    g.cancel(out);
    EXPECT_FALSE(g.pressed_control());
    EXPECT_EQ(g.key_target(), knob);  // cancel keeps the key target

    g.handle(layout, input::raw::Press{{}, p, {Which::Other, 5}}, 20, out);
    EXPECT_EQ(g.pressed_control(), knob);  // a plain press on a control
    // Releasing another "other" button leaves the press as it is.
    g.handle(layout, input::raw::Release{{}, p, {Which::Other, 6}}, 30, out);
    EXPECT_EQ(g.pressed_control(), knob);
    g.handle(layout, input::raw::Release{{}, p, {Which::Other, 5}}, 40, out);
    EXPECT_FALSE(g.pressed_control());

    // Bare faceplate: the pointer state is Pressed although no control is, so the two readers must
    // be asked separately. This press also drops the key target that cancel had kept.
    g.handle(layout, input::raw::Press{{}, {445, 5}, {Which::Primary, 0}}, 50, out);
    EXPECT_TRUE(std::holds_alternative<gesture::pointer::Pressed>(g.pointer_state()));
    EXPECT_FALSE(g.pressed_control());  // pressed on no control
    EXPECT_FALSE(g.key_target());
}

TEST(GestureRecognizer, ShownPagesWithAnIdOutsideTheLayoutStop) {
    GestureRecognizer g = editor_recognizer();
    EventQueue out;
    const layout::Layout& layout = demo_layout();
    const layout::ControlId last = static_cast<layout::ControlId>(layout.controls.size() - 1);
    const std::vector<std::uint16_t> shown = {0, 1};
    g.set_shown_pages(layout.controls, shown);
    g.handle(layout, input::raw::Move{{}, centre_of(last)}, 0, out);
    // An assertion that ends the test, because the throw below depends on the hovered id being the
    // last one. first(last) keeps ids 0 to last - 1, which puts the hovered id just past the
    // shortened list.
    ASSERT_EQ(g.hovered(), last);
    // The recogniser handed a shorter control list than the layout it hit-tested.
    EXPECT_THROW(g.set_shown_pages(layout.controls.first(last), shown), base::error::ProgramError);
    // The same recogniser goes on working after the throw, and the full list is accepted with the
    // hover intact.
    EXPECT_NO_THROW(g.set_shown_pages(layout.controls, shown));
    EXPECT_EQ(g.hovered(), last);  // osc2_shape stays shown on page 1
    EXPECT_EQ(std::vector<std::uint16_t>(g.shown_pages().begin(), g.shown_pages().end()), shown);
}

}  // namespace
