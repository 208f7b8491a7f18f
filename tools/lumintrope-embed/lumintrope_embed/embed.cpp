/*
 * Hosts a plug-in's editor in an X window: start loads the library, creates the session and makes
 * an unmapped top window, and open has the plug-in build its editor inside a holder window within
 * that frame. Work then happens in serve_until, which drains X events, runs timers and polls fds;
 * user_resize and drop call it in short slices until the answer they wait for has come. top_now_
 * and asked_ let drain_events tell the host's own resizes from the user's. Once x_lost_ is set,
 * serve_until skips its X steps but still serves timers and plug-in fds.
 */
#include "lumintrope_embed/embed.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace lumintrope_embed::embed {

namespace abi = clap_glue::abi;
using base::result::failure;
using Clock = std::chrono::steady_clock;

namespace {

// The host's frame: a dark grey that no editor pixel is mistaken for in a screenshot.
constexpr std::uint32_t FRAME_COLOUR = 0x2a2d33;

// Long enough for a loaded machine to answer a resize.
constexpr auto RESIZE_DEADLINE = std::chrono::seconds(10);
// Covers both waits of one drop together: a status that takes 4 s leaves 6 s for the finished
// message.
constexpr auto DROP_DEADLINE = std::chrono::seconds(10);

// Taken from the steady clock, so setting the system time does not disturb the plug-in's timers.
std::uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

xcb_atom_t intern(xcb_connection_t* conn, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The plug-in's last error, for a refusal's message.
std::string last_error(const lumintrope_host::host::Host& host) {
    const auto errors = host.logs(abi::LOG_ERROR);
    return errors.empty() ? std::string("nothing logged") : errors.back();
}

}  // namespace

// A failure at any step drops the half-built Embedder, so its destructor must cope with whatever
// has been set up by then.
base::result::Result<std::unique_ptr<Embedder>> Embedder::start(const Options& options) {
    std::unique_ptr<Embedder> e(new Embedder());
    e->options_ = options;

    auto lib = lumintrope_host::library::PluginLibrary::open(options.clap_path);
    if (!lib.ok()) return failure(lib.message());
    e->library_ = std::move(lib.value());
    if (auto init = e->library_->init(); !init.ok()) return failure(init.message());
    std::string id = options.plugin_id;
    // Without an id the factory's plug-in at index 0 is taken.
    if (id.empty()) {
        const abi::PluginFactory* factory = e->library_->plugin_factory();
        if (factory == nullptr || factory->get_plugin_count == nullptr || factory->get_plugin_count(factory) == 0)
            return failure("the library offers no plug-in");
        const abi::PluginDescriptor* first = factory->get_plugin_descriptor(factory, 0);
        if (first == nullptr || first->id == nullptr) return failure("the library's first plug-in has no id");
        id = first->id;
    }

    lumintrope_host::host::Offers offers;
    offers.timer_support = options.offer_timer;
    offers.grant_timers = options.grant_timer;
    offers.posix_fd = options.offer_fds;
    offers.grant_fds = options.grant_fds;
    e->host_ = std::make_unique<lumintrope_host::host::Host>(offers);
    e->host_->set_echo_logs(true);
    auto session = lumintrope_host::session::Session::create(*e->library_, *e->host_, id);
    if (!session.ok()) return failure(session.message());
    e->session_ = std::move(session.value());
    const abi::Plugin* p = e->session_->plugin();
    e->gui_ = static_cast<const abi::PluginGui*>(p->get_extension(p, abi::EXT_GUI));
    e->timer_ = static_cast<const abi::PluginTimerSupport*>(p->get_extension(p, abi::EXT_TIMER_SUPPORT));
    e->fd_support_ = static_cast<const abi::PluginPosixFdSupport*>(p->get_extension(p, abi::EXT_POSIX_FD_SUPPORT));
    if (e->gui_ == nullptr) return failure("the plug-in has no gui extension");

    // xcb_connect hands back a connection object even when it fails; it still has to be
    // disconnected, which the destructor does.
    e->conn_ = xcb_connect(options.display.empty() ? nullptr : options.display.c_str(), nullptr);
    if (xcb_connection_has_error(e->conn_) != 0) return failure("cannot connect to the X server");
    const xcb_setup_t* setup = xcb_get_setup(e->conn_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    e->root_ = screen->root;

    e->top_ = xcb_generate_id(e->conn_);
    // Keys too: the host's own keys are those the editor leaves to it.
    const std::uint32_t top_values[] = {
        FRAME_COLOUR, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
    // The editor's size is not known yet, so the frame goes round a single pixel. The window stays
    // unmapped until open has fitted it.
    xcb_create_window(e->conn_, XCB_COPY_FROM_PARENT, e->top_, e->root_, 0, 0, 2 * FRAME + 1, 2 * FRAME + 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      top_values);
    const std::string_view title = "lumintrope-embed";
    xcb_change_property(e->conn_, XCB_PROP_MODE_REPLACE, e->top_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    e->wm_protocols_ = intern(e->conn_, "WM_PROTOCOLS");
    e->wm_delete_ = intern(e->conn_, "WM_DELETE_WINDOW");
    // With this property set, a window manager's close button sends a client message instead of
    // cutting the connection; drain_events picks it up.
    if (e->wm_protocols_ != XCB_ATOM_NONE && e->wm_delete_ != XCB_ATOM_NONE) {
        xcb_change_property(e->conn_, XCB_PROP_MODE_REPLACE, e->top_, e->wm_protocols_, XCB_ATOM_ATOM, 32, 1,
                            &e->wm_delete_);
    }
    e->top_now_ = {2 * FRAME + 1, 2 * FRAME + 1};
    xcb_flush(e->conn_);
    if (xcb_connection_has_error(e->conn_) != 0) return failure("the X server closed the connection");
    return e;
}

// The editor goes first, while its session and parent window still exist. The drag source destroys
// a window over conn_, so it must go before the disconnect. After a loss no more requests are
// sent, but the connection object is still released.
Embedder::~Embedder() {
    close();
    session_.reset();
    drag_.reset();
    if (conn_ != nullptr) {
        if (!x_lost_ && xcb_connection_has_error(conn_) == 0) {
            if (top_ != 0) xcb_destroy_window(conn_, top_);
            xcb_flush(conn_);
        }
        xcb_disconnect(conn_);
    }
}

// Brings the holder to the editor's size and the top window to that size plus the frame on both
// sides. A zero becomes 1, since X refuses windows without width or height.
void Embedder::fit(Size size) {
    if (x_lost_) return;
    const std::uint32_t w = std::max<std::uint32_t>(size.width, 1);
    const std::uint32_t h = std::max<std::uint32_t>(size.height, 1);
    if (holder_ != 0) {
        const std::uint32_t holder_values[] = {w, h};
        xcb_configure_window(conn_, holder_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, holder_values);
    }
    // The server sends no notice for a size the window has already.
    const Size top{w + 2 * FRAME, h + 2 * FRAME};
    if (top != top_now_) {
        // Noted before the request, so that the notice it causes is known as the host's own. An
        // entry for an unchanged size would get no notice and stay behind, and a later user resize
        // to that size would be mistaken for it.
        asked_.push_back(top);
        top_now_ = top;
        const std::uint32_t top_values[] = {top.width, top.height};
        xcb_configure_window(conn_, top_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, top_values);
    }
    xcb_flush(conn_);
}

// Can be called again: an editor still created, a live holder and a mapped top window are each
// reused. If a step after create fails, created_ stays set, so the next open goes on without a
// second create and close still destroys the editor.
base::result::Status Embedder::open(std::optional<std::uint64_t> parent) {
    if (x_lost_) return failure("the X server is gone");
    if (!created_) {
        if (!gui_->create(plugin(), abi::WINDOW_API_X11, false))
            return failure("create refused: " + last_error(*host_));
        created_ = true;
    }
    // The scale is set before the size is read, because the size depends on it.
    if (options_.scale && !gui_->set_scale(plugin(), *options_.scale))
        return failure("set_scale refused: " + last_error(*host_));
    Size size;
    if (!gui_->get_size(plugin(), &size.width, &size.height)) return failure("get_size refused");
    size_ = size;
    // True on the first open and after destroy_holder. The holder starts at one pixel and fit
    // gives it its size.
    if (holder_ == 0) {
        holder_ = xcb_generate_id(conn_);
        const std::uint32_t values[] = {FRAME_COLOUR};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, holder_, top_, FRAME, FRAME, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(conn_, holder_);
    }
    fit(size_);
    if (!mapped_) {
        xcb_map_window(conn_, top_);
        mapped_ = true;
    }
    // Sends the windows to the server before the plug-in gets the id, since it may use a
    // connection of its own, on which requests still buffered here would be unknown.
    xcb_flush(conn_);

    abi::Window window{};
    window.api = abi::WINDOW_API_X11;
    // A caller's own parent replaces the holder for the plug-in only; editor_window goes on
    // looking below the holder.
    window.x11 = parent ? *parent : holder_;
    if (!gui_->set_parent(plugin(), &window)) return failure("set_parent refused: " + last_error(*host_));
    gui_->show(plugin());
    open_ = true;
    return base::result::ok();
}

// Calls destroy once for a create, however often it is called. The top window and the holder stay
// for the next open.
void Embedder::close() {
    if (!created_) return;
    gui_->destroy(plugin());
    created_ = false;
    open_ = false;
}

bool Embedder::hide() { return open_ && gui_->hide(plugin()); }
bool Embedder::show() { return open_ && gui_->show(plugin()); }

// Asks for created_ rather than open_, so it also works on an editor whose open stopped after
// create.
bool Embedder::set_parent_again() {
    if (!created_ || holder_ == 0) return false;
    abi::Window window{};
    window.api = abi::WINDOW_API_X11;
    window.x11 = holder_;
    return gui_->set_parent(plugin(), &window);
}

// The server destroys the windows inside the holder along with it, and the plug-in is not told.
// created_ is left alone, so a later open makes a new holder and gives it to the same editor.
void Embedder::destroy_holder() {
    if (holder_ == 0 || x_lost_) return;
    xcb_destroy_window(conn_, holder_);
    xcb_flush(conn_);
    holder_ = 0;
}

base::result::Result<Size> Embedder::set_scale(double scale) {
    if (!created_) return failure("no editor is open");
    if (!gui_->set_scale(plugin(), scale)) return failure("set_scale refused");
    Size size;
    if (!gui_->get_size(plugin(), &size.width, &size.height)) return failure("get_size refused");
    size_ = size;
    fit(size_);
    return size_;
}

// Takes the editor's size and resizes the top window as a user would. Unlike fit it adds nothing
// to asked_, so drain_events passes the notice to on_user_resize.
base::result::Result<Size> Embedder::user_resize(std::uint32_t w, std::uint32_t h) {
    if (x_lost_) return failure("the X server is gone");
    const Size wanted{std::max<std::uint32_t>(w, 1) + 2 * FRAME, std::max<std::uint32_t>(h, 1) + 2 * FRAME};
    // An unchanged size brings no notice to wait for, so the handler is run directly.
    if (wanted == top_now_) {
        on_user_resize(wanted.width, wanted.height);
        return size_;
    }
    const int before = resize_notices_;
    top_now_ = wanted;
    const std::uint32_t values[] = {wanted.width, wanted.height};
    xcb_configure_window(conn_, top_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(conn_);
    const auto until = Clock::now() + RESIZE_DEADLINE;
    // serve_until does not return for a resize, so it is run in slices of at most 20 ms and the
    // counter, raised by on_user_resize, is checked between them.
    while (resize_notices_ == before && Clock::now() < until) {
        const Served s = serve_until(std::min(until, Clock::now() + std::chrono::milliseconds(20)));
        if (s == Served::XLost || s == Served::Closed) break;
    }
    if (resize_notices_ == before) return failure("the X server never reported the resize");
    return size_;
}

// Offers the plug-in the space inside the frame; adjust_size may change the proposal in place
// before set_size gets it. If the user makes room for 500 and the plug-in adjusts that to 480, fit
// shrinks the window to 480 plus the frame. If either call refuses, size_ keeps its old value and
// fit puts the window back.
void Embedder::on_user_resize(std::uint32_t top_w, std::uint32_t top_h) {
    // Compared before subtracting, since a window smaller than the frame would wrap the unsigned
    // result to a huge size.
    Size proposal{top_w > 2 * FRAME ? top_w - 2 * FRAME : 1, top_h > 2 * FRAME ? top_h - 2 * FRAME : 1};
    ++resize_notices_;
    // Must hold the reported size before fit runs, because fit compares against it to decide
    // whether the window has to change.
    top_now_ = {top_w, top_h};
    if (created_ && gui_->adjust_size(plugin(), &proposal.width, &proposal.height) &&
        gui_->set_size(plugin(), proposal.width, proposal.height)) {
        size_ = proposal;
    }
    fit(size_);
}

// Gives nothing both when the plug-in has no params extension and when it refuses the id.
std::optional<double> Embedder::param(abi::Id id) const {
    const abi::Plugin* p = plugin();
    const auto* params = static_cast<const abi::PluginParams*>(p->get_extension(p, abi::EXT_PARAMS));
    double value = 0;
    if (params == nullptr || !params->get_value(p, id, &value)) return std::nullopt;
    return value;
}

base::result::Status Embedder::set_param(abi::Id id, double value) {
    lumintrope_host::session::Scheduled s;
    s.kind = lumintrope_host::session::Scheduled::Kind::Param;
    s.param_id = id;
    s.value = value;
    return session_->flush_params({s});
}

std::vector<xcb_window_t> Embedder::holder_children() {
    std::vector<xcb_window_t> children;
    if (holder_ == 0 || x_lost_) return children;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, holder_), nullptr);
    if (tree == nullptr) return children;
    const xcb_window_t* first = xcb_query_tree_children(tree);
    // The ids lie inside the reply, so they are copied out before it is freed.
    children.assign(first, first + xcb_query_tree_children_length(tree));
    std::free(tree);
    return children;
}

xcb_window_t Embedder::editor_window() {
    const auto children = holder_children();
    // The server lists children from bottom to top, so the last one is the topmost.
    return children.empty() ? 0 : children.back();
}

std::optional<Size> Embedder::window_size(xcb_window_t window) {
    if (window == 0 || x_lost_) return std::nullopt;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
    if (g == nullptr) return std::nullopt;
    const Size size{g->width, g->height};
    std::free(g);
    return size;
}

base::result::Result<velloquine_core::draw::Pixmap> Embedder::grab_top() { return grab(top_); }

base::result::Result<velloquine_core::draw::Pixmap> Embedder::grab_editor() {
    const xcb_window_t editor = editor_window();
    if (editor == 0) return failure("no editor window");
    return grab(editor);
}

// The visual is 24-bit true colour in 32-bit pixels, least significant byte first, which
// is cairo's B, G, R, A in memory; the unused byte becomes opaque alpha.
base::result::Result<velloquine_core::draw::Pixmap> Embedder::grab(xcb_window_t window) {
    if (x_lost_) return failure("the X server is gone");
    if (xcb_get_setup(conn_)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return failure("the X server sends images most significant byte first");
    const std::optional<Size> size = window_size(window);
    if (!size) return failure("the window is gone");
    xcb_generic_error_t* error = nullptr;
    // The server refuses to read a window that is not viewable, or whose area reaches outside the
    // screen; that arrives here as an X error.
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(size->width),
                      static_cast<std::uint16_t>(size->height), ~0u),
        &error);
    if (image == nullptr) {
        const int code = error != nullptr ? error->error_code : 0;
        std::free(error);
        return failure("could not read the window back (X error " + std::to_string(code) + ")");
    }
    const std::size_t bytes = std::size_t{size->width} * size->height * 4;
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image));
    // Checked before the copy, which moves the block in one piece: 300 by 200 must be exactly
    // 240000 bytes, with no padding between rows.
    if (image->depth != 24 || length != bytes) {
        std::free(image);
        return failure("the window is not in 24-bit colour at 32 bits a pixel");
    }
    auto pixmap = velloquine_core::draw::Pixmap::make(size->width, size->height);
    if (!pixmap) {
        std::free(image);
        return failure("out of memory");
    }
    std::uint8_t* out = pixmap->bytes().data();
    std::memcpy(out, xcb_get_image_data(image), bytes);
    std::free(image);
    for (std::size_t i = 3; i < bytes; i += 4) out[i] = 0xff;
    return std::move(*pixmap);
}

// x and y are relative to the editor window and are translated because XDND positions are given in
// root coordinates. A target that takes no drops is a normal result with aware false, not a
// failure. If the deadline passes, the outcome comes back with the missing answers empty.
base::result::Result<drag::Outcome> Embedder::drop(std::int32_t x, std::int32_t y, drag::Offer offer) {
    if (x_lost_) return failure("the X server is gone");
    const xcb_window_t editor = editor_window();
    if (editor == 0) return failure("no editor window");
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
        xcb_translate_coordinates_reply(
            conn_,
            xcb_translate_coordinates(conn_, editor, root_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
            nullptr),
        &std::free);
    if (!at) return failure("the editor window is gone");
    if (!drag_) drag_ = std::make_unique<drag::Source>(conn_, root_);
    if (!drag_->begin(editor, at->dst_x, at->dst_y, std::move(offer))) return drag_->outcome();
    // Beyond the editor's own wait for the data, so its refusal is what comes back.
    const auto until = Clock::now() + DROP_DEADLINE;
    // The answers arrive through drain_events, which hands them to drag_, so the condition is
    // checked again after each slice of 10 ms.
    auto serve_while = [&](auto waiting) {
        while (waiting() && Clock::now() < until) {
            const Served s = serve_for(std::chrono::milliseconds(10));
            if (s == Served::XLost || s == Served::Closed) return;
        }
    };
    serve_while([&] { return !drag_->has_status(); });
    drag_->drop();
    serve_while([&] { return !drag_->has_finished(); });
    return drag_->outcome();
}

void Embedder::note_loss() {
    if (!x_lost_) x_lost_ = true;
}

void Embedder::drain_events() {
    if (x_lost_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        // The drag source sees the event first; what it takes is not looked at further.
        if (drag_ && drag_->handle(*event)) {
            std::free(event);
            continue;
        }
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (c->window == top_) {
                const Size reported{c->width, c->height};
                const auto ours = std::find(asked_.begin(), asked_.end(), reported);
                if (ours != asked_.end()) {
                    // Notices come in the order of the requests, so entries before the match are
                    // dropped as well: with A, B and C asked, a report of B leaves C.
                    asked_.erase(asked_.begin(), ours + 1);
                } else {
                    on_user_resize(reported.width, reported.height);
                }
            }
        } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            // xcb uses the same struct for press and release, so one cast serves both.
            const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(event);
            host_keys_.push_back({k->detail, type == XCB_KEY_PRESS});
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // Only a flag is set here; serve_until turns it into Closed once the queue is drained.
            if (m->type == wm_protocols_ && m->data.data32[0] == wm_delete_) closed_by_user_ = true;
        }
        std::free(event);
    }
}

void Embedder::run_timers() { session_->serve_main_thread(now_ms()); }

Served Embedder::serve_for(std::chrono::milliseconds ms, int input) { return serve_until(Clock::now() + ms, input); }

// One round: the host's own events, the plug-in's timers, then a poll over the host's
// connection, the caller's input and the plug-in's fds, each ready fd handed to on_fd
// while the plug-in still watches it.
Served Embedder::serve_until(Clock::time_point until, int input) {
    while (true) {
        if (!x_lost_) {
            drain_events();
            if (xcb_connection_has_error(conn_) != 0) {
                // XLost is returned once. Later calls skip the X part and go on with the timers
                // and the plug-in's fds.
                note_loss();
                return Served::XLost;
            }
        }
        if (closed_by_user_) {
            closed_by_user_ = false;
            return Served::Closed;
        }
        run_timers();

        const auto now = Clock::now();
        // Tested after the events and timers, so a deadline already past still gets one pass over
        // both, but no poll.
        if (now >= until) return Served::Elapsed;
        // The cast rounds down, so 0.4 ms left would become a zero timeout and the loop would
        // spin; the extra millisecond prevents that.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1);
        const auto records = host_->records();
        for (const auto& t : records.timers) {
            // The shortest registered period caps the wait: with 100 ms left and timers of 30 and
            // 16 ms, poll sleeps at most 16 ms before the timers run again.
            if (t.registered) wait = std::min(wait, std::chrono::milliseconds(t.period_ms));
        }

        // Built anew in each round, since timers and on_fd calls may change what the plug-in
        // watches. A lost connection is left out, as its fd would keep reporting ready.
        std::vector<pollfd> fds;
        const int x_fd = x_lost_ ? -1 : xcb_get_file_descriptor(conn_);
        if (x_fd >= 0) fds.push_back({x_fd, POLLIN, 0});
        if (input >= 0) fds.push_back({input, POLLIN, 0});
        // Entries below this index are the host's; the rest belong to the plug-in.
        const std::size_t first_plugin = fds.size();
        if (fd_support_ != nullptr) {
            for (const auto& w : host_->watched_fds()) {
                short events = 0;
                if ((w.flags & abi::FD_READ) != 0) events |= POLLIN;
                if ((w.flags & abi::FD_WRITE) != 0) events |= POLLOUT;
                fds.push_back({w.fd, events, 0});
            }
        }
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) return Served::Elapsed;
        // A timeout or a signal starts a new round, which runs the timers and checks the deadline.
        if (ready <= 0) continue;

        bool input_ready = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            const pollfd& p = fds[i];
            if (p.revents == 0) continue;
            if (i < first_plugin) {
                if (p.fd == input) input_ready = true;
                // A ready X connection needs nothing here, because the next round drains it.
                continue;
            }
            const auto watched = host_->watched_fds();
            const auto it = std::find_if(watched.begin(), watched.end(), [&](const auto& w) { return w.fd == p.fd; });
            if (it == watched.end()) continue;  // unwatched earlier in this round
            std::uint32_t flags = 0;
            if ((p.revents & POLLIN) != 0) flags |= abi::FD_READ;
            if ((p.revents & POLLOUT) != 0) flags |= abi::FD_WRITE;
            // poll reports these conditions without being asked. A hangup with data still to read
            // gives both the read and the error flag.
            if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) flags |= abi::FD_ERROR;
            ++fd_calls_[p.fd];
            if (x_lost_) ++fd_calls_after_loss_[p.fd];
            fd_support_->on_fd(plugin(), p.fd, flags);
        }
        // Returned after the loop, so the plug-in's ready fds are served even while input keeps
        // arriving. A closed input counts as ready too.
        if (input_ready) return Served::Input;
    }
}

}  // namespace lumintrope_embed::embed
