/*
 * Merges panel replies by precedence and forwards the compositor's calls to the panel in the
 * shared cell, borrowing it afresh for each call so that no borrow outlasts it.
 */
#include "velloquine/panel.hpp"

namespace velloquine::panel {

bool Reply::is_action() const {
    return std::holds_alternative<reply::Close>(kind) || std::holds_alternative<reply::Open>(kind) ||
           std::holds_alternative<reply::Replace>(kind);
}

Reply Reply::and_(Reply first, Reply second) {
    if (first.is_action()) return first;
    if (std::holds_alternative<reply::Nothing>(first.kind)) return second;
    if (second.is_action()) return second;
    if (std::holds_alternative<reply::Nothing>(second.kind)) return first;
    // Only Redraw and Damage are left by now. Two damage lists are joined inside `first`, which is
    // then moved out; any pair with a Redraw falls through to a full redraw.
    auto* a = std::get_if<reply::Damage>(&first.kind);
    auto* b = std::get_if<reply::Damage>(&second.kind);
    if (a != nullptr && b != nullptr) {
        a->rects.insert(a->rects.end(), b->rects.begin(), b->rects.end());
        return first;
    }
    return redraw();
}

velloquine_core::geom::Rect Drawn::rect() const { return (*panel_.borrow())->rect(); }

void Drawn::draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) {
    (*panel_.borrow())->draw(view, transform);
}

std::optional<velloquine_core::geom::Rect> Drawn::opaque() const {
    if (!permission_) return std::nullopt;
    return (*panel_.borrow())->opaque();
}

}  // namespace velloquine::panel
