#pragma once
// Atoms by name on one connection: every request goes out before the first reply is
// read, so a set of names costs one round trip.

#include <xcb/xcb.h>

#include <span>
#include <vector>

namespace velloquine_host_native::x11::atoms {

// One atom per name, in order; XCB_ATOM_NONE where the server gave none (or, with
// `only_if_exists`, where no client has made the name yet).
std::vector<xcb_atom_t> intern(xcb_connection_t* connection, std::span<const char* const> names,
                               bool only_if_exists = false);
xcb_atom_t intern(xcb_connection_t* connection, const char* name, bool only_if_exists = false);

}  // namespace velloquine_host_native::x11::atoms
