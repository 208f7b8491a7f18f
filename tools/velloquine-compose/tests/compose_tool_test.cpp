// The compositor tool's refusals, checked by running the built program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_testing/refusals.hpp"
#include "tool_testing/run.hpp"

namespace {

namespace fs = std::filesystem;
using tool_testing::refusals::Case;

// A case's set-up that writes `text` as the script s.txt.
auto script(std::string text) {
    // The closure owns the text, so a case can run its set-up after script() has returned. The
    // file name must stay the one that `run` passes to --script.
    return [text = std::move(text)](const fs::path& dir) { tool_testing::run::write_file(dir / "s.txt", text); };
}

// Option cases that name a script are given a good one, and cases about a script's lines use
// complete options, so each run has a single thing to refuse.
TEST(ComposeTool, RefusesWrongInvocationsAndScriptsBeforeWritingAnything) {
    const std::vector<std::string> run = {"--script", "s.txt", "--out-dir", "frames"};
    // Puts the four arguments of `run` in front of the extra ones, so with({"--out"}) ends in an
    // --out that has no value after it.
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), run.begin(), run.end());
        return more;
    };
    const std::string good = "state filter_cutoff=0.9\npage fx=2\n";
    // The 2 is written out only where a set-up follows it.
    const Case cases[] = {
        // The script must be a readable file, not a folder that reads as nothing.
        {run, "--script \"s.txt\": is a folder, not a file", 2,
         [](const fs::path& dir) { fs::create_directory(dir / "s.txt"); }},
        {run, "--script \"s.txt\": no such file"},
        {with({"--bogus", "1"}), "\"--bogus\": unknown option", 2, script(good)},
        {{"frame.png"}, "\"frame.png\": not an option"},
        {with({"--out"}), "--out: needs a value", 2, script(good)},
        {{"--scale", "2"}, "nothing to write"},
        {{"--script", "s.txt"}, "--script: needs --out-dir", 2, script(good)},
        {with({"--scale", "2x"}), "--scale: not a number: \"2x\"", 2, script(good)},
        {with({"--scale", "0"}), "--scale: \"0\" out of range, above 0 up to 16", 2, script(good)},
        {{"--state", "nothing=0.5", "--out", "f.png"}, "--state: no such control: 'nothing'"},
        {{"--page", "fx=9", "--out", "f.png"}, "--page: page group fx has no page '9'"},
        {{"--overlay", "1,2,3", "--out", "f.png"}, "--overlay: not a rectangle x,y,w,h[,opaque]: '1,2,3'"},
        // A bad line anywhere stops the run before the first frame is drawn.
        {run, "line 4: no such control: 'nothing'", 2, script(good + "# a comment\nstate nothing=0.5\n")},
        {with({"--out", "f.png"}), "line 3: page group fx has no page '9'", 2, script(good + "page fx=9\n")},
        {run, "line 1: not a value: '0.5x'", 2, script("state filter_cutoff=0.5x\n")},
        {run, "line 2: not a step: 'spin 3'", 2, script("pop\nspin 3\n")},
        {run, "line 1: not a scale from 0 to 16: '17'", 2, script("scale 17\n")},
    };
    tool_testing::refusals::expect_refused(COMPOSE_TOOL, "velloquine-compose", cases);
}

TEST(ComposeTool, HelpWinsWherever) {
    const fs::path dir = tool_testing::run::fresh_folder("velloquine-compose");
    // Without --help the first list has an unknown option. In the second, --help stands where the
    // value of --out would, so the tool must look for it before it pairs options with values.
    for (const auto& args : {std::vector<std::string>{"--bogus", "--help"}, {"--out", "--help"}}) {
        const auto r = tool_testing::run::run(COMPOSE_TOOL, args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("usage: velloquine-compose")) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
