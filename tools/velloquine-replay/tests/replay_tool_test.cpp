// The replay tool's refusals, checked by running the built program.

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
    // The closure owns its copy of the text, so it can run after the string it was built from,
    // often a temporary such as good + "...", is gone. Nothing is written until it is called with
    // a folder.
    return [text = std::move(text)](const fs::path& dir) { tool_testing::run::write_file(dir / "s.txt", text); };
}

// Each case pairs an argument list with the message it must produce. Cases that need something on
// disk carry a set-up as their last entry, while "none.txt" has none because the file has to be
// absent.
TEST(ReplayTool, RefusesWrongInvocationsAndScriptsBeforePrintingAnything) {
    const std::string good = "0 move 46 80\n10 press primary 46 80\n";
    // clang-format off
    const Case cases[] = {
        // The script must be a readable file, not a folder that reads as nothing.
        {{"dir"}, "script \"dir\": is a folder, not a file", 2,
         [](const fs::path& dir) { fs::create_directory(dir / "dir"); }},
        {{"none.txt", "--list"}, "script \"none.txt\": no such file"},
        {{"s.txt", "--bogus"}, "\"--bogus\": unknown option", 2, script(good)},
        {{"s.txt", "s.txt"}, "\"s.txt\": one script only", 2, script(good)},
        {{"--hitmap"}, "--hitmap: needs a value"},
        {{}, "nothing to do"},
        {{"--bind", "--list"}, "--bind: needs a script"},
        {{"s.txt", "--render", "frames"}, "--render: needs --bind", 2, script(good)},
        {{"--hitmap", "map.png", "--scale", "1.5x"}, "--scale: not a number: \"1.5x\""},
        {{"--hitmap", "map.png", "--scale", "-1"}, "--scale: \"-1\" out of range"},
        {{"s.txt", "--bind", "--render", "frames", "--scale", "17"}, "--scale: \"17\" out of range for --render", 2,
         script(good)},
        {{"--hitmap", "map.png", "--pages", "0,x"}, "--pages: not a list of pages: \"0,x\""},
        {{"--hitmap", "map.png", "--pages", "0,9"}, "--pages: page group osc has no page 9"},
        {{"--hitmap", "map.png", "--pages", "0,0,0"}, "--pages: more pages than the 2 page groups"},
        // A bad line anywhere stops the run before the first line of the transcript.
        {{"s.txt", "--list"}, "line 3: not a button: 'up'", 2, script(good + "20 press up 46 80\n")},
        {{"s.txt", "--bind", "--render", "frames"}, "line 4: page group fx has no page 9", 2,
         script(good + "# the fx strip has four pages\npages 9\n")},
        {{"s.txt"}, "line 1: more pages than the 2 page groups", 2, script("pages 0 0 0\n")},
        {{"s.txt"}, "line 2: not a number: '8O'", 2, script("0 move 46 80\n10 move 46 8O\n")},
    };
    // clang-format on
    tool_testing::refusals::expect_refused(REPLAY_TOOL, "velloquine-replay", cases);
}

// In the first list --help follows an unknown option, and in the second it stands where the value
// of --hitmap would go. Both would be refused without it, yet each must exit with 0, print the
// usage to standard output and leave the error stream empty.
TEST(ReplayTool, HelpWinsWherever) {
    const fs::path dir = tool_testing::run::fresh_folder("velloquine-replay");
    for (const auto& args : {std::vector<std::string>{"--bogus", "--help"}, {"--hitmap", "--help"}}) {
        const auto r = tool_testing::run::run(REPLAY_TOOL, args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("usage: velloquine-replay")) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
