#include "velloquine/library.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "velloquine_model/text.hpp"

namespace velloquine::library {

using base::result::failure;
using velloquine::presets::to_lower;
using velloquine::presets::valid_folder_name;
using velloquine::presets::valid_name;
using velloquine_model::preset::Preset;
using velloquine_model::text::trim;

namespace {

// The text without Unicode white space at its end; ill-formed bytes are kept.
std::string_view trim_end(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return text;
    std::int32_t end = static_cast<std::int32_t>(text.size());
    while (end > 0) {
        std::int32_t before = end;
        UChar32 c = 0;
        U8_PREV(text.data(), 0, before, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = before;
    }
    return text.substr(0, static_cast<std::size_t>(end));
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
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

struct Pending {
    PresetPath path;
    std::vector<std::string_view> lines;
};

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
        text.erase(text.find_last_not_of('\n') + 1);
        text.erase(0, first);
    }
    text += '\n';
    library.presets.push_back({std::move(pending->path), std::move(text)});
    pending.reset();
}

}  // namespace

std::string LibraryImport::summary() const {
    std::string out = "Imported " + std::to_string(imported) + " preset" + (imported == 1 ? "" : "s");
    std::vector<std::string> parts;
    if (numbered > 0) parts.push_back(std::to_string(numbered) + " renamed");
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

std::pair<std::string, std::size_t> export_library(const PresetStore& store, const std::optional<AppVersion>& product) {
    std::string text = std::string(LIBRARY_HEADER) + "\nlibrary = " + std::to_string(LIBRARY_FORMAT) + "\n";
    if (product) text += "product = " + product->name + "\nversion = " + product->version + "\n";
    std::size_t count = 0;
    for (const auto& folder : store.tree()) {
        if (folder.folder && folder.names.empty()) {
            text += "\n[" + *folder.folder + "/]\n";
            continue;
        }
        for (const auto& name : folder.names) {
            const PresetPath path(folder.folder, name);
            const auto preset = store.read(path);
            // Gone or unreadable since the listing: the rest still goes out.
            if (!preset) continue;
            text += "\n[" + path.to_string() + "]\n";
            text += trim_end(*preset);
            text += '\n';
            ++count;
        }
    }
    return {std::move(text), count};
}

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

Result<Library> parse_library(std::string_view text) {
    if (!is_library(text)) {
        return failure("not a preset library (its first line isn't \"" + std::string(LIBRARY_HEADER) + "\")");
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
        from = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::string_view stripped = trim_end(line);
        if (stripped.size() >= 2 && stripped.front() == '[' && stripped.back() == ']') {
            close(pending, library);
            const std::string_view inner = stripped.substr(1, stripped.size() - 2);
            const std::size_t slash = inner.find('/');
            std::optional<std::string> folder;
            std::string_view name = inner;
            if (slash != std::string_view::npos) {
                folder = std::string(inner.substr(0, slash));
                name = inner.substr(slash + 1);
            }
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
        const std::string_view content = trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        const std::size_t equals = content.find('=');
        const std::string_view key = equals == std::string_view::npos ? content : trim(content.substr(0, equals));
        if (equals == std::string_view::npos || (key != "library" && key != "product" && key != "version")) {
            return failure("line " + std::to_string(number) +
                           ": expected `library = " + std::to_string(LIBRARY_FORMAT) +
                           "` or a `[folder/name]` section, found \"" + std::string(content) + "\"");
        }
        const std::string_view value = trim(content.substr(equals + 1));
        if (key == "product") {
            library.product = std::string(value);
        } else if (key == "version") {
            library.version = std::string(value);
        } else {
            if (format_number(value) != LIBRARY_FORMAT) {
                return failure("line " + std::to_string(number) + ": preset library version \"" + std::string(value) +
                               "\" is not supported (this build reads version " + std::to_string(LIBRARY_FORMAT) + ")");
            }
            seen_library = true;
        }
    }
    close(pending, library);
    if (!seen_library) return failure("no `library = ...` line");
    return library;
}

Result<std::size_t> folder_index(PresetStore& store, std::vector<WorkingFolder>& list,
                                 const std::optional<std::string>& folder) {
    if (!folder) {
        const auto root = std::find_if(list.begin(), list.end(), [](const WorkingFolder& f) { return !f.folder; });
        if (root != list.end()) return static_cast<std::size_t>(root - list.begin());
        list.insert(list.begin(), WorkingFolder{});
        return std::size_t{0};
    }
    auto cleaned = valid_folder_name(*folder);
    if (!cleaned) return failure(cleaned.message());
    const std::string lower = to_lower(cleaned.value());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].folder && to_lower(*list[i].folder) == lower) return i;
    }
    auto added = store.add_folder(cleaned.value());
    if (!added) return failure(added.message());
    list.push_back(WorkingFolder{std::move(cleaned).value(), {}});
    return list.size() - 1;
}

LibraryImport import_library(PresetStore& store, const Library& library, const std::optional<AppVersion>& product) {
    std::vector<WorkingFolder> list;
    for (const auto& entry : store.tree()) {
        WorkingFolder working{entry.folder, {}};
        for (const auto& name : entry.names) working.names.insert(to_lower(name));
        list.push_back(std::move(working));
    }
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
        auto cleaned = valid_name(path.name);
        if (!cleaned) {
            skip(cleaned.message());
            continue;
        }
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
        auto index = folder_index(store, list, path.folder);
        if (!index) {
            skip(index.message());
            continue;
        }
        WorkingFolder& target = list[index.value()];
        // n names rule out at most n of the first n + 1 candidates.
        std::string chosen = cleaned.value();
        for (std::size_t k = 2; target.names.contains(to_lower(chosen)) && k <= target.names.size() + 1; ++k) {
            chosen = cleaned.value() + " " + std::to_string(k);
        }
        auto written = store.write(PresetPath(target.folder, chosen), text);
        if (!written) {
            skip(written.message());
            continue;
        }
        ++report.imported;
        if (chosen != cleaned.value()) ++report.numbered;
        target.names.insert(to_lower(chosen));
    }
    return report;
}

}  // namespace velloquine::library
