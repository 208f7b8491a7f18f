/*
 * Gathers output in memory, sends it to a descriptor in large pieces and publishes it by renaming
 * a temporary file over the target. create chooses between that and direct writing, and an empty
 * temp_ tells the other methods which was chosen. Failed system calls after that go through
 * failed, which keeps the first message and releases everything through discard. commit comes
 * last: it gives up fd_, so later writes are refused.
 */
#include "base/out_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/quote.hpp"

namespace base::out_file {

using result::failure;

namespace {

constexpr std::size_t BUFFER_BYTES = std::size_t{1} << 16;

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string system_error(const std::string& path, const char* what, int err) {
    return "cannot " + std::string(what) + " " + quote::quoted(path) + ": " + std::strerror(err);
}

}  // namespace

result::Result<OutFile> OutFile::create(const std::string& path) {
    if (path.empty() || path.back() == '/') return failure("cannot write " + quote::quoted(path) + ": not a file name");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return failure(system_error(path, "write", EISDIR));
        if (!S_ISREG(st.st_mode)) {
            // Without O_CREAT, a target that vanished since the stat is an error, not a new file.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return failure(system_error(path, "write", errno));
            return OutFile(path, "", fd);
        }
    }
    // A hidden name next to the target, so the rename never crosses file systems.
    std::string pattern = folder_of(path) + "/." + name_of(path) + ".XXXXXX";
    // mkostemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return failure(system_error(path, "write", errno));
    // mkstemp makes the file private; give it the mode a new file gets under the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
    return OutFile(path, std::string(name.data()), fd);
}

OutFile::OutFile(OutFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      error_(std::move(other.error_)),
      buffer_(std::move(other.buffer_)) {
    // The descriptor and temporary file now have a new owner; the old object's destructor must not
    // close or unlink them.
    other.fd_ = -1;
    other.temp_.clear();
}

OutFile::~OutFile() { discard(); }

// Resets what it releases, so repeating it does nothing, and after a successful commit the
// destructor leaves the target alone.
void OutFile::discard() noexcept {
    buffer_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

result::Status OutFile::failed(const char* what, int err) {
    if (error_.empty()) error_ = system_error(path_, what, err);
    discard();
    return failure(error_);
}

result::Status OutFile::write(std::span<const std::uint8_t> bytes) {
    if (!error_.empty() || fd_ < 0) return failure(error_.empty() ? "cannot write " + quote::quoted(path_) : error_);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    // With 65,000 bytes waiting, 1,000 more pass the 65,536 limit and all 66,000 go out; below it,
    // success only means buffered.
    if (buffer_.size() >= BUFFER_BYTES) return flush();
    return result::ok();
}

result::Status OutFile::flush() {
    if (!error_.empty() || fd_ < 0) return failure(error_.empty() ? "cannot write " + quote::quoted(path_) : error_);
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed("write", errno);
        }
        // No progress without an error would loop forever, so it is reported as a full disk.
        if (n == 0) return failed("write", ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return result::ok();
}

result::Status OutFile::write(std::string_view text) {
    return write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

result::Status OutFile::commit() {
    if (!error_.empty() || fd_ < 0) return failure(error_.empty() ? "cannot write " + quote::quoted(path_) : error_);
    if (auto flushed = flush(); !flushed) return flushed;
    // Syncing before the rename keeps a crash from leaving the target's name on incomplete data.
    if (!temp_.empty() && ::fsync(fd_) != 0) return failed("write", errno);
    const int fd = fd_;
    // Cleared before close, so that discard cannot close the same number again after a failure.
    fd_ = -1;
    if (::close(fd) != 0) return failed("write", errno);
    if (temp_.empty()) return result::ok();
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return failed("write", errno);
    // The temporary name is gone after the rename, so nothing is left to unlink.
    temp_.clear();
    return result::ok();
}

result::Status write_whole(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto file = OutFile::create(path);
    if (!file) return failure(file.message());
    if (auto w = file.value().write(bytes); !w) return w;
    return file.value().commit();
}

}  // namespace base::out_file
