#include "velloquine_host_native/xdnd.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "velloquine_host_native/x11/atoms.hpp"

namespace velloquine_host_native::xdnd {

namespace {

namespace ev = layer::event;

constexpr std::uint8_t FORMAT_32 = 32;
constexpr std::uint8_t FORMAT_8 = 8;
// XdndEnter's flag: the source has more than three types, listed in its XdndTypeList.
constexpr std::uint32_t MORE_TYPES = 1;
// XdndStatus flags: the drop would be taken; send positions even inside the rectangle.
constexpr std::uint32_t STATUS_ACCEPT = 1;
constexpr std::uint32_t STATUS_EVERY_POSITION = 2;
constexpr std::uint32_t FINISHED_ACCEPTED = 1;
// Property reads in pieces of this many 32-bit units.
constexpr std::uint32_t READ_UNITS = 64 * 1024;
// A source offers at most this many types worth looking at.
constexpr std::uint32_t MAX_TYPES = 1024;

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// The bytes of a property reply, or none when the reply's own counts disagree with what
// arrived: the unit count times the unit size must be exactly the bytes received.
std::optional<std::string_view> property_bytes(const xcb_get_property_reply_t& reply) {
    const int received = xcb_get_property_value_length(&reply);
    if (received < 0) return std::nullopt;
    const std::size_t unit = reply.format / 8u;
    if (unit == 0 || reply.format % 8u != 0) {
        if (reply.value_len == 0 && received == 0) return std::string_view();
        return std::nullopt;
    }
    if (std::size_t{reply.value_len} * unit != static_cast<std::size_t>(received)) return std::nullopt;
    // The reply's length field counts 4-byte units after its 32-byte header.
    if (static_cast<std::size_t>(received) > std::size_t{reply.length} * 4) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(&reply));
    return std::string_view(data, static_cast<std::size_t>(received));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The decoded path of one URI, or none when it names no local file.
std::optional<std::string> file_path(std::string_view uri) {
    constexpr std::string_view SCHEME = "file:";
    if (uri.size() < SCHEME.size() || !equal_ignoring_case(uri.substr(0, SCHEME.size()), SCHEME)) return std::nullopt;
    std::string_view rest = uri.substr(SCHEME.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equal_ignoring_case(host, "localhost")) return std::nullopt;
        if (slash == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        if (i + 2 >= rest.size()) return std::nullopt;
        const int high = hex_digit(rest[i + 1]);
        const int low = hex_digit(rest[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        // A NUL would cut the path short wherever it reaches the system.
        if (byte == '\0') return std::nullopt;
        path += byte;
        i += 2;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

// The window coordinates of a root position packed as XdndPosition packs it.
std::pair<std::int16_t, std::int16_t> unpack(std::uint32_t packed) {
    return {static_cast<std::int16_t>(packed >> 16), static_cast<std::int16_t>(packed & 0xffff)};
}

}  // namespace

std::vector<std::string> parse_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (auto path = file_path(line)) paths.push_back(std::move(*path));
    }
    return paths;
}

std::unique_ptr<Receiver> Receiver::make(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root) {
    Atoms a;
    const std::pair<xcb_atom_t*, const char*> names[] = {
        {&a.aware, "XdndAware"},         {&a.enter, "XdndEnter"},
        {&a.position, "XdndPosition"},   {&a.status, "XdndStatus"},
        {&a.leave, "XdndLeave"},         {&a.drop, "XdndDrop"},
        {&a.finished, "XdndFinished"},   {&a.selection, "XdndSelection"},
        {&a.type_list, "XdndTypeList"},  {&a.action_copy, "XdndActionCopy"},
        {&a.uri_list, "text/uri-list"},  {&a.incr, "INCR"},
        {&a.property, "VELLOQUINE_DROP"}};
    std::vector<const char*> wanted;
    for (const auto& [atom, name] : names) wanted.push_back(name);
    const std::vector<xcb_atom_t> found = x11::atoms::intern(connection, wanted);
    bool all = true;
    for (std::size_t i = 0; i < found.size(); ++i) {
        *names[i].first = found[i];
        all = all && found[i] != XCB_ATOM_NONE;
    }
    if (!all) return nullptr;
    const std::uint32_t version = VERSION;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, a.aware, XCB_ATOM_ATOM, FORMAT_32, 1, &version);
    return std::unique_ptr<Receiver>(new Receiver(connection, window, root, a));
}

Receiver::Receiver(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root, const Atoms& atoms)
    : connection_(connection), window_(window), root_(root), atoms_(atoms) {}

bool Receiver::handle(const xcb_generic_event_t& event, layer::Handler& handler) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_SELECTION_NOTIFY) {
        const auto& e = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        if (e.requestor != window_ || e.selection != atoms_.selection) return false;
        on_data(e, handler);
        return true;
    }
    if (type != XCB_CLIENT_MESSAGE) return false;
    const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(event);
    if (m.window != window_ || m.format != FORMAT_32) return false;
    if (m.type == atoms_.enter)
        on_enter(m, handler);
    else if (m.type == atoms_.position)
        on_position(m, handler);
    else if (m.type == atoms_.leave)
        on_leave(m, handler);
    else if (m.type == atoms_.drop)
        on_drop(m, handler);
    else
        return false;
    return true;
}

void Receiver::expire(std::chrono::steady_clock::time_point now, layer::Handler& handler) {
    if (drag_ && drag_->waiting && now >= *drag_->waiting) refuse(handler);
}

void Receiver::on_enter(const xcb_client_message_event_t& m, layer::Handler& handler) {
    // A source that never said goodbye: the drag it began is over, a drop it made refused.
    if (drag_ && drag_->waiting) {
        refuse(handler);
    } else if (drag_) {
        const bool entered = drag_->entered;
        drag_.reset();
        if (entered) (void)handler.on_event(ev::DragLeft{});
    }
    const std::uint32_t version = m.data.data32[1] >> 24;
    // A newer source than this target must not be answered (the protocol's rule); one
    // too old lacks the messages relied on.
    if (version > VERSION || version < OLDEST_VERSION) return;
    Drag drag;
    drag.source = m.data.data32[0];
    if ((m.data.data32[1] & MORE_TYPES) != 0) {
        drag.uri_list = type_list_offers_uri_list(drag.source);
    } else {
        for (int i = 2; i < 5; ++i) drag.uri_list = drag.uri_list || m.data.data32[i] == atoms_.uri_list;
    }
    drag_ = drag;
}

bool Receiver::type_list_offers_uri_list(xcb_window_t source) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, source, atoms_.type_list, XCB_ATOM_ATOM, 0, MAX_TYPES), nullptr));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != FORMAT_32) return false;
    const auto bytes = property_bytes(*reply);
    if (!bytes) return false;
    for (std::size_t i = 0; i + 4 <= bytes->size(); i += 4) {
        xcb_atom_t atom = 0;
        std::memcpy(&atom, bytes->data() + i, 4);
        if (atom == atoms_.uri_list) return true;
    }
    return false;
}

void Receiver::on_position(const xcb_client_message_event_t& m, layer::Handler& handler) {
    if (!drag_ || drag_->source != m.data.data32[0] || drag_->waiting) return;
    const auto [root_x, root_y] = unpack(m.data.data32[2]);
    const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, root_, window_, root_x, root_y), nullptr));
    if (at) {
        drag_->x = at->dst_x;
        drag_->y = at->dst_y;
    }
    const ev::DragData data = drag_->uri_list ? ev::DragData(ev::FilePaths{}) : ev::DragData(ev::OtherData{});
    layer::EventAnswer answer = layer::EventAnswer::Captured;
    if (!drag_->entered) {
        drag_->entered = true;
        answer = handler.on_event(ev::DragEntered{drag_->x, drag_->y, data});
    } else {
        answer = handler.on_event(ev::DragMoved{drag_->x, drag_->y, data});
    }
    // The handler may have closed the window's drag under us (it never does today, but a
    // status to a source we no longer track would be wrong).
    if (!drag_) return;
    drag_->accepted = drag_->uri_list && answer == layer::EventAnswer::AcceptDropCopy;
    send_status(drag_->accepted);
}

void Receiver::on_leave(const xcb_client_message_event_t& m, layer::Handler& handler) {
    if (!drag_ || drag_->source != m.data.data32[0]) return;
    const bool entered = drag_->entered;
    drag_.reset();
    if (entered) (void)handler.on_event(ev::DragLeft{});
}

void Receiver::on_drop(const xcb_client_message_event_t& m, layer::Handler& handler) {
    if (!drag_ || drag_->source != m.data.data32[0] || drag_->waiting) return;
    if (!drag_->accepted) {
        refuse(handler);
        return;
    }
    // Whatever an earlier drop left there must not pass for this drop's data.
    xcb_delete_property(connection_, window_, atoms_.property);
    xcb_convert_selection(connection_, window_, atoms_.selection, atoms_.uri_list, atoms_.property, m.data.data32[2]);
    xcb_flush(connection_);
    drag_->waiting = std::chrono::steady_clock::now() + DATA_TIMEOUT;
}

void Receiver::on_data(const xcb_selection_notify_event_t& e, layer::Handler& handler) {
    if (!drag_ || !drag_->waiting) return;
    std::optional<std::string> list;
    if (e.property != XCB_ATOM_NONE && e.target == atoms_.uri_list) list = read_data();
    std::vector<std::string> paths;
    if (list) paths = parse_uri_list(*list);
    if (paths.empty()) {
        refuse(handler);
        return;
    }
    // The source hears the drop finished once the files have been read.
    (void)handler.on_event(ev::DragDropped{drag_->x, drag_->y, ev::FilePaths{std::move(paths)}});
    if (!drag_) return;
    send_finished(true);
    drag_.reset();
}

std::optional<std::string> Receiver::read_data() {
    std::string data;
    bool complete = false;
    for (std::uint32_t offset = 0; !complete;) {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window_, atoms_.property, XCB_GET_PROPERTY_TYPE_ANY, offset, READ_UNITS),
            nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE || reply->type == atoms_.incr) break;
        if (reply->format != FORMAT_8) break;
        const auto bytes = property_bytes(*reply);
        // Pieces are read in 4-byte units: only the last may end between two.
        if (!bytes || (bytes->size() % 4 != 0 && reply->bytes_after != 0)) break;
        if (data.size() + bytes->size() + reply->bytes_after > MAX_LIST_BYTES) break;
        data.append(*bytes);
        complete = reply->bytes_after == 0;
        offset += static_cast<std::uint32_t>(bytes->size() / 4);
        // A source that claims more bytes while sending none would hold us here for ever.
        if (!complete && bytes->empty()) break;
    }
    xcb_delete_property(connection_, window_, atoms_.property);
    xcb_flush(connection_);
    if (!complete) return std::nullopt;
    return data;
}

void Receiver::send_status(bool accept) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = FORMAT_32;
    m.window = drag_->source;
    m.type = atoms_.status;
    m.data.data32[0] = window_;
    m.data.data32[1] = (accept ? STATUS_ACCEPT : 0) | STATUS_EVERY_POSITION;
    m.data.data32[2] = 0;  // an empty rectangle: every move gets its own position
    m.data.data32[3] = 0;
    m.data.data32[4] = accept ? atoms_.action_copy : xcb_atom_t{XCB_ATOM_NONE};
    xcb_send_event(connection_, 0, drag_->source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(connection_);
}

void Receiver::send_finished(bool accepted) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = FORMAT_32;
    m.window = drag_->source;
    m.type = atoms_.finished;
    m.data.data32[0] = window_;
    m.data.data32[1] = accepted ? FINISHED_ACCEPTED : 0;
    m.data.data32[2] = accepted ? atoms_.action_copy : xcb_atom_t{XCB_ATOM_NONE};
    xcb_send_event(connection_, 0, drag_->source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(connection_);
}

void Receiver::refuse(layer::Handler& handler) {
    send_finished(false);
    const bool entered = drag_->entered;
    drag_.reset();
    if (entered) (void)handler.on_event(ev::DragLeft{});
}

}  // namespace velloquine_host_native::xdnd
