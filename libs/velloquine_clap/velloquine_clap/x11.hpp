#pragma once
// What the shell offers an X11 editor window: the host's watch over the window's file
// descriptors, and the display scale a desktop announces through its resources, used
// until the host sets one.

#include <cstdint>
#include <string_view>
#include <vector>

#include "clap_glue/host.hpp"
#include "velloquine_host_native/x11.hpp"

namespace velloquine_clap::x11 {

// Watches a window's file descriptors for reading through the host's main loop; a
// ready one comes back through the instance's on_fd. The window layer's own interface.
using FdWatch = velloquine_host_native::x11::FdWatch;

// The watch over the host's posix-fd-support. It remembers what the host accepted, so
// the shell can tell a window the host refused every fd of.
class HostFdWatch final : public FdWatch {
public:
    explicit HostFdWatch(const clap_glue::host::HostRef& host) : host_(host) {}
    bool watch(int fd) override;
    void unwatch(int fd) override;
    // How many fds the host watches for this window now.
    std::size_t watched() const { return watched_.size(); }

private:
    const clap_glue::host::HostRef& host_;
    std::vector<int> watched_;
};

// The backing scale an X resource text announces through its "Xft.dpi" line: dpi / 96
// snapped to the nearest of 1, 1.5 and 2, a tie going to the smaller. 1 when there is no
// such line or it holds no positive number.
double dpi_scale(std::string_view resources);

// The scale the desktop announces: dpi_scale of the root window's RESOURCE_MANAGER
// property on the default display; 1 when there is no display or no such property.
double desktop_scale();

}  // namespace velloquine_clap::x11
