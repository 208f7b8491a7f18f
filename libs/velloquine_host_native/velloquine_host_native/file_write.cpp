#include "velloquine_host_native/file_write.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace velloquine_host_native::file_write {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A part that makes a temporary name unique among instances and processes.
std::string unique_part() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint32_t noise = 0;
    if (::getrandom(&noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) noise = 0;
    char text[64];
    const int n =
        std::snprintf(text, sizeof text, "%ld-%llu-%08x", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(counter.fetch_add(1, std::memory_order_relaxed)), noise);
    return std::string(text, static_cast<std::size_t>(n));
}

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Writes, syncs and closes; the errno of the first step that failed, else 0.
int finish(Fd& out, std::string_view text) {
    if (!write_all(out.get(), text) || ::fsync(out.get()) != 0) return errno;
    if (out.close() != 0) return errno;
    return 0;
}

base::result::Status write_directly(const std::filesystem::path& path, std::string_view text) {
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid()) return base::result::failure(system_text(errno));
    if (const int error = finish(out, text); error != 0) return base::result::failure(system_text(error));
    return base::result::ok();
}

}  // namespace

std::string temporary_name(std::string_view name, std::string_view extension) {
    const std::string tail = std::string(extension) + "." + unique_part() + std::string(TEMP_SUFFIX);
    const std::size_t room = NAME_MAX_BYTES - 1 - tail.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    return "." + std::string(name) + tail;
}

bool is_temporary(std::string_view file_name) {
    return file_name.size() > 1 && file_name.front() == '.' && ends_with(file_name, TEMP_SUFFIX);
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

base::result::Status replace_file(const std::filesystem::path& chosen, std::string_view text) {
    // Saving over a link updates the file it points at: renaming over the link itself
    // would cut it off and leave the old file behind, unchanged.
    std::filesystem::path path = chosen;
    std::error_code ec;
    if (std::filesystem::is_symlink(chosen, ec)) {
        auto real = std::filesystem::canonical(chosen, ec);
        if (!ec) path = std::move(real);
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string name = path.filename().string();
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return base::result::failure(system_text(errno));

    std::string temporary;
    int out_fd = -1;
    for (int attempt = 0; attempt < 100 && out_fd < 0; ++attempt) {
        temporary = temporary_name(name, "");
        out_fd = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out_fd < 0 && errno != EEXIST) break;
    }
    Fd out(out_fd);
    if (!out.valid()) {
        const int error = errno;
        // A folder whose permissions refuse new files may still let the target itself be
        // rewritten. Any other refusal (a full disk, a read-only file system, no folder)
        // would fail the direct write too, or worse, truncate the old file first.
        if (error == EACCES || error == EPERM) return write_directly(path, text);
        return base::result::failure(system_text(error));
    }
    // The copy keeps the old file's permissions, so replacing a shared file does not
    // quietly make it private.
    struct stat old {};
    if (::fstatat(dir.get(), name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(out.get(), old.st_mode & 07777);
    }
    if (const int error = finish(out, text); error != 0) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return base::result::failure(system_text(error));
    }
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return base::result::failure(system_text(error));
    }
    ::fsync(dir.get());
    return base::result::ok();
}

}  // namespace velloquine_host_native::file_write
