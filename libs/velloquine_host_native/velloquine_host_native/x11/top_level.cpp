#include "velloquine_host_native/x11/top_level.hpp"

#include <cstdlib>
#include <cstring>

#include "velloquine_host_native/x11/atoms.hpp"

namespace velloquine_host_native::x11::top_level {

namespace {

bool has_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (reply == nullptr) return false;
    const bool present = reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return present;
}

}  // namespace

std::uint32_t find(xcb_connection_t* connection, xcb_window_t window) {
    // Without a window manager nobody has made the atom, and no window can carry it.
    const xcb_atom_t wm_state = atoms::intern(connection, "WM_STATE", true);
    if (wm_state == XCB_ATOM_NONE) return window;
    xcb_window_t current = window;
    // A window tree is shallow; the bound only guards against a server that misreports it.
    for (int depth = 0; depth < 64; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
        if (tree == nullptr) return window;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == XCB_WINDOW_NONE || parent == root) return window;
        if (has_property(connection, parent, wm_state)) return parent;
        current = parent;
    }
    return window;
}

}  // namespace velloquine_host_native::x11::top_level
