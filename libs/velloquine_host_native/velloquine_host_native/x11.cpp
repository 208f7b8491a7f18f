/*
 * Opens the editor's X11 window inside a host window, over a connection of its own, and turns what
 * the server sends into calls on the layer's handler. Layer::open makes the connection, colormap
 * and window, runs the builder with a Backend, and returns a Window; both reach the same Core,
 * which holds the state. The host then drives it through drain and on_fd: queued events go through
 * handle to the handler, keyboard ownership follows the editor's wish, and a pending redraw is
 * served once at the end. Redraw requests only set a flag, so a burst of them costs one frame. An
 * X error ends the traffic through stop, while close also drops the handler and frees the
 * connection.
 */
#include "velloquine_host_native/x11.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine_host_native/clipboard.hpp"
#include "velloquine_host_native/x11/atoms.hpp"
#include "velloquine_host_native/x11/cursors.hpp"
#include "velloquine_host_native/x11/keys.hpp"
#include "velloquine_host_native/x11/pointer.hpp"
#include "velloquine_host_native/x11/top_level.hpp"
#include "velloquine_host_native/xdnd.hpp"

namespace velloquine_host_native::x11 {

namespace {

using base::result::failure;
using base::result::Status;
using present::x11::Event;
using present::x11::Target;

constexpr std::uint32_t RED_MASK = 0xff0000;
constexpr std::uint32_t GREEN_MASK = 0x00ff00;
constexpr std::uint32_t BLUE_MASK = 0x0000ff;
constexpr std::uint8_t DEPTH = 24;
constexpr std::uint8_t BITS_PER_PIXEL = 32;
// The two words of the _XEMBED_INFO property written in Layer::open: the protocol version, then
// the flags, where bit 0 says that the window wants to be mapped.
constexpr std::uint32_t XEMBED_VERSION = 0;
constexpr std::uint32_t XEMBED_MAPPED = 1;
constexpr std::uint64_t NS_PER_S = 1'000'000'000;
// What the window always hears; keys only while the editor owns the keyboard.
constexpr std::uint32_t EVENTS = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                 XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                 XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW |
                                 XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE;
constexpr std::uint32_t KEY_EVENTS = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
// The server sets this top bit of response_type on events another client sent with SendEvent. The
// switches mask it off with 0x7f, so a forwarded key press (0x82) is handled as a key press (2).
constexpr std::uint8_t SEND_EVENT = 0x80;

// The error code of a checked request, 0 when it succeeded.
int error_of(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    // Waits for the server's verdict, a full round trip, so it is kept for setup. A checked
    // request's error comes back here and not as an event; among the events it would reach
    // Core::handle as type 0 and stop the window. The caller owns the error and frees it.
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    if (error == nullptr) return 0;
    const int code = error->error_code;
    std::free(error);
    return code;
}

// A depth-24 TrueColor visual whose pixels are 32 bits, least significant byte first,
// with red, green and blue where cairo keeps them; 0 when the screen has none.
xcb_visualid_t find_visual(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    // Byte order and pixel size belong to the whole server, so they are checked before the
    // screen's visuals. Depth 24 does not imply 32 bits per pixel: a server may pack such pixels
    // into 24 bits, and then no visual here fits.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return 0;
    bool format = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem != 0; xcb_format_next(&f)) {
        if (f.data->depth == DEPTH && f.data->bits_per_pixel == BITS_PER_PIXEL) format = true;
    }
    if (!format) return 0;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem != 0; xcb_depth_next(&d)) {
        if (d.data->depth != DEPTH) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v)) {
            const xcb_visualtype_t& t = *v.data;
            // The masks must match exactly: a TrueColor visual with red and blue exchanged has the
            // same depth and size but would show the wrong colours.
            if (t._class == XCB_VISUAL_CLASS_TRUE_COLOR && t.red_mask == RED_MASK && t.green_mask == GREEN_MASK &&
                t.blue_mask == BLUE_MASK) {
                return t.visual_id;
            }
        }
    }
    return 0;
}

// One window's state, shared by the window handle, its backends and its timer.
struct Core {
    // Shared with the presenter and the clipboard, which therefore see the same connection, held
    // events and sending flag. It can outlive the window, so close leaves a null connection in it.
    std::shared_ptr<Target> target;
    std::shared_ptr<FdWatch> fds;
    present::x11::Options present;
    xcb_colormap_t colormap = 0;
    int connection_fd = -1;
    int timer_fd = -1;
    // Only the fds the host agreed to watch, so unwatch never names one it did not accept.
    std::vector<int> watched;
    std::unique_ptr<layer::Handler> handler;
    std::unique_ptr<xdnd::Receiver> drops;
    double scale = 1.0;
    std::uint32_t width = 1;  // the device size last set or reported
    std::uint32_t height = 1;
    // Sizes we asked for whose ConfigureNotify has not come back yet.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> asked;
    bool open = true;        // until closed, or stopped by an error
    bool destroyed = false;  // the server destroyed the window under us
    // Set by an expose or by Backend::request_redraw and consumed by serve, however many times it
    // was set in between.
    bool redraw_pending = false;
    // True while drain runs, so that a handler calling back into it does not start a second loop
    // over the same queue.
    bool draining = false;
    xcb_window_t parent = XCB_WINDOW_NONE;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::unique_ptr<keys::Keyboard> keyboard;  // none without XKB: keys give nothing
    std::unique_ptr<cursors::Cursors> cursors;
    // Keys are selected (the editor owns the keyboard), and the window that had the focus
    // when it took it.
    bool owns_keys = false;
    xcb_window_t focus_before = XCB_WINDOW_NONE;

    xcb_connection_t* connection() const { return target->connection; }
    // Whether requests may still go out. It differs from open once the host has destroyed the
    // window: open stays true, so the timer and resize notices still reach the handler, but
    // nothing more is asked of the server for the window.
    bool sending() const { return open && target->sending; }

    // Without a watcher, or when the host refuses the fd, nothing is recorded and on_fd is not
    // called for it; the host timer's drain then has to read the queue.
    void watch(int fd) {
        if (fds != nullptr && fds->watch(fd)) watched.push_back(fd);
    }
    void unwatch(int fd) {
        const auto it = std::find(watched.begin(), watched.end(), fd);
        if (it == watched.end()) return;
        watched.erase(it);
        fds->unwatch(fd);
    }
    void unwatch_all() {
        while (!watched.empty()) unwatch(watched.back());
    }

    // An error or a broken connection: nothing more is sent or handled, and the host
    // stops reporting fds that would otherwise stay ready for ever.
    void stop() {
        // Only the traffic ends here. The handler, the timer fd and the connection stay until
        // close, which sees that sending was already false and sends no more requests of its own.
        unwatch_all();
        open = false;
        target->sending = false;
        redraw_pending = false;
    }

    // Runs from ViewTimer's destructor and again from close, so a second call must do nothing;
    // timer_fd at -1 marks that. The fd is unwatched before it is closed, because the system may
    // give the same number to another file at once.
    void stop_timer() {
        if (timer_fd < 0) return;
        unwatch(timer_fd);
        ::close(timer_fd);
        timer_fd = -1;
    }

    void close() {
        unwatch_all();
        // Read before open changes, since sending() depends on it. target->sending itself keeps
        // its value until the handler is gone, so the presenter can still free its server
        // resources, while calls back into the Backend already find the window closed.
        const bool was_sending = sending();
        open = false;
        redraw_pending = false;
        // The handler goes while the connection still exists: the presenter frees what
        // it made on the server.
        std::unique_ptr<layer::Handler> dropped = std::move(handler);
        // Destroying the handler also destroys its view timer, whose destructor calls stop_timer.
        // It breaks an ownership loop as well: the handler keeps the window context, which leads
        // through the Backend back to this Core.
        dropped.reset();
        stop_timer();
        xcb_connection_t* c = connection();
        // A second close ends here: the first one left no handler, no timer and a null connection.
        if (c == nullptr) return;
        if (was_sending) {
            if (!destroyed) xcb_destroy_window(c, target->window);
            xcb_free_colormap(c, colormap);
            xcb_flush(c);
        }
        target->sending = false;
        target->held.clear();
        // Both were made on this connection, so they go before it is closed.
        cursors.reset();
        keyboard.reset();
        xcb_disconnect(c);
        target->connection = nullptr;
    }

    // Hands an input event to the editor, then follows its wish for the keyboard.
    void dispatch(const layer::NativeEvent& event) {
        if (!handler) return;
        (void)handler->on_event(event);
        follow_keyboard();
    }

    // The focus holder now, none when the server does not answer.
    xcb_window_t focus_now() const {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr);
        // A null reply covers a server error as well as a lost connection. The error is discarded
        // by the call, so it does not come back through the event queue.
        if (reply == nullptr) return XCB_WINDOW_NONE;
        const xcb_window_t focus = reply->focus;
        std::free(reply);
        return focus;
    }

    // Asks for the attributes only to learn whether the id still names a window. The one
    // remembered in focus_before belongs to another client and may have been destroyed since.
    bool exists(xcb_window_t window) const {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window), nullptr);
        if (reply == nullptr) return false;
        std::free(reply);
        return true;
    }

    // The host's top-level: the child of the root that holds our parent.
    xcb_window_t top_level() const {
        xcb_window_t window = parent;
        // Each step asks the server for one parent. With root > A > B > our parent, the walk goes
        // from our parent to B and then A, and returns A because its parent is the root. The bound
        // of 64 ends the walk even if the windows are moved about meanwhile.
        for (int depth = 0; depth < 64; ++depth) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr);
            if (tree == nullptr) return XCB_WINDOW_NONE;
            const xcb_window_t up = tree->parent;
            std::free(tree);
            if (up == root || up == XCB_WINDOW_NONE) return window;
            window = up;
        }
        return window;
    }

    // A focus change the server refuses (the window not viewable) is no reason to stop.
    void focus(xcb_window_t window) {
        // The request is checked so that a refusal is collected and freed here. Unchecked, it
        // would arrive as an event of type 0, and handle would stop the window for it.
        std::free(xcb_request_check(
            connection(), xcb_set_input_focus_checked(connection(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
    }

    // The mask replaces the earlier selection and is not added to it, so callers pass EVENTS each
    // time, with KEY_EVENTS joined in when keys are wanted.
    void select_events(std::uint32_t mask) {
        xcb_change_window_attributes(connection(), target->window, XCB_CW_EVENT_MASK, &mask);
    }

    // Keys go where the focus is: the window selects them and takes the focus while the
    // editor takes text, and otherwise leaves them, and the focus, to the host.
    void follow_keyboard() {
        // Nothing is sent unless the wish differs from owns_keys, so this is cheap to call after
        // each event and on each drain. The focus requests below wait for the server.
        if (!sending() || !handler) return;
        const bool wanted = handler->takes_text();
        if (wanted == owns_keys) return;
        owns_keys = wanted;
        if (wanted) {
            select_events(EVENTS | KEY_EVENTS);
            // The holder must be read before the focus is taken; afterwards the answer would be
            // our own window and there would be nothing to give back.
            focus_before = focus_now();
            focus(target->window);
        } else {
            select_events(EVENTS);
            // The focus is given back only if we still have it. When the user has moved to another
            // window in the meantime, returning it would take it away from there.
            if (focus_now() == target->window) {
                // PointerRoot and None (1 and 0) are no window to go back to.
                const bool back = focus_before > 1 && exists(focus_before);
                // When the former holder is gone or was no real window, the host's top-level gets
                // the focus, so that keys reach the host and do not stay with an editor that no
                // longer listens.
                const xcb_window_t to = back ? focus_before : top_level();
                if (to != XCB_WINDOW_NONE) focus(to);
            }
            focus_before = XCB_WINDOW_NONE;
        }
        xcb_flush(connection());
    }

    void handle_input(const xcb_generic_event_t& event) {
        namespace ev = layer::event;
        switch (event.response_type & 0x7f) {
            case XCB_MOTION_NOTIFY: {
                const auto& e = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
                dispatch(ev::PointerMoved{static_cast<double>(e.event_x), static_cast<double>(e.event_y),
                                          keys::mods_of(e.state)});
                return;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: {
                // Press and release events have the same layout, so one cast serves both; only
                // response_type tells them apart.
                const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
                const bool press = (event.response_type & 0x7f) == XCB_BUTTON_PRESS;
                // A click into an open text panel takes back a focus the host took.
                if (press && owns_keys) focus(target->window);
                if (const auto native = pointer::button_event(e.detail, press, keys::mods_of(e.state)))
                    dispatch(*native);
                return;
            }
            case XCB_ENTER_NOTIFY: dispatch(ev::PointerEntered{}); return;
            case XCB_LEAVE_NOTIFY: {
                const auto& e = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
                // Inferior means that the pointer went into a child of our own window, so it has
                // not left the editor.
                if (e.detail != XCB_NOTIFY_DETAIL_INFERIOR) dispatch(ev::PointerLeft{});
                return;
            }
            case XCB_FOCUS_IN: dispatch(ev::Focused{}); return;
            case XCB_FOCUS_OUT: {
                const auto& e = reinterpret_cast<const xcb_focus_out_event_t&>(event);
                // Focus changes caused by a keyboard grab carry another mode and are passed over,
                // as is a move of the focus to a child window. Only a real loss is reported.
                if (e.mode == XCB_NOTIFY_MODE_NORMAL && e.detail != XCB_NOTIFY_DETAIL_INFERIOR)
                    dispatch(ev::Unfocused{});
                return;
            }
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE: {
                // A key still queued when the editor gave up the keyboard is dropped: most
                // hosts ignore the synthetic key a re-send would be. A host's own forward is
                // taken.
                if (!owns_keys && (event.response_type & SEND_EVENT) == 0) return;
                if (!keyboard) return;
                const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
                if (const auto key = keyboard->translate(e, (event.response_type & 0x7f) == XCB_KEY_PRESS))
                    dispatch(*key);
                return;
            }
            default: return;
        }
    }

    void handle(const xcb_generic_event_t& event) {
        // The keyboard sees the event first and may consume it. Its extension events have type
        // numbers the server assigns at run time, so they cannot be cases of the switch below.
        if (keyboard && keyboard->handle(event)) return;
        switch (event.response_type & 0x7f) {
            // Type 0 is an error reply to an unchecked request. It stops the window for good;
            // requests that are expected to fail are sent checked for that reason.
            case 0: stop(); return;
            case XCB_MOTION_NOTIFY:
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
            case XCB_ENTER_NOTIFY:
            case XCB_LEAVE_NOTIFY:
            case XCB_FOCUS_IN:
            case XCB_FOCUS_OUT:
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE: handle_input(event); return;
            case XCB_EXPOSE: {
                const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
                // An exposed area can arrive as several rectangles, with count telling how many
                // follow. Only the last, with count 0, marks the damage, so the series gives one
                // redraw.
                if (e.window != target->window || e.count != 0) return;
                if (handler) handler->on_damage();
                redraw_pending = true;
                return;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
                if (e.window != target->window) return;
                const std::pair<std::uint32_t, std::uint32_t> size{e.width, e.height};
                // Tells the echo of our own resize from one made by the host. Notices come in
                // request order, so a match also settles the older entries: with 800×600 and
                // 1000×750 asked, a notice of 1000×750 clears both. The handler heard of these
                // sizes in Backend::resize and is not told twice.
                const auto ours = std::find(asked.begin(), asked.end(), size);
                if (ours != asked.end()) {
                    asked.erase(asked.begin(), ours + 1);
                    return;
                }
                if (size == std::pair{width, height}) return;
                width = size.first;
                height = size.second;
                // The server reports device pixels and the handler takes logical ones: 1600×1200
                // at scale 2 is passed on as 800×600.
                if (handler) (void)handler->on_resize({width / scale, height / scale, scale});
                return;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
                if (e.window != target->window) return;
                // The host destroyed its window with ours inside: nothing may name it again.
                destroyed = true;
                target->sending = false;
                redraw_pending = false;
                return;
            }
            default:
                // What no case above knows may be part of a drag and drop exchange. The receiver
                // answers the source over the connection, hence the check that sending is still
                // allowed.
                if (drops && handler && sending()) (void)drops->handle(event, *handler);
                return;
        }
    }

    void serve() {
        if (!open || !redraw_pending || !handler) return;
        // Cleared before the call, so a redraw requested while the frame is drawn stays pending
        // for the next drain and is not lost.
        redraw_pending = false;
        // A failed frame keeps the window's redraw state: its next redraw sends it again.
        (void)handler->on_redraw();
    }

    void drain() {
        if (!open || draining) return;
        draining = true;
        while (open) {
            Event event;
            // Events put aside in held were read from the connection earlier, so they come before
            // newly polled ones to keep the order in which the server sent them.
            if (!target->held.empty()) {
                event = std::move(target->held.front());
                target->held.pop_front();
            } else {
                event.reset(xcb_poll_for_event(connection()));
            }
            if (!event) break;
            handle(*event);
        }
        // A poll returns null both for an empty queue and for a broken connection, so the loop's
        // end alone does not tell them apart.
        if (open && xcb_connection_has_error(connection()) != 0) stop();
        if (drops && handler && sending()) drops->expire(std::chrono::steady_clock::now(), *handler);
        // The host's timer ticks the view before it drains: its wish comes in here.
        follow_keyboard();
        serve();
        // Xcb buffers requests, and nothing else may send them before the host calls again, so
        // what the handler queued goes out now.
        if (open) xcb_flush(connection());
        draining = false;
    }

    void on_fd(int fd, std::uint32_t) {
        if (!open) return;
        if (fd == timer_fd) {
            // A level-triggered fd left unread would be reported again at once.
            std::uint64_t count = 0;
            // The timer fd does not block, so the read fails with EAGAIN when nothing has expired
            // and the loop ends; only an interrupted read is repeated. The count of expirations is
            // not used: after a delay of several intervals the handler gets one tick.
            while (::read(timer_fd, &count, sizeof count) < 0 && errno == EINTR) {}
            if (handler) handler->on_timer();
            follow_keyboard();
        }
        drain();
    }
};

// Owns the running timer: the handler keeps this object, and destroying it ends the ticks. It
// shares the Core, so the Core is still there when the destructor needs it.
class ViewTimer final : public layer::Timer {
public:
    explicit ViewTimer(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    ~ViewTimer() override { core_->stop_timer(); }

private:
    std::shared_ptr<Core> core_;
};

class Backend final : public layer::Backend {
public:
    explicit Backend(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    double scale() const override { return core_->scale; }
    // Draws nothing itself. The flag is served at the end of the next drain, so a request made
    // inside an event or timer callback shown here is served in the same pass.
    void request_redraw() override {
        if (core_->open) core_->redraw_pending = true;
    }
    Status resize(double width, double height, double scale) override {
        if (!core_->open) return failure(CLOSED);
        const std::uint32_t w = device_pixels(width, scale);
        const std::uint32_t h = device_pixels(height, scale);
        // An unchanged size is not sent, because the server would give no ConfigureNotify for it;
        // its entry would stay in asked and could swallow a later resize by the host to that size.
        // For example, 800×600 going from scale 1 to 1.5 asks for 1200×900.
        if (core_->sending() && (w != core_->width || h != core_->height)) {
            const std::uint32_t values[] = {w, h};
            xcb_configure_window(core_->connection(), core_->target->window,
                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
            xcb_flush(core_->connection());
            core_->asked.emplace_back(w, h);
        }
        core_->width = w;
        core_->height = h;
        core_->scale = scale;
        // The notice comes now, whether or not the device size changed.
        if (!core_->handler) return base::result::ok();
        return core_->handler->on_resize({width, height, scale});
    }
    void set_cursor(layer::CursorKind kind) override {
        if (!core_->sending() || !core_->cursors) return;
        const xcb_cursor_t cursor = core_->cursors->get(kind);
        xcb_change_window_attributes(core_->connection(), core_->target->window, XCB_CW_CURSOR, &cursor);
        xcb_flush(core_->connection());
    }
    base::result::Result<std::unique_ptr<layer::Timer>> start_timer(std::uint64_t interval_ns) override {
        if (!core_->open) return failure(CLOSED);
        // Core has room for one timer fd; a second timer would overwrite the first, which could
        // then be neither closed nor unwatched.
        base::error::check(core_->timer_fd < 0, "one view timer per window");
        const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0) return failure(std::string("could not start the editor's timer: ") + std::strerror(errno));
        itimerspec spec{};
        // Seconds and nanoseconds are separate fields, and the latter must stay below one second:
        // 16'000'000 ns gives 0 s and 16'000'000 ns. The first tick comes after one full interval.
        // An interval of 0 leaves the timer disarmed.
        spec.it_interval.tv_sec = static_cast<time_t>(interval_ns / NS_PER_S);
        spec.it_interval.tv_nsec = static_cast<long>(interval_ns % NS_PER_S);
        spec.it_value = spec.it_interval;
        if (::timerfd_settime(fd, 0, &spec, nullptr) != 0) {
            // Saved before the close, which may change errno and with it the message.
            const int err = errno;
            ::close(fd);
            return failure(std::string("could not start the editor's timer: ") + std::strerror(err));
        }
        core_->timer_fd = fd;
        core_->watch(fd);
        return std::unique_ptr<layer::Timer>(std::make_unique<ViewTimer>(core_));
    }
    base::result::Result<std::unique_ptr<present::Presenter>> make_presenter() override {
        if (!core_->sending()) return failure(CLOSED);
        auto made = present::x11::Presenter::make(core_->target, core_->present);
        if (!made) return failure(made.message());
        return std::unique_ptr<present::Presenter>(std::move(made).value());
    }
    std::uint64_t native_id() const override { return core_->target->window; }
    layer::Services services() override {
        layer::Services offered;
        // Without a window to send for, the services stay empty; the clipboard and the dialog
        // parent both need the live connection.
        if (!core_->sending()) return offered;
        offered.clipboard = std::make_unique<clipboard::System>(core_->target);
        offered.dialog_parent = x11::top_level::find(core_->connection(), core_->target->window);
        return offered;
    }

private:
    std::shared_ptr<Core> core_;
};

// The handle the host side owns. Its destruction closes the window, even while a Backend or timer
// still shares the Core; those then find it closed.
class Window final : public layer::NativeWindow {
public:
    explicit Window(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    ~Window() override { core_->close(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Status show() override { return map(true); }
    Status hide() override { return map(false); }
    void drain() override { core_->drain(); }
    void on_fd(int fd, std::uint32_t flags) override { core_->on_fd(fd, flags); }

private:
    Status map(bool visible) {
        if (!core_->open) return failure(CLOSED);
        // When the host has already destroyed the window, there is nothing to show or hide, and
        // this counts as success. Only a closed or stopped window is a failure.
        if (!core_->sending()) return base::result::ok();
        if (visible)
            xcb_map_window(core_->connection(), core_->target->window);
        else
            xcb_unmap_window(core_->connection(), core_->target->window);
        xcb_flush(core_->connection());
        return base::result::ok();
    }

    std::shared_ptr<Core> core_;
};

}  // namespace

std::string create_error(int code) {
    return "could not create the editor window (X error " + std::to_string(code) + ")";
}

// Logical to device size: 640 at scale 1.5 gives 960. The result is at least 1, because X refuses
// a window with a width or height of 0.
std::uint32_t device_pixels(double logical, double scale) {
    return std::max<std::uint32_t>(1, base::numeric::round_u32(base::numeric::narrow(logical * scale)));
}

base::result::Result<std::unique_ptr<layer::NativeWindow>> Layer::open(layer::ParentId parent,
                                                                       const layer::WindowSettings& settings,
                                                                       const layer::Builder& builder) {
    int screen_number = 0;
    xcb_connection_t* connection =
        xcb_connect(options_.display.empty() ? nullptr : options_.display.c_str(), &screen_number);
    // Xcb returns a connection object even when connecting failed, so it must be released on this
    // path too.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return failure(NO_SERVER);
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto roots = xcb_setup_roots_iterator(setup);
    // The screen number comes from the display name. The walk stops early if the server has fewer
    // screens, and a missing screen then ends in the NO_VISUAL failure below.
    for (int i = 0; i < screen_number && roots.rem != 0; ++i) xcb_screen_next(&roots);
    const xcb_screen_t* screen = roots.data;
    const xcb_visualid_t visual = screen != nullptr ? find_visual(setup, screen) : 0;
    if (visual == 0) {
        xcb_disconnect(connection);
        return failure(NO_VISUAL);
    }
    // X ids are 29 bits: a larger one names no window.
    constexpr int BAD_WINDOW = 3;
    // The id is narrowed to 32 bits further down. Without this check, 0x100000005 would become 5
    // and could name some other window.
    if (parent > std::numeric_limits<std::uint32_t>::max()) {
        xcb_disconnect(connection);
        return failure(create_error(BAD_WINDOW));
    }

    auto core = std::make_shared<Core>();
    core->target = std::make_shared<Target>();
    core->target->connection = connection;
    core->target->depth = DEPTH;
    core->fds = options_.fds;
    core->present = options_.present;
    core->scale = settings.scale;
    core->width = device_pixels(settings.width, settings.scale);
    core->height = device_pixels(settings.height, settings.scale);
    core->connection_fd = xcb_get_file_descriptor(connection);

    // Our own colormap: the parent's visual may differ from ours, and a window whose
    // visual differs from its parent's needs a colormap and a border pixel of its own.
    core->colormap = xcb_generate_id(connection);
    const int colormap_error = error_of(connection, xcb_create_colormap_checked(connection, XCB_COLORMAP_ALLOC_NONE,
                                                                                core->colormap, screen->root, visual));
    if (colormap_error != 0) {
        xcb_disconnect(connection);
        return failure(create_error(colormap_error));
    }
    const xcb_window_t window = xcb_generate_id(connection);
    // No background: the server never clears the window, so nothing flickers between an
    // expose and the frame that answers it.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, EVENTS, core->colormap};
    // The server reads the values in the order of the mask's bits, lowest first: back pixmap,
    // border pixel, event mask, colormap. A new attribute must be placed in the array by its bit.
    // The request is checked because the host's parent id may not name a window.
    const int window_error = error_of(
        connection,
        xcb_create_window_checked(
            connection, DEPTH, window, static_cast<xcb_window_t>(parent), 0, 0, static_cast<std::uint16_t>(core->width),
            static_cast<std::uint16_t>(core->height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
            XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values));
    if (window_error != 0) {
        xcb_free_colormap(connection, core->colormap);
        xcb_disconnect(connection);
        return failure(create_error(window_error));
    }
    core->target->window = window;
    core->parent = static_cast<xcb_window_t>(parent);
    core->root = screen->root;
    core->keyboard = keys::Keyboard::make(connection);
    core->cursors = std::make_unique<cursors::Cursors>(connection, screen);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(settings.title.size()), settings.title.data());
    // Tells an embedding host that follows XEmbed that the window takes part. If the atom cannot
    // be had, the window opens without the property.
    if (const xcb_atom_t xembed = atoms::intern(connection, "_XEMBED_INFO"); xembed != XCB_ATOM_NONE) {
        const std::uint32_t info[] = {XEMBED_VERSION, XEMBED_MAPPED};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, xembed, xembed, 32, 2, info);
    }

    core->drops = xdnd::Receiver::make(connection, window, screen->root);

    // The builder gets a working Backend before the handler exists: it can make the presenter and
    // start the timer, and the code reached from those calls checks for a missing handler.
    const layer::WindowContext context(std::make_shared<Backend>(core));
    base::result::Result<std::unique_ptr<layer::Handler>> built = failure(CLOSED);
    try {
        built = builder(context);
    } catch (...) {
        // A programming error in the editor still closes the window and the connection.
        core->close();
        throw;
    }
    if (!built) {
        // The window, the colormap and a timer the builder may have started are released here; the
        // message is the builder's own.
        core->close();
        return failure(built.message());
    }
    core->handler = std::move(built).value();
    // Mapped only once the handler is in place, so the first expose finds someone to answer it.
    // That expose waits in the queue until the host's first drain.
    xcb_map_window(connection, window);
    core->watch(core->connection_fd);
    xcb_flush(connection);
    return std::unique_ptr<layer::NativeWindow>(std::make_unique<Window>(std::move(core)));
}

}  // namespace velloquine_host_native::x11
