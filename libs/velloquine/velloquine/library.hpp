#pragma once
// Preset library files: one text carrying a whole collection of user presets with their
// folders, written from a store and merged back into one. A library file reads
//
//   # velloquine preset library
//   library = 1
//   product = Lumintrope        (optional)
//   version = 0.1.7             (optional)
//
//   [Warm Pad]                  a root preset; its preset text follows
//   [Bass/Deep]                 a preset in a folder (the first "/" divides them)
//   [Sketches/]                 a folder with no presets
//
// An import never overwrites a stored preset: a name already taken (ignoring case) gets
// the first free number after it, also when another program takes it meanwhile.
//
// The format has no end marker, but its writer always ends the file with a line feed: a
// file whose last byte is not one lost its end, and its last preset is not taken.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_model/preset.hpp"

namespace velloquine::library {

using base::result::Result;
using velloquine::presets::Folder;
using velloquine::presets::PresetPath;
using velloquine::presets::PresetStore;
using velloquine_model::preset::AppVersion;

inline constexpr std::string_view LIBRARY_HEADER = "# velloquine preset library";
// The library format this build reads and writes.
inline constexpr std::uint32_t LIBRARY_FORMAT = 1;
inline constexpr std::string_view LIBRARY_EXTENSION = ".presetbank";
inline constexpr std::string_view DEFAULT_EXPORT_NAME = "User presets.presetbank";
// The largest library file an import reads: as much as a dropped file.
inline constexpr std::size_t MAX_LIBRARY_BYTES = std::size_t{64} << 20;

struct LibraryPreset {
    PresetPath path;   // as written in its section line, uncleaned
    std::string text;  // the preset text, ending in exactly one line feed
};

struct Library {
    std::vector<std::string> folders;    // the empty-folder sections, in file order
    std::vector<LibraryPreset> presets;  // the preset sections, in file order
    std::optional<std::string> product;
    std::optional<std::string> version;
    // The last preset's path, as written, when the text does not end with a line feed:
    // that preset lost its end and is not among `presets`.
    std::optional<PresetPath> cut;
};

struct LibraryImport {
    std::vector<std::string> skipped;  // one message per folder or preset not imported
    std::size_t imported = 0;          // presets written to the store
    std::size_t numbered = 0;          // of those, written under a numbered name
    // "the file ends mid-line: “Bass/Deep” was not imported" when the library lost its end.
    std::optional<std::string> cut;

    // "Imported 12 presets (2 renamed, 1 skipped: …)": the counts, the lost end and the
    // first skip.
    std::string summary() const;
};

// An export: the library text, the number of presets in it, and why each preset of the
// listing that is not in it was left out ("“Bass/Deep”: not UTF-8 text").
struct LibraryExport {
    std::string text;
    std::size_t count = 0;
    std::vector<std::string> left_out;
};

// Reads one listed preset for an export: its text, or why it cannot be had.
using PresetReader = std::function<Result<std::string>(const PresetPath&)>;

// One folder of the store as an import sees it: its name (none = the root) and the
// lower-case forms of the preset names taken in it so far.
struct WorkingFolder {
    std::optional<std::string> folder;
    std::set<std::string> names;
};

// The library text of every readable preset of the store and every empty folder, with the
// product's lines when one is given; and the number of presets written.
std::pair<std::string, std::size_t> export_library(const PresetStore& store, const std::optional<AppVersion>& product);

// The library text of a listing, each preset read through `read`. A preset line that the
// reader would take for a section line goes out with a blank before it, so every preset
// reads back as one (the preset reader trims lines: it means what it meant).
LibraryExport write_library(const std::vector<Folder>& tree, const PresetReader& read,
                            const std::optional<AppVersion>& product);

// Whether the first line that is not blank is the library header.
bool is_library(std::string_view text);

// Reads a library text; a failure names the line it stopped at.
Result<Library> parse_library(std::string_view text);

// Merges a library into the store folder by folder; every folder or preset it cannot take
// becomes one skipped message and the rest goes on. With a product, presets another
// product or version made are skipped; so are texts that are not UTF-8, which the store
// could never give back. Presets are created, never written over: a name another writer
// took since the listing gets the next number.
LibraryImport import_library(PresetStore& store, const Library& library, const std::optional<AppVersion>& product);

// The position in the working list of the folder (none = the root entry), matched by
// lower-case form and created in the store when missing (one another writer made
// meanwhile is used), or why it cannot be had.
Result<std::size_t> folder_index(PresetStore& store, std::vector<WorkingFolder>& list,
                                 const std::optional<std::string>& folder);

}  // namespace velloquine::library
