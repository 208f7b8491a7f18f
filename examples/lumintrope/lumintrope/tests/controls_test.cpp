/*
 * Checks the bindings behind the faceplate's controls: which kind each control has, which
 * parameters it names, how it describes itself and what a click does. The tests drive an Instance,
 * setting parameters as the host would or clicking a control, then flushing the link and draining
 * what the engine received. Keys that act on the shown oscillator, curve or segment are steered
 * through the curve record they share with the curve editor, written before the click.
 * Table-driven tests that change state build a new Instance for each row, so no row depends on
 * another.
 */
#include "lumintrope/controls.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "instance_fixture.hpp"
#include "lumintrope/curve_state.hpp"
#include "lumintrope/editor.hpp"
#include "lumintrope/faceplate.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/state.hpp"
#include "velloquine_bridge/native.hpp"
#include "velloquine_model/model.hpp"

namespace {

namespace vmb = velloquine_model::binding;
namespace ev = velloquine_core::gesture::event;
using lumintrope::curve_state::CurveEditorState;
using lumintrope::curve_state::CurveId;
using velloquine_bridge::event::EngineEvent;
using velloquine_bridge::event::EventTag;

// The product's state over a real bridge, with the keys' and the host's ways in.
struct Instance : instance_fixture::Instance {
    // Control ids index the bindings directly. A control without a binding makes at() throw
    // instead of reading past the end.
    const vmb::Binding& binding(std::size_t control) const { return *state.controller.bindings().at(control); }
    // The record the curve editor and its keys share, reached through the editor's binding.
    const lumintrope::curve_state::SharedCurveState& shared() const {
        // Control 20 must hold the curve editor's binding; with any other type the reference cast
        // throws and the test fails there.
        return dynamic_cast<const lumintrope::editor::EditorBinding&>(binding(20)).state();
    }
    // As the host would set it: no undo step, nothing sent back.
    void host(std::uint32_t param, float value) {
        velloquine_model::model::Edit(state.model, velloquine_model::model::ORIGIN_HOST).set(param, value);
        // The queue is emptied and the events dropped, so a later click returns only what it
        // caused itself.
        state.flush_engine();
        drain();
    }
    std::size_t undo_steps() const { return state.model.undo_stack.undo.size(); }
    // A click on a control, then what reached the engine.
    std::vector<EngineEvent> click(std::size_t control) {
        state.controller.handle_control(state.model, static_cast<velloquine_core::layout::ControlId>(control),
                                        ev::Click{});
        // The edits have to be flushed towards the engine before the drain, or the click's events
        // would not be in what is returned.
        state.flush_engine();
        return drain();
    }
};

// Engine events as the tests compare them.
std::string text(const std::vector<EngineEvent>& events) {
    std::string s;
    for (const EngineEvent& e : events) {
        s += std::to_string(static_cast<int>(e.tag)) + ":" + std::to_string(e.group) + ":" + std::to_string(e.arg) +
             "=" + std::to_string(e.value) + " ";
    }
    return s;
}

// Spaces and hyphens become underscores and letters lower case, so "Osc 1 Points" gives
// "osc_1_points". The cast to unsigned char is needed because tolower is undefined for negative
// values.
std::string param_name_as_control(std::string_view name) {
    std::string s(name);
    for (char& c : s) {
        c = (c == ' ' || c == '-') ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

TEST(LumintropeControls, EveryParameterBindingIsNamedAfterItsControl) {
    Instance instance;
    const auto& bindings = instance.state.controller.bindings();
    ASSERT_EQ(bindings.size(), lumintrope::faceplate::CONTROLS.size());
    std::size_t framework = 0;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const vmb::Binding& b = *bindings[i];
        const auto& control = lumintrope::faceplate::CONTROLS[i];
        // Several radio keys set one parameter, so their own names cannot match it. They are
        // compared through the group name they have in common.
        const bool radio = dynamic_cast<const vmb::ParamRadio*>(&b) != nullptr;
        // These casts accept derived types as well. Bindings of other kinds are passed over here
        // and have a table of their own below.
        if (!radio && !dynamic_cast<const vmb::ParamKnob*>(&b) && !dynamic_cast<const vmb::ParamFader*>(&b) &&
            !dynamic_cast<const vmb::ParamToggle*>(&b) && !dynamic_cast<const vmb::SyncedKnob*>(&b)) {
            continue;
        }
        ++framework;
        const auto params = b.params();
        ASSERT_FALSE(params.empty()) << control.name;
        const std::string expected(radio ? control.kind.group : control.name);
        // Only the first parameter has to carry the control's name. A synced knob lists three,
        // such as 14, 16 and 15, and the other two have names of their own.
        EXPECT_EQ(param_name_as_control(lumintrope::PARAMS.at(params[0]).name), expected) << "control " << i;
    }
    // 59 knobs (three of them synced), 8 faders, 8 radio keys and the 11 keys over a toggle.
    EXPECT_EQ(framework, 59u + 8u + 8u + 11u);
}

// Which binding a control has, for the controls that are not plain parameter bindings.
enum class Is {
    PresetButton,
    PresetCommand,
    Described,
    Tab,
    Shows,
    EditKey,
    NewSeed,
    PointsStep,
    ClosedKey,
    ShapeKey,
    Editor,
    Unbound
};

// Compares the exact dynamic type, so a class derived from the expected one does not count, unlike
// with the casts in the previous test.
bool is(const vmb::Binding& b, Is kind) {
    switch (kind) {
        case Is::PresetButton: return typeid(b) == typeid(vmb::PresetButton);
        case Is::PresetCommand: return typeid(b) == typeid(vmb::PresetCommand);
        case Is::Described: return typeid(b) == typeid(vmb::Described);
        case Is::Tab: return typeid(b) == typeid(vmb::TabButton);
        case Is::Shows: return typeid(b) == typeid(lumintrope::controls::Shows);
        case Is::EditKey: return typeid(b) == typeid(lumintrope::controls::EditKey);
        case Is::NewSeed: return typeid(b) == typeid(lumintrope::controls::NewSeed);
        case Is::PointsStep: return typeid(b) == typeid(lumintrope::controls::PointsStep);
        case Is::ClosedKey: return typeid(b) == typeid(lumintrope::controls::ClosedKey);
        case Is::ShapeKey: return typeid(b) == typeid(lumintrope::controls::ShapeKey);
        case Is::Editor: return typeid(b) == typeid(lumintrope::editor::EditorBinding);
        case Is::Unbound: return typeid(b) == typeid(vmb::Unbound);
    }
    // Reached only for a value outside the enumeration; each named kind returns from the switch.
    return false;
}

TEST(LumintropeControls, TheOtherControlsTable) {
    Instance instance;
    std::vector<std::uint32_t> curve;
    // Each oscillator has 74 curve parameters. The second oscillator's numbers lie 87 above the
    // first's: 77 becomes 164, and the point counts 75 and 162 and the closed switches 76 and 163
    // keep the same distance.
    for (std::uint32_t id = 77; id <= 150; ++id) curve.push_back(id);
    for (std::uint32_t id = 164; id <= 237; ++id) curve.push_back(id);
    ASSERT_EQ(curve.size(), 148u);
    struct Row {
        std::size_t control;
        Is kind;
        std::vector<std::uint32_t> params;
    };
    // The params column is what the binding reports, not all it may write: the new seed key lists
    // none although a click sets 63. The points and closed keys list both oscillators' parameters,
    // as either may be the shown one.
    const std::vector<Row> rows = {
        {0, Is::PresetButton, {}},
        {1, Is::PresetCommand, {}},
        {2, Is::PresetCommand, {}},
        {3, Is::PresetCommand, {}},
        {4, Is::Described, {}},
        {5, Is::Shows, {63}},
        {6, Is::NewSeed, {}},
        {7, Is::Tab, {}},
        {8, Is::Tab, {}},
        {9, Is::EditKey, {}},
        {10, Is::EditKey, {}},
        {11, Is::PointsStep, {75, 162}},
        {12, Is::Shows, {75}},
        {13, Is::PointsStep, {75, 162}},
        {14, Is::ClosedKey, {76, 163}},
        {15, Is::ShapeKey, {}},
        {16, Is::ShapeKey, {}},
        {17, Is::ShapeKey, {}},
        {18, Is::ShapeKey, {}},
        {19, Is::ShapeKey, {}},
        {20, Is::Editor, curve},
        {21, Is::Unbound, {}},
        {57, Is::Tab, {34}},
        {58, Is::Tab, {42}},
        {59, Is::Tab, {48}},
        {60, Is::Tab, {56}},
        {61, Is::Unbound, {}},
        {65, Is::Unbound, {}},
        {66, Is::Unbound, {}},
    };
    for (const Row& row : rows) {
        const vmb::Binding& b = instance.binding(row.control);
        EXPECT_TRUE(is(b, row.kind)) << "control " << row.control << " is " << typeid(b).name();
        EXPECT_EQ(b.params(), row.params) << "control " << row.control;
    }
    // The reference cast throws if the control is not a preset command, so a wrong type cannot be
    // read as a command number.
    const auto command = [&](std::size_t control) {
        return dynamic_cast<const vmb::PresetCommand&>(instance.binding(control)).command;
    };
    EXPECT_EQ(command(1), vmb::COMMAND_BROWSE);
    EXPECT_EQ(command(2), vmb::COMMAND_SAVE);
    EXPECT_EQ(command(3), vmb::COMMAND_SAVE_AS);
    // The random key is wrapped to give it its own description, so its command is found on the
    // inner binding.
    const auto& random = dynamic_cast<const vmb::Described&>(instance.binding(4));
    EXPECT_EQ(dynamic_cast<const vmb::PresetCommand&>(random.inner()).command, vmb::COMMAND_RANDOM);
    // The product's keys show nothing themselves.
    for (std::size_t control = 5; control <= 20; ++control) {
        // Controls 7 and 8 are tabs, which may show a state, so they are left out.
        if (control == 7 || control == 8) continue;
        EXPECT_EQ(instance.binding(control).display(instance.state.model), velloquine_core::widget::ControlState{})
            << "control " << control;
    }
}

TEST(LumintropeControls, AFreshStateShowsOscillatorOneCurveA) {
    Instance instance;
    {
        // The borrow is confined to this block and given back before the binding is looked up
        // again.
        const auto shared = instance.shared().borrow();
        EXPECT_EQ(shared->shown_osc, 0u);
        EXPECT_EQ(shared->edited_curve, CurveId::A);
        EXPECT_FALSE(shared->selected_segment);
        EXPECT_FALSE(shared->hover_target);
        EXPECT_FALSE(shared->drag_target);
    }
    const auto& plot = dynamic_cast<const lumintrope::editor::EditorBinding&>(instance.binding(20)).plot();
    EXPECT_EQ(plot, (velloquine_core::geom::Rect{36.0f, 142.0f, 700.0f, 176.0f}));
}

// One click and its outcome. An empty setup leaves the fresh state as it is, and an empty change
// list means the click must leave the values, the undo stack and the engine alone.
struct Step {
    const char* name;
    std::function<void(Instance&)> setup;
    std::size_t control;
    std::vector<std::pair<std::uint32_t, float>> changed;  // parameter, new value; in one gesture each
};

TEST(LumintropeControls, ProductKeysEditTheShownOscillator) {
    const auto shown = [](std::uint32_t osc, CurveId curve, std::optional<std::size_t> segment) {
        // The arguments are captured by value because the returned function runs later, when the
        // parameters of shown are gone.
        return [=](Instance& i) {
            auto s = i.shared().borrow_mut();
            s->shown_osc = osc;
            s->edited_curve = curve;
            s->selected_segment = segment;
        };
    };
    // Runs an earlier setup, if there is one, and then sets one parameter as the host would. Calls
    // can be nested: "closed on osc 2" shows oscillator 2, sets 76 to 0 and then 163 to 1, so that
    // a toggle of the wrong oscillator would be noticed.
    const auto with = [](std::function<void(Instance&)> first, std::uint32_t param, float value) {
        return [=](Instance& i) {
            if (first) first(i);
            i.host(param, value);
        };
    };
    // The shape parameter follows from the three choices. Segment 0 of curve A on oscillator 1 is
    // 92; oscillator 2 adds 87, curve B adds 37 and segment 2 adds 2, which gives 218. The value
    // is the key's place in its row: key 18 is three after key 15, so it writes 3. With 3 points
    // the segments are 0 to 3, so a selected segment 4 changes nothing. The points keys stop at 0
    // and 6.
    const std::vector<Step> steps = {
        {"new seed from 1", with(nullptr, 63, 1.0f), 6, {{63, 5264948.0f}}},
        {"new seed from 0", with(nullptr, 63, 0.0f), 6, {{63, 16573778.0f}}},
        {"new seed from the top", with(nullptr, 63, 16777215.0f), 6, {{63, 6883600.0f}}},
        {"points down at 0", with(nullptr, 75, 0.0f), 11, {}},
        {"points up at 6", with(nullptr, 75, 6.0f), 13, {}},
        {"points up", with(nullptr, 75, 3.0f), 13, {{75, 4.0f}}},
        {"points down on osc 2", with(shown(1, CurveId::A, std::nullopt), 162, 2.0f), 11, {{162, 1.0f}}},
        {"shape with no segment", shown(0, CurveId::A, std::nullopt), 17, {}},
        {"shape beyond points", with(shown(0, CurveId::A, 4), 75, 3.0f), 17, {}},
        {"shape on osc 2 curve B", with(shown(1, CurveId::B, 2), 162, 2.0f), 18, {{218, 3.0f}}},
        {"shape on osc 1 curve A", with(shown(0, CurveId::A, 0), 75, 0.0f), 15, {{92, 0.0f}}},
        {"closed on osc 1", with(nullptr, 76, 0.0f), 14, {{76, 1.0f}}},
        {"closed on osc 2", with(with(shown(1, CurveId::A, std::nullopt), 76, 0.0f), 163, 1.0f), 14, {{163, 0.0f}}},
        {"edit b", nullptr, 10, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Instance instance;
        // Events from building the state are discarded, so they are not taken for the click's.
        instance.drain();
        if (step.setup) step.setup(instance);
        // Copied after the setup, so the values set by the host are part of the starting point.
        const auto before = instance.state.model.values;
        const std::size_t undo = instance.undo_steps();
        const auto sent = instance.click(step.control);

        auto expected = before;
        std::vector<EngineEvent> expected_sent;
        for (const auto& [param, value] : step.changed) {
            // Writing the value a parameter already holds must send no gesture and leave no undo
            // step.
            if (expected[param] == value) continue;
            expected[param] = value;
            expected_sent.push_back(EngineEvent::begin_gesture(param));
            expected_sent.push_back(EngineEvent::set_param(param, value));
            expected_sent.push_back(EngineEvent::end_gesture(param));
        }
        // The whole table is compared, so a write to any parameter not listed fails too.
        EXPECT_EQ(instance.state.model.values, expected);
        EXPECT_EQ(text(sent), text(expected_sent));
        // A click that changes something adds exactly one undo step, and one that changes nothing
        // adds none.
        EXPECT_EQ(instance.undo_steps(), undo + (expected_sent.empty() ? 0 : 1));
    }
}

TEST(LumintropeControls, EditKeysChooseTheCurve) {
    Instance instance;
    instance.click(10);
    EXPECT_EQ(instance.shared().borrow()->edited_curve, CurveId::B);
    instance.click(9);
    EXPECT_EQ(instance.shared().borrow()->edited_curve, CurveId::A);
    // Nothing but a click moves them.
    instance.state.controller.handle_control(instance.state.model, 10, ev::HoverEnter{});
    instance.state.controller.handle_control(instance.state.model, 10, ev::DragStart{});
    EXPECT_EQ(instance.shared().borrow()->edited_curve, CurveId::A);
    // The choice of curve lives in the shared record and not in a parameter, so undo has nothing
    // to take back.
    EXPECT_EQ(instance.undo_steps(), 0u);
}

TEST(LumintropeControls, Descriptions) {
    struct Row {
        std::function<void(Instance&)> setup;
        std::size_t control;
        std::string text;
    };
    // The write borrow ends with the statement, so it has been given back before the description
    // is read.
    const auto osc2 = [](Instance& i) { i.shared().borrow_mut()->shown_osc = 1; };
    // The points keys tell the present count, not the one after the click: with 3 points the upper
    // key says 3 and "add one". The two segment rows meet at the limit: with 3 points, segment 4
    // does not exist and the key asks for a click, while segment 3 is the last valid one.
    const std::vector<Row> rows = {
        {nullptr, 10, "Edit curve B"},
        {nullptr, 9, "Edit curve A"},
        {nullptr, 6, "A new seed: the walks' and lanes' randomness"},
        {[](Instance& i) { i.host(76, 1.0f); }, 14, "Osc 1 Closed  On"},
        {[](Instance& i) { i.host(76, 0.0f); }, 14, "Osc 1 Closed  Off"},
        {[](Instance& i) { i.host(75, 3.0f); }, 13, "Osc 1 Points  3  (add one)"},
        {[&](Instance& i) {
             osc2(i);
             i.host(162, 1.0f);
         },
         11, "Osc 2 Points  1  (remove one)"},
        {nullptr, 17, "Sine: click a segment first"},
        {[](Instance& i) {
             i.host(75, 3.0f);
             i.shared().borrow_mut()->selected_segment = 4;
         },
         17, "Sine: click a segment first"},
        {[](Instance& i) {
             i.host(75, 3.0f);
             i.shared().borrow_mut()->selected_segment = 3;
         },
         18, "Selected segment: Cosine"},
        {nullptr, 4, "Random: a new sound from one of nine flavours"},
        {nullptr, 1, "Browse presets"},
        {[](Instance& i) { i.host(75, 3.0f); }, 12, "Osc 1 Points  3"},
    };
    for (const Row& row : rows) {
        Instance instance;
        if (row.setup) row.setup(instance);
        EXPECT_EQ(instance.state.describe(static_cast<velloquine_core::layout::ControlId>(row.control)), row.text)
            << "control " << row.control;
    }
}

TEST(LumintropeControls, SeedAndPointsConversionsSaturate) {
    EXPECT_EQ(lumintrope::controls::next_seed(1.0f), 5264948u);
    // Negative and NaN count as 0, anything past the 32-bit range as its top.
    EXPECT_EQ(lumintrope::controls::next_seed(-5.0f), lumintrope::controls::next_seed(0.0f));
    EXPECT_EQ(lumintrope::controls::next_seed(std::nanf("")), lumintrope::controls::next_seed(0.0f));
    // As a float 4294967295 rounds up to 2^32, which is itself just past the 32-bit range, so both
    // sides take the saturated path.
    EXPECT_EQ(lumintrope::controls::next_seed(1e20f), lumintrope::controls::next_seed(4294967295.0f));
    // A new seed must differ from the old one and stay within 2^24 - 1 = 16777215. Whole numbers
    // up to there are exact in a float, so the seed survives being stored as a parameter value.
    for (float seed : {0.0f, 1.0f, 2.0f, 1234567.0f, 16777215.0f}) {
        EXPECT_NE(lumintrope::controls::next_seed(seed), static_cast<std::uint32_t>(seed));
        EXPECT_LE(lumintrope::controls::next_seed(seed), 16777215u);
    }
}

TEST(LumintropeControls, SyncedKnobsRunByLength) {
    Instance instance;
    const auto& lfo = dynamic_cast<const vmb::SyncedKnob&>(instance.binding(39));
    const auto& delay = dynamic_cast<const vmb::SyncedKnob&>(instance.binding(81));
    // The second number is the note division and the third the sync switch; the checks below read
    // labels from 16 and 51 and the switches from 15 and 50.
    EXPECT_EQ(lfo.params(), (std::vector<std::uint32_t>{14, 16, 15}));
    EXPECT_EQ(delay.params(), (std::vector<std::uint32_t>{49, 51, 50}));
    // A choice parameter's value is an index into its labels. An index past the end gives "?",
    // which makes the comparison fail with readable text and avoids a read outside the list.
    const auto label = [](std::uint32_t param, float value) {
        const auto labels = lumintrope::PARAMS[param].kind.labels;
        const auto at = static_cast<std::size_t>(value);
        return at < labels.size() ? std::string(labels[at]) : std::string("?");
    };
    // A rate turns faster to the right, a time longer.
    EXPECT_EQ(label(16, vmb::SyncedKnob::division_at(lfo.order, 0.0f)), "1/1.");
    EXPECT_EQ(label(16, vmb::SyncedKnob::division_at(lfo.order, 1.0f)), "1/32T");
    EXPECT_EQ(label(51, vmb::SyncedKnob::division_at(delay.order, 0.0f)), "1/32T");
    EXPECT_EQ(label(51, vmb::SyncedKnob::division_at(delay.order, 1.0f)), "1/1.");

    // Sync is switched on first, so the knob's position stands for a division. Turning that
    // position back into a division has to give the one the parameter holds.
    instance.host(15, 1.0f);
    const float lfo_at = lfo.display(instance.state.model).value;
    EXPECT_EQ(label(16, vmb::SyncedKnob::division_at(lfo.order, lfo_at)), label(16, instance.state.model.values[16]));

    // The delay is synced by default, at 1/8.: the tenth of 18 by length.
    ASSERT_GE(instance.state.model.values[50], 0.5f);
    EXPECT_EQ(label(51, instance.state.model.values[51]), "1/8.");
    // The tenth entry has index 9, and 18 entries span the positions 0 to 17, hence 9 / 17.
    EXPECT_FLOAT_EQ(delay.display(instance.state.model).value, 9.0f / 17.0f);
}

}  // namespace
