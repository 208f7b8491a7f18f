#pragma once
// The window's cursor shapes, each loaded once through xcb-cursor: the cursor theme's
// image, else the core cursor font's. A shape that loads under none of its names is the
// parent's cursor.

#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <array>
#include <cstddef>
#include <vector>

#include "velloquine_host_native/layer.hpp"

namespace velloquine_host_native::x11::cursors {

// The names tried for a shape, in order: the first that loads wins.
const std::vector<const char*>& names(layer::CursorKind kind);

class Cursors {
public:
    Cursors(xcb_connection_t* connection, const xcb_screen_t* screen);
    // Frees the cursors it loaded; the connection must still be open.
    ~Cursors();
    Cursors(const Cursors&) = delete;
    Cursors& operator=(const Cursors&) = delete;

    // The cursor for a shape, none (0) when it cannot be loaded.
    xcb_cursor_t get(layer::CursorKind kind);

private:
    static constexpr std::size_t KINDS = 8;
    xcb_connection_t* connection_;
    xcb_cursor_context_t* context_ = nullptr;
    std::array<xcb_cursor_t, KINDS> loaded_{};
    std::array<bool, KINDS> tried_{};
};

}  // namespace velloquine_host_native::x11::cursors
