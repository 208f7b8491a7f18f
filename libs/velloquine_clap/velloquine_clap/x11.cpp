/*
 * Keeps the list of descriptors the host agreed to watch, and works out a display scale from the
 * desktop's X resources. HostFdWatch records an fd only once the host accepts it. desktop_scale
 * opens a short-lived connection of its own, copies the resource text out and passes it to
 * dpi_scale, which parses one line and snaps the result.
 */
#include "velloquine_clap/x11.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <xcb/xcb.h>

namespace velloquine_clap::x11 {

namespace {

constexpr std::string_view DPI_NAME = "Xft.dpi:";
constexpr double BASE_DPI = 96.0;
constexpr std::array<double, 3> SCALES = {1.0, 1.5, 2.0};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The number a resource line's value holds, or nothing: leading and trailing blanks are
// allowed, anything else after the number spoils it.
std::optional<double> number(std::string_view value) {
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    double parsed = 0.0;
    // from_chars skips no leading blanks, hence the trimming above. It stops at the first
    // character it can't use, so comparing end with the end of the text is what refuses "96dpi".
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return parsed;
}

}  // namespace

bool HostFdWatch::watch(int fd) {
    if (std::find(watched_.begin(), watched_.end(), fd) != watched_.end()) return true;
    // A refusal leaves the list as it was, so a later call for the same fd asks the host again.
    if (!host_.register_fd(fd, clap_glue::abi::FD_READ)) return false;
    watched_.push_back(fd);
    return true;
}

void HostFdWatch::unwatch(int fd) {
    const auto it = std::find(watched_.begin(), watched_.end(), fd);
    // An fd the host never accepted is not unregistered there.
    if (it == watched_.end()) return;
    watched_.erase(it);
    (void)host_.unregister_fd(fd);
}

double dpi_scale(std::string_view resources) {
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        const std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        if (!line.starts_with(DPI_NAME)) continue;
        const auto dpi = number(line.substr(DPI_NAME.size()));
        // The first matching line decides, even when its value is bad. from_chars also reads "inf"
        // and "nan", which the finite test turns away.
        if (!dpi || !std::isfinite(*dpi) || !(*dpi > 0.0)) return 1.0;
        // For example 144 gives 1.5, while 120 gives 1.25, midway between 1 and 1.5, and ends as
        // 1.
        const double wanted = *dpi / BASE_DPI;
        // Scanning upwards and moving on only when strictly nearer gives a tie to the smaller.
        double best = SCALES.front();
        for (const double s : SCALES) {
            if (std::fabs(s - wanted) < std::fabs(best - wanted)) best = s;
        }
        return best;
    }
    return 1.0;
}

double desktop_scale() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        // xcb_connect returns an object even when it fails, and that object still has to be
        // released.
        xcb_disconnect(connection);
        return 1.0;
    }
    std::string resources;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen != nullptr) {
        // The whole property, however long: the length counts 32-bit units.
        const xcb_get_property_cookie_t cookie = xcb_get_property(
            connection, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, UINT32_MAX / 4);
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
            if (reply->format == 8) {
                // Copied, because the reply's memory is freed below.
                resources.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                                 static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            }
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return dpi_scale(resources);
}

}  // namespace velloquine_clap::x11
