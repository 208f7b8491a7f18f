#include "velloquine_host_native/x11/top_level.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "velloquine_host_native_testing/xvfb.hpp"

namespace {

using velloquine_host_native::x11::top_level::find;

xcb_window_t child_of(xcb_connection_t* c, xcb_window_t parent) {
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    return window;
}

void mark_managed(xcb_connection_t* c, xcb_window_t window) {
    const char* name = "WM_STATE";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    ASSERT_NE(reply, nullptr);
    const std::uint32_t state[2] = {1, 0};  // NormalState, no icon window
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, reply->atom, reply->atom, 32, 2, state);
    std::free(reply);
}

// A host window framed by a window manager, with the editor two levels inside it:
// root > frame > host (WM_STATE) > panel > editor.
TEST(X11TopLevel, FindsTheNearestManagedAncestor) {
    XVFB_OR_SKIP(server);
    xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t frame = child_of(c, root);
    const xcb_window_t host = child_of(c, frame);
    const xcb_window_t panel = child_of(c, host);
    const xcb_window_t editor = child_of(c, panel);
    const xcb_window_t loose = child_of(c, root);
    xcb_flush(c);

    // No window manager yet: nobody has made the atom, so the editor stands for itself.
    EXPECT_EQ(find(c, editor), editor);

    mark_managed(c, host);
    xcb_flush(c);
    EXPECT_EQ(find(c, editor), host);
    EXPECT_EQ(find(c, panel), host);
    EXPECT_EQ(find(c, loose), loose) << "a top-level window without WM_STATE";
    EXPECT_EQ(find(c, 0x7fffffff), 0x7fffffffu) << "a window that does not exist";
    xcb_disconnect(c);
}

}  // namespace
