/*
 * Wraps the host's C callbacks so that callers need not test pointers themselves. bind_extensions
 * looks up five extension tables and keeps one only when the functions tested there are present.
 * The later wrappers then test a single table pointer and answer false when it is null, while log
 * falls back to stderr. The restart, process and callback requests use the host struct directly
 * and do not depend on binding.
 */
#include "clap_glue/host.hpp"

#include <cstdio>
#include <utility>

namespace clap_glue::host {

namespace {

template <typename Table>
const Table* lookup(const abi::Host* host, const char* id) {
    // A null answer from the host passes through the cast unchanged and means the extension is not
    // offered.
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    return static_cast<const Table*>(host->get_extension(host, id));
}

}  // namespace

HostRef::HostRef(const abi::Host* host, std::string log_prefix) : host_(host), log_prefix_(std::move(log_prefix)) {}

// Call this from the plug-in's init or later, since CLAP forbids get_extension before that.
// Running it again looks up every table afresh.
void HostRef::bind_extensions() {
    log_ = lookup<abi::HostLog>(host_, abi::EXT_LOG);
    if (log_ != nullptr && log_->log == nullptr) log_ = nullptr;

    params_ = lookup<abi::HostParams>(host_, abi::EXT_PARAMS);
    // A partial table is dropped whole: a host lacking only request_flush also loses rescan and
    // clear here. That is what lets the wrappers call any entry after one null test.
    if (params_ != nullptr &&
        (params_->rescan == nullptr || params_->clear == nullptr || params_->request_flush == nullptr)) {
        params_ = nullptr;
    }

    gui_ = lookup<abi::HostGui>(host_, abi::EXT_GUI);
    if (gui_ != nullptr &&
        (gui_->resize_hints_changed == nullptr || gui_->request_resize == nullptr || gui_->request_show == nullptr ||
         gui_->request_hide == nullptr || gui_->closed == nullptr)) {
        gui_ = nullptr;
    }

    timer_ = lookup<abi::HostTimerSupport>(host_, abi::EXT_TIMER_SUPPORT);
    if (timer_ != nullptr && (timer_->register_timer == nullptr || timer_->unregister_timer == nullptr)) {
        timer_ = nullptr;
    }

    fds_ = lookup<abi::HostPosixFdSupport>(host_, abi::EXT_POSIX_FD_SUPPORT);
    if (fds_ != nullptr &&
        (fds_->register_fd == nullptr || fds_->modify_fd == nullptr || fds_->unregister_fd == nullptr)) {
        fds_ = nullptr;
    }
}

void HostRef::log(abi::LogSeverity severity, const char* message) const {
    // Passing null to a %s format is undefined behaviour, so it becomes an empty message.
    if (message == nullptr) message = "";
    if (log_ != nullptr) {
        log_->log(host_, severity, message);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", log_prefix_.c_str(), message);
}

bool HostRef::rescan(std::uint32_t flags) const {
    if (params_ == nullptr) return false;
    params_->rescan(host_, flags);
    // The host's function returns nothing, so true means the call was made, not that the host
    // acted on it.
    return true;
}

bool HostRef::clear(abi::Id param_id, std::uint32_t flags) const {
    if (params_ == nullptr) return false;
    params_->clear(host_, param_id, flags);
    return true;
}

bool HostRef::request_flush() const {
    if (params_ == nullptr) return false;
    params_->request_flush(host_);
    return true;
}

bool HostRef::request_resize(std::uint32_t width, std::uint32_t height) const {
    // False covers both a missing extension and a host that refused the size.
    return gui_ != nullptr && gui_->request_resize(host_, width, height);
}

bool HostRef::request_show() const { return gui_ != nullptr && gui_->request_show(host_); }

bool HostRef::request_hide() const { return gui_ != nullptr && gui_->request_hide(host_); }

bool HostRef::gui_closed(bool was_destroyed) const {
    if (gui_ == nullptr) return false;
    gui_->closed(host_, was_destroyed);
    return true;
}

bool HostRef::register_timer(std::uint32_t period_ms, abi::Id& timer_id) const {
    // Set before the call so the caller sees INVALID_ID when there is no timer extension. Any id
    // already in the variable is lost, so don't pass the one of a timer still to be unregistered.
    timer_id = abi::INVALID_ID;
    return timer_ != nullptr && timer_->register_timer(host_, period_ms, &timer_id);
}

bool HostRef::unregister_timer(abi::Id timer_id) const {
    return timer_ != nullptr && timer_->unregister_timer(host_, timer_id);
}

bool HostRef::register_fd(int fd, std::uint32_t flags) const {
    return fds_ != nullptr && fds_->register_fd(host_, fd, flags);
}

bool HostRef::modify_fd(int fd, std::uint32_t flags) const {
    return fds_ != nullptr && fds_->modify_fd(host_, fd, flags);
}

bool HostRef::unregister_fd(int fd) const { return fds_ != nullptr && fds_->unregister_fd(host_, fd); }

void HostRef::request_restart() const {
    // bind_extensions does not vet the host struct's own functions, so these three requests test
    // theirs at each call and silently do nothing when one is absent.
    if (host_ != nullptr && host_->request_restart != nullptr) host_->request_restart(host_);
}

void HostRef::request_process() const {
    if (host_ != nullptr && host_->request_process != nullptr) host_->request_process(host_);
}

void HostRef::request_callback() const {
    if (host_ != nullptr && host_->request_callback != nullptr) host_->request_callback(host_);
}

}  // namespace clap_glue::host
