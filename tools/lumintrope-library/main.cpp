// The user presets from the command line: list the preset folder, export it to one
// library file, or import a library file into it.
//
//   lumintrope-library list [--store DIR]
//   lumintrope-library export FILE [--store DIR]
//   lumintrope-library import FILE [--store DIR]     (FILE "-" is standard input)
//
// The store is the plug-in's own preset folder unless --store names another. `list`
// prints the folder's path, then the root ("Uncategorised") and each folder, with its
// presets indented below. `export` writes every preset and empty folder ("Exported {n}
// presets to {file}"), replacing the file only once the whole library is written; an
// import merges folder by folder, never overwriting a stored preset, and prints the
// plug-in's one-line summary. Every preset left out or skipped is named on standard error
// with its reason, one line each.
//
// Exit status: 0 done, 1 a preset was not exported or imported, or the library or the
// folder could not be read or written, 2 bad arguments or no preset folder. A wrong
// invocation is named on one line, followed by the usage.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/out_file.hpp"
#include "base/quote.hpp"
#include "base/result.hpp"
#include "base/utf8.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "tool_cli/args.hpp"
#include "tool_cli/out_dir.hpp"
#include "velloquine/library.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_host_native/presets.hpp"

namespace {

using base::result::failure;
using base::result::Result;
using lumintrope_plugin::plugin::LumintropePlugin;
using velloquine_host_native::presets::DirStore;
namespace library = velloquine::library;
namespace args = tool_cli::args;

constexpr const char* TOOL = "lumintrope-library";

// Messages quote names and lines from the input: a line on the terminal stays one line of
// readable length whatever they hold.
constexpr std::size_t MAX_LINE_CHARACTERS = 200;

constexpr const char* USAGE =
    "usage: lumintrope-library list [--store DIR]\n"
    "       lumintrope-library export FILE [--store DIR]\n"
    "       lumintrope-library import FILE [--store DIR]   (FILE - reads standard input)\n";

constexpr const char* HELP =
    "  list          print the preset folder's path, then the root (\"Uncategorised\") and\n"
    "                each folder, with its presets indented below\n"
    "  export FILE   write every preset and empty folder to one library file, replacing\n"
    "                the file only once the whole library is written\n"
    "  import FILE   merge a library file into the preset folder, never overwriting a\n"
    "                stored preset (FILE - reads standard input)\n"
    "  --store DIR   the preset folder (default: the plug-in's own, \"Tamrix Labs/Lumintrope/\n"
    "                Presets\" in $XDG_DATA_HOME, or in ~/.local/share when that is unset)\n"
    "  --help        print this text\n"
    "Presets left out or skipped are named on standard error, one line each. Exit status:\n"
    "0 done, 1 a preset was not exported or imported, or the library or the folder could\n"
    "not be read or written, 2 a refused invocation or no preset folder.\n";

const velloquine_model::preset::AppVersion& app() {
    static const velloquine_model::preset::AppVersion APP{LumintropePlugin::NAME, LumintropePlugin::VERSION};
    return APP;
}

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

void append_hex(std::string& out, unsigned char byte) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out += "\\x";
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0xF];
}

// The text as one terminal line: control characters and bytes that are not UTF-8 shown
// as \xHH, at most `max_characters` characters, cut with "…" when longer.
std::string shown(std::string_view text, std::size_t max_characters) {
    std::string out;
    std::size_t characters = 0;
    std::size_t fits = 0;  // bytes of `out` that leave room for the ellipsis
    for (std::size_t at = 0; at < text.size();) {
        const base::utf8::Scalar c = base::utf8::next(text, at);
        std::string piece;
        std::size_t width = 1;
        if (!c.valid || velloquine::presets::is_control(c.value)) {
            for (std::size_t i = 0; i < c.length; ++i) append_hex(piece, static_cast<unsigned char>(text[at + i]));
            width = 4 * c.length;
        } else {
            piece = text.substr(at, c.length);
        }
        at += c.length;
        if (characters + width > max_characters) return out.substr(0, fits) + "\u2026";
        out += piece;
        characters += width;
        if (characters + 1 <= max_characters) fits = out.size();
    }
    return out;
}

std::string line(std::string_view text) { return shown(text, MAX_LINE_CHARACTERS); }

// Paths as the user typed them, escaped but never cut.
std::string path_text(std::string_view path) { return shown(path, std::numeric_limits<std::size_t>::max()); }

void print(FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
}

// A refusal naming paths the user gave: escaped, never cut, so the reason at its end shows.
int refuse(const char* command, std::string_view why) {
    print(stderr, path_text(std::string("Couldn't ") + command + ": " + std::string(why)));
    return 1;
}

// Why the store's folder cannot serve a command, if it cannot. A folder not made yet
// holds nothing, which `import` (it makes the folder) and the plug-in's own folder (made
// by the first save) accept.
std::optional<std::string> store_problem(const DirStore& store, bool missing_is_empty) {
    const std::string path = store.root_path().string();
    struct stat st {};
    if (::stat(store.root_path().c_str(), &st) != 0) {
        if (errno == ENOENT && missing_is_empty) return std::nullopt;
        return path + ": " + error_text(errno);
    }
    if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
    const int dir = ::open(store.root_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return path + ": " + error_text(errno);
    ::close(dir);
    return std::nullopt;
}

int list(const DirStore& store, bool missing_is_empty) {
    if (const auto problem = store_problem(store, missing_is_empty)) return refuse("list", *problem);
    const auto listing = store.listing();
    print(stdout, path_text(store.root_path().string()));
    for (const auto& folder : listing.tree) {
        print(stdout, folder.folder ? *folder.folder : std::string("Uncategorised"));
        for (const auto& name : folder.names) print(stdout, "  " + name);
    }
    for (const auto& unreadable : listing.unreadable) refuse("list", unreadable);
    return listing.unreadable.empty() ? 0 : 1;
}

int export_to(const DirStore& store, bool missing_is_empty, const std::string& file) {
    if (const auto problem = store_problem(store, missing_is_empty)) return refuse("export", *problem);
    const auto listing = store.listing();
    const library::LibraryExport exported = library::write_library(
        listing.tree,
        [&](const velloquine::presets::PresetPath& path) -> Result<std::string> {
            auto text = store.read(path);
            if (!text) return failure(text.message());
            // Gone since the listing.
            if (!text.value()) return failure(store.file(path).string() + ": No such file or directory");
            return std::move(*text.value());
        },
        app());

    // The old library stays whole until the new one is written out entirely.
    auto out = base::out_file::OutFile::create(file);
    if (!out) return refuse("export", out.message());
    if (auto written = out.value().write(exported.text); !written) return refuse("export", written.message());
    if (auto committed = out.value().commit(); !committed) return refuse("export", committed.message());

    for (const auto& left_out : exported.left_out) print(stderr, line("left out " + left_out));
    for (const auto& unreadable : listing.unreadable) print(stderr, path_text("couldn't read " + unreadable));
    std::string summary = "Exported " + std::to_string(exported.count) + " presets to " + path_text(file);
    if (!exported.left_out.empty() || !listing.unreadable.empty()) {
        summary += " (";
        if (!exported.left_out.empty()) summary += std::to_string(exported.left_out.size()) + " left out";
        if (!exported.left_out.empty() && !listing.unreadable.empty()) summary += ", ";
        if (!listing.unreadable.empty()) {
            const std::size_t n = listing.unreadable.size();
            summary += std::to_string(n) + (n == 1 ? " folder" : " folders") + " couldn't be read";
        }
        summary += ")";
    }
    print(stdout, summary);
    return exported.left_out.empty() && listing.unreadable.empty() ? 0 : 1;
}

// The library's bytes, read in pieces and never past the import limit. Only a regular
// file or standard input ("-") is read: a device or a pipe may never end, and opening a
// FIFO would wait for a writer.
Result<std::string> read_library_file(const std::string& file) {
    const bool standard_input = file == "-";
    const int fd = standard_input ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failure(error_text(errno));
    struct Closer {
        int fd;
        bool owned;
        ~Closer() {
            if (owned) ::close(fd);
        }
    } closer{fd, !standard_input};
    const std::string too_large = "larger than " + std::to_string(library::MAX_LIBRARY_BYTES >> 20) + " MiB";
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failure(error_text(errno));
    if (!standard_input) {
        if (S_ISDIR(st.st_mode)) return failure(error_text(EISDIR));
        if (!S_ISREG(st.st_mode)) return failure("not a regular file");
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > library::MAX_LIBRARY_BYTES) {
        return failure(too_large);
    }
    std::string bytes;
    char piece[65536];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Standard input handed over non-blocking: wait for more.
                pollfd wait{fd, POLLIN, 0};
                ::poll(&wait, 1, -1);
                continue;
            }
            return failure(error_text(errno));
        }
        if (n == 0) break;
        // A file may grow, and a pipe says nothing of its length.
        if (bytes.size() + static_cast<std::size_t>(n) > library::MAX_LIBRARY_BYTES) return failure(too_large);
        bytes.append(piece, static_cast<std::size_t>(n));
    }
    return bytes;
}

int import_from(DirStore& store, const std::string& file) {
    if (const auto problem = store_problem(store, true)) return refuse("import", *problem);
    const auto bytes = read_library_file(file);
    if (!bytes) return refuse("import", file + ": " + bytes.message());
    const auto parsed = library::parse_library(bytes.value());
    // The message quotes a line of the file: it is cut to length.
    if (!parsed) {
        print(stderr, line("Couldn't import: " + parsed.message()));
        return 1;
    }
    // The import makes the folder when it is missing; an import that brings nothing into
    // it takes it away again rather than leave an empty folder behind.
    auto folder = tool_cli::out_dir::OutDir::make(store.root_path());
    if (!folder) return refuse("import", folder.message());
    try {
        // One refusal for a folder nothing can be written to, not one per preset.
        if (auto writable = store.writable(); !writable) {
            folder.value().discard_empty();
            return refuse("import", writable.message());
        }
        const library::LibraryImport report = library::import_library(store, parsed.value(), app());
        print(stdout, line(report.summary()));
        for (const auto& skipped : report.skipped) print(stderr, line("skipped " + skipped));
        if (report.skipped.empty() && !report.cut) return 0;
        folder.value().discard_empty();
        return 1;
    } catch (...) {
        folder.value().discard_empty();
        throw;
    }
}

struct Invocation {
    std::string command;
    std::optional<std::string> file;
    std::optional<std::string> store_dir;
};

// What the command line asks for, or a refusal of the invocation. A lone "-" is a file:
// standard input.
Invocation parse(int argc, char** argv) {
    Invocation in;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--store") {
            if (i + 1 >= argc) args::refuse(arg, "missing value");
            if (in.store_dir) args::refuse(arg, "given twice");
            in.store_dir = argv[++i];
        } else if (arg.size() > 1 && arg.starts_with('-')) {
            args::refuse(base::quote::quoted(arg), "unknown option");
        } else if (in.command.empty()) {
            if (arg != "list" && arg != "export" && arg != "import") {
                args::refuse(base::quote::quoted(arg), "unknown command");
            }
            in.command = arg;
        } else if (in.command != "list" && !in.file) {
            in.file = std::string(arg);
        } else {
            args::refuse(base::quote::quoted(arg), "unexpected argument");
        }
    }
    if (in.command.empty()) throw args::Refusal{"no command given"};
    if (in.command != "list" && !in.file) args::refuse(in.command, "no library file given");
    return in;
}

int run(const Invocation& in) {
    std::optional<DirStore> store;
    if (in.store_dir) {
        store.emplace(*in.store_dir);
    } else {
        store = DirStore::default_for(LumintropePlugin::VENDOR, LumintropePlugin::NAME);
        if (!store) {
            std::fprintf(stderr,
                         "lumintrope-library: no preset folder: set HOME (or XDG_DATA_HOME), or pass --store DIR\n");
            return 2;
        }
    }
    // A folder named on the command line must be there; the plug-in's own folder appears
    // with the first save.
    const bool missing_is_empty = !in.store_dir;
    if (in.command == "list") return list(*store, missing_is_empty);
    if (in.command == "export") return export_to(*store, missing_is_empty, *in.file);
    return import_from(*store, *in.file);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 0;
        }
    }
    Invocation in;
    try {
        in = parse(argc, argv);
    } catch (const args::Refusal& r) {
        return args::report(TOOL, r, USAGE);
    }
    try {
        if (in.store_dir && in.store_dir->empty()) args::refuse("--store \"\"", "no folder name");
        if (in.file && in.file->empty()) args::refuse(in.command + " \"\"", "no file name");
    } catch (const args::Refusal& r) {
        return args::report(TOOL, r);
    }
    try {
        return run(in);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", TOOL);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", TOOL, e.what());
    }
    return 1;
}
