/*
 * Checks the rules by which Edit, the undo stack and the event log work together on one Model. An
 * Edit carries an origin and writes into the model; a set that changes the stored value is logged,
 * and a gesture that the editor opened becomes an undo entry at its end if the value differs from
 * its start. Undo and redo then replay such groups under an origin of their own, which adds no new
 * entries. Expected numbers follow from the ranges, steps and defaults of the fixture table.
 */
#include "velloquine_model/model.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "base/error.hpp"
#include "model_fixture.hpp"

namespace {

using model_fixture::TABLE;
using velloquine_model::log::KIND_GESTURE_BEGIN;
using velloquine_model::log::KIND_GESTURE_END;
using velloquine_model::log::KIND_SET;
using velloquine_model::log::LogEvent;
using velloquine_model::model::Edit;
using velloquine_model::model::Model;
using velloquine_model::model::NO_GESTURE;
using velloquine_model::model::ORIGIN_EDITOR;
using velloquine_model::model::ORIGIN_HOST;
using velloquine_model::model::ORIGIN_REPLAY;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Lets a test tell -0 from 0 and match a NaN with itself, neither of which == on floats can do.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Everything logged since the cursor.
std::vector<LogEvent> drain(Model& model, std::uint64_t& cursor) {
    std::vector<LogEvent> out;
    // Reading moves the caller's cursor to the end of the log, so the next drain with it returns
    // only newer events.
    const auto read = model.log.read(cursor);
    for (std::size_t i = 0; i < read.size(); ++i) out.push_back(read[i]);
    return out;
}

// One editor drag: begin, sets, end.
void drag(Model& model, std::uint32_t index, std::initializer_list<float> values) {
    // However many values are passed, the undo entry runs from the value before begin to the last
    // one set.
    Edit edit(model, ORIGIN_EDITOR);
    edit.begin(index);
    for (float v : values) edit.set(index, v);
    edit.end(index);
}

TEST(Model, StartsFromClampedDefaults) {
    Model model(TABLE);
    // Row 5 has a default of 7, clamped to 4, the last of its five steps.
    EXPECT_EQ(model.values, (std::vector<float>{0.5f, 2, 0, 0, 0.01f, 4, 10, 20}));
    for (const auto& slot : model.gestures) EXPECT_EQ(slot.owner, NO_GESTURE);
    EXPECT_EQ(model.log.size(), 0u);
    EXPECT_EQ(model.log.base(), 0u);
    EXPECT_TRUE(model.undo_stack.undo.empty());
    EXPECT_EQ(model.undo_stack.limit, 100u);
    EXPECT_FALSE(model.undo_stack.open.has_value());
    EXPECT_TRUE(model.requests.empty());
}

TEST(Model, SetLogsOnlyWhenTheStoredBitsChange) {
    Model model(TABLE);
    std::uint64_t cursor = 0;
    struct Case {
        std::uint32_t index;
        float value;
        bool logged;
        float stored;
    };
    // The cases share one model and run in order, each starting from what the earlier ones stored:
    // 3.0 clamps to 1.0, so the 2.0 after it changes nothing.
    const Case cases[] = {
        {0, 0.5f, false, 0.5f},                           // the same value
        {0, 0.75f, true, 0.75f}, {0, 3.0f, true, 1.0f},   // clamped
        {0, 2.0f, false, 1.0f},                           // clamps to what is stored
        {3, -0.0f, true, -0.0f},                          // -0 over 0 differs in its bits
        {3, 0.0f, true, 0.0f},   {1, 2.4f, false, 2.0f},  // rounds to the stored step
        {1, 2.5f, true, 3.0f},   {2, 0.5f, true, 1.0f},
        {6, NaN, true, NaN},     {6, NaN, false, NaN},  // the same NaN bits again
    };
    for (const auto& c : cases) {
        Edit(model, ORIGIN_HOST).set(c.index, c.value);
        const auto events = drain(model, cursor);
        EXPECT_EQ(bits(model.values[c.index]), bits(c.stored)) << c.index << " " << c.value;
        if (c.logged) {
            // Must be an ASSERT, since events[0] does not exist when nothing was logged.
            ASSERT_EQ(events.size(), 1u) << c.index << " " << c.value;
            EXPECT_EQ(events[0].kind, KIND_SET);
            EXPECT_EQ(events[0].origin, ORIGIN_HOST);
            EXPECT_EQ(events[0].index, c.index);
            EXPECT_EQ(bits(events[0].value), bits(c.stored));
        } else {
            EXPECT_TRUE(events.empty()) << c.index << " " << c.value;
        }
    }
    // Sets outside a gesture leave no undo entry.
    EXPECT_TRUE(model.undo_stack.undo.empty());
}

TEST(Model, SetNormalizedGoesThroughTheCurve) {
    Model model(TABLE);
    Edit edit(model, ORIGIN_EDITOR);
    // Row 4 is skewed with its mid at 0.1, so the halfway position gives 0.1 and not 5.0005, the
    // middle of 0.001..10.
    edit.set_normalized(4, 0.5f);
    EXPECT_EQ(model.values[4], 0.1f);
    // 0.6 of the span 0..4 is 2.4, which rounds to step 2.
    edit.set_normalized(1, 0.6f);
    EXPECT_EQ(model.values[1], 2.0f);
}

TEST(Model, EditorGesturesMakeUndoEntriesOnlyWhenTheValueChanged) {
    Model model(TABLE);
    drag(model, 0, {0.7f, 0.9f, 0.5f});  // back where it started
    EXPECT_TRUE(model.undo_stack.undo.empty());

    // The 0.7 on the way is not recorded: the entry holds 0.5 and 0.9.
    drag(model, 0, {0.7f, 0.9f});
    ASSERT_EQ(model.undo_stack.undo.size(), 1u);
    const auto& entries = model.undo_stack.undo.back().entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].index, 0u);
    EXPECT_EQ(entries[0].old_value, 0.5f);
    EXPECT_EQ(entries[0].new_value, 0.9f);

    // Host and replay gestures never do.
    for (auto origin : {ORIGIN_HOST, ORIGIN_REPLAY}) {
        Edit edit(model, origin);
        edit.begin(6);
        // Adding the origin gives each pass its own value, so the second gesture is a real change
        // too.
        edit.set(6, 55.0f + origin);
        edit.end(6);
    }
    EXPECT_EQ(model.undo_stack.undo.size(), 1u);

    // A gesture opened by the host keeps its owner when the editor closes it.
    Edit(model, ORIGIN_HOST).begin(7);
    // Who opened the gesture decides about undo, not who set the value or closed it.
    Edit(model, ORIGIN_EDITOR).set(7, 80.0f);
    Edit(model, ORIGIN_EDITOR).end(7);
    EXPECT_EQ(model.undo_stack.undo.size(), 1u);
}

TEST(Model, GestureEventsCarryTheEditsOrigin) {
    Model model(TABLE);
    std::uint64_t cursor = 0;
    Edit host(model, ORIGIN_HOST);
    host.begin(3);
    host.begin(3);  // already open: nothing
    Edit(model, ORIGIN_EDITOR).end(3);
    Edit(model, ORIGIN_EDITOR).end(3);  // none open: nothing
    const auto events = drain(model, cursor);
    // Four calls, two events: a repeated begin and an end without an open gesture are ignored.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (LogEvent{KIND_GESTURE_BEGIN, ORIGIN_HOST, 3, 0.0f}));
    // The end carries the origin of the edit that closed the gesture, although the host opened it.
    EXPECT_EQ(events[1], (LogEvent{KIND_GESTURE_END, ORIGIN_EDITOR, 3, 0.0f}));
}

TEST(Model, UndoKeepsAtMostAHundredGroups) {
    Model model(TABLE);
    // Odd rounds land near 60 and even ones near 40, so each gesture changes the value and makes a
    // group. The results, from 60.25 up to 85.25, stay within 0..100 and are exact as floats.
    for (int i = 1; i <= 101; ++i)
        drag(model, 6, {static_cast<float>(i % 2 == 0 ? 40 : 60) + static_cast<float>(i) * 0.25f});
    ASSERT_EQ(model.undo_stack.undo.size(), 100u);
    // The first gesture (from the default 10) is gone; the oldest kept starts where it ended.
    EXPECT_EQ(model.undo_stack.undo.front().entries[0].old_value, 60.25f);

    EXPECT_TRUE(model.undo());
    EXPECT_EQ(model.undo_stack.redo.size(), 1u);
    // A new editor gesture drops what could be redone, so the redo below has nothing to do.
    drag(model, 7, {33.0f});
    EXPECT_TRUE(model.undo_stack.redo.empty());
    EXPECT_FALSE(model.redo());
}

TEST(Model, UndoAndRedoAreRefusedWhileAGestureIsOpen) {
    Model model(TABLE);
    drag(model, 0, {0.25f});
    Edit edit(model, ORIGIN_EDITOR);
    edit.begin(3);
    edit.set(3, 0.5f);
    // An unchanged end of the log shows that the refused undo wrote no events.
    const std::uint64_t logged = model.log.end();
    EXPECT_FALSE(model.undo());
    EXPECT_EQ(model.values[0], 0.25f);
    EXPECT_EQ(model.log.end(), logged);
    edit.end(3);
    // Newest first: the gesture on 3 was closed after the one on 0.
    EXPECT_TRUE(model.undo());  // the pan gesture
    EXPECT_TRUE(model.undo());  // the level gesture
    EXPECT_EQ(model.values[0], 0.5f);
    EXPECT_FALSE(model.undo());

    // An open gesture blocks redo even when the host owns it and its parameter is in none of the
    // groups.
    Edit(model, ORIGIN_HOST).begin(2);
    EXPECT_FALSE(model.redo());
    // The refusal leaves both undone groups in place for a later redo.
    EXPECT_EQ(model.undo_stack.redo.size(), 2u);
}

TEST(Model, UndoReplaysAGroupBackwardAndRedoForward) {
    Model model(TABLE);
    // Opened on the stack itself, the group gathers both drags into a single undo step.
    model.undo_stack.begin_group();
    drag(model, 3, {0.5f});
    drag(model, 7, {70.0f});
    model.undo_stack.end_group();
    ASSERT_EQ(model.undo_stack.undo.size(), 1u);

    // Starting at the end of the log leaves out the events of the drags.
    std::uint64_t cursor = model.log.end();
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.values[3], 0.0f);
    EXPECT_EQ(model.values[7], 20.0f);
    // Each entry is replayed as a whole gesture, last entry first. The begin and end events carry
    // 0 whatever the parameter's value is; 7 stands at 70 when its begin is logged.
    const std::vector<LogEvent> undone{
        {KIND_GESTURE_BEGIN, ORIGIN_REPLAY, 7, 0.0f}, {KIND_SET, ORIGIN_REPLAY, 7, 20.0f},
        {KIND_GESTURE_END, ORIGIN_REPLAY, 7, 0.0f},   {KIND_GESTURE_BEGIN, ORIGIN_REPLAY, 3, 0.0f},
        {KIND_SET, ORIGIN_REPLAY, 3, 0.0f},           {KIND_GESTURE_END, ORIGIN_REPLAY, 3, 0.0f},
    };
    EXPECT_EQ(drain(model, cursor), undone);

    ASSERT_TRUE(model.redo());
    const std::vector<LogEvent> redone{
        {KIND_GESTURE_BEGIN, ORIGIN_REPLAY, 3, 0.0f}, {KIND_SET, ORIGIN_REPLAY, 3, 0.5f},
        {KIND_GESTURE_END, ORIGIN_REPLAY, 3, 0.0f},   {KIND_GESTURE_BEGIN, ORIGIN_REPLAY, 7, 0.0f},
        {KIND_SET, ORIGIN_REPLAY, 7, 70.0f},          {KIND_GESTURE_END, ORIGIN_REPLAY, 7, 0.0f},
    };
    EXPECT_EQ(drain(model, cursor), redone);
    // The replays added no undo entries, and redo moved the group back.
    EXPECT_EQ(model.undo_stack.undo.size(), 1u);
    EXPECT_TRUE(model.undo_stack.redo.empty());
    for (const auto& slot : model.gestures) EXPECT_EQ(slot.owner, NO_GESTURE);
}

TEST(Model, ResetIsOneGestureToTheDefault) {
    Model model(TABLE);
    // Set without a gesture, so the entry counted below comes from the reset alone.
    Edit(model, ORIGIN_EDITOR).set(1, 4.0f);
    std::uint64_t cursor = model.log.end();
    Edit(model, ORIGIN_EDITOR).reset(1);
    EXPECT_EQ(model.values[1], 2.0f);
    // Begin, set and end.
    EXPECT_EQ(drain(model, cursor).size(), 3u);
    ASSERT_EQ(model.undo_stack.undo.size(), 1u);
    EXPECT_EQ(model.undo_stack.undo.back().entries[0].old_value, 4.0f);

    // Inside a gesture opened earlier, the reset closes it with the original start.
    Edit host(model, ORIGIN_HOST);
    // The host opens this gesture, so the reset finds it open and does not become its owner.
    host.begin(0);
    host.set(0, 0.9f);
    Edit(model, ORIGIN_EDITOR).reset(0);
    EXPECT_EQ(model.values[0], 0.5f);
    EXPECT_EQ(model.gestures[0].owner, NO_GESTURE);
    EXPECT_EQ(model.undo_stack.undo.size(), 1u);  // the host owned that gesture
}

TEST(Model, GroupIsOneUndoStep) {
    Model model(TABLE);
    // Shorter than the table: parameters from 4 on are not touched.
    const std::vector<float> values{0.5f, 4, 1, -0.5f};  // the first is unchanged; the rest keep theirs
    Edit edit(model, ORIGIN_EDITOR);
    edit.group(values);
    EXPECT_EQ(model.values, (std::vector<float>{0.5f, 4, 1, -0.5f, 0.01f, 4, 10, 20}));
    ASSERT_EQ(model.undo_stack.undo.size(), 1u);
    // One entry for each value that changed, none for parameter 0.
    EXPECT_EQ(model.undo_stack.undo.back().entries.size(), 3u);
    EXPECT_FALSE(model.undo_stack.open.has_value());

    edit.group(values);  // nothing changes: no step
    EXPECT_EQ(model.undo_stack.undo.size(), 1u);

    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.values, (std::vector<float>{0.5f, 2, 0, 0, 0.01f, 4, 10, 20}));

    // One value more than the table has rows is refused, while fewer are accepted.
    const std::vector<float> too_long(TABLE.size() + 1, 0.0f);
    EXPECT_THROW(edit.group(too_long), base::error::ProgramError);
}

TEST(Model, GestureEndsInsideAnEditsGroupUndoInOneStep) {
    Model model(TABLE);
    Edit edit(model, ORIGIN_EDITOR);
    // Two gestures set during a drag; only their ends fall inside the group.
    edit.begin(3);
    // Gestures on different parameters can be open at the same time, each with its own start.
    edit.begin(7);
    edit.set(3, 0.5f);
    edit.set(7, 70.0f);
    edit.begin_group();
    edit.end(3);
    edit.end(7);
    edit.end_group();
    EXPECT_FALSE(model.undo_stack.open.has_value());
    // An entry joins the group that is open when its gesture ends; where the gesture began does
    // not matter.
    ASSERT_EQ(model.undo_stack.undo.size(), 1u);
    EXPECT_EQ(model.undo_stack.undo.back().entries.size(), 2u);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.values[3], 0.0f);
    EXPECT_EQ(model.values[7], 20.0f);
    // The single step took back both parameters, so nothing is left to undo.
    EXPECT_FALSE(model.undo());

    // A group whose gestures changed nothing leaves no step.
    edit.begin(3);
    edit.begin_group();
    edit.end(3);
    edit.end_group();
    EXPECT_TRUE(model.undo_stack.undo.empty());
}

TEST(Model, IndexBeyondTheTableIsAProgrammingError) {
    Model model(TABLE);
    Edit edit(model, ORIGIN_EDITOR);
    // The first index past the end, 8 for this table.
    const auto n = static_cast<std::uint32_t>(TABLE.size());
    EXPECT_THROW(edit.set(n, 0.0f), base::error::ProgramError);
    EXPECT_THROW(edit.set_normalized(n, 0.0f), base::error::ProgramError);
    EXPECT_THROW(edit.begin(n), base::error::ProgramError);
    EXPECT_THROW(edit.end(n), base::error::ProgramError);
    EXPECT_THROW(edit.reset(n), base::error::ProgramError);
    EXPECT_THROW((void)edit.value(n), base::error::ProgramError);
    EXPECT_THROW(model.replay(n, 0.0f), base::error::ProgramError);
    // None of the refused calls left an event in the log.
    EXPECT_EQ(model.log.size(), 0u);
}

}  // namespace
