// The library tool's contract, checked by running the built program.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "tool_testing/refusals.hpp"
#include "tool_testing/run.hpp"

namespace {

namespace fs = std::filesystem;
using tool_testing::run::Options;
using tool_testing::run::ProgramRun;
using tool_testing::run::read_file;
using tool_testing::run::write_file;

// Runs the built library program on throwaway folders and compares its printed text, exit status
// and resulting files with exact expectations. A test typically builds a preset store and library
// files from the text helpers, calls the program through the run wrapper, then looks at the disk
// to see what was made or left alone. Status 0 stands for complete success, 1 for work refused or
// only partly done, and 2 for a wrong invocation or no store to use. Steps within a test share one
// folder, so later expectations often depend on what earlier runs wrote there.
void put(const fs::path& p, const std::string& bytes) { write_file(p, bytes); }

fs::path scratch_dir() { return tool_testing::run::fresh_folder("lumintrope-library"); }

// LIBRARY_TOOL has to come from the build as the program's path. A case that needs another program
// in front, such as a shell setting a limit, calls the underlying run function directly instead.
ProgramRun run_tool(const fs::path& dir, const std::vector<std::string>& args, const Options& options = {}) {
    return tool_testing::run::run(LIBRARY_TOOL, args, dir, options);
}

// Gives five header lines followed by one line for each value, so preset("Key", 10) has 15 lines
// and 169 bytes. The text ends with a line feed, which lets callers append a section line or
// another preset straight after it. Some tests rely on these lengths and line counts.
std::string preset(const std::string& name, int values = 1) {
    std::string text = "# velloquine preset\nformat = 1\nproduct = Lumintrope\nversion = 0.1.7\nname = " + name + "\n";
    for (int i = 0; i < values; ++i) text += "p" + std::to_string(i) + " = 0.5\n";
    return text;
}

// Adds nothing between the header and the sections: callers supply the bracketed lines and any
// blank lines themselves. The export test compares a whole file with this text, so the header must
// match the program's output byte for byte.
std::string library_of(const std::string& sections) {
    return "# velloquine preset library\nlibrary = 1\nproduct = Lumintrope\nversion = 0.1.7\n" + sections;
}

// Every entry under a folder: its kind, and a file's bytes (its size when large).
std::map<std::string, std::string> snapshot(const fs::path& top) {
    // Keyed by relative path and kept sorted, so two snapshots compare equal whatever order the
    // file system lists its entries in.
    std::map<std::string, std::string> out;
    // Without the skip option, a folder that cannot be opened would end the walk with an
    // exception; the refusal test keeps such a folder in its tree on purpose.
    for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        struct stat st {};
        ::lstat(p.c_str(), &st);
        // A link is recorded as itself, which is why lstat is used above, and the walk does not go
        // through it. The refusal test has a link that points at itself.
        if (S_ISLNK(st.st_mode)) it.disable_recursion_pending();
        // The mode holds both the file type and the permission bits, so a changed permission shows
        // up as well as a changed kind.
        std::string entry = std::to_string(st.st_mode) + " ";
        // Only regular files are read, since reading a FIFO with no writer would block. Above 1
        // MiB the size stands in for the content, which spares reading a 64 MiB file after every
        // case.
        if (S_ISREG(st.st_mode)) entry += st.st_size > (1 << 20) ? std::to_string(st.st_size) : read_file(p);
        out[p.lexically_relative(top).string()] = entry;
    }
    return out;
}

TEST(LibraryTool, ExportThenImportIntoAnEmptyFolderGivesTheSameTree) {
    const fs::path dir = scratch_dir();
    const fs::path mine = dir / "mine";
    fs::create_directories(mine / "Bass");
    fs::create_directories(mine / "Sketches");
    put(mine / "Warm Pad.preset", preset("Warm Pad"));
    put(mine / "Bass" / "Deep.preset", preset("Deep"));
    put(mine / "Bass" / "Acid.preset", preset("Acid"));
    // Only .preset files count: the export below reports 3 presets, not 4, and this file appears
    // neither in the library nor in the listing.
    put(mine / "Bass" / "notes.txt", "not a preset");

    const std::string file = (dir / "User presets.presetbank").string();
    const ProgramRun exported = run_tool(dir, {"export", file, "--store", mine.string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "Exported 3 presets to " + file + "\n");
    // Fixes the order of an export: presets without a folder first, then the folders by name, with
    // the presets sorted inside each. Acid precedes Deep although Deep was written first. The
    // empty folder survives as a section ending in a slash.
    EXPECT_EQ(read_file(file), library_of("\n[Warm Pad]\n" + preset("Warm Pad") + "\n[Bass/Acid]\n" + preset("Acid") +
                                          "\n[Bass/Deep]\n" + preset("Deep") + "\n[Sketches/]\n"));

    const fs::path theirs = dir / "theirs";
    // The option stands before the command here and after it elsewhere; both orders have to work.
    const ProgramRun imported = run_tool(dir, {"--store", theirs.string(), "import", file});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "Imported 3 presets\n");

    const ProgramRun listed = run_tool(dir, {"list", "--store", mine.string()});
    ASSERT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, mine.string() + "\nUncategorised\n  Warm Pad\nBass\n  Acid\n  Deep\nSketches\n");
    EXPECT_EQ(run_tool(dir, {"list", "--store", theirs.string()}).out,
              theirs.string() + "\nUncategorised\n  Warm Pad\nBass\n  Acid\n  Deep\nSketches\n");
    // The listing compares names only, so this checks that the content also came through byte for
    // byte.
    EXPECT_EQ(read_file(theirs / "Bass" / "Deep.preset"), preset("Deep"));

    // Again: nothing is overwritten, everything comes in numbered.
    const ProgramRun again = run_tool(dir, {"import", file, "--store", theirs.string()});
    EXPECT_EQ(again.out, "Imported 3 presets (3 renamed)\n");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(run_tool(dir, {"list", "--store", theirs.string()}).out,
              theirs.string() +
                  "\nUncategorised\n  Warm Pad\n  Warm Pad 2\nBass\n  Acid\n  Acid 2\n  Deep\n  Deep 2\nSketches\n");

    // From standard input too.
    const fs::path piped = dir / "piped";
    Options from_stdin;
    from_stdin.input = file;
    // A dash in place of the file name makes the import read standard input, with the same count
    // and summary as reading the file by name.
    const ProgramRun standard_input = run_tool(dir, {"import", "-", "--store", piped.string()}, from_stdin);
    EXPECT_EQ(standard_input.status, 0) << standard_input.err;
    EXPECT_EQ(standard_input.out, "Imported 3 presets\n");
    fs::remove_all(dir);
}

TEST(LibraryTool, UnreadableLibrariesAndBadArguments) {
    const fs::path dir = scratch_dir();
    const fs::path store = dir / "store";
    put(dir / "single.preset", preset("Single"));
    // This library header has no product or version line, and no blank lines separate its
    // sections, yet it must still be read. Its first preset names another product and is skipped,
    // while the second is imported.
    put(dir / "other.presetbank",
        "# velloquine preset library\nlibrary = 1\n[Theirs]\n# velloquine preset\nproduct = Else\nname = Theirs\n"
        "[Ours]\n" +
            preset("Ours"));

    // The cases run in order on one store. It does not exist until the mixed library is imported,
    // and the export case after that relies on it being there.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"import", (dir / "missing.presetbank").string(), "--store", store.string()},
         1,
         "",
         "Couldn't import: " + (dir / "missing.presetbank").string() + ": No such file or directory\n"},
        {{"import", dir.string(), "--store", store.string()},
         1,
         "",
         "Couldn't import: " + dir.string() + ": Is a directory\n"},
        {{"import", (dir / "single.preset").string(), "--store", store.string()},
         1,
         "",
         "Couldn't import: not a preset library (its first line isn't \u201C# velloquine preset library\u201D)\n"},
        // A preset not imported makes the run a failure, with the others imported.
        {{"import", (dir / "other.presetbank").string(), "--store", store.string()},
         1,
         "Imported 1 preset (1 skipped: \u201CTheirs\u201D: it is a Else preset, not Lumintrope)\n",
         "skipped \u201CTheirs\u201D: it is a Else preset, not Lumintrope\n"},
        {{"export", (dir / "nowhere" / "x.presetbank").string(), "--store", store.string()},
         1,
         "",
         "Couldn't export: cannot write \"" + (dir / "nowhere" / "x.presetbank").string() +
             "\": No such file or directory\n"},
        {{"list", "extra"}, 2, "", ""},
        {{"export"}, 2, "", ""},
        {{"sing"}, 2, "", ""},
        {{"list", "--store"}, 2, "", ""},
        {{}, 2, "", ""},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_tool(dir, c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        // The err field stays empty in the status 2 rows because it is not compared for them; only
        // the shape of the first two lines is checked.
        if (c.status == 2) {
            // What was wrong, then the usage.
            const auto lines = r.err_lines();
            // An assertion that ends the test, because the next two checks index into these lines.
            ASSERT_GE(lines.size(), 2u) << what << r.err;
            EXPECT_TRUE(lines[0].starts_with("lumintrope-library: ")) << what << r.err;
            EXPECT_EQ(lines[1].rfind("usage: lumintrope-library", 0), 0u) << what << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << what;
        }
    }
    // After every case the store holds just the one preset from the mixed library, so none of the
    // failed runs added anything to it.
    EXPECT_EQ(run_tool(dir, {"list", "--store", store.string()}).out, store.string() + "\nUncategorised\n  Ours\n");
    fs::remove_all(dir);
}

TEST(LibraryTool, TheDefaultStoreIsTheUserPresetFolder) {
    const fs::path dir = scratch_dir();
    const fs::path data = dir / "data";
    const fs::path presets = data / "Tamrix Labs" / "Lumintrope" / "Presets";
    Options env;
    // Without HOME, the folder can only come from XDG_DATA_HOME, which keeps the test away from
    // the real user's presets.
    env.env = {{"HOME", std::nullopt}, {"XDG_DATA_HOME", data.string()}};
    put(dir / "one.presetbank", library_of("[Keys/Soft]\n" + preset("Soft")));

    // Listing creates nothing; the first import makes the folder.
    const ProgramRun empty = run_tool(dir, {"list"}, env);
    EXPECT_EQ(empty.status, 0) << empty.err;
    // A missing default store lists as empty with status 0. A missing folder named with --store is
    // refused with status 1 instead, as the refusal test below expects.
    EXPECT_EQ(empty.out, presets.string() + "\nUncategorised\n");
    // Looks at the topmost folder, so a parent made on the way to the preset folder would be
    // noticed too. This check and the next one like it must come before the successful import,
    // which creates the folder.
    EXPECT_FALSE(fs::exists(data));
    // An import that brings nothing in leaves no empty folders behind.
    put(dir / "foreign.presetbank",
        library_of("[Theirs]\n# velloquine preset\nformat = 1\nproduct = Else\nname = Theirs\n"));
    const ProgramRun foreign = run_tool(dir, {"import", (dir / "foreign.presetbank").string()}, env);
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.out, "Imported 0 presets (1 skipped: \u201CTheirs\u201D: it is a Else preset, not Lumintrope)\n");
    EXPECT_FALSE(fs::exists(data));
    EXPECT_EQ(run_tool(dir, {"import", (dir / "one.presetbank").string()}, env).out, "Imported 1 preset\n");
    EXPECT_EQ(read_file(presets / "Keys" / "Soft.preset"), preset("Soft"));

    Options nowhere_env;
    nowhere_env.env = {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}};
    const ProgramRun nowhere = run_tool(dir, {"list"}, nowhere_env);
    // With neither variable giving a location there is no store to work on, and that counts as a
    // wrong invocation, not as failed work.
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_NE(nowhere.err.find("no preset folder"), std::string::npos) << nowhere.err;
    fs::remove_all(dir);
}

// What cannot be done is refused in one line, exit status 1, and changes nothing.
TEST(LibraryTool, RefusalsAreOneLineAndChangeNothing) {
    const fs::path dir = scratch_dir();
    const fs::path store = dir / "store";
    fs::create_directories(store / "Keys");
    // Forty presets of 169 bytes make 6760 bytes before any section lines, so an export is sure to
    // pass the 4 KiB limit of the full disk case.
    for (int i = 0; i < 40; ++i) put(store / "Keys" / ("Key " + std::to_string(i) + ".preset"), preset("Key", 10));
    const fs::path backup = dir / "backup.presetbank";
    ASSERT_EQ(run_tool(dir, {"export", backup.string(), "--store", store.string()}).status, 0);
    // The next export would differ from the backup.
    put(store / "New.preset", preset("New"));
    const std::string good = (dir / "good.presetbank").string();
    put(good, library_of("[Fresh]\n" + preset("Fresh")));

    const fs::path fifo = dir / "pipe.presetbank";
    // Nothing ever writes to this pipe, so a program that opened it for plain reading would hang;
    // it has to be refused by its kind.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path huge = dir / "huge.presetbank";
    put(huge, "");
    // One byte past the limit, 67108865 in all, to test the boundary itself. Growing the file this
    // way avoids building its content in memory.
    fs::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
    const fs::path file_store = dir / "a file";
    put(file_store, "not a folder");
    const fs::path loop = dir / "loop";
    // The link is its own target, so resolving it can never finish and the system reports too many
    // levels of links.
    fs::create_symlink(loop, loop);
    // A single name of 300 bytes is over the 255 that common Linux file systems allow, so the path
    // fails on its length and not because it is missing.
    const std::string too_long = (dir / std::string(300, 'x')).string();
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    // The folder can still be listed and entered, but nothing can be created in it, so the failure
    // comes from the import's writing.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path sealed = dir / "sealed";
    fs::create_directories(sealed);
    fs::permissions(sealed, fs::perms::none);
    // Under root, permissions do not stop anything: those cases need another user.
    const bool permissions_hold = ::geteuid() != 0;

    const std::string tool = LIBRARY_TOOL;
    const struct {
        const char* what;
        // Usually the tool itself. The full disk case starts a shell that ignores the file size
        // signal and sets the limit, then replaces itself with the tool. An ignored signal stays
        // ignored across exec, so the write fails with an error the tool can report instead of
        // killing it.
        std::string program;
        std::vector<std::string> args;
        std::string line;
        bool needs_permissions = false;
        // clang-format off
    } cases[] = {
        {"a FIFO", tool, {"import", fifo.string(), "--store", store.string()},
         "Couldn't import: " + fifo.string() + ": not a regular file"},
        {"a device", tool, {"import", "/dev/zero", "--store", store.string()},
         "Couldn't import: /dev/zero: not a regular file"},
        {"64 MiB and one byte", tool, {"import", huge.string(), "--store", store.string()},
         "Couldn't import: " + huge.string() + ": larger than 64 MiB"},
        {"a file in place of the folder", tool, {"import", good, "--store", file_store.string()},
         "Couldn't import: " + file_store.string() + " is not a folder"},
        {"a folder under a file", tool, {"import", good, "--store", (file_store / "sub").string()},
         "Couldn't import: " + (file_store / "sub").string() + ": Not a directory"},
        {"a link loop", tool, {"import", good, "--store", loop.string()},
         "Couldn't import: " + loop.string() + ": Too many levels of symbolic links"},
        {"a path too long", tool, {"import", good, "--store", too_long},
         "Couldn't import: " + too_long + ": File name too long"},
        {"a read-only folder", tool, {"import", good, "--store", locked.string()},
         "Couldn't import: " + locked.string() + ": Permission denied", true},
        {"list a file", tool, {"list", "--store", file_store.string()},
         "Couldn't list: " + file_store.string() + " is not a folder"},
        {"list a missing folder", tool, {"list", "--store", (dir / "missing").string()},
         "Couldn't list: " + (dir / "missing").string() + ": No such file or directory"},
        {"list an unreadable folder", tool, {"list", "--store", sealed.string()},
         "Couldn't list: " + sealed.string() + ": Permission denied", true},
        {"export a missing folder", tool, {"export", (dir / "out.presetbank").string(), "--store",
                                           (dir / "missing").string()},
         "Couldn't export: " + (dir / "missing").string() + ": No such file or directory"},
        {"export an unreadable folder", tool, {"export", backup.string(), "--store", sealed.string()},
         "Couldn't export: " + sealed.string() + ": Permission denied", true},
        {"export to a full device", tool, {"export", "/dev/full", "--store", store.string()},
         "Couldn't export: cannot write \"/dev/full\": No space left on device"},
        // A disk that fills up under the export: the file may grow to 4 KiB only.
        {"export onto a full disk", "/bin/sh",
         {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", tool, "export", backup.string(), "--store",
          store.string()},
         "Couldn't export: cannot write \"" + backup.string() + "\": File too large"},
    };
    // clang-format on
    const auto before = snapshot(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_permissions && !permissions_hold) continue;
        const ProgramRun r = tool_testing::run::run(c.program, c.args, dir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line + "\n");
        // Compared after each case, so a change is pinned to the case that made it. The older
        // backup is part of the tree: a failed export over it must leave its previous bytes in
        // place.
        EXPECT_EQ(snapshot(dir), before);
    }
    // Access is given back before the clean-up, which has to open a folder to empty it and may
    // fail on one it cannot read.
    fs::permissions(sealed, fs::perms::owner_all);
    fs::permissions(locked, fs::perms::owner_all);
    fs::remove_all(dir);
}

// A wrong invocation is named, then the usage follows, exit status 2; a file or folder
// that cannot serve is refused in one line, exit status 1. Nothing is read or made.
TEST(LibraryTool, RefusedInvocationsChangeNothing) {
    using tool_testing::refusals::Case;
    // These set up what a row needs on disk. The rows use relative names, so the names created
    // here must match the ones in their arguments.
    const auto folder = [](const fs::path& scratch) { fs::create_directories(scratch / "folder"); };
    const auto file = [](const fs::path& scratch) { put(scratch / "file", "not a folder"); };
    // The row that imports "library" into "file" creates no such library, so its expected line
    // shows that an unusable store is reported ahead of a missing library file.
    const Case cases[] = {
        {{}, "lumintrope-library: no command given"},
        {{"list", "--bogus"}, "\"--bogus\": unknown option"},
        // Once taken for the command.
        {{"-5"}, "\"-5\": unknown option"},
        {{"sing"}, "\"sing\": unknown command"},
        {{"export", "--store", "store"}, "export: no library file given"},
        {{"import", "a.presetbank", "b.presetbank"}, "\"b.presetbank\": unexpected argument"},
        {{"list", "--store"}, "--store: missing value"},
        {{"list", "--store", "a", "--store", "b"}, "--store: given twice"},
        {{"list", "--store", ""}, "--store \"\": no folder name"},
        {{"export", "", "--store", "folder"}, "export \"\": no file name", 2, folder},
        // A missing store is fine for an import, which makes it, but not before the file reads.
        {{"import", "folder", "--store", "store"}, "Couldn't import: folder: Is a directory", 1, folder},
        {{"export", "folder", "--store", "folder"}, "Couldn't export: cannot write \"folder\"", 1, folder},
        {{"import", "library", "--store", "file"}, "Couldn't import: file is not a folder", 1, file},
        {{"list", "--store", "file"}, "Couldn't list: file is not a folder", 1, file},
    };
    tool_testing::refusals::expect_refused(LIBRARY_TOOL, "lumintrope-library", cases);
}

// The format has no end marker; its writer ends every line, so a file that does not end
// with a line feed lost its end, and its last preset is not taken half.
TEST(LibraryTool, ACutOffLibraryLeavesItsLastPresetOut) {
    const fs::path dir = scratch_dir();
    const fs::path mine = dir / "mine";
    fs::create_directories(mine / "Moods");
    // With 238 values each preset runs to over 2500 bytes, so the cut made below falls well inside
    // the last one.
    put(mine / "Amber.preset", preset("Amber", 238));
    put(mine / "Moods" / "Blue.preset", preset("Blue", 238));
    put(mine / "Moods" / "Ludic Lamppost.preset", preset("Ludic Lamppost", 238));
    const fs::path all = dir / "all.presetbank";
    ASSERT_EQ(run_tool(dir, {"export", all.string(), "--store", mine.string()}).status, 0);
    const std::string whole = read_file(all);
    ASSERT_EQ(whole.back(), '\n');

    // Cut inside the last preset, a few of its lines in.
    const std::size_t last = whole.find("[Moods/Ludic Lamppost]");
    ASSERT_NE(last, std::string::npos);
    // The section line and header take 113 of the 1000 bytes and p0 to p88 take 880, so the text
    // ends with "p89 = 0". That still reads as a valid line but with the wrong value; only the
    // absent line feed gives the cut away. A change to the preset text or name moves this point,
    // and it must not land just after a line feed.
    put(dir / "cut.presetbank", whole.substr(0, last + 1000));
    const fs::path theirs = dir / "theirs";
    const ProgramRun r = run_tool(dir, {"import", (dir / "cut.presetbank").string(), "--store", theirs.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Imported 2 presets (the file ends mid-line: \u201CMoods/Ludic Lamppost\u201D was not imported)\n");
    // The cut is told in the summary alone, unlike a skipped preset, which also gets its own line
    // on standard error.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(theirs / "Amber.preset"), preset("Amber", 238));
    EXPECT_EQ(read_file(theirs / "Moods" / "Blue.preset"), preset("Blue", 238));
    EXPECT_FALSE(fs::exists(theirs / "Moods" / "Ludic Lamppost.preset"));

    // The whole file imports whole.
    const ProgramRun again = run_tool(dir, {"import", all.string(), "--store", (dir / "again").string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(dir / "again" / "Moods" / "Ludic Lamppost.preset"), preset("Ludic Lamppost", 238));
    fs::remove_all(dir);
}

// Refusals quote names and lines from the file: each stays one short line with its real
// reason, and nothing of the input reaches the terminal raw.
TEST(LibraryTool, RefusalLinesAreEscapedShortAndSayWhy) {
    const fs::path dir = scratch_dir();
    const std::string long_name(20000, 'y');
    // Eight sections, five of them refused for different faults. The explicit length for the name
    // with a zero byte matters, since a plain literal would stop there. The last two sections are
    // ordinary presets: in a library file an unindented bracketed line starts a new preset.
    put(dir / "odd.presetbank",
        library_of("[Evil\x1B[31mRed]\n" + preset("Evil") + "[" + std::string("a\0b", 3) + "]\n" + preset("ab") +
                   "[Bad Bytes]\n" + preset("Bad Bytes") + "comment = caf\xE9\n" + "[Fine]\n" + preset("Fine") +
                   "[Tab\there/Deep]\n" + preset("Deep") + "[" + long_name + "]\nnot = a preset\n" + "[Split]\n" +
                   preset("Split") + "[Other]\n" + preset("Other")));
    const ProgramRun r =
        run_tool(dir, {"import", (dir / "odd.presetbank").string(), "--store", (dir / "store").string()});
    EXPECT_EQ(r.status, 1);
    // The summary quotes only the first skipped preset with its reason; the complete set goes to
    // standard error, one line each and in file order.
    EXPECT_EQ(r.out,
              "Imported 3 presets (5 skipped: \u201CEvil\\x1B[31mRed\u201D: the name holds a control character)\n");
    const auto lines = r.err_lines();
    ASSERT_EQ(lines.size(), 5u) << r.err;
    EXPECT_EQ(lines[0], "skipped \u201CEvil\\x1B[31mRed\u201D: the name holds a control character");
    EXPECT_EQ(lines[1], "skipped \u201Ca\\x00b\u201D: the name holds a control character");
    EXPECT_EQ(lines[2], "skipped \u201CBad Bytes\u201D: not UTF-8");
    EXPECT_EQ(lines[3], "skipped \u201CTab\\x09here/Deep\u201D: the folder name holds a control character");
    EXPECT_EQ(lines[4].rfind("skipped \u201Cyyyy", 0), 0u);
    // The limit counts characters, not bytes. The 20000-letter name is cut so that the line is
    // exactly 200 long, and the ellipsis that ends it takes three bytes in UTF-8, hence the
    // three-byte comparison that follows.
    EXPECT_EQ(base::utf8::count(lines[4]), 200u);
    EXPECT_EQ(lines[4].substr(lines[4].size() - 3), "\u2026");
    for (const auto& line : lines) {
        EXPECT_TRUE(base::utf8::valid(line)) << line;
        EXPECT_LE(base::utf8::count(line), 200u) << line;
        // Where char is signed, the bytes of non-ASCII characters are negative, so the first half
        // of the test keeps quotation marks and ellipses from counting as control characters.
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return c >= 0 && c < 0x20; })) << line;
    }
    fs::remove_all(dir);
}

// Every preset `list` shows is exported, or named with the reason it is not.
TEST(LibraryTool, ExportNamesWhatItLeavesOut) {
    const fs::path dir = scratch_dir();
    const fs::path mine = dir / "mine";
    fs::create_directories(mine);
    put(mine / "Good.preset", preset("Good"));
    // In UTF-8 the byte E9 must be followed by two continuation bytes; here a line feed follows,
    // so the text is invalid.
    put(mine / "Bad.preset", preset("Bad") + "comment = caf\xE9\n");
    put(mine / "Huge.preset", "");
    fs::resize_file(mine / "Huge.preset", (std::uintmax_t{64} << 20) + 1);
    // A text whose line reads as a section line goes out as one preset still.
    const std::string split = preset("Split") + "[Other]\n" + preset("Other");
    put(mine / "Split.preset", split);
    put(dir / "secret.txt", "name = not a preset of ours\n");
    fs::create_symlink(dir / "secret.txt", mine / "Passwd.preset");
    // Two links with different outcomes: the one to a text file outside the store is not listed at
    // all, while the one to a preset inside it is listed and exported under its own name.
    fs::create_symlink(mine / "Good.preset", mine / "Also Good.preset");

    const ProgramRun listed = run_tool(dir, {"list", "--store", mine.string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, mine.string() + "\nUncategorised\n  Also Good\n  Bad\n  Good\n  Huge\n  Split\n");

    const fs::path file = dir / "out.presetbank";
    const ProgramRun exported = run_tool(dir, {"export", file.string(), "--store", mine.string()});
    // Leaving out even one listed preset makes the status 1, although the file is written with the
    // other three.
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.out, "Exported 3 presets to " + file.string() + " (2 left out)\n");
    EXPECT_EQ(exported.err, "left out \u201CBad\u201D: not UTF-8 text\nleft out \u201CHuge\u201D: too large\n");
    const std::string text = read_file(file);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    // The export puts a space before the bracketed line inside the preset, so that an import does
    // not take it for the start of another section.
    EXPECT_NE(text.find("\n [Other]\n"), std::string::npos) << text;

    // The split text comes back as the one preset it was; it is no preset the plug-in
    // reads, so the import names it.
    const fs::path theirs = dir / "theirs";
    const ProgramRun imported = run_tool(dir, {"import", file.string(), "--store", theirs.string()});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.out,
              "Imported 2 presets (1 skipped: \u201CSplit\u201D: line 7: expected `key = value`, found "
              "\u201C[Other]\u201D)\n");
    EXPECT_EQ(run_tool(dir, {"list", "--store", theirs.string()}).out,
              theirs.string() + "\nUncategorised\n  Also Good\n  Good\n");
    fs::remove_all(dir);
}

}  // namespace
