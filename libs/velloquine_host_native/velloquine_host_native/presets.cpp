#include "velloquine_host_native/presets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/quote.hpp"
#include "velloquine_host_native/file_read.hpp"
#include "velloquine_host_native/file_write.hpp"
#include "velloquine_model/text.hpp"

namespace velloquine_host_native::presets {

namespace fs = std::filesystem;
using base::result::failure;
using base::result::ok;
using file_write::Fd;
using file_write::is_temporary;
using file_write::temporary_name;
using file_write::write_all;
using velloquine::presets::sort_names;
using velloquine::presets::valid_folder_name;
using velloquine::presets::valid_name;
using velloquine::presets::valid_path;

namespace {

constexpr std::string_view EXTENSION = ".preset";

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// "{path}: {the system's error text}"
base::result::Failure system_failure(const fs::path& path, int error) {
    return failure(path.string() + ": " + system_text(error));
}

bool lstat_ok(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

bool is_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with_components(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
        if (p == path.end() || *p != *q) return false;
    }
    return true;
}

// Whether the path, links resolved, lies inside the (canonical) folder.
bool resolves_within(const fs::path& path, const fs::path& inside) {
    if (inside.empty()) return false;
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    return !ec && starts_with_components(resolved, inside);
}

// The preset name a directory entry of `folder` stands for: a regular file, or a link to
// one inside `inside` (the canonical root), named "<name>.preset" with a name the rules
// leave as it is (so every operation finds it where it is listed).
std::optional<std::string> preset_name(int dir, const dirent& entry, const fs::path& folder, const fs::path& inside) {
    const std::string_view file_name = entry.d_name;
    if (!ends_with(file_name, EXTENSION)) return std::nullopt;
    bool link = entry.d_type == DT_LNK;
    if (entry.d_type == DT_UNKNOWN) {
        struct stat own {};
        if (::fstatat(dir, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        link = S_ISLNK(own.st_mode);
        if (!link && !S_ISREG(own.st_mode)) return std::nullopt;
    } else if (!link && entry.d_type != DT_REG) {
        return std::nullopt;
    }
    if (link) {
        struct stat st {};
        if (::fstatat(dir, entry.d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        if (!resolves_within(folder / file_name, inside)) return std::nullopt;
    }
    const std::string_view stem = file_name.substr(0, file_name.size() - EXTENSION.size());
    const auto cleaned = valid_name(stem);
    if (!cleaned || cleaned.value() != stem) return std::nullopt;
    return std::string(stem);
}

// Whether the entry is itself a directory (a link to one is not).
bool own_directory(int dir, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Calls visit(dir fd, entry) for every entry of the open folder but "." and ".."; false
// (with errno set) when it cannot be listed.
template <typename Visit>
bool each_entry_of(int folder, Visit&& visit) {
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        const int error = errno;
        ::close(copy);
        errno = error;
        return false;
    }
    const int dir = ::dirfd(stream);
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        visit(dir, *entry);
    }
    ::closedir(stream);
    return true;
}

template <typename Visit>
bool each_entry(const fs::path& folder, Visit&& visit) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && each_entry_of(dir.get(), std::forward<Visit>(visit));
}

// The sorted preset names of a folder; the system's error number when it cannot be
// listed, otherwise 0.
int presets_in(const fs::path& folder, const fs::path& inside, std::vector<std::string>& names) {
    const bool listed = each_entry(folder, [&](int dir, const dirent& entry) {
        if (auto name = preset_name(dir, entry, folder, inside)) names.push_back(std::move(*name));
    });
    const int error = listed ? 0 : errno;
    sort_names(names);
    return error;
}

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

enum class Moved { Done, Exists, Failed };

// Renames without ever replacing what is at the target: the kernel's no-replace rename;
// where the file system refuses that flag, a hard link and an unlink; where it refuses
// links too, a check that the target is missing and a plain rename (a race with another
// program remains possible there). A directory cannot be linked, so it goes from the
// first straight to the last.
Moved move_no_replace(const fs::path& from, const fs::path& to, bool directory, int& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Moved::Done;
    error = errno;
    if (error == EEXIST) return Moved::Exists;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return Moved::Failed;
    if (!directory) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0) return Moved::Done;
            error = errno;
            ::unlink(to.c_str());
            return Moved::Failed;
        }
        error = errno;
        if (error == EEXIST) return Moved::Exists;
        if (error != EPERM && error != ENOTSUP && error != ENOSYS && error != EMLINK) return Moved::Failed;
    }
    struct stat st {};
    if (lstat_ok(to, st)) return Moved::Exists;
    if (::rename(from.c_str(), to.c_str()) == 0) return Moved::Done;
    error = errno;
    return Moved::Failed;
}

// A change of letter case where the file system finds the target to be the source itself
// (it ignores case): a rename onto itself does nothing and a no-replace rename or a link
// fails, so the entry goes through a unique hidden name.
Moved change_case(const fs::path& from, const fs::path& to, std::string_view name, std::string_view extension,
                  int& error) {
    const fs::path middle = from.parent_path() / temporary_name(name, extension);
    if (::rename(from.c_str(), middle.c_str()) != 0) {
        error = errno;
        return Moved::Failed;
    }
    if (::rename(middle.c_str(), to.c_str()) == 0) return Moved::Done;
    error = errno;
    ::rename(middle.c_str(), from.c_str());
    return Moved::Failed;
}

}  // namespace

std::optional<fs::path> preset_folder(std::string_view vendor, std::string_view product, const char* xdg_data_home,
                                      const char* home) {
    fs::path data;
    if (xdg_data_home != nullptr && fs::path(xdg_data_home).is_absolute()) {
        data = xdg_data_home;
    } else if (home != nullptr && fs::path(home).is_absolute()) {
        data = fs::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return data / fs::path(std::string(vendor)) / fs::path(std::string(product)) / "Presets";
}

DirStore::DirStore(fs::path root) : root_(std::move(root)) {}

std::optional<DirStore> DirStore::default_for(std::string_view vendor, std::string_view product) {
    auto folder = preset_folder(vendor, product, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!folder) return std::nullopt;
    return DirStore(std::move(*folder));
}

Result<fs::path> DirStore::root() const {
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec) return failure(root_.string() + ": " + ec.message());
    fs::path canonical = fs::canonical(root_, ec);
    if (ec) return failure(root_.string() + ": " + ec.message());
    return canonical;
}

Status DirStore::ensure_within(const fs::path& path) const {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return failure(path.string() + ": " + ec.message());
    auto root = this->root();
    if (!root) return failure(root.message());
    if (!starts_with_components(canonical, root.value())) {
        return failure(path.string() + " is outside the preset folder " + root.value().string());
    }
    return ok();
}

Result<fs::path> DirStore::existing_folder(std::string_view name) const {
    auto cleaned = valid_folder_name(name);
    if (!cleaned) return failure(cleaned.message());
    const fs::path folder = root_ / cleaned.value();
    struct stat st {};
    if (!lstat_ok(folder, st)) return failure("no folder " + base::quote::curly(name));
    if (!S_ISDIR(st.st_mode)) return failure(base::quote::curly(name) + " is not a folder");
    auto within = ensure_within(folder);
    if (!within) return failure(within.message());
    // Strictly inside: the root itself is never one of its folders.
    std::error_code ec;
    if (fs::equivalent(folder, root_, ec)) return failure(base::quote::curly(name) + " is not a folder");
    return folder;
}

fs::path DirStore::file(const PresetPath& path) const {
    fs::path folder = path.folder ? root_ / *path.folder : root_;
    return folder / (path.name + std::string(EXTENSION));
}

std::vector<Folder> DirStore::tree() const { return listing().tree; }

Listing DirStore::listing() const {
    Listing out;
    std::error_code ec;
    // Empty while the root is missing: then there is nothing to list anyway.
    const fs::path inside = fs::canonical(root_, ec);
    const auto unreadable = [&](const fs::path& folder, int error) {
        out.unreadable.push_back(folder.string() + ": " + system_text(error));
    };

    std::vector<std::string> names;
    std::vector<std::string> folders;
    const bool listed = each_entry(root_, [&](int dir, const dirent& entry) {
        if (auto name = preset_name(dir, entry, root_, inside)) {
            names.push_back(std::move(*name));
            return;
        }
        const std::string_view name = entry.d_name;
        if (!own_directory(dir, entry)) return;
        const auto cleaned = valid_folder_name(name);
        if (cleaned && cleaned.value() == name) folders.emplace_back(name);
    });
    if (!listed && errno != ENOENT) unreadable(root_, errno);
    sort_names(names);
    sort_names(folders);
    out.tree.push_back(Folder{std::nullopt, std::move(names)});
    for (auto& folder : folders) {
        std::vector<std::string> in_folder;
        if (const int error = presets_in(root_ / folder, inside, in_folder)) unreadable(root_ / folder, error);
        out.tree.push_back(Folder{std::move(folder), std::move(in_folder)});
    }
    return out;
}

Result<std::optional<std::string>> DirStore::read(const PresetPath& path) const {
    const auto cleaned = valid_path(path);
    if (!cleaned) return failure(cleaned.message());
    const fs::path preset = file(cleaned.value());
    struct stat own {};
    if (!lstat_ok(preset, own)) {
        // Nothing of that name, or a file where its folder would be: no such preset.
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
        return system_failure(preset, errno);
    }
    // Through a link the file may lie anywhere: only what lies inside the root is a preset.
    std::error_code ec;
    const fs::path inside = fs::canonical(root_, ec);
    if (!resolves_within(preset, inside)) {
        return failure(preset.string() + " is outside the preset folder " + (ec ? root_ : inside).string());
    }
    auto text = file_read::read_text_file(preset.string());
    if (!text) return failure(text.message());
    return std::optional<std::string>(std::move(text).value());
}

Status DirStore::writable() const {
    auto root = this->root();
    if (!root) return failure(root.message());
    Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return system_failure(root_, errno);
    const std::string probe = temporary_name("probe", "");
    Fd file(::openat(dir.get(), probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return system_failure(root_, errno);
    file.close();
    ::unlinkat(dir.get(), probe.c_str(), 0);
    return ok();
}

Status DirStore::write(const PresetPath& path, std::string_view text) {
    auto put = this->put(path, text, true);
    if (!put) return failure(put.message());
    return ok();
}

Result<Created> DirStore::create(const PresetPath& path, std::string_view text) { return put(path, text, false); }

Result<Created> DirStore::put(const PresetPath& path, std::string_view text, bool replace) {
    auto cleaned = valid_path(path);
    if (!cleaned) return failure(cleaned.message());
    const PresetPath& target = cleaned.value();
    auto root = this->root();
    if (!root) return failure(root.message());

    const fs::path folder = target.folder ? root_ / *target.folder : root_;
    bool made_folder = false;
    struct stat st {};
    if (target.folder && !lstat_ok(folder, st)) {
        auto added = add_folder(*target.folder);
        // Another instance may have made it in the meantime; then it is used.
        if (!added && !lstat_ok(folder, st)) return failure(added.message());
        made_folder = added.ok();
    }
    // A write that fails takes away the folder it made: nobody asked for an empty one. A
    // folder that meanwhile holds something of another writer's is not empty and stays.
    const auto failed = [&](base::result::Failure why) -> Result<Created> {
        if (made_folder) ::rmdir(folder.c_str());
        return why;
    };
    auto within = ensure_within(folder);
    if (!within) return failed(failure(within.message()));

    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return failed(system_failure(folder, errno));

    // A unique hidden name: two instances saving one preset never share a temporary file,
    // and a link planted under the name is never followed.
    std::string temporary;
    Fd out;
    for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
        temporary = temporary_name(target.name, EXTENSION);
        out = Fd(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.valid() && errno != EEXIST) break;
    }
    if (!out.valid()) return failed(system_failure(folder / temporary, errno));
    if (!write_all(out.get(), text) || ::fsync(out.get()) != 0 || out.close() != 0) {
        const int error = errno;
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return failed(system_failure(folder / temporary, error));
    }
    const std::string final_name = target.name + std::string(EXTENSION);
    if (replace) {
        if (::renameat(dir.get(), temporary.c_str(), dir.get(), final_name.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(dir.get(), temporary.c_str(), 0);
            return failed(system_failure(folder / final_name, error));
        }
    } else {
        int error = 0;
        const Moved moved = move_no_replace(folder / temporary, folder / final_name, false, error);
        if (moved != Moved::Done) {
            ::unlinkat(dir.get(), temporary.c_str(), 0);
            if (moved == Moved::Exists) return Created::Taken;
            return failed(system_failure(folder / final_name, error));
        }
    }
    // The rename itself reaches the disk with the folder; a file system that cannot sync a
    // folder has still stored the preset whole.
    ::fsync(dir.get());
    return Created::Written;
}

Status DirStore::remove(const PresetPath& path) {
    auto cleaned = valid_path(path);
    if (!cleaned) return failure(cleaned.message());
    const fs::path preset = file(cleaned.value());
    if (!is_file(preset)) return failure("no preset " + base::quote::curly(cleaned.value().to_string()));
    auto within = ensure_within(preset.parent_path());
    if (!within) return within;
    if (::unlink(preset.c_str()) != 0) return system_failure(preset, errno);
    return ok();
}

Status DirStore::add_folder(std::string_view name) {
    auto cleaned = valid_folder_name(name);
    if (!cleaned) return failure(cleaned.message());
    auto root = this->root();
    if (!root) return failure(root.message());
    const fs::path folder = root_ / cleaned.value();
    const std::string exists = "a folder called " + base::quote::curly(cleaned.value()) + " already exists";
    struct stat st {};
    if (lstat_ok(folder, st)) return failure(exists);
    if (::mkdir(folder.c_str(), 0777) != 0) {
        if (errno == EEXIST) return failure(exists);
        return system_failure(folder, errno);
    }
    return ok();
}

Status DirStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    auto cleaned = valid_folder_name(new_name);
    if (!cleaned) return failure(cleaned.message());
    const std::string& to = cleaned.value();
    auto source = existing_folder(old_name);
    if (!source) return failure(source.message());
    const std::string from = source.value().filename().string();
    if (from == to) return ok();

    const fs::path target = root_ / to;
    const std::string exists = "a folder called " + base::quote::curly(to) + " already exists";
    struct stat source_st {};
    struct stat target_st {};
    int error = 0;
    Moved moved = Moved::Failed;
    if (lstat_ok(target, target_st)) {
        // Only a change of letter case on a file system that ignores case: the target is
        // the source itself. Anything else there is another folder.
        if (!velloquine_model::text::equal_ascii_nocase(from, to) || !lstat_ok(source.value(), source_st) ||
            !same_entry(source_st, target_st)) {
            return failure(exists);
        }
        moved = change_case(source.value(), target, from, "", error);
    } else {
        moved = move_no_replace(source.value(), target, true, error);
    }
    if (moved == Moved::Exists) return failure(exists);
    if (moved == Moved::Failed) return system_failure(source.value(), error);
    return ok();
}

Status DirStore::remove_folder(std::string_view name) {
    auto found = existing_folder(name);
    if (!found) return failure(found.message());
    const fs::path& folder = found.value();

    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return system_failure(folder, errno);
    std::error_code ec;
    const fs::path inside = fs::canonical(root_, ec);
    std::vector<std::string> doomed;
    bool foreign = false;
    const bool listed = each_entry_of(dir.get(), [&](int at, const dirent& entry) {
        const std::string_view file_name = entry.d_name;
        struct stat st {};
        const bool temporary = is_temporary(file_name) && ::fstatat(at, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                               !S_ISDIR(st.st_mode);
        if (temporary || preset_name(at, entry, folder, inside)) {
            doomed.emplace_back(file_name);
        } else {
            foreign = true;
        }
    });
    if (!listed) return system_failure(folder, errno);
    if (foreign) return failure(base::quote::curly(name) + " holds files that are not presets; nothing was deleted");
    for (const auto& file_name : doomed) {
        if (::unlinkat(dir.get(), file_name.c_str(), 0) != 0 && errno != ENOENT) {
            return system_failure(folder / file_name, errno);
        }
    }
    if (::rmdir(folder.c_str()) != 0) {
        // Something arrived while the folder was being emptied: it stays, with that.
        if (errno == ENOTEMPTY || errno == EEXIST) {
            return failure(base::quote::curly(name) + " holds files that are not presets; nothing was deleted");
        }
        return system_failure(folder, errno);
    }
    return ok();
}

Status DirStore::rename(const PresetPath& path, std::string_view new_name) {
    auto from = valid_path(path);
    if (!from) return failure(from.message());
    auto to = valid_path(PresetPath(path.folder, std::string(new_name)));
    if (!to) return failure(to.message());
    return relocate(from.value(), to.value());
}

Status DirStore::move_to(const PresetPath& path, std::optional<std::string_view> folder) {
    auto from = valid_path(path);
    if (!from) return failure(from.message());
    std::optional<std::string> target_folder;
    if (folder) target_folder = std::string(*folder);
    auto to = valid_path(PresetPath(std::move(target_folder), path.name));
    if (!to) return failure(to.message());
    return relocate(from.value(), to.value());
}

Status DirStore::relocate(const PresetPath& from_path, const PresetPath& to_path) {
    // Names become paths only after the rules: "..", "/" or a NUL never reach the disk.
    auto from_clean = valid_path(from_path);
    if (!from_clean) return failure(from_clean.message());
    auto to_clean = valid_path(to_path);
    if (!to_clean) return failure(to_clean.message());
    const PresetPath& from = from_clean.value();
    const PresetPath& to = to_clean.value();
    if (from == to) return ok();

    const fs::path source = file(from);
    const fs::path target = file(to);
    if (!is_file(source)) return failure("no preset " + base::quote::curly(from.to_string()));
    const std::string exists = "a preset called " + base::quote::curly(to.to_string()) + " already exists";
    const bool same_name = from.folder == to.folder && velloquine_model::text::equal_ascii_nocase(from.name, to.name);
    bool itself = false;
    struct stat target_st {};
    if (lstat_ok(target, target_st)) {
        struct stat source_st {};
        // A change of letter case only goes ahead when the file system shows the source
        // itself under the new name; a second preset there is never replaced.
        if (!same_name || !lstat_ok(source, source_st) || !same_entry(source_st, target_st)) return failure(exists);
        itself = true;
    }
    if (to.folder) {
        auto folder = existing_folder(*to.folder);
        if (!folder) return failure(folder.message());
    }
    auto within = ensure_within(source.parent_path());
    if (!within) return within;
    within = ensure_within(target.parent_path());
    if (!within) return within;

    int error = 0;
    const Moved moved = itself ? change_case(source, target, from.name, EXTENSION, error)
                               : move_no_replace(source, target, false, error);
    if (moved == Moved::Exists) return failure(exists);
    if (moved == Moved::Failed) return system_failure(source, error);
    return ok();
}

}  // namespace velloquine_host_native::presets
