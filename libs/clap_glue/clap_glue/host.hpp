#pragma once
// The plug-in's view of its host: the host record and the host extensions this project
// uses (log, params, gui, timer-support, posix-fd-support). Extensions are looked up once, at the
// instance's init (a host may not be called while the instance is being created); a
// table with a missing function counts as absent. Every request answers false, or does
// nothing, when the host lacks the extension.

#include <cstdint>
#include <string>

#include "clap_glue/abi.hpp"

namespace clap_glue::host {

class HostRef {
public:
    // log_prefix starts lines written to standard error when the host has no log.
    HostRef(const abi::Host* host, std::string log_prefix);

    // Looks up the host extensions; called from the instance's init.
    void bind_extensions();

    const abi::Host* raw() const { return host_; }

    // Thread-safe on the host's side; without a host log, a line on standard error.
    void log(abi::LogSeverity severity, const char* message) const;

    bool rescan(std::uint32_t flags) const;
    bool clear(abi::Id param_id, std::uint32_t flags) const;
    bool request_flush() const;
    bool request_resize(std::uint32_t width, std::uint32_t height) const;
    bool request_show() const;
    bool request_hide() const;
    bool gui_closed(bool was_destroyed) const;
    bool register_timer(std::uint32_t period_ms, abi::Id& timer_id) const;
    bool unregister_timer(abi::Id timer_id) const;
    bool register_fd(int fd, std::uint32_t flags) const;
    bool modify_fd(int fd, std::uint32_t flags) const;
    bool unregister_fd(int fd) const;
    // Which of the extensions above the host offers (after bind_extensions).
    bool offers_timer_support() const { return timer_ != nullptr; }
    bool offers_posix_fd_support() const { return fds_ != nullptr; }
    void request_restart() const;
    void request_process() const;
    void request_callback() const;

private:
    const abi::Host* host_;
    std::string log_prefix_;
    const abi::HostLog* log_ = nullptr;
    const abi::HostParams* params_ = nullptr;
    const abi::HostGui* gui_ = nullptr;
    const abi::HostTimerSupport* timer_ = nullptr;
    const abi::HostPosixFdSupport* fds_ = nullptr;
};

}  // namespace clap_glue::host
