// The random sound tool's contract, checked by running the built program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tool_testing/refusals.hpp"
#include "tool_testing/run.hpp"
#include "velloquine_model/preset.hpp"

namespace {

namespace fs = std::filesystem;

struct ToolRun : tool_testing::run::ProgramRun {
    fs::path dir;
};

std::string slurp(const fs::path& p) { return tool_testing::run::read_file(p); }

// Runs the tool in a folder of this test's own, writing under <folder>/out.
ToolRun run_tool(const std::string& tag, const std::vector<std::string>& args) {
    ToolRun r;
    r.dir = tool_testing::run::fresh_folder("lumintrope-random-" + tag);
    std::vector<std::string> all{"--out", (r.dir / "out").string()};
    all.insert(all.end(), args.begin(), args.end());
    static_cast<tool_testing::run::ProgramRun&>(r) = tool_testing::run::run(RANDOM_TOOL, all, r.dir);
    return r;
}

// The samples of a float WAV file (both channels interleaved), from its "data" chunk;
// none when the file is not a RIFF WAVE file with one.
std::vector<float> wav_samples(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return {};
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0 && at + 8 + size <= bytes.size()) {
            std::vector<float> samples(size / 4);
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 4);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<std::string> lines(const std::string& text) { return tool_testing::run::ProgramRun::lines(text); }

TEST(RandomTool, OneOfEachFlavourWithFilesAndSummaries) {
    const ToolRun r = run_tool("batch", {"--per-flavour", "1", "--brief"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto all = lines(r.out);
    ASSERT_EQ(all.size(), 18u) << r.out;

    std::set<std::string> flavours, summarised;
    std::string some_flavour, some_seed;
    for (std::size_t i = 0; i < 9; ++i) {
        // <Flavour>-<seed>  "<Adjective> <Noun>"  volume= target= est= peak= rms=
        const std::string& line = all[i];
        const std::size_t dash = line.find('-');
        const std::size_t open = line.find('"');
        const std::size_t close = line.find('"', open + 1);
        ASSERT_TRUE(dash != std::string::npos && open != std::string::npos && close != std::string::npos) << line;
        const std::string flavour = line.substr(0, dash);
        const std::string seed = line.substr(dash + 1, 5);
        const std::string name = line.substr(open + 1, close - open - 1);
        EXPECT_EQ(line.find_first_not_of(' ', dash + 6), open) << line;
        EXPECT_EQ(std::count(name.begin(), name.end(), ' '), 1) << line;
        double volume = 0, target = 0, est = 0, peak = 0, rms = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + close + 1, "  volume=%lf target=%lf est=%lf peak=%lf rms=%lf%n", &volume,
                              &target, &est, &peak, &rms, &used),
                  5)
            << line;
        EXPECT_EQ(close + 1 + static_cast<std::size_t>(used), line.size()) << line;
        EXPECT_LT(rms, peak) << line;
        flavours.insert(flavour);
        some_flavour = flavour;
        some_seed = seed;
        // The volume brings the curves' own estimate to the target, within the volume's limits.
        if (volume > -29.9 && volume < 5.9) {
            EXPECT_NEAR(volume + est, target, 0.02) << line;
        }

        const fs::path base = r.dir / "out" / (flavour + "-" + seed);
        const auto preset = velloquine_model::preset::Preset::parse(slurp(base.string() + ".preset"));
        ASSERT_TRUE(preset.ok()) << preset.message();
        EXPECT_EQ(preset.value().name, name);
        EXPECT_EQ(preset.value().comment, "Random " + flavour + ", seed " + seed);
        EXPECT_EQ(preset.value().values.size(), 238u);

        const std::vector<float> samples = wav_samples(slurp(base.string() + ".wav"));
        ASSERT_GT(samples.size(), 0u) << line;
        for (const float s : samples) ASSERT_TRUE(std::isfinite(s)) << line;
    }
    for (std::size_t i = 9; i < 18; ++i) {
        char flavour[32] = {};
        double median = 0, spread = -1, peak = 0, target = 0;
        int n = 0;
        ASSERT_EQ(std::sscanf(all[i].c_str(), "%31s n=%d median=%lf spread=%lf peak=%lf target=%lf", flavour, &n,
                              &median, &spread, &peak, &target),
                  6)
            << all[i];
        EXPECT_EQ(n, 1);
        EXPECT_EQ(spread, 0.0);
        summarised.insert(flavour);
    }
    const std::set<std::string> nine{"Bass", "Keys", "Pluck", "Lead", "Pad", "Ensemble", "Texture", "Rhythm", "FX"};
    EXPECT_EQ(flavours, nine);
    EXPECT_EQ(summarised, nine);

    // The same seed again, alone: the same bytes.
    unsigned long seed = 0;
    for (const char c : some_seed) {
        seed = seed * 32 + std::string_view("0123456789ABCDEFGHJKMNPQRSTVWXYZ").find(c);
    }
    const ToolRun again =
        run_tool("again", {"--per-flavour", "1", "--brief", "--flavour", some_flavour, "--from", std::to_string(seed)});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(lines(again.out).size(), 2u) << again.out;
    const std::string file = some_flavour + "-" + some_seed + ".wav";
    const std::string first = slurp(r.dir / "out" / file);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == slurp(again.dir / "out" / file)) << file;

    // And given back as printed, letters in the other case, flavour too: the same file.
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const ToolRun printed = run_tool(
        "printed", {"--per-flavour", "1", "--brief", "--flavour", lower(some_flavour), "--from", lower(some_seed)});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, again.out);
    EXPECT_TRUE(first == slurp(printed.dir / "out" / file)) << file;
}

// --from reads five characters as a seed is printed, anything else as a decimal number:
// the first sound kept is the seed itself when its flavour is the one asked for.
TEST(RandomTool, FromReadsFiveCharactersAsPrintedAndOtherLengthsAsDecimal) {
    const struct {
        const char* flavour;
        const char* from;
        const char* label;
    } cases[] = {
        {"fx", "00010", "FX-00010"},              // seed 32, not decimal 10
        {"ENSEMBLE", "0001c", "Ensemble-0001C"},  // either case
        {"Lead", "12345", "Lead-12345"},          // five digits are the printed form too
        {"pad", "012345", "Pad-00C1S"},           // a leading 0 makes them decimal
        {"ensemble", "44", "Ensemble-0001C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.flavour) + " " + c.from);
        const ToolRun r =
            run_tool(c.label, {"--flavour", c.flavour, "--from", c.from, "--per-flavour", "1", "--brief"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.rfind(std::string(c.label) + " ", 0), 0u) << r.out;
        EXPECT_TRUE(fs::exists(r.dir / "out" / (std::string(c.label) + ".wav")));
    }
}

// Sounds that ring on long after their last note, played as the demo plays them: each
// file plays until the sound has died away, or is faded out 12 s after the last note
// off, and its last 10 ms are silent.
TEST(RandomTool, LongTailsEndInSilence) {
    struct Case {
        const char* flavour;
        const char* seed;  // as printed; the number is its base-32 reading
        std::uint32_t number;
    };
    const Case cases[] = {
        {"Texture", "0000J", 18},
        {"Rhythm", "00002", 2},
        {"Texture", "00004", 4},
        {"Ensemble", "0001C", 44},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.flavour) + "-" + c.seed;
        SCOPED_TRACE(label);
        const ToolRun r =
            run_tool(label, {"--flavour", c.flavour, "--from", std::to_string(c.number), "--per-flavour", "1"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.rfind(label + " ", 0), 0u) << r.out;
        const std::vector<float> samples = wav_samples(slurp(r.dir / "out" / (label + ".wav")));
        ASSERT_GE(samples.size(), 960u);
        float last = 0.f;  // over both channels of the last 480 frames, 10 ms at 48 kHz
        for (std::size_t i = samples.size() - 960; i < samples.size(); ++i) last = std::max(last, std::abs(samples[i]));
        EXPECT_LT(20.0 * std::log10(static_cast<double>(last) + 1e-30), -60.0) << r.out;
    }
}

// Each refused run names what was wrong in one line and makes nothing: the default
// output folder (build/random, under the scratch folder) does not appear either.
TEST(RandomTool, BadArgumentsAreRefused) {
    using tool_testing::refusals::Case;
    const auto plain = [](const fs::path& dir) { tool_testing::run::write_file(dir / "taken", "not a folder\n"); };
    const Case cases[] = {
        {{"--out", "taken"}, "--out \"taken\": is not a folder", 2, plain},
        {{"--rate", "48000xyz"}, "--rate: not a number: \"48000xyz\""},
        {{"--rate", "10"}, "--rate: rate outside 8000 to 384000 Hz: \"10\""},
        {{"--per-flavour", "0"}, "--per-flavour: \"0\" out of range, 1 to 10000"},
        {{"--per-flavour", "3x"}, "--per-flavour: not a whole number: \"3x\""},
        {{"--from", "-3"}, "--from: \"-3\" out of range, 0 to 33554431"},
        {{"--from", "33554432"}, "--from: \"33554432\" out of range, 0 to 33554431"},
        {{"--from", "0001U"}, "--from: not a seed: \"0001U\""},
        {{"--from", "Ensemble-0001C"}, "--from: not a seed: \"Ensemble-0001C\""},
        {{"--flavour", "Kazoo"}, "--flavour: no flavour named \"Kazoo\" (Bass, Keys, Pluck, Lead, Pad, Ensemble"},
        {{"--out", "out", "--loud"}, "\"--loud\": unknown option"},
        {{"--from"}, "--from: missing value"},
        {{"--out", "taken/sub", "--flavour", "FX", "--per-flavour", "1", "--brief"},
         "cannot make \"taken/sub\"",
         1,
         plain},
    };
    tool_testing::refusals::expect_refused(RANDOM_TOOL, "lumintrope-random", cases);
}

}  // namespace
