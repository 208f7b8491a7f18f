/*
 * Checks how command-line values are turned into numbers and input files into text, and the exact
 * line given when they are refused. Parsers that take an option's name throw a Refusal, whose line
 * begins with that name; refusal_of turns the throw into an optional string, so accepted and
 * refused input are compared the same way. The file test builds its own folder and removes it at
 * the end.
 */
#include "tool_cli/args.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using tool_cli::args::Refusal;

// The refusal line an action throws, or none.
template <typename F>
std::optional<std::string> refusal_of(F&& action) {
    // Only a Refusal is caught; another exception goes on to the test framework and fails the
    // test.
    try {
        action();
    } catch (const Refusal& r) {
        return r.line;
    }
    return std::nullopt;
}

TEST(Args, NumbersAreTheWholeTextOrRefusedByName) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // clang-format off
    const Case cases[] = {
        {"48000", 48000.0}, {"-0.5", -0.5}, {"1e3", 1000.0}, {".25", 0.25},
        {"48000xyz", std::nullopt}, {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"0x10", std::nullopt}, {"1e999", std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tool_cli::args::real(c.text), c.value);
        // The form with one argument returns an empty optional for bad text, the form with a name
        // throws. Both run on each text, so they must agree on what a number is. "1e999" is
        // refused because it is too large for a double.
        const auto line = refusal_of([&] { tool_cli::args::real("--rate", c.text); });
        if (c.value) {
            EXPECT_FALSE(line);
        } else {
            EXPECT_EQ(line, std::string("--rate: not a number: \"") + c.text + "\"");
        }
    }
}

TEST(Args, WholeNumbersRefuseFractionsTrailingTextAndTheRangesEnds) {
    EXPECT_EQ(tool_cli::args::whole("--block", "17", 1, 1024), 17);
    EXPECT_EQ(tool_cli::args::whole("--n", "-3", -5, 5), -3);
    EXPECT_EQ(refusal_of([] { tool_cli::args::whole("--block", "1.5", 1, 1024); }),
              "--block: not a whole number: \"1.5\"");
    EXPECT_EQ(refusal_of([] { tool_cli::args::whole("--block", "64k", 1, 1024); }),
              "--block: not a whole number: \"64k\"");
    EXPECT_EQ(refusal_of([] { tool_cli::args::whole("--block", "0", 1, 1024); }),
              "--block: \"0\" out of range, 1 to 1024");
    // 99999999999999999999 does not fit in 64 bits, so it is refused as a number before the range
    // is looked at, unlike "0" above.
    EXPECT_EQ(refusal_of([] { tool_cli::args::whole("--block", "99999999999999999999", 1, 1024); }),
              "--block: not a whole number: \"99999999999999999999\"");
    EXPECT_EQ(tool_cli::args::whole_as<std::uint8_t>("--key", "127", 0, 127), 127);
}

TEST(Args, AnInputMustBeAReadableRegularFile) {
    // The process id keeps runs at the same time apart; remove_all clears what an earlier run with
    // the same id left.
    const fs::path dir = fs::path(::testing::TempDir()) / ("tool_cli-input-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "script.txt") << "tick\n";
    std::ofstream(dir / "big.txt") << std::string(2048, 'x');

    EXPECT_EQ(tool_cli::args::read_input("SCRIPT", dir / "script.txt"), "tick\n");
    // "(read)" stands for a file that was accepted, so a wrong acceptance shows in the failure
    // message. The limit is 1 MiB unless given; big.txt has 2048 bytes and is tried against 1024.
    const auto refused = [&](const fs::path& p, std::uintmax_t limit = 1 << 20) {
        return refusal_of([&] { tool_cli::args::read_input("--script", p, limit); }).value_or("(read)");
    };
    const std::string named = "--script \"" + dir.string();
    EXPECT_EQ(refused(dir / "folder"), named + "/folder\": is a folder, not a file");
    EXPECT_EQ(refused(dir / "none.txt"), named + "/none.txt\": no such file");
    EXPECT_EQ(refused("/dev/null"), "--script \"/dev/null\": is not a regular file");
    EXPECT_EQ(refused(dir / "big.txt", 1024), named + "/big.txt\": is larger than 1024 bytes");
    fs::remove_all(dir);
}

}  // namespace
