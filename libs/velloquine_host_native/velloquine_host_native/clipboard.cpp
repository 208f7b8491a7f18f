#include "velloquine_host_native/clipboard.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/utf8.hpp"
#include "velloquine_host_native/x11/atoms.hpp"

namespace velloquine_host_native::clipboard {

namespace {

using Clock = std::chrono::steady_clock;
using present::x11::Event;

constexpr const char* PROPERTIES[] = {"VELLOQUINE_PASTE_0", "VELLOQUINE_PASTE_1", "VELLOQUINE_PASTE_2",
                                      "VELLOQUINE_PASTE_3"};

template <typename T>
struct Freed {
    T* reply;
    ~Freed() { std::free(reply); }
};

}  // namespace

System::System(std::shared_ptr<present::x11::Target> target) : target_(std::move(target)) {}

bool System::ready() {
    if (interned_) return true;
    xcb_connection_t* c = target_->connection;
    const char* const names[] = {"CLIPBOARD",   "UTF8_STRING", "INCR",       PROPERTIES[0],
                                 PROPERTIES[1], PROPERTIES[2], PROPERTIES[3]};
    const std::vector<xcb_atom_t> atoms = x11::atoms::intern(c, names);
    bool all = true;
    for (const xcb_atom_t atom : atoms) all = all && atom != XCB_ATOM_NONE;
    if (!all) return false;
    clipboard_ = atoms[0];
    utf8_ = atoms[1];
    incr_ = atoms[2];
    for (std::size_t i = 0; i < std::size(properties_); ++i) properties_[i] = atoms[3 + i];
    interned_ = true;
    return true;
}

std::uint32_t System::property() { return properties_[current_]; }

std::optional<std::string> System::text() {
    if (!target_->sending || target_->connection == nullptr) return std::nullopt;
    xcb_connection_t* c = target_->connection;
    if (xcb_connection_has_error(c) != 0 || !ready()) return std::nullopt;
    {
        const Freed<xcb_get_selection_owner_reply_t> owner{
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr)};
        if (owner.reply == nullptr || owner.reply->owner == XCB_WINDOW_NONE) return std::nullopt;
    }
    const xcb_window_t window = target_->window;
    const xcb_atom_t into = property();
    xcb_convert_selection(c, window, clipboard_, utf8_, into, XCB_CURRENT_TIME);
    xcb_flush(c);

    // The answer, with everything else the window receives meanwhile kept for it, in order.
    const auto until = Clock::now() + WAIT;
    std::optional<xcb_atom_t> answered;
    while (!answered) {
        Event event(xcb_poll_for_event(c));
        if (event) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(*event);
                if (n.requestor == window && n.selection == clipboard_ && n.target == utf8_ &&
                    (n.property == into || n.property == XCB_ATOM_NONE)) {
                    answered = n.property;
                    continue;
                }
            }
            target_->held.push_back(std::move(event));
            continue;
        }
        if (xcb_connection_has_error(c) != 0) return std::nullopt;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            // Should the owner answer after all, it writes a property no later paste reads
            // until three more owners were late.
            current_ = (current_ + 1) % std::size(properties_);
            return std::nullopt;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return std::nullopt;
    }
    if (*answered == XCB_ATOM_NONE) return std::nullopt;

    // Deleting the property also tells an INCR owner to start sending pieces, which
    // nobody then reads; that owner gives up on its own. One word past the limit shows
    // whether a character runs across it.
    constexpr std::uint32_t WORDS = MAX_BYTES / 4 + 1;
    const Freed<xcb_get_property_reply_t> got{
        xcb_get_property_reply(c, xcb_get_property(c, 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, WORDS), nullptr)};
    if (got.reply == nullptr || got.reply->type == incr_ || got.reply->format != 8) return std::nullopt;
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(got.reply));
    if (length == 0) return std::nullopt;
    // The server deletes the property only once it was read to its end.
    if (got.reply->bytes_after != 0) xcb_delete_property(c, window, into);
    const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(got.reply)), length);
    return base::utf8::lossy(length > MAX_BYTES ? base::utf8::cut(bytes, MAX_BYTES) : bytes);
}

}  // namespace velloquine_host_native::clipboard
