/*
 * Creates a temporary folder, points `XDG_DATA_HOME` at it and removes it when static objects are
 * destroyed. The function-local static in `home` makes it once, even if another static initializer
 * asks first.
 */
#include "base_testing/scratch_data_home.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace base_testing {
namespace {

struct ScratchDataHome {
    std::filesystem::path path;

    ScratchDataHome() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "lumintrope-data-XXXXXX").string();
        if (ec) pattern = "/tmp/lumintrope-data-XXXXXX";
        // `mkdtemp` replaces the X's in place, so `pattern` then holds the real folder name.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("scratch data folder");
            std::abort();
        }
        path = pattern;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~ScratchDataHome() {
        std::error_code ec;
        // The `error_code` form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path, ec);
    }
};

const ScratchDataHome& home() {
    static const ScratchDataHome made;
    return made;
}

// Made before main, so every instance and child process sees it.
[[maybe_unused]] const auto& MADE_AT_START = home();

}  // namespace

const std::filesystem::path& scratch_data_home() { return home().path; }

}  // namespace base_testing
