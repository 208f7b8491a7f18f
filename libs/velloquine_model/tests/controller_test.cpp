/*
 * Drives a Controller over a Model built from the fixture table through two entry points:
 * handle_host for what the host sends and handle_control for events of editor controls. The host
 * tests check what an update leaves behind in the values, the log, the undo stack and an open
 * gesture. The control test hands its bindings over to the controller, so the codes they record go
 * into vectors that the test itself keeps. Log checks read from a cursor, and one taken from
 * log.end() beforehand skips the events of the set-up.
 */
#include "velloquine_model/controller.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "model_fixture.hpp"

namespace {

using model_fixture::TABLE;
using velloquine_core::gesture::ControlEvent;
using velloquine_model::binding::Binding;
using velloquine_model::binding::EditorRequest;
using velloquine_model::controller::Controller;
using velloquine_model::controller::HostUpdate;
using velloquine_model::log::KIND_SET;
using velloquine_model::model::Edit;
using velloquine_model::model::Model;
using velloquine_model::model::ORIGIN_EDITOR;
using velloquine_model::model::ORIGIN_HOST;
namespace event = velloquine_core::gesture::event;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Taken from a fresh Model, not from TABLE, because the model clamps: row 5 asks for 7 with five
// shapes and starts at 4.
std::vector<float> defaults() { return Model(TABLE).values; }

TEST(ControllerHost, OneValueIsAHostSetWithoutUndo) {
    Model model(TABLE);
    const Controller controller({});
    controller.handle_host(model, HostUpdate::one(3, 0.25f));
    EXPECT_EQ(model.values[3], 0.25f);
    std::uint64_t cursor = 0;
    const auto read = model.log.read(cursor);
    // A lone set, with no gesture begin or end around it.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].kind, KIND_SET);
    EXPECT_EQ(read[0].origin, ORIGIN_HOST);
    EXPECT_TRUE(model.undo_stack.undo.empty());
    // A single value beyond the eight rows throws, whereas a full state skips such a pair.
    EXPECT_THROW(controller.handle_host(model, HostUpdate::one(99, 0.0f)), base::error::ProgramError);
}

TEST(ControllerHost, FullStateLoadsKnownFinitePairsOverDefaults) {
    Model model(TABLE);
    Edit editor(model, ORIGIN_EDITOR);
    // Four gestures, four undo groups: 0 goes from 0.5 to 1.0 (1.5 clamped), 1 from 2 to 3, 6 from
    // 10 to 11 and 7 from 20 to 21.
    for (std::uint32_t i : {0u, 1u, 6u, 7u}) {
        editor.begin(i);
        editor.set(i, 1.0f + model.values[i]);
        editor.end(i);
    }
    // Puts 7 back to 20, its default, and fills the redo side so the load has both sides to clear.
    ASSERT_TRUE(model.undo());
    ASSERT_EQ(model.undo_stack.undo.size(), 3u);
    ASSERT_EQ(model.undo_stack.redo.size(), 1u);
    model.undo_stack.begin_group();
    const std::uint64_t before = model.log.end();

    const Controller controller({});
    controller.handle_host(model, HostUpdate::full({
                                      {3, 0.5f},
                                      {3, -0.25f},  // a later pair wins
                                      {1, 0.6f},    // rounded
                                      {6, NaN},     // ignored: parameter 6 returns to its default
                                      {4, INF},     // ignored
                                      {4, -INF},    // ignored
                                      {99, 1.0f},   // beyond the table
                                  }));
    // Parameters without a usable pair go to their defaults, so 0 falls from 1.0 to 0.5.
    std::vector<float> expected = defaults();
    expected[3] = -0.25f;
    expected[1] = 1.0f;
    EXPECT_EQ(model.values, expected);
    EXPECT_TRUE(model.undo_stack.undo.empty());
    EXPECT_TRUE(model.undo_stack.redo.empty());
    EXPECT_TRUE(model.undo_stack.open.has_value());  // an open group is left alone

    // Only real changes were logged, all as host sets, in index order.
    std::uint64_t cursor = before;
    const auto read = model.log.read(cursor);
    std::vector<std::uint32_t> indices;
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].origin, ORIGIN_HOST);
        indices.push_back(read[i].index);
    }
    // 7 is missing because the undo had already restored it, and 3 appears once although two pairs
    // named it.
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 3, 6}));
}

TEST(ControllerHost, GestureHeldAcrossALoadRecordsOnlyLaterChanges) {
    Model model(TABLE);
    Edit editor(model, ORIGIN_EDITOR);
    editor.begin(0);
    editor.set(0, 0.9f);
    Controller({}).handle_host(model, HostUpdate::full({{0, 0.2f}}));
    // The load moves the start of the open gesture to the loaded value, so a later undo cannot
    // bring back the 0.5 from before the load.
    EXPECT_EQ(model.gestures[0].start, 0.2f);
    editor.set(0, 0.3f);
    editor.end(0);
    ASSERT_EQ(model.undo_stack.undo.size(), 1u);
    EXPECT_EQ(model.undo_stack.undo.back().entries[0].old_value, 0.2f);
    EXPECT_EQ(model.undo_stack.undo.back().entries[0].new_value, 0.3f);
}

// Records what it receives and sets parameter 6 on a click; a file drop asks for the browser.
class Recorder final : public Binding {
public:
    // Keeps only a reference, so the vector must outlive the binding; the test declares its
    // vectors before the controller.
    explicit Recorder(std::vector<std::size_t>& codes) : codes_(codes) {}
    void on_event(const ControlEvent& e, Edit& edit) override {
        // The position of the event's type within the ControlEvent variant.
        codes_.push_back(e.index());
        EXPECT_EQ(edit.origin(), ORIGIN_EDITOR);
        if (std::holds_alternative<event::Click>(e)) edit.set(6, 42.0f);
        if (std::holds_alternative<event::FileDrop>(e)) {
            EditorRequest r;
            r.kind = velloquine_model::binding::REQUEST_PRESET_BROWSER;
            r.control = 1;
            edit.request(r);
        }
    }
    velloquine_core::widget::ControlState display(const Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return {6}; }

private:
    std::vector<std::size_t>& codes_;
};

TEST(ControllerControl, RoutesEventsToTheControlsBinding) {
    std::vector<std::size_t> first;
    std::vector<std::size_t> second;
    std::vector<std::unique_ptr<Binding>> bindings;
    // The position in this vector is the control number that handle_control takes.
    bindings.push_back(std::make_unique<Recorder>(first));
    bindings.push_back(std::make_unique<Recorder>(second));
    Controller controller(std::move(bindings));
    Model model(TABLE);

    controller.handle_control(model, 1, event::FileDrop{{"a.preset"}});
    controller.handle_control(model, 0, event::Click{{}, 2});
    controller.handle_control(model, 1, event::HoverLeave{});
    // 4 is Click, 0 FileDrop and 11 HoverLeave; reordering the variant's alternatives changes
    // these numbers.
    EXPECT_EQ(first, (std::vector<std::size_t>{4}));
    EXPECT_EQ(second, (std::vector<std::size_t>{0, 11}));
    EXPECT_EQ(model.values[6], 42.0f);
    ASSERT_EQ(model.requests.size(), 1u);
    EXPECT_EQ(model.requests[0].control, 1u);
    // Recorder overrides neither describe nor cursor, so these are the answers of the Binding
    // base.
    EXPECT_FALSE(controller.bindings()[0]->describe(model).has_value());
    EXPECT_FALSE(controller.bindings()[0]->cursor().has_value());

    // With two bindings, 2 is the first control number out of range.
    EXPECT_THROW(controller.handle_control(model, 2, event::HoverEnter{}), base::error::ProgramError);
}

}  // namespace
