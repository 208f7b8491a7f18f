#pragma once
// The host record this program hands to plug-ins, with the host extensions log, params,
// gui, timer-support and posix-fd-support. Every request a plug-in makes is recorded (log lines, rescans,
// flush requests, timer registrations, ...) for the program's report and for tests.
// Requests may come from any thread: the records are guarded by a lock (host side).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "clap_glue/abi.hpp"

namespace lumintrope_host::host {

struct LogLine {
    std::int32_t severity;
    std::string message;
};

struct Timer {
    clap_glue::abi::Id id;
    std::uint32_t period_ms;
    bool registered;
};

// A file descriptor a plug-in asked the host to watch; a later registration of the same
// fd after it was unregistered is a new entry.
struct WatchedFd {
    int fd;
    std::uint32_t flags;
    bool registered;
};

struct Records {
    std::vector<LogLine> logs;
    std::vector<std::uint32_t> rescans;  // flags of each rescan
    std::vector<std::pair<clap_glue::abi::Id, std::uint32_t>> clears;
    int flush_requests = 0;
    std::vector<Timer> timers;
    std::vector<WatchedFd> fds;
    int restart_requests = 0;
    int process_requests = 0;
    int callback_requests = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resize_requests;
    int gui_closed = 0;
};

// "debug", "info", "warning", "error", "fatal", "host-misbehaving", "plugin-misbehaving".
const char* severity_name(std::int32_t severity);

// What the host offers plug-ins: by default every extension, and every request granted.
// Tests take parts away to see how a plug-in copes.
struct Offers {
    bool params = true;
    bool gui = true;
    bool timer_support = true;
    bool grant_resize = true;
    bool grant_timers = true;
    bool posix_fd = true;
    bool grant_fds = true;
};

class Host {
public:
    Host();
    explicit Host(const Offers& offers) : Host() { offers_ = offers; }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const clap_glue::abi::Host* raw() const { return &host_; }

    // Writes each log line to standard error as it arrives.
    void set_echo_logs(bool echo) { echo_logs_ = echo; }

    Records records() const;
    // The messages logged at `severity`, in the order they came.
    std::vector<std::string> logs(std::int32_t severity) const;

    // Takes the pending main-thread callback request, if any.
    bool take_callback_request();
    // Timers whose period elapsed since they last fired (by the caller's clock, ms).
    std::vector<clap_glue::abi::Id> due_timers(std::uint64_t now_ms);
    // The fds registered now, with the flags each is watched for.
    std::vector<WatchedFd> watched_fds() const;

private:
    static Host& of(const clap_glue::abi::Host* h);
    static const void* get_extension(const clap_glue::abi::Host* h, const char* id);
    static void request_restart(const clap_glue::abi::Host* h);
    static void request_process(const clap_glue::abi::Host* h);
    static void request_callback(const clap_glue::abi::Host* h);
    static void log(const clap_glue::abi::Host* h, std::int32_t severity, const char* message);
    static void rescan(const clap_glue::abi::Host* h, std::uint32_t flags);
    static void clear(const clap_glue::abi::Host* h, clap_glue::abi::Id id, std::uint32_t flags);
    static void request_flush(const clap_glue::abi::Host* h);
    static void resize_hints_changed(const clap_glue::abi::Host* h);
    static bool request_resize(const clap_glue::abi::Host* h, std::uint32_t w, std::uint32_t hgt);
    static bool request_show(const clap_glue::abi::Host* h);
    static bool request_hide(const clap_glue::abi::Host* h);
    static void closed(const clap_glue::abi::Host* h, bool was_destroyed);
    static bool register_timer(const clap_glue::abi::Host* h, std::uint32_t period_ms, clap_glue::abi::Id* id);
    static bool unregister_timer(const clap_glue::abi::Host* h, clap_glue::abi::Id id);
    static bool register_fd(const clap_glue::abi::Host* h, int fd, std::uint32_t flags);
    static bool modify_fd(const clap_glue::abi::Host* h, int fd, std::uint32_t flags);
    static bool unregister_fd(const clap_glue::abi::Host* h, int fd);
    // The registered entry of `fd` in the records, or null; the lock is held.
    WatchedFd* registered_fd(int fd);

    static const clap_glue::abi::HostLog LOG;
    static const clap_glue::abi::HostParams PARAMS;
    static const clap_glue::abi::HostGui GUI;
    static const clap_glue::abi::HostTimerSupport TIMER;
    static const clap_glue::abi::HostPosixFdSupport FDS;

    clap_glue::abi::Host host_{};
    mutable std::mutex lock_;
    Records records_;
    bool callback_pending_ = false;
    std::vector<std::uint64_t> timer_last_fired_;  // by timer index
    bool echo_logs_ = false;
    Offers offers_;
};

}  // namespace lumintrope_host::host
