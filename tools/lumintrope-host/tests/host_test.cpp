/*
 * Drives the host's fd extension through the raw C interface, as a plug-in would, and compares
 * each call's result with what the Host object then reports. One test takes descriptors through
 * registration, modification and removal; the other builds hosts from altered Offers to see the
 * extension absent or its registrations turned down.
 */
#include "lumintrope_host/host.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "clap_glue/abi.hpp"

namespace {

namespace abi = clap_glue::abi;
using lumintrope_host::host::Host;
using lumintrope_host::host::Offers;

// Gives null when the host does not offer the extension, so callers check the result before
// calling through it.
const abi::HostPosixFdSupport* fd_support(const Host& host) {
    const abi::Host* raw = host.raw();
    return static_cast<const abi::HostPosixFdSupport*>(raw->get_extension(raw, abi::EXT_POSIX_FD_SUPPORT));
}

std::vector<int> watched(const Host& host) {
    std::vector<int> fds;
    for (const auto& w : host.watched_fds()) fds.push_back(w.fd);
    return fds;
}

TEST(HostFds, WatchedFdsAreRecordedOnceEachUntilUnregistered) {
    Host host;
    const auto* fds = fd_support(host);
    ASSERT_NE(fds, nullptr);
    const abi::Host* raw = host.raw();
    EXPECT_TRUE(fds->register_fd(raw, 5, abi::FD_READ));
    EXPECT_TRUE(fds->register_fd(raw, 7, abi::FD_READ | abi::FD_ERROR));
    EXPECT_FALSE(fds->register_fd(raw, 5, abi::FD_WRITE));  // already watched
    EXPECT_FALSE(fds->register_fd(raw, -1, abi::FD_READ));
    EXPECT_FALSE(fds->register_fd(raw, 9, 0));  // nothing to wait for
    EXPECT_EQ(watched(host), (std::vector<int>{5, 7}));

    EXPECT_TRUE(fds->modify_fd(raw, 5, abi::FD_WRITE));
    EXPECT_EQ(host.watched_fds().at(0).flags, abi::FD_WRITE);
    EXPECT_FALSE(fds->modify_fd(raw, 9, abi::FD_READ));  // never registered

    EXPECT_TRUE(fds->unregister_fd(raw, 5));
    EXPECT_FALSE(fds->unregister_fd(raw, 5));
    EXPECT_FALSE(fds->modify_fd(raw, 5, abi::FD_READ));
    EXPECT_EQ(watched(host), (std::vector<int>{7}));
    EXPECT_TRUE(fds->register_fd(raw, 5, abi::FD_READ));  // again, as a new entry
    // Unregistering takes an entry off the watched list but keeps its record: 5, 7 and the second
    // 5 make three records, while two descriptors are watched.
    EXPECT_EQ(host.records().fds.size(), 3u);
    EXPECT_EQ(watched(host), (std::vector<int>{7, 5}));
}

TEST(HostFds, AHostCanLackTheExtensionOrRefuseEveryFd) {
    Offers lacking;
    lacking.posix_fd = false;
    // The temporary Host lives until the end of this full expression, so it outlasts the
    // comparison.
    EXPECT_EQ(fd_support(Host(lacking)), nullptr);

    Offers refusing;
    refusing.grant_fds = false;
    Host host(refusing);
    const auto* fds = fd_support(host);
    ASSERT_NE(fds, nullptr);
    EXPECT_FALSE(fds->register_fd(host.raw(), 5, abi::FD_READ));
    EXPECT_TRUE(host.records().fds.empty());
}

}  // namespace
