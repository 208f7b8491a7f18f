/*
 * Runs the built host program against the tiny plug-in and judges it by exit status, printed text
 * and the files it leaves. Each test starts from a fresh scratch folder, builds an argument list,
 * calls host() and, where audio matters, reads the WAV back with the host's own reader. The
 * plug-in's output follows directly from its events, so samples are compared exactly. Tables of
 * bad invocations check that a refusal prints a single line of the host's own and leaves existing
 * files alone.
 */
#include "lumintrope_host/cli.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "lumintrope_host/wav.hpp"
#include "tool_testing/refusals.hpp"
#include "tool_testing/run.hpp"

namespace lumintrope_host::cli {
namespace {

namespace fs = std::filesystem;
using HostRun = tool_testing::run::ProgramRun;

const std::string HOST = LUMINTROPE_HOST_EXE;
const std::string TINY = TINY_PLUGIN_PATH;

HostRun host(const std::vector<std::string>& args, const fs::path& dir) {
    return tool_testing::run::run(HOST, args, dir);
}

// A fresh scratch folder per test and name.
fs::path scratch(const std::string& name) { return tool_testing::run::fresh_folder("lumintrope-host-" + name); }

std::string slurp(const fs::path& p) { return tool_testing::run::read_file(p); }

// A failed read records the message and returns an empty Stereo, so the caller's length check
// fails before samples are looked at. message() is asked for only on failure.
wav::Stereo read_wav(const fs::path& p) {
    auto r = wav::read_stereo_f32(p.string());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
    return r.ok() ? r.value() : wav::Stereo{};
}

// The changes are placed inside 64-frame blocks on purpose: samples 240, 480 and 720 are offsets
// 48, 32 and 16 of their blocks. A host that moved events to block starts would fail here.
TEST(HostCliTest, RendersEventsAtTheirSamplePositions) {
    const auto dir = scratch("render");
    const auto wav_path = dir / "out.wav";
    // 10 ms note at 48 kHz: samples 480..959; CC 127 at sample 240; full bend up at 720.
    const HostRun r = host({TINY, "--render", wav_path.string(), "--rate", "48000", "--block", "64", "--note",
                            "0.01:60:0.5:0.02", "--param", "0=0.8", "--midi-cc", "0.005:7:127", "--bend", "0.015:1"},
                           dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const wav::Stereo w = read_wav(wav_path);
    EXPECT_EQ(w.rate, 48000u);
    ASSERT_EQ(w.left.size(), 48960u);  // last event at 0.02 s, plus one second
    // The controller adds 1.0 and the full bend 8191/8192, because the highest 14-bit bend value
    // is 16383 and the centre is 8192.
    const float bend_top = static_cast<float>(1.0 + 8191.0 / 8192.0);
    for (std::size_t i = 0; i < w.left.size(); ++i) {
        // Multiplies in double and rounds once, as the plug-in does; a float product could differ
        // in the last bit and break the exact comparison.
        const float left = (i >= 480 && i < 960) ? static_cast<float>(0.8 * 0.5) : 0.0f;
        const float right = i < 240 ? 0.0f : (i < 720 ? 1.0f : bend_top);
        // ASSERT stops at the first wrong sample instead of reporting thousands of them.
        ASSERT_EQ(w.left[i], left) << i;
        ASSERT_EQ(w.right[i], right) << i;
    }
    const auto lines = r.out_lines();
    ASSERT_FALSE(lines.empty());
    // Recomputes the levels from the file, which ties the printed line to the audio that was
    // really written.
    EXPECT_EQ(lines.back(), wav::levels_line(wav::levels(w.left, w.right)));
    // The peak is the right channel's 1.99988, which is 6.02 dB. Only the start of the line is
    // compared, as the RMS is covered by the check above.
    EXPECT_EQ(lines.back().rfind("peak_dbfs=6.02 rms_dbfs=", 0), 0u) << lines.back();
}

// The sizes take in both extremes: with 1 every event falls on a block start, and with 65536 the
// whole render of 24000 frames fits into one block with its events inside. The two notes overlap
// from 0.2 to 0.3 s, so the summing of velocities is covered too.
TEST(HostCliTest, TheRenderDoesNotDependOnTheBlockSize) {
    const auto dir = scratch("blocks");
    std::string first;
    for (const char* block : {"1", "64", "1000", "65536"}) {
        SCOPED_TRACE(block);
        const auto p = dir / (std::string(block) + ".wav");
        const HostRun r = host({TINY, "--render", p.string(), "--block", block, "--seconds", "0.5", "--note",
                                "0.1:64:1:0.3", "--note", "0.2:65:0.25:0.4", "--midi-cc", "0.3:1:64"},
                               dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = slurp(p);
        // The run with block size 1 becomes the reference; the later ones must match it byte for
        // byte, header included.
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first);
    }
}

// With no events both channels stay exactly 0, so the levels take the -inf path instead of a very
// low number.
TEST(HostCliTest, SilenceReportsMinusInfinity) {
    const auto dir = scratch("silence");
    const HostRun r = host({TINY, "--render", (dir / "s.wav").string(), "--seconds", "0.1"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_lines().back(), "peak_dbfs=-inf rms_dbfs=-inf");
    EXPECT_EQ(read_wav(dir / "s.wav").left.size(), 4800u);
}

// The plug-in reports these facts itself, in its log at the first block. A process call on the
// thread that built the instance would add a warning containing "main thread", so that text must
// be absent.
TEST(HostCliTest, ProcessRunsOnAnAudioThreadWithTheTransport) {
    const auto dir = scratch("transport");
    const HostRun r =
        host({TINY, "--render", (dir / "t.wav").string(), "--seconds", "0.05", "--tempo", "93.5", "--playing"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("log[info]: transport tempo=93.5 playing=1\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("main thread"), std::string::npos) << r.err;
}

TEST(HostCliTest, StateSavedWithParametersLoadsBackIntoARender) {
    const auto dir = scratch("state");
    const auto state = dir / "tiny.state";
    const HostRun save = host({TINY, "--param", "0=0.25", "--save-state", state.string()}, dir);
    ASSERT_EQ(save.status, 0) << save.err;
    // The parameter has to reach the plug-in before the state is saved, although nothing is
    // rendered. 0.25 is exact in binary and prints short; 0.1 would appear as 0.10000000000000001.
    EXPECT_EQ(slurp(state), "tiny 1\ngain=0.25\n");

    const auto wav_path = dir / "loaded.wav";
    const HostRun load = host({TINY, "--load-state", state.string(), "--render", wav_path.string(), "--note",
                               "0:60:1:0.01", "--seconds", "0.01"},
                              dir);
    ASSERT_EQ(load.status, 0) << load.err;
    const wav::Stereo w = read_wav(wav_path);
    ASSERT_EQ(w.left.size(), 480u);
    // With velocity 1 the left channel equals the gain, so a lost state would show the default
    // 0.5. The note ends at sample 480, one past the last frame, so it sounds to the end.
    EXPECT_EQ(w.left[0], 0.25f);
    EXPECT_EQ(w.left[479], 0.25f);
    // The plug-in asked for a value rescan and a flush after loading; its timer is recorded.
    EXPECT_NE(load.err.find("rescans=1 flush_requests=1 timers_registered=1"), std::string::npos) << load.err;

    // Load, then save again: the same blob.
    const auto again = dir / "again.state";
    ASSERT_EQ(host({TINY, "--load-state", state.string(), "--save-state", again.string()}, dir).status, 0);
    EXPECT_EQ(slurp(again), slurp(state));
}

// The file itself can be read, so the refusal comes from the plug-in: the status is the plug-in
// failure, not bad usage, and the plug-in's own message appears in the log.
TEST(HostCliTest, ARefusedStateIsAFailureWithThePluginsMessage) {
    const auto dir = scratch("bad-state");
    std::ofstream(dir / "junk.state") << "not a state";
    const HostRun r = host({TINY, "--load-state", (dir / "junk.state").string(), "--info"}, dir);
    EXPECT_EQ(r.status, EXIT_PLUGIN_FAILED);
    EXPECT_NE(r.err.find("log[error]: not a tiny state"), std::string::npos) << r.err;
}

// The render still writes its full 960 frames, with silence where blocks failed, and the status
// tells of the failure. Without the trap the held note would give 0.5 on the left, so the zeros
// are not there by chance.
TEST(HostCliTest, APluginFaultIsLoggedAndTheHostCarriesOn) {
    const auto dir = scratch("trap");
    const auto wav_path = dir / "trap.wav";
    const HostRun r = host(
        {TINY, "--param", "5=1", "--render", wav_path.string(), "--seconds", "0.02", "--note", "0:60:1:0.02"}, dir);
    EXPECT_EQ(r.status, EXIT_PLUGIN_FAILED) << r.err;
    EXPECT_NE(r.err.find("log[error]: process: trap parameter is set"), std::string::npos) << r.err;
    const wav::Stereo w = read_wav(wav_path);
    ASSERT_EQ(w.left.size(), 960u);
    for (float s : w.left) ASSERT_EQ(s, 0.0f);
}

TEST(HostCliTest, InfoListsDescriptorPortsAndParameters) {
    const auto dir = scratch("info");
    const HostRun r = host({TINY, "--info"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"entry.clap_version: 1.2.2", "plugins: 1", "descriptor.id: org.lumintrope.tests.tiny",
          "descriptor.features: instrument stereo",
          "extensions: clap.params clap.state clap.note-ports clap.audio-ports clap.latency "
          "clap.timer-support",
          "audio_out[0]: id=0 name=\"Out\" channels=2 type=stereo main",
          "note_in[0]: id=0 name=\"Notes\" dialects=3 preferred=1", "id,name,module,min,max,default,flags",
          "0,Gain,,0,1,0.5,automatable", "5,Trap,,0,1,0,stepped automatable"}) {
        // The newline added to the expected text makes a line with extra words at its end fail. In
        // the list, dialects=3 is the CLAP bit 1 plus the MIDI bit 2.
        EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
    }
}

// Ids must match exactly: one differs only in the case of a letter, the other by an added
// character. Asking for information still succeeds and reports that there is no instance, while a
// render fails and writes no file.
TEST(HostCliTest, AChangedPluginIdGetsNoInstance) {
    const auto dir = scratch("id");
    const HostRun info = host({TINY, "--info", "--id", "org.lumintrope.tests.tinY"}, dir);
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("instance: none"), std::string::npos) << info.out;
    const HostRun render =
        host({TINY, "--id", "org.lumintrope.tests.tiny2", "--render", (dir / "x.wav").string()}, dir);
    EXPECT_EQ(render.status, EXIT_PLUGIN_FAILED);
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

TEST(HostCliTest, BadArgumentsGiveOneLineAndStatusTwo) {
    const auto dir = scratch("bad");
    const std::string out = (dir / "never.wav").string();
    std::ofstream(dir / "text.clap") << "just text";
    // Apart from the first entries, a case breaks one thing in an otherwise complete command.
    // "0x1p10" is 1024 in hexadecimal notation, above the refused 999, so it tests the notation
    // and not the range. Parameter 9 is well formed, but the plug-in has no such id.
    const std::vector<std::vector<std::string>> cases = {
        {"--info"},
        {TINY},
        {TINY, "--render", out, "--bogus"},
        {TINY, "--render", out, "--rate", "nan"},
        {TINY, "--render", out, "--rate", "inf"},
        {TINY, "--render", out, "--rate", "999"},
        {TINY, "--render", out, "--rate", "0x1p10"},
        {TINY, "--render", out, "--block", "0"},
        {TINY, "--render", out, "--block", "-4"},
        {TINY, "--render", out, "--seconds", "-1"},
        {TINY, "--render", out, "--note", "0.5:60:0.5:0.4"},
        {TINY, "--render", out, "--note", "0:128:0.5:1"},
        {TINY, "--render", out, "--note", "0:60:1.5:1"},
        {TINY, "--render", out, "--note", "0:60:0.5"},
        {TINY, "--render", out, "--param", "9=1"},
        {TINY, "--render", out, "--param", "0=abc"},
        {TINY, "--render", out, "--param", "0"},
        {TINY, "--render", out, "--midi-cc", "0:128:1"},
        {TINY, "--render", out, "--bend", "0:1.5"},
        {TINY, "--render", out, "--tempo", "0"},
        {TINY, "--render"},
        {TINY, "--render", out, "--preset", "No Such Preset"},
        {TINY, "--render", out, "--preset", "init"},
        {TINY, "--preset"},
        {(dir / "text.clap").string(), "--info"},
        {NOT_A_PLUGIN_PATH, "--info"},
        {(dir / "missing.clap").string(), "--info"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const HostRun r = host(args, dir);
        EXPECT_EQ(r.status, EXIT_BAD_USAGE);
        // ASSERT because the next check reads element 0. The count of one also means that no
        // plug-in log line comes before the refusal.
        ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
        EXPECT_EQ(r.err_lines()[0].rfind("lumintrope-host: ", 0), 0u) << r.err;
        // The cases share one output path that none of them may create, so a file written by an
        // earlier case would show here as well.
        EXPECT_FALSE(fs::exists(out));
    }
}

// The names in a folder, for comparing it before and after a run.
std::set<std::string> listing(const fs::path& dir) {
    // Holds names only, so a changed file content goes unnoticed; callers that care compare the
    // content separately.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(HostCliTest, RefusalsAndFailedWritesAreOneLineAndLeaveTheFolderAsItWas) {
    const auto dir = scratch("refusals");
    // Runs are given a folder of their own, so that whatever they put there cannot disturb the
    // listing of the folder under test.
    const auto capture = scratch("refusals-output");
    const std::string out = (dir / "out.wav").string();
    std::ofstream(dir / "out.wav") << "an older file";
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "huge.state").close();
    // One byte over the limit of 64 MiB, 67108865 in all. Resizing sets the length without writing
    // that many bytes from the test.
    fs::resize_file(dir / "huge.state", (std::uintmax_t{64} << 20) + 1);
    // Taken after the setup above; an earlier listing would lack the files the test itself
    // creates.
    const auto before = listing(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // a part of the one line
    };
    // /dev/full is the Linux device on which writes fail with "No space left on device", which
    // gives a write error without filling a disk. At rate 1536000, 3600 s are 5529600000 frames of
    // 8 bytes, far beyond a 32-bit WAV size field. The preset name holds a real line break, which
    // must come out escaped or the message would take two lines.
    const std::vector<Case> cases = {
        {{TINY, "--render", "/dev/full", "--note", "0:60:1:0.1"},
         EXIT_PLUGIN_FAILED,
         "cannot write \"/dev/full\": No space left on device"},
        {{TINY, "--save-state", "/dev/full"}, EXIT_PLUGIN_FAILED, "No space left on device"},
        // The state's folder is checked before the render writes anything.
        {{TINY, "--render", out, "--save-state", (dir / "none" / "x.state").string()},
         EXIT_PLUGIN_FAILED,
         "No such file or directory"},
        {{TINY, "--render", (dir / "none" / "x.wav").string()}, EXIT_PLUGIN_FAILED, "No such file or directory"},
        {{TINY, "--render", (dir / "folder").string()}, EXIT_PLUGIN_FAILED, "Is a directory"},
        {{TINY, "--load-state", (dir / "folder").string(), "--info"}, EXIT_BAD_USAGE, "is a folder"},
        {{TINY, "--load-state", (dir / "huge.state").string(), "--info"}, EXIT_BAD_USAGE, "larger than 64 MiB"},
        {{TINY, "--load-state", (dir / "missing.state").string(), "--info"},
         EXIT_BAD_USAGE,
         "No such file or directory"},
        {{TINY, "--render", out, "--note", "0.5:60:1:0.5"},
         EXIT_BAD_USAGE,
         "bad --note argument \"0.5:60:1:0.5\": note length must be above 0"},
        // Apart by less than half a sample: the same sample, so no length either.
        {{TINY, "--render", out, "--note", "0.5:60:1:0.50001"}, EXIT_BAD_USAGE, "note length must be above 0"},
        {{TINY, "--render", out, "--note", "0.5:60:0.5:0.4"}, EXIT_BAD_USAGE, "note length must be above 0"},
        {{TINY, "--render", out, "--seconds", "1", "--note", "1.5:60:1:2"}, EXIT_BAD_USAGE, "beyond the render's end"},
        {{TINY, "--render", out, "--midi-cc", "3:1:1", "--seconds", "1"}, EXIT_BAD_USAGE, "beyond the render's end"},
        {{TINY, "--render", out, "--bend", "1.5:1", "--seconds", "1"}, EXIT_BAD_USAGE, "beyond the render's end"},
        {{TINY, "--render", out, "--tempo", "0"}, EXIT_BAD_USAGE, "bad --tempo argument \"0\""},
        {{TINY, "--render", out, "--tempo", "1e308"}, EXIT_BAD_USAGE, "bad --tempo argument"},
        {{TINY, "--render", out, "--rate", "1536000", "--seconds", "3600"},
         EXIT_BAD_USAGE,
         "audio too long for a WAV file"},
        {{TINY, "--render", out, "--preset", "Warm\nPad"}, EXIT_BAD_USAGE, "named \"Warm\\nPad\""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const HostRun r = host(c.args, capture);
        EXPECT_EQ(r.status, c.status);
        // One line of the host's own, the last; before it only the plug-in's echoed log.
        const auto lines = r.err_lines();
        ASSERT_FALSE(lines.empty());
        // Writing the bound as i + 1 leaves out the last line, which is checked on its own below.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("log[", 0), 0u) << r.err;
        EXPECT_EQ(lines.back().rfind("lumintrope-host: ", 0), 0u) << r.err;
        EXPECT_NE(lines.back().find(c.message), std::string::npos) << r.err;
        // A temporary file left behind by a failed write would show up as an extra name.
        EXPECT_EQ(listing(dir), before);
        // The names alone would not reveal a render that had truncated or overwritten the older
        // file.
        EXPECT_EQ(slurp(dir / "out.wav"), "an older file");
    }
}

// What a person typing at the prompt gets wrong, run from an empty folder with paths
// relative to it: one line naming the argument, and the folder as it was.
TEST(HostCliTest, RefusedInvocationsNameTheArgumentAndLeaveTheFolderAlone) {
    using tool_testing::refusals::Case;
    // Returns a setup step that creates the named folder inside the directory it is handed.
    // Capturing the pointer is enough, as the names passed below are string literals and outlive
    // the step.
    const auto folder = [](const char* name) {
        return [name](const fs::path& dir) { fs::create_directory(dir / name); };
    };
    // A case gives the arguments and the expected text, then optionally a status and a setup step;
    // the others leave those to the defaults of Case. The two folder cases need the setup, since
    // without it the path would be missing and a different message would come.
    const Case cases[] = {
        {{TINY, "--render", "out.wav", "--bogus"}, "lumintrope-host: unknown option \"--bogus\""},
        {{TINY, "--render", "out.wav", "--rate"}, "lumintrope-host: --rate needs a value"},
        {{TINY, "--render", "out.wav", "--rate", "48000xyz"}, "lumintrope-host: bad --rate argument \"48000xyz\""},
        {{TINY, "--render", "out.wav", "--seconds", "2s"}, "bad --seconds argument \"2s\""},
        // A note name where the key number goes.
        {{TINY, "--render", "out.wav", "--note", "0:C4:1:1"}, "bad --note argument \"0:C4:1:1\""},
        {{"--render", "out.wav"}, "lumintrope-host: no plug-in path given"},
        {{TINY, "--load-state", "saved", "--render", "out.wav"},
         "bad --load-state argument \"saved\": is a folder",
         EXIT_BAD_USAGE,
         folder("saved")},
        {{TINY, "--render", "renders/out.wav"}, "No such file or directory", EXIT_PLUGIN_FAILED},
        {{TINY, "--render", "renders"}, "Is a directory", EXIT_PLUGIN_FAILED, folder("renders")},
    };
    tool_testing::refusals::expect_refused(HOST, "lumintrope-host-refused", cases);
}

// The same text goes to two places: asked for, it is output with status 0; for a bare call it is
// an error on the other stream with the bad usage status. The opposite stream must stay empty both
// times.
TEST(HostCliTest, HelpPrintsTheUsageAndNoArgumentsPrintItAsAnError) {
    const auto dir = scratch("help");
    const HostRun help = host({"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, USAGE);
    for (const char* option :
         {"--id", "--info", "--load-state", "--preset", "--param", "--render", "--save-state", "--rate", "--block",
          "--seconds", "--note", "--midi-cc", "--bend", "--tempo", "--playing", "--help"}) {
        // The line break, the indent and the space after the name make sure that the option has
        // its own entry in the list; a mention inside another description or as the start of a
        // longer name does not count.
        EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
    const HostRun bare = host({}, dir);
    EXPECT_EQ(bare.status, EXIT_BAD_USAGE);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, USAGE);
}

TEST(HostCliTest, ASuccessfulRenderReplacesAnOlderFileWhole) {
    const auto dir = scratch("replace");
    std::ofstream(dir / "out.wav") << "an older file";
    const HostRun r = host({TINY, "--render", (dir / "out.wav").string(), "--seconds", "0.1"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // 0.1 s at 48000 gives 4800 frames, so the older text is gone and the new file reads as a
    // complete WAV.
    EXPECT_EQ(read_wav(dir / "out.wav").left.size(), 4800u);
    // Exactly one name may remain, so a helper file used during writing must have been renamed or
    // removed by the time the host exits.
    EXPECT_EQ(listing(dir), (std::set<std::string>{"out.wav"}));
}

}  // namespace
}  // namespace lumintrope_host::cli
