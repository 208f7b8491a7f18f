// The editor state's operations for the view, the window and the product: undo and redo,
// tooltips, level matching, widget factories, meter sources and the clipboard.
#include "velloquine/editor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live_fixture.hpp"

namespace {

using live_fixture::Rig;
using velloquine_bridge::event::EngineEvent;
using velloquine_bridge::event::EventTag;
using velloquine_model::model::Edit;
using velloquine_model::model::ORIGIN_EDITOR;

// Reduces the recorded events to tag and value, in sending order. The value is kept for SetParam
// and becomes 0 for other tags, so an expected list can write {BeginGesture, 0} whatever the begin
// event carries. The parameter index is dropped, so these comparisons do not show which parameter
// was meant.
std::vector<std::pair<EventTag, float>> sets(const std::vector<EngineEvent>& events) {
    std::vector<std::pair<EventTag, float>> out;
    for (const auto& e : events) out.emplace_back(e.tag, e.tag == EventTag::SetParam ? e.value : 0.0f);
    return out;
}

TEST(EditorStateFields, ANewStateStartsWithTheDefaultTheme) {
    Rig rig;
    const auto& state = *rig.state;
    using velloquine::theme::Rgba8;
    const velloquine::theme::Theme& t = state.theme;
    const std::vector<Rgba8> colours = {t.panel, t.border, t.text,          t.text_dim, t.muted,
                                        t.hover, t.accent, t.accent_strong, t.track,    t.thumb};
    const std::vector<Rgba8> expected = {
        {24, 24, 27, 255},   {220, 220, 220, 90}, {237, 237, 237, 255}, {237, 237, 237, 96}, {180, 180, 186, 255},
        {255, 255, 255, 18}, {226, 38, 46, 150},  {255, 107, 96, 255},  {255, 255, 255, 14}, {255, 255, 255, 70}};
    EXPECT_EQ(colours, expected);
    EXPECT_EQ(t.accent.colour(), velloquine_core::draw::Colour::rgba8(226, 38, 46, 150));
    EXPECT_EQ(state.tick_time, 0.0);
    EXPECT_FALSE(state.pointer);
    EXPECT_FALSE(state.clipboard);
    EXPECT_TRUE(state.widget_factories.empty());
    EXPECT_TRUE(state.panel_factories.empty());
    EXPECT_EQ(state.live.meters.size(), 2u);
}

TEST(EditorStateUndo, ReplaysTheDragToTheEngineAndRefusesDuringAGesture) {
    Rig rig;
    auto& state = *rig.state;
    {
        // Two sets inside one begin and end make one undo step: the steps below go between 0.5,
        // the starting value, and 0.9, and 0.7 does not come back.
        Edit edit(state.model, ORIGIN_EDITOR);
        edit.begin(0);
        edit.set(0, 0.7f);
        edit.set(0, 0.9f);
        edit.end(0);
    }
    state.flush_engine();
    // Taking the flag also clears it, so the true seen in the loop comes from that undo or redo
    // and not from the drag above.
    state.take_host_flush_wanted();
    rig.sent.clear();

    using T = EventTag;
    const struct {
        bool undo;
        float value;
    } steps[] = {{true, 0.5f}, {false, 0.9f}, {true, 0.5f}};
    // Undo, redo, undo on one state, so each row starts from what the row before left. A replay
    // goes out as a whole gesture of its own: begin, value, end.
    for (const auto& s : steps) {
        EXPECT_TRUE(s.undo ? state.undo() : state.redo());
        EXPECT_EQ(state.model.values[0], s.value);
        EXPECT_EQ(sets(rig.sent),
                  (std::vector<std::pair<T, float>>{{T::BeginGesture, 0}, {T::SetParam, s.value}, {T::EndGesture, 0}}));
        EXPECT_TRUE(state.take_host_flush_wanted());
        rig.sent.clear();
    }
    // The loop ended on an undo, so the one step is already taken back.
    EXPECT_FALSE(state.undo()) << "nothing left to undo";
    EXPECT_TRUE(rig.sent.empty());

    // A drag under way whose begin already went out: undo and redo refuse and change nothing.
    ASSERT_TRUE(state.redo());
    rig.sent.clear();
    // Begin without an end: the gesture stays open in the model after this temporary Edit is gone,
    // and the set further down still belongs to it. The redo before it matters too, since it
    // leaves a step that undo could otherwise take back; the refusal is then due to the gesture.
    Edit(state.model, ORIGIN_EDITOR).begin(2);
    state.flush_engine();
    rig.sent.clear();
    state.take_host_flush_wanted();
    EXPECT_FALSE(state.undo());
    EXPECT_FALSE(state.redo());
    EXPECT_EQ(state.model.values[0], 0.9f);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_FALSE(state.take_host_flush_wanted());
    // The flush runs all the same: the drag's newest value goes out with a refused undo.
    Edit(state.model, ORIGIN_EDITOR).set(2, 1.25f);
    EXPECT_FALSE(state.undo());
    EXPECT_EQ(sets(rig.sent), (std::vector<std::pair<T, float>>{{T::SetParam, 1.25f}}));
}

TEST(EditorStateDescribe, BindingTextThenPresetCommentThenNameAndValue) {
    Rig rig;
    auto& state = *rig.state;
    using namespace live_fixture;
    const struct {
        velloquine_core::layout::ControlId control;
        std::optional<std::string> comment;
        std::optional<std::string> text;
    } cases[] = {
        {LABELLED, "ignored", "Own text"},
        {NAMED, "ignored", "Preset text"},  // a binding's text wins over the comment
        {PROGRAM, "Warm and slow", "Warm and slow"},
        {PROGRAM, std::nullopt, std::nullopt},
        {CUTOFF, "ignored", "Cutoff  0.50 Hz"},
        {MODE, std::nullopt, "Mode  B"},  // the first of the parameters it names
        {PLAIN, "ignored", std::nullopt},
        {OUTPUT, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        state.comment = c.comment;
        EXPECT_EQ(state.describe(c.control), c.text) << "control " << c.control;
    }
    // The text follows the value.
    Edit(state.model, ORIGIN_EDITOR).set(0, 0.25f);
    EXPECT_EQ(state.describe(CUTOFF), "Cutoff  0.25 Hz");
    // An id outside the layout throws, unlike a control without text, which answers none.
    EXPECT_THROW(state.describe(9), base::error::ProgramError);
}

// The gain is the level turned from dB to a factor, divided by the louder of the pair's two peaks,
// then fitted to the parameter. For -6 dB over peaks 0.25 and 0.5 that is 10^(-0.3) / 0.5, about
// 1.0024; for 20 dB over 0.5 it is 20, cut to the parameter's maximum 1.5. A NaN on one side
// leaves the other side's peak in use, while infinity over infinity has no answer and is refused.
TEST(EditorStateMatchLevel, SetsTheGainThatBringsThePeakToTheLevel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* label;
        std::size_t pair;
        float left, right;
        std::uint32_t param;
        float level;
        std::optional<float> value;  // none: refused
    } cases[] = {
        {"pair 4", 4, 0.5f, 0.5f, 2, -6.0f, std::nullopt},
        {"peak 0.001", 0, 0.001f, 0.0005f, 2, -6.0f, std::nullopt},
        {"no peak", 1, 0.0f, 0.0f, 2, -6.0f, std::nullopt},
        {"NaN peaks", 1, nan, nan, 2, -6.0f, std::nullopt},
        {"param out of range", 0, 0.5f, 0.5f, 3, -6.0f, std::nullopt},
        {"NaN level", 0, 0.5f, 0.5f, 2, nan, std::nullopt},
        {"infinite level over infinite peak", 0, inf, 0.5f, 2, inf, std::nullopt},
        {"-6 dB at 0.5", 3, 0.25f, 0.5f, 2, -6.0f, std::pow(10.0f, -0.3f) / 0.5f},
        {"left NaN", 2, nan, 0.5f, 2, -6.0f, std::pow(10.0f, -0.3f) / 0.5f},
        {"clamped high", 0, 0.5f, 0.1f, 2, 20.0f, 1.5f},
        {"clamped low", 0, 0.5f, 0.1f, 2, -inf, 0.0f},
        {"a stepped parameter rounds", 0, 0.5f, 0.5f, 1, 0.0f, 2.0f},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& state = *rig.state;
        // Pair 4 is out of range for the call but must not write past the peaks here, so it wraps
        // to 0. That gives pair 0 a good peak, so the refusal has to come from the index.
        state.live.engine_peaks[c.pair % 4] = {c.left, c.right};
        const std::vector<float> before = state.model.values;
        const bool set = state.match_level(c.pair, c.param, c.level);
        EXPECT_EQ(set, c.value.has_value()) << c.label;
        if (!c.value) {
            // A refusal is checked three ways, since a gesture begun before the check would show
            // in the sent events or the undo stack even with the values unchanged.
            EXPECT_EQ(state.model.values, before) << c.label;
            EXPECT_TRUE(rig.sent.empty()) << c.label;
            EXPECT_TRUE(state.model.undo_stack.undo.empty()) << c.label;
            continue;
        }
        EXPECT_EQ(state.model.values[c.param], *c.value) << c.label;
        // One editor gesture, sent at once, and one undo step back to where it was.
        using T = EventTag;
        EXPECT_EQ(sets(rig.sent),
                  (std::vector<std::pair<T, float>>{{T::BeginGesture, 0}, {T::SetParam, *c.value}, {T::EndGesture, 0}}))
            << c.label;
        EXPECT_TRUE(state.modified) << c.label;
        EXPECT_EQ(state.model.undo_stack.undo.size(), 1u) << c.label;
        EXPECT_TRUE(state.undo());
        EXPECT_EQ(state.model.values, before) << c.label;
    }
    EXPECT_GT(std::pow(10.0f, -0.3f) / 0.5f, 1.0f) << "-6 dB over 0.5 lands just above unity";
}

// A widget that only says which factory made it.
class Marker final : public velloquine::widget::EditorWidget {
public:
    explicit Marker(int maker) : maker(maker) {}
    bool update(const velloquine::editor::EditorState&) override { return false; }
    void draw(velloquine_core::draw::PixmapView, const velloquine_core::geom::Rect&,
              const velloquine_core::draw::Transform&, const velloquine_core::widget::ControlState&) override {}
    int maker;
};

// The lambda holds a copy of the token, so the token's use_count tells how many copies of the
// factory are alive: 1 is the caller's own handle, 2 means one stored factory as well.
velloquine::editor::WidgetFactory factory(int maker, std::shared_ptr<int> token) {
    return [maker, token](const velloquine::editor::EditorState&) { return std::make_unique<Marker>(maker); };
}

// Runs the stored factory and reads the number before the temporary widget is destroyed at the end
// of the expression. The static_cast does no run-time check: it holds because factory() makes
// Markers, so entries from elsewhere must not be read this way.
int made_by(const velloquine::editor::EditorState& state, std::size_t entry) {
    return static_cast<Marker&>(*state.widget_factories[entry].second(state)).maker;
}

TEST(EditorStateWidgets, ASecondFactoryForAControlReplacesAndDropsTheFirst) {
    Rig rig;
    auto& state = *rig.state;
    auto first = std::make_shared<int>(1), second = std::make_shared<int>(2), other = std::make_shared<int>(3);
    state.set_widget(live_fixture::SCOPE, factory(1, first));
    state.set_widget(live_fixture::OUTPUT, factory(3, other));
    EXPECT_EQ(first.use_count(), 2);
    state.set_widget(live_fixture::SCOPE, factory(2, second));
    EXPECT_EQ(first.use_count(), 1) << "the replaced factory is dropped";
    EXPECT_EQ(other.use_count(), 2) << "another control's factory stays";
    ASSERT_EQ(state.widget_factories.size(), 2u);
    // The replacement goes to the end of the list: SCOPE was set first, but after its second
    // set_widget OUTPUT stands at entry 0.
    EXPECT_EQ(state.widget_factories[0].first, live_fixture::OUTPUT);
    EXPECT_EQ(state.widget_factories[1].first, live_fixture::SCOPE);
    // Each run makes a fresh widget, as each new view needs.
    EXPECT_EQ(made_by(state, 1), 2);
    EXPECT_EQ(made_by(state, 0), 3);
}

TEST(EditorStateMeters, SetMeterSourceRestartsTheBallisticsButKeepsWhatIsShown) {
    Rig rig;
    auto& state = *rig.state;
    // A reference to the state's own slot, so the checks after set_meter_source see what that call
    // changed.
    auto& slot = *state.live.slot(live_fixture::PAIR);
    ASSERT_TRUE(slot.ballistics.update(2, {0.5f, 0.25f}, state.live.meter_style, 100.0));
    slot.shown = slot.ballistics.reading();
    slot.counter = 7;
    const auto shown = slot.shown;

    state.set_meter_source(live_fixture::PAIR, 1);
    EXPECT_EQ(slot.source, 1u);
    EXPECT_EQ(slot.ballistics.reading(), velloquine_core::meter_scope::MeterReading{});
    EXPECT_EQ(slot.shown, shown);
    EXPECT_EQ(slot.counter, 7u);
    // Fresh ballistics have no last time: the next update sets the level straight away.
    ASSERT_TRUE(slot.ballistics.update(2, {0.125f, 0.125f}, state.live.meter_style, 5000.0));
    // The bar is at 20 * log10(0.125), about -18.06 dB, with no fall from the earlier 0.5 (about
    // -6.02 dB).
    EXPECT_FLOAT_EQ(slot.ballistics.reading().bars[0], 20.0f * std::log10(0.125f));

    state.set_meter_source(live_fixture::PAIR, std::nullopt);
    EXPECT_FALSE(slot.source);
    EXPECT_EQ(state.live.slot(live_fixture::OUTPUT)->source, std::nullopt) << "the other meter is untouched";

    for (const auto control : {live_fixture::SCOPE, live_fixture::CUTOFF}) {
        // Written out as try and catch because the message is checked as well as the type;
        // ADD_FAILURE covers the case where nothing is thrown.
        try {
            state.set_meter_source(control, 0);
            ADD_FAILURE() << "control " << control << " took a meter source";
        } catch (const base::error::ProgramError& e) {
            EXPECT_EQ(std::string(e.what()), "control ControlId(" + std::to_string(control) + ") is not a meter");
        }
    }
}

// Gives a fixed text, counting the calls.
class Board final : public velloquine::textfield::Clipboard {
public:
    explicit Board(std::optional<std::string> text) : text_(std::move(text)) {}
    std::optional<std::string> text() override { return text_; }

private:
    std::optional<std::string> text_;
};

TEST(EditorStateClipboard, SetClipboardReplacesTheService) {
    Rig rig;
    auto& state = *rig.state;
    using velloquine::textfield::SharedClipboard;
    // The Board pointer is first turned into a Clipboard pointer, which is the type
    // SharedClipboard takes over.
    state.set_clipboard(
        SharedClipboard(std::unique_ptr<velloquine::textfield::Clipboard>(std::make_unique<Board>("one"))));
    ASSERT_TRUE(state.clipboard);
    EXPECT_EQ((*state.clipboard->borrow_mut())->text(), "one");
    const SharedClipboard second(
        std::unique_ptr<velloquine::textfield::Clipboard>(std::make_unique<Board>(std::nullopt)));
    state.set_clipboard(second);
    // The state's handle and the local one must share one service. Comparing text alone could not
    // tell a copy from the original.
    EXPECT_TRUE(state.clipboard->same(second));
    EXPECT_EQ((*state.clipboard->borrow_mut())->text(), std::nullopt);
}

}  // namespace
