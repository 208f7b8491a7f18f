#pragma once
// The desktop's own file dialog through the XDG desktop portal
// (org.freedesktop.portal.FileChooser on the session bus), so GNOME and KDE users get the
// dialog they know. The bus is connected at the first request and only ever processed
// without waiting.
//
// The answer comes as a Response signal on a request object whose path follows from our
// unique name and the handle token we pass; the signal is matched before the call, so a
// fast answer is never missed. An error reply, or no reply to the call itself within the
// reply timeout, makes the portal unavailable; the user's answer is waited for as long as
// it takes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velloquine_host_native/file_chooser.hpp"

struct sd_bus;

namespace velloquine_host_native::file_chooser::portal {

inline constexpr std::chrono::milliseconds REPLY_TIMEOUT{5000};

// "x11:" and the window id in hexadecimal; empty without a window.
std::string parent_window(std::uint64_t window);

// The local path a "file:" URI names, percent-decoded; none for any other URI, another
// host's file, or a path holding an encoded NUL.
std::optional<std::string> file_path(std::string_view uri);

// The request object's path for a bus unique name (":1.42") and a handle token.
std::string request_path(std::string_view unique_name, std::string_view token);

class Portal final : public FileChooser {
public:
    explicit Portal(std::chrono::milliseconds reply_timeout = REPLY_TIMEOUT);
    ~Portal() override;
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;

    // Null when there is no session bus.
    std::unique_ptr<Pending> start(const Request& request) override;

private:
    std::chrono::milliseconds reply_timeout_;
    sd_bus* bus_ = nullptr;
    bool connect_failed_ = false;
    std::uint64_t next_token_ = 0;
};

std::unique_ptr<FileChooser> make();

}  // namespace velloquine_host_native::file_chooser::portal
