/*
 * Gathers value changes into undo groups: begin_group calls don't nest, so the first end_group
 * closes the group and pushes it if it has entries.
 */
#include "velloquine_model/undo.hpp"

#include <utility>

namespace velloquine_model::undo {

void UndoStack::begin_group() {
    if (!open) open.emplace();
}

void UndoStack::end_group() {
    if (!open) return;
    UndoGroup group = std::move(*open);
    open.reset();
    if (!group.entries.empty()) push(std::move(group));
}

void UndoStack::push(UndoGroup group) {
    redo.clear();
    undo.push_back(std::move(group));
    while (undo.size() > limit) undo.pop_front();
}

}  // namespace velloquine_model::undo
