#pragma once
// The user preset folder on disk: every instance in every host shares it, so nothing is
// cached or locked and every listing reads the folder afresh. A preset is the file
// "<name>.preset" in the root or in one level of sub-folders.
//
// Writes go through a hidden temporary file and a rename, so a crash or a second instance
// never leaves a torn preset; creations and moves never replace a preset that appeared
// meanwhile. Names pass the preset name rules before they become paths, and nothing
// leaves the root: a link to anything outside it is neither listed nor read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "velloquine/presets.hpp"

namespace velloquine_host_native::presets {

using base::result::Result;
using base::result::Status;
using velloquine::presets::Created;
using velloquine::presets::Folder;
using velloquine::presets::PresetPath;

// A listing of the folder: the tree, and "{path}: {the system's text}" for the root and for
// each of its folders that is there but cannot be listed (a root not made yet is none).
struct Listing {
    std::vector<Folder> tree;
    std::vector<std::string> unreadable;
};

class DirStore final : public velloquine::presets::PresetStore {
public:
    // A store over that folder; nothing is created until something is written.
    explicit DirStore(std::filesystem::path root);

    // $XDG_DATA_HOME/<vendor>/<product>/Presets, with ~/.local/share when XDG_DATA_HOME is
    // unset, empty or relative; none when neither gives an absolute path.
    static std::optional<DirStore> default_for(std::string_view vendor, std::string_view product);

    // The root as configured (not created, not resolved).
    const std::filesystem::path& root_path() const { return root_; }

    // Creates the root with its missing parents and gives its canonical path.
    Result<std::filesystem::path> root() const;
    // Refuses a path that does not resolve to the root or something inside it.
    Status ensure_within(const std::filesystem::path& path) const;
    // root/<name> when the name passes the folder name rules and that is a real directory
    // (no symbolic link) strictly inside the root.
    Result<std::filesystem::path> existing_folder(std::string_view name) const;
    // root[/folder]/<name>.preset, unchecked.
    std::filesystem::path file(const PresetPath& path) const;
    // Moves one preset file; never replaces another preset.
    Status relocate(const PresetPath& from, const PresetPath& to);
    // The tree with what could not be listed.
    Listing listing() const;
    // Makes the root, then a hidden file in it, and removes that file again: whether
    // presets can be written here at all, asked once before many writes.
    Status writable() const;

    std::vector<Folder> tree() const override;
    // The file's text as file_read reads it (at most 64 MiB of UTF-8); none when nothing
    // is at the path; a failure for a name the rules refuse, a link out of the root, or a
    // file that cannot be read as text ("not UTF-8 text", "too large", ...).
    Result<std::optional<std::string>> read(const PresetPath& path) const override;
    // A failed write takes away the folder it made.
    Status write(const PresetPath& path, std::string_view text) override;
    Status remove(const PresetPath& path) override;
    Status add_folder(std::string_view name) override;
    Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    // Only a folder holding nothing but its listed presets (and leftover temporary files)
    // is deleted: the user confirmed the loss of those, not of anything else in it.
    Status remove_folder(std::string_view name) override;
    Status rename(const PresetPath& path, std::string_view new_name) override;
    Status move_to(const PresetPath& path, std::optional<std::string_view> folder) override;
    // As write, but the final name is claimed atomically: Taken when anything is there.
    Result<Created> create(const PresetPath& path, std::string_view text) override;

private:
    Result<Created> put(const PresetPath& path, std::string_view text, bool replace);

    std::filesystem::path root_;
};

// The preset folder of a product under these environment values (none = unset).
std::optional<std::filesystem::path> preset_folder(std::string_view vendor, std::string_view product,
                                                   const char* xdg_data_home, const char* home);

}  // namespace velloquine_host_native::presets
