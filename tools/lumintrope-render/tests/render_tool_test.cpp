// The renderer's contract, checked by running the built program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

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

fs::path scratch_dir() {
    const fs::path dir = fs::path(::testing::TempDir()) /
                         ("lumintrope-render-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    return dir;
}

// Runs the tool with the arguments (each quoted for the shell).
ToolRun run_tool(const std::vector<std::string>& args) {
    const fs::path dir = scratch_dir();
    std::string cmd = std::string("'") + RENDER_TOOL + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " >'" + (dir / "stdout").string() + "' 2>'" + (dir / "stderr").string() + "'";
    const int raw = std::system(cmd.c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir / "stdout");
    r.err = slurp(dir / "stderr");
    return r;
}

// The interleaved samples of a float WAV file written by the tool.
std::vector<float> samples_of(const std::string& bytes) {
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos || data + 8 > bytes.size()) return {};
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + data + 4, 4);
    std::vector<float> out(size / 4);
    std::memcpy(out.data(), bytes.data() + data + 8, out.size() * 4);
    return out;
}

// The last line of the tool's output.
std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const auto nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST(RenderTool, SameArgumentsGiveTheSameBytesWhateverTheBlock) {
    const fs::path dir = scratch_dir();
    const std::vector<std::string> notes = {"--note", "0:60:0.8:0.5", "--note", "0.1237:64:0.6:0.7",
                                            "--note", "0.5:67:1:0.9",  "--param", "26=3", "--param", "31=0.6"};
    std::vector<std::string> files;
    for (const char* block : {"256", "256", "64", "1000", "1"}) {
        const std::string out = (dir / ("b" + std::to_string(files.size()) + ".wav")).string();
        std::vector<std::string> args = notes;
        args.insert(args.end(), {"--block", block, "-o", out});
        const ToolRun r = run_tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(last_line(r.out).rfind("peak_dbfs=", 0), 0u) << r.out;
        files.push_back(slurp(out));
    }
    ASSERT_FALSE(files[0].empty());
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(files[i] == files[0]) << "run " << i;
    // Default length: the last note-off plus one second.
    EXPECT_EQ(samples_of(files[0]).size(), std::size_t(2 * 48000 * 1.9 + 0.5));
}

TEST(RenderTool, HeldNoteSoundsAndDiesAwayAfterItsRelease) {
    const fs::path dir = scratch_dir();
    const std::string out = (dir / "note.wav").string();
    // Release 0.4 s (the default); the file runs 1 s past the note-off at 0.5 s.
    const ToolRun r = run_tool({"--param", "56=0", "--note", "0:57:1:0.5", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> s = samples_of(slurp(out));
    ASSERT_EQ(s.size(), 2u * 72000u);
    float held_peak = 0.f, tail_peak = 0.f;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t frame = i / 2;
        if (frame < 24000) held_peak = std::max(held_peak, std::fabs(s[i]));
        if (frame >= std::size_t((0.5 + 0.4 + 0.2) * 48000)) tail_peak = std::max(tail_peak, std::fabs(s[i]));
    }
    EXPECT_GT(held_peak, 0.01f);
    EXPECT_LT(tail_peak, 1e-5f);  // below -100 dBFS
    EXPECT_EQ(last_line(r.out).find("peak_dbfs=-inf"), std::string::npos);
}

TEST(RenderTool, SilenceReadsMinusInfinity) {
    const fs::path dir = scratch_dir();
    const std::string out = (dir / "silence.wav").string();
    const ToolRun r = run_tool({"--seconds", "0.25", "--rate", "1234.5678", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(last_line(r.out), "peak_dbfs=-inf rms_dbfs=-inf");
    EXPECT_EQ(samples_of(slurp(out)).size(), 2u * 309u);
}

TEST(RenderTool, RefusesBadArgumentsWithoutWritingAFile) {
    struct Case {
        std::vector<std::string> args;
        std::string named;  // the argument the message must name
    };
    const std::vector<Case> cases = {
        {{"--bogus", "1"}, "--bogus"},
        {{"--rate", "0"}, "--rate"},
        {{"--rate", "999"}, "--rate"},
        {{"--rate", "1536001"}, "--rate"},
        {{"--rate", "nan"}, "--rate"},
        {{"--rate", "inf"}, "--rate"},
        {{"--rate", "48k"}, "--rate"},
        {{"--block", "0"}, "--block"},
        {{"--block", "2.5"}, "--block"},
        {{"--seconds", "-1"}, "--seconds"},
        {{"--seconds", "inf"}, "--seconds"},
        {{"--param", "238=0"}, "--param"},
        {{"--param", "-1=0"}, "--param"},
        {{"--param", "5"}, "--param"},
        {{"--param", "5=nan"}, "--param"},
        {{"--note", "0:128:1:1"}, "--note"},
        {{"--note", "0:-1:1:1"}, "--note"},
        {{"--note", "0:60:1.5:1"}, "--note"},
        {{"--note", "0:60:-0.1:1"}, "--note"},
        {{"--note", "1:60:1:0.5"}, "--note"},
        {{"--note", "-0.5:60:1:1"}, "--note"},
        {{"--note", "nan:60:1:1"}, "--note"},
        {{"--note", "0:60:1:inf"}, "--note"},
        {{"--note", "0:60:1"}, "--note"},
        {{"--note", "0:sixty:1:1"}, "--note"},
        {{"--rate"}, "--rate"},
    };
    const fs::path dir = scratch_dir();
    const fs::path out = dir / "refused.wav";
    for (const Case& c : cases) {
        fs::remove(out);
        std::vector<std::string> args = {"-o", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = run_tool(args);
        const std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_FALSE(fs::exists(out)) << shown;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << shown << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
    }
    const ToolRun no_out = run_tool({"--seconds", "1"});
    EXPECT_EQ(no_out.status, 2);
    EXPECT_NE(no_out.err.find("-o"), std::string::npos);
}

}  // namespace
