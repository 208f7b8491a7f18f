/*
 * Applies edits to the stored values, tracks one gesture slot per parameter and builds undo
 * entries from closed gestures. A change normally runs as begin, set, end: begin saves the
 * starting value, set stores and logs, and end compares the two to decide on an entry. Undo and
 * redo run the same three steps under the replay origin.
 */
#include "velloquine_model/model.hpp"

#include <bit>

#include "base/error.hpp"

namespace velloquine_model::model {

namespace {

// Under this test 0.0 and -0.0 differ, while a NaN equals an identical NaN and so is not stored
// and logged again.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

Model::Model(std::span<const param::ParamSpec> table) : specs(table) {
    values.reserve(specs.size());
    for (const auto& spec : specs) values.push_back(spec.clamp(spec.default_value));
    gestures.assign(specs.size(), GestureSlot{});
}

bool Model::gesture_open() const {
    for (const auto& slot : gestures) {
        if (slot.owner != NO_GESTURE) return true;
    }
    return false;
}

bool Model::undo() {
    // With a gesture open, the replay's begin would do nothing and its end would close that
    // gesture, hence the refusal.
    if (gesture_open() || undo_stack.undo.empty()) return false;
    undo::UndoGroup group = std::move(undo_stack.undo.back());
    undo_stack.undo.pop_back();
    undo_stack.redo.push_back(group);
    // Walked newest to oldest so that a parameter changed twice in a group lands on its first
    // value: 0.2 to 0.5 and then 0.5 to 0.9 goes back to 0.5, then 0.2.
    for (auto it = group.entries.rbegin(); it != group.entries.rend(); ++it) replay(it->index, it->old_value);
    return true;
}

bool Model::redo() {
    if (gesture_open() || undo_stack.redo.empty()) return false;
    undo::UndoGroup group = std::move(undo_stack.redo.back());
    undo_stack.redo.pop_back();
    // Straight onto the undo queue: a push would clear what is left to redo.
    undo_stack.undo.push_back(group);
    for (const auto& entry : group.entries) replay(entry.index, entry.new_value);
    return true;
}

void Model::replay(std::uint32_t index, float value) {
    // This origin becomes the gesture's owner, which keeps end from recording an undo entry for
    // the undo itself.
    Edit edit(*this, ORIGIN_REPLAY);
    edit.begin(index);
    edit.set(index, value);
    edit.end(index);
}

float Edit::value(std::uint32_t index) const {
    base::error::check_index(index, model_.values.size());
    return model_.values[index];
}

void Edit::set(std::uint32_t index, float value) {
    base::error::check_index(index, model_.values.size());
    const float stored = model_.specs[index].clamp(value);
    if (same_bits(stored, model_.values[index])) return;
    model_.values[index] = stored;
    model_.log.append({log::KIND_SET, origin_, index, stored});
}

void Edit::set_normalized(std::uint32_t index, float position) {
    base::error::check_index(index, model_.values.size());
    set(index, model_.specs[index].denormalize(position));
}

void Edit::begin(std::uint32_t index) {
    base::error::check_index(index, model_.values.size());
    GestureSlot& slot = model_.gestures[index];
    // A second begin keeps the first start and owner, so the entry spans the whole gesture.
    if (slot.owner != NO_GESTURE) return;
    slot = GestureSlot{model_.values[index], origin_};
    model_.log.append({log::KIND_GESTURE_BEGIN, origin_, index, 0.0f});
}

void Edit::end(std::uint32_t index) {
    base::error::check_index(index, model_.values.size());
    GestureSlot& slot = model_.gestures[index];
    if (slot.owner == NO_GESTURE) return;
    const GestureSlot closed = slot;
    slot.owner = NO_GESTURE;
    model_.log.append({log::KIND_GESTURE_END, origin_, index, 0.0f});
    const float current = model_.values[index];
    // The origin that opened the gesture counts here, not the one closing it. A move from 0.2 to
    // 0.7 and back to 0.2 leaves no entry.
    if (closed.owner != ORIGIN_EDITOR || same_bits(current, closed.start)) return;
    const undo::UndoEntry entry{index, closed.start, current};
    if (model_.undo_stack.open) {
        model_.undo_stack.open->entries.push_back(entry);
    } else {
        model_.undo_stack.push(undo::UndoGroup{{entry}});
    }
}

void Edit::reset(std::uint32_t index) {
    base::error::check_index(index, model_.values.size());
    // When a gesture is already open, this does nothing and the end below closes that earlier
    // gesture, with its original start.
    begin(index);
    set(index, model_.specs[index].default_value);
    end(index);
}

void Edit::begin_group() { model_.undo_stack.begin_group(); }

void Edit::end_group() { model_.undo_stack.end_group(); }

void Edit::group(std::span<const float> list) {
    base::error::check(list.size() <= model_.values.size(), "more values than parameters");
    model_.undo_stack.begin_group();
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        // The raw list value is compared, before any clamping: with a max of 1 and 1 stored, 1.5
        // logs a begin and an end but no set.
        if (same_bits(list[i], model_.values[i])) continue;
        begin(i);
        set(i, list[i]);
        end(i);
    }
    model_.undo_stack.end_group();
}

void Edit::request(const binding::EditorRequest& request) { model_.requests.push_back(request); }

}  // namespace velloquine_model::model
