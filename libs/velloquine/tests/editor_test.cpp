/*
 * Checks how EditorState ties a control layout, a parameter model and an engine link together. The
 * tests build a state from three controls, three parameters and two page groups, with a FakeLink
 * that copies outgoing events and loads into a Wire and hands the Wire's host values over on the
 * next poll. They then make edits, queue host values, switch pages or restore saved pairs, and
 * compare the Wire with the model, its log and the engine and view cursors. Construction itself
 * sends one page event per group, so tests that count events clear the Wire first.
 */
#include "velloquine/editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "velloquine_bridge/side.hpp"

namespace {

using velloquine::editor::EditorState;
using velloquine::editor::UiPair;
using velloquine_bridge::event::EngineEvent;
using velloquine_bridge::event::EventTag;
using velloquine_core::layout::ControlKind;
using velloquine_core::layout::ControlSpec;
using velloquine_core::layout::KindCode;
using velloquine_core::layout::Layout;
using velloquine_core::layout::PageGroup;
using velloquine_model::binding::Binding;
using velloquine_model::controller::HostUpdate;
using velloquine_model::model::Edit;
using velloquine_model::model::ORIGIN_EDITOR;
using velloquine_model::model::ORIGIN_HOST;
using velloquine_model::param::ParamSpec;

constexpr std::array<std::string_view, 3> MODES = {"A", "B", "C"};

// The defaults differ (0.5, 0 and 2), so a value that lands in the wrong slot shows up when whole
// value vectors are compared. Drive reaches up to 10, which leaves room for test values such as
// 7.5.
constexpr std::array<ParamSpec, 3> TABLE = [] {
    std::array<ParamSpec, 3> t{};
    t[0].name = "Cutoff";
    t[0].default_value = 0.5f;
    t[1] = ParamSpec::stepped("Mode", MODES, 0.0f, 1);
    t[2].name = "Drive";
    t[2].max = 10.0f;
    t[2].default_value = 2.0f;
    t[2].id = 2;
    return t;
}();

constexpr std::array<velloquine_core::raster::RasterSpec, 4> BACKGROUNDS{};
// The number of backgrounds sets the number of pages: fx has pages 0 to 3, while osc takes the
// first two and has pages 0 and 1. The tests use both limits.
constexpr std::array<PageGroup, 2> GROUPS = {
    PageGroup{"fx", BACKGROUNDS, {448, 460, 456, 104}},
    PageGroup{"osc", std::span(BACKGROUNDS).first(2), {772, 54, 342, 290}},
};
// A control's position here is its id in param_controls, and bindings are matched to controls by
// the same position.
constexpr std::array<ControlSpec, 3> CONTROLS = {
    ControlSpec{{10, 10, 32, 32}, "cutoff", nullptr, ControlKind::of(KindCode::Knob), 0, {}},
    ControlSpec{{50, 10, 30, 15}, "mode_1", nullptr, ControlKind::radio("mode", 1), 1, {}},
    ControlSpec{{90, 10, 68, 22}, "osc_1", nullptr, ControlKind::tab("osc", 1), 2, {}},
};
// Kept as a single named object because Fixed::attach compares its address: the state has to pass
// on this very layout, not a copy.
constexpr Layout LAYOUT{CONTROLS, GROUPS, {1120, 570}};

// Names fixed parameters and may refuse its control; records the attach calls it gets.
class Fixed final : public Binding {
public:
    // The attached list belongs to the caller and may be null, in which case calls are not
    // recorded. When given, it must outlive the binding.
    Fixed(std::vector<std::uint32_t> params, std::optional<std::string> refusal,
          std::vector<std::string_view>* attached)
        : params_(std::move(params)), refusal_(std::move(refusal)), attached_(attached) {}

    void on_event(const velloquine_core::gesture::ControlEvent&, Edit&) override {}
    velloquine_core::widget::ControlState display(const velloquine_model::model::Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return params_; }
    // Uses EXPECT rather than ASSERT because a failing ASSERT returns without a value, which a
    // function returning a Status cannot do.
    base::result::Status attach(const ControlSpec& control, std::span<const ParamSpec> table,
                                const Layout& layout) override {
        EXPECT_EQ(table.size(), TABLE.size());
        EXPECT_EQ(&layout, &LAYOUT);
        // Recorded before the refusal is returned, so a binding that refuses still leaves its
        // name. An absent name therefore proves that attach was not called.
        if (attached_) attached_->push_back(control.name);
        if (refusal_) return base::result::failure(*refusal_);
        return base::result::ok();
    }

private:
    std::vector<std::uint32_t> params_;
    std::optional<std::string> refusal_;
    std::vector<std::string_view>* attached_;
};

// What the state sent and loaded, and host values waiting for its next poll.
struct Wire {
    std::vector<EngineEvent> sent;
    // One entry per load call, holding the full set of values passed in that call.
    std::vector<std::vector<float>> loads;
    std::vector<std::pair<std::uint32_t, float>> host;
};

// The state owns its link, so a test cannot easily look inside it afterwards. Everything worth
// checking therefore goes to a Wire that the test keeps.
class FakeLink final : public velloquine_bridge::link::EngineLink {
public:
    explicit FakeLink(Wire& wire) : wire_(wire) {}
    void send(const EngineEvent& event) override { wire_.sent.push_back(event); }
    // Delivers the waiting values in the order they were queued, then empties the queue, so each
    // value arrives once and a second poll finds nothing.
    void poll_host(velloquine_bridge::link::HostSink sink) override {
        for (const auto& [index, value] : wire_.host) sink(index, value);
        wire_.host.clear();
    }
    // Copies the values, since a span does not own them and the caller's storage may have changed
    // by the time the test compares.
    void load(std::span<const float> values) override { wire_.loads.emplace_back(values.begin(), values.end()); }
    velloquine_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }

private:
    // A reference, so the Wire must be declared before the state that owns this link and be
    // destroyed after it.
    Wire& wire_;
    // Held as a member so that the reader reference returned by telemetry() stays valid as long as
    // the link does.
    velloquine_bridge::side::Telemetry telemetry_ = velloquine_bridge::side::telemetry_with_frame(0);
};

// The arguments for one Fixed, in copyable form. Unique pointers to bindings could not be moved
// out of the brace lists that the test tables are written in.
struct BindingPlan {
    std::vector<std::uint32_t> params;
    std::optional<std::string> refusal;
};

// Keeps the order of the plans, so the first plan goes to the knob, the second to the radio key
// and the third to the tab. All bindings share the one attached list.
std::vector<std::unique_ptr<Binding>> bindings(const std::vector<BindingPlan>& plans,
                                               std::vector<std::string_view>* attached = nullptr) {
    std::vector<std::unique_ptr<Binding>> out;
    for (const auto& plan : plans) out.push_back(std::make_unique<Fixed>(plan.params, plan.refusal, attached));
    return out;
}

// The usual state: the knob on Cutoff, the radio key on Mode, the tab on nothing.
EditorState make_state(Wire& wire) {
    return EditorState(LAYOUT, TABLE, bindings({{{0}, {}}, {{1}, {}}, {{}, {}}}), std::make_unique<FakeLink>(wire));
}

// Returns the error text, or "built" when construction succeeds, so a case that is wrongly
// accepted fails with a readable mismatch. The Wire lives outside the try block and can still be
// checked in the handler: a refusal must come before the page events are sent.
std::string refusal_of(std::vector<BindingPlan> plans, std::vector<std::string_view>* attached = nullptr) {
    Wire wire;
    try {
        EditorState state(LAYOUT, TABLE, bindings(plans, attached), std::make_unique<FakeLink>(wire));
    } catch (const base::error::ProgramError& e) {
        EXPECT_TRUE(wire.sent.empty()) << "a refused state sent events";
        return e.what();
    }
    return "built";
}

TEST(EditorStateNew, RefusesMismatchedBindingsNamingTheControl) {
    // Both directions are covered, two and then four bindings for three controls.
    EXPECT_EQ(refusal_of({{{0}, {}}, {{1}, {}}}), "one binding per control is required");
    EXPECT_EQ(refusal_of({{{0}, {}}, {{1}, {}}, {{}, {}}, {{}, {}}}), "one binding per control is required");

    // With three parameters the valid indices are 0 to 2, so 3 is the first bad one. A refusal
    // from attach is reported as the control's qualified name in quotes followed by the binding's
    // own text.
    const struct {
        std::vector<BindingPlan> plans;
        const char* message;
    } cases[] = {
        {{{{3}, {}}, {{1}, {}}, {{}, {}}},
         "control \"knob.cutoff\" is bound to param 3 but the param table has only 3 entries"},
        {{{{0}, {}}, {{1}, "is a radio but is bound with X"}, {{}, {}}},
         "control \"radio.mode.1\" is a radio but is bound with X"},
        {{{{0}, {}}, {{1}, {}}, {{}, "has no page"}}, "control \"tab.osc_1\" has no page"},
        // Layout order: the first control's refusal is the one reported.
        {{{{0}, "first"}, {{1}, {}}, {{9}, {}}}, "control \"knob.cutoff\" first"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal_of(c.plans), c.message);

    // The parameters are checked before attach runs: a bad index never reaches attach.
    std::vector<std::string_view> attached;
    // The radio key names a good index, 1, before the bad 7, so checking just the first parameter
    // of a binding would not be enough.
    EXPECT_EQ(refusal_of({{{0}, {}}, {{1, 7}, "attach ran"}, {{}, {}}}, &attached),
              "control \"radio.mode.1\" is bound to param 7 but the param table has only 3 entries");
    // The knob was already attached when the radio key was refused, so checking and attaching go
    // control by control, not in two separate passes.
    EXPECT_EQ(attached, (std::vector<std::string_view>{"cutoff"}));
}

TEST(EditorStateNew, AttachesInLayoutOrderAndShowsPageZeroOfEveryGroup) {
    Wire wire;
    std::vector<std::string_view> attached;
    EditorState state(LAYOUT, TABLE, bindings({{{0, 2}, {}}, {{1}, {}}, {{2}, {}}}, &attached),
                      std::make_unique<FakeLink>(wire));
    EXPECT_EQ(attached, (std::vector<std::string_view>{"cutoff", "mode_1", "osc_1"}));
    using Controls = std::vector<velloquine_core::layout::ControlId>;
    // The reverse of the bindings' lists, indexed by parameter. Drive is named by the knob
    // (control 0) and the tab (control 2), so its entry is {0, 2}.
    EXPECT_EQ(state.param_controls, (std::vector<Controls>{{0}, {1}, {0, 2}}));
    ASSERT_EQ(wire.sent.size(), 2u);
    EXPECT_EQ(wire.sent[0].tag, EventTag::ShowPage);
    EXPECT_EQ(wire.sent[0].group, 0);
    EXPECT_EQ(wire.sent[1].group, 1);
    EXPECT_EQ(wire.sent[1].page(), 0);
    EXPECT_EQ(state.shown_pages, (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(state.model.values, (std::vector<float>{0.5f, 0.0f, 2.0f}));
    // Both cursors start at the end of the log, so neither the engine nor the view is handed
    // anything left over from construction.
    EXPECT_EQ(state.engine_cursor, state.model.log.end());
    EXPECT_EQ(state.view_cursor, state.model.log.end());

    // Nothing has happened yet: a first flush sends nothing and marks nothing.
    wire.sent.clear();
    state.flush_engine();
    EXPECT_TRUE(wire.sent.empty());
    EXPECT_FALSE(state.modified);
    EXPECT_FALSE(state.take_host_flush_wanted());
}

// Reduces events to tag and argument so that a whole sequence can be compared at once. Values are
// left out and must be checked separately.
std::vector<std::pair<EventTag, std::uint32_t>> tags(const std::vector<EngineEvent>& events) {
    std::vector<std::pair<EventTag, std::uint32_t>> out;
    for (const auto& e : events) out.emplace_back(e.tag, e.arg);
    return out;
}

TEST(EditorStateFlush, EditorGestureReachesTheEngineAndMarksTheSoundModified) {
    // Loading changes one outcome: the events and the host flush request are the same either way,
    // but the sound is marked modified only when loading is false.
    for (const bool loading : {false, true}) {
        Wire wire;
        EditorState state = make_state(wire);
        wire.sent.clear();
        state.loading = loading;
        Edit edit(state.model, ORIGIN_EDITOR);
        edit.begin(2);
        edit.set(2, 4.0f);
        edit.set(2, 5.0f);
        edit.end(2);
        state.flush_engine();

        using T = EventTag;
        // Both sets arrive in order between begin and end; the flush does not merge 4 and 5 into
        // the last value.
        EXPECT_EQ(tags(wire.sent), (std::vector<std::pair<T, std::uint32_t>>{
                                       {T::BeginGesture, 2}, {T::SetParam, 2}, {T::SetParam, 2}, {T::EndGesture, 2}}));
        EXPECT_EQ(wire.sent[1].value, 4.0f);
        EXPECT_EQ(wire.sent[2].value, 5.0f);
        EXPECT_TRUE(state.take_host_flush_wanted());
        EXPECT_FALSE(state.take_host_flush_wanted());  // taking clears it
        EXPECT_EQ(state.modified, !loading) << "loading " << loading;
        // The view has not drawn these yet, so the log keeps them for it.
        EXPECT_EQ(state.model.log.size(), 4u);
        // Entries can go once both readers have passed them. The engine cursor moved in the first
        // flush, so moving the view to the end lets the next flush drop all four.
        state.view_cursor = state.model.log.end();
        state.flush_engine();
        EXPECT_EQ(state.model.log.size(), 0u);
        // Still four: the second flush resumes from the engine cursor and sends nothing twice.
        EXPECT_EQ(wire.sent.size(), 4u);
    }

    // A gesture that changes nothing sends its begin and end but is no modification.
    Wire wire;
    EditorState state = make_state(wire);
    Edit edit(state.model, ORIGIN_EDITOR);
    edit.begin(0);
    edit.end(0);
    state.flush_engine();
    EXPECT_TRUE(state.take_host_flush_wanted());
    EXPECT_FALSE(state.modified);
}

TEST(EditorStatePump, HostValuesReachTheModelButNeverGoBack) {
    Wire wire;
    EditorState state = make_state(wire);
    wire.sent.clear();
    // Index 9 is beyond the table: dropped, not counted, and the pump does not stop.
    wire.host = {{1, 1.6f}, {2, 7.5f}, {9, 1.0f}};
    // Three values were queued, but the one for index 9 is not counted, which gives 2.
    EXPECT_EQ(state.pump(), 2u);
    EXPECT_EQ(state.model.values[1], 2.0f);  // clamped and rounded as a stepped value
    EXPECT_EQ(state.model.values[2], 7.5f);
    // Host values leave no undo step, so undo does not reach back into host changes.
    EXPECT_TRUE(state.model.undo_stack.undo.empty());
    EXPECT_TRUE(wire.sent.empty());
    EXPECT_FALSE(state.modified);
    EXPECT_FALSE(state.take_host_flush_wanted());
    // The view still gets them, as host sets.
    auto for_view = state.model.log.read(state.view_cursor);
    ASSERT_EQ(for_view.size(), 2u);
    EXPECT_EQ(for_view[0].origin, ORIGIN_HOST);
    EXPECT_EQ(for_view[1].index, 2u);

    // Editor edits waiting in the log go out with the pump's flush; host values do not.
    Edit(state.model, ORIGIN_EDITOR).set(0, 0.75f);
    // Aimed at the same parameter as the pending edit, to show that the two do not get mixed up.
    wire.host = {{0, 0.25f}};
    // Counts host values taken in, not events sent, so the editor's edit does not add to it.
    EXPECT_EQ(state.pump(), 1u);
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].tag, EventTag::SetParam);
    // The engine gets 0.75 from the edit's own log entry, although the model already holds the
    // host's 0.25 when the pump returns.
    EXPECT_EQ(wire.sent[0].value, 0.75f);
    EXPECT_EQ(state.model.values[0], 0.25f);
    EXPECT_TRUE(state.modified);
    EXPECT_EQ(state.pump(), 0u);
}

TEST(EditorStatePump, WithoutAViewTheLogStaysBoundedAndTheViewIsToldWhatItMissed) {
    // This makes 200 pumps of 1000 host values each.
    static constexpr std::size_t CHANGES = 200000, PER_PUMP = 1000;
    // Returns how many log entries the view read in total and the largest log size seen after a
    // pump. The size is taken before the view reads, so it includes the batch just added.
    const auto pump_all = [](EditorState& state, Wire& wire, bool view_reads) {
        std::size_t read = 0, most_held = 0;
        for (std::size_t sent = 0; sent < CHANGES; sent += PER_PUMP) {
            // Alternates 7 and 3, so no value repeats the one before it. The last index, 199999,
            // is odd, so the run ends on 3.
            for (std::size_t i = sent; i < sent + PER_PUMP; ++i) wire.host.push_back({2, i % 2 == 0 ? 7.0f : 3.0f});
            EXPECT_EQ(state.pump(), PER_PUMP);
            most_held = std::max(most_held, state.model.log.size());
            if (view_reads) read += state.model.log.read(state.view_cursor).size();
        }
        return std::make_pair(read, most_held);
    };
    Wire unseen_wire;
    EditorState unseen = make_state(unseen_wire);
    const auto [unseen_read, unseen_held] = pump_all(unseen, unseen_wire, false);
    // The view never reads here, so its cursor cannot hold the log back without limit: old entries
    // are dropped and view_overrun records the loss. The model still ends on the latest value.
    EXPECT_LE(unseen_held, velloquine::editor::VIEW_LOG_LIMIT);
    EXPECT_TRUE(unseen.view_overrun);
    EXPECT_EQ(unseen.model.values[2], 3.0f);

    Wire seen_wire;
    EditorState seen = make_state(seen_wire);
    const auto [seen_read, seen_held] = pump_all(seen, seen_wire, true);
    // A view that reads after each pump gets all 200000 changes, and the log never holds more than
    // one batch.
    EXPECT_EQ(seen_read, CHANGES);
    EXPECT_LE(seen_held, PER_PUMP);
    EXPECT_FALSE(seen.view_overrun);
}

TEST(EditorStateHandleHost, FullStateIsLoadedIntoTheEngineAsAWhole) {
    Wire wire;
    EditorState state = make_state(wire);
    wire.sent.clear();
    // A single host value changes the model alone; it causes neither a load nor a host flush
    // request.
    state.handle_host(HostUpdate::one(2, 3.0f));
    EXPECT_EQ(state.model.values[2], 3.0f);
    EXPECT_TRUE(wire.loads.empty());
    EXPECT_FALSE(state.take_host_flush_wanted());

    Edit(state.model, ORIGIN_EDITOR).set(1, 1.0f);
    // Mode is left out and Drive is not a number, which covers the two ways a full state can lack
    // a usable value.
    state.handle_host(HostUpdate::full({{0, 0.125f}, {2, std::numeric_limits<float>::quiet_NaN()}}));
    // The editor's pending edit is flushed first; the full state then replaces it.
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].arg, 1u);
    ASSERT_EQ(wire.loads.size(), 1u);
    // Cutoff takes the given 0.125. Mode returns to its default 0, not the edit's 1, and Drive to
    // its default 2, not the 3 set earlier, so nothing from the previous state survives.
    EXPECT_EQ(wire.loads[0], (std::vector<float>{0.125f, 0.0f, 2.0f}));
    EXPECT_EQ(state.model.values, wire.loads[0]);
    EXPECT_TRUE(state.take_host_flush_wanted());
}

TEST(EditorStatePages, ShowPageSendsOnlyChanges) {
    Wire wire;
    EditorState state = make_state(wire);
    wire.sent.clear();
    // Group osc already shows page 0, so there is no event and pages_changed stays false.
    state.show_page(1, 0);
    EXPECT_TRUE(wire.sent.empty());
    EXPECT_FALSE(state.pages_changed);
    // Page 3 is the last of the four fx pages.
    state.show_page(0, 3);
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].group, 0);
    EXPECT_EQ(wire.sent[0].page(), 3);
    EXPECT_TRUE(state.pages_changed);
    // Caught by hand rather than with EXPECT_THROW because the message is checked too.
    try {
        state.show_page(1, 2);
        ADD_FAILURE() << "page 2 of a two-page group was shown";
    } catch (const base::error::ProgramError& e) {
        EXPECT_STREQ(e.what(), "page group osc has no page 2");
    }
    EXPECT_THROW(state.show_page(2, 0), base::error::ProgramError);
    // The two refused calls left the pages alone; the valid change to fx is what remains.
    EXPECT_EQ(state.shown_pages, (std::vector<std::uint16_t>{3, 0}));
}

// The first string of an entry is the folder that a factory place refers to, so "factory:Bass" is
// valid with this list.
constexpr std::array<velloquine_model::preset::FactoryPreset, 2> FACTORY = {{
    {"Bass", "Deep", "# velloquine preset\nname = Deep\n"},
    {"Pads", "Wide", "# velloquine preset\nname = Wide\n"},
}};

TEST(EditorStateUi, SavedPairsRoundTrip) {
    Wire wire;
    EditorState state = make_state(wire);
    // Without a preset session or any preset fields set, the saved state consists of the page
    // pairs alone.
    EXPECT_EQ(state.ui_state(), (std::vector<UiPair>{{"page.fx", "0"}, {"page.osc", "0"}}));

    state.set_presets(std::make_unique<velloquine::presets::MemoryStore>(), FACTORY);
    state.show_page(1, 1);
    state.current_name = "Deep";
    state.comment = "low";
    state.current_place = velloquine::browser::Place::factory("Bass");
    state.modified = true;
    // The order is part of the expectation, and the checks on element 4 below rely on preset.place
    // being fifth.
    const std::vector<UiPair> saved = {{"page.fx", "0"},
                                       {"page.osc", "1"},
                                       {"preset.name", "Deep"},
                                       {"preset.comment", "low"},
                                       {"preset.place", "factory:Bass"},
                                       {"preset.modified", "1"}};
    EXPECT_EQ(state.ui_state(), saved);

    Wire other_wire;
    EditorState other = make_state(other_wire);
    // Done before restoring, because a factory place is accepted only if its folder is in the
    // session's factory list.
    other.set_presets(std::make_unique<velloquine::presets::MemoryStore>(), FACTORY);
    other.restore_ui_state(saved);
    EXPECT_EQ(other.ui_state(), saved);

    // A user place: the folder after the colon, nothing for the root.
    other.current_place = velloquine::browser::Place::user("Pads");
    EXPECT_EQ(other.ui_state()[4], (UiPair{"preset.place", "user:Pads"}));
    other.current_place = velloquine::browser::Place::user(std::nullopt);
    EXPECT_EQ(other.ui_state()[4], (UiPair{"preset.place", "user:"}));

    // Restoring starts from a clean slate: unknown keys change nothing, and the preset
    // fields of before are gone.
    other.restore_ui_state(std::vector<UiPair>{{"zoom", "2"}, {"Preset.name", "X"}, {"page.", "1"}});
    // The osc page stays at 1 because no pair named that group, so the reset covers the preset
    // fields and not the pages. Keys are case-sensitive, and "page." with no group name matches
    // nothing.
    EXPECT_EQ(other.ui_state(), (std::vector<UiPair>{{"page.fx", "0"}, {"page.osc", "1"}}));
    EXPECT_FALSE(other.current_name || other.comment || other.current_place || other.modified);
}

TEST(EditorStateUi, RestoredValuesThatDoNotFitAreIgnored) {
    using velloquine::browser::Place;
    // Each case restores one pair into a fresh state that shows page 0 in both groups. A leading
    // plus and leading zeros are accepted, so "0003" gives page 3. The value 65537 would wrap to
    // the valid page 1 in 16 bits, so it must be rejected before narrowing. A user folder is
    // accepted without a session, while a factory folder needs one and must match in case.
    const struct {
        UiPair pair;
        bool with_session;
        std::vector<std::uint16_t> pages;
        std::optional<Place> place;
        bool modified;
    } cases[] = {
        {{"page.osc", "1"}, true, {0, 1}, {}, false},
        {{"page.osc", "+1"}, true, {0, 1}, {}, false},
        {{"page.osc", "2"}, true, {0, 0}, {}, false},
        {{"page.osc", "+1x"}, true, {0, 0}, {}, false},
        {{"page.osc", "-1"}, true, {0, 0}, {}, false},
        {{"page.osc", "+"}, true, {0, 0}, {}, false},
        {{"page.osc", "65537"}, true, {0, 0}, {}, false},
        {{"page.fx", "0003"}, true, {3, 0}, {}, false},
        {{"page.lfo", "1"}, true, {0, 0}, {}, false},
        {{"preset.place", "user:"}, true, {0, 0}, Place::user(std::nullopt), false},
        {{"preset.place", "user:Pads"}, false, {0, 0}, Place::user("Pads"), false},
        {{"preset.place", "factory:Bass"}, true, {0, 0}, Place::factory("Bass"), false},
        {{"preset.place", "factory:Bass"}, false, {0, 0}, {}, false},
        {{"preset.place", "factory:bass"}, true, {0, 0}, {}, false},
        {{"preset.place", "Bass"}, true, {0, 0}, {}, false},
        {{"preset.modified", "1"}, true, {0, 0}, {}, true},
        {{"preset.modified", "true"}, true, {0, 0}, {}, false},
    };
    for (const auto& c : cases) {
        Wire wire;
        EditorState state = make_state(wire);
        if (c.with_session) state.set_presets(std::make_unique<velloquine::presets::MemoryStore>(), FACTORY);
        // Old preset values are planted first, so the cases that expect no place and an unmodified
        // sound also prove that restoring clears them.
        state.modified = true;
        state.current_place = Place::user("Old");
        state.restore_ui_state(std::vector<UiPair>{c.pair});
        const std::string label = c.pair.first + "=" + c.pair.second;
        EXPECT_EQ(state.shown_pages, c.pages) << label;
        EXPECT_EQ(state.current_place, c.place) << label;
        EXPECT_EQ(state.modified, c.modified) << label;
    }
}

TEST(EditorStatePresets, SetPresetsReplacesTheSession) {
    Wire wire;
    EditorState state = make_state(wire);
    EXPECT_FALSE(state.preset_session);
    auto first = std::make_unique<velloquine::presets::MemoryStore>();
    // Written before the store is handed over, since the move below leaves this pointer empty.
    // Finding the entry again later shows that the session uses this very store.
    ASSERT_TRUE(first->write({std::nullopt, "Mine"}, "text"));
    state.set_presets(std::move(first), FACTORY);
    ASSERT_TRUE(state.preset_session);
    EXPECT_EQ(state.preset_session->factory.size(), 2u);
    EXPECT_TRUE((*state.preset_session->store.borrow())->exists({std::nullopt, "Mine"}));

    // The second call brings an empty factory list and a new store. Neither the old factory
    // presets nor "Mine" may remain, so nothing is merged.
    state.set_presets(std::make_unique<velloquine::presets::MemoryStore>(), {});
    EXPECT_TRUE(state.preset_session->factory.empty());
    EXPECT_FALSE((*state.preset_session->store.borrow())->exists({std::nullopt, "Mine"}));
}

TEST(EditorState, QualifiedNames) {
    // The id is a kind prefix followed by the name. A radio key puts a dot between group and index
    // while the group keeps its own underscore, as in amp_shape.1; a tab keeps its name unchanged,
    // as in osc_0.
    const struct {
        ControlSpec control;
        const char* id;
    } cases[] = {
        {{{}, "amp_shape_1", nullptr, ControlKind::radio("amp_shape", 1), 0, {}}, "radio.amp_shape.1"},
        {{{}, "velocity", nullptr, ControlKind::of(KindCode::Knob), 0, {}}, "knob.velocity"},
        {{{}, "osc_0", nullptr, ControlKind::tab("osc", 0), 0, {}}, "tab.osc_0"},
        {{{}, "program", nullptr, ControlKind::of(KindCode::Preset), 0, {}}, "preset.program"},
    };
    for (const auto& c : cases) EXPECT_EQ(velloquine::editor::qualified_name(c.control), c.id);
}

TEST(EditorState, SharedStateRefusesReentrantUse) {
    Wire wire;
    velloquine::editor::SharedState shared(make_state(wire));
    // The returned borrow holds the state until it is reset or destroyed, and until then further
    // attempts come back empty.
    auto window = shared.try_borrow_mut();
    ASSERT_TRUE(window);
    // The shell's timer arrives while the window holds the state: refused, not waited for.
    EXPECT_FALSE(shared.try_borrow_mut());
    EXPECT_STREQ(velloquine::editor::STATE_BUSY, "editor state is busy");
    // Ends the first borrow. Without this the shell's attempt would be refused like the one above.
    window.reset();
    auto shell = shared.try_borrow_mut();
    ASSERT_TRUE(shell);
    // Pumping through the new borrow shows that the state is still usable after a refusal; no host
    // values are queued, so it counts 0.
    EXPECT_EQ((*shell)->pump(), 0u);
}

}  // namespace
