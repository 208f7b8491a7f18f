/*
 * Plays the source side of one XDND drag at a time over a connection it borrows. begin resets the
 * outcome, takes the drag selection and sends enter and position; drop sends the drop. The
 * target's replies reach handle as ordinary X events, where status and finished are recorded and
 * the data request is served from the stored offer. Nothing here waits for those replies, so the
 * caller must keep feeding events to handle after begin and again after drop.
 */
#include "lumintrope_embed/drag.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumintrope_embed::drag {

namespace {

constexpr std::uint32_t VERSION = 5;
constexpr std::uint32_t STATUS_ACCEPT = 1;

struct Free {
    void operator()(void* p) const { std::free(p); }
};

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string uri_list(const std::vector<std::string>& paths) {
    static const char HEX[] = "0123456789ABCDEF";
    std::vector<std::string> uris;
    for (const std::string& path : paths) {
        std::string uri = "file://";
        for (const char ch : path) {
            // Where char is signed, a byte above 0x7f would be negative and c >> 4 would index
            // before the table.
            const auto c = static_cast<unsigned char>(ch);
            if (unreserved(c)) {
                uri += ch;
            } else {
                uri += '%';
                uri += HEX[c >> 4];
                uri += HEX[c & 15];
            }
        }
        uris.push_back(std::move(uri));
    }
    return uri_list_of_uris(uris);
}

std::string uri_list_of_uris(const std::vector<std::string>& uris) {
    std::string list;
    for (const std::string& uri : uris) list += uri + "\r\n";
    return list;
}

std::string describe(const Outcome& o) {
    if (!o.aware) return "the window takes no drops";
    std::string text = "status ";
    text += !o.accepted ? "none" : *o.accepted ? (o.copy ? "accepted copy" : "accepted") : "refused";
    text += o.asked ? ", data asked as " + *o.asked : ", data not asked";
    text += ", finished ";
    text += !o.finished ? "none" : *o.finished ? "accepted" : "refused";
    return text;
}

Source::Source(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root) {
    aware_ = atom("XdndAware");
    enter_ = atom("XdndEnter");
    position_ = atom("XdndPosition");
    status_ = atom("XdndStatus");
    drop_ = atom("XdndDrop");
    finished_ = atom("XdndFinished");
    selection_ = atom("XdndSelection");
    copy_ = atom("XdndActionCopy");
    offer_type_ = XCB_ATOM_NONE;
    window_ = xcb_generate_id(connection_);
    // An input-only window must have depth 0. It is not mapped, and serves as the selection's
    // owner and as the address for the target's messages.
    xcb_create_window(connection_, 0, window_, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
}

Source::~Source() {
    if (xcb_connection_has_error(connection_) == 0) {
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }
}

xcb_atom_t Source::atom(const std::string& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, Free> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool Source::begin(xcb_window_t target, std::int16_t root_x, std::int16_t root_y, Offer offer) {
    target_ = target;
    offer_ = std::move(offer);
    outcome_ = {};
    offer_type_ = atom(offer_.type);
    std::unique_ptr<xcb_get_property_reply_t, Free> aware(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, target, aware_, XCB_ATOM_ATOM, 0, 1), nullptr));
    outcome_.aware =
        aware && aware->type == XCB_ATOM_ATOM && aware->format == 32 && xcb_get_property_value_length(aware.get()) == 4;
    if (!outcome_.aware) return false;
    // Ownership comes before the messages, so a target that asks for the data as soon as it is
    // entered finds an owner.
    xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
    // The version sits in the top byte, giving 0x05000000; the clear lowest bit says the types are
    // listed in the message itself.
    send(enter_, VERSION << 24, offer_type_, XCB_ATOM_NONE, XCB_ATOM_NONE);
    // x fills the high half and y the low one. Going through uint16 keeps a negative y from
    // spreading its sign over x: 100 and -1 give 0x0064ffff.
    const std::uint32_t packed =
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(root_x)) << 16) | static_cast<std::uint16_t>(root_y);
    send(position_, 0, packed, XCB_CURRENT_TIME, copy_);
    xcb_flush(connection_);
    return true;
}

void Source::drop() {
    send(drop_, 0, XCB_CURRENT_TIME, 0, 0);
    xcb_flush(connection_);
}

void Source::send(xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3, std::uint32_t d4) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = target_;
    m.type = type;
    m.data.data32[0] = window_;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[3] = d3;
    m.data.data32[4] = d4;
    // With an empty event mask the server delivers to the client that created the target window.
    // Callers flush.
    xcb_send_event(connection_, 0, target_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
}

bool Source::handle(const xcb_generic_event_t& event) {
    // Events made by SendEvent carry the top bit, so a client message arrives as 161 and is masked
    // to 33.
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
        const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (m.window != window_) return false;
        if (m.type == status_) {
            outcome_.accepted = (m.data.data32[1] & STATUS_ACCEPT) != 0;
            outcome_.copy = m.data.data32[4] == copy_;
        } else if (m.type == finished_) {
            outcome_.finished = (m.data.data32[1] & 1u) != 0;
        } else {
            return false;
        }
        return true;
    }
    if (type != XCB_SELECTION_REQUEST) return false;
    const auto& r = reinterpret_cast<const xcb_selection_request_event_t&>(event);
    if (r.owner != window_ || r.selection != selection_) return false;
    std::unique_ptr<xcb_get_atom_name_reply_t, Free> name(
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, r.target), nullptr));
    outcome_.asked = name ? std::string(xcb_get_atom_name_name(name.get()),
                                        static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())))
                          : std::string("?");
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = r.time;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    // None tells the requestor it was refused; it stays so for a type that was not offered.
    reply.property = XCB_ATOM_NONE;
    if (r.target == offer_type_ && r.property != XCB_ATOM_NONE) {
        // The data must be in place before the notify goes out, since the requestor reads the
        // property on receiving it.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, r.requestor, r.property, offer_type_, 8,
                            static_cast<std::uint32_t>(offer_.data.size()), offer_.data.data());
        reply.property = r.property;
    }
    xcb_send_event(connection_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
    xcb_flush(connection_);
    return true;
}

}  // namespace lumintrope_embed::drag
