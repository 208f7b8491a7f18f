#pragma once
// Undo and redo groups of the value model. A group is undone and redone as one step.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace velloquine_model::undo {

struct UndoEntry {
    std::uint32_t index = 0;  // parameter index
    float old_value = 0.0f;
    float new_value = 0.0f;
};

struct UndoGroup {
    std::vector<UndoEntry> entries;
};

// The most undo groups kept; older ones are dropped from the front.
inline constexpr std::size_t UNDO_LIMIT = 100;

struct UndoStack {
    std::deque<UndoGroup> undo;     // oldest at the front
    std::vector<UndoGroup> redo;    // newest undone group last
    std::optional<UndoGroup> open;  // the group being collected
    std::size_t limit = UNDO_LIMIT;

    // Opens an empty group when none is open.
    void begin_group();
    // Closes the open group, keeping it only when it holds entries.
    void end_group();
    // Clears redo, appends the group, then drops the oldest groups beyond the limit.
    void push(UndoGroup group);
};

}  // namespace velloquine_model::undo
