/*
 * Turns a preset store into one text and back. Export walks the store's tree and writes a header,
 * then a bracketed section per preset with the preset's text under it. Import takes two steps:
 * parse_library splits the text into a Library without touching a store, then import_library
 * checks each entry and creates it in the store. Both directions share section_line, so export
 * guards the same lines the parser would take for sections. During an import a working list of
 * folders and lower-case names is updated after each creation, so later entries see earlier ones.
 * A bad name or preset is reported and the rest goes on, while a bad header line fails the whole
 * parse.
 */
#include "velloquine/library.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/quote.hpp"
#include "base/utf8.hpp"
#include "velloquine_model/text.hpp"

namespace velloquine::library {

using base::result::failure;
using velloquine::presets::Created;
using velloquine::presets::to_lower;
using velloquine::presets::valid_folder_name;
using velloquine::presets::valid_name;
using velloquine::presets::valid_path;
using velloquine_model::preset::Preset;
using velloquine_model::text::trim;

namespace {

// The text without Unicode white space at its end; ill-formed bytes are kept.
std::string_view trim_end(std::string_view text) {
    // ICU's U8_PREV indexes with 32-bit signed integers, so a longer text is handed back untrimmed
    // rather than given a wrapped length.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return text;
    std::int32_t end = static_cast<std::int32_t>(text.size());
    while (end > 0) {
        // U8_PREV moves its index back over the code point it reads. Working on a copy leaves
        // `end` after the last character kept when the loop breaks.
        std::int32_t before = end;
        UChar32 c = 0;
        U8_PREV(text.data(), 0, before, c);
        // U8_PREV gives a negative value for ill-formed bytes, and these count as text, so
        // trimming stops at them.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = before;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

// Whether the reader takes the line (its line ending removed) for a section line.
bool section_line(std::string_view line) {
    // Only the end is trimmed: a blank before the bracket makes the line ordinary text, which is
    // what `carried` relies on. "[]" passes, and a lone "[" fails the length test.
    const std::string_view stripped = trim_end(line);
    return stripped.size() >= 2 && stripped.front() == '[' && stripped.back() == ']';
}

// The preset text as a library carries it: a line that would read as a section line gets
// a blank before it, which the preset reader trims away again.
std::string carried(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // `<=` lets the piece after a final line feed, which may be empty, take one more turn; the
    // break on npos then ends the loop. Every line feed is copied as it stands, so the only change
    // to the text is the added blanks.
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        std::string_view bare = line;
        // The carriage return is dropped for the test only, to judge the line as the parser will
        // see it; `line` itself goes out with it. "[a]\r\n" becomes " [a]\r\n".
        if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
        if (section_line(bare)) out += ' ';
        out += line;
        if (end == std::string_view::npos) break;
        out += '\n';
        from = end + 1;
    }
    return out;
}

// A name as an import takes it: cleaned by the name rules, with the real reason for what
// no text field could have typed.
Result<std::string> import_name(std::string_view name, bool folder) {
    const char* what = folder ? "the folder name" : "the name";
    // This has to come before the scan below, which decodes the name scalar by scalar.
    if (!base::utf8::valid(name)) return failure(std::string(what) + " is not UTF-8");
    const std::string_view trimmed = velloquine_model::text::trim(name);
    // The scan covers the trimmed name, so whatever `trim` takes off the ends is not refused as a
    // control character. The name rules at the end still get the name as it came.
    for (std::size_t at = 0; at < trimmed.size();) {
        const base::utf8::Scalar c = base::utf8::next(trimmed, at);
        if (velloquine::presets::is_control(c.value)) {
            return failure(std::string(what) + " holds a control character");
        }
        at += c.length;
    }
    return folder ? valid_folder_name(name) : valid_name(name);
}

// How many times an import tries the next number when other writers keep taking names.
constexpr std::size_t MAX_CLAIMS = 1000;

// Creates the preset under its name or the first free numbered one in the folder, taking
// the next number whenever the store finds the name taken; the name it went in under.
Result<std::string> claim(PresetStore& store, WorkingFolder& target, const std::string& name, std::string_view text) {
    std::string chosen = name;
    // Counting starts at 1 and is raised before use, so the first numbered name ends in 2. With
    // "bass" and "bass 2" taken, "Bass" becomes "Bass 3"; the number is always put after the
    // original name, never after an earlier try.
    std::size_t k = 1;
    for (std::size_t tries = 0; tries < MAX_CLAIMS; ++tries) {
        while (target.names.contains(to_lower(chosen))) chosen = name + " " + std::to_string(++k);
        auto made = store.create(PresetPath(target.folder, chosen), text);
        if (!made) return failure(made.message());
        // The name is marked as taken whether this call wrote it or the store found it in use.
        // Without that, the next turn would pick the same name again.
        target.names.insert(to_lower(chosen));
        if (made.value() == Created::Written) return chosen;
    }
    return failure("every name up to \u201C" + chosen + "\u201D is taken");
}

// The format number of a `library` line: digits with an optional "+" before them, leading
// zeros allowed, within 32 bits.
std::optional<std::uint32_t> format_number(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps `n` within 32 bits before the next multiplication, so
        // the 64-bit sum can't overflow however long the digits run. "+007" gives 7; "4294967296"
        // gives nothing.
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

// A preset section still being read. Its lines are views into the text given to parse_library,
// without their line endings, so they must be joined before that text goes away.
struct Pending {
    PresetPath path;
    std::vector<std::string_view> lines;
};

// Ends the open section, if there is one, and adds it to the library. Empty lines at both ends go
// and exactly one line feed closes the text: the lines "", "a = 1", "" become "a = 1\n". A section
// with no text becomes a single line feed.
void close(std::optional<Pending>& pending, Library& library) {
    if (!pending) return;
    std::string text;
    for (std::size_t i = 0; i < pending->lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += pending->lines[i];
    }
    const std::size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) {
        text.clear();
    } else {
        // The end is cut first, because cutting the front would shift the positions; `first` stays
        // valid this way.
        text.erase(text.find_last_not_of('\n') + 1);
        text.erase(0, first);
    }
    text += '\n';
    library.presets.push_back({std::move(pending->path), std::move(text)});
    pending.reset();
}

}  // namespace

// Only the first skip reason is spelled out, after the number of skips. One preset imported under
// a new name and two skipped read "Imported 1 preset (1 renamed, 2 skipped: ...)".
std::string LibraryImport::summary() const {
    std::string out = "Imported " + std::to_string(imported) + " preset" + (imported == 1 ? "" : "s");
    std::vector<std::string> parts;
    if (numbered > 0) parts.push_back(std::to_string(numbered) + " renamed");
    if (cut) parts.push_back(*cut);
    if (!skipped.empty()) parts.push_back(std::to_string(skipped.size()) + " skipped: " + skipped.front());
    if (!parts.empty()) {
        out += " (";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) out += ", ";
            out += parts[i];
        }
        out += ")";
    }
    return out;
}

// Exports straight from a store. The two ways a read can come back without text, a failure and an
// empty result, are folded into one failure, so write_library has a single case to leave out. Only
// the text and the preset count are returned, not the list of what was left out.
std::pair<std::string, std::size_t> export_library(const PresetStore& store, const std::optional<AppVersion>& product) {
    LibraryExport out = write_library(
        store.tree(),
        [&](const PresetPath& path) -> Result<std::string> {
            auto text = store.read(path);
            // Gone or unreadable since the listing: the rest still goes out.
            if (!text) return failure(text.message());
            if (!text.value()) return failure("it couldn't be read");
            return std::move(*text.value());
        },
        product);
    return {std::move(out.text), out.count};
}

// Writes the header lines, then the folders in the order of `tree`. A folder gets a line of its
// own, "[name/]", only when it holds no presets; otherwise its name travels in each preset's
// section line. An entry that can't be carried goes to `left_out` with its reason and is not
// counted.
LibraryExport write_library(const std::vector<Folder>& tree, const PresetReader& read,
                            const std::optional<AppVersion>& product) {
    LibraryExport out;
    std::string& text = out.text;
    text = std::string(LIBRARY_HEADER) + "\nlibrary = " + std::to_string(LIBRARY_FORMAT) + "\n";
    if (product) text += "product = " + product->name + "\nversion = " + product->version + "\n";
    for (const auto& folder : tree) {
        if (folder.folder && folder.names.empty()) {
            // A name the rules would change could not come back as it is: say so.
            const auto cleaned = valid_folder_name(*folder.folder);
            if (!cleaned || cleaned.value() != *folder.folder) {
                out.left_out.push_back("folder \u201C" + *folder.folder +
                                       "\u201D: " + (cleaned ? "its name has blanks at an end" : cleaned.message()));
                continue;
            }
            text += "\n[" + *folder.folder + "/]\n";
            continue;
        }
        for (const auto& name : folder.names) {
            const PresetPath path(folder.folder, name);
            const auto leave_out = [&](const std::string& why) {
                out.left_out.push_back("\u201C" + path.to_string() + "\u201D: " + why);
            };
            const auto cleaned = valid_path(path);
            // A path is written only if the name rules leave it unchanged, since the import cleans
            // names and would otherwise store it under a different one.
            if (!cleaned || !(cleaned.value() == path)) {
                leave_out(cleaned ? "its name has blanks at an end" : cleaned.message());
                continue;
            }
            const auto preset = read(path);
            if (!preset) {
                leave_out(preset.message());
                continue;
            }
            text += "\n[" + path.to_string() + "]\n";
            // Trimming the end and adding one line feed gives each preset a complete last line,
            // which parse_library needs to tell a whole file from a cut one. The empty line
            // written before the next section is read as part of this preset and dropped again by
            // `close`.
            text += carried(trim_end(preset.value()));
            text += '\n';
            ++out.count;
        }
    }
    return out;
}

// Looks no further than the first line that isn't blank, which must equal the header once trimmed.
// Blank lines before it are allowed; a text of nothing but blank lines is not a library.
bool is_library(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        if (!line.empty()) return line == LIBRARY_HEADER;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

// Reads line by line in two states. While a preset section is open, every line that isn't a
// section line belongs to it untouched, comments and blank lines included. Otherwise only the keys
// `library`, `product` and `version` are accepted, and that also holds after a "[folder/]" line,
// which opens no preset.
Result<Library> parse_library(std::string_view text) {
    if (!is_library(text)) {
        return failure("not a preset library (its first line isn't " + base::quote::curly(LIBRARY_HEADER) + ")");
    }
    Library library;
    std::optional<Pending> pending;
    bool seen_library = false;
    std::size_t number = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        // A file that ends in a line feed has no line after it.
        if (end == std::string_view::npos && line.empty() && from > 0) break;
        ++number;
        // Stepping past the size ends the loop after a last line without a line feed.
        from = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (section_line(line)) {
            close(pending, library);
            const std::string_view stripped = trim_end(line);
            const std::string_view inner = stripped.substr(1, stripped.size() - 2);
            // The first slash divides folder from name, so "[a/b/c]" gives folder "a" and name
            // "b/c". The parts are taken as written; the import applies the name rules later.
            const std::size_t slash = inner.find('/');
            std::optional<std::string> folder;
            std::string_view name = inner;
            if (slash != std::string_view::npos) {
                folder = std::string(inner.substr(0, slash));
                name = inner.substr(slash + 1);
            }
            // "[Pads/]" records a folder alone, and "[]" records nothing, though both have already
            // closed the preset before them.
            if (!name.empty()) {
                pending = Pending{PresetPath(std::move(folder), std::string(name)), {}};
            } else if (folder) {
                library.folders.push_back(std::move(*folder));
            }
            continue;
        }
        if (pending) {
            pending->lines.push_back(line);
            continue;
        }
        // A "#" starts a comment here, in header lines only. Without one, find gives npos and the
        // whole line is kept.
        const std::string_view content = trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        const std::size_t equals = content.find('=');
        const std::string_view key = equals == std::string_view::npos ? content : trim(content.substr(0, equals));
        if (equals == std::string_view::npos || (key != "library" && key != "product" && key != "version")) {
            return failure("line " + std::to_string(number) +
                           ": expected `library = " + std::to_string(LIBRARY_FORMAT) +
                           "` or a `[folder/name]` section, found " + base::quote::curly(content));
        }
        const std::string_view value = trim(content.substr(equals + 1));
        if (key == "product") {
            library.product = std::string(value);
        } else if (key == "version") {
            library.version = std::string(value);
        } else {
            // A value that isn't a number comes back empty and compares unequal, so it gets the
            // same refusal as a number of another format.
            if (format_number(value) != LIBRARY_FORMAT) {
                return failure("line " + std::to_string(number) + ": preset library version " +
                               base::quote::curly(value) + " is not supported (this build reads version " +
                               std::to_string(LIBRARY_FORMAT) + ")");
            }
            seen_library = true;
        }
    }
    // A writer ends every line; without the last line feed the last preset may have lost
    // any number of its lines, and a preset that loads half its values is worse than none.
    if (pending && !text.empty() && text.back() != '\n') {
        // Only the section still open is given up; earlier ones were closed when the next section
        // began. The reset keeps the `close` below from adding it after all.
        library.cut = std::move(pending->path);
        pending.reset();
    }
    close(pending, library);
    // Tested after the last line because the `library` line may stand anywhere outside a preset
    // section, not just under the header.
    if (!seen_library) return failure("no `library = ...` line");
    return library;
}

// Finds the folder in the working list, ignoring case, or creates it in the store and adds it; no
// folder means the root. A missing root is inserted at the front, which shifts every index given
// out before, so an index should be used before the next call.
Result<std::size_t> folder_index(PresetStore& store, std::vector<WorkingFolder>& list,
                                 const std::optional<std::string>& folder) {
    if (!folder) {
        const auto root = std::find_if(list.begin(), list.end(), [](const WorkingFolder& f) { return !f.folder; });
        if (root != list.end()) return static_cast<std::size_t>(root - list.begin());
        list.insert(list.begin(), WorkingFolder{});
        return std::size_t{0};
    }
    auto cleaned = import_name(*folder, true);
    if (!cleaned) return failure(cleaned.message());
    const std::string lower = to_lower(cleaned.value());
    const auto known = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].folder && to_lower(*list[i].folder) == lower) return i;
        }
        return std::nullopt;
    };
    if (const auto i = known()) return *i;
    auto added = store.add_folder(cleaned.value());
    if (added) {
        list.push_back(WorkingFolder{std::move(cleaned).value(), {}});
        return list.size() - 1;
    }
    // Another writer may have made it since the listing: then it is used.
    for (const auto& entry : store.tree()) {
        if (!entry.folder || to_lower(*entry.folder) != lower) continue;
        WorkingFolder found{entry.folder, {}};
        // The names in the other writer's folder are taken over too, so `claim` numbers around
        // them from the start.
        for (const auto& name : entry.names) found.names.insert(to_lower(name));
        list.push_back(std::move(found));
        return list.size() - 1;
    }
    // The folder isn't in the new listing either, so the reason from the failed creation is the
    // one to report.
    return failure(added.message());
}

// Folders of their own come first, then the presets in file order. Each preset passes the name,
// encoding, parse and product checks before anything is written, and a failure skips that entry
// alone. Two entries named "Bass" in one new folder go in as "Bass" and "Bass 2", because `claim`
// records the first.
LibraryImport import_library(PresetStore& store, const Library& library, const std::optional<AppVersion>& product) {
    std::vector<WorkingFolder> list;
    for (const auto& entry : store.tree()) {
        WorkingFolder working{entry.folder, {}};
        for (const auto& name : entry.names) working.names.insert(to_lower(name));
        list.push_back(std::move(working));
    }
    // With a root entry guaranteed here, folder_index never has to insert one during the import,
    // and its result for the root can be used without a check.
    if (std::none_of(list.begin(), list.end(), [](const WorkingFolder& f) { return !f.folder; })) {
        list.insert(list.begin(), WorkingFolder{});
    }

    LibraryImport report;
    for (const auto& folder : library.folders) {
        auto index = folder_index(store, list, folder);
        if (!index) report.skipped.push_back("folder \u201C" + folder + "\u201D: " + index.message());
    }
    for (const LibraryPreset& entry : library.presets) {
        const PresetPath& path = entry.path;
        const std::string& text = entry.text;
        const auto skip = [&](const std::string& why) {
            report.skipped.push_back("\u201C" + path.to_string() + "\u201D: " + why);
        };
        auto cleaned = import_name(path.name, false);
        if (!cleaned) {
            skip(cleaned.message());
            continue;
        }
        if (!base::utf8::valid(text)) {
            skip("not UTF-8");
            continue;
        }
        // The parsed preset serves as a check and supplies product and version; what gets stored
        // is the text itself.
        auto preset = Preset::parse(text);
        if (!preset) {
            skip(preset.message());
            continue;
        }
        if (product) {
            if (auto refusal = product->accepts(preset.value().product, preset.value().version)) {
                skip(*refusal);
                continue;
            }
        }
        // A folder the store lacks is made by the preset's own creation, which takes it
        // away again when the write fails: a failed import leaves no empty folder behind.
        std::optional<std::size_t> index;
        // Stands in for a folder not yet in the list. It joins the list only after a successful
        // write, so a failed preset doesn't make later ones believe the folder exists.
        WorkingFolder fresh;
        if (path.folder) {
            auto folder = import_name(*path.folder, true);
            if (!folder) {
                skip(folder.message());
                continue;
            }
            const std::string lower = to_lower(folder.value());
            for (std::size_t i = 0; i < list.size() && !index; ++i) {
                if (list[i].folder && to_lower(*list[i].folder) == lower) index = i;
            }
            if (!index) fresh.folder = std::move(folder).value();
        } else {
            index = folder_index(store, list, std::nullopt).value();
        }
        // `target` may refer into `list`, and growing the list could move its elements. The
        // push_back below runs only when `target` is `fresh`, after its last use.
        WorkingFolder& target = index ? list[*index] : fresh;
        auto chosen = claim(store, target, cleaned.value(), text);
        if (!chosen) {
            skip(chosen.message());
            continue;
        }
        ++report.imported;
        // The comparison is with the cleaned name, so a name that was merely tidied by the rules
        // doesn't count as renamed.
        if (chosen.value() != cleaned.value()) ++report.numbered;
        if (!index) list.push_back(std::move(fresh));
    }
    // The cut preset never reached `library.presets`, so it is reported separately and is not
    // among the skipped.
    if (library.cut) {
        report.cut = "the file ends mid-line: \u201C" + library.cut->to_string() + "\u201D was not imported";
    }
    return report;
}

}  // namespace velloquine::library
