#include "velloquine_clap/x11.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "shell_product.hpp"
#include "velloquine_host_native_testing/xvfb.hpp"

namespace {

using velloquine_clap::x11::desktop_scale;
using velloquine_clap::x11::dpi_scale;

TEST(DpiScale, SnapsTheDesktopsDpiToTheNearestScaleATieToTheSmaller) {
    const struct {
        std::string_view resources;
        double scale;
    } cases[] = {
        {"Xft.dpi:\t96", 1.0},
        {"Xft.dpi:\t144", 1.5},
        {"Xft.dpi:\t192", 2.0},
        {"Xft.dpi:\t120", 1.0},  // 1.25: halfway, the smaller
        {"Xft.dpi:\t168", 1.5},  // 1.75: halfway, the smaller
        {"Xft.dpi:\t48", 1.0},
        {"Xft.dpi:\t400", 2.0},
        {"Xft.dpi:\t0", 1.0},
        {"Xft.dpi:\tx", 1.0},
        {"Xft.dpi:\t-192", 1.0},
        {"Xft.dpi:\t192x", 1.0},
        {"Xft.dpi:\tnan", 1.0},
        {"Xft.dpi:\tinf", 1.0},
        {"Xft.dpi:", 1.0},
        {"", 1.0},
        {"Xft.antialias:\t1\nXft.hinting:\t1\n", 1.0},
        // Among other resources, in any place, with the blanks a resource file allows.
        {"Xft.antialias:\t1\nXft.dpi:  144 \r\nXft.hinting:\t1\n", 1.5},
        {"Xcursor.size:\t48\nXft.dpi:\t192\n", 2.0},
        {"Xft.dpi:\t142.5", 1.5},
        // Only a line that starts with the name counts.
        {"xterm*Xft.dpi:\t192\n", 1.0},
        {"!Xft.dpi:\t192\n", 1.0},
    };
    for (const auto& c : cases) EXPECT_EQ(dpi_scale(c.resources), c.scale) << '"' << c.resources << '"';
}

// A desktop's settings daemon: it sets (or with an empty text removes) the root window's
// resources and stays connected, as the server resets them when its last client goes.
class Desktop {
public:
    explicit Desktop(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~Desktop() { xcb_disconnect(c_); }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool connected() const { return xcb_connection_has_error(c_) == 0; }
    void set_resources(const std::string& text) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        if (text.empty()) {
            xcb_delete_property(c_, root, XCB_ATOM_RESOURCE_MANAGER);
        } else {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(text.size()), text.data());
        }
        // A round trip: the change is made before another client reads it.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
};

TEST(DesktopScale, IsReadFromTheRootWindowsResources) {
    XVFB_OR_SKIP(server);
    const struct {
        const char* resources;
        double scale;
    } cases[] = {
        {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0},
        {"Xft.dpi:\t144\n", 1.5},
        {"Xft.hinting:\t1\n", 1.0},
        {"", 1.0},  // no property at all
    };
    Desktop desktop(server->display());
    ASSERT_TRUE(desktop.connected());
    for (const auto& c : cases) {
        desktop.set_resources(c.resources);
        ::setenv("DISPLAY", server->display().c_str(), 1);
        EXPECT_EQ(desktop_scale(), c.scale) << c.resources;
        ::unsetenv("DISPLAY");
    }
    EXPECT_EQ(desktop_scale(), 1.0);  // no display
}

TEST(DesktopScale, TheShellSizesTheEditorAtTheDesktopsScaleUntilTheHostSetsOne) {
    XVFB_OR_SKIP(server);
    Desktop desktop(server->display());
    ASSERT_TRUE(desktop.connected());
    desktop.set_resources("Xft.dpi:\t192\n");
    velloquine_clap_testing::Shell shell;
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ASSERT_TRUE(shell.clap.gui_create("x11", false));
    ::unsetenv("DISPLAY");
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(shell.clap.gui_size(w, h));
    EXPECT_EQ(w, 2240u);
    EXPECT_EQ(h, 1140u);
    // Read once: a second create keeps what the first read, and the host's scale wins.
    desktop.set_resources("Xft.dpi:\t96\n");
    ASSERT_TRUE(shell.clap.gui_create("x11", false));
    EXPECT_EQ(shell.clap.main_thread().scale, 2.0);
    ASSERT_TRUE(shell.clap.gui_set_scale(1.0));
    ASSERT_TRUE(shell.clap.gui_size(w, h));
    EXPECT_EQ(w, 1120u);
    EXPECT_EQ(h, 570u);
}

}  // namespace
