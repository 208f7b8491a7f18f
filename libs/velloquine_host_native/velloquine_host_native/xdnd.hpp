#pragma once
// File drops onto the X11 editor window, as the drag-and-drop protocol of X desktops
// (XDND, version 5) delivers them: the window says it takes drops, a drag over it
// becomes drag entered / moved / left events at the pointer's position in the window, and
// a drop asks the source for its "text/uri-list", whose local file paths become one drop.
// Only drags that offer a uri-list are accepted, as a copy. A source that sends nothing
// within DATA_TIMEOUT, or sends it in increments, has its drop refused.
//
// Everything the server or the source sends is checked before it is used: a drop never
// reads past what arrived, and a misbehaving source costs at most a refused drop.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloquine_host_native/layer.hpp"

namespace velloquine_host_native::xdnd {

// The protocol version spoken, and the oldest one taken from a source.
inline constexpr std::uint32_t VERSION = 5;
inline constexpr std::uint32_t OLDEST_VERSION = 2;
inline constexpr std::chrono::milliseconds DATA_TIMEOUT{2000};
// The most uri-list bytes a drop reads; a longer list is refused.
inline constexpr std::size_t MAX_LIST_BYTES = 16 * 1024 * 1024;

// The local file paths of a "text/uri-list": lines end in CR LF (a bare LF is taken too),
// lines starting with '#' are comments; a "file:" URI counts when its host is empty or
// "localhost". Its path is percent-decoded; a path that decodes to nothing, holds a NUL
// byte or has a malformed escape is skipped, as is every other URI. The order is kept.
std::vector<std::string> parse_uri_list(std::string_view text);

// One editor window's drop target. Made once the window exists; lives on the window's
// connection and thread.
class Receiver {
public:
    // Interns the protocol's atoms and marks `window` as taking drops. None when the
    // server answers no atoms (the window then takes no drops).
    static std::unique_ptr<Receiver> make(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root);

    // Takes the protocol's client messages and the answer to a data request; true when
    // the event was one of them. What the drag means goes to `handler`.
    bool handle(const xcb_generic_event_t& event, layer::Handler& handler);
    // Refuses a drop whose data is overdue.
    void expire(std::chrono::steady_clock::time_point now, layer::Handler& handler);

private:
    struct Atoms {
        xcb_atom_t aware = XCB_ATOM_NONE;
        xcb_atom_t enter = XCB_ATOM_NONE;
        xcb_atom_t position = XCB_ATOM_NONE;
        xcb_atom_t status = XCB_ATOM_NONE;
        xcb_atom_t leave = XCB_ATOM_NONE;
        xcb_atom_t drop = XCB_ATOM_NONE;
        xcb_atom_t finished = XCB_ATOM_NONE;
        xcb_atom_t selection = XCB_ATOM_NONE;
        xcb_atom_t type_list = XCB_ATOM_NONE;
        xcb_atom_t action_copy = XCB_ATOM_NONE;
        xcb_atom_t uri_list = XCB_ATOM_NONE;
        xcb_atom_t incr = XCB_ATOM_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;  // where the source puts the data
    };

    // The drag under way.
    struct Drag {
        xcb_window_t source = 0;
        bool uri_list = false;  // the source offers a uri-list
        bool entered = false;   // the window was told the drag entered
        bool accepted = false;  // the last status accepted
        double x = 0.0;         // the last position, device pixels of the window
        double y = 0.0;
        // A drop waiting for its data, and until when.
        std::optional<std::chrono::steady_clock::time_point> waiting;
    };

    Receiver(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root, const Atoms& atoms);

    void on_enter(const xcb_client_message_event_t& m, layer::Handler& handler);
    void on_position(const xcb_client_message_event_t& m, layer::Handler& handler);
    void on_leave(const xcb_client_message_event_t& m, layer::Handler& handler);
    void on_drop(const xcb_client_message_event_t& m, layer::Handler& handler);
    void on_data(const xcb_selection_notify_event_t& e, layer::Handler& handler);
    // Whether a source offers a uri-list in its type list property.
    bool type_list_offers_uri_list(xcb_window_t source);
    // The uri-list the source wrote, or none when it is missing, incremental or too long.
    std::optional<std::string> read_data();
    void send_status(bool accept);
    void send_finished(bool accepted);
    // Ends the drag: the window hears it left, the source that the drop was refused.
    void refuse(layer::Handler& handler);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_window_t root_;
    Atoms atoms_;
    std::optional<Drag> drag_;
};

}  // namespace velloquine_host_native::xdnd
