// The fixture tool's contract, checked by running the built program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tool_testing/refusals.hpp"
#include "tool_testing/run.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace fixtures = velloquine_core_testing;

// Stream buffer iterators keep whitespace bytes, which formatted reading would skip. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Must be called while a test is running, since the path holds that test's name. With the process
// id added, parallel runs do not meet. Leftovers are removed but the folder is not made; callers
// make what they need.
fs::path scratch_dir() {
    const fs::path dir =
        fs::path(::testing::TempDir()) /
        ("velloquine-fixtures-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
         std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

// `args` goes to the shell as it stands, so callers quote their own paths. The shell opens the log
// before it starts the tool, so the log's folder must already be there.
int run_tool(const std::string& args, const fs::path& log) {
    const std::string cmd = std::string("'") + FIXTURES_TOOL + "' " + args + " >'" + log.string() + "' 2>&1";
    const int raw = std::system(cmd.c_str());
    // std::system gives a wait status, not an exit status: on Linux, exit 2 comes back as 512. A
    // run ended by a signal becomes -1, which no test expects.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(FixturesTool, WritesTheFixturesAsTheTestsKnowThem) {
    const fs::path dir = scratch_dir();
    // Only the parent is made, for the log beside `dir`; the tool has to make both `dir` and `out`
    // itself.
    fs::create_directories(dir.parent_path());
    ASSERT_EQ(run_tool("--out '" + (dir / "out").string() + "'", dir.string() + ".log"), 0);
    const fs::path out = dir / "out";

    // The faceplate files are the very bytes the raster tests decode.
    for (std::size_t v = 0; v < fixtures::SCALES.size(); ++v) {
        const auto name = "faceplate_" + fixtures::scale_label(fixtures::SCALES[v]) + ".png";
        const auto bytes = slurp(out / name);
        const auto want = fixtures::faceplate_png(v);
        // With both ends given, the lengths must match too, so a missing or shortened file fails.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), want.begin(), want.end())) << name;
    }
    // The name is spelled out here, which also pins the form of the scale label. At 1.5, 1680 x
    // 855 pixels stand for 1120 x 570 logical units.
    auto middle = velloquine_core::draw::decode_png(slurp(out / "faceplate_1.5x.png"));
    ASSERT_TRUE(middle.ok()) << middle.message();
    EXPECT_EQ(middle.value().width(), 1680u);
    EXPECT_EQ(middle.value().height(), 855u);

    // A sample from each kind of output. Frames are numbered from 0, so frame63 needs a strip of
    // at least 64.
    for (const char* name : {"page2_2x.png", "skins/knob52/frame1_1.5x.png", "skins/filmstrip64/frame63_2x.png",
                             "skins_1x.png", "skins_2x.png", "glyphs.png", "text-sheet.png"}) {
        auto decoded = velloquine_core::draw::decode_png(slurp(out / name));
        EXPECT_TRUE(decoded.ok()) << name;
    }
    EXPECT_FALSE(velloquine_core::draw::decode_png(slurp(out / "truncated.png")).ok());
    fs::remove_all(dir);
}

TEST(FixturesTool, RefusesAMissingFolder) {
    const fs::path dir = scratch_dir();
    fs::create_directories(dir);
    EXPECT_EQ(run_tool("", dir / "log"), 2);
    EXPECT_EQ(run_tool("--out", dir / "log"), 2);
    fs::remove_all(dir);
}

TEST(FixturesTool, RefusedInvocationsChangeNothing) {
    const auto file_named = [](const char* name) {
        return [name](const fs::path& scratch) { tool_testing::run::write_file(scratch / name, "not a folder"); };
    };
    // The last two get through the parsing of arguments and are refused by the check of the folder
    // that follows it.
    const tool_testing::refusals::Case cases[] = {
        {{}, "--out: no output folder given"},
        {{"--out", "out", "--bogus"}, "\"--bogus\": unknown option"},
        {{"-5"}, "\"-5\": unknown option"},
        // The folder given without its option.
        {{"out"}, "\"out\": unexpected argument"},
        {{"--out"}, "--out: missing value"},
        {{"--out", "a", "--out", "b"}, "--out: given twice"},
        {{"--out", ""}, "--out \"\": no folder name"},
        {{"--out", "fixtures.png"}, "--out \"fixtures.png\": is not a folder", 2, file_named("fixtures.png")},
    };
    tool_testing::refusals::expect_refused(FIXTURES_TOOL, "velloquine-fixtures", cases);
}

// What cannot be written is named in one line, exit status 1, and takes the folder the
// run made away again; in a folder that was there, what stands in the way stays as it is.
TEST(FixturesTool, AFailedRunLeavesNothingBehind) {
    const fs::path dir = tool_testing::run::fresh_folder("velloquine-fixtures");
    // Two missing levels, so the clean-up has to remove `new` as well as the folder named on the
    // command line.
    const fs::path out = dir / "new" / "fixtures";
    // Going over the file size limit normally kills a process with XFSZ. Ignoring the signal,
    // which lasts through exec, makes the write fail with an error the tool can report. The tool's
    // path becomes $0 and its arguments $@, and exec makes the status the tool's own.
    const tool_testing::run::ProgramRun full = tool_testing::run::run(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", FIXTURES_TOOL, "--out", out.string()}, dir);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "");
    const auto full_lines = full.err_lines();
    ASSERT_EQ(full_lines.size(), 1u) << full.err;
    // Which image first passes the limit depends on its size, so only the folder and the ending
    // are checked.
    EXPECT_TRUE(full_lines[0].starts_with("velloquine-fixtures: cannot write \"" + out.string() + "/")) << full.err;
    EXPECT_TRUE(full_lines[0].ends_with(".png\": File too large")) << full.err;
    EXPECT_FALSE(fs::exists(dir / "new"));

    // A file where the skins' folder goes.
    const fs::path there = dir / "there";
    fs::create_directories(there);
    tool_testing::run::write_file(there / "skins", "in the way");
    const tool_testing::run::ProgramRun blocked = tool_testing::run::run(FIXTURES_TOOL, {"--out", there.string()}, dir);
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    const auto lines = blocked.err_lines();
    ASSERT_EQ(lines.size(), 1u) << blocked.err;
    // The tool stops at a skin's own folder below `skins`, so the quoted path goes on after this
    // prefix.
    EXPECT_TRUE(lines[0].starts_with("velloquine-fixtures: cannot make folder \"" + (there / "skins").string()))
        << lines[0];
    EXPECT_EQ(tool_testing::run::read_file(there / "skins"), "in the way");
    fs::remove_all(dir);
}

}  // namespace
