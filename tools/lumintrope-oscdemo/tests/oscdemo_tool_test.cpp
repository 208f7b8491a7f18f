// The oscillator demo's contract, checked by running the built program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_testing/refusals.hpp"
#include "tool_testing/run.hpp"

namespace {

namespace fs = std::filesystem;
using tool_testing::refusals::Case;
using tool_testing::run::ProgramRun;
using tool_testing::run::write_file;

// Writes both files and prints one line each, as the demo script shows them; a second run
// into the same folder replaces them.
TEST(OscdemoTool, WritesBothFilesAndNamesThem) {
    const fs::path dir = tool_testing::run::fresh_folder("lumintrope-oscdemo");
    const fs::path out = dir / "demo" / "osc";
    for (int run = 0; run < 2; ++run) {
        const ProgramRun r = tool_testing::run::run(OSCDEMO_TOOL, {out.string()}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto lines = r.out_lines();
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_TRUE(lines[0].starts_with((out / "sweep.wav").string() + ": peak ")) << lines[0];
        EXPECT_TRUE(lines[1].starts_with((out / "morph.wav").string() + ": peak ")) << lines[1];
        EXPECT_TRUE(lines[1].ends_with(" dBFS")) << lines[1];
        // 4 s of 32-bit stereo at 48 kHz and the header.
        EXPECT_GT(fs::file_size(out / "sweep.wav"), 4u * 48000u * 8u);
        EXPECT_GT(fs::file_size(out / "morph.wav"), 4u * 48000u * 8u);
    }
    fs::remove_all(dir);
}

TEST(OscdemoTool, RefusedInvocationsChangeNothing) {
    const auto file_named = [](const char* name) {
        return [name](const fs::path& scratch) { write_file(scratch / name, "not a folder"); };
    };
    const Case cases[] = {
        {{}, "lumintrope-oscdemo: no output folder given"},
        {{"--bogus", "out"}, "\"--bogus\": unknown option"},
        // Once taken for the output folder's name.
        {{"-5"}, "\"-5\": unknown option"},
        {{"out", "more"}, "\"more\": unexpected argument"},
        {{""}, "\"\": no folder name"},
        {{"out.wav"}, "\"out.wav\": is not a folder", 2, file_named("out.wav")},
        {{"out.wav/demo"}, "\"out.wav/demo\": \"out.wav\" is not a folder", 2, file_named("out.wav")},
    };
    tool_testing::refusals::expect_refused(OSCDEMO_TOOL, "lumintrope-oscdemo", cases);
}

// A file that cannot be written: one line, exit status 1, and the folder the run made is
// gone again.
TEST(OscdemoTool, AFailedWriteLeavesNoFolder) {
    const fs::path dir = tool_testing::run::fresh_folder("lumintrope-oscdemo");
    const fs::path out = dir / "new" / "osc";
    // A disk that fills up: files may grow to 4 KiB only.
    const ProgramRun r = tool_testing::run::run(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", OSCDEMO_TOOL, out.string()}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lumintrope-oscdemo: cannot write \"" + (out / "sweep.wav").string() + "\": File too large\n");
    EXPECT_FALSE(fs::exists(dir / "new"));
    fs::remove_all(dir);
}

}  // namespace
