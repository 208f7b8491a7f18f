// The user presets from the command line: list the preset folder, export it to one
// library file, or import a library file into it.
//
//   lumintrope-library list [--store DIR]
//   lumintrope-library export FILE [--store DIR]
//   lumintrope-library import FILE [--store DIR]
//
// The store is the plug-in's own preset folder unless --store names another. `list`
// prints the root ("Uncategorised") and each folder, with its presets indented below.
// `export` writes every preset and empty folder ("Exported {n} presets to {file}"); an
// import merges folder by folder, never overwriting a stored preset, prints the plug-in's
// one-line summary and each skipped preset on standard error.
//
// Exit status: 0 done, 1 the library or the folder could not be read or written,
// 2 bad arguments or no preset folder.

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "lumintrope_plugin/plugin.hpp"
#include "velloquine/library.hpp"
#include "velloquine_host_native/presets.hpp"

namespace {

using lumintrope_plugin::plugin::LumintropePlugin;
using velloquine_host_native::presets::DirStore;
namespace library = velloquine::library;

int usage() {
    std::fprintf(stderr,
                 "usage: lumintrope-library list [--store DIR]\n"
                 "       lumintrope-library export FILE [--store DIR]\n"
                 "       lumintrope-library import FILE [--store DIR]\n");
    return 2;
}

const velloquine_model::preset::AppVersion& app() {
    static const velloquine_model::preset::AppVersion APP{LumintropePlugin::NAME, LumintropePlugin::VERSION};
    return APP;
}

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

int list(const DirStore& store) {
    for (const auto& folder : store.tree()) {
        std::printf("%s\n", folder.folder ? folder.folder->c_str() : "Uncategorised");
        for (const auto& name : folder.names) std::printf("  %s\n", name.c_str());
    }
    return 0;
}

int export_to(const DirStore& store, const std::string& file) {
    const auto [text, count] = library::export_library(store, app());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out << text;
    if (out) out.close();
    if (!out) {
        std::fprintf(stderr, "Couldn't export: %s: %s\n", file.c_str(), error_text(errno).c_str());
        return 1;
    }
    std::printf("Exported %zu presets to %s\n", count, file.c_str());
    return 0;
}

int import_from(DirStore& store, const std::string& file) {
    std::string bytes;
    FILE* in = std::fopen(file.c_str(), "rb");
    int error = in == nullptr ? errno : 0;
    if (in != nullptr) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
        if (std::ferror(in)) error = errno != 0 ? errno : EIO;
        std::fclose(in);
    }
    if (error != 0) {
        std::fprintf(stderr, "Couldn't import: %s: %s\n", file.c_str(), error_text(error).c_str());
        return 1;
    }
    const auto parsed = library::parse_library(bytes);
    if (!parsed) {
        std::fprintf(stderr, "Couldn't import: %s\n", parsed.message().c_str());
        return 1;
    }
    const library::LibraryImport report = library::import_library(store, parsed.value(), app());
    std::printf("%s\n", report.summary().c_str());
    for (const auto& skipped : report.skipped) std::fprintf(stderr, "skipped %s\n", skipped.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> command;
    std::optional<std::string> file;
    std::optional<std::string> store_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--store") {
            if (i + 1 >= argc || store_dir) return usage();
            store_dir = argv[++i];
        } else if (!command) {
            command = std::string(arg);
        } else if (!file) {
            file = std::string(arg);
        } else {
            return usage();
        }
    }
    if (!command || (*command == "list") == file.has_value() ||
        (*command != "list" && *command != "export" && *command != "import")) {
        return usage();
    }

    std::optional<DirStore> store;
    if (store_dir) {
        store.emplace(*store_dir);
    } else {
        store = DirStore::default_for(LumintropePlugin::VENDOR, LumintropePlugin::NAME);
        if (!store) {
            std::fprintf(stderr,
                         "lumintrope-library: no preset folder: set HOME (or XDG_DATA_HOME), or pass --store DIR\n");
            return 2;
        }
    }
    if (*command == "list") return list(*store);
    if (*command == "export") return export_to(*store, *file);
    return import_from(*store, *file);
}
