// Feeds arbitrary bytes to the preset library reader. It either refuses them with one of
// its messages, or what it reads imports into an empty store without fault; exporting that
// store reads back to the same presets and empty folders, and importing the export into
// another empty store takes every preset under its own name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloquine/library.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_model/text.hpp"

namespace {

using velloquine::library::AppVersion;
using velloquine::library::Library;
using velloquine::library::parse_library;
using velloquine::presets::MemoryStore;
using velloquine::presets::PresetPath;

void require(bool condition) {
    if (!condition) std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool known_refusal(const std::string& message) {
    if (message == "not a preset library (its first line isn't “# velloquine preset library”)") return true;
    if (message == "no `library = ...` line") return true;
    if (!starts_with(message, "line ")) return false;
    const std::size_t colon = message.find(": ");
    if (colon == std::string::npos) return false;
    const std::string_view rest = std::string_view(message).substr(colon + 2);
    return starts_with(rest, "expected `library = 1` or a `[folder/name]` section, found “") ||
           (starts_with(rest, "preset library version “") &&
            rest.ends_with("” is not supported (this build reads version 1)"));
}

std::string_view trim_end(std::string_view text) {
    const std::string_view trimmed = velloquine_model::text::trim(text);
    if (trimmed.empty()) return {};
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// A text up to trailing white space on its lines, and without blank lines at either end
// (a carriage return ending a line is the reader's to drop).
std::string normalised(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(
            trim_end(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from)));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty()) ++first;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_library(text);
    if (!parsed) {
        require(known_refusal(parsed.message()));
        return 0;
    }
    for (const auto& preset : parsed.value().presets) {
        // One line feed at the end, none before it or at the start.
        require(!preset.text.empty() && preset.text.back() == '\n');
        require(preset.text == "\n" || (preset.text.front() != '\n' && preset.text[preset.text.size() - 2] != '\n'));
    }

    const std::optional<AppVersion> app = AppVersion{"Lumintrope", "0.1.7"};
    MemoryStore store;
    const auto first = velloquine::library::import_library(store, parsed.value(), app);
    require(first.imported + first.skipped.size() >= parsed.value().presets.size());
    (void)first.summary();

    // What the store holds, and its empty folders.
    std::map<std::pair<std::optional<std::string>, std::string>, std::string> held;
    std::vector<std::string> empty;
    for (const auto& folder : store.tree()) {
        if (folder.folder && folder.names.empty()) empty.push_back(*folder.folder);
        for (const auto& name : folder.names)
            held[{folder.folder, name}] = store.read(PresetPath(folder.folder, name)).value().value();
    }
    require(held.size() == first.imported);

    const auto [exported, count] = velloquine::library::export_library(store, app);
    require(count == held.size());
    const auto back = parse_library(exported);
    require(back.ok());
    // The writer ends every line, so nothing of an export reads as cut off.
    require(!exported.empty() && exported.back() == '\n' && !back.value().cut);
    require(back.value().folders == empty);
    require(back.value().presets.size() == held.size());
    for (const auto& [path, preset_text] : back.value().presets) {
        const auto found = held.find({path.folder, path.name});
        require(found != held.end());
        require(normalised(preset_text) == normalised(found->second));
    }

    MemoryStore again;
    const auto second = velloquine::library::import_library(again, back.value(), app);
    require(second.numbered == 0);
    require(second.skipped.empty());
    require(second.imported == held.size());
    return 0;
}
