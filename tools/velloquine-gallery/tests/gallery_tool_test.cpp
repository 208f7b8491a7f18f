// The gallery tool's refusals, checked by running the built program (the full drawing is
// the velloquine_gallery test's).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool_testing/refusals.hpp"
#include "tool_testing/run.hpp"

namespace {

namespace fs = std::filesystem;
using tool_testing::refusals::Case;
using tool_testing::run::ProgramRun;
using tool_testing::run::write_file;

TEST(GalleryTool, RefusedInvocationsDrawNothingAndChangeNothing) {
    const auto file_named = [](const char* name) {
        return [name](const fs::path& scratch) { write_file(scratch / name, "not a folder"); };
    };
    // clang-format off
    const Case cases[] = {
        {{}, "--out: no output folder given"},
        {{"--bogus", "--out", "out"}, "\"--bogus\": unknown option"},
        {{"-5"}, "\"-5\": unknown option"},
        // The folder given without its option.
        {{"out"}, "\"out\": unexpected argument"},
        {{"--out"}, "--out: missing value"},
        {{"--out", "a", "--out", "b"}, "--out: given twice"},
        {{"--out", ""}, "--out \"\": no folder name"},
        {{"--out", "gallery.png"}, "--out \"gallery.png\": is not a folder", 2, file_named("gallery.png")},
        {{"--out", "gallery.png/x"}, "--out \"gallery.png/x\": \"gallery.png\" is not a folder", 2,
         file_named("gallery.png")},
    };
    // clang-format on
    tool_testing::refusals::expect_refused(GALLERY_TOOL, "velloquine-gallery", cases);
}

// A picture that cannot be written: one line, exit status 1, and the folder the run made
// is gone again.
TEST(GalleryTool, AFailedWriteLeavesNoFolder) {
    const fs::path dir = tool_testing::run::fresh_folder("velloquine-gallery");
    const fs::path out = dir / "new" / "gallery";
    // A disk that fills up: files may grow to 4 KiB only.
    const ProgramRun r = tool_testing::run::run(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", GALLERY_TOOL, "--out", out.string()}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "velloquine-gallery: cannot write \"" + (out / "gallery-0.75x.png").string() + "\": File too large\n");
    EXPECT_FALSE(fs::exists(dir / "new"));
    fs::remove_all(dir);
}

}  // namespace
