// The editor tool's refusals, checked by running the built program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool_testing/refusals.hpp"
#include "tool_testing/run.hpp"

namespace {

namespace fs = std::filesystem;
using tool_testing::refusals::Case;

// A case's set-up that writes `text` as the script s.txt.
auto script(std::string text) {
    // The closure owns the text, so it stays valid after this function returns. Nothing is written
    // until the set-up is called with a case's folder.
    return [text = std::move(text)](const fs::path& dir) { tool_testing::run::write_file(dir / "s.txt", text); };
}

TEST(EditorTool, RefusesWrongInvocationsAndScriptsBeforeMakingAnything) {
    const std::string good = "move 10 10\ntick\n";
    // clang-format off
    const Case cases[] = {
        // The script must be a readable file, not a folder that reads as nothing.
        {{"dir", "--out", "o"}, "script \"dir\": is a folder, not a file",
         2, [](const fs::path& dir) { fs::create_directory(dir / "dir"); }},
        {{"none.txt", "--out", "o"}, "script \"none.txt\": no such file"},
        {{"s.txt", "--out", "o", "--bogus"}, "\"--bogus\": unknown option", 2, script(good)},
        {{"s.txt", "--out"}, "--out: needs a value", 2, script(good)},
        {{"--out", "o"}, "no script given"},
        {{"s.txt"}, "--out: no output folder given", 2, script(good)},
        {{"s.txt", "s.txt", "--out", "o"}, "\"s.txt\": one script only", 2, script(good)},
        {{"s.txt", "--out", "o", "--scale", "1.5x"}, "--scale: not a number: \"1.5x\"", 2, script(good)},
        {{"s.txt", "--out", "o", "--scale", "0"}, "--scale: \"0\" out of range", 2, script(good)},
        // Whatever can be known from the editor is refused before the first line runs.
        {{"s.txt", "--out", "o"}, "line 3: no parameter 9999", 2, script(good + "host 9999 1\n")},
        {{"s.txt", "--out", "o", "--product"}, "line 1: no parameter 238", 2, script("host 238 0\n")},
        {{"s.txt", "--out", "o"}, "line 4: 'prompt' needs --native-prompt", 2, script(good + "\nprompt Glass\n")},
        // The instrument plays notes and factory presets; the test product a tone.
        {{"s.txt", "--out", "o", "--product"}, "line 2: the instrument plays notes, not a tone", 2,
         script("tick\ntone 440 -6\n")},
        {{"s.txt", "--out", "o", "--product"}, "line 1: the instrument plays notes, not a tone", 2, script("silence\n")},
        {{"s.txt", "--out", "o"}, "line 1: 'note' needs --product", 2, script("note on 60\n")},
        {{"s.txt", "--out", "o"}, "line 1: 'preset' needs --product", 2, script("preset Gristle\n")},
        {{"s.txt", "--out", "o", "--product"}, "line 2: no factory preset is called \"Gristl\"", 2,
         script("preset Gristle\npreset Gristl\n")},
        {{"s.txt", "--out", "o", "--product"}, "line 1: not a key from 0 to 127: '128'", 2, script("note on 128\n")},
        {{"s.txt", "--out", "o", "--product"}, "line 1: a velocity lies from 0 to 1", 2, script("note on 60 1.5\n")},
        {{"s.txt", "--out", "o", "--product"}, "line 1: 'note' takes on KEY [VEL] or off KEY", 2, script("note 60\n")},
        {{"s.txt", "--out", "o"}, "line 1: \u201Ca/b\u201D can't be a preset name", 2, script("user Bass a/b\n")},
        {{"s.txt", "--out", "o"}, "line 2: not a number: '1O'", 2, script("# a comment\nmove 10 1O\n")},
        {{"s.txt", "--out", "o"}, "line 1: not a number: 'nan'", 2, script("scroll 10 10 0 nan\n")},
        {{"s.txt", "--out", "o"}, "line 1: not a count of ticks from 1: '0'", 2, script("tick 0\n")},
        {{"s.txt", "--out", "o"}, "line 2: modifiers without a command", 2, script("tick\n+shift\n")},
    };
    // clang-format on
    tool_testing::refusals::expect_refused(EDITOR_TOOL, "lumintrope-editor", cases);
}

// Covers the other kind of refusal, where the script passes every check made beforehand and fails
// only at its turn.
TEST(EditorTool, ALineFoundWrongWhileRunningIsNamed) {
    // Nothing asked for a prompt: known only when the line comes to run.
    const fs::path dir = tool_testing::run::fresh_folder("lumintrope-editor");
    tool_testing::run::write_file(dir / "s.txt", "tick\nprompt cancel\n");
    // With --native-prompt the prompt line gets past the early check. Without it the run would end
    // in the "needs --native-prompt" refusal from the table above, and this test would not reach
    // the running script.
    const auto r = tool_testing::run::run(
        EDITOR_TOOL, {(dir / "s.txt").string(), "--out", (dir / "o").string(), "--native-prompt"}, dir);
    EXPECT_EQ(r.status, 2);
    // The whole error text is compared, so a second message or a missing line number fails too.
    EXPECT_EQ(r.err, "lumintrope-editor: line 2: no prompt was asked for\n");
}

// Each list would be refused without its --help: the first has an unknown option, and in the
// second --out could take --help as its value. Help therefore has to be looked for before the
// options are read in order.
TEST(EditorTool, HelpWinsWherever) {
    const fs::path dir = tool_testing::run::fresh_folder("lumintrope-editor");
    for (const auto& args : {std::vector<std::string>{"--bogus", "--help"}, {"--out", "--help"}}) {
        const auto r = tool_testing::run::run(EDITOR_TOOL, args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        // Only the start is compared, so the usage text can grow without touching this test.
        EXPECT_TRUE(r.out.starts_with("usage: lumintrope-editor")) << r.out;
        // Help must not come with a refusal of the other arguments.
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
