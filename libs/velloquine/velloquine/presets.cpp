/*
 * Keeps user presets by folder and name, and decides which names are allowed and how they sort.
 * Text for a new name or folder is trimmed and checked by the valid_ functions before it becomes a
 * key, while lookups take a path exactly as given. The interface's default operations are built
 * from a store's own tree, read, write, remove and add_folder. The memory store answers these from
 * one nested map, and the shared store passes each call to a borrowed store. Failures travel back
 * as messages, not exceptions.
 */
#include "velloquine/presets.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/quote.hpp"
#include "velloquine_model/text.hpp"

namespace velloquine::presets {

using base::result::failure;

namespace {

constexpr std::string_view ROOT_LABEL = "Uncategorised";
// Has to pass valid_folder_name itself, because MemoryStore::add_folder runs that check on the
// name create_folder builds from it.
constexpr std::string_view NEW_FOLDER = "New Folder";

// Scalar value of the UTF-8 sequence at i, advancing i; negative for an ill-formed one
// (which counts as neither white space nor a control character).
UChar32 next_scalar(std::string_view text, std::int32_t& i) {
    UChar32 c = 0;
    // Needs i below the text's size. U8_NEXT moves i forward even over an ill-formed byte, so the
    // loops that call this come to an end.
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    return c;
}

std::string_view trimmed_name(std::string_view text) {
    // Names come from text fields; anything near 2 GiB is not one, and ICU's indices are 32-bit.
    if (text.size() > INT32_MAX) text = text.substr(0, INT32_MAX);
    return velloquine_model::text::trim(text);
}

// A cleaned name is well-formed UTF-8 (the disk store lists nothing else) with no slash,
// backslash, colon or control character, and no leading dot.
bool acceptable(std::string_view trimmed) {
    if (!trimmed.empty() && trimmed.front() == '.') return false;
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(trimmed.size())) {
        const UChar32 c = next_scalar(trimmed, i);
        // The sign needs its own test: cast to char32_t, -1 becomes 0xFFFFFFFF, which is_control
        // does not count, so ill-formed text would pass.
        if (c < 0 || c == '/' || c == '\\' || c == ':' || is_control(static_cast<char32_t>(c))) return false;
    }
    return true;
}

// The text as a message can show it: each maximal ill-formed sequence becomes U+FFFD.
std::string shown(std::string_view text) {
    std::string out;
    // Only a first guess at the size, since U+FFFD takes three bytes: "a", one stray byte and "b"
    // grow from 3 bytes to 5.
    out.reserve(text.size());
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size())) {
        const std::int32_t start = i;
        if (next_scalar(text, i) < 0) {
            out += "\uFFFD";
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

std::strong_ordering bytes(std::string_view a, std::string_view b) {
    // string_view compares as unsigned char, i.e. byte by byte.
    const int c = a.compare(b);
    // compare may answer any negative or positive number, so only its sign is used.
    return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Opened on the first call and kept in a static, which owns it; callers must not close the
// pointer.
UCaseMap* root_case_map() {
    // The root locale: a Turkish or Lithuanian user locale must not change the name order.
    static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* made = ucasemap_open("", 0, &status);
        base::error::check(U_SUCCESS(status) && made != nullptr, "the Unicode case map opens");
        return std::unique_ptr<UCaseMap, CaseMapCloser>(made);
    }();
    return map.get();
}

}  // namespace

std::string PresetPath::to_string() const {
    if (!folder) return name;
    return *folder + "/" + name;
}

// ---- name rules -------------------------------------------------------------------------

Result<std::string> valid_name(std::string_view text) {
    const std::string_view t = trimmed_name(text);
    // Tested here because acceptable lets an empty text through. A field holding only blanks also
    // ends here, as it is trimmed first.
    if (t.empty()) return failure("a preset needs a name");
    if (!acceptable(t))
        return failure(base::quote::curly(shown(t)) + " can't be a preset name (no / \\ : or leading dot)");
    return std::string(t);
}

Result<std::string> valid_folder_name(std::string_view text) {
    const std::string_view t = trimmed_name(text);
    if (t.empty()) return failure("a folder needs a name");
    if (!acceptable(t))
        return failure(base::quote::curly(shown(t)) + " can't be a folder name (no / \\ : or leading dot)");
    // The comparison ignores ASCII case, so "uncategorised" is refused too. The text has passed
    // acceptable by now, so it is well formed and can be quoted without shown.
    if (velloquine_model::text::equal_ascii_nocase(t, ROOT_LABEL))
        return failure(base::quote::curly(t) + " is the root's name; choose another");
    return std::string(t);
}

Result<PresetPath> valid_path(const PresetPath& path) {
    std::optional<std::string> folder;
    // Only an absent folder means the root. One that is present but blank goes through
    // valid_folder_name and fails.
    if (path.folder) {
        auto cleaned = valid_folder_name(*path.folder);
        if (!cleaned) return failure(cleaned.message());
        folder = std::move(cleaned).value();
    }
    auto name = valid_name(path.name);
    if (!name) return failure(name.message());
    return PresetPath(std::move(folder), std::move(name).value());
}

std::string to_lower(std::string_view text) {
    if (text.size() > INT32_MAX) text = text.substr(0, INT32_MAX);
    const auto length = static_cast<std::int32_t>(text.size());
    // The first attempt assumes the lower-case form is no longer than the text. For U+0130 alone
    // that is 2 bytes, but the result needs 3 (i and U+0307), so ICU reports an overflow together
    // with the length 3, and the second attempt uses that.
    std::string out(text.size(), '\0');
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t needed = ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<std::int32_t>(out.size()),
                                               text.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // Lower-casing can lengthen a text (U+0130 becomes two scalars).
        out.assign(static_cast<std::size_t>(needed), '\0');
        // ICU functions return at once when handed a status that already holds an error, so it
        // must be cleared before the second call.
        status = U_ZERO_ERROR;
        needed = ucasemap_utf8ToLower(root_case_map(), out.data(), needed, text.data(), length, &status);
    }
    // An exact fit leaves only a warning about the missing terminator, which U_FAILURE does not
    // count. On a real failure the text comes back unchanged, so callers still get a usable key.
    if (U_FAILURE(status)) return std::string(text);
    // Lower-casing can also shorten a text: the Kelvin sign U+212A takes 3 bytes and its "k" takes
    // 1. Without this the result would end in zero bytes.
    out.resize(static_cast<std::size_t>(needed));
    return out;
}

std::strong_ordering compare_names(std::string_view a, std::string_view b) {
    const auto folded = bytes(to_lower(a), to_lower(b));
    // Breaks ties so that different names never compare equal: "Bass" and "bass" share a
    // lower-case form, and "Bass" comes first because B is 0x42 and b is 0x62.
    return folded != 0 ? folded : bytes(a, b);
}

void sort_names(std::vector<std::string>& names) {
    // Lower-case each name once, not once per comparison.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    // Each name is moved out beside its key and moved back in sorted order at the end, so names
    // keeps its length.
    for (auto& name : names) {
        std::string key = to_lower(name);
        keyed.emplace_back(std::move(key), std::move(name));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
        // The same rule as compare_names, applied to ready-made keys. Change both together, or
        // sorted lists and single comparisons would disagree.
        const auto folded = bytes(x.first, y.first);
        return (folded != 0 ? folded : bytes(x.second, y.second)) < 0;
    });
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

std::strong_ordering compare_folders(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // false orders before true, so an absent folder comes before a named one, and two absent ones
    // are equal.
    if (!a || !b) return bool(a) <=> bool(b);
    return compare_names(*a, *b);
}

bool is_import_file(std::string_view file_name) {
    const std::string lower = to_lower(file_name);
    const auto ends_with = [&](std::string_view suffix) {
        // The length test must come first, or the subtraction would wrap for a short name.
        // "Bass.PRESET" has 11 bytes and the suffix 7, so the comparison starts at byte 4.
        return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return ends_with(".preset") || ends_with(".presetbank");
}

// ---- the interface's defaults -----------------------------------------------------------

std::optional<std::string> PresetStore::problem() const { return std::nullopt; }

bool PresetStore::exists(const PresetPath& path) const {
    const auto text = read(path);
    // Two separate tests: the read has to succeed, and the optional inside it has to hold a text.
    // An empty text still counts as a preset.
    return text && text.value().has_value();
}

Status PresetStore::rename(const PresetPath& path, std::string_view new_name) {
    auto cleaned = valid_name(new_name);
    if (!cleaned) return failure(cleaned.message());
    // relocate works through this object's own virtual read, write and remove. Renaming "Deep" to
    // " Deep " succeeds without touching anything, because the paths are equal once the name is
    // cleaned.
    return relocate(*this, path, PresetPath(path.folder, std::move(cleaned).value()));
}

Status PresetStore::move_to(const PresetPath& path, std::optional<std::string_view> folder) {
    std::optional<std::string> target;
    if (folder) {
        auto cleaned = valid_folder_name(*folder);
        if (!cleaned) return failure(cleaned.message());
        target = std::move(cleaned).value();
    }
    return relocate(*this, path, PresetPath(std::move(target), path.name));
}

Result<std::string> PresetStore::create_folder() {
    std::vector<std::string> taken;
    for (const auto& entry : tree()) {
        // Kept in lower case, so that a folder called "new folder" also rules out "New Folder".
        if (entry.folder) taken.push_back(to_lower(*entry.folder));
    }
    const auto free = [&](const std::string& name) {
        return std::find(taken.begin(), taken.end(), to_lower(name)) == taken.end();
    };
    std::string chosen(NEW_FOLDER);
    // n folders rule out at most n of the n + 1 candidates, so the search always ends.
    for (std::size_t k = 2; !free(chosen) && k <= taken.size() + 1; ++k) {
        chosen = std::string(NEW_FOLDER) + " " + std::to_string(k);
    }
    auto added = add_folder(chosen);
    if (!added) return failure(added.message());
    return chosen;
}

Result<Created> PresetStore::create(const PresetPath& path, std::string_view text) {
    auto cleaned = valid_path(path);
    if (!cleaned) return failure(cleaned.message());
    // Asks about the cleaned path, the one that gets written. Asking about " Deep" as given could
    // miss an existing "Deep", which the write would then replace.
    if (exists(cleaned.value())) return Created::Taken;
    auto written = write(cleaned.value(), text);
    if (!written) return failure(written.message());
    return Created::Written;
}

Status relocate(PresetStore& store, const PresetPath& from, const PresetPath& to) {
    // Must come before the check of the target, which would otherwise find the preset itself and
    // refuse the move.
    if (from == to) return base::result::ok();
    if (const auto there = store.read(to); there && there.value()) {
        return failure("a preset called " + base::quote::curly(to.to_string()) + " already exists");
    }
    auto text = store.read(from);
    if (!text) return failure(text.message());
    if (!text.value()) return failure("no preset " + base::quote::curly(from.to_string()));
    // Written before the original is removed, so a failed write loses nothing. If the removal
    // fails, its failure is returned and the preset stays under both paths.
    auto written = store.write(to, *text.value());
    if (!written) return written;
    return store.remove(from);
}

// ---- MemoryStore ------------------------------------------------------------------------

MemoryStore::MemoryStore() { folders_.emplace(std::nullopt, std::map<std::string, std::string, std::less<>>{}); }

std::vector<Folder> MemoryStore::tree() const {
    std::vector<Folder> out;
    out.reserve(folders_.size());
    for (const auto& [folder, presets] : folders_) {
        Folder entry{folder, {}};
        entry.names.reserve(presets.size());
        for (const auto& preset : presets) entry.names.push_back(preset.first);
        sort_names(entry.names);
        out.push_back(std::move(entry));
    }
    // The map iterates in byte order, which puts "Zed" before "bass"; this brings the folders into
    // name order, with the root still first.
    std::stable_sort(out.begin(), out.end(),
                     [](const Folder& a, const Folder& b) { return compare_folders(a.folder, b.folder) < 0; });
    return out;
}

Result<std::optional<std::string>> MemoryStore::read(const PresetPath& path) const {
    const auto folder = folders_.find(path.folder);
    // A missing folder is not a failure: like a missing name, it answers success with no text.
    if (folder == folders_.end()) return std::optional<std::string>();
    const auto preset = folder->second.find(path.name);
    if (preset == folder->second.end()) return std::optional<std::string>();
    return std::optional<std::string>(preset->second);
}

Status MemoryStore::write(const PresetPath& path, std::string_view text) {
    auto cleaned = valid_path(path);
    if (!cleaned) return failure(cleaned.message());
    PresetPath clean = std::move(cleaned).value();
    // The index operator makes the folder when it is missing, and an existing preset of that name
    // is replaced. The key is the cleaned name, so after writing " Deep " a read has to ask for
    // "Deep".
    folders_[std::move(clean.folder)].insert_or_assign(std::move(clean.name), std::string(text));
    return base::result::ok();
}

Status MemoryStore::remove(const PresetPath& path) {
    const auto folder = folders_.find(path.folder);
    if (folder != folders_.end()) {
        const auto preset = folder->second.find(path.name);
        if (preset != folder->second.end()) {
            // The folder stays in the map even when its last preset goes, so tree still lists it.
            folder->second.erase(preset);
            return base::result::ok();
        }
    }
    return failure("no preset " + base::quote::curly(path.to_string()));
}

Status MemoryStore::add_folder(std::string_view name) {
    auto cleaned = valid_folder_name(name);
    if (!cleaned) return failure(cleaned.message());
    std::optional<std::string> key = std::move(cleaned).value();
    if (folders_.contains(key)) return failure("a folder called " + base::quote::curly(*key) + " already exists");
    folders_.emplace(std::move(key), std::map<std::string, std::string, std::less<>>{});
    return base::result::ok();
}

Status MemoryStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    auto cleaned = valid_folder_name(new_name);
    if (!cleaned) return failure(cleaned.message());
    // The old name is looked up as given, without cleaning. Wrapped in an optional it always holds
    // a value, so it can't match the root's entry.
    const auto old_entry = folders_.find(std::optional<std::string>(old_name));
    if (old_entry == folders_.end()) return failure("no folder " + base::quote::curly(old_name));
    std::optional<std::string> key = std::move(cleaned).value();
    // Has to precede the check for a taken name, where the folder would find itself.
    if (*key == old_name) return base::result::ok();
    if (folders_.contains(key)) return failure("a folder called " + base::quote::curly(*key) + " already exists");
    // Moved out first because erase destroys the entry that holds them. The map's keys can't be
    // changed in place, so the folder goes back in as a new entry.
    auto presets = std::move(old_entry->second);
    folders_.erase(old_entry);
    folders_.emplace(std::move(key), std::move(presets));
    return base::result::ok();
}

Status MemoryStore::remove_folder(std::string_view name) {
    const auto entry = folders_.find(std::optional<std::string>(name));
    if (entry == folders_.end()) return failure("no folder " + base::quote::curly(name));
    // The presets inside the folder go with it. The root can't be reached here, since its key is
    // the absent name.
    folders_.erase(entry);
    return base::result::ok();
}

// ---- SharedStore ------------------------------------------------------------------------

std::vector<Folder> SharedStore::tree() const { return (*store_.borrow())->tree(); }

Result<std::optional<std::string>> SharedStore::read(const PresetPath& path) const {
    // The pointer inside the cell is used without a test, so the cell must hold a store. The
    // result owns its text and stays valid after the borrow ends.
    return (*store_.borrow())->read(path);
}

Status SharedStore::write(const PresetPath& path, std::string_view text) {
    return (*store_.borrow_mut())->write(path, text);
}

Status SharedStore::remove(const PresetPath& path) { return (*store_.borrow_mut())->remove(path); }

Status SharedStore::add_folder(std::string_view name) { return (*store_.borrow_mut())->add_folder(name); }

Status SharedStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    return (*store_.borrow_mut())->rename_folder(old_name, new_name);
}

Status SharedStore::remove_folder(std::string_view name) { return (*store_.borrow_mut())->remove_folder(name); }

std::optional<std::string> SharedStore::problem() const { return (*store_.borrow())->problem(); }

bool SharedStore::exists(const PresetPath& path) const { return (*store_.borrow())->exists(path); }

Status SharedStore::rename(const PresetPath& path, std::string_view new_name) {
    // Forwarded as a whole: the inherited default would borrow the store anew for each read, write
    // and remove, and would pass over the shared store's own version.
    return (*store_.borrow_mut())->rename(path, new_name);
}

Status SharedStore::move_to(const PresetPath& path, std::optional<std::string_view> folder) {
    return (*store_.borrow_mut())->move_to(path, folder);
}

Result<std::string> SharedStore::create_folder() { return (*store_.borrow_mut())->create_folder(); }

Result<Created> SharedStore::create(const PresetPath& path, std::string_view text) {
    // One borrow covers both the test for a taken name and the write.
    return (*store_.borrow_mut())->create(path, text);
}

// A tab (U+0009) inside a name is therefore refused by acceptable, while a space (U+0020) is
// allowed.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace velloquine::presets
