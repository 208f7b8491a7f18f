// The design aid's contract, checked by running the built program.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "tool_testing/run.hpp"

#include "base/wav.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_host/wav.hpp"
#include "lumintrope_plugin/audition.hpp"
#include "lumintrope_plugin/presets.hpp"
#include "velloquine_model/preset.hpp"

namespace {

namespace fs = std::filesystem;

struct ToolRun : tool_testing::run::ProgramRun {
    fs::path dir;
};

std::string slurp(const fs::path& p) { return tool_testing::run::read_file(p); }

// Runs the tool in a folder of this test's own, writing its WAV files under <folder>/out.
ToolRun run_tool(const std::vector<std::string>& args) {
    ToolRun r;
    r.dir = tool_testing::run::fresh_folder("lumintrope-presets");
    std::vector<std::string> all{"--out", (r.dir / "out").string()};
    all.insert(all.end(), args.begin(), args.end());
    static_cast<tool_testing::run::ProgramRun&>(r) = tool_testing::run::run(PRESETS_TOOL, all, r.dir);
    return r;
}

TEST(PresetsTool, OnePresetGivesItsFileAndOneSummaryLine) {
    struct Case {
        std::vector<std::string> args;
        const char* file;
    };
    const Case cases[] = {
        {{"--only", "Pocket Sub", "--rate", "24000"}, "Bass-Pocket Sub.wav"},
        {{"--only", "Init", "--rate", "24000", "--hold", "60:0.3"}, "Init-Init.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ToolRun r = run_tool(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string label = std::string(c.file).substr(0, std::string(c.file).size() - 4);
        // One line: the label, then the six figures.
        ASSERT_EQ(r.out.rfind(label + " ", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        double peak = 0, rms = 0, centroid = 0, first = 0, early = 0, late = 0;
        int used = 0;
        const char* format = " peak=%lf rms=%lf centroid=%lf first=%lf early=%lf late=%lf%n";
        ASSERT_EQ(
            std::sscanf(r.out.c_str() + label.size(), format, &peak, &rms, &centroid, &first, &early, &late, &used), 6)
            << r.out;
        EXPECT_EQ(label.size() + static_cast<std::size_t>(used) + 1, r.out.size()) << r.out;
        EXPECT_LT(peak, -1.0);
        EXPECT_LT(rms, peak);
        EXPECT_GT(centroid, 20.0);
        EXPECT_LT(first, 0.1);
        const fs::path wav = r.dir / "out" / c.file;
        ASSERT_TRUE(fs::exists(wav));
        EXPECT_EQ(slurp(wav).substr(0, 4), "RIFF");
    }
}

// The plug-in loaded by the host with --preset plays what the engine plays in-process.
TEST(PresetsTool, ThroughTheHostThePluginPlaysWhatTheEnginePlays) {
    const std::vector<std::string> args{"--only", "Twin Engine", "--rate", "24000"};
    const ToolRun in_process = run_tool(args);
    ASSERT_EQ(in_process.status, 0) << in_process.err;
    std::vector<std::string> hosted = args;
    hosted.insert(hosted.end(), {"--host", HOST_TOOL, "--plugin", LUMINTROPE_CLAP});
    const ToolRun through_host = run_tool(hosted);
    ASSERT_EQ(through_host.status, 0) << through_host.err;
    EXPECT_EQ(through_host.out, in_process.out);
    EXPECT_TRUE(fs::exists(through_host.dir / "out" / "Lead-Twin Engine.wav"));
}

// Sounds that ring on long after their last note: each file plays until the sound has
// died away and ends in silence; one still sounding 12 s after the last note off is
// faded out there and its line says so.
TEST(PresetsTool, LongTailsEndInSilence) {
    namespace audition = lumintrope_plugin::audition;
    using velloquine_model::preset::Preset;
    struct Case {
        const char* name;
        const char* file;
        bool cut;
    };
    const Case cases[] = {
        {"Long Exposure", "Pad-Long Exposure.wav", true},
        {"Clockwork", "Texture-Clockwork.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The longest the file may be: its phrase, to 12 s after the last note off.
        double cap_seconds = 0.0;
        for (const auto& record : lumintrope_plugin::presets::factory_presets()) {
            if (record.name != c.name) continue;
            const auto values = Preset::values_for(Preset::parse(record.text).value(), lumintrope::PARAMS);
            cap_seconds = audition::phrase_for(record.category, values, audition::Length::Full).seconds;
        }
        ASSERT_GT(cap_seconds, audition::MAX_TAIL_SECONDS);
        const ToolRun r = run_tool({"--only", c.name});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string note = " cut at the 12 s cap\n";
        const bool says_cut =
            r.out.size() > note.size() && r.out.compare(r.out.size() - note.size(), note.size(), note) == 0;
        EXPECT_EQ(says_cut, c.cut) << r.out;

        const auto wav = lumintrope_host::wav::read_stereo_f32((r.dir / "out" / c.file).string());
        ASSERT_TRUE(wav.ok()) << wav.message();
        const auto& take = wav.value();
        ASSERT_EQ(take.rate, 48000u);
        const std::size_t cap = static_cast<std::size_t>(std::lround(cap_seconds * 48000.0));
        const auto last = [&](std::size_t frames) {
            return base::wav::peak_dbfs(std::span<const float>(take.left).last(frames),
                                        std::span<const float>(take.right).last(frames));
        };
        ASSERT_GE(take.left.size(), 2400u);
        EXPECT_LT(last(480), -60.0);
        if (c.cut) {
            EXPECT_EQ(take.left.size(), cap);
            EXPECT_EQ(take.left.back(), 0.f);
        } else {
            EXPECT_LT(take.left.size(), cap);
            EXPECT_LT(last(2400), -90.0);
        }
    }
}

TEST(PresetsTool, RefusesWhatItCannotDo) {
    const std::vector<std::vector<std::string>> refused = {
        {"--only", "No Such Sound"},
        {"--rate", "12"},
        {"--hold", "200:1"},
        {"--hold", "60"},
        {"--bogus", "1"},
        {"--only"},
        {"--host", "/bin/true"},
    };
    for (const auto& args : refused) {
        const ToolRun r = run_tool(args);
        EXPECT_EQ(r.status, 2) << args.front();
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
