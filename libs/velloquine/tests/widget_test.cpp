#include "velloquine/widget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "live_fixture.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_core/text.hpp"

namespace {

using live_fixture::Rig;
using velloquine::widget::Drawn;
using velloquine::widget::EditorWidget;
using velloquine::widget::LiveMeter;
using velloquine::widget::LiveScope;
using velloquine::widget::SharedWidget;
namespace draw = velloquine_core::draw;

// One processed block of a constant stereo level, then a tick's copy at `now`.
void tick(Rig& rig, live_fixture::Engine& engine, float level, double now) {
    std::vector<float> block(256, level);
    const std::array<std::span<const float>, 2> channels = {block, block};
    rig.tap->write_block(engine, std::span<const std::span<const float>>(channels));
    rig.state->live.copy(rig.state->link->telemetry(), now);
}

TEST(LiveMeter, TakesTheShownCopyWheneverTheCounterMoved) {
    Rig rig;
    live_fixture::Engine engine;
    auto& state = *rig.state;
    LiveMeter meter(state.live.meter_style, live_fixture::OUTPUT);
    // The first update takes the current copy, even the empty one of a new state.
    EXPECT_TRUE(meter.update(state));
    EXPECT_EQ(meter.reading(), velloquine_core::meter_scope::MeterReading{});
    EXPECT_FALSE(meter.update(state));

    tick(rig, engine, 0.5f, 0.0);
    EXPECT_TRUE(meter.update(state));
    EXPECT_EQ(meter.reading(), state.live.slot(live_fixture::OUTPUT)->shown);
    EXPECT_EQ(meter.reading().channels, 2);
    EXPECT_FALSE(meter.update(state));
    tick(rig, engine, 0.5f, 16.0);  // the same level: no change to show
    EXPECT_FALSE(meter.update(state));

    // A meter opened later (a second window) starts by taking what is shown now.
    LiveMeter later(state.live.meter_style, live_fixture::OUTPUT);
    EXPECT_TRUE(later.update(state));
    EXPECT_EQ(later.reading(), meter.reading());

    // A control without a meter slot never changes.
    LiveMeter stray(state.live.meter_style, live_fixture::SCOPE);
    EXPECT_FALSE(stray.update(state));
    EXPECT_EQ(stray.reading(), velloquine_core::meter_scope::MeterReading{});
}

TEST(LiveScope, TakesTheWindowWheneverItsSequenceMoved) {
    Rig rig;
    live_fixture::Engine engine;
    auto& state = *rig.state;
    LiveScope scope(state.live.scope_style);
    EXPECT_TRUE(scope.update(state));
    EXPECT_TRUE(scope.samples().borrow()->empty());
    EXPECT_FALSE(scope.update(state));

    tick(rig, engine, 0.0f, 0.0);  // silence fills the empty window once
    EXPECT_TRUE(scope.update(state));
    EXPECT_EQ(*scope.samples().borrow(), std::vector<float>(1024, 0.0f));
    tick(rig, engine, 0.0f, 16.0);
    EXPECT_EQ(state.live.scope_sequence, 2u);
    EXPECT_FALSE(scope.update(state)) << "new silent samples, the same window";
    tick(rig, engine, 0.25f, 32.0);
    EXPECT_TRUE(scope.update(state));
    EXPECT_EQ(*scope.samples().borrow(), state.live.scope_window);
}

// Counts its draws and says whether it may be drawn dimmed.
class Counting final : public EditorWidget {
public:
    bool update(const velloquine::editor::EditorState&) override { return false; }
    void draw(draw::PixmapView view, const velloquine_core::geom::Rect& rect, const draw::Transform& transform,
              const velloquine_core::widget::ControlState& state) override {
        draw::fill_rect(view, rect, draw::Paint::solid({1, 1, 1, state.hovered ? 1.0f : 0.5f}), transform);
        ++draws;
    }
    int draws = 0;
};

TEST(WidgetDrawn, DrawsTheSharedWidgetAndRefusesOneBorrowedForChanging) {
    auto counting = std::make_unique<Counting>();
    Counting* inner = counting.get();
    const SharedWidget cell(std::unique_ptr<EditorWidget>(std::move(counting)));
    Drawn drawn(cell);
    EXPECT_FALSE(drawn.draws_dimmed()) << "the compositor fades a dimmed editor widget itself";
    auto pixmap = draw::Pixmap::make(8, 8);
    ASSERT_TRUE(pixmap);
    velloquine_core::widget::ControlState state;
    state.hovered = true;
    drawn.draw(pixmap->view(), {2, 2, 4, 4}, draw::Transform::identity(), state);
    EXPECT_EQ(inner->draws, 1);
    EXPECT_EQ(pixmap->pixel(3, 3).a, 255) << "the control state reaches the widget";
    EXPECT_EQ(pixmap->pixel(0, 0).a, 0);

    auto changing = cell.borrow_mut();
    EXPECT_THROW(drawn.draw(pixmap->view(), {2, 2, 4, 4}, draw::Transform::identity(), state),
                 base::error::ProgramError);
    EXPECT_EQ(inner->draws, 1);
}

// live-displays.png, for a person to look at: the output meter, the engine pair 1 meter
// and the scope, each an editor widget drawn through widget::Drawn, at 0.4 s and 1.2 s of
// a 220 Hz sine at -6 dB that stops at 0.5 s, ticked every 16 ms as a window does. Top
// row zoom 1, bottom row zoom 2; left 0.4 s, right 1.2 s.
TEST(LiveDisplays, SineThenSilenceAsAPersonSeesIt) {
    constexpr double RATE = 48000.0;
    constexpr double TICK_MS = 16.0;
    const float amplitude = std::pow(10.0f, -6.0f / 20.0f);

    Rig rig;
    live_fixture::Engine engine;
    auto& state = *rig.state;
    state.set_meter_source(live_fixture::PAIR, 1);

    struct Shown {
        velloquine_core::layout::ControlId control;
        SharedWidget cell;
        Drawn drawn;
    };
    std::vector<Shown> shown;
    auto add = [&](velloquine_core::layout::ControlId control, std::unique_ptr<EditorWidget> widget) {
        SharedWidget cell(std::move(widget));
        shown.push_back({control, cell, Drawn(cell)});
    };
    add(live_fixture::OUTPUT, std::make_unique<LiveMeter>(state.live.meter_style, live_fixture::OUTPUT));
    add(live_fixture::SCOPE, std::make_unique<LiveScope>(state.live.scope_style));
    add(live_fixture::PAIR, std::make_unique<LiveMeter>(state.live.meter_style, live_fixture::PAIR));

    // The sheet: per snapshot the logical strip y 40..148, x 0..280, with a label above.
    constexpr float STRIP_Y = 40.0f, STRIP_W = 280.0f, STRIP_H = 108.0f, MARGIN = 12.0f, LABEL = 16.0f;
    const auto sheet_w = static_cast<std::uint32_t>(MARGIN + 2 * (2 * STRIP_W + MARGIN));
    const auto sheet_h =
        static_cast<std::uint32_t>(MARGIN + (LABEL + STRIP_H + MARGIN) + (LABEL + 2 * STRIP_H + MARGIN));
    auto sheet = draw::Pixmap::make(sheet_w, sheet_h);
    ASSERT_TRUE(sheet);
    sheet->fill(draw::Colour::rgba8(24, 24, 27, 255));
    const draw::Colour label = draw::Colour::rgba8(237, 237, 237, 255);

    auto snapshot = [&](int column, const char* when) {
        for (const float zoom : {1.0f, 2.0f}) {
            const float ox = MARGIN + static_cast<float>(column) * (STRIP_W * zoom + MARGIN);
            const float oy = zoom == 1.0f ? MARGIN : MARGIN + LABEL + STRIP_H + MARGIN;
            velloquine_core::text::draw(sheet->view(), std::string(when) + (zoom == 1.0f ? "  x1" : "  x2"), label,
                                        draw::Transform::identity(), ox, oy, 2.0f);
            const draw::Transform to_sheet = draw::Transform::translate(ox, oy + LABEL) *
                                             draw::Transform::scale(zoom, zoom) *
                                             draw::Transform::translate(0.0f, -STRIP_Y);
            draw::fill_rect(sheet->view(), {0, STRIP_Y, STRIP_W, STRIP_H}, draw::Paint::solid({0.06f, 0.06f, 0.07f, 1}),
                            to_sheet);
            for (auto& s : shown) {
                s.drawn.draw(sheet->view(), live_fixture::CONTROLS[s.control].rect, to_sheet, {});
            }
        }
    };

    const std::size_t per_tick = static_cast<std::size_t>(RATE * TICK_MS / 1000.0);
    const std::size_t sine_samples = static_cast<std::size_t>(RATE * 0.5);
    std::vector<float> block(per_tick);
    std::size_t n = 0;
    for (int k = 1; k <= 75; ++k) {
        float peak = 0.0f;
        for (float& x : block) {
            x = n < sine_samples
                    ? amplitude *
                          static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(n) / RATE))
                    : 0.0f;
            peak = std::max(peak, std::fabs(x));
            ++n;
        }
        // The engine's pair 1 measures a stage 6 dB and 12 dB below the output.
        engine.peak_pairs[1] = {peak * 0.5f, peak * 0.25f};
        const std::array<std::span<const float>, 2> channels = {block, block};
        rig.tap->write_block(engine, std::span<const std::span<const float>>(channels));
        const double now = TICK_MS * k;
        state.tick_time = now;
        state.live.copy(state.link->telemetry(), now);
        for (auto& s : shown) (*s.cell.borrow_mut())->update(state);

        const auto& out = state.live.slot(live_fixture::OUTPUT)->shown;
        const auto& pair = state.live.slot(live_fixture::PAIR)->shown;
        if (k == 25) {  // 0.4 s: lit bars at their holds, a trace from a rising zero crossing
            EXPECT_NEAR(out.bars[0], -6.0f, 0.1f);
            EXPECT_NEAR(out.holds[1], -6.0f, 0.1f);
            EXPECT_NEAR(pair.bars[0], -12.0f, 0.1f);
            EXPECT_NEAR(pair.bars[1], -18.1f, 0.1f);
            const auto& window = state.live.scope_window;
            ASSERT_EQ(window.size(), 1024u);
            EXPECT_GE(window[0], 0.0f);
            EXPECT_LT(window[0], amplitude * 2.0f * std::numbers::pi_v<float> * 220.0f / 48000.0f)
                << "the first sample past the crossing";
            EXPECT_GT(window[5], window[0]) << "rising";
            EXPECT_NEAR(*std::max_element(window.begin(), window.end()), amplitude, 0.01f);
            snapshot(0, "0.4 s");
        }
        if (k == 75) {  // 1.2 s: bars fallen about 17 dB since 0.5 s, holds still up, flat trace
            EXPECT_NEAR(out.bars[0], -6.0f - 24.0f * 0.688f, 0.2f);
            EXPECT_NEAR(out.holds[0], -6.0f, 0.1f);
            EXPECT_NEAR(pair.holds[1], -18.1f, 0.1f);
            EXPECT_LT(pair.bars[1], pair.holds[1] - 10.0f);
            EXPECT_EQ(state.live.scope_window, std::vector<float>(1024, 0.0f));
            snapshot(1, "1.2 s");
        }
    }
    const auto written = draw::write_png(*sheet, "live-displays.png");
    EXPECT_TRUE(written.ok()) << written.message();
}

}  // namespace
