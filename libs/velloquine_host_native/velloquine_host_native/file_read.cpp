#include "velloquine_host_native/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"
#include "velloquine_host_native/file_write.hpp"

namespace velloquine_host_native::file_read {

using base::result::failure;

base::result::Result<std::string> read_text_file(const std::string& path) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer and hang the host.
    const file_write::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return failure(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failure(std::strerror(errno));
    // A folder is left to read, which names the fault itself; pipes, devices and sockets
    // may never end or may block.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return failure(NOT_REGULAR);
    // Checked before reading: a huge file would be read whole for nothing.
    if (static_cast<std::uint64_t>(info.st_size) > MAX_TEXT_BYTES) return failure(TOO_LARGE);
    // Read to the end rather than trusting the size: a file may grow, and some report 0.
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure(std::strerror(errno));
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > MAX_TEXT_BYTES) return failure(TOO_LARGE);
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    if (!base::utf8::valid(bytes)) return failure(NOT_UTF8);
    return bytes;
}

}  // namespace velloquine_host_native::file_read
