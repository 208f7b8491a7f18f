/*
 * Turns argument text and input files into checked values, with failures thrown as a Refusal that
 * report prints and turns into an exit status. The one-argument parsers give an empty optional on
 * bad text, and the overloads that also take the argument's name call them and refuse instead.
 * Reading a file refuses through the same path, with the quoted path added to the argument's name.
 * No state is shared between calls.
 */
#include "tool_cli/args.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/quote.hpp"

namespace tool_cli::args {

using base::quote::quoted;

void refuse(std::string_view arg, std::string_view why) { throw Refusal{std::string(arg) + ": " + std::string(why)}; }

int report(std::string_view tool, const Refusal& refusal, std::string_view usage) {
    // A string_view need not end in a null byte, so the precision passes its length.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(), refusal.line.c_str());
    if (!usage.empty()) std::fwrite(usage.data(), 1, usage.size(), stderr);
    return EXIT_REFUSED;
}

std::optional<double> real(std::string_view text) {
    double value = 0.0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars stops at the first character it cannot use: "48000xyz" parses as 48000 with ptr
    // at the "x", so ptr must also reach the end. It accepts "inf" and "nan", hence the finite
    // test.
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

double real(std::string_view arg, std::string_view text) {
    const auto value = real(text);
    if (!value) refuse(arg, "not a number: " + quoted(text));
    return *value;
}

std::optional<std::int64_t> whole(std::string_view text) {
    std::int64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

std::int64_t whole(std::string_view arg, std::string_view text, std::int64_t lo, std::int64_t hi) {
    const auto value = whole(text);
    if (!value) refuse(arg, "not a whole number: " + quoted(text));
    // Both bounds are allowed values.
    if (*value < lo || *value > hi) {
        refuse(arg, quoted(text) + " out of range, " + std::to_string(lo) + " to " + std::to_string(hi));
    }
    return *value;
}

namespace {

std::string size_text(std::uintmax_t bytes) {
    // Only exact multiples of 1048576 are shown in MiB: 67108864 gives "64 MiB", 1500000 gives
    // "1500000 bytes".
    return bytes % (std::uintmax_t{1} << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                                  : std::to_string(bytes) + " bytes";
}

}  // namespace

std::string read_input(std::string_view arg, const std::filesystem::path& path, std::uintmax_t limit) {
    const std::string shown = std::string(arg) + " " + base::quote::quoted(path.string());
    // Opened before it is examined, so what is checked is what is read; O_NONBLOCK keeps
    // a FIFO given by mistake from hanging the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        refuse(shown, e == ENOENT ? "no such file" : std::strerror(e));
    }
    // Every refusal below throws, so the descriptor is closed by a destructor during unwinding.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) refuse(shown, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) refuse(shown, "is a folder, not a file");
    if (!S_ISREG(st.st_mode)) refuse(shown, "is not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        refuse(shown, "is larger than " + size_text(limit));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refuse(shown, std::strerror(errno));
        if (n == 0) break;
        // Checking after each append keeps the excess to at most one buffer, 65536 bytes.
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since it was measured.
        if (bytes.size() > limit) refuse(shown, "is larger than " + size_text(limit));
    }
    return bytes;
}

}  // namespace tool_cli::args
