#pragma once
// User preset stores: a root folder plus one level of named folders, each holding preset
// texts by name. Every store, dialog and import goes through the interface and the name
// rules here; failures are texts the editor shows to the user unchanged.

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/shared_cell.hpp"

namespace velloquine::presets {

using base::result::Result;
using base::result::Status;

// The address of one user preset; an absent folder is the root.
struct PresetPath {
    std::optional<std::string> folder;
    std::string name;

    PresetPath() = default;
    PresetPath(std::optional<std::string> folder_name, std::string preset_name)
        : folder(std::move(folder_name)), name(std::move(preset_name)) {}

    // "Deep" for a root preset, "Bass/Deep" in a folder.
    std::string to_string() const;

    friend bool operator==(const PresetPath&, const PresetPath&) = default;
};

// One folder of a store's tree with its preset names in name order.
struct Folder {
    std::optional<std::string> folder;
    std::vector<std::string> names;

    friend bool operator==(const Folder&, const Folder&) = default;
};

// What `create` did: wrote the new preset, or found the name taken and changed nothing.
enum class Created { Written, Taken };

// A tree of preset folders and files. Paths and names are looked up exactly as given
// unless an operation says it cleans them.
class PresetStore {
public:
    virtual ~PresetStore() = default;

    // The root first, then every folder in folder order, names sorted by sort_names.
    virtual std::vector<Folder> tree() const = 0;
    // The preset's text; none when there is no such preset; a failure saying why when one
    // is there but cannot be read (or, in a store that checks, the path could name none).
    virtual Result<std::optional<std::string>> read(const PresetPath& path) const = 0;
    // Writes (or replaces) a preset.
    virtual Status write(const PresetPath& path, std::string_view text) = 0;
    virtual Status remove(const PresetPath& path) = 0;
    virtual Status add_folder(std::string_view name) = 0;
    virtual Status rename_folder(std::string_view old_name, std::string_view new_name) = 0;
    virtual Status remove_folder(std::string_view name) = 0;
    // Why the store cannot be used; none by default.
    virtual std::optional<std::string> problem() const;
    // By default: whether read gives a text.
    virtual bool exists(const PresetPath& path) const;
    // By default: clean the new name, then relocate within the same folder.
    virtual Status rename(const PresetPath& path, std::string_view new_name);
    // By default: clean the folder (absent = the root), then relocate under the same name.
    virtual Status move_to(const PresetPath& path, std::optional<std::string_view> folder);
    // By default: adds "New Folder", or "New Folder k" with the first k from 2 whose
    // lower-case form no folder has; answers the name made.
    virtual Result<std::string> create_folder();
    // Writes a preset under a name nothing holds yet, making its folder when missing;
    // never replaces. A store that others change at the same time (a folder on disk)
    // claims the name atomically. By default: clean the path, answer Taken when the
    // preset exists, otherwise write.
    virtual Result<Created> create(const PresetPath& path, std::string_view text);
};

// Moves one preset to another path through read, write and remove. Moving a preset onto
// itself changes nothing; an occupied target is refused before anything is touched, and
// a preset that cannot be read is not moved, with the store's reason.
Status relocate(PresetStore& store, const PresetPath& from, const PresetPath& to);

// The cleaned preset name (white space trimmed), or why it cannot be one. Only
// well-formed UTF-8 is a name: the folder on disk lists nothing else.
Result<std::string> valid_name(std::string_view text);
// The cleaned folder name, or why it cannot be one (the root's own label is refused too).
Result<std::string> valid_folder_name(std::string_view text);
// The path with folder and name cleaned; the folder's failure comes first.
Result<PresetPath> valid_path(const PresetPath& path);

// Control characters: U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);

// Whole-string Unicode lower-casing (locale independent).
std::string to_lower(std::string_view text);
// Name order: by lower-case form byte by byte, then by the names themselves.
std::strong_ordering compare_names(std::string_view a, std::string_view b);
// Stable sort in name order.
void sort_names(std::vector<std::string>& names);
// Folder order: the root first, then named folders in name order.
std::strong_ordering compare_folders(const std::optional<std::string>& a, const std::optional<std::string>& b);
// Whether a file of that name can be imported (".preset" or ".presetbank", any case).
bool is_import_file(std::string_view file_name);

// A store held in memory; keys compare exactly, so "Bass" and "bass" are two folders.
// It starts with an empty root, which is never removed.
class MemoryStore final : public PresetStore {
public:
    MemoryStore();

    std::vector<Folder> tree() const override;
    Result<std::optional<std::string>> read(const PresetPath& path) const override;
    Status write(const PresetPath& path, std::string_view text) override;
    Status remove(const PresetPath& path) override;
    Status add_folder(std::string_view name) override;
    Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    Status remove_folder(std::string_view name) override;

private:
    std::map<std::optional<std::string>, std::map<std::string, std::string, std::less<>>> folders_;
};

// The editor state's store, shared by the preset browser and the dialogs.
using SharedPresetStore = base::shared_cell::SharedCell<std::unique_ptr<PresetStore>>;

// A handle forwarding every operation to the shared store, borrowing it for one call
// (reading for tree, read, exists and problem; changing for the rest). The shared store's
// own rename, move_to and create_folder run, overridden or not.
class SharedStore final : public PresetStore {
public:
    explicit SharedStore(SharedPresetStore store) : store_(std::move(store)) {}

    std::vector<Folder> tree() const override;
    Result<std::optional<std::string>> read(const PresetPath& path) const override;
    Status write(const PresetPath& path, std::string_view text) override;
    Status remove(const PresetPath& path) override;
    Status add_folder(std::string_view name) override;
    Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    Status remove_folder(std::string_view name) override;
    std::optional<std::string> problem() const override;
    bool exists(const PresetPath& path) const override;
    Status rename(const PresetPath& path, std::string_view new_name) override;
    Status move_to(const PresetPath& path, std::optional<std::string_view> folder) override;
    Result<std::string> create_folder() override;
    Result<Created> create(const PresetPath& path, std::string_view text) override;

private:
    SharedPresetStore store_;
};

}  // namespace velloquine::presets
