#pragma once
// Output files that are written whole or not at all, for the command-line tools.
//
// The bytes go to a temporary file in the target's own folder; `commit` flushes, syncs and
// closes it and only then renames it over the target. Every write is checked, so a full
// disk or a write error fails the operation, and without a commit (a failure on the way,
// or the object simply destroyed) the temporary file is removed and whatever was at the
// target stays as it was. A target that exists and is not a regular file (/dev/null,
// /dev/full, a pipe) cannot be renamed over: it is written directly, every write still
// checked. Messages name the path quoted (`quote::quoted`).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace base::out_file {

class OutFile {
public:
    // Opens the temporary file (or the special file) for `path`.
    static result::Result<OutFile> create(const std::string& path);

    OutFile(OutFile&& other) noexcept;
    OutFile& operator=(OutFile&&) = delete;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();

    // Appends the bytes (gathered into large writes); a failure is final: later writes
    // and the commit fail with the same message.
    result::Status write(std::span<const std::uint8_t> bytes);
    result::Status write(std::string_view text);
    // Hands what is gathered to the system, so a full disk shows before any commit.
    result::Status flush();
    // Makes the file appear at its path, complete.
    result::Status commit();

    const std::string& path() const { return path_; }

private:
    OutFile(std::string path, std::string temp, int fd) : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
    result::Status failed(const char* what, int err);
    void discard() noexcept;

    std::string path_;
    std::string temp_;  // empty: writing the target directly
    int fd_ = -1;
    std::string error_;                 // set once a write failed
    std::vector<std::uint8_t> buffer_;  // written out in large pieces
};

// Writes a whole file that way.
result::Status write_whole(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace base::out_file
