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

#include "testing/fixtures.hpp"
#include "velloquine_core/draw.hpp"

namespace {

namespace fs = std::filesystem;
namespace fixtures = velloquine_core::fixtures;

std::vector<std::uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path scratch_dir() {
    const fs::path dir =
        fs::path(::testing::TempDir()) /
        ("velloquine-fixtures-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
         std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

int run_tool(const std::string& args, const fs::path& log) {
    const std::string cmd = std::string("'") + FIXTURES_TOOL + "' " + args + " >'" + log.string() + "' 2>&1";
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(FixturesTool, WritesTheFixturesAsTheTestsKnowThem) {
    const fs::path dir = scratch_dir();
    fs::create_directories(dir.parent_path());
    ASSERT_EQ(run_tool("--out '" + (dir / "out").string() + "'", dir.string() + ".log"), 0);
    const fs::path out = dir / "out";

    // The faceplate files are the very bytes the raster tests decode.
    for (std::size_t v = 0; v < fixtures::SCALES.size(); ++v) {
        const auto name = "faceplate_" + fixtures::scale_label(fixtures::SCALES[v]) + ".png";
        const auto bytes = slurp(out / name);
        const auto want = fixtures::faceplate_png(v);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), want.begin(), want.end())) << name;
    }
    auto middle = velloquine_core::draw::decode_png(slurp(out / "faceplate_1.5x.png"));
    ASSERT_TRUE(middle.ok()) << middle.message();
    EXPECT_EQ(middle.value().width(), 1680u);
    EXPECT_EQ(middle.value().height(), 855u);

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

}  // namespace
