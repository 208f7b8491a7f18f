#include "tool_cli/out_dir.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "base/quote.hpp"
#include "tool_cli/args.hpp"

namespace tool_cli::out_dir {

namespace fs = std::filesystem;

namespace {

// "out/" names the folder "out": its parent is what lies above "out".
fs::path trimmed(fs::path p) {
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

struct Walk {
    std::vector<fs::path> missing;  // of the folder and those above it, the ones not there, innermost first
    fs::path existing;              // the nearest one that is
};

// A link is there even when it leads nowhere: making the folder fails on it, and taking
// the folder away again must never remove it.
Walk walk(const fs::path& dir) {
    Walk w;
    fs::path p = trimmed(dir);
    for (;;) {
        std::error_code ec;
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) {
            w.existing = p;
            return w;
        }
        w.missing.push_back(p);
        const fs::path up = trimmed(p.parent_path());
        if (up.empty()) {
            w.existing = ".";
            return w;
        }
        if (up == p) {
            w.existing = p;
            return w;
        }
        p = up;
    }
}

}  // namespace

void check(std::string_view arg, const fs::path& dir) {
    const std::string shown =
        (arg.empty() ? std::string() : std::string(arg) + " ") + base::quote::quoted(dir.string());
    if (dir.empty()) args::refuse(shown, "no folder name");
    const Walk w = walk(dir);
    std::error_code ec;
    const fs::file_status st = fs::status(w.existing, ec);
    if (fs::is_directory(st)) return;
    // What stands in the way, when it is not the folder itself.
    const std::string where = w.missing.empty() ? std::string() : base::quote::quoted(w.existing.string()) + " ";
    if (st.type() == fs::file_type::not_found) args::refuse(shown, where + "is a link that leads nowhere");
    if (ec) {
        const std::string at = w.missing.empty() ? std::string() : base::quote::quoted(w.existing.string()) + ": ";
        args::refuse(shown, at + ec.message());
    }
    args::refuse(shown, where + "is not a folder");
}

base::result::Result<OutDir> OutDir::make(const fs::path& dir) {
    const Walk w = walk(dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        // Folders made above the one that failed go too.
        std::error_code ignored;
        if (!w.missing.empty()) fs::remove_all(w.missing.back(), ignored);
        return base::result::failure("cannot make folder " + base::quote::quoted(dir.string()) + ": " + ec.message());
    }
    return OutDir(dir, w.missing);
}

void OutDir::discard() noexcept {
    if (made_.empty()) return;
    std::error_code ignored;
    fs::remove_all(made_.back(), ignored);
    made_.clear();
}

void OutDir::discard_empty() noexcept {
    // fs::remove takes a folder only when it is empty: the first that holds anything ends it.
    while (!made_.empty()) {
        std::error_code ec;
        if (!fs::remove(made_.front(), ec) || ec) return;
        made_.erase(made_.begin());
    }
}

}  // namespace tool_cli::out_dir
