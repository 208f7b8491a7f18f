// The shell over the real window seam, in a private X server: the editor opens as an X11
// child of the host's window, runs on the host's fds or its timer, and leaves nothing
// behind when it closes.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "shell_product.hpp"
#include "velloquine_host_native_testing/xvfb.hpp"

namespace {

using namespace velloquine_clap;
using velloquine_clap_testing::ShellProduct;

// A plain 1120 x 570 editor with no pages.
inline const velloquine_core::layout::Layout SEAM_LAYOUT{{}, {}, {1120.0f, 570.0f}};
// No images: the faceplate is the fallback colour.
inline const velloquine_core::raster::RasterSpec SEAM_FACEPLATE{0, {}, {1120.0f, 570.0f}};

// The shell's test product without a window layer of its own: windows go through the seam.
struct SeamProduct {
    using Engine = ShellProduct::Engine;
    // Takes over the engine link and moves it into the new state, which has the 1120 x 570 layout
    // without pages and the shell's three parameters.
    static velloquine::editor::EditorState editor_state(std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
        return velloquine::editor::EditorState(SEAM_LAYOUT, velloquine_clap_testing::SHELL_PARAMS, {}, std::move(link));
    }
    // Copies the shell product's definition once, on the first call, and swaps in the plain
    // faceplate. The result is static because callers get a reference to it, and the faceplate
    // pointer stays good because SEAM_FACEPLATE is a namespace-scope object.
    static const velloquine::plugin_ui::PluginUi& definition() {
        static const velloquine::plugin_ui::PluginUi ui = [] {
            velloquine::plugin_ui::PluginUi made = ShellProduct::definition();
            made.faceplate = &SEAM_FACEPLATE;
            return made;
        }();
        return ui;
    }
};

// The host's top-level window, on the test's own connection.
struct HostWindow {
    // The closing sync matters: the plugin talks to the server on a different connection, and
    // requests on two connections have no order between them. Without the round trip the plugin
    // could name this window as a parent before the server has created it.
    explicit HostWindow(const std::string& display) {
        connection = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        id = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 1200, 700, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, id);
        sync();
    }
    // Closing the connection makes the server destroy the windows it created, so the host window
    // needs no destroy call of its own.
    ~HostWindow() { xcb_disconnect(connection); }
    // Asks for something that has a reply and waits for it. The server handles one connection's
    // requests in order, so once the reply is here the earlier ones have taken effect. The reply
    // is malloc'd by xcb, hence the free.
    void sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
    std::vector<xcb_window_t> children() {
        sync();
        std::vector<xcb_window_t> found;
        auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr);
        if (tree == nullptr) return found;
        // The child ids lie inside the reply itself, so they are copied into the vector before it
        // is freed.
        const xcb_window_t* c = xcb_query_tree_children(tree);
        found.assign(c, c + xcb_query_tree_children_length(tree));
        std::free(tree);
        return found;
    }
    // Asks the server, not the plugin, for the size. A window that no longer exists gives {0, 0},
    // which matches no size the tests wait for.
    std::pair<int, int> size_of(xcb_window_t window) {
        auto* g = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (g == nullptr) return {0, 0};
        const std::pair<int, int> size{g->width, g->height};
        std::free(g);
        return size;
    }
    // A pixel as 0xRRGGBB.
    std::uint32_t pixel(xcb_window_t window, int x, int y) {
        auto* image =
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                              static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
                                nullptr);
        // The failure value has its top byte set, so it can't equal a colour built below, which
        // fills just the low 24 bits.
        if (image == nullptr) return 0xffffffff;
        const std::uint8_t* p = xcb_get_image_data(image);
        // The image bytes come as blue, green, red: 0x202024 arrives as 24 20 20 and is put back
        // together with p[2] on top.
        const std::uint32_t rgb = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        std::free(image);
        return rgb;
    }
    xcb_connection_t* connection;
    xcb_window_t id;
};

// The placeholder faceplate's colour.
constexpr std::uint32_t FALLBACK_RGB = 0x202024;

struct Plugin {
    // DISPLAY is set for the whole process before the instance is initialised, so a display opened
    // by its default name is the private server. The host's extensions are bound before init as
    // well.
    explicit Plugin(const std::string& display, lumintrope_host::host::Offers offers = {}) : host(offers) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ref.bind_extensions();
        EXPECT_TRUE(clap.init());
    }
    std::size_t fds_watched() const { return host.watched_fds().size(); }
    // The host's records keep timers that were unregistered, with their flag cleared, so the live
    // ones have to be counted; the list's size would be too large.
    std::size_t live_timers() const {
        std::size_t n = 0;
        for (const auto& t : host.records().timers) n += t.registered ? 1 : 0;
        return n;
    }
    // Hands the shell a parent window id and answers whether it accepted it. gui_create has to
    // come first, as in each test here.
    bool open(xcb_window_t parent) {
        clap_glue::abi::Window window{};
        window.api = clap_glue::abi::WINDOW_API_X11;
        window.x11 = parent;
        return clap.gui_set_parent(window);
    }
    // Plays the host's loop: ready fds, then the timer, until `done` or a deadline.
    bool until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::vector<pollfd> p;
            // The list is rebuilt each round, since a callback may add or drop watches. Being a
            // copy, it also stays valid if on_fd changes the host's list during the loop below.
            for (const auto& w : host.watched_fds()) p.push_back({w.fd, POLLIN, 0});
            (void)::poll(p.data(), p.size(), 16);
            for (const pollfd& r : p) {
                if (r.revents != 0) clap.on_fd(r.fd, 1);
            }
            // Only a host that registered the timer fires it.
            if (live_timers() > 0) clap.on_timer(host.records().timers.back().id);
        }
        // One last look after the ten seconds, for a condition that came true during the final
        // round.
        return done();
    }

    // Declaration order is construction order: ref needs the host's raw pointer and clap needs
    // ref. Destruction runs backwards, so the instance goes while its host is still alive.
    lumintrope_host::host::Host host;
    clap_glue::host::HostRef ref{host.raw(), "org.example.seam"};
    clap::Clap<SeamProduct> clap{ref};
};

// Follows one editor through create, open, show, resize, rescale, reopen and destroy. Child
// windows are checked through the parent's own connection, fds and timers through the host's
// records.
TEST(Seam, TheEditorOpensAsAnX11ChildAndClosesWithoutATrace) {
    XVFB_OR_SKIP(server);
    HostWindow parent(server->display());
    Plugin plugin(server->display());
    ASSERT_TRUE(plugin.clap.gui_create("x11", false));
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(plugin.clap.gui_size(w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1120u, 570u));
    ASSERT_TRUE(plugin.open(parent.id));
    ASSERT_TRUE(plugin.clap.gui_show());
    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(parent.size_of(children[0]), std::make_pair(1120, 570));
    EXPECT_EQ(plugin.fds_watched(), 2u);  // the connection and the view timer
    EXPECT_EQ(plugin.live_timers(), 1u);

    // The host's zoom and scale reach the window.
    ASSERT_TRUE(plugin.clap.gui_set_size(1500, 800));
    // 1500 x 800 allows a zoom of about 1.34 by width and 1.40 by height; the window takes the
    // 1.25 step. 1120 x 1.25 is 1400, and 570 x 1.25 is 712.5, rounded to 713.
    EXPECT_TRUE(plugin.until([&] { return parent.size_of(children[0]) == std::make_pair(1400, 713); }));
    ASSERT_TRUE(plugin.clap.gui_set_scale(2.0));
    // Zoom and scale multiply: 1120 x 1.25 x 2 is 2800 and 570 x 1.25 x 2 is 1425. Doubling the
    // already rounded 713 would give 1426.
    EXPECT_TRUE(plugin.until([&] { return parent.size_of(children[0]) == std::make_pair(2800, 1425); }));

    // A second set_parent replaces the window: still one child, one timer.
    ASSERT_TRUE(plugin.open(parent.id));
    EXPECT_EQ(parent.children().size(), 1u);
    EXPECT_EQ(plugin.live_timers(), 1u);
    EXPECT_EQ(plugin.fds_watched(), 2u);

    plugin.clap.gui_destroy();
    // The query runs on the test's connection, so the server must have dealt with the window's
    // destruction by the time gui_destroy returns.
    EXPECT_TRUE(parent.children().empty());
    EXPECT_EQ(plugin.fds_watched(), 0u);
    EXPECT_EQ(plugin.live_timers(), 0u);
}

// Either tick source alone runs the editor; a window the host destroyed first closes quietly.
TEST(Seam, EitherTickSourceAloneRunsTheEditor) {
    XVFB_OR_SKIP(server);
    HostWindow parent(server->display());
    struct Case {
        const char* what;
        bool posix_fd;
        bool timer_support;
    };
    // Each case gets a fresh plugin, but both open under the same parent, so the first must have
    // left no child for the count of one below to hold in the second.
    for (const Case c : {Case{"fds only", true, false}, Case{"timer only", false, true}}) {
        lumintrope_host::host::Offers offers;
        offers.posix_fd = c.posix_fd;
        offers.timer_support = c.timer_support;
        Plugin plugin(server->display(), offers);
        ASSERT_TRUE(plugin.clap.gui_create("x11", false)) << c.what;
        ASSERT_TRUE(plugin.open(parent.id)) << c.what;
        ASSERT_EQ(parent.children().size(), 1u) << c.what;
        const xcb_window_t child = parent.children()[0];
        // Shown only once the window's expose is handled, by whichever source runs it.
        EXPECT_TRUE(plugin.until([&] { return parent.pixel(child, 600, 300) == FALLBACK_RGB; })) << c.what;
        ASSERT_TRUE(plugin.clap.gui_set_size(2240, 1140)) << c.what;
        EXPECT_TRUE(plugin.until([&] { return parent.size_of(child) == std::make_pair(2240, 1140); })) << c.what;
        // The host side destroys the child behind the plugin's back. The sync makes sure it is
        // really gone before the plugin is called again.
        xcb_destroy_window(parent.connection, child);
        parent.sync();
        EXPECT_TRUE(plugin.until([&] { return true; }));
        plugin.clap.gui_destroy();
        // The watches must be given back even though the window they served was already destroyed.
        EXPECT_EQ(plugin.fds_watched(), 0u) << c.what;
    }
}

// Two ways for an open to fail, each in its own scope so that the first plugin is gone before the
// second starts. Both must log exactly one error and leave no fd or timer behind.
TEST(Seam, AWindowThatCannotOpenLeavesNothingRegistered) {
    XVFB_OR_SKIP(server);
    HostWindow parent(server->display());
    {
        Plugin plugin(server->display());
        ASSERT_TRUE(plugin.clap.gui_create("x11", false));
        // This id was not made by the test, and the open is expected to fail on it.
        EXPECT_FALSE(plugin.open(0x7ffff0));
        EXPECT_EQ(plugin.host.logs(clap_glue::abi::LOG_ERROR), std::vector<std::string>{clap::NO_EDITOR_WINDOW});
        EXPECT_EQ(plugin.fds_watched(), 0u);
        EXPECT_EQ(plugin.live_timers(), 0u);
    }
    {
        lumintrope_host::host::Offers offers;
        // Here the parent is good, but the host turns down both fds and timers. An editor with no
        // tick source could never run, so the open fails and no child may remain under the parent.
        offers.grant_fds = false;
        offers.grant_timers = false;
        Plugin plugin(server->display(), offers);
        ASSERT_TRUE(plugin.clap.gui_create("x11", false));
        EXPECT_FALSE(plugin.open(parent.id));
        EXPECT_EQ(plugin.host.logs(clap_glue::abi::LOG_ERROR), std::vector<std::string>{clap::TICK_SOURCES_REFUSED});
        EXPECT_TRUE(parent.children().empty());
        EXPECT_EQ(plugin.fds_watched(), 0u);
        EXPECT_EQ(plugin.live_timers(), 0u);
    }
}

}  // namespace
