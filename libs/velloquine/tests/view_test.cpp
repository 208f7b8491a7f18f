/*
 * Feeds raw input, clock ticks and renders into an editor view built over a small test product,
 * and checks what the view shows, repaints and sends to the engine. Host changes, queued requests
 * and I/O events are picked up at a tick; a render then returns the rectangles it repainted and
 * leaves no damage behind. Many tests therefore render, or drain the sent events, before the step
 * they examine. The time is passed in rather than read from a clock, so delays can be checked to
 * the millisecond. The later tests work through the preset commands: stepping, saving, importing
 * and browsing.
 */
#include "velloquine/editor/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "io_fakes.hpp"
#include "velloquine/browser.hpp"
#include "velloquine/dialog.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/theme.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine_testing/product.hpp"

namespace {

namespace raw = velloquine_core::input::raw;
namespace vt = velloquine_testing;
using velloquine::editor::EditorView;
using velloquine::panel::Input;
using velloquine_bridge::event::EventTag;
using velloquine_core::draw::Pixmap;
using velloquine_core::geom::PixelRect;
using velloquine_core::geom::Rect;
using velloquine_core::input::Key;
using velloquine_core::input::NamedKey;
using velloquine_core::input::Position;
using velloquine_model::binding::CursorKind;

// Takes the rectangle from the product's layout, in logical pixels, so the position is right at
// any view scale.
Position centre(const char* name) {
    const Rect r = vt::layout().controls[vt::control(name)].rect;
    return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
}

// A view over the test product, with a clock and a back buffer.
struct Rig {
    // The product comes first because the view is built over its state; members are destroyed in
    // reverse order, so the view also goes before the state it uses.
    vt::Product product;
    // Optional so that a test can close the view and open another over the same state.
    std::optional<EditorView> view;
    std::optional<Pixmap> frame;
    double now = 1000.0;

    Rig() {
        view.emplace(state(), vt::raster());
        resize();
    }
    velloquine::editor::EditorState& state() { return product.state(); }
    // The back buffer must have the size of the compositor's frame, so this has to be called again
    // after set_scale and before the next render.
    void resize() {
        const auto [w, h] = view->compositor().frame_size();
        frame = Pixmap::make(w, h);
    }
    void in(velloquine_core::input::RawKind kind) { view->handle(state(), Input{std::move(kind), now}); }
    void move(Position p) { in(raw::Move{{}, p}); }
    void press(Position p) { in(raw::Press{{}, p, {}}); }
    void release(Position p) { in(raw::Release{{}, p, {}}); }
    void click(Position p) {
        press(p);
        release(p);
    }
    void key(NamedKey k, bool down) { in(raw::KeyInput{Key{k}, {}, down}); }
    // The clock moves on before the view sees it, and input stamped with now afterwards carries
    // the time of the latest tick.
    void tick(double ms = 16.0) {
        now += ms;
        view->tick(state(), now);
    }
    // Rests the pointer for the hover delay (and a tick more).
    void rest(double ms = 516.0) {
        // Counts whole ticks of 16 ms, so the time passed is rounded up: 516 gives 33 ticks, or
        // 528 ms, while 480 gives exactly 30.
        for (double t = 0; t < ms; t += 16.0) tick();
    }
    std::vector<PixelRect> render() {
        // render hands back a reference to a list; the copy keeps a test's result independent of
        // the renders that follow.
        const auto& drawn = view->render(state(), frame->view());
        return {drawn.begin(), drawn.end()};
    }
    // Runs the engine, returns the tags of the events sent so far and empties the list. Calling it
    // and ignoring the result is how tests discard events from their setup.
    std::vector<EventTag> engine_tags() {
        product.run_engine();
        std::vector<EventTag> tags;
        for (const auto& e : product.sent) tags.push_back(e.tag);
        product.sent.clear();
        return tags;
    }
    std::optional<std::string> tip() const { return view->tooltip().text; }
    // Lays out the tip again from the view's text, control and scale, in the 1120 x 570 editor. It
    // dereferences the text, so a tip must be showing; tests check that first.
    Rect tip_rect() const {
        const auto& t = view->tooltip();
        return velloquine::tooltip::Tip(*t.text, vt::layout().controls[t.control].rect,
                                        velloquine::tooltip::Lettering::shared(), 1120.0f, 570.0f, t.scale)
            .rect();
    }
    void open_panel() {
        click(centre("panel"));
        // A fatal check inside a helper ends just the helper, and the calling test goes on.
        ASSERT_EQ(view->panel_count(), 1u);
    }
};

bool has(const std::vector<EventTag>& tags, EventTag tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// The whole frame of a new view over the same state, drawn once.
std::vector<std::uint8_t> fresh_frame(velloquine::editor::EditorState& state, float scale = 1.0f) {
    // A new view has drawn nothing yet, so its first render paints the whole frame. That makes the
    // result a reference for a buffer built up by partial repaints. The scale has to be set before
    // the frame size is read.
    EditorView view(state, vt::raster());
    if (scale != 1.0f) view.set_scale(scale);
    const auto [w, h] = view.compositor().frame_size();
    auto pixmap = Pixmap::make(w, h);
    view.render(state, pixmap->view());
    return {pixmap->bytes().begin(), pixmap->bytes().end()};
}

// A panel that jumps 250 px right and 200 px down at every press and answers Redraw.
class JumpingPanel final : public velloquine::panel::Panel {
public:
    static constexpr Rect START{300, 100, 200, 100};

    std::string_view kind() const override { return "jumping"; }
    Rect rect() const override { return rect_; }
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& t) const override {
        velloquine_core::draw::fill_rect(view, rect_, velloquine_core::draw::Paint::solid({0.2f, 0.3f, 0.4f, 1.0f}), t);
    }
    CursorKind cursor(float, float) const override { return CursorKind::Arrow; }
    velloquine::panel::Reply input(const Input& input, velloquine::editor::EditorState&) override {
        // Answers just the press, so the release that ends a click leaves the rectangle alone. The
        // Redraw reply names no area: the view itself has to work out that both the old and the
        // new place need painting.
        if (!std::holds_alternative<raw::Press>(input.kind)) return velloquine::panel::Reply::nothing();
        rect_.x += 250.0f;
        rect_.y += 200.0f;
        return velloquine::panel::Reply::redraw();
    }

private:
    Rect rect_ = START;
};

TEST(EditorView, APanelThatMovesDamagesWhereItWasAndWhereItIs) {
    for (const float scale : {1.0f, 1.5f}) {
        Rig rig;
        rig.view->set_scale(scale);
        rig.resize();
        auto& factories = rig.state().panel_factories;
        // Goes in front of the factory the product already has for this control; the rectangle
        // checked below shows that the panel made here is the one that opened.
        factories.insert(factories.begin(), {vt::control("panel"), [](velloquine::editor::EditorState&) {
                                                 return std::make_unique<JumpingPanel>();
                                             }});
        rig.click(centre("panel"));
        ASSERT_EQ(rig.view->panel_count(), 1u);
        // Clears the damage from opening the panel, so what is queued afterwards comes from the
        // jump alone.
        rig.render();
        ASSERT_FALSE(rig.view->has_damage());

        rig.press({JumpingPanel::START.x + 10, JumpingPanel::START.y + 10});
        // The panel started at (300, 100), so one jump of 250 and 200 puts it at (550, 300) with
        // its size unchanged.
        const Rect now = (*rig.view->panels().back().borrow())->rect();
        ASSERT_EQ(now, (Rect{550, 300, 200, 100}));
        const auto queued = rig.view->compositor().queued();
        const auto damaged = [&](const Rect& r) {
            // Damage is queued in device pixels, so the logical rectangle is converted first: at
            // scale 1.5, START becomes 450, 150, 300, 150. One queued rectangle has to cover it
            // alone; pieces that cover it together would not count.
            const PixelRect d = r.to_physical(scale);
            return std::any_of(queued.begin(), queued.end(), [&](const PixelRect& q) { return d.inside(q); });
        };
        EXPECT_TRUE(damaged(JumpingPanel::START)) << "where it was, at scale " << scale;
        EXPECT_TRUE(damaged(now)) << "where it is, at scale " << scale;
        EXPECT_FALSE(damaged({0, 0, 1120, 570})) << "only the two rectangles";
    }
}

TEST(EditorView, PanelTakesInputInsideAndClosesOnPressOutside) {
    Rig rig;
    rig.open_panel();
    // The product's panel writes the input it receives to this list, so an empty list means
    // nothing got through.
    auto& log = *rig.product.panel_log;
    const Rect r = vt::PANEL_RECT;

    // Leave, focus lost and a scroll outside never reach the panel.
    rig.in(raw::Leave{});
    rig.in(raw::FocusLost{});
    rig.in(raw::Scroll{{}, {r.x + r.w + 5, r.y + 5}, 0, 1});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(rig.view->panel_count(), 1u);
    // The panel's corner is at (360, 150), so five pixels in gives the "365 155" of the log entry.
    rig.in(raw::Scroll{{}, {r.x + 5, r.y + 5}, 0, 1});
    EXPECT_EQ(log, std::vector<std::string>{"scroll 365 155"});

    // Half-open: the left and top edges are inside, the right and bottom are not.
    const float outside[][2] = {{r.x - 0.01f, r.y + 5}, {r.x + r.w, r.y + 5}, {r.x + 5, r.y + r.h}};
    for (const auto& p : outside) {
        // A press outside closes the panel, so each point needs its own rig with an open one.
        Rig fresh;
        fresh.open_panel();
        // Some of these points may lie over other parts of the editor. The value before and after
        // shows that the press was used up by closing the panel.
        const float cutoff_before = fresh.state().model.values[vt::P_CUTOFF];
        fresh.press({p[0], p[1]});
        EXPECT_EQ(fresh.view->panel_count(), 0u) << p[0] << "," << p[1];
        EXPECT_TRUE(fresh.product.panel_log->empty());
        fresh.release({p[0], p[1]});
        EXPECT_EQ(fresh.state().model.values[vt::P_CUTOFF], cutoff_before);
    }

    // A press on the panel's top-left corner goes to it (and opens its child).
    rig.press({r.x, r.y});
    EXPECT_EQ(log.back(), "press 360 150");
    EXPECT_EQ(rig.view->panel_count(), 2u);
}

TEST(EditorView, PressOutsideClosesPanelWithoutReachingTheControlBeneath) {
    Rig rig;
    rig.open_panel();
    // Discards what opening the panel sent, so the emptiness checked at the end speaks for the
    // press and drag alone.
    rig.engine_tags();
    // The cutoff knob lies outside the panel: the press closes the panel, and the drag
    // that would follow reaches nothing.
    const Position p = centre("cutoff");
    rig.press(p);
    EXPECT_EQ(rig.view->panel_count(), 0u);
    // Thirty pixels upwards would change the knob's value if the press had started a drag.
    rig.move({p.x, p.y - 30});
    rig.release({p.x, p.y - 30});
    rig.tick();
    EXPECT_EQ(rig.state().model.values[vt::P_CUTOFF], 2000.0f);
    EXPECT_TRUE(rig.engine_tags().empty());
}

TEST(EditorView, EscapeClosesTopPanelAndItsReleaseReachesThePanelBelow) {
    Rig rig;
    rig.open_panel();
    rig.press({vt::PANEL_RECT.x + 10, vt::PANEL_RECT.y + 10});  // opens a child
    ASSERT_EQ(rig.view->panel_count(), 2u);
    EXPECT_TRUE(rig.view->takes_text());
    auto& log = *rig.product.panel_log;
    log.clear();
    // The view takes the Escape press itself to close the child, so the panel below logs nothing.
    // The release comes after the child has gone and is passed to what is now the top panel, which
    // therefore sees an up with no down.
    rig.key(NamedKey::Escape, true);
    EXPECT_EQ(rig.view->panel_count(), 1u);
    EXPECT_TRUE(log.empty());
    rig.key(NamedKey::Escape, false);
    EXPECT_EQ(log, std::vector<std::string>{"key Escape up"});
    rig.key(NamedKey::Escape, true);
    EXPECT_EQ(rig.view->panel_count(), 0u);
    EXPECT_FALSE(rig.view->takes_text());
}

TEST(EditorView, RestingOnAKnobShowsItsTooltipBelowUntilTheNextMove) {
    Rig rig;
    const Position p = centre("cutoff");
    rig.move(p);
    // The delay is bracketed: after 480 ms nothing shows yet, and the 48 ms that follow bring the
    // total to 528, by which time the tip must be there.
    rig.rest(480.0);
    EXPECT_FALSE(rig.tip());
    rig.rest(48.0);
    ASSERT_TRUE(rig.tip());
    EXPECT_EQ(*rig.tip(), "Cutoff  2000 Hz");
    const Rect knob = vt::layout().controls[vt::control("cutoff")].rect;
    EXPECT_EQ(rig.tip_rect().y, knob.y + knob.h + 4);
    // The tip is held by the compositor as a top layer, so removing the tip has to remove that
    // layer too, as checked after the move.
    EXPECT_TRUE(rig.view->compositor().has_top());
    // One pixel is enough, even though the pointer is still on the same knob.
    rig.move({p.x + 1, p.y});
    EXPECT_FALSE(rig.tip());
    EXPECT_FALSE(rig.view->compositor().has_top());
}

TEST(EditorView, TooltipNearTheEdgesStaysInside) {
    struct Case {
        const char* control;
        bool above;
        bool pulled_in;
    };
    // The tip of "drive" has to go above its knob; "width" also needs pulling in from the right,
    // and "pan" has room below and to both sides.
    const Case cases[] = {{"drive", true, false}, {"width", true, true}, {"pan", false, false}};
    for (const Case& c : cases) {
        Rig rig;
        rig.move(centre(c.control));
        rig.rest();
        ASSERT_TRUE(rig.tip()) << c.control;
        const Rect knob = vt::layout().controls[vt::control(c.control)].rect;
        const Rect tip = rig.tip_rect();
        EXPECT_EQ(tip.y + tip.h <= knob.y, c.above) << c.control;
        if (c.pulled_in) {
            // The editor is 1120 wide and the tip keeps 2 pixels clear, so its right edge ends at
            // 1118 instead of being centred on the knob.
            EXPECT_FLOAT_EQ(tip.x + tip.w, 1118.0f) << c.control;
        } else {
            EXPECT_FLOAT_EQ(tip.x + tip.w / 2, knob.x + knob.w / 2) << c.control;
        }
    }
}

TEST(EditorView, DragShowsTheTooltipFromStartToEndFollowingTheValue) {
    Rig rig;
    const Position p = centre("drive");
    rig.move(p);
    rig.press(p);
    // A press alone is not yet a drag, so no tip shows until the pointer has moved. From then on
    // it shows at once, without the hover delay.
    EXPECT_FALSE(rig.tip());
    rig.move({p.x, p.y - 10});
    ASSERT_TRUE(rig.tip());
    const std::string first = *rig.tip();
    rig.move({p.x, p.y - 40});
    ASSERT_TRUE(rig.tip());
    EXPECT_NE(*rig.tip(), first);
    // The text has to come from the parameter's own format of the current value, so it cannot lag
    // behind the drag.
    EXPECT_EQ(*rig.tip(),
              "Drive  " + rig.state().model.specs[vt::P_DRIVE].format(rig.state().model.values[vt::P_DRIVE]));
    rig.release({p.x, p.y - 40});
    EXPECT_FALSE(rig.tip());
}

TEST(EditorView, NoTooltipWhilePanelIsOpen) {
    Rig rig;
    rig.open_panel();
    rig.move(centre("cutoff"));
    rig.rest();
    EXPECT_FALSE(rig.tip());
    EXPECT_FALSE(rig.view->compositor().has_top());
}

TEST(EditorView, CustomPanelDuringADragEndsTheDragAndHover) {
    Rig rig;
    const Position p = centre("cutoff");
    rig.move(p);
    rig.press(p);
    // A press and a move make this a real drag, with a gesture open towards the engine, before the
    // panel request arrives.
    rig.move({p.x, p.y - 20});
    ASSERT_TRUE(rig.view->drag_tip());
    // Discards the events from the start of the drag; the EndGesture looked for below must then
    // come from the opening of the panel.
    rig.engine_tags();
    velloquine_model::binding::EditorRequest request;
    request.kind = velloquine_model::binding::REQUEST_CUSTOM_PANEL;
    request.control = vt::control("panel");
    // Puts the request straight into the model's queue, so the panel opens at a tick while the
    // button is still down.
    rig.state().model.requests.push_back(request);
    rig.tick();
    EXPECT_EQ(rig.view->panel_count(), 1u);
    // The drag will see no proper release once the panel is up, so the view has to end the gesture
    // itself or it would stay open.
    EXPECT_TRUE(has(rig.engine_tags(), EventTag::EndGesture));
    EXPECT_FALSE(rig.view->recogniser().hovered());
    EXPECT_FALSE(rig.view->recogniser().pressed_control());
    EXPECT_FALSE(rig.view->drag_tip());
    EXPECT_FALSE(rig.tip());
}

TEST(EditorView, StatusTextLastsFifteenHundredMillisecondsFromWhenFirstSeen) {
    Rig rig;
    rig.state().status = "Hello";
    // The time runs from the tick that first sees the text, not from the assignment: seen at 2000,
    // it is still there at 3499 and gone at 3500.
    rig.view->tick(rig.state(), 2000.0);
    rig.view->tick(rig.state(), 3000.0);
    rig.state().status = "Hello";  // the same text again: the time runs on
    rig.view->tick(rig.state(), 3499.0);
    EXPECT_EQ(rig.state().status, "Hello");
    rig.view->tick(rig.state(), 3500.0);
    EXPECT_FALSE(rig.state().status);

    rig.state().status = "One";
    rig.view->tick(rig.state(), 4000.0);
    rig.state().status = "Two";  // a different text restarts the time
    // "Two" is first seen at 5000, so it lasts until 6500. Had it kept the time of "One", it would
    // have gone at 5500, before the check at 6499.
    rig.view->tick(rig.state(), 5000.0);
    rig.view->tick(rig.state(), 5499.0);
    EXPECT_EQ(rig.state().status, "Two");
    rig.view->tick(rig.state(), 6499.0);
    EXPECT_EQ(rig.state().status, "Two");
    rig.view->tick(rig.state(), 6500.0);
    EXPECT_FALSE(rig.state().status);
}

TEST(EditorView, HostChangeRepaintsOnlyTheBoundKnobAtTheNextTick) {
    Rig rig;
    // One tick and one render settle the new view, so that the next render has just the host's
    // change to show.
    rig.tick();
    rig.render();
    rig.product.host(vt::P_WIDTH, 80.0f);
    // The host's value waits until a tick takes it in; until then neither the model nor the damage
    // may change.
    EXPECT_FALSE(rig.view->has_damage());
    rig.tick();
    EXPECT_EQ(rig.state().model.values[vt::P_WIDTH], 80.0f);
    const auto drawn = rig.render();
    const PixelRect knob = vt::layout().controls[vt::control("width")].rect.to_physical(1.0f);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(drawn[0].inside(knob)) << drawn[0].x << "," << drawn[0].y;
}

TEST(EditorView, TabIsSelectedExactlyWhenItsPageIsShown) {
    Rig rig;
    const auto a = vt::control("env_a");
    const auto b = vt::control("env_b");
    rig.render();
    EXPECT_TRUE(rig.view->control_states()[a].selected);
    EXPECT_FALSE(rig.view->control_states()[b].selected);
    rig.engine_tags();
    rig.click(centre("env_b"));
    // The switch is also sent to the engine side as an event, besides being shown by the
    // compositor.
    EXPECT_TRUE(has(rig.engine_tags(), EventTag::ShowPage));
    EXPECT_EQ(rig.view->compositor().shown_pages()[vt::ENV_GROUP], 1);
    rig.render();
    EXPECT_FALSE(rig.view->control_states()[a].selected);
    EXPECT_TRUE(rig.view->control_states()[b].selected);
    // The page's controls swapped: the first page's knob is gone, the second's is there.
    rig.move(centre("attack"));
    // The knob of the hidden page still has a place in the layout, but it must not take the
    // pointer while its page is not shown.
    EXPECT_FALSE(rig.view->recogniser().hovered());
    rig.move(centre("release"));
    EXPECT_EQ(rig.view->recogniser().hovered(), vt::control("release"));
    // Back again from the state's side (as a restored UI state would): the next tick
    // shows it and redraws both tabs.
    rig.state().show_page(vt::ENV_GROUP, 0);
    rig.tick();
    rig.render();
    EXPECT_TRUE(rig.view->control_states()[a].selected);
    EXPECT_FALSE(rig.view->control_states()[b].selected);
}

TEST(EditorView, CursorFollowsTheActiveControlAndTheTopPanel) {
    struct Case {
        const char* control;
        CursorKind cursor;
    };
    const Case cases[] = {{"cutoff", CursorKind::ResizeUpDown},
                          {"level", CursorKind::ResizeUpDown},
                          {"division", CursorKind::ResizeUpDown},
                          {"glide", CursorKind::PointingHand},
                          {"env_a", CursorKind::PointingHand},
                          {"preset", CursorKind::PointingHand},
                          {"curve", CursorKind::Arrow}};
    // One rig serves all rows, so each move also checks that the cursor of the previous control
    // does not stick.
    Rig rig;
    for (const Case& c : cases) {
        rig.move(centre(c.control));
        EXPECT_EQ(rig.view->cursor(rig.state()), c.cursor) << c.control;
    }
    // A meter takes no pointer: whatever lies beneath it (nothing) gives the arrow.
    rig.move(centre("out"));
    EXPECT_EQ(rig.view->cursor(rig.state()), CursorKind::Arrow);
    // The pressed control wins over the hovered one while a drag is under way.
    const Position p = centre("cutoff");
    rig.move(p);
    rig.press(p);
    // The pointer is now 200 pixels to the side of the knob. The resize cursor has to stay until
    // the release, whatever lies beneath the pointer.
    rig.move({p.x + 200, p.y});
    EXPECT_EQ(rig.view->cursor(rig.state()), CursorKind::ResizeUpDown);
    rig.release({p.x + 200, p.y});

    rig.open_panel();
    // With a panel open the cursor comes from the panel, which asks for a text beam. At x + w the
    // pointer is already outside, since the right edge does not belong to the rectangle, and the
    // arrow shows.
    rig.move({vt::PANEL_RECT.x + 1, vt::PANEL_RECT.y + 1});
    EXPECT_EQ(rig.view->cursor(rig.state()), CursorKind::TextBeam);
    rig.move({vt::PANEL_RECT.x + vt::PANEL_RECT.w, vt::PANEL_RECT.y + 1});
    EXPECT_EQ(rig.view->cursor(rig.state()), CursorKind::Arrow);
    rig.in(raw::Leave{});
    EXPECT_EQ(rig.view->cursor(rig.state()), CursorKind::Arrow);
}

TEST(EditorView, BindingCursorPreferenceWins) {
    // The preset strip's binding states no preference, the kind gives the hand; a
    // described binding passes its inner binding's preference through, so the table
    // above covers the kinds; here the view's use of a preference is checked directly.
    class Prefers final : public velloquine_model::binding::Binding {
    public:
        void on_event(const velloquine_core::gesture::ControlEvent&, velloquine_model::model::Edit&) override {}
        velloquine_core::widget::ControlState display(const velloquine_model::model::Model&) const override {
            return {};
        }
        std::vector<std::uint32_t> params() const override { return {}; }
        std::optional<CursorKind> cursor() const override { return CursorKind::ClosedHand; }
    };
    Rig rig;
    // The controller gives out its bindings as a const list, so the cast is needed to exchange
    // one. The list is indexed by control number, and the assignment destroys the binding that was
    // there.
    auto& bindings = const_cast<std::vector<std::unique_ptr<velloquine_model::binding::Binding>>&>(
        rig.state().controller.bindings());
    bindings[vt::control("cutoff")] = std::make_unique<Prefers>();
    rig.move(centre("cutoff"));
    EXPECT_EQ(rig.view->cursor(rig.state()), CursorKind::ClosedHand);
}

TEST(EditorView, NewViewDrawsEverythingOnceAndReplaysNothing) {
    Rig rig;
    rig.render();
    const Position p = centre("cutoff");
    rig.press(p);
    rig.move({p.x, p.y - 30});
    rig.release({p.x, p.y - 30});
    // cancel comes before the view is dropped, so a gesture or hover in progress is ended while
    // the state can still be told.
    rig.view->cancel(rig.state());
    rig.view.reset();
    // Changes made with no view open.
    rig.product.host(vt::P_WIDTH, 80.0f);
    // Takes in the host's change without a view, so the new view meets a state that has moved on
    // since the last one drew it.
    rig.state().pump();
    rig.view.emplace(rig.state(), vt::raster());
    const auto first = rig.render();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (PixelRect{0, 0, 1120, 570}));
    // A second render with nothing changed has to be empty, which shows that the earlier drag and
    // the host change left no damage waiting for the new view.
    EXPECT_TRUE(rig.render().empty());
    // A tick brings only the meters' own motion, never the old edits.
    rig.tick();
    // The one box around both meters is a loose bound: a repaint between them would pass, but one
    // at the cutoff or width knob would not.
    const PixelRect meters = vt::layout().controls[vt::control("out")].rect.to_physical(1.0f).bounding_box(
        vt::layout().controls[vt::control("pair")].rect.to_physical(1.0f));
    for (const auto& d : rig.render()) EXPECT_TRUE(d.inside(meters)) << d.x << "," << d.y;
}

TEST(EditorView, OverrunLogRedrawsEverything) {
    Rig rig;
    rig.render();
    // Set by hand to mimic a change log that ran over. The view then no longer knows what changed,
    // so it repaints the full frame and clears the flag, after which partial repaints can resume.
    rig.state().view_overrun = true;
    const auto drawn = rig.render();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], (PixelRect{0, 0, 1120, 570}));
    EXPECT_FALSE(rig.state().view_overrun);
}

TEST(EditorView, MoveWithinOneControlRepaintsNothing) {
    Rig rig;
    const Position p = centre("cutoff");
    rig.move(p);
    // Entering the knob may repaint it for the hover. This render takes that away, so the small
    // move has to cause nothing of its own.
    rig.render();
    rig.move({p.x + 2, p.y + 1});
    EXPECT_TRUE(rig.render().empty());
}

TEST(EditorView, ThemeChangeDamagesTheWholeFrameAndPanelOpacityFollowsIt) {
    Rig rig;
    // A panel lying over the whole cutoff knob.
    auto& factories = rig.state().panel_factories;
    // Cleared first, so the panel made below, 80 x 80 at (30, 56), is the one that opens. The
    // default one would not cover the knob.
    factories.clear();
    // A copy of the shared pointer, which the factory then captures by value, so the log lives as
    // long as the factory or a panel needs it.
    const auto log = rig.product.panel_log;
    factories.emplace_back(vt::control("panel"), [log](velloquine::editor::EditorState&) {
        return std::make_unique<vt::TestPanel>(Rect{30, 56, 80, 80}, log, 0);
    });
    rig.open_panel();
    rig.render();
    const PixelRect knob = vt::layout().controls[vt::control("cutoff")].rect.to_physical(1.0f);
    // Changes the cutoff from the host's side and tells whether the next render touched the knob.
    // The two calls pass different values, so there is a real change to draw each time.
    auto knob_redrawn = [&](float hz) {
        rig.product.host(vt::P_CUTOFF, hz);
        rig.tick();
        const auto drawn = rig.render();
        return std::any_of(drawn.begin(), drawn.end(), [&](const PixelRect& r) { return r.meets(knob); });
    };
    // Opaque panels hide the knob: its change needs no redraw.
    EXPECT_FALSE(knob_redrawn(3000.0f));

    auto theme = rig.state().theme;
    // Anything below 255 makes the panel see-through, so the view can no longer skip what lies
    // under it. It has to notice this from the theme at the next render, without being told.
    theme.panel.a = 200;
    rig.state().theme = theme;
    const auto drawn = rig.render();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], (PixelRect{0, 0, 1120, 570}));
    // A see-through panel shows the knob beneath it.
    EXPECT_TRUE(knob_redrawn(4000.0f));
}

TEST(EditorView, ScaleTwoDoublesTheFrameAndDropsTheTooltip) {
    Rig rig;
    rig.move(centre("cutoff"));
    rig.rest();
    ASSERT_TRUE(rig.tip());
    rig.view->set_scale(2.0f);
    // The logical size stays 1120 x 570; the frame doubles to 2240 x 1140. The old tip was laid
    // out for scale 1, so it is dropped at once.
    EXPECT_EQ(rig.view->compositor().frame_size(), (std::pair<std::uint32_t, std::uint32_t>{2240, 1140}));
    EXPECT_FALSE(rig.tip());
    EXPECT_FALSE(rig.view->compositor().has_top());
    // The next sync lays it out again at the new scale.
    rig.tick();
    // A single tick of 16 ms brings the tip back, far less than the hover delay: changing the
    // scale does not start the rest over again.
    ASSERT_TRUE(rig.tip());
    EXPECT_EQ(rig.view->tooltip().scale, 2.0f);
}

TEST(EditorView, FirstTickMixesTheTimeIntoTheSeed) {
    Rig rig;
    rig.state().seed_state = 0x1234;
    // Ticks the view directly with a chosen time, as its first tick, so the expected seed can be
    // computed: the old seed XORed with the bit pattern of 1234.5.
    rig.view->tick(rig.state(), 1234.5);
    EXPECT_EQ(rig.state().seed_state, 0x1234u ^ std::bit_cast<std::uint64_t>(1234.5));
    rig.view->tick(rig.state(), 1250.5);
    // The second tick must leave the seed alone; otherwise the seed would go on changing with the
    // clock while the editor is open.
    EXPECT_EQ(rig.state().seed_state, 0x1234u ^ std::bit_cast<std::uint64_t>(1234.5));
}

TEST(EditorView, CanvasWithoutAFactoryIsAProgrammingError) {
    vt::Product product;
    auto& factories = product.state().widget_factories;
    // Without factories the canvas control has no widget. Building the view has to fail right
    // there, naming the control and the call that gives it a widget, rather than later while
    // drawing.
    factories.clear();
    try {
        EditorView view(product.state(), vt::raster());
        FAIL();
    } catch (const base::error::ProgramError& e) {
        EXPECT_STREQ(e.what(),
                     "control \"canvas.curve\" has nothing to paint it: give it a widget with EditorState::set_widget");
    }
}

// Incremental renders through hover, drag, tab switch, panel and tooltip: whenever
// nothing is hovered, pressed or tipped, the back buffer equals a new view's first frame.
TEST(EditorView, IncrementalRendersMatchAFullRenderAtRest) {
    for (const float scale : {1.0f, 2.0f}) {
        Rig rig;
        rig.view->set_scale(scale);
        // The scale changed the frame size, so the buffer is made again before the first render.
        // From then on it is never cleared, and each render paints over what the earlier ones
        // left.
        rig.resize();
        rig.render();
        auto checkpoint = [&](const char* where) {
            // Leave ends the hover and the tick lets the view settle, because a fresh view has no
            // pointer over it and could not match a hovered state.
            rig.in(raw::Leave{});
            rig.tick();
            rig.render();
            const auto expected = fresh_frame(rig.state(), scale);
            const auto bytes = rig.frame->bytes();
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end()))
                << where << " at scale " << scale;
        };
        const Position k = centre("cutoff");
        rig.move(k);
        rig.render();
        rig.rest();
        rig.render();
        checkpoint("after the tooltip");
        rig.move(k);
        rig.press(k);
        // Five steps of 8 pixels make 40 in all, the height at which the button is released, so
        // the release itself moves nothing. Rendering after each step tests the repaint of every
        // value on the way.
        for (int i = 1; i <= 5; ++i) {
            rig.move({k.x, k.y - 8.0f * static_cast<float>(i)});
            rig.render();
        }
        rig.release({k.x, k.y - 40});
        rig.render();
        checkpoint("after a drag");
        rig.click(centre("env_b"));
        rig.render();
        checkpoint("after a tab switch");
        rig.click(centre("panel"));
        rig.render();
        rig.press({vt::PANEL_RECT.x + 30, vt::PANEL_RECT.y + 30});
        rig.render();
        // The press inside the panel opened a child, so two Escapes are needed: the first closes
        // the child, the second the panel.
        rig.key(NamedKey::Escape, true);
        rig.render();
        rig.key(NamedKey::Escape, true);
        rig.render();
        checkpoint("after panels");
    }
}

TEST(EditorView, TooltipBoxIsThePanelColour) {
    Rig rig;
    rig.render();
    rig.move(centre("cutoff"));
    rig.rest();
    rig.render();
    const Rect tip = rig.tip_rect();
    // Between the border and the text: one pixel in from the left edge, mid-height.
    const auto px =
        rig.frame->pixel(static_cast<std::uint32_t>(tip.x) + 2, static_cast<std::uint32_t>(tip.y + tip.h / 2.0f));
    EXPECT_EQ(px, (velloquine_core::draw::Rgba8{24, 24, 27, 255}));
}

TEST(Theme, WithRestoresThePreviousThemeAlsoOnThrowAndNested) {
    namespace theme = velloquine::theme;
    const theme::Theme defaults;
    EXPECT_EQ(theme::CURRENT, defaults);
    theme::Theme red;
    red.panel = {200, 0, 0, 255};
    theme::Theme blue;
    blue.panel = {0, 0, 200, 255};
    // with passes on what its callback returns, here 7, while the nested call has a callback that
    // returns nothing; both forms have to work.
    const int answer = theme::with(red, [&] {
        EXPECT_EQ(theme::CURRENT, red);
        theme::with(blue, [&] { EXPECT_EQ(theme::CURRENT, blue); });
        EXPECT_EQ(theme::CURRENT, red);
        return 7;
    });
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(theme::CURRENT, defaults);
    // The theme has to be put back while the exception passes through; otherwise one failed render
    // would leave later drawing in the wrong colours.
    EXPECT_THROW(theme::with(red, [] { throw std::runtime_error("render failed"); }), std::runtime_error);
    EXPECT_EQ(theme::CURRENT, defaults);
}

}  // namespace

// --- preset commands -----------------------------------------------------------------

// The preset strip's arrows: a click in the outer 16 pixels steps.
Position preset_arrow(bool next) {
    // Clicks 6 pixels in from the left or right edge, well within the outer 16 that step. The
    // centre of the same control opens the browser instead.
    const Rect r = vt::layout().controls[vt::control("preset")].rect;
    return {next ? r.x + r.w - 6.0f : r.x + 6.0f, r.y + r.h / 2.0f};
}

// Sends a press and a release for each byte. A byte is turned straight into a character, so the
// text has to be plain ASCII.
void type(Rig& rig, std::string_view text) {
    for (const char c : text) {
        rig.in(raw::KeyInput{Key{static_cast<char32_t>(c)}, {}, true});
        rig.in(raw::KeyInput{Key{static_cast<char32_t>(c)}, {}, false});
    }
}

// Needs at least one open panel. The name is copied into a string because the borrow of the panel
// ends when the function returns.
std::string panel_name(const Rig& rig) {
    const auto top = rig.view->panels().back().borrow();
    return std::string((*top)->kind());
}

TEST(EditorViewPresets, StepInitAndRandomLoadThroughTheView) {
    Rig rig;
    auto& s = rig.state();
    // Reads the category, which suits factory presets or no preset at all. The place of a user
    // preset is read through folder() in the tests below.
    const auto place = [&] { return s.current_place ? *s.current_place->category() : std::string("none"); };

    // No current preset: next goes to the first factory preset, previous from there wraps
    // to the last (no user presets yet).
    rig.click(preset_arrow(true));
    EXPECT_EQ(s.current_name, "Deep");
    EXPECT_EQ(place(), "Bass");
    EXPECT_EQ(s.model.values[vt::P_CUTOFF], 180.0f);
    EXPECT_TRUE(has(rig.engine_tags(), EventTag::PresetLoaded));
    rig.click(preset_arrow(true));
    EXPECT_EQ(s.current_name, "Round");
    rig.click(preset_arrow(false));
    rig.click(preset_arrow(false));
    // Round steps back to Deep, and Deep, being first, wraps round to Bright, the last of the
    // factory presets.
    EXPECT_EQ(s.current_name, "Bright");
    EXPECT_EQ(place(), "Keys");

    rig.engine_tags();
    rig.click(centre("init"));
    EXPECT_FALSE(s.current_name);
    EXPECT_FALSE(s.current_place);
    EXPECT_EQ(s.model.values[vt::P_CUTOFF], 2000.0f);
    EXPECT_TRUE(has(rig.engine_tags(), EventTag::PresetLoaded));

    // A fixed seed makes the result repeatable, so the name, the comment and the next seed can be
    // checked exactly. No tick comes before the click, since a first tick would mix the time in.
    s.seed_state = 0;
    rig.click(centre("random"));
    EXPECT_EQ(s.current_name, "Random");
    EXPECT_EQ(s.comment, "Random, seed 0SJFX");
    EXPECT_FALSE(s.current_place);
    EXPECT_EQ(s.seed_state, 0x7BBCB40D550682D0u);
    EXPECT_TRUE(has(rig.engine_tags(), EventTag::PresetLoaded));
    EXPECT_EQ(rig.view->panel_count(), 0u);
}

TEST(EditorViewPresets, SaveAsAreaIsCentredInWholePixels) {
    struct Case {
        float w, h;
        Rect area;
    };
    // The full area is 520 x 320, so in 1120 x 570 it starts at (1120 - 520) / 2 = 300 and (570 -
    // 320) / 2 = 125. One pixel more each way gives 300.5 and 125.5, rounded to 301 and 126. At
    // 400 x 300 it shrinks by 8 on each side, to 384 x 284.
    const Case cases[] = {
        {1120.0f, 570.0f, {300.0f, 125.0f, 520.0f, 320.0f}},
        {1121.0f, 571.0f, {301.0f, 126.0f, 520.0f, 320.0f}},  // halves round away from zero
        {400.0f, 300.0f, {8.0f, 8.0f, 384.0f, 284.0f}},       // a small editor keeps 8 clear
    };
    for (const Case& c : cases) {
        const Rect r = velloquine::editor::save_as_area(c.w, c.h);
        EXPECT_EQ(r.x, c.area.x) << c.w;
        EXPECT_EQ(r.y, c.area.y) << c.w;
        EXPECT_EQ(r.w, c.area.w) << c.w;
        EXPECT_EQ(r.h, c.area.h) << c.w;
    }
}

TEST(EditorViewPresets, SaveOfAFactoryPresetAsksForANameThenSavesInPlace) {
    Rig rig;
    auto& s = rig.state();
    // Loads a factory preset, which cannot be saved in place, so the save that follows has to ask
    // for a name.
    rig.click(preset_arrow(true));
    ASSERT_EQ(s.current_name, "Deep");
    rig.click(centre("save"));
    ASSERT_EQ(rig.view->panel_count(), 1u);
    // 280 x 130, centred over (300, 125, 520, 320).
    const Rect r = (*rig.view->panels().back().borrow())->rect();
    // 300 + (520 - 280) / 2 = 420 across and 125 + (320 - 130) / 2 = 220 down.
    EXPECT_EQ(r.x, 420.0f);
    EXPECT_EQ(r.y, 220.0f);
    EXPECT_EQ(r.w, 280.0f);
    EXPECT_EQ(r.h, 130.0f);
    EXPECT_EQ(panel_name(rig), "save as dialog");

    rig.tick();  // no native prompt here: the dialog edits in place
    // The typed name replaces the proposed one, and the spaces around it are dropped before it is
    // stored: the status below says just "Mine".
    type(rig, "  Mine ");
    rig.key(NamedKey::Enter, true);
    EXPECT_EQ(rig.view->panel_count(), 0u);
    EXPECT_EQ(s.status, "Saved \u201cMine\u201d");
    EXPECT_EQ(s.current_name, "Mine");
    ASSERT_TRUE(s.current_place && s.current_place->folder());
    // The place has a folder entry, which marks a user preset, but the entry is empty because the
    // preset was saved outside any folder.
    EXPECT_FALSE(*s.current_place->folder());
    EXPECT_FALSE(s.modified);

    // Now a user preset: save writes in place, with no dialog.
    rig.click(centre("chorus"));
    EXPECT_TRUE(s.modified);
    // Cleared because the second save gives the same message; without this the old one would pass
    // the check.
    s.status.reset();
    rig.click(centre("save"));
    EXPECT_EQ(rig.view->panel_count(), 0u);
    EXPECT_EQ(s.status, "Saved \u201cMine\u201d");
    EXPECT_FALSE(s.modified);
    // The last user preset steps on to the first factory preset.
    rig.click(preset_arrow(true));
    EXPECT_EQ(s.current_name, "Deep");
}

TEST(EditorViewPresets, SaveAsOverAStoredNameAsksBeforeReplacing) {
    Rig rig;
    auto& s = rig.state();
    // Stored directly through the state, so the name is already taken when the dialog proposes to
    // save under it.
    ASSERT_TRUE(s.write_user_preset("Mine", std::nullopt));
    rig.click(centre("init"));
    rig.click(centre("save"));  // no current preset: Save As, proposing "New Preset"
    ASSERT_EQ(rig.view->panel_count(), 1u);
    type(rig, "Mine");
    rig.key(NamedKey::Enter, true);
    // Still one panel: the confirm dialog takes the place of the Save As dialog rather than lying
    // on top of it, so one Enter later is enough to leave none open.
    ASSERT_EQ(rig.view->panel_count(), 1u);
    EXPECT_EQ(panel_name(rig), "confirm dialog");
    const Rect r = (*rig.view->panels().back().borrow())->rect();
    EXPECT_EQ(r.x, 430.0f);
    EXPECT_EQ(r.y, 248.0f);
    rig.key(NamedKey::Enter, true);  // Enter runs the action
    EXPECT_EQ(rig.view->panel_count(), 0u);
    EXPECT_EQ(s.status, "Saved \u201cMine\u201d");
    EXPECT_EQ(s.current_name, "Mine");

    // A name the store refuses stays in the dialog.
    rig.click(centre("init"));
    rig.click(centre("save"));
    type(rig, "a/b");
    rig.key(NamedKey::Enter, true);
    ASSERT_EQ(rig.view->panel_count(), 1u);
    {
        // The inner block ends the borrow of the panel as soon as its error has been read.
        const auto top = rig.view->panels().back().borrow();
        const auto* dialog = dynamic_cast<const velloquine::dialog::SaveAs*>(top->get());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->error);
    }
    EXPECT_FALSE(s.current_name);
}

TEST(EditorViewPresets, DroppedPresetFilesImportAndOthersGoOn) {
    const std::filesystem::path dir = "/drops";
    const auto disk = std::make_shared<io_fakes::ListedFiles>();
    disk->file((dir / "Warm.preset").string(), "# velloquine preset\nformat = 1\nname = Warm\np0 = 700\n");
    disk->file((dir / "notes.txt").string(), "hello");

    Rig rig;
    auto& s = rig.state();
    s.set_preset_io(disk);
    velloquine_core::input::DropFiles notes;
    notes.paths.push_back((dir / "notes.txt").string());
    // A file without the preset ending must be left alone, so no status appears, not even an
    // error.
    rig.in(raw::Drop{notes, {500, 300}});
    EXPECT_FALSE(s.status);

    velloquine_core::input::DropFiles files;
    files.paths.push_back((dir / "Warm.preset").string());
    rig.in(raw::Drop{files, {500, 300}});
    EXPECT_EQ(s.status, "Imported \u201cWarm\u201d");
    EXPECT_EQ(s.current_name, "Warm");
    // The p0 line of the dropped file sets the cutoff, which shows that the values were loaded and
    // not just the name.
    EXPECT_EQ(s.model.values[vt::P_CUTOFF], 700.0f);
    EXPECT_TRUE(rig.view->synced());
}

// A preset I/O service whose events the test queues.
class QueuedIo final : public velloquine::editor::presets::PresetIo {
public:
    // Hands out events in the order they were queued, one for each call, and answers nothing once
    // the list is empty, which tells the caller to stop asking.
    std::optional<velloquine::editor::presets::IoEvent> take_event() override {
        if (events.empty()) return std::nullopt;
        auto e = std::move(events.front());
        events.erase(events.begin());
        return e;
    }
    std::vector<velloquine::editor::presets::IoEvent> events;
};

TEST(EditorViewPresets, EveryTickDrainsThePresetIoEvents) {
    using velloquine::editor::presets::IoEvent;
    Rig rig;
    auto& s = rig.state();
    auto io = std::make_shared<QueuedIo>();
    s.set_preset_io(io);

    io->events.push_back({IoEvent::Imported{"# velloquine preset\nformat = 1\nname = Lent\np2 = 3\n"}});
    rig.tick();
    EXPECT_EQ(s.current_name, "Lent");
    EXPECT_EQ(s.status, "Imported \u201cLent\u201d");

    // Two events wait for one tick. The import that fails must not stop the second from being
    // taken, and the status left at the end is that of the later event.
    io->events.push_back({IoEvent::Imported{"nonsense"}});
    io->events.push_back({IoEvent::Exported{"Lent.preset"}});
    rig.tick();
    EXPECT_TRUE(io->events.empty());
    EXPECT_EQ(s.status, "Exported \u201cLent.preset\u201d");

    io->events.push_back({IoEvent::Message{"Shared"}});
    rig.tick();
    EXPECT_EQ(s.status, "Shared");
    // Neither the failed import, the export nor the message may touch the current preset.
    EXPECT_EQ(s.current_name, "Lent");
}

TEST(EditorViewPresets, ThePresetStripOpensTheBrowserAndTheFieldFollowsItsLoads) {
    Rig rig;
    auto& s = rig.state();
    // The preset control is drawn by the preset field.
    const auto field = std::find_if(rig.view->live_widgets().begin(), rig.view->live_widgets().end(),
                                    [](const auto& w) { return w.first == vt::control("preset"); });
    // The iterator is used again near the end to read the field after a load, so the view has to
    // keep its list of widgets unchanged in between.
    ASSERT_NE(field, rig.view->live_widgets().end());
    EXPECT_NE(dynamic_cast<const velloquine::editor::presets::PresetField*>(field->second.borrow()->get()), nullptr);

    rig.click(preset_arrow(true));  // Deep, of the factory's Bass
    rig.click(centre("preset"));
    ASSERT_EQ(rig.view->panel_count(), 1u);
    {
        // The borrow is held just within this block, because the clicks that follow need the panel
        // for themselves.
        const auto top = rig.view->panels().back().borrow();
        const auto* browser = dynamic_cast<const velloquine::browser::PresetBrowser*>(top->get());
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->rect(), (Rect{300, 125, 520, 320}));
        // The browser opens where the current preset lives: Deep is the first preset of Bass, so
        // row 0 is selected.
        EXPECT_EQ(browser->place, velloquine::browser::Place::factory("Bass"));
        EXPECT_EQ(browser->presets_list.selected, std::optional<std::size_t>(0));
    }
    EXPECT_TRUE(rig.view->takes_text());
    rig.render();

    // Round, the second row, loaded from the browser: the field shows it, the browser's
    // next update selects it, and only the browser and the field are redrawn.
    rig.engine_tags();
    rig.click({560.0f, 182.0f});
    EXPECT_EQ(s.current_name, "Round");
    const auto tags = rig.engine_tags();
    // Counted rather than just looked for, so a click that loaded the preset twice would fail.
    EXPECT_EQ(std::count(tags.begin(), tags.end(), EventTag::PresetLoaded), 1);
    {
        const auto top = rig.view->panels().back().borrow();
        const auto* browser = dynamic_cast<const velloquine::browser::PresetBrowser*>(top->get());
        EXPECT_EQ(browser->presets_list.selected, std::optional<std::size_t>(1));
    }
    const auto* shown = dynamic_cast<const velloquine::editor::presets::PresetField*>(field->second.borrow()->get());
    // Reads the field through the iterator found at the start: the widget that was there before
    // the load has to show the new name.
    EXPECT_EQ(shown->name(), std::optional<std::string>("Round"));

    // The close box closes it.
    rig.click({805.0f, 139.0f});
    // The click at (805, 139) is 15 pixels in from the browser's right edge at 820 and 14 below
    // its top at 125, so it lies inside the panel and closes it through its own box, not as a
    // press outside.
    EXPECT_EQ(rig.view->panel_count(), 0u);
}
