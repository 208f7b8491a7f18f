#include "velloquine_host_native/x11.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velloquine_core/draw.hpp"
#include "velloquine_host_native/present/x11.hpp"
#include "velloquine_host_native_testing/xvfb.hpp"

namespace {

namespace layer = velloquine_host_native::layer;
namespace x11 = velloquine_host_native::x11;
namespace px11 = velloquine_host_native::present::x11;
using velloquine_core::draw::Pixmap;
using velloquine_core::geom::PixelRect;
using velloquine_host_native_testing::Xvfb;

// Long enough for a loaded machine; nothing here is timed.
constexpr auto DEADLINE = std::chrono::seconds(10);

// The host's side of the fds: what it watches now, and whether it takes any.
struct Fds final : x11::FdWatch {
    bool refuse = false;
    std::vector<int> watched;
    std::size_t ever = 0;
    bool watch(int fd) override {
        if (refuse) return false;
        watched.push_back(fd);
        ++ever;
        return true;
    }
    void unwatch(int fd) override { std::erase(watched, fd); }
};

// A frame every pixel of which tells where it is, so a misplaced row shows.
void paint(Pixmap& pixmap, std::uint8_t salt) {
    auto bytes = pixmap.bytes();
    for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
        for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
            std::uint8_t* p = bytes.data() + (std::size_t{y} * pixmap.width() + x) * 4;
            p[0] = static_cast<std::uint8_t>(x + salt);
            p[1] = static_cast<std::uint8_t>(y * 3 + salt);
            p[2] = static_cast<std::uint8_t>((x ^ y) + salt);
            p[3] = 255;
        }
    }
}

// What the layer called back, and the frame the handler presents.
struct Log {
    int damages = 0;
    int redraws = 0;
    int timers = 0;
    std::vector<layer::WindowInfo> resizes;
    std::optional<std::string> present_error;
    std::vector<layer::NativeEvent> events;
};

class Handler final : public layer::Handler {
public:
    Handler(const layer::WindowContext& context, std::unique_ptr<velloquine_host_native::present::Presenter> presenter,
            std::unique_ptr<layer::Timer> timer, std::uint32_t width, std::uint32_t height, std::shared_ptr<Log> log)
        : context_(context),
          presenter(std::move(presenter)),
          timer_(std::move(timer)),
          buffer(*Pixmap::make(width, height)),
          log_(std::move(log)) {
        paint(buffer, 0);
    }

    base::result::Status on_redraw() override {
        ++log_->redraws;
        auto done = presenter->present(buffer, damage, full, false);
        if (done.ok()) {
            full = false;
            damage.clear();
        } else {
            log_->present_error = done.message();
        }
        return done;
    }
    void on_damage() override {
        ++log_->damages;
        full = true;
    }
    base::result::Status on_resize(const layer::WindowInfo& info) override {
        log_->resizes.push_back(info);
        return base::result::ok();
    }
    layer::EventAnswer on_event(const layer::NativeEvent& event) override {
        log_->events.push_back(event);
        const bool over = std::holds_alternative<layer::event::DragEntered>(event) ||
                          std::holds_alternative<layer::event::DragMoved>(event);
        return over ? layer::EventAnswer::AcceptDropCopy : layer::EventAnswer::Ignored;
    }
    void on_timer() override { ++log_->timers; }

    px11::Presenter& x11_presenter() { return dynamic_cast<px11::Presenter&>(*presenter); }

    layer::WindowContext context_;
    std::unique_ptr<velloquine_host_native::present::Presenter> presenter;
    std::unique_ptr<layer::Timer> timer_;
    Pixmap buffer;
    std::vector<PixelRect> damage;
    bool full = true;
    std::shared_ptr<Log> log_;
};

// The test's own connection: the host's top-level window the editor opens inside.
struct Host {
    explicit Host(const std::string& display) {
        connection = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        parent = xcb_generate_id(connection);
        const std::uint32_t values[] = {screen->black_pixel};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 800, 600, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(connection, parent);
        sync();
    }
    ~Host() { xcb_disconnect(connection); }

    void sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    std::vector<xcb_window_t> children() {
        std::vector<xcb_window_t> found;
        auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
        if (tree == nullptr) return found;
        const xcb_window_t* c = xcb_query_tree_children(tree);
        found.assign(c, c + xcb_query_tree_children_length(tree));
        std::free(tree);
        return found;
    }

    // The window's pixels as B, G, R with the fourth byte cleared.
    std::vector<std::uint8_t> pixels(xcb_window_t window, std::uint32_t width, std::uint32_t height) {
        sync();
        std::vector<std::uint8_t> out;
        auto* image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u),
            nullptr);
        if (image == nullptr) return out;
        const std::uint8_t* data = xcb_get_image_data(image);
        out.assign(data, data + xcb_get_image_data_length(image));
        std::free(image);
        for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 0;
        return out;
    }

    std::string property(xcb_window_t window, const char* name, xcb_atom_t known = XCB_ATOM_NONE) {
        xcb_atom_t atom = known;
        if (atom == XCB_ATOM_NONE) {
            auto* r = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr);
            atom = r->atom;
            std::free(r);
        }
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection;
    xcb_window_t parent;
};

std::vector<std::uint8_t> expected(const Pixmap& buffer) {
    std::vector<std::uint8_t> out(buffer.bytes().begin(), buffer.bytes().end());
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 0;
    return out;
}

// An editor window of the layer, opened with a handler that presents a painted frame.
struct Editor {
    Editor(const Xvfb& server, std::uint64_t parent, layer::WindowSettings settings = {"Editor", 300.0, 200.0, 1.0},
           x11::LayerOptions options = {}, bool own_fds = true) {
        fds = std::make_shared<Fds>();
        if (own_fds) options.fds = fds;
        options.display = server.display();
        x11::Layer x11_layer(options);
        opened = x11_layer.open(
            parent, settings,
            [&](const layer::WindowContext& context) -> base::result::Result<std::unique_ptr<layer::Handler>> {
                auto presenter = context.make_presenter();
                if (!presenter) return base::result::failure(presenter.message());
                auto timer = context.start_timer(16'000'000);
                if (!timer) return base::result::failure(timer.message());
                const std::uint32_t w = x11::device_pixels(settings.width, settings.scale);
                const std::uint32_t h = x11::device_pixels(settings.height, settings.scale);
                auto made = std::make_unique<Handler>(context, std::move(presenter).value(), std::move(timer).value(),
                                                      w, h, log);
                if (auto sized = made->presenter->resize(w, h); !sized) return base::result::failure(sized.message());
                handler = made.get();
                id = context.native_id();
                ctx.emplace(context);
                return std::unique_ptr<layer::Handler>(std::move(made));
            });
        if (opened) window = std::move(opened).value();
    }

    // Serves the window as a host would (its watched fds, else its timer) until `done`.
    bool until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + DEADLINE;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            if (fds->watched.empty()) {
                ::usleep(16'000);
                window->drain();
                continue;
            }
            std::vector<pollfd> p;
            for (const int fd : fds->watched) p.push_back({fd, POLLIN, 0});
            if (::poll(p.data(), p.size(), 16) <= 0) continue;
            for (const pollfd& r : p) {
                if (r.revents != 0) window->on_fd(r.fd, 1);
            }
        }
        return done();
    }

    std::shared_ptr<Fds> fds;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    base::result::Result<std::unique_ptr<layer::NativeWindow>> opened = base::result::failure("not opened");
    std::unique_ptr<layer::NativeWindow> window;
    Handler* handler = nullptr;
    std::optional<layer::WindowContext> ctx;
    xcb_window_t id = 0;
};

TEST(X11Layer, OpensAChildOfTheHostWindowAndClosesWithoutATrace) {
    XVFB_OR_SKIP(server);
    Host host(server->display());
    Editor editor(*server, host.parent, {"Lumen", 300.0, 200.5, 1.5});
    ASSERT_TRUE(editor.opened.ok()) << editor.opened.message();

    EXPECT_EQ(host.children(), std::vector<xcb_window_t>{editor.id});
    auto* geometry = xcb_get_geometry_reply(host.connection, xcb_get_geometry(host.connection, editor.id), nullptr);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->x, 0);
    EXPECT_EQ(geometry->y, 0);
    EXPECT_EQ(geometry->width, 450);   // 300 × 1.5
    EXPECT_EQ(geometry->height, 301);  // 200.5 × 1.5 = 300.75
    EXPECT_EQ(geometry->depth, 24);
    std::free(geometry);
    EXPECT_EQ(host.property(editor.id, nullptr, XCB_ATOM_WM_NAME), "Lumen");
    const std::string xembed = host.property(editor.id, "_XEMBED_INFO");
    ASSERT_EQ(xembed.size(), 8u);
    EXPECT_EQ(xembed, std::string("\0\0\0\0\1\0\0\0", 8));  // version 0, mapped
    auto* attributes = xcb_get_window_attributes_reply(host.connection,
                                                       xcb_get_window_attributes(host.connection, editor.id), nullptr);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
    EXPECT_NE(attributes->colormap, XCB_COLORMAP_NONE);
    std::free(attributes);
    // The connection's fd and the view timer's.
    EXPECT_EQ(editor.fds->watched.size(), 2u);

    const auto map_state = [&] {
        host.sync();
        auto* a = xcb_get_window_attributes_reply(host.connection,
                                                  xcb_get_window_attributes(host.connection, editor.id), nullptr);
        const std::uint8_t state = a != nullptr ? a->map_state : 255;
        std::free(a);
        return state;
    };
    // The editor's requests travel on its own connection: the server may answer the host
    // before it has read them, so the host looks until they have landed.
    const auto eventually = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + DEADLINE;
        while (!done() && std::chrono::steady_clock::now() < end) ::usleep(2'000);
        return done();
    };
    ASSERT_TRUE(editor.window->hide().ok());
    EXPECT_TRUE(eventually([&] { return map_state() == XCB_MAP_STATE_UNMAPPED; }));
    ASSERT_TRUE(editor.window->show().ok());
    EXPECT_TRUE(eventually([&] { return map_state() == XCB_MAP_STATE_VIEWABLE; }));

    editor.window.reset();
    EXPECT_TRUE(editor.fds->watched.empty());
    EXPECT_TRUE(eventually([&] {
        host.sync();
        return host.children().empty();
    }));
    // A context kept past the close asks for nothing.
    EXPECT_FALSE(editor.ctx->resize(10.0, 10.0, 1.0).ok());
    editor.ctx->request_redraw();
}

TEST(X11Layer, TheViewTimerFiresThroughTheWatchedFd) {
    XVFB_OR_SKIP(server);
    Host host(server->display());
    Editor editor(*server, host.parent);
    ASSERT_TRUE(editor.opened.ok()) << editor.opened.message();
    EXPECT_TRUE(editor.until([&] { return editor.log->timers >= 3; }));
}

// Pixels presented read back equal, through each path; damage sends only its rectangles.
TEST(X11Presenter, PixelsReadBackAsPresented) {
    XVFB_OR_SKIP(server);
    struct Case {
        const char* what;
        bool shm;
        std::size_t max_request_bytes;
        bool uses_shm;
        bool banded;
    };
    const Case cases[] = {
        {"MIT-SHM", true, px11::BAND_BYTES, true, false},
        {"PutImage", false, std::numeric_limits<std::size_t>::max(), false, false},
        {"PutImage in bands", false, 40'000, false, true},
    };
    // One host for all: a server whose last client leaves resets, refusing connections meanwhile.
    Host host(server->display());
    for (const Case& c : cases) {
        x11::LayerOptions options;
        options.present = {c.shm, c.max_request_bytes};
        Editor editor(*server, host.parent, {"Editor", 301.0, 203.0, 1.0}, options);
        ASSERT_EQ(host.children().size(), 1u) << c.what;  // the last one closed
        ASSERT_TRUE(editor.opened.ok()) << c.what << ": " << editor.opened.message();
        Handler& h = *editor.handler;
        EXPECT_EQ(h.x11_presenter().uses_shm(), c.uses_shm) << c.what;

        // The window was mapped after the first frame: its expose brings the whole frame.
        ASSERT_TRUE(editor.until([&] { return editor.log->damages > 0 && !h.full; })) << c.what;
        if (c.banded) {
            EXPECT_GT(h.x11_presenter().last_requests(), 1u) << c.what;
        }
        EXPECT_EQ(host.pixels(editor.id, 301, 203), expected(h.buffer)) << c.what;

        // A new frame with damage in two places: only those go out.
        Pixmap before = std::move(*Pixmap::make(301, 203));
        std::copy(h.buffer.bytes().begin(), h.buffer.bytes().end(), before.bytes().begin());
        paint(h.buffer, 77);
        h.damage = {{10, 20, 50, 30}, {290, 190, 40, 40}};  // the second reaches past the edge
        h.context_.request_redraw();
        const int redraws = editor.log->redraws;
        ASSERT_TRUE(editor.until([&] { return editor.log->redraws > redraws; })) << c.what;
        EXPECT_FALSE(editor.log->present_error) << c.what;
        std::vector<std::uint8_t> want = expected(before);
        const std::vector<std::uint8_t> now = expected(h.buffer);
        for (const PixelRect& r : {PixelRect{10, 20, 50, 30}, PixelRect{290, 190, 11, 13}}) {
            for (std::uint32_t y = 0; y < r.h; ++y) {
                const std::size_t at = ((std::size_t(r.y) + y) * 301 + std::size_t(r.x)) * 4;
                std::copy_n(now.begin() + static_cast<std::ptrdiff_t>(at), r.w * 4,
                            want.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        EXPECT_EQ(host.pixels(editor.id, 301, 203), want) << c.what;
    }
}

TEST(X11Layer, ExposeConfigureAndResizeNotices) {
    XVFB_OR_SKIP(server);
    Host host(server->display());
    Editor editor(*server, host.parent, {"Editor", 200.0, 100.0, 2.0});
    ASSERT_TRUE(editor.opened.ok()) << editor.opened.message();
    Log& log = *editor.log;
    ASSERT_TRUE(editor.until([&] { return log.damages > 0 && log.redraws > 0; }));

    // Lost pixels: a damage notice, then one redraw once the batch is handled.
    const int damages = log.damages;
    const int redraws = log.redraws;
    ASSERT_TRUE(editor.window->hide().ok());
    ASSERT_TRUE(editor.window->show().ok());
    ASSERT_TRUE(editor.until([&] { return log.damages > damages && log.redraws > redraws; }));

    // A resize the window asks for reports at once, even at the same device size, and its
    // ConfigureNotify is not reported again.
    ASSERT_TRUE(editor.ctx->resize(250.0, 100.0, 2.0).ok());
    ASSERT_TRUE(editor.ctx->resize(250.0, 100.0, 2.0).ok());
    EXPECT_EQ(log.resizes, (std::vector<layer::WindowInfo>{{250.0, 100.0, 2.0}, {250.0, 100.0, 2.0}}));
    // The host resizes our window: that is a notice in logical pixels.
    const std::uint32_t size[] = {300, 120};
    xcb_configure_window(host.connection, editor.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    host.sync();
    ASSERT_TRUE(editor.until([&] { return log.resizes.size() == 3; }));
    EXPECT_EQ(log.resizes.back(), (layer::WindowInfo{150.0, 60.0, 2.0}));
    auto* geometry = xcb_get_geometry_reply(host.connection, xcb_get_geometry(host.connection, editor.id), nullptr);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->width, 300);
    std::free(geometry);
}

// Without a watch, or with one that takes nothing, the host timer's drain runs the window.
TEST(X11Layer, WithoutWatchedFdsTheHostTimerDrivesIt) {
    XVFB_OR_SKIP(server);
    Host host(server->display());
    for (const bool refuse : {false, true}) {
        x11::LayerOptions options;
        auto fds = std::make_shared<Fds>();
        fds->refuse = refuse;
        if (refuse)
            options.fds = fds;
        else
            options.fds = nullptr;
        Editor editor(*server, host.parent, {"Editor", 64.0, 48.0, 1.0}, options, false);
        ASSERT_TRUE(editor.opened.ok()) << editor.opened.message();
        EXPECT_TRUE(fds->watched.empty());
        ASSERT_TRUE(editor.until([&] { return editor.log->damages > 0 && !editor.handler->full; })) << refuse;
        EXPECT_EQ(host.pixels(editor.id, 64, 48), expected(editor.handler->buffer)) << refuse;
    }
}

// The host destroyed its window, ours inside it: nothing is sent for it any more, and
// closing is quiet.
TEST(X11Layer, AWindowDestroyedUnderUsClosesQuietly) {
    XVFB_OR_SKIP(server);
    Host host(server->display());
    Editor editor(*server, host.parent);
    ASSERT_TRUE(editor.opened.ok()) << editor.opened.message();
    xcb_destroy_window(host.connection, host.parent);
    host.sync();
    // Redraws keep coming from the timer; none reaches the server or fails.
    editor.handler->full = true;
    editor.ctx->request_redraw();
    const int timers = editor.log->timers;
    ASSERT_TRUE(editor.until([&] { return editor.log->timers > timers + 2; }));
    EXPECT_FALSE(editor.log->present_error);
    ASSERT_TRUE(editor.window->show().ok());
    EXPECT_EQ(editor.fds->watched.size(), 2u);
    editor.window.reset();
    EXPECT_TRUE(editor.fds->watched.empty());
}

// The server goes away under an open window: both fds are unwatched at the first sign
// and the window stops, so the host's loop does not spin on a dead connection.
TEST(X11Layer, ALostServerStopsTheWindow) {
    XVFB_OR_SKIP(server);
    // In a child process, so a signal from the broken connection would fail the test
    // rather than end the run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        {
            Host host(server->display());
            Editor editor(*server, host.parent);
            if (!editor.opened.ok()) ::_exit(10);
            if (!editor.until([&] { return editor.log->timers > 0; })) ::_exit(11);
            ::kill(server->pid(), SIGKILL);
            // Once the server is gone, the window still sends before it learns of it.
            pollfd hup{editor.fds->watched.back(), POLLIN, 0};  // the connection's
            if (::poll(&hup, 1, 10'000) != 1) ::_exit(14);
            editor.handler->full = true;
            editor.ctx->request_redraw();
            (void)editor.ctx->resize(310.0, 200.0, 1.0);
            // The host reports what it watches until the window gives the fds back.
            std::size_t reports = 0;
            const std::vector<int> fds = editor.fds->watched;
            if (!editor.until([&] {
                    reports += editor.fds->watched.size();
                    return editor.fds->watched.empty();
                })) {
                ::_exit(12);
            }
            editor.window->drain();
            for (const int fd : fds) editor.window->on_fd(fd, 1 | 4);
            editor.window.reset();
            code = reports > 0 ? 0 : 13;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(X11Layer, OpeningFailuresAreNamed) {
    XVFB_OR_SKIP(server);
    Host host(server->display());
    Editor unknown(*server, 0x7ffff0);
    ASSERT_FALSE(unknown.opened.ok());
    EXPECT_EQ(unknown.opened.message(), "could not create the editor window (X error 3)");
    EXPECT_TRUE(unknown.fds->watched.empty());
    EXPECT_EQ(unknown.fds->ever, 0u);

    x11::LayerOptions options;
    options.display = ":4095";
    x11::Layer nowhere(options);
    auto none = nowhere.open(host.parent, {"Editor", 10.0, 10.0, 1.0},
                             [](const layer::WindowContext&) -> base::result::Result<std::unique_ptr<layer::Handler>> {
                                 return base::result::failure("the builder ran");
                             });
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), x11::NO_SERVER);

    // A builder's failure closes the new window again, fds given back.
    Editor other(*server, host.parent, {"Editor", 0.0, 10.0, 1.0});
    x11::Layer plain({other.fds, server->display(), {}});
    auto failed =
        plain.open(host.parent, {"Editor", 10.0, 10.0, 1.0},
                   [](const layer::WindowContext& context) -> base::result::Result<std::unique_ptr<layer::Handler>> {
                       auto timer = context.start_timer(16'000'000);
                       return base::result::failure("no editor today");
                   });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "no editor today");
    host.sync();
    EXPECT_EQ(host.children().size(), 1u);  // only `other`'s own window
    EXPECT_EQ(other.fds->watched.size(), 2u);
}

// ---- drops ----------------------------------------------------------------------------

// The test as the source of a drag, on the host's connection: it sends the protocol's
// messages to the editor window and answers its data request the way a test case says.
struct DragSource {
    enum class Answer { UriList, Incr, Nothing };

    explicit DragSource(Host& host) : host(host), c(host.connection) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, 0, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          0, nullptr);
        host.sync();
    }
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }
    void send(xcb_window_t target, const char* type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3 = 0,
              std::uint32_t d4 = 0) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = target;
        m.type = atom(type);
        m.data.data32[0] = window;
        m.data.data32[1] = d1;
        m.data.data32[2] = d2;
        m.data.data32[3] = d3;
        m.data.data32[4] = d4;
        xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        host.sync();
    }
    // Enters with one offered type, or with more than three listed in XdndTypeList.
    void enter(xcb_window_t target, const std::vector<const char*>& types) {
        xcb_set_selection_owner(c, window, atom("XdndSelection"), XCB_CURRENT_TIME);
        if (types.size() <= 3) {
            std::uint32_t t[3] = {0, 0, 0};
            for (std::size_t i = 0; i < types.size(); ++i) t[i] = atom(types[i]);
            send(target, "XdndEnter", 5u << 24, t[0], t[1], t[2]);
            return;
        }
        std::vector<xcb_atom_t> list;
        for (const char* t : types) list.push_back(atom(t));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(list.size()), list.data());
        send(target, "XdndEnter", (5u << 24) | 1u, list[0], list[1], list[2]);
    }
    void position(xcb_window_t target, std::uint16_t x, std::uint16_t y) {
        send(target, "XdndPosition", 0, (std::uint32_t{x} << 16) | y, XCB_CURRENT_TIME, atom("XdndActionCopy"));
    }
    // Takes what came: the target's status and finished messages, and its data request,
    // answered as `answer` says.
    void serve() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const std::uint8_t type = e->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (m->type == atom("XdndStatus")) statuses.push_back(m->data.data32[1] & 1u);
                if (m->type == atom("XdndFinished")) finished.push_back(m->data.data32[1] & 1u);
            } else if (type == XCB_SELECTION_REQUEST && answer != Answer::Nothing) {
                const auto* r = reinterpret_cast<const xcb_selection_request_event_t*>(e);
                if (answer == Answer::UriList) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, r->target, 8,
                                        static_cast<std::uint32_t>(list.size()), list.data());
                } else {
                    const std::uint32_t size = 1 << 20;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, atom("INCR"), 32, 1,
                                        &size);
                }
                xcb_selection_notify_event_t n{};
                n.response_type = XCB_SELECTION_NOTIFY;
                n.requestor = r->requestor;
                n.selection = r->selection;
                n.target = r->target;
                n.property = r->property;
                n.time = r->time;
                xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
                xcb_flush(c);
            }
            std::free(e);
        }
    }

    Host& host;
    xcb_connection_t* c;
    xcb_window_t window = 0;
    Answer answer = Answer::UriList;
    std::string list;
    std::vector<bool> statuses;
    std::vector<bool> finished;
};

// A drag over the window arrives at its position inside the window and is accepted only
// while it offers a uri-list; a drop gives its local files in order at the last position
// and is finished as accepted. A source leaving, one answering in increments and one
// never answering each leave the window with the drag gone and nothing dropped.
TEST(X11Drops, DragsOverTheWindowAndWhatEndsThem) {
    XVFB_OR_SKIP(server);
    Host host(server->display());
    const std::uint32_t at[] = {100, 50};
    xcb_configure_window(host.connection, host.parent, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    Editor editor(*server, host.parent);
    ASSERT_TRUE(editor.opened.ok()) << editor.opened.message();
    const std::string aware = host.property(editor.id, "XdndAware");
    ASSERT_EQ(aware.size(), 4u);
    EXPECT_EQ(aware[0], 5);
    DragSource source(host);
    auto& events = editor.log->events;
    const auto served_until = [&](const std::function<bool()>& done) {
        return editor.until([&] {
            source.serve();
            return done();
        });
    };

    // Text only, listed beyond three types: refused at every move.
    source.enter(editor.id, {"text/plain", "UTF8_STRING", "STRING", "TEXT"});
    source.position(editor.id, 150, 80);
    ASSERT_TRUE(served_until([&] { return source.statuses.size() == 1; }));
    EXPECT_FALSE(source.statuses[0]);
    ASSERT_EQ(events.size(), 1u);
    const auto* entered = std::get_if<layer::event::DragEntered>(&events[0]);
    ASSERT_NE(entered, nullptr);
    EXPECT_EQ(entered->x, 50.0);
    EXPECT_EQ(entered->y, 30.0);
    EXPECT_TRUE(std::holds_alternative<layer::event::OtherData>(entered->data));
    source.send(editor.id, "XdndLeave", 0, 0);
    ASSERT_TRUE(served_until([&] { return events.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<layer::event::DragLeft>(events[1]));

    // Files: accepted, moved, dropped.
    events.clear();
    source.statuses.clear();
    source.list = "file:///p/one.preset\r\n# a comment\r\nfile://localhost/p/two%20b.preset\r\n";
    source.enter(editor.id, {"text/uri-list"});
    source.position(editor.id, 150, 80);
    source.position(editor.id, 170, 95);
    ASSERT_TRUE(served_until([&] { return source.statuses.size() == 2; }));
    EXPECT_EQ(source.statuses, (std::vector<bool>{true, true}));
    source.send(editor.id, "XdndDrop", 0, XCB_CURRENT_TIME);
    ASSERT_TRUE(served_until([&] { return source.finished.size() == 1; }));
    EXPECT_TRUE(source.finished[0]);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<layer::event::DragEntered>(events[0]));
    const auto* moved = std::get_if<layer::event::DragMoved>(&events[1]);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->x, 70.0);
    EXPECT_EQ(moved->y, 45.0);
    const auto* dropped = std::get_if<layer::event::DragDropped>(&events[2]);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->x, 70.0);
    EXPECT_EQ(dropped->y, 45.0);
    const auto* files = std::get_if<layer::event::FilePaths>(&dropped->data);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->paths, (std::vector<std::string>{"/p/one.preset", "/p/two b.preset"}));

    // An incremental transfer, then a source that never answers: both refused.
    for (const auto answer : {DragSource::Answer::Incr, DragSource::Answer::Nothing}) {
        events.clear();
        source.finished.clear();
        source.answer = answer;
        source.enter(editor.id, {"text/uri-list"});
        source.position(editor.id, 150, 80);
        source.send(editor.id, "XdndDrop", 0, XCB_CURRENT_TIME);
        ASSERT_TRUE(served_until([&] { return source.finished.size() == 1; }));
        EXPECT_FALSE(source.finished[0]);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<layer::event::DragLeft>(events[1]));
    }
}

// The layer offers the clipboard and file dialogs; dialogs belong to the nearest managed
// ancestor, and without a window manager to the editor's own window.
TEST(X11Layer, OffersTheClipboardAndDialogsOverTheEditor) {
    XVFB_OR_SKIP(xvfb);
    Host host(xvfb->display());
    Editor editor(*xvfb, host.parent);
    ASSERT_TRUE(editor.window) << editor.opened.message();
    layer::Services services = editor.ctx->services();
    EXPECT_NE(services.clipboard, nullptr);
    EXPECT_EQ(services.dialog_parent, std::optional<std::uint64_t>(editor.id));
    editor.window.reset();
    services = editor.ctx->services();
    EXPECT_EQ(services.clipboard, nullptr) << "nothing once the window closed";
    EXPECT_FALSE(services.dialog_parent.has_value());
}

}  // namespace
