/*
 * Drives the curve editor widget as a host would and checks what comes out: redraw answers, text,
 * live records and pixels. Each test builds a fresh instance, changes model values, the shared
 * curve record or the engine frame, calls update, and then looks at the editor or at a pixmap it
 * has drawn. Update has to come between a change and a look, because the editor works from what it
 * stored in its last update. The record is shared between test and widget, so writes made here
 * reach the editor and its own writes can be read back.
 */
#include "lumintrope/curve_editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/numeric.hpp"
#include "instance_fixture.hpp"
#include "lumintrope/displays.hpp"
#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_engine/params.hpp"

namespace {

namespace lce = lumintrope::curve_editor;
namespace ld = lumintrope::displays;
namespace eb = lumintrope_engine::bridge;
namespace ep = lumintrope_engine::params;
namespace draw = velloquine_core::draw;
using lumintrope::editor::Point;
using lumintrope::editor::Segment;
using velloquine_core::geom::Rect;
using velloquine_core::widget::ControlState;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// The editor's control on the faceplate, and its plot.
constexpr Rect CONTROL{22, 100, 728, 230};
// Inside the plot a curve value of 1 lies at y 142 and -1 at y 318, while the curve's start and
// end lie at x 36 and x 736. The pixel checks below rest on this mapping.
constexpr float PLOT_X = 36, PLOT_Y = 142, PLOT_W = 700, PLOT_H = 176;

const draw::Colour BACKGROUND = draw::Colour::rgba8(20, 18, 19, 255);
constexpr draw::Rgba8 COLOUR_A{232, 220, 192, 255};

// The result indexes the model's value list, so it can go straight into Instance::value.
// Oscillators count from 0 here, although the editor's text counts them from 1.
std::uint32_t osc(std::uint8_t o, ep::OscForm form) {
    return static_cast<std::uint32_t>(ep::Param::of(o, form).index());
}
std::uint32_t curve(std::uint8_t o, ep::CurveId c, ep::CurveForm form, std::uint8_t slot) {
    return static_cast<std::uint32_t>(ep::Param::of(o, c, form, slot).index());
}

// The product's editor state, its displays reinstalled over a record the test holds.
struct Instance : instance_fixture::Instance {
    // The installed widgets and the test use the same record. A member initialiser runs before the
    // constructor body, so the record exists by the time install receives it.
    lumintrope::curve_state::SharedCurveState shared = lumintrope::curve_state::make_shared();

    Instance() { ld::install(state, shared); }

    // Builds a new editor on each call, so two calls on one instance give widgets with separate
    // stored state. The checks are EXPECT and ADD_FAILURE because gtest's fatal ASSERT macros
    // cannot be used in a function that returns a value; a failed lookup therefore yields null.
    std::unique_ptr<lce::CurveEditor> editor() const {
        for (const auto& [id, factory] : state.widget_factories) {
            if (id != 20) continue;
            auto widget = factory(state);
            auto* editor = dynamic_cast<lce::CurveEditor*>(widget.get());
            EXPECT_NE(editor, nullptr);
            if (editor == nullptr) return nullptr;
            // Ownership moves only after the cast has succeeded. On the early return above, the
            // first pointer still owns the widget and destroys it.
            widget.release();
            return std::unique_ptr<lce::CurveEditor>(editor);
        }
        ADD_FAILURE() << "no widget on the editor's control";
        return nullptr;
    }
    // The at call throws on an index outside the model, so a wrong parameter number stops the test
    // instead of writing past the list.
    float& value(std::uint32_t param) { return state.model.values.at(param); }
    // The sequence number must rise with each frame: an update that meets the sequence it has
    // already seen reports no change, whatever the frame holds.
    void publish(std::vector<float> frame) {
        state.live.frame = std::move(frame);
        ++state.live.frame_sequence;
    }
};

// An engine frame: oscillator o's block holds the display curve at `level`, a segment
// count, evenly spread starts and points, and the spread pair when asked.
std::vector<float> frame(bool sounding, float count, float level, bool spread = false, float morph = 0.5f) {
    std::vector<float> f(eb::FRAME_LEN, 0.0f);
    f[0] = sounding ? 1.0f : 0.0f;
    for (std::size_t o = 0; o < 2; ++o) {
        float* block = f.data() + eb::FRAME_OSC_FIRST + o * eb::FRAME_OSC_BLOCK;
        block[eb::BLOCK_MORPH] = morph;
        block[eb::BLOCK_COUNT] = count;
        // Seven starts at 0, 1/7 and so on to 6/7, against eight points at 0, 0.1 and so on to
        // 0.7. The extra point serves the end handle, which has no start of its own.
        for (std::size_t k = 0; k < 7; ++k) block[eb::BLOCK_STARTS + k] = static_cast<float>(k) / 7.0f;
        for (std::size_t i = 0; i < 256; ++i) {
            block[eb::BLOCK_CURVE + i] = level;
            // The spread pair is written even when it is not asked for, so the flag alone decides
            // whether a reader takes it.
            block[eb::BLOCK_SPREAD_LOW + i] = -0.5f;
            block[eb::BLOCK_SPREAD_HIGH + i] = 0.5f;
        }
        block[eb::BLOCK_SPREAD_FLAG] = spread ? 1.0f : 0.0f;
        for (std::size_t k = 0; k < 8; ++k) block[eb::BLOCK_POINTS + k] = 0.1f * static_cast<float>(k);
    }
    return f;
}

draw::Pixmap canvas(std::uint32_t w, std::uint32_t h, draw::Colour background = BACKGROUND) {
    auto p = std::move(draw::Pixmap::make(w, h).value());
    p.fill(background);
    return p;
}

// The whole control drawn at a zoom, on the faceplate's dark ground.
draw::Pixmap render(lce::CurveEditor& editor, float zoom, draw::Colour background = BACKGROUND) {
    // The control ends at x 750 and y 330, so 760 by 340 units leave a margin of 10 to its right
    // and below. Zoom 1.25 gives a pixmap of 950 by 425.
    auto p = canvas(base::numeric::to_u32(760 * zoom), base::numeric::to_u32(340 * zoom), background);
    editor.draw(p.view(), CONTROL, draw::Transform::scale(zoom, zoom), ControlState{});
    return p;
}

// Takes a position in faceplate units and reads the device pixel that contains it: x 36.5 at zoom
// 2 becomes column 73. The position has to lie inside the pixmap.
draw::Rgba8 at(const draw::Pixmap& p, float x, float y, float zoom = 1.0f) {
    return p.pixel(base::numeric::to_u32(std::floor(x * zoom)), base::numeric::to_u32(std::floor(y * zoom)));
}

// The largest difference in one colour channel, with alpha left out. One channel far off is enough
// to fail a tolerance, even if the other two match.
int distance(draw::Rgba8 a, draw::Rgba8 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

bool same(const draw::Pixmap& a, const draw::Pixmap& b) { return std::ranges::equal(a.bytes(), b.bytes()); }

// Columns inside the plot (clear of its edges) that some line covers almost from top to
// bottom: the vertical grid lines.
std::size_t tall_columns(const draw::Pixmap& p) {
    const draw::Rgba8 ground = draw::solid_rgba8(BACKGROUND);
    std::size_t columns = 0;
    // Pixels are read without a zoom factor, so this fits a pixmap rendered at zoom 1. Starting at
    // x 39 and ending at 732 keeps the plot's side edges and the end handles' centres out of the
    // count.
    for (std::uint32_t x = PLOT_X + 3; x < PLOT_X + PLOT_W - 3; ++x) {
        std::size_t marked = 0;
        for (std::uint32_t y = PLOT_Y; y < PLOT_Y + PLOT_H; ++y) marked += p.pixel(x, y) != ground;
        // Nine tenths of 176 rows is 158.4, so a column needs 159 marked pixels. A curve or a
        // horizontal line crossing the column marks far fewer.
        columns += marked >= PLOT_H * 9 / 10;
    }
    return columns;
}

// Any pixel of the live colour: traces, live discs or the live-morph marker.
bool shows_live(const draw::Pixmap& p) {
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const draw::Rgba8 c = p.pixel(x, y);
            // The margins keep the other colours out: curve A's 232, 220, 192 has less green than
            // red, and the ground's 20, 18, 19 is nearly grey.
            if (c.g > c.r + 60 && c.g > c.b + 10) return true;
        }
    }
    return false;
}

// Follows one editor through a chain of changes, each building on the state before it. A true
// answer from update means a redraw is due, and most changes are followed by a second call that
// must answer false, which shows that the change was stored.
TEST(CurveEditor, UpdateNotesModelSharedStateAndFrameChanges) {
    Instance instance;
    auto editor = instance.editor();
    EXPECT_TRUE(editor->update(instance.state)) << "the first update stores the blocks";
    EXPECT_FALSE(editor->update(instance.state));

    instance.value(osc(1, ep::OscForm::Morph)) = 0.7f;
    EXPECT_TRUE(editor->update(instance.state)) << "the other oscillator's block counts as well";
    EXPECT_FALSE(editor->update(instance.state));

    instance.shared.borrow_mut()->hover_target = Point{1};
    EXPECT_TRUE(editor->update(instance.state));
    // Writing an equal target again is no change: the editor compares contents and does not react
    // to the record merely having been borrowed for writing.
    instance.shared.borrow_mut()->hover_target = Point{1};
    EXPECT_FALSE(editor->update(instance.state));
    instance.shared.borrow_mut()->drag_target = lumintrope::editor::Walk{1, true, false, false};
    EXPECT_TRUE(editor->update(instance.state));
    instance.shared.borrow_mut()->drag_target = lumintrope::editor::Walk{1, true, true, false};
    EXPECT_TRUE(editor->update(instance.state)) << "a walk's flags count";

    // A short frame is no frame; a change noted before it still redraws.
    instance.publish(std::vector<float>(eb::FRAME_LEN - 1, 0.0f));
    EXPECT_FALSE(editor->update(instance.state));
    instance.shared.borrow_mut()->selected_segment = 2;
    instance.publish(std::vector<float>(eb::FRAME_LEN - 1, 0.0f));
    EXPECT_TRUE(editor->update(instance.state));
    EXPECT_FALSE(editor->live(0));

    instance.publish(frame(true, 3, 0.2f));
    EXPECT_TRUE(editor->update(instance.state));
    ASSERT_TRUE(editor->live(0));
    EXPECT_FALSE(editor->update(instance.state)) << "the same sequence";
    // The sequence differs but the contents do not, so the comparison goes on to the values and
    // spares a redraw.
    instance.publish(frame(true, 3, 0.2f));
    EXPECT_FALSE(editor->update(instance.state)) << "an equal frame";
    instance.publish(frame(true, 3, 0.3f));
    EXPECT_TRUE(editor->update(instance.state));
    instance.publish({});
    EXPECT_FALSE(editor->update(instance.state));
    ASSERT_TRUE(editor->live(1)) << "the last frame stays shown";
    // Both the short and the empty frame leave the stored record alone, so the level of the last
    // full frame is still there for the second oscillator too.
    EXPECT_EQ(editor->live(1)->display[7], 0.3f);

    // The "osc" tab switches the shown oscillator and drops the selection.
    instance.state.shown_pages.at(1) = 1;
    EXPECT_TRUE(editor->update(instance.state));
    EXPECT_EQ(instance.shared.borrow()->shown_osc, 1u);
    EXPECT_FALSE(instance.shared.borrow()->selected_segment);
}

// The frame's count is a float from the engine and may be anything. It is held to 1 through 7, NaN
// counting as 1, and one end handle is added: 0 gives 2 handles, 3 gives 4, and 9 gives 8.
TEST(CurveEditor, LiveRecordsTakeTheFrameBlocks) {
    struct Case {
        float count;
        std::size_t handles;
    };
    const Case cases[] = {{0.0f, 2}, {NAN_F, 2}, {-3.0f, 2}, {1.0f, 2}, {3.0f, 4}, {7.0f, 8}, {9.0f, 8}, {1e9f, 8}};
    for (const Case& c : cases) {
        Instance instance;
        auto editor = instance.editor();
        auto f = frame(false, c.count, 0.25f, c.count == 3.0f, 0.4f);
        // Gives the second oscillator a morph of its own. With equal blocks, a reader that took
        // the first block twice would pass unnoticed.
        f[eb::FRAME_OSC_FIRST + eb::FRAME_OSC_BLOCK + eb::BLOCK_MORPH] = 0.9f;
        instance.publish(f);
        editor->update(instance.state);
        for (std::size_t o = 0; o < 2; ++o) {
            const auto& live = editor->live(o);
            ASSERT_TRUE(live) << c.count;
            ASSERT_EQ(live->handles.size(), c.handles) << c.count;
            // The handles before the last take start and point of the same index. Exact float
            // equality holds because both sides evaluate the same expressions.
            for (std::size_t i = 0; i + 1 < c.handles; ++i) {
                EXPECT_EQ(live->handles[i].u, static_cast<float>(i) / 7.0f);
                EXPECT_EQ(live->handles[i].v, 0.1f * static_cast<float>(i));
            }
            // The end handle sits at 1 whatever the starts say. For a count of 3 its height is
            // point 3, or 0.3, while the start at 3/7 goes unused.
            EXPECT_EQ(live->handles.back().u, 1.0f);
            EXPECT_EQ(live->handles.back().v, 0.1f * static_cast<float>(c.handles - 1));
            EXPECT_EQ(live->spread.has_value(), c.count == 3.0f);
            EXPECT_EQ(live->morph, o == 0 ? 0.4f : 0.9f);
            EXPECT_FALSE(live->sounding);
            EXPECT_EQ(live->display.back(), 0.25f);
        }
    }
}

// The summary line counts points in the shown oscillator, with the singular for exactly one. The
// later half moves on to the text for a target under the pointer.
TEST(CurveEditor, TextLineSummarisesOrDescribes) {
    struct Case {
        float points;
        const char* text;
    };
    const Case cases[] = {{0, "OSC 1   EDIT A   0 POINTS"},
                          {1, "OSC 1   EDIT A   1 POINT"},
                          {2, "OSC 1   EDIT A   2 POINTS"},
                          {6, "OSC 1   EDIT A   6 POINTS"}};
    for (const Case& c : cases) {
        Instance instance;
        instance.value(osc(0, ep::OscForm::Points)) = c.points;
        auto editor = instance.editor();
        EXPECT_EQ(editor->text(), "") << "nothing before the first update";
        editor->update(instance.state);
        EXPECT_EQ(editor->text(), c.text);
    }
    Instance instance;
    instance.shared.borrow_mut()->edited_curve = ep::CurveId::B;
    instance.state.shown_pages.at(1) = 1;
    auto editor = instance.editor();
    editor->update(instance.state);
    // The points value is left untouched here, so the single point is the second oscillator's
    // default; the first one starts with three.
    EXPECT_EQ(editor->text(), "OSC 2   EDIT B   1 POINT");

    // Over something, the text says what; the drag target wins over the hover target.
    instance.shared.borrow_mut()->edited_curve = ep::CurveId::A;
    instance.state.shown_pages.at(1) = 0;
    instance.shared.borrow_mut()->hover_target = Segment{0};
    editor->update(instance.state);
    // Segments are numbered from 1 in the text, so index 0 reads as segment 1. Points keep their
    // index, since index 0 is the start handle, and Point{1} below reads as point 1.
    EXPECT_EQ(editor->text(), "A segment 1   Sine   weight 1.00   click to select");
    // The hover target stays set to the segment, so the changed text can come only from the drag
    // target taking precedence.
    instance.shared.borrow_mut()->drag_target = Point{1};
    editor->update(instance.state);
    EXPECT_EQ(editor->text(), "A point 1   x 0.312   y -0.35");
}

// Reads single pixels where handles must sit and compares whole images where something must or
// must not appear. Handle colours are tested at the plot's corners, where a value of 1 or -1
// places the handle's centre.
TEST(CurveEditor, DrawsHandlesGridAndSelectionAsTheBlockSays) {
    // Nothing is drawn before the first update.
    {
        Instance instance;
        auto editor = instance.editor();
        auto p = render(*editor, 1.0f);
        EXPECT_TRUE(same(p, canvas(760, 340)));
    }

    // Points 0: the start and end handles only and no vertical grid line; the default
    // three points give three.
    for (const float points : {0.0f, 3.0f}) {
        Instance instance;
        instance.value(osc(0, ep::OscForm::Points)) = points;
        auto editor = instance.editor();
        editor->update(instance.state);
        auto p = render(*editor, 1.0f);
        EXPECT_EQ(tall_columns(p) > 0, points > 0.0f) << points;
        // Osc 1's curve A starts (and, closed, ends) at -1.
        EXPECT_EQ(at(p, PLOT_X, PLOT_Y + PLOT_H), COLOUR_A) << points;
        EXPECT_EQ(at(p, PLOT_X + PLOT_W, PLOT_Y + PLOT_H), COLOUR_A) << points;
    }

    // Closed: the end handle sits level with the start, whatever the end Y says.
    for (const float closed : {1.0f, 0.0f}) {
        Instance instance;
        instance.value(osc(0, ep::OscForm::Closed)) = closed;
        // Slot 7 holds the end height. With the curve closed it is ignored and the end handle
        // stays at the bottom corner, y 318; with the curve open it lifts the handle to the top
        // corner, y 142.
        instance.value(curve(0, ep::CurveId::A, ep::CurveForm::Y, 7)) = 1.0f;
        auto editor = instance.editor();
        editor->update(instance.state);
        auto p = render(*editor, 1.0f);
        EXPECT_EQ(at(p, PLOT_X + PLOT_W, PLOT_Y + PLOT_H) == COLOUR_A, closed > 0.0f);
        EXPECT_EQ(at(p, PLOT_X + PLOT_W, PLOT_Y) == COLOUR_A, closed == 0.0f);
    }

    // A selected segment above the points draws no column; one within them does.
    Instance instance;
    auto editor = instance.editor();
    editor->update(instance.state);
    const auto none = render(*editor, 1.0f);
    // Three points split the curve into segments 0 to 3. Index 4 is the first one past the end,
    // and index 3 is the last that can be highlighted.
    instance.shared.borrow_mut()->selected_segment = 4;
    editor->update(instance.state);
    EXPECT_TRUE(same(render(*editor, 1.0f), none));
    instance.shared.borrow_mut()->selected_segment = 3;
    editor->update(instance.state);
    EXPECT_FALSE(same(render(*editor, 1.0f), none));
}

TEST(CurveEditor, LiveLayerOnlyWithAFrameAndSamplesClamped) {
    Instance instance;
    auto editor = instance.editor();
    editor->update(instance.state);
    EXPECT_FALSE(shows_live(render(*editor, 1.0f))) << "no traces, discs or marker before a frame";

    // Each call publishes a frame with a new sequence number and updates before rendering. The
    // update's answer is not needed, because the image is compared directly.
    const auto drawn = [&](bool sounding, float level, bool spread) {
        instance.publish(frame(sounding, 3, level, spread));
        editor->update(instance.state);
        return render(*editor, 1.0f);
    };
    for (const bool sounding : {false, true}) {
        const auto at_edge = drawn(sounding, 1.2f, true);
        EXPECT_TRUE(shows_live(at_edge)) << sounding;
        EXPECT_TRUE(same(drawn(sounding, 5.0f, true), at_edge)) << "clamped at 1.2, sounding " << sounding;
        EXPECT_TRUE(same(drawn(sounding, -5.0f, true), drawn(sounding, -1.2f, true))) << sounding;
        // Level 1.0 must look different from 1.2. Without this check, a clamp at 1.0 would satisfy
        // the comparisons above just as well.
        EXPECT_FALSE(same(drawn(sounding, 1.0f, true), at_edge)) << sounding;
        EXPECT_FALSE(same(drawn(sounding, 1.2f, false), at_edge)) << "the dashed A and B traces";
    }
    // The glow of a sounding voice reaches farther than the plain line.
    EXPECT_FALSE(same(drawn(true, 0.0f, false), drawn(false, 0.0f, false)));
}

// No points, an open end at 1 and a linear shape make the whole curve one straight line from the
// bottom left to the top right corner. At t 0.5 it must pass x 386, y 230.
TEST(CurveEditor, RampLiesOnTheDiagonalAtZoomOneAndTwo) {
    Instance instance;
    instance.value(osc(0, ep::OscForm::Points)) = 0.0f;
    instance.value(osc(0, ep::OscForm::Closed)) = 0.0f;
    instance.value(curve(0, ep::CurveId::A, ep::CurveForm::Y, 7)) = 1.0f;
    instance.value(curve(0, ep::CurveId::A, ep::CurveForm::SegShape, 0)) = 1.0f;  // Linear
    auto editor = instance.editor();
    editor->update(instance.state);
    for (const float zoom : {1.0f, 2.0f}) {
        const auto p = render(*editor, zoom);
        for (float t = 0.05f; t < 0.96f; t += 0.05f) {
            const float x = PLOT_X + t * PLOT_W, y = PLOT_Y + PLOT_H - t * PLOT_H;
            // The best of the pixels around the line's centre in its column; at zoom 1 the
            // 1.6 wide line covers no pixel wholly everywhere.
            int best = 255;
            // The offsets are in faceplate units, so the search reaches 1.5 pixels either way at
            // zoom 1 and 3 pixels at zoom 2.
            for (float dy = -1.5f; dy <= 1.5f; dy += 0.5f)
                best = std::min(best, distance(at(p, x, y + dy, zoom), COLOUR_A));
            EXPECT_LE(best, zoom == 1.0f ? 24 : 12) << "zoom " << zoom << " at " << t;
        }
    }
}

// The still is a kept copy of the control's unchanging pixels, found again by a key. The steps
// cover its reuse at another offset, its renewal when the key changes, and the two placements in
// which none is kept.
TEST(CurveEditor, StillKeepsTheStaticLayerWhileItsKeyHolds) {
    Instance instance;
    auto editor = instance.editor();
    editor->update(instance.state);
    EXPECT_FALSE(editor->still_key());

    // An equal key copies the very pixels drawn, wherever the control lands on whole pixels.
    const auto first = render(*editor, 2.0f);
    ASSERT_TRUE(editor->still_key());
    // The key holds the control's size in device pixels: 728 by 230 units at zoom 2 are 1456 by
    // 460.
    EXPECT_EQ(editor->still_key()->device_w, 1456u);
    EXPECT_EQ(editor->still_key()->device_h, 460u);
    // The ground is white this time. Pixels that match the first render, made on the dark ground,
    // must therefore come from the kept copy. The canvas is 20 pixels larger each way to make room
    // for the offset of 11 and 7.
    auto moved = canvas(1540, 700, draw::Colour{1, 1, 1, 1});
    editor->draw(moved.view(), CONTROL, draw::Transform{2, 0, 0, 2, 11, 7}, ControlState{});
    // These bounds are the control's rectangle at zoom 2, from 44, 200 to 1500, 660. Every third
    // pixel each way is enough to show a shifted or redrawn copy.
    for (std::uint32_t y = 200; y < 660; y += 3) {
        for (std::uint32_t x = 44; x < 1500; x += 3) {
            ASSERT_EQ(moved.pixel(x + 11, y + 7), first.pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(moved.pixel(5, 5), draw::solid_rgba8(draw::Colour{1, 1, 1, 1})) << "outside the control";

    // A changed key draws again, and keeps the new layer.
    instance.shared.borrow_mut()->selected_segment = 1;
    editor->update(instance.state);
    EXPECT_FALSE(same(render(*editor, 2.0f), first));
    EXPECT_EQ(editor->still_key()->selected, 1u);

    // At zoom 1.25 the control's edges fall between pixels: no still, a whole redraw.
    const auto fine = render(*editor, 1.25f);
    EXPECT_FALSE(editor->still_key());
    const auto again = render(*editor, 1.25f, draw::Colour{1, 1, 1, 1});
    EXPECT_FALSE(editor->still_key());
    EXPECT_NE(at(again, 24, 104, 1.25f), at(fine, 24, 104, 1.25f)) << "its own ground, not a copy";

    // Partly outside the pixmap: drawn as in full, but not kept.
    Instance other;
    auto fresh = other.editor();
    fresh->update(other.state);
    const auto whole = render(*fresh, 1.0f);
    // A second editor is needed because the first one already keeps a still from its full render.
    auto fresh2 = other.editor();
    fresh2->update(other.state);
    auto part = canvas(400, 340);
    // The shift puts the control from x -278 to 450 on a pixmap 400 wide, so it is cut at both
    // sides. A still taken here would lack the parts that were cut.
    fresh2->draw(part.view(), CONTROL, draw::Transform::translate(-300, 0), ControlState{});
    EXPECT_FALSE(fresh2->still_key());
    for (std::uint32_t y = 100; y < 330; ++y) {
        for (std::uint32_t x = 0; x < 400 && x + 300 < 750; ++x) {
            ASSERT_EQ(part.pixel(x, y), whole.pixel(x + 300, y)) << x << "," << y;
        }
    }
}

}  // namespace
