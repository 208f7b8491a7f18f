/*
 * Shows the desktop's own file dialog through the XDG portal on the user's D-Bus session. Starting
 * a dialog connects on first use, subscribes to the Response signal at the request path it
 * expects, and then sends the OpenFile or SaveFile call without waiting for its reply. Polling the
 * pending object drives the bus, which runs the two callbacks: the method reply shows whether the
 * portal took the request and where it lives, and the signal carries the user's answer. Both store
 * into one answer that is not replaced once set. The callbacks hold a raw pointer to the pending
 * object, so its slots must be released before it goes.
 */
#include "velloquine_host_native/file_chooser/portal.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace velloquine_host_native::file_chooser::portal {

namespace {

constexpr const char* DESTINATION = "org.freedesktop.portal.Desktop";
constexpr const char* OBJECT = "/org/freedesktop/portal/desktop";
constexpr const char* INTERFACE = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";

// Each bus call below needs its result checked; a chain of them stops at the first failure.
struct Chain {
    int rc = 0;
    // Takes a callable, not a result, so that a call after a failure is not made at all and rc
    // keeps the first error.
    template <typename Call>
    Chain& then(Call&& call) {
        if (rc >= 0) rc = call();
        return *this;
    }
    bool ok() const { return rc >= 0; }
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Malformed escapes stay as they are: "%41" becomes "A", while "%zz" and a "%2" at the end are
// copied literally. Decoded bytes are not checked as UTF-8.
std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                // Two here and one from the loop step over all three characters of the escape.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// One filter as the portal takes it: (name, [(0, glob), ...]).
int append_filter(sd_bus_message* m, const Filter& filter) {
    Chain chain;
    chain.then([&] { return sd_bus_message_open_container(m, 'r', "sa(us)"); })
        .then([&] { return sd_bus_message_append(m, "s", filter.name.c_str()); })
        .then([&] { return sd_bus_message_open_container(m, 'a', "(us)"); });
    // The extension "preset" is sent as "*.preset". A filter without extensions sends an empty
    // array.
    for (const auto& extension : filter.extensions) {
        const std::string glob = "*." + extension;
        chain.then([&] { return sd_bus_message_append(m, "(us)", 0u, glob.c_str()); });
    }
    // Closes the array and then the struct; containers must be closed from the innermost outwards.
    chain.then([&] { return sd_bus_message_close_container(m); }).then([&] {
        return sd_bus_message_close_container(m);
    });
    return chain.rc;
}

int append_options(sd_bus_message* m, const Request& request, const std::string& token) {
    Chain chain;
    // The token becomes the last part of the request path, so it must be the same one begin used
    // to compute the path it listens on.
    chain.then([&] { return sd_bus_message_open_container(m, 'a', "{sv}"); })
        .then([&] { return sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str()); })
        .then([&] { return sd_bus_message_append(m, "{sv}", "modal", "b", 1); });
    // Without filters both options are left out; front() below needs at least one.
    if (!request.filters.empty()) {
        // These entries are opened by hand because their value is nested and built by
        // append_filter, which a single append call cannot express.
        chain.then([&] { return sd_bus_message_open_container(m, 'e', "sv"); })
            .then([&] { return sd_bus_message_append(m, "s", "filters"); })
            .then([&] { return sd_bus_message_open_container(m, 'v', "a(sa(us))"); })
            .then([&] { return sd_bus_message_open_container(m, 'a', "(sa(us))"); });
        for (const auto& filter : request.filters) chain.then([&] { return append_filter(m, filter); });
        // Three closes end the array, the variant and the dictionary entry before the next entry
        // may open.
        chain.then([&] { return sd_bus_message_close_container(m); })
            .then([&] { return sd_bus_message_close_container(m); })
            .then([&] { return sd_bus_message_close_container(m); })
            .then([&] { return sd_bus_message_open_container(m, 'e', "sv"); })
            .then([&] { return sd_bus_message_append(m, "s", "current_filter"); })
            .then([&] { return sd_bus_message_open_container(m, 'v', "(sa(us))"); })
            .then([&] { return append_filter(m, request.filters.front()); })
            .then([&] { return sd_bus_message_close_container(m); })
            .then([&] { return sd_bus_message_close_container(m); });
    }
    if (request.mode == Mode::Save) {
        chain.then(
            [&] { return sd_bus_message_append(m, "{sv}", "current_name", "s", request.suggested_name.c_str()); });
    }
    chain.then([&] { return sd_bus_message_close_container(m); });
    return chain.rc;
}

// The first file URI of a Response's results, as a path; none without one.
std::optional<std::string> first_file(sd_bus_message* m) {
    std::optional<std::string> found;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return std::nullopt;
    // Entering gives 0 at the end of the array and a negative value on an error; both end the
    // loop.
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0) return found;
        if (std::string_view(key) == "uris" && sd_bus_message_enter_container(m, 'v', "as") > 0) {
            if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
                const char* uri = nullptr;
                // Reads on to the end even after a path was found, because sd-bus refuses to leave
                // a container that still has unread elements.
                while (sd_bus_message_read(m, "s", &uri) > 0) {
                    // A URI that is not a local file gives none, so the next one gets its chance.
                    if (!found) found = file_path(uri);
                }
                sd_bus_message_exit_container(m);
            }
            // Runs for the "uris" variant; any other value is skipped unread below, which keeps
            // the read position in step for the exit from the entry.
            sd_bus_message_exit_container(m);
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return found;
        }
        sd_bus_message_exit_container(m);
    }
    return found;
}

// Stays at one address for its whole life, since the bus slots are registered with this; hence no
// copies.
class Waiting final : public Pending {
public:
    // Takes its own reference, so the bus object remains valid for the destructor even if the
    // Portal has let go of it.
    explicit Waiting(sd_bus* bus) : bus_(sd_bus_ref(bus)) {}
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    ~Waiting() override {
        // A dialog still open on the desktop is closed with us; nobody waits for the reply.
        if (!answer_ && !handle_.empty()) {
            sd_bus_call_method_async(bus_, nullptr, DESTINATION, handle_.c_str(), REQUEST_INTERFACE, "Close", nullptr,
                                     nullptr, "");
            // Pushes the Close out now instead of leaving it queued until the bus is next used.
            sd_bus_flush(bus_);
        }
        // Releasing the slots unregisters the callbacks, so none can run with a dead pointer.
        // Unreferencing a null slot does nothing, which covers a begin that stopped early.
        sd_bus_slot_unref(call_);
        sd_bus_slot_unref(response_);
        sd_bus_slot_unref(moved_response_);
        sd_bus_unref(bus_);
    }

    // False means that no dialog was requested; start then drops this object and the caller can
    // try another chooser.
    bool begin(const Request& request, const std::string& token, std::chrono::milliseconds timeout) {
        const char* unique = nullptr;
        if (sd_bus_get_unique_name(bus_, &unique) < 0) return false;
        handle_ = request_path(unique, token);
        // Subscribed before the call is sent: a Response could otherwise arrive before anyone
        // listens and be lost.
        if (sd_bus_match_signal(bus_, &response_, nullptr, handle_.c_str(), REQUEST_INTERFACE, "Response",
                                &Waiting::on_response, this) < 0) {
            return false;
        }
        sd_bus_message* m = nullptr;
        const char* method = request.mode == Mode::Save ? "SaveFile" : "OpenFile";
        if (sd_bus_message_new_method_call(bus_, &m, DESTINATION, OBJECT, INTERFACE, method) < 0) return false;
        const std::string parent = parent_window(request.parent);
        const bool built = sd_bus_message_append(m, "ss", parent.c_str(), request.title.c_str()) >= 0 &&
                           append_options(m, request, token) >= 0;
        // sd-bus counts in microseconds, so 2 s becomes 2000000. This limits the wait for the
        // method reply, not the time the user spends in the dialog.
        const auto usec = static_cast<std::uint64_t>(std::chrono::microseconds(timeout).count());
        const bool sent = built && sd_bus_call_async(bus_, &call_, m, &Waiting::on_reply, this, usec) >= 0;
        // The local reference is dropped whether or not sending worked; a queued message is kept
        // alive by the bus.
        sd_bus_message_unref(m);
        return sent;
    }

    Answer poll() override {
        // Everything that has arrived, and nothing more: sd_bus_process never waits.
        for (int i = 0; i < 64 && !answer_; ++i) {
            // Each step handles at most one message, possibly one for another dialog on the same
            // bus. The bound of 64 keeps a flood of messages from holding up the caller.
            if (sd_bus_process(bus_, nullptr) <= 0) break;
        }
        if (answer_) return *answer_;
        return answer::NotYet{};
    }

private:
    static int on_reply(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<Waiting*>(data);
        // A missing portal service and a reply that timed out both arrive here as an error, which
        // hands the request to the next chooser.
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            if (!self->answer_) self->answer_ = answer::Unavailable{};
            return 0;
        }
        // An older portal picks the request path itself; follow it there.
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "o", &path) >= 0 && path != nullptr && self->handle_ != path) {
            self->handle_ = path;
            // The earlier subscription stays beside the new one. If this one fails the answer
            // could never be heard, so the dialog counts as unavailable.
            if (sd_bus_match_signal(self->bus_, &self->moved_response_, nullptr, path, REQUEST_INTERFACE, "Response",
                                    &Waiting::on_response, self) < 0 &&
                !self->answer_) {
                self->answer_ = answer::Unavailable{};
            }
        }
        return 0;
    }

    static int on_response(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<Waiting*>(data);
        // With two subscriptions a second signal may come in; the first answer stands.
        if (self->answer_) return 0;
        // 0 means success in the portal's Response, so an unreadable message starts from a nonzero
        // value and ends as a cancel.
        std::uint32_t response = 2;
        if (sd_bus_message_read(m, "u", &response) < 0) response = 2;
        if (response != 0) {
            self->answer_ = answer::Cancelled{};
            return 0;
        }
        if (auto path = first_file(m)) {
            self->answer_ = answer::Chosen{std::move(*path)};
        } else {
            // Success without a usable local path is a cancel and not Unavailable: the user has
            // already answered one dialog and should not be shown another.
            self->answer_ = answer::Cancelled{};
        }
        return 0;
    }

    sd_bus* bus_;
    sd_bus_slot* call_ = nullptr;
    sd_bus_slot* response_ = nullptr;
    sd_bus_slot* moved_response_ = nullptr;
    std::string handle_;
    std::optional<Answer> answer_;
};

}  // namespace

// Window 0x3a00007 becomes "x11:3a00007", the portal's form for an X11 parent. An empty string
// stands for no parent.
std::string parent_window(std::uint64_t window) {
    if (window == 0) return {};
    char text[32];
    // The prefix, at most 16 hex digits and the terminator take 21 bytes, so the text is never cut
    // and n is its true length.
    const int n = std::snprintf(text, sizeof text, "x11:%llx", static_cast<unsigned long long>(window));
    return std::string(text, static_cast<std::size_t>(n));
}

std::optional<std::string> file_path(std::string_view uri) {
    constexpr std::string_view SCHEME = "file://";
    if (uri.substr(0, SCHEME.size()) != SCHEME) return std::nullopt;
    std::string_view rest = uri.substr(SCHEME.size());
    // "file:///path" or "file://localhost/path"; another host is not a local file.
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    // Decoded after the host was split off, so an escaped "%2F" cannot move the boundary between
    // host and path.
    std::string path = percent_decoded(rest.substr(slash));
    // An encoded NUL would cut the path short and name another file.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

// Follows the portal's rule for request paths: the sender ":1.42" loses its colon and its dots
// become underscores, giving "1_42" before the token.
std::string request_path(std::string_view unique_name, std::string_view token) {
    std::string sender(unique_name.substr(unique_name.empty() || unique_name.front() != ':' ? 0 : 1));
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + std::string(token);
}

Portal::Portal(std::chrono::milliseconds reply_timeout) : reply_timeout_(reply_timeout) {}

Portal::~Portal() {
    // Flushing first lets calls that are still queued, such as a dialog's Close, go out before the
    // connection ends.
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

std::unique_ptr<Pending> Portal::start(const Request& request) {
    if (bus_ == nullptr) {
        // A failed connection is remembered, so later requests go straight to the next chooser
        // without another attempt.
        if (connect_failed_) return nullptr;
        if (sd_bus_open_user(&bus_) < 0) {
            bus_ = nullptr;
            connect_failed_ = true;
            return nullptr;
        }
        // Connecting waits for the bus's hello; a bus that never answers must not hang the host.
        sd_bus_set_method_call_timeout(bus_,
                                       static_cast<std::uint64_t>(std::chrono::microseconds(reply_timeout_).count()));
    }
    // The counter keeps dialogs of one Portal apart. An object path element takes letters, digits
    // and underscores only, which rules out a separator such as "-".
    const std::string token = "lumintrope" + std::to_string(::getpid()) + "_" + std::to_string(next_token_++);
    auto waiting = std::make_unique<Waiting>(bus_);
    if (!waiting->begin(request, token, reply_timeout_)) return nullptr;
    return waiting;
}

std::unique_ptr<FileChooser> make() { return std::make_unique<Portal>(); }

}  // namespace velloquine_host_native::file_chooser::portal
