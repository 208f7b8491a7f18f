/*
 * Runs the embedded editor against a recording layer and a clock that the test moves, so that
 * opening, zooming, ticking, drawing, input and closing can be checked without a real desktop. A
 * test opens the Window fixture, then plays the platform through the layer or the shell through
 * the editor handle, and reads the outcome from the layer's record, the presented frames or the
 * window's inner state. A redraw is first requested and then served as a separate step. Some tests
 * hold a borrow of the window or the shared state to see what a callback does when it finds them
 * busy. The last tests take away the desktop's dialogs so that exports and imports go through the
 * path field.
 */
#include "velloquine_host_native/window.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base_testing/env_scope.hpp"
#include "velloquine_bridge/event.hpp"
#include "velloquine_host_native/preset_io.hpp"
#include "velloquine_host_native_testing/recording_layer.hpp"
#include "velloquine_testing/product.hpp"

namespace {

namespace vt = velloquine_testing;
namespace ev = velloquine_host_native::layer::event;
using velloquine_bridge::event::EventTag;
using velloquine_host_native::layer::CursorKind;
using velloquine_host_native::layer::EventAnswer;
using velloquine_host_native::layer::NativeEvent;
using velloquine_host_native::layer::WindowInfo;
using velloquine_host_native_testing::RecordingLayer;
using namespace velloquine_host_native::window;

// NaN is false in every ordered comparison and unequal to itself, so a check written as "reject if
// zoom <= 0" or "reject if equal" would let it through.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The test product's editor in a window of the recording layer, on a clock the test moves.
struct Window {
    explicit Window(EmbedOptions o = {}) : options(std::move(o)) {
        options.title = "Test";
        // The expected sizes below all derive from this base of 1120 by 570, multiplied by the
        // zoom for logical size and by the backing scale as well for device pixels.
        options.base_width = 1120.0f;
        options.base_height = 570.0f;
    }

    // Returns the result unchecked, for the tests that expect the opening to fail and want its
    // message.
    base::result::Result<EmbeddedEditor> try_open() {
        return open_embedded(layer, 7, options, product.shared_state(), vt::raster());
    }
    // An ASSERT returns only from this helper, not from the test that called it. After a failed
    // opening the editor stays empty while the test runs on.
    void open() {
        auto opened = try_open();
        ASSERT_TRUE(opened.ok()) << opened.message();
        editor.emplace(std::move(opened).value());
    }
    // Usable only while a window is open: after a failed opening the layer's handler is null.
    EditorWindow& window() const { return dynamic_cast<EditorWindow&>(*layer.handler()); }
    // The window's state between callbacks (a borrow, dropped at once).
    Inner& inner() const { return *window().inner().borrow_mut(); }
    std::pair<std::uint32_t, std::uint32_t> buffer_size() const {
        return {inner().back_buffer.width(), inner().back_buffer.height()};
    }
    EventAnswer at(double x, double y) { return layer.event(ev::PointerMoved{x, y, {}}); }
    // How many engine events of that kind were sent since the last call.
    std::size_t sent(EventTag tag) {
        // Events are moved into product.sent first, then counted, then the whole list is cleared.
        // Events with other tags are thrown away too, so asking for two tags in a row finds
        // nothing the second time.
        product.drain();
        const auto n =
            std::count_if(product.sent.begin(), product.sent.end(), [&](const auto& e) { return e.tag == tag; });
        product.sent.clear();
        return static_cast<std::size_t>(n);
    }

    EmbedOptions options;
    vt::Product product;
    RecordingLayer layer;
    ClockOverride clock{1000.0};
    // Declared last so that it is destroyed first, while the clock, the layer and the product it
    // was opened with still exist.
    std::optional<EmbeddedEditor> editor;
};

TEST(EmbeddedEditor, OpensAndDrawsOnceAtZoomTimesBacking) {
    struct Case {
        float zoom;
        double backing;
        double width, height;  // logical
        std::uint32_t device_w, device_h;
    };
    // For the second row the logical size is 1120 x 1.25 = 1400 by 570 x 1.25 = 712.5, and the
    // backing scale of 2 makes that 2800 by 1425 device pixels. The factors are exact in binary,
    // so the sizes can be compared with plain equality.
    const Case cases[] = {
        {1.0f, 1.0, 1120.0, 570.0, 1120, 570},
        {1.25f, 2.0, 1400.0, 712.5, 2800, 1425},
        {2.0f, 1.5, 2240.0, 1140.0, 3360, 1710},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        Window w({.zoom = c.zoom, .scale = c.backing});
        w.open();
        const auto& record = w.layer.record();
        ASSERT_EQ(record.opened.size(), 1u);
        EXPECT_EQ(record.opened[0].title, "Test");
        EXPECT_EQ(record.opened[0].width, c.width);
        EXPECT_EQ(record.opened[0].height, c.height);
        EXPECT_EQ(record.opened[0].scale, c.backing);
        EXPECT_EQ(record.timers_started, std::vector<std::uint64_t>{VIEW_TIMER_NS});
        const auto& presented = *w.layer.presented();
        // Opening itself draws: one full frame is there before any timer or redraw callback has
        // run.
        ASSERT_EQ(presented.frames.size(), 1u);
        EXPECT_EQ(presented.frames[0].width, c.device_w);
        EXPECT_EQ(presented.frames[0].height, c.device_h);
        EXPECT_TRUE(presented.frames[0].full);
        EXPECT_EQ(presented.sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{c.device_w, c.device_h}}));
        // Nothing more to draw until something changes.
        EXPECT_EQ(w.inner().redraw, REDRAW_CLEAN);
        EXPECT_FALSE(w.inner().redraw_due());
        EXPECT_EQ(record.redraw_requests, 0u);
        EXPECT_EQ(w.inner().translator.physical_scale(), static_cast<double>(c.zoom) * c.backing);
    }
}

TEST(EmbeddedEditor, AFailedOpeningLeavesNothingBehind) {
    struct Case {
        const char* name;
        // Runs after the fixture is built and before the opening, so each row can break one step
        // of it. The lambdas capture nothing, which lets them convert to a plain function pointer.
        void (*setup)(RecordingLayer&);
        std::string error;
    };
    // The layer's own errors must come through word for word. An emptied handoff slot gives the
    // same message as a builder on another thread, while a slot holding an int is reported as a
    // mismatch.
    const Case cases[] = {
        {"builder elsewhere", [](RecordingLayer& l) { l.builder_on_other_thread = true; }, BUILDER_ON_ANOTHER_THREAD},
        {"handoff of another type", [](RecordingLayer& l) { l.before_build = [] { handoff_slot() = std::any(42); }; },
         HANDOFF_MISMATCH},
        {"handoff emptied", [](RecordingLayer& l) { l.before_build = [] { handoff_slot().reset(); }; },
         BUILDER_ON_ANOTHER_THREAD},
        {"no window", [](RecordingLayer& l) { l.refuse_open = "no display"; }, "no display"},
        {"no presenter", [](RecordingLayer& l) { l.refuse_presenter = "no shared memory"; }, "no shared memory"},
        {"no timer", [](RecordingLayer& l) { l.refuse_timer = "no timer"; }, "no timer"},
        {"first frame fails", [](RecordingLayer& l) { l.presented()->fail_present = "lost"; }, "lost"},
        {"presenter cannot size", [](RecordingLayer& l) { l.presented()->fail_resize = "too big"; }, "too big"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        c.setup(w.layer);
        const auto opened = w.try_open();
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(), c.error);
        // Whichever step failed, both slots must be empty again, or a later opening could find
        // what this one left.
        EXPECT_FALSE(handoff_slot().has_value());
        EXPECT_FALSE(ticker_slot().has_value());
        EXPECT_EQ(w.layer.handler(), nullptr);
        const auto& r = w.layer.record();
        // Compared with each other and not with a fixed number, since some rows fail before a
        // timer has started and others may fail after.
        EXPECT_EQ(r.timers_started.size(), r.timers_stopped);
        // The state was given back: nobody else holds it.
        EXPECT_NO_THROW((void)w.product.shared_state().borrow_mut());
    }
}

TEST(EmbeddedEditor, ZoomResizesOnlyForANewUsableStep) {
    struct Case {
        float zoom;
        bool resizes;
    };
    // 1.0 is the zoom the window already has; the other rejected values are not finite or not
    // above zero. Only 1.25 is both new and usable.
    const Case cases[] = {{1.0f, false}, {1.25f, true},  {NaN, false},
                          {0.0f, false}, {-1.0f, false}, {std::numeric_limits<float>::infinity(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        Window w;
        w.open();
        w.editor->set_zoom(c.zoom);
        const auto& r = w.layer.record();
        // A rejected zoom must leave no trace: no resize request, no redraw, and the stored zoom
        // and buffer as they were.
        if (!c.resizes) {
            EXPECT_TRUE(r.resizes.empty());
            EXPECT_EQ(r.redraw_requests, 0u);
            EXPECT_EQ(w.inner().zoom, 1.0f);
            EXPECT_EQ(w.buffer_size(), std::make_pair(1120u, 570u));
            continue;
        }
        EXPECT_EQ(r.resizes, (std::vector<WindowInfo>{{1400.0, 712.5, 1.0}}));
        // The notice came during the call and applied the zoom.
        EXPECT_EQ(w.inner().zoom, 1.25f);
        // 570 x 1.25 is 712.5, and the buffer has whole pixels, so the height comes out as 713
        // while the logical size in the record keeps the half.
        EXPECT_EQ(w.buffer_size(), std::make_pair(1400u, 713u));
        EXPECT_TRUE(w.layer.redraw_pending());
        ASSERT_TRUE(w.layer.serve().ok());
        // The buffer has a new size, so the frame after it must be a full one.
        EXPECT_TRUE(w.layer.presented()->frames.back().full);
        EXPECT_EQ(w.layer.presented()->frames.back().width, 1400u);
    }
}

// The zoom takes effect even when the layer refuses the resize: the next timer applies it
// at the current backing scale.
TEST(EmbeddedEditor, ARefusedResizeStillAppliesAtTheNextTimer) {
    struct Case {
        const char* name;
        void (*act)(Window&);
        float zoom;
        // The zoom rows give 1120 x 1.5 = 1680 by 570 x 1.5 = 855. The set_scale row stays at 1120
        // by 570: the layer refused the new backing scale, so the old one still holds.
        std::pair<std::uint32_t, std::uint32_t> buffer;
    };
    // clang-format off
    const Case cases[] = {
        {"set_zoom", [](Window& w) { w.editor->set_zoom(1.5f); }, 1.5f, {1680, 855}},
        {"zoom key", [](Window& w) { (void)w.layer.event(ev::Key{"4", true, {}}); }, 1.5f, {1680, 855}},
        {"set_scale", [](Window& w) { w.editor->set_scale(2.0); }, 1.0f, {1120, 570}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w({.zoom_keys = true});
        w.open();
        // Set only after the opening, so that just the resize under test is refused. The attempt
        // is still counted in the record.
        w.layer.refuse_resize = "refused";
        c.act(w);
        EXPECT_EQ(w.layer.record().resizes.size(), 1u);
        EXPECT_EQ(w.inner().zoom, c.zoom);
        // What is kept for the timer is the backing scale in force, 1.0, even in the row that
        // asked for 2.0.
        EXPECT_EQ(w.inner().refused_resize, std::optional<double>(1.0));
        w.clock.set(1016.0);
        w.layer.timer();
        EXPECT_EQ(w.buffer_size(), c.buffer);
        EXPECT_EQ(w.inner().translator.physical_scale(), static_cast<double>(c.zoom));
        // Cleared once applied, so later timers do not apply the same resize again.
        EXPECT_FALSE(w.inner().refused_resize);
        EXPECT_TRUE(w.layer.redraw_pending());
    }
}

TEST(EmbeddedEditor, ANewBackingScaleIsAResizeAtTheSameLogicalSize) {
    Window w({.zoom = 1.25f});
    w.open();
    w.editor->set_scale(2.0);
    // The logical size stays 1400 by 712.5 and only the scale in the request changes. The buffer
    // doubles with it, to 2800 by 1425.
    EXPECT_EQ(w.layer.record().resizes, (std::vector<WindowInfo>{{1400.0, 712.5, 2.0}}));
    EXPECT_EQ(w.buffer_size(), std::make_pair(2800u, 1425u));
    EXPECT_EQ(w.inner().translator.backing_scale(), 2.0);
    EXPECT_EQ(w.inner().translator.last_pointer(), (velloquine_core::input::Position{-1.0f, -1.0f}));
    ASSERT_TRUE(w.layer.serve().ok());
    EXPECT_EQ(w.layer.presented()->frames.back().width, 2800u);
    EXPECT_TRUE(w.layer.presented()->frames.back().full);
}

// Two tick sources meet in one limit: the view ticks at most once every 8 ms.
TEST(EmbeddedEditor, TicksFromEitherSourceShareOneLimit) {
    enum Source { HOST, TIMER };
    struct Case {
        Source first, second;
        // Milliseconds between the two ticks. The limit includes its end: 8.0 is let through, 7.9
        // and 5.0 are not.
        double gap;
        bool second_ticks;
    };
    // clang-format off
    const Case cases[] = {
        {HOST, HOST, 5.0, false},   {HOST, TIMER, 5.0, false}, {TIMER, HOST, 5.0, false},
        {TIMER, TIMER, 5.0, false}, {HOST, TIMER, 8.0, true},  {TIMER, HOST, 8.0, true},
        {HOST, HOST, 8.0, true},    {TIMER, TIMER, 7.9, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second << " " << c.gap);
        Window w;
        w.open();
        auto tick = [&](Source s) { s == HOST ? w.editor->tick() : w.layer.timer(); };
        tick(c.first);
        // No tick has been recorded since the opening, so the first one runs whichever source it
        // comes from.
        EXPECT_EQ(w.inner().last_tick, std::optional<double>(1000.0));
        w.clock.set(1000.0 + c.gap);
        tick(c.second);
        // A tick that comes too early leaves last_tick at 1000, so the wait is counted from the
        // last tick that ran and early calls cannot push it back.
        EXPECT_EQ(w.inner().last_tick, std::optional<double>(c.second_ticks ? 1000.0 + c.gap : 1000.0));
    }
}

TEST(EmbeddedEditor, AFailedPresentKeepsTheRedrawState) {
    Window w;
    w.open();
    w.layer.damage();
    EXPECT_EQ(w.inner().redraw, REDRAW_PARTIAL);
    w.layer.presented()->fail_present = "lost";
    const auto failed = w.layer.redraw();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "lost");
    // If a failed present marked the window clean, the damaged area would not be drawn until
    // something else changed. Keeping PARTIAL lets the next redraw try again.
    EXPECT_EQ(w.inner().redraw, REDRAW_PARTIAL);
    w.layer.presented()->fail_present.reset();
    ASSERT_TRUE(w.layer.redraw().ok());
    // The frame from the opening and the repeated one; the failed attempt adds no frame.
    ASSERT_EQ(w.layer.presented()->frames.size(), 2u);
    EXPECT_TRUE(w.layer.presented()->frames.back().partial);
    EXPECT_EQ(w.inner().redraw, REDRAW_CLEAN);
}

TEST(EmbeddedEditor, ABusyStateAtDrawPresentsThePreviousFrame) {
    Window w;
    w.open();
    // A copy, taken before more frames are added, to compare the later pixels with.
    const auto before = w.layer.presented()->frames.back().bytes;
    {
        // Only the shared state is held here, not the window, so the badge can still be set and
        // its redraw requested. The block ends the borrow before the timer below.
        const auto held = w.product.shared_state().borrow_mut();
        w.editor->set_badge("rev 1");
        ASSERT_TRUE(w.layer.serve().ok());
    }
    const auto& frames = w.layer.presented()->frames;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.back().bytes, before);
    // Empty damage tells the presenter that nothing changed since the last frame, which fits the
    // identical bytes.
    EXPECT_TRUE(frames.back().damage.empty());
    // The badge is still to draw: the next timer asks, and the frame shows it.
    w.layer.timer();
    ASSERT_TRUE(w.layer.serve().ok());
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FALSE(frames.back().damage.empty());
    EXPECT_NE(frames.back().bytes, before);
}

TEST(EmbeddedEditor, DamageNoticesNeverLowerTheRedrawState) {
    // Pairs of the state before a damage notice and after it. Clean rises to partial, and a full
    // redraw that is already due must not shrink to a partial one.
    const std::uint8_t cases[][2] = {
        {REDRAW_CLEAN, REDRAW_PARTIAL}, {REDRAW_PARTIAL, REDRAW_PARTIAL}, {REDRAW_FULL, REDRAW_FULL}};
    for (const auto& c : cases) {
        Window w;
        w.open();
        w.inner().redraw = c[0];
        w.layer.damage();
        EXPECT_EQ(w.inner().redraw, c[1]);
    }
}

// A busy window state never blocks nor throws: each callback does its part later.
TEST(EmbeddedEditor, ABusyWindowDefersToTheNextTimer) {
    Window w;
    w.open();
    {
        // Held for the whole block, so each callback inside finds the window's state taken, as it
        // would if it were called from within another callback.
        const auto held = w.window().inner().borrow_mut();
        EXPECT_TRUE(w.layer.redraw().ok());
        EXPECT_TRUE(w.window().missed_draw());
        EXPECT_TRUE(w.layer.resize_notice({1120.0, 570.0, 2.0}).ok());
        EXPECT_TRUE(w.layer.resize_notice({1120.0, 570.0, 1.5}).ok());
        w.layer.damage();
        EXPECT_EQ(w.layer.event(ev::PointerMoved{616.0, 544.0, {}}), EventAnswer::Ignored);
        w.layer.timer();
        w.editor->tick();
        w.editor->set_badge("rev");
        w.editor->set_zoom(2.0f);
        // With the state held, neither the badge nor the zoom may reach the layer.
        EXPECT_EQ(w.layer.record().redraw_requests, 0u);
        EXPECT_TRUE(w.layer.record().resizes.empty());
    }
    // The timer and the tick made in the block left no mark either: nothing was drawn or recorded
    // as a tick.
    EXPECT_EQ(w.inner().redraw, REDRAW_CLEAN);
    EXPECT_FALSE(w.inner().last_tick);
    // Only the newest notice is applied, and the missed draw becomes a full one.
    w.layer.timer();
    // The notice with scale 1.5 replaced the one with 2.0: 1120 x 1.5 = 1680 by 570 x 1.5 = 855.
    // Applying the older one would have given 2240 by 1140.
    EXPECT_EQ(w.buffer_size(), std::make_pair(1680u, 855u));
    EXPECT_FALSE(w.window().missed_draw());
    EXPECT_FALSE(w.window().pending_resize());
    ASSERT_TRUE(w.layer.serve().ok());
    EXPECT_TRUE(w.layer.presented()->frames.back().full);
}

// A host that reports no fd runs the window on its timer alone: the tick drains the
// window, does all the view timer's work, and drains again to serve the redraw it asked for.
TEST(EmbeddedEditor, TheHostTickRunsTheWholeTimerCallback) {
    Window w;
    w.open();
    {
        // Leaves a missed draw and a waiting resize behind, so the tick below has both kinds of
        // postponed work to do.
        const auto held = w.window().inner().borrow_mut();
        EXPECT_TRUE(w.layer.redraw().ok());
        EXPECT_TRUE(w.layer.resize_notice({1120.0, 570.0, 2.0}).ok());
    }
    w.editor->tick();
    EXPECT_EQ(w.layer.record().drains, 2u);
    // The postponed notice at scale 2.0 was applied by the tick alone: 1120 x 2 by 570 x 2. The
    // layer's timer is not called in this test.
    EXPECT_EQ(w.buffer_size(), std::make_pair(2240u, 1140u));
    EXPECT_FALSE(w.window().missed_draw());
    EXPECT_FALSE(w.window().pending_resize());
    EXPECT_TRUE(w.inner().last_tick);
    // The recording layer counts the drains but does not serve the redraw, so the request can
    // still be seen here.
    EXPECT_TRUE(w.layer.redraw_pending());

    w.editor->on_fd(9, 1);
    // The descriptor and its event bits are handed to the layer as they came.
    EXPECT_EQ(w.layer.record().ready_fds, (std::vector<std::pair<int, std::uint32_t>>{{9, 1}}));
    // Once the window is gone its state is too: nothing is drained any more.
    w.layer.close_window();
    w.editor->tick();
    EXPECT_EQ(w.layer.record().drains, 2u);
}

TEST(EmbeddedEditor, ASecondEqualBadgeRequestsNoRedraw) {
    Window w;
    w.open();
    w.editor->set_badge("rev 1");
    EXPECT_EQ(w.layer.record().redraw_requests, 1u);
    // Serving the first request matters: with none pending, a count that stays at 1 shows that the
    // equal badge asked for nothing.
    ASSERT_TRUE(w.layer.serve().ok());
    w.editor->set_badge("rev 1");
    EXPECT_EQ(w.layer.record().redraw_requests, 1u);
    // Taking the badge away is a change as well, so it asks for a redraw.
    w.editor->set_badge(std::nullopt);
    EXPECT_EQ(w.layer.record().redraw_requests, 2u);
}

// Closing mid-drag ends the parameter gesture once, whoever closes; afterwards the
// handle's operations find nothing.
TEST(EmbeddedEditor, ClosingMidDragEndsTheGestureOnce) {
    for (const bool by_layer : {false, true}) {
        SCOPED_TRACE(by_layer ? "the platform closed it" : "the shell dropped it");
        Window w;
        w.open();
        (void)w.at(616.0, 544.0);
        (void)w.layer.event(ev::ButtonPressed{{ev::Button::Left, 0}, {}});
        (void)w.at(616.0, 520.0);
        // Counting also empties the list, so the EndGesture count below covers only what the
        // closing sent.
        ASSERT_EQ(w.sent(EventTag::BeginGesture), 1u);
        if (by_layer) {
            w.layer.close_window();
        } else {
            w.editor.reset();
        }
        EXPECT_EQ(w.sent(EventTag::EndGesture), 1u);
        EXPECT_EQ(w.layer.record().timers_stopped, 1u);
        // The remaining checks need the handle, which the other case has just destroyed.
        if (!by_layer) continue;
        // A copy of the record, so that the calls below can be compared with the state right after
        // the closing.
        const auto record = w.layer.record();
        w.editor->tick();
        w.editor->set_zoom(2.0f);
        w.editor->set_badge("late");
        w.editor->set_scale(2.0);
        w.editor->show();
        w.editor->hide();
        w.layer.timer();
        EXPECT_EQ(w.layer.record().resizes.size(), record.resizes.size());
        EXPECT_EQ(w.layer.record().redraw_requests, record.redraw_requests);
        EXPECT_EQ(w.layer.record().shows + w.layer.record().hides, 0u);
        w.editor.reset();
        // The gesture was ended when the platform closed the window; dropping the handle
        // afterwards must not end it a second time.
        EXPECT_EQ(w.sent(EventTag::EndGesture), 0u);
    }
}

TEST(EmbeddedEditor, ShowAndHideReachTheWindow) {
    Window w;
    w.open();
    w.editor->hide();
    w.editor->show();
    EXPECT_EQ(w.layer.record().hides, 1u);
    EXPECT_EQ(w.layer.record().shows, 1u);
    w.editor.reset();
    // Dropping the handle is what closes the window; there is no separate call for it here.
    EXPECT_EQ(w.layer.record().closes, 1u);
}

// The event path: which events reach the view, what the layer is answered, and when
// the cursor is handed over.
TEST(EditorWindow, EventPath) {
    // PANEL opens the test panel before the events. BUSY_WINDOW holds the window's inner state,
    // and the event is answered Ignored. BUSY_STATE holds the product's shared state instead: the
    // window can still take the event, so the answer is Captured although the input is dropped.
    enum Setup { NONE, PANEL, BUSY_WINDOW, BUSY_STATE };
    struct Case {
        const char* name;
        EmbedOptions options;
        Setup setup;
        std::vector<NativeEvent> events;
        EventAnswer answer;  // of the last event
        // Only the cursors handed over during the row's events. In the last row four moves give
        // two entries, because the second and fourth moves stay on the same kind of cursor as the
        // one before.
        std::vector<CursorKind> cursors;
        // A second press of the same zoom key is still captured but adds no entry, since the zoom
        // does not change.
        std::vector<WindowInfo> resizes;
        std::optional<std::string> panel_saw;  // the test panel's newest line
    };
    // clang-format off
    const Case cases[] = {
        {"keys go to the host while no panel takes text", {.native_prompt = true}, NONE,
         {ev::Key{"a", true, {}}}, EventAnswer::Ignored, {}, {}, {}},
        {"a panel taking text gets them", {.native_prompt = true}, PANEL, {ev::Key{"a", true, {}}},
         EventAnswer::Captured, {}, {}, "key a down"},
        {"a zoom key resizes", {.zoom_keys = true}, NONE, {ev::Key{"3", true, {}}}, EventAnswer::Captured, {},
         {{1400.0, 712.5, 1.0}}, {}},
        {"the same zoom key again changes nothing", {.zoom_keys = true}, NONE,
         {ev::Key{"3", true, {}}, ev::Key{"3", true, {}}}, EventAnswer::Captured, {}, {{1400.0, 712.5, 1.0}}, {}},
        {"zoom keys wait while a panel is open", {.zoom_keys = true}, PANEL, {ev::Key{"3", true, {}}},
         EventAnswer::Captured, {}, {}, "key 3 down"},
        {"a zoom key going up is a key", {.zoom_keys = true, .native_prompt = true}, NONE,
         {ev::Key{"3", false, {}}}, EventAnswer::Ignored, {}, {}, {}},
        {"drag entered", {}, NONE, {ev::DragEntered{10.0, 10.0, ev::FilePaths{{"/a.wav"}}}},
         EventAnswer::AcceptDropCopy, {}, {}, {}},
        {"drag moved", {}, NONE, {ev::DragMoved{12.0, 10.0, ev::OtherData{}}}, EventAnswer::AcceptDropCopy, {}, {}, {}},
        {"drag left", {}, NONE, {ev::DragLeft{}}, EventAnswer::Captured, {}, {}, {}},
        {"a busy window ignores", {}, BUSY_WINDOW, {ev::PointerMoved{616.0, 544.0, {}}}, EventAnswer::Ignored, {}, {},
         {}},
        {"a busy state drops the input", {}, BUSY_STATE, {ev::PointerMoved{616.0, 544.0, {}}},
         EventAnswer::Captured, {}, {}, {}},
        {"the cursor goes over only when it changes", {}, NONE,
         {ev::PointerMoved{616.0, 544.0, {}}, ev::PointerMoved{617.0, 544.0, {}}, ev::PointerMoved{5.0, 300.0, {}},
          ev::PointerMoved{6.0, 300.0, {}}},
         EventAnswer::Captured, {CursorKind::ResizeUpDown, CursorKind::Arrow}, {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.options);
        w.open();
        if (c.setup == PANEL) {
            // The test panel's button; it opens on release.
            (void)w.at(770.0, 22.0);
            (void)w.layer.event(ev::ButtonPressed{{ev::Button::Left, 0}, {}});
            (void)w.layer.event(ev::ButtonReleased{{ev::Button::Left, 0}, {}});
            ASSERT_EQ(w.inner().view->panel_count(), 1u);
        }
        // The opening and the clicks on the panel button may already have set cursors, so the
        // count is noted and only later ones are compared.
        const std::size_t cursors_before = w.layer.record().cursors.size();
        // Optionals let a borrow be taken only for the rows that need one and still last through
        // the event loop.
        std::optional<InnerCell::RefMut> busy_window;
        std::optional<velloquine::editor::SharedState::RefMut> busy_state;
        if (c.setup == BUSY_WINDOW) busy_window.emplace(w.window().inner().borrow_mut());
        if (c.setup == BUSY_STATE) busy_state.emplace(w.product.shared_state().borrow_mut());
        EventAnswer answer = EventAnswer::Ignored;
        for (const NativeEvent& e : c.events) answer = w.layer.event(e);
        // Both borrows end before the checks.
        busy_window.reset();
        busy_state.reset();
        EXPECT_EQ(answer, c.answer);
        const auto& cursors = w.layer.record().cursors;
        EXPECT_EQ(std::vector<CursorKind>(cursors.begin() + static_cast<std::ptrdiff_t>(cursors_before), cursors.end()),
                  c.cursors);
        EXPECT_EQ(w.layer.record().resizes, c.resizes);
        // Rows without an expected line skip the log, as no panel is open in them.
        if (c.panel_saw) {
            ASSERT_FALSE(w.product.panel_log->empty());
            EXPECT_EQ(w.product.panel_log->back(), *c.panel_saw);
        }
    }
}

// Device pixels reach the view as logical pixels at zoom × backing.
TEST(EditorWindow, InputReachesTheViewInLogicalPixels) {
    // Zoom times backing is 3: 2310 / 3 = 770 and 66 / 3 = 22. Taken undivided, 2310 would lie far
    // outside the 1120 wide editor and the panel would not open.
    Window w({.zoom = 1.5f, .scale = 2.0});
    w.open();
    // The panel button at logical (770, 22) is at device (2310, 66).
    (void)w.at(2310.0, 66.0);
    (void)w.layer.event(ev::ButtonPressed{{ev::Button::Left, 0}, {}});
    (void)w.layer.event(ev::ButtonReleased{{ev::Button::Left, 0}, {}});
    EXPECT_EQ(w.inner().view->panel_count(), 1u);
    EXPECT_TRUE(w.layer.redraw_pending());
}

// ---- The platform's services

namespace fs = std::filesystem;

using base_testing::EnvScope;

// A desktop with neither a portal nor a dialog program: the path field is all there is.
// HOME is a fresh folder.
struct NoDesktop {
    NoDesktop() {
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable string, and
        // the path is built from that string afterwards.
        std::string pattern = (fs::temp_directory_path() / "path-field-XXXXXX").string();
        home = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
        fs::create_directory(home / "bin");
        env.set("HOME", home.string());
        // Names a socket that is not created in the fresh folder, so a connection to the session
        // bus fails and no portal can answer.
        env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());
        env.set("XDG_RUNTIME_DIR", std::nullopt);
        // The search path holds only this empty folder, so no dialog program is found even if the
        // machine running the test has one.
        env.set("PATH", (home / "bin").string());
    }
    ~NoDesktop() {
        // With an error code the removal reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    fs::path home;
    EnvScope env;
};

// A file that cannot be opened gives an empty string, so comparing with a text that is not empty
// also shows that the file exists.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sends a key down and a key up for each byte, so it suits ASCII text only.
void type(RecordingLayer& layer, std::string_view text) {
    for (const char c : text) {
        (void)layer.event(ev::Key{std::string(1, c), true, {}});
        (void)layer.event(ev::Key{std::string(1, c), false, {}});
    }
}

void press(RecordingLayer& layer, const char* name) {
    (void)layer.event(ev::Key{name, true, {}});
    (void)layer.event(ev::Key{name, false, {}});
}

// What the layer offers replaces the state's stand-ins; a layer offering nothing (the
// recording layer, as the editor tool uses it) leaves them. No text prompt either way.
TEST(EditorWindow, InstallsTheServicesTheLayerOffers) {
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "offered" : "none offered");
        NoDesktop desktop;
        Window w;
        auto stand_in_text = std::make_shared<std::optional<std::string>>("stand-in");
        auto offered_text = std::make_shared<std::optional<std::string>>("from the desktop");
        const auto stand_in_io = std::make_shared<velloquine::editor::presets::PresetIo>();
        w.product.state().set_preset_io(stand_in_io);
        w.product.state().set_clipboard(velloquine::textfield::SharedClipboard(
            std::unique_ptr<velloquine::textfield::Clipboard>(std::make_unique<vt::FakeClipboard>(stand_in_text))));
        if (offered) {
            w.layer.offer_services = [offered_text] {
                velloquine_host_native::layer::Services services;
                services.clipboard = std::make_unique<vt::FakeClipboard>(offered_text);
                services.dialog_parent = 99;
                return services;
            };
        }
        w.open();
        auto& state = w.product.state();
        ASSERT_TRUE(state.clipboard.has_value());
        EXPECT_EQ((*state.clipboard->borrow_mut())->text(), offered ? *offered_text : *stand_in_text);
        if (offered) {
            EXPECT_NE(dynamic_cast<velloquine_host_native::preset_io::NativePresetIo*>(state.preset_io.get()), nullptr);
        } else {
            EXPECT_EQ(state.preset_io, stand_in_io);
        }
        EXPECT_FALSE(state.text_prompt.has_value());
    }
}

struct DialogWindow {
    DialogWindow() {
        // Offers only a dialog parent and no clipboard, which is enough to get the native preset
        // service.
        w.layer.offer_services = [] {
            velloquine_host_native::layer::Services services;
            services.dialog_parent = 99;
            return services;
        };
        w.open();
    }
    // One timer callback, a tick's spacing after the last.
    void timer() {
        // 20 ms is well over the 8 ms limit between ticks, so no call here is skipped as too
        // early.
        now += 20.0;
        w.clock.set(now);
        w.layer.timer();
    }
    velloquine::editor::EditorState& state() { return w.product.state(); }
    std::size_t panels() { return w.inner().view->panel_count(); }

    // Declared before the window, so the environment is set before the window is built, and the
    // window is destroyed before the folder is deleted.
    NoDesktop desktop;
    Window w;
    double now = 1000.0;
};

// Without a portal or a dialog program an export opens the path field at the next timer;
// a name typed over the offered one, then Enter, writes the file, and the status says so.
TEST(EditorWindow, ThePathFieldWritesTheTypedPath) {
    DialogWindow d;
    d.state().preset_io->export_file("Warm Pad.preset", "the preset text");
    // The export call itself opens nothing; the field appears only once a timer has run.
    EXPECT_EQ(d.panels(), 0u);
    d.timer();
    ASSERT_EQ(d.panels(), 1u);
    // While this holds, keys go to the field and not to the host, which the typing below relies
    // on.
    EXPECT_TRUE(d.w.window().takes_text());
    type(d.w.layer, "Bank/x.preset");
    // The folder only has to exist by the time Enter is pressed. The typed path is relative and
    // ends up under the home folder.
    fs::create_directory(d.desktop.home / "Bank");
    press(d.w.layer, "Enter");
    EXPECT_EQ(d.panels(), 0u);
    d.timer();
    EXPECT_EQ(read_all(d.desktop.home / "Bank" / "x.preset"), "the preset text");
    // The status names only the file, not the folder it was written to.
    EXPECT_EQ(d.state().status, "Exported \u201cx.preset\u201d");
}

// Escape closes the field: nothing is written, nothing is reported, and the next export
// opens a field again.
TEST(EditorWindow, EscapeCancelsThePathField) {
    DialogWindow d;
    d.state().preset_io->export_file("Warm Pad.preset", "the preset text");
    d.timer();
    ASSERT_EQ(d.panels(), 1u);
    // Noted before Escape, so the check below shows that cancelling leaves the status alone,
    // whatever it was.
    const auto status = d.state().status;
    press(d.w.layer, "Escape");
    EXPECT_EQ(d.panels(), 0u);
    d.timer();
    // A second timer gives a late result another chance to show up before the checks.
    d.timer();
    EXPECT_EQ(d.state().status, status);
    EXPECT_FALSE(d.state().preset_io->take_event().has_value());
    EXPECT_FALSE(fs::exists(d.desktop.home / "Warm Pad.preset"));
    d.state().preset_io->export_file("Warm Pad.preset", "the preset text");
    d.timer();
    // A cancelled dialog that still counted as open would block this export, so the new field
    // shows that the service was released.
    EXPECT_EQ(d.panels(), 1u) << "the next export opens again";
    // Enter takes the offered path as it stands.
    press(d.w.layer, "Enter");
    d.timer();
    EXPECT_EQ(read_all(d.desktop.home / "Warm Pad.preset"), "the preset text");
}

// An import's field offers the home folder; the file read comes back as an import.
TEST(EditorWindow, ThePathFieldImports) {
    DialogWindow d;
    d.state().preset_io->import_file();
    d.timer();
    ASSERT_EQ(d.panels(), 1u);
    // No such file is created in the fresh home folder, so the read fails and the error path is
    // what gets checked.
    type(d.w.layer, "missing.preset");
    press(d.w.layer, "Enter");
    d.timer();
    ASSERT_TRUE(d.state().status.has_value());
    // rfind from position 0 tests for a prefix. The rest of the message is the reason for the
    // failure and is left open.
    EXPECT_EQ(d.state().status->rfind("Couldn't import: ", 0), 0u) << *d.state().status;
}

// The window closing with a field open answers the dialog: the service is free again.
TEST(EditorWindow, AFieldLeftOpenIsCancelledWhenTheWindowCloses) {
    NoDesktop desktop;
    Window w;
    w.layer.offer_services = [] {
        velloquine_host_native::layer::Services services;
        services.dialog_parent = 99;
        return services;
    };
    w.open();
    // A shared pointer of its own, so that the service can still be asked after the editor is
    // gone.
    auto io = w.product.state().preset_io;
    io->export_file("Warm Pad.preset", "text");
    w.layer.timer();
    ASSERT_EQ(w.inner().view->panel_count(), 1u);
    w.editor.reset();
    // Neither an event nor a file may come from a field that was never confirmed.
    EXPECT_FALSE(io->take_event().has_value());
    EXPECT_FALSE(fs::exists(desktop.home / "Warm Pad.preset"));
}

}  // namespace
