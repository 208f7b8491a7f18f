/*
 * Implements the host side of the CLAP callbacks as static functions that find their Host through
 * host_data, note the request in records_ under lock_, and answer according to offers_. A plug-in
 * reaches the extension tables through get_extension. The program reads the results back as
 * copies, and polls take_callback_request and due_timers to learn which calls it owes the plug-in.
 * Timer and fd entries are marked unregistered rather than erased, so the records keep their full
 * history.
 */
#include "lumintrope_host/host.hpp"

#include <cstdio>
#include <cstring>

namespace lumintrope_host::host {

namespace abi = clap_glue::abi;

const char* severity_name(std::int32_t severity) {
    switch (severity) {
        case abi::LOG_DEBUG: return "debug";
        case abi::LOG_INFO: return "info";
        case abi::LOG_WARNING: return "warning";
        case abi::LOG_ERROR: return "error";
        case abi::LOG_FATAL: return "fatal";
        case abi::LOG_HOST_MISBEHAVING: return "host-misbehaving";
        case abi::LOG_PLUGIN_MISBEHAVING: return "plugin-misbehaving";
        default: return "unknown";
    }
}

// The tables are static, so the pointers given out by get_extension stay valid whichever Host was
// asked. They hold no state; each callback gets its Host from the argument.
const abi::HostLog Host::LOG{&Host::log};
const abi::HostParams Host::PARAMS{&Host::rescan, &Host::clear, &Host::request_flush};
const abi::HostGui Host::GUI{&Host::resize_hints_changed, &Host::request_resize, &Host::request_show,
                             &Host::request_hide, &Host::closed};
const abi::HostTimerSupport Host::TIMER{&Host::register_timer, &Host::unregister_timer};
const abi::HostPosixFdSupport Host::FDS{&Host::register_fd, &Host::modify_fd, &Host::unregister_fd};

Host::Host() {
    host_.clap_version = abi::VERSION;
    // The callbacks get back to this object through host_data, which is why a Host can be neither
    // copied nor moved and has to outlive the plug-ins made with it.
    host_.host_data = this;
    host_.name = "lumintrope-host";
    host_.vendor = "Tamrix Labs";
    host_.url = "";
    host_.version = "0.1.7";
    host_.get_extension = &Host::get_extension;
    host_.request_restart = &Host::request_restart;
    host_.request_process = &Host::request_process;
    host_.request_callback = &Host::request_callback;
}

Host& Host::of(const abi::Host* h) { return *static_cast<Host*>(h->host_data); }

// Returns a copy made under the lock, so the caller can read it at leisure while plug-in threads
// go on recording.
Records Host::records() const {
    std::lock_guard guard(lock_);
    return records_;
}

std::vector<std::string> Host::logs(std::int32_t severity) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    for (const LogLine& line : records_.logs) {
        if (line.severity == severity) out.push_back(line.message);
    }
    return out;
}

// Reading and resetting under one lock means a request that arrives later sets the flag anew and
// is not lost. Requests made before the take merge: three calls count as 3 in callback_requests
// but give a single true here.
bool Host::take_callback_request() {
    std::lock_guard guard(lock_);
    const bool pending = callback_pending_;
    callback_pending_ = false;
    return pending;
}

// Returns ids instead of calling the plug-in, so lock_ is free again when a timer handler
// registers or unregisters a timer; the mutex is not recursive.
std::vector<abi::Id> Host::due_timers(std::uint64_t now_ms) {
    std::lock_guard guard(lock_);
    std::vector<abi::Id> due;
    // Entries are never erased from timers, so growing this vector to the same length keeps both
    // aligned by index.
    timer_last_fired_.resize(records_.timers.size(), 0);
    for (std::size_t i = 0; i < records_.timers.size(); ++i) {
        const Timer& t = records_.timers[i];
        // With a period of 30 and a last firing at 1000, a call at 1029 skips the timer and one at
        // 1030 returns it.
        if (!t.registered || now_ms - timer_last_fired_[i] < t.period_ms) continue;
        // Storing the current time, not the last one plus the period, makes a late call yield one
        // firing instead of a burst to catch up.
        timer_last_fired_[i] = now_ms;
        due.push_back(t.id);
    }
    return due;
}

const void* Host::get_extension(const abi::Host* h, const char* id) {
    if (h == nullptr || id == nullptr) return nullptr;
    // Log is answered before the offers are looked at, so it cannot be switched off, unlike the
    // other extensions.
    if (std::strcmp(id, abi::EXT_LOG) == 0) return &LOG;
    const Offers& offers = of(h).offers_;
    if (std::strcmp(id, abi::EXT_PARAMS) == 0) return offers.params ? &PARAMS : nullptr;
    if (std::strcmp(id, abi::EXT_GUI) == 0) return offers.gui ? &GUI : nullptr;
    if (std::strcmp(id, abi::EXT_TIMER_SUPPORT) == 0) return offers.timer_support ? &TIMER : nullptr;
    if (std::strcmp(id, abi::EXT_POSIX_FD_SUPPORT) == 0) return offers.posix_fd ? &FDS : nullptr;
    return nullptr;
}

void Host::request_restart(const abi::Host* h) {
    std::lock_guard guard(of(h).lock_);
    ++of(h).records_.restart_requests;
}

void Host::request_process(const abi::Host* h) {
    std::lock_guard guard(of(h).lock_);
    ++of(h).records_.process_requests;
}

void Host::request_callback(const abi::Host* h) {
    std::lock_guard guard(of(h).lock_);
    ++of(h).records_.callback_requests;
    of(h).callback_pending_ = true;
}

void Host::log(const abi::Host* h, std::int32_t severity, const char* message) {
    Host& self = of(h);
    // A std::string must not be built from a null pointer, so a null message is kept as an empty
    // line.
    const char* text = message != nullptr ? message : "";
    std::lock_guard guard(self.lock_);
    self.records_.logs.push_back(LogLine{severity, text});
    // Printing while the lock is held keeps the echoed lines in the same order as the recorded
    // ones.
    if (self.echo_logs_) std::fprintf(stderr, "log[%s]: %s\n", severity_name(severity), text);
}

void Host::rescan(const abi::Host* h, std::uint32_t flags) {
    std::lock_guard guard(of(h).lock_);
    of(h).records_.rescans.push_back(flags);
}

void Host::clear(const abi::Host* h, abi::Id id, std::uint32_t flags) {
    std::lock_guard guard(of(h).lock_);
    of(h).records_.clears.emplace_back(id, flags);
}

void Host::request_flush(const abi::Host* h) {
    std::lock_guard guard(of(h).lock_);
    ++of(h).records_.flush_requests;
}

void Host::resize_hints_changed(const abi::Host*) {}

// The size is recorded even when the answer is a refusal.
bool Host::request_resize(const abi::Host* h, std::uint32_t w, std::uint32_t hgt) {
    std::lock_guard guard(of(h).lock_);
    of(h).records_.resize_requests.emplace_back(w, hgt);
    return of(h).offers_.grant_resize;
}

bool Host::request_show(const abi::Host*) { return false; }
bool Host::request_hide(const abi::Host*) { return false; }

void Host::closed(const abi::Host* h, bool) {
    std::lock_guard guard(of(h).lock_);
    ++of(h).records_.gui_closed;
}

bool Host::register_timer(const abi::Host* h, std::uint32_t period_ms, abi::Id* id) {
    if (id == nullptr) return false;
    Host& self = of(h);
    std::lock_guard guard(self.lock_);
    if (!self.offers_.grant_timers) return false;
    // The id is the index in timers. As entries stay after unregistering, ids are not reused:
    // after timers 0 and 1, the next is 2 even if 0 is gone.
    const auto next = static_cast<abi::Id>(self.records_.timers.size());
    self.records_.timers.push_back(Timer{next, period_ms, true});
    *id = next;
    return true;
}

bool Host::unregister_timer(const abi::Host* h, abi::Id id) {
    Host& self = of(h);
    std::lock_guard guard(self.lock_);
    // Unknown ids and timers already unregistered both answer false, so a second unregister fails.
    if (id >= self.records_.timers.size() || !self.records_.timers[id].registered) return false;
    self.records_.timers[id].registered = false;
    return true;
}

std::vector<WatchedFd> Host::watched_fds() const {
    std::lock_guard guard(lock_);
    std::vector<WatchedFd> watched;
    for (const WatchedFd& w : records_.fds) {
        if (w.registered) watched.push_back(w);
    }
    return watched;
}

// Takes no lock itself, since its callers already hold the non-recursive mutex. register_fd
// refuses a watched fd, so at most one entry can match. The pointer is good only until fds grows.
WatchedFd* Host::registered_fd(int fd) {
    for (WatchedFd& w : records_.fds) {
        if (w.registered && w.fd == fd) return &w;
    }
    return nullptr;
}

// An fd already watched, or a negative one, is refused, as is one with no flags a loop
// could wait for.
bool Host::register_fd(const abi::Host* h, int fd, std::uint32_t flags) {
    Host& self = of(h);
    std::lock_guard guard(self.lock_);
    if (!self.offers_.grant_fds || fd < 0 || self.registered_fd(fd) != nullptr) return false;
    if ((flags & (abi::FD_READ | abi::FD_WRITE | abi::FD_ERROR)) == 0) return false;
    self.records_.fds.push_back(WatchedFd{fd, flags, true});
    return true;
}

bool Host::modify_fd(const abi::Host* h, int fd, std::uint32_t flags) {
    Host& self = of(h);
    std::lock_guard guard(self.lock_);
    WatchedFd* watched = self.registered_fd(fd);
    if (watched == nullptr || (flags & (abi::FD_READ | abi::FD_WRITE | abi::FD_ERROR)) == 0) return false;
    // The new flags replace the old ones; they are not added to them.
    watched->flags = flags;
    return true;
}

bool Host::unregister_fd(const abi::Host* h, int fd) {
    Host& self = of(h);
    std::lock_guard guard(self.lock_);
    WatchedFd* watched = self.registered_fd(fd);
    if (watched == nullptr) return false;
    // The entry stays as history, and registered_fd skips it from now on, so the same fd can be
    // registered again.
    watched->registered = false;
    return true;
}

}  // namespace lumintrope_host::host
