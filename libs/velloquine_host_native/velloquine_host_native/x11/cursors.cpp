/*
 * Loads X cursors on demand and keeps them until destruction. The constructor sets up an
 * xcb-cursor context, get() walks the list from names() until one loads, and the destructor frees
 * the results. The numeric value of a CursorKind indexes the name table and both per-shape arrays,
 * so the table's order must follow the enum.
 */
#include "velloquine_host_native/x11/cursors.hpp"

#include <cstdlib>

#include "base/error.hpp"

namespace velloquine_host_native::x11::cursors {

namespace {

using layer::CursorKind;

std::size_t index_of(CursorKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

const std::vector<const char*>& names(CursorKind kind) {
    static const std::array<std::vector<const char*>, 8> NAMES{{
        {"default", "left_ptr"},
        {"pointer", "hand2"},
        {"grabbing", "closedhand", "fleur"},
        {"ns-resize", "sb_v_double_arrow"},
        {"ew-resize", "sb_h_double_arrow"},
        {"nwse-resize", "size_fdiag", "bottom_right_corner"},
        {"nesw-resize", "size_bdiag", "bottom_left_corner"},
        {"text", "xterm"},
    }};
    const std::size_t i = index_of(kind);
    base::error::check(i < NAMES.size(), "a known cursor shape");
    return NAMES[i];
}

Cursors::Cursors(xcb_connection_t* connection, const xcb_screen_t* screen) : connection_(connection) {
    // A null context is the failure state: get() then gives none for each shape.
    if (xcb_cursor_context_new(connection, const_cast<xcb_screen_t*>(screen), &context_) < 0) context_ = nullptr;
}

Cursors::~Cursors() {
    for (const xcb_cursor_t cursor : loaded_) {
        if (cursor != XCB_CURSOR_NONE) xcb_free_cursor(connection_, cursor);
    }
    if (context_ != nullptr) xcb_cursor_context_free(context_);
}

xcb_cursor_t Cursors::get(CursorKind kind) {
    const std::size_t i = index_of(kind);
    base::error::check(i < KINDS, "a known cursor shape");
    // A shape that failed keeps its zero entry and is not searched for again.
    if (tried_[i] || context_ == nullptr) return loaded_[i];
    tried_[i] = true;
    for (const char* name : names(kind)) {
        const xcb_cursor_t cursor = xcb_cursor_load_cursor(context_, name);
        if (cursor != XCB_CURSOR_NONE) {
            loaded_[i] = cursor;
            break;
        }
    }
    return loaded_[i];
}

}  // namespace velloquine_host_native::x11::cursors
