#pragma once
// A private X server for tests: an Xvfb on a display number it picks itself, with one
// 4608 x 2400 screen of depth 24 and no TCP listener, ended by its process id when the
// handle goes. Where the machine cannot start one, tests skip, unless the run demands
// X (LUMINTROPE_NEED_XVFB=1, as ./test.sh exports): then they fail.

#include <sys/types.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace velloquine_host_native_testing {

class Xvfb {
public:
    // Waits (with a deadline) until the server names its display; the reason otherwise.
    static base::result::Result<std::unique_ptr<Xvfb>> start();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", for DISPLAY or xcb_connect.
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    static base::result::Result<std::unique_ptr<Xvfb>> start_once();
    Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    pid_t pid_;
    std::string display_;
};

// True when the run demands a server rather than skipping without one.
inline bool xvfb_required() {
    const char* need = std::getenv("LUMINTROPE_NEED_XVFB");
    return need != nullptr && std::string(need) == "1";
}

}  // namespace velloquine_host_native_testing

// In a GoogleTest body: `XVFB_OR_SKIP(name)` declares `name`, a started server, or
// leaves the test, skipped or failed as the run asks. `name` names the variables it
// declares, never an expression, so it takes no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define XVFB_OR_SKIP(name)                                                    \
    auto name##_started = ::velloquine_host_native_testing::Xvfb::start();    \
    if (!name##_started.ok()) {                                               \
        if (::velloquine_host_native_testing::xvfb_required()) {              \
            FAIL() << "Xvfb could not start: " << name##_started.message();   \
        }                                                                     \
        GTEST_SKIP() << "Xvfb could not start: " << name##_started.message(); \
    }                                                                         \
    const std::unique_ptr<::velloquine_host_native_testing::Xvfb> name = std::move(name##_started).value()
// NOLINTEND(bugprone-macro-parentheses)
