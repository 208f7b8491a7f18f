/*
 * Resolves X atoms in two passes over one list, first queuing requests and then collecting replies
 * in the same order.
 */
#include "velloquine_host_native/x11/atoms.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velloquine_host_native::x11::atoms {

std::vector<xcb_atom_t> intern(xcb_connection_t* connection, std::span<const char* const> names, bool only_if_exists) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const char* name : names) {
        cookies.push_back(
            xcb_intern_atom(connection, only_if_exists ? 1 : 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    }
    std::vector<xcb_atom_t> found;
    found.reserve(names.size());
    for (const auto& cookie : cookies) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        // A null reply still gets an entry, so result i belongs to name i even after a failure.
        found.push_back(reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
        std::free(reply);
    }
    return found;
}

xcb_atom_t intern(xcb_connection_t* connection, const char* name, bool only_if_exists) {
    const char* const names[] = {name};
    // One name gives exactly one entry, so front() exists even when the lookup failed.
    return intern(connection, names, only_if_exists).front();
}

}  // namespace velloquine_host_native::x11::atoms
