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

#include "tool_testing/refusals.hpp"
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

// Each refused run names what was wrong in one line and makes nothing: the default
// output folder (build/presets, under the scratch folder) does not appear either.
TEST(PresetsTool, RefusesWhatItCannotDo) {
    using tool_testing::refusals::Case;
    const auto file = [](const char* name, const char* text, fs::perms perms) {
        return [=](const fs::path& dir) {
            tool_testing::run::write_file(dir / name, text);
            fs::permissions(dir / name, perms);
        };
    };
    const auto plain = file("taken", "not a folder\n", fs::perms::owner_read | fs::perms::owner_write);
    // Loads any plug-in when asked for --info, then fails every render as a broken plug-in would.
    const auto failing_host = file("host",
                                   "#!/bin/sh\nfor a; do [ \"$a\" = --info ] && exit 0; done\n"
                                   "echo 'lumintrope-host: the plug-in failed 3 blocks (written silent)' >&2\nexit 1\n",
                                   fs::perms::owner_all);
    const std::string host = HOST_TOOL;
    const std::string clap = LUMINTROPE_CLAP;
    const Case cases[] = {
        {{"--out", "taken"}, "--out \"taken\": is not a folder", 2, plain},
        {{"--out", "out", "--only", "Nope"}, "--only: no factory preset named \"Nope\""},
        {{"--only", "pocket sub"}, "--only: no factory preset named \"pocket sub\""},
        {{"--rate", "48000xyz"}, "--rate: not a number: \"48000xyz\""},
        {{"--rate", "12"}, "--rate: rate outside 8000 to 384000 Hz: \"12\""},
        {{"--hold", "200:1"}, "--hold: \"200\" out of range, 0 to 127"},
        {{"--hold", "60"}, "--hold: expected KEY:SECONDS: \"60\""},
        {{"--hold", "60:0"}, "--hold: hold outside 0 to 600 seconds: \"60:0\""},
        {{"--bogus", "1"}, "\"--bogus\": unknown option"},
        {{"--only"}, "--only: missing value"},
        {{"--host", "/bin/true"}, "--host: needs --plugin"},
        {{"--plugin", clap}, "--plugin: needs --host"},
        {{"--host", "no-such-host", "--plugin", clap}, "--host \"no-such-host\": no such program in PATH"},
        {{"--host", "./no-such-host", "--plugin", clap}, "--host \"./no-such-host\": no such file"},
        {{"--host", "./taken", "--plugin", clap}, "--host \"./taken\": is not executable", 2, plain},
        {{"--host", "taken", "--plugin", clap},
         "--host \"taken\": no such program in PATH (one here is ./taken)",
         2,
         plain},
        {{"--host", "./", "--plugin", clap}, "--host \"./\": is a folder, not a program"},
        {{"--host", host, "--plugin", "Lumintrope.clap"}, "--plugin \"Lumintrope.clap\": no such file"},
        // What the host says is shown, not the command that ran it.
        {{"--host", host, "--plugin", "taken"},
         "--plugin \"taken\": the host cannot load it: lumintrope-host: ",
         2,
         plain},
        // Failures while working: status 1, and the output folder made for the run goes again.
        {{"--out", "taken/sub", "--only", "Init"}, "cannot make \"taken/sub\"", 1, plain},
        {{"--host", "./host", "--plugin", clap, "--only", "Pocket Sub"},
         "Bass-Pocket Sub: lumintrope-host: the plug-in failed 3 blocks (written silent)",
         1,
         failing_host},
    };
    tool_testing::refusals::expect_refused(PRESETS_TOOL, "lumintrope-presets", cases);
}

}  // namespace
