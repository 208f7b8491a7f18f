#pragma once
// The host's own window around the editor: dialogs belong to it, so the desktop keeps
// them above the host and moves them with it.

#include <xcb/xcb.h>

#include <cstdint>

namespace velloquine_host_native::x11::top_level {

// The nearest ancestor of `window` that the window manager manages (it carries WM_STATE),
// else `window` itself (no window manager, or a host window not yet mapped).
std::uint32_t find(xcb_connection_t* connection, xcb_window_t window);

}  // namespace velloquine_host_native::x11::top_level
