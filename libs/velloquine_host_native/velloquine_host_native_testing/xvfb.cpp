#include "velloquine_host_native_testing/xvfb.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace velloquine_host_native_testing {

namespace {

// Long enough for a loaded machine; a server that has not answered by then is stuck.
constexpr auto DEADLINE = std::chrono::seconds(20);
// Servers started side by side can pick the same free display and one of them gives up
// ("server already running"); one killed outright leaves its lock behind for a moment.
// Such a server ends without naming a display, and the next try picks another.
constexpr int TRIES = 5;
constexpr const char* ENDED = "it ended without naming a display (is Xvfb installed?)";

void end(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace

base::result::Result<std::unique_ptr<Xvfb>> Xvfb::start() {
    for (int attempt = 1;; ++attempt) {
        auto started = start_once();
        if (started || attempt == TRIES || started.message() != ENDED) return started;
        ::usleep(50'000 * attempt);
    }
}

base::result::Result<std::unique_ptr<Xvfb>> Xvfb::start_once() {
    int fds[2];
    if (::pipe(fds) != 0) return base::result::failure(std::string("no pipe: ") + std::strerror(errno));
    const std::string write_fd = std::to_string(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return base::result::failure(std::string("cannot fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", write_fd.c_str(), "-screen", "0", "4608x2400x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);

    // The server writes its display number and a newline once it accepts clients.
    std::string number;
    const auto until = std::chrono::steady_clock::now() + DEADLINE;
    std::string reason;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            reason = "no display named in time";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = ENDED;
            break;
        }
        if (c == '\n') break;
        if (c < '0' || c > '9') {
            reason = "it named no display number";
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    if (reason.empty() && number.empty()) reason = "it named no display number";
    if (!reason.empty()) {
        end(pid);
        return base::result::failure(reason);
    }
    return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Xvfb::~Xvfb() { end(pid_); }

}  // namespace velloquine_host_native_testing
