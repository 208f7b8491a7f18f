// The library tool's contract, checked by running the built program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A folder of this test's own: other test programs run at the same time.
fs::path scratch_dir() {
    const fs::path dir =
        fs::path(::testing::TempDir()) /
        (std::string("lumintrope-library-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
         std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs the tool with the arguments, after `env` settings when given.
ToolRun run_tool(const fs::path& dir, const std::vector<std::string>& args, const std::string& env = "") {
    std::string cmd = env.empty() ? "" : "env " + env + " ";
    cmd += quote(LIBRARY_TOOL);
    for (const std::string& a : args) cmd += " " + quote(a);
    cmd += " >" + quote((dir / "stdout").string()) + " 2>" + quote((dir / "stderr").string());
    const int raw = std::system(cmd.c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir / "stdout");
    r.err = slurp(dir / "stderr");
    return r;
}

std::string preset(const std::string& name) {
    return "# velloquine preset\nformat = 1\nproduct = Lumintrope\nversion = 0.1.7\nname = " + name + "\np0 = 0.5\n";
}

TEST(LibraryTool, ExportThenImportIntoAnEmptyFolderGivesTheSameTree) {
    const fs::path dir = scratch_dir();
    const fs::path mine = dir / "mine";
    fs::create_directories(mine / "Bass");
    fs::create_directories(mine / "Sketches");
    put(mine / "Warm Pad.preset", preset("Warm Pad"));
    put(mine / "Bass" / "Deep.preset", preset("Deep"));
    put(mine / "Bass" / "Acid.preset", preset("Acid"));
    put(mine / "Bass" / "notes.txt", "not a preset");

    const std::string file = (dir / "User presets.presetbank").string();
    const ToolRun exported = run_tool(dir, {"export", file, "--store", mine.string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "Exported 3 presets to " + file + "\n");
    EXPECT_EQ(slurp(file),
              "# velloquine preset library\nlibrary = 1\nproduct = Lumintrope\nversion = 0.1.7\n"
              "\n[Warm Pad]\n" +
                  preset("Warm Pad") + "\n[Bass/Acid]\n" + preset("Acid") + "\n[Bass/Deep]\n" + preset("Deep") +
                  "\n[Sketches/]\n");

    const fs::path theirs = dir / "theirs";
    const ToolRun imported = run_tool(dir, {"--store", theirs.string(), "import", file});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "Imported 3 presets\n");

    const ToolRun listed = run_tool(dir, {"list", "--store", mine.string()});
    ASSERT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "Uncategorised\n  Warm Pad\nBass\n  Acid\n  Deep\nSketches\n");
    EXPECT_EQ(run_tool(dir, {"list", "--store", theirs.string()}).out, listed.out);
    EXPECT_EQ(slurp(theirs / "Bass" / "Deep.preset"), preset("Deep"));

    // Again: nothing is overwritten, everything comes in numbered.
    const ToolRun again = run_tool(dir, {"import", file, "--store", theirs.string()});
    EXPECT_EQ(again.out, "Imported 3 presets (3 renamed)\n");
    EXPECT_EQ(run_tool(dir, {"list", "--store", theirs.string()}).out,
              "Uncategorised\n  Warm Pad\n  Warm Pad 2\nBass\n  Acid\n  Acid 2\n  Deep\n  Deep 2\nSketches\n");
    fs::remove_all(dir);
}

TEST(LibraryTool, UnreadableLibrariesAndBadArguments) {
    const fs::path dir = scratch_dir();
    const fs::path store = dir / "store";
    put(dir / "single.preset", preset("Single"));
    put(dir / "other.presetbank",
        "# velloquine preset library\nlibrary = 1\n[Theirs]\n# velloquine preset\nproduct = Else\nname = Theirs\n"
        "[Ours]\n" +
            preset("Ours"));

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
         "Couldn't import: not a preset library (its first line isn't \"# velloquine preset library\")\n"},
        {{"import", (dir / "other.presetbank").string(), "--store", store.string()},
         0,
         "Imported 1 preset (1 skipped: \u201CTheirs\u201D: it is a Else preset, not Lumintrope)\n",
         "skipped \u201CTheirs\u201D: it is a Else preset, not Lumintrope\n"},
        {{"export", (dir / "nowhere" / "x.presetbank").string(), "--store", store.string()},
         1,
         "",
         "Couldn't export: " + (dir / "nowhere" / "x.presetbank").string() + ": No such file or directory\n"},
        {{"list", "extra"}, 2, "", ""},
        {{"export"}, 2, "", ""},
        {{"sing"}, 2, "", ""},
        {{"list", "--store"}, 2, "", ""},
        {{}, 2, "", ""},
    };
    for (const auto& c : cases) {
        const ToolRun r = run_tool(dir, c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        if (c.status == 2) {
            EXPECT_EQ(r.err.rfind("usage: lumintrope-library", 0), 0u) << what << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << what;
        }
    }
    fs::remove_all(dir);
}

TEST(LibraryTool, TheDefaultStoreIsTheUserPresetFolder) {
    const fs::path dir = scratch_dir();
    const fs::path data = dir / "data";
    const std::string env = "-u HOME XDG_DATA_HOME=" + quote(data.string());
    put(dir / "one.presetbank", "# velloquine preset library\nlibrary = 1\n[Keys/Soft]\n" + preset("Soft"));

    // Listing creates nothing; the first import makes the folder.
    EXPECT_EQ(run_tool(dir, {"list"}, env).out, "Uncategorised\n");
    EXPECT_FALSE(fs::exists(data));
    EXPECT_EQ(run_tool(dir, {"import", (dir / "one.presetbank").string()}, env).out, "Imported 1 preset\n");
    EXPECT_EQ(slurp(data / "Tamrix Labs" / "Lumintrope" / "Presets" / "Keys" / "Soft.preset"), preset("Soft"));

    const ToolRun nowhere = run_tool(dir, {"list"}, "-u HOME -u XDG_DATA_HOME");
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_NE(nowhere.err.find("no preset folder"), std::string::npos) << nowhere.err;
    fs::remove_all(dir);
}

}  // namespace
