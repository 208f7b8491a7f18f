#pragma once
// The embedding host as the source of a drag and drop between X clients (XDND version 5),
// as a file manager drags files: no Debian tool drives a drop, so the host drags itself.
// It enters the target window, moves to one position, drops whatever the target's status
// said (so a target's own refusal is what a test sees) and answers the target's request
// for the data from a selection it owns. Runs on the host's connection and thread; the
// host hands it every event first.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumintrope_embed::drag {

// What a drag offers: the data under one type ("text/uri-list", "text/plain", ...).
struct Offer {
    std::string type;
    std::string data;
};

// A uri-list naming the paths as local file URIs, percent-encoded, each line ending in CR LF.
std::string uri_list(const std::vector<std::string>& paths);
// The same of URIs given as they are.
std::string uri_list_of_uris(const std::vector<std::string>& uris);

// What the target answered.
struct Outcome {
    bool aware = false;                // the target window takes drops
    std::optional<bool> accepted;      // the last status; none when none came
    bool copy = false;                 // the status named the copy action
    std::optional<std::string> asked;  // the type the target asked the data in
    std::optional<bool> finished;      // the finished message's accepted flag
};

// "status accepted copy, data asked as text/uri-list, finished accepted"
std::string describe(const Outcome& outcome);

class Source {
public:
    Source(xcb_connection_t* connection, xcb_window_t root);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Owns the drag's selection, enters `target` (when it takes drops) and moves to the
    // root position; false when the target does not take drops.
    bool begin(xcb_window_t target, std::int16_t root_x, std::int16_t root_y, Offer offer);
    // Sends the drop.
    void drop();
    // Takes the target's answers and its data requests; true when the event was one.
    bool handle(const xcb_generic_event_t& event);
    // A status came since begin; the finished message came since drop.
    bool has_status() const { return outcome_.accepted.has_value(); }
    bool has_finished() const { return outcome_.finished.has_value(); }
    const Outcome& outcome() const { return outcome_; }

private:
    void send(xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3, std::uint32_t d4);
    xcb_atom_t atom(const std::string& name);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_window_t window_ = 0;  // the source's own, never shown
    xcb_window_t target_ = 0;
    Offer offer_;
    Outcome outcome_;
    xcb_atom_t aware_, enter_, position_, status_, drop_, finished_, selection_, copy_, offer_type_;
};

}  // namespace lumintrope_embed::drag
