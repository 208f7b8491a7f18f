#pragma once
// Writing a whole file so that a failure never leaves a torn one behind: the text goes to
// a hidden temporary file beside the target, which is then renamed over it. The preset
// folder and the preset export share these steps.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace velloquine_host_native::file_write {

// An owned file descriptor, closed when dropped.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (it can report a failed write).
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// The suffix every temporary file ends in.
inline constexpr std::string_view TEMP_SUFFIX = ".tmp";
// The longest file name the file systems we meet allow, in bytes.
inline constexpr std::size_t NAME_MAX_BYTES = 255;

// ".{name}{extension}.{unique}.tmp", unique among instances and processes; the name is
// cut at a character boundary when the whole would not fit in one file name.
std::string temporary_name(std::string_view name, std::string_view extension);

// Whether a file name is one that temporary_name makes.
bool is_temporary(std::string_view file_name);

// Writes all of the text to the descriptor, retrying interrupted and short writes; false
// with errno set when a write fails.
bool write_all(int fd, std::string_view text);

// Creates or replaces the file at `path` with the text. The text goes to a temporary file
// in the same folder first and replaces the target only once it is whole and synced, so a
// failed write leaves the old file as it was and removes the temporary one. A folder whose
// permissions refuse a temporary file, where the target itself may be writable, gets the
// target written directly. On failure the system's error text.
base::result::Status replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace velloquine_host_native::file_write
