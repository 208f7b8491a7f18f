// The renderer's contract, checked by running the built program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tool_testing/refusals.hpp"
#include "tool_testing/run.hpp"

namespace {

namespace fs = std::filesystem;

using tool_testing::run::ProgramRun;

// The whole file is read into one string, so WAV bytes and CSV text are both handled as
// std::string; embedded zero bytes are part of it and take part in comparisons.
std::string slurp(const fs::path& p) { return tool_testing::run::read_file(p); }

// A folder of this test's own.
fs::path scratch_dir() { return tool_testing::run::scratch_folder("lumintrope-render"); }

ProgramRun run_tool(const std::vector<std::string>& args) {
    return tool_testing::run::run(RENDER_TOOL, args, scratch_dir());
}

// The interleaved samples of a float WAV file written by the tool.
std::vector<float> samples_of(const std::string& bytes) {
    // The first "data" in the bytes is taken as the chunk's name; a four-byte length and then the
    // samples follow it, hence the offsets 4 and 8. Without a complete chunk header the result is
    // empty, which the size checks in the tests then report.
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos || data + 8 > bytes.size()) return {};
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + data + 4, 4);
    // The chunk's length is in bytes and a float takes four: 460800 bytes make 115200 samples, or
    // 57600 stereo frames. memcpy needs no alignment, so it does not matter where in the string
    // the samples begin.
    std::vector<float> out(size / 4);
    std::memcpy(out.data(), bytes.data() + data + 8, out.size() * 4);
    return out;
}

// The last line of the tool's output.
std::string last_line(const std::string& text) {
    // Newlines at the end go first, or the last line would come out empty: "a\nb\n" gives "b".
    // Text with no newline left in it comes back whole.
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const auto nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Renders the arguments once per block size; the files, in that order.
std::vector<std::string> render_blocks(const std::vector<std::string>& common,
                                       std::initializer_list<const char*> blocks) {
    const fs::path dir = scratch_dir();
    std::vector<std::string> files;
    for (const char* block : blocks) {
        // Files are numbered by position and not by block size, so a size given twice, such as 256
        // and 256, gets block0.wav and block1.wav and the second run does not overwrite the first.
        std::string name = "block";
        name += std::to_string(files.size());
        name += ".wav";
        const std::string out = (dir / name).string();
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--block", block, "-o", out});
        const ProgramRun r = run_tool(args);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The loop goes on after a failed run and still adds an entry, which keeps files[i]
        // matched to the i-th block size.
        EXPECT_EQ(r.status, 0) << r.err;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(last_line(r.out).rfind("peak_dbfs=", 0), 0u) << r.out;
        files.push_back(slurp(out));
    }
    return files;
}

TEST(RenderTool, SameArgumentsGiveTheSameBytesWhateverTheBlock) {
    // Sound all the way to the end, through every effect: byte for byte the same.
    const std::vector<std::string> args = {"--note",    "0:60:0.8:1.2", "--note",  "0.1237:64:0.6:1.2",
                                           "--note",    "0.5:67:1:1.2", "--param", "26=3",
                                           "--param",   "31=0.6",       "--param", "34=1",
                                           "--param",   "40=12",        "--param", "42=1",
                                           "--param",   "48=1",         "--param", "62=1",
                                           "--midi-cc", "0.3:1:90",     "--bend",  "0.7:0.5",
                                           "--seconds", "1.2"};
    // 256 stands twice to tell a render that varies by itself from one that varies with the block.
    // 1000 does not divide the 57600 frames, so its last block is short, and 1 puts a boundary at
    // every sample.
    const std::vector<std::string> files = render_blocks(args, {"256", "256", "64", "1000", "1"});
    // Empty files would compare equal to each other, so the first must have content before the
    // comparison means anything.
    ASSERT_FALSE(files[0].empty());
    // The comparison is made inside EXPECT_TRUE so that a mismatch prints the run's index and not
    // two whole WAV files.
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(files[i] == files[0]) << "run " << i;
    // 1.2 s at 48 kHz is 57600 frames, each with two samples.
    EXPECT_EQ(samples_of(files[0]).size(), 2u * 57600u);
}

TEST(RenderTool, SilenceAfterATailDiffersOnlyBelowMinus100Decibels) {
    // Once the voices have fallen exactly silent, the effects' silence skips act at the
    // boundaries of the calls they get, which follow the block size: the differences
    // this makes in the tails and in the next note stay below 1e-5 (-100 dBFS).
    const std::vector<std::string> args = {"--note", "0:60:0.8:0.3", "--note", "1.5:67:0.8:1.8", "--param", "42=1"};
    // The first note ends at 0.3 s and the next starts at 1.5 s, which leaves 1.2 s for the voices
    // to fall silent. Blocks of 64 and 1000 put their boundaries at different places in that gap.
    const std::vector<std::string> files = render_blocks(args, {"64", "1000"});
    const std::vector<float> a = samples_of(files[0]);
    const std::vector<float> b = samples_of(files[1]);
    // The loop below indexes b by a's length, so unequal sizes must end the test here.
    ASSERT_EQ(a.size(), b.size());
    // 2.8 s makes 134400 frames. Adding 0.5 before the cast rounds to the nearest frame; a product
    // that came out a hair below the whole number would otherwise lose one.
    ASSERT_EQ(a.size(), 2u * std::size_t(48000 * 2.8 + 0.5));  // the last note-off plus one second
    float worst = 0.f;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    EXPECT_LT(worst, 1e-5f);
}

TEST(RenderTool, HeldNoteSoundsAndDiesAwayAfterItsRelease) {
    const fs::path dir = scratch_dir();
    const std::string out = (dir / "note.wav").string();
    // Release 0.4 s (the default); the file runs 1 s past the note-off at 0.5 s.
    const ProgramRun r = run_tool({"--param", "56=0", "--note", "0:57:1:0.5", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> s = samples_of(slurp(out));
    // 1.5 s at 48 kHz is 72000 frames.
    ASSERT_EQ(s.size(), 2u * 72000u);
    float held_peak = 0.f, tail_peak = 0.f;
    // Samples 2n and 2n + 1 belong to frame n. The held part is the frames before 24000 (0.5 s).
    // The tail starts at 1.1 s, about frame 52800: the note-off, the 0.4 s release and 0.2 s to
    // spare. Frames between the two count for neither peak, since the note is still fading there.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t frame = i / 2;
        if (frame < 24000) held_peak = std::max(held_peak, std::fabs(s[i]));
        if (frame >= std::size_t((0.5 + 0.4 + 0.2) * 48000)) tail_peak = std::max(tail_peak, std::fabs(s[i]));
    }
    EXPECT_GT(held_peak, 0.01f);
    EXPECT_LT(tail_peak, 1e-5f);  // below -100 dBFS
    // A file with sound in it must not be reported as silent; the exact level is left open.
    EXPECT_EQ(last_line(r.out).find("peak_dbfs=-inf"), std::string::npos);
}

// Splits plain CSV, with no handling of quotes. A newline at the end adds no row, a last line
// without one still counts, and an empty field is kept: "a,,b" gives three fields.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t nl = text.find('\n', from);
        // With no newline left, nl is npos and the length becomes huge, which substr cuts at the
        // end of the text. The field split below relies on the same for the last comma.
        const std::string line = text.substr(from, nl - from);
        from = nl == std::string::npos ? text.size() : nl + 1;
        std::vector<std::string> fields;
        std::size_t f = 0;
        // The field is added before the test for the end, so a row has at least one field, and
        // reading column 0 is valid even for an empty line.
        for (;;) {
            const std::size_t comma = line.find(',', f);
            fields.push_back(line.substr(f, comma - f));
            if (comma == std::string::npos) break;
            f = comma + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

TEST(RenderTool, WritesFramesAndValuesPerBlock) {
    const fs::path dir = scratch_dir();
    const std::string frames = (dir / "frames.csv").string();
    const std::string values = (dir / "values.csv").string();
    // The note ends at 0.5 s, after the render's end at 0.1 s, so its key stays down for the whole
    // file. A note has to start inside the render, not end there.
    const ProgramRun r = run_tool({"--note", "0:69:1:0.5", "--seconds", "0.1", "--frames", frames, "--values", values,
                                   "-o", (dir / "out.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // 0.1 s at 48 kHz is 4800 samples: 19 blocks of 256 (the last one 192 long).
    const auto frame_rows = csv_rows(slurp(frames));
    // Column 0 is the sample position at the end of the row's block. The first block gets a row
    // and then every fourth one: 256 + 4 × 256 = 1280, and so on to 4352. The next would be 5376,
    // past the 4800 samples.
    const std::vector<std::string> ends = {"256", "1280", "2304", "3328", "4352"};
    ASSERT_EQ(frame_rows.size(), ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(frame_rows[i].size(), 1575u);
        EXPECT_EQ(frame_rows[i][0], ends[i]);
    }
    EXPECT_EQ(frame_rows[1][1], "1");   // the display stack sounds
    EXPECT_EQ(frame_rows[1][2], "69");  // on its key
    const auto value_rows = csv_rows(slurp(values));
    // The values table has a row for each block, the short one included: 18 × 256 = 4608, and 192
    // more make 4800.
    ASSERT_EQ(value_rows.size(), 19u);
    for (const auto& row : value_rows) EXPECT_EQ(row.size(), 8u);
    // Row 3 is the fourth block, which ends at sample 1024, while the note is held.
    EXPECT_EQ(value_rows[3][1], "1");  // one sounding stack
}

TEST(RenderTool, SilenceReadsMinusInfinity) {
    const fs::path dir = scratch_dir();
    const std::string out = (dir / "silence.wav").string();
    // With no note there is nothing to hear, so peak and RMS are zero and their decibels minus
    // infinity. The rate has a fraction on purpose, to show that it need not be a whole number.
    const ProgramRun r = run_tool({"--seconds", "0.25", "--rate", "1234.5678", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(last_line(r.out), "peak_dbfs=-inf rms_dbfs=-inf");
    // 0.25 × 1234.5678 is 308.64, which rounds to 309 frames.
    EXPECT_EQ(samples_of(slurp(out)).size(), 2u * 309u);
}

TEST(RenderTool, RefusesBadArgumentsWithoutWritingAFile) {
    struct Case {
        std::vector<std::string> args;
        std::string named;  // the argument the message must name
    };
    // Many values sit just outside a limit, such as 999 and 1536001 for the rate or 128 for a key;
    // others are not finite or not plain numbers. The last field of a note is its end time, so
    // "1:60:1:0.5" ends before it starts.
    const std::vector<Case> cases = {
        {{"--bogus", "1"}, "--bogus"},           {{"--rate", "0"}, "--rate"},
        {{"--rate", "999"}, "--rate"},           {{"--rate", "1536001"}, "--rate"},
        {{"--rate", "nan"}, "--rate"},           {{"--rate", "inf"}, "--rate"},
        {{"--rate", "48k"}, "--rate"},           {{"--block", "0"}, "--block"},
        {{"--block", "2.5"}, "--block"},         {{"--seconds", "-1"}, "--seconds"},
        {{"--seconds", "inf"}, "--seconds"},     {{"--param", "238=0"}, "--param"},
        {{"--param", "-1=0"}, "--param"},        {{"--param", "5"}, "--param"},
        {{"--param", "5=nan"}, "--param"},       {{"--note", "0:128:1:1"}, "--note"},
        {{"--note", "0:-1:1:1"}, "--note"},      {{"--note", "0:60:1.5:1"}, "--note"},
        {{"--note", "0:60:-0.1:1"}, "--note"},   {{"--note", "1:60:1:0.5"}, "--note"},
        {{"--note", "-0.5:60:1:1"}, "--note"},   {{"--note", "nan:60:1:1"}, "--note"},
        {{"--note", "0:60:1:inf"}, "--note"},    {{"--note", "0:60:1"}, "--note"},
        {{"--note", "0:sixty:1:1"}, "--note"},   {{"--rate"}, "--rate"},
        {{"--midi-cc", "0:128:1"}, "--midi-cc"}, {{"--midi-cc", "0:1:128"}, "--midi-cc"},
        {{"--midi-cc", "0:1"}, "--midi-cc"},     {{"--midi-cc", "-1:1:1"}, "--midi-cc"},
        {{"--bend", "0:1.5"}, "--bend"},         {{"--bend", "0:nan"}, "--bend"},
        {{"--bend", "inf:0"}, "--bend"},         {{"--tempo", "fast"}, "--tempo"},
        {{"--tempo", "inf"}, "--tempo"},         {{"--tempo", "0"}, "--tempo"},
        {{"--tempo", "-120"}, "--tempo"},        {{"--tempo", "1e308"}, "--tempo"},
        {{"--tempo", "10001"}, "--tempo"},       {{"--frames", ""}, "--frames"},
    };
    const fs::path dir = scratch_dir();
    const fs::path out = dir / "refused.wav";
    for (const Case& c : cases) {
        // Removed before each case, so that a file wrongly written by one case is not blamed on
        // the next.
        fs::remove(out);
        std::vector<std::string> args = {"-o", out.string()};
        // The case's arguments go last, which is what leaves a lone "--rate" without a value;
        // before -o it would have another argument after it.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun r = run_tool(args);
        const std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_FALSE(fs::exists(out)) << shown;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << shown << ": " << r.err;
        // One newline means one line of message, ended properly.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
    }
    const ProgramRun no_out = run_tool({"--seconds", "1"});
    EXPECT_EQ(no_out.status, 2);
    EXPECT_NE(no_out.err.find("-o"), std::string::npos);
}

// A set puts the names in order, since a directory iterator gives them in no fixed one. It holds
// names only, so a change inside a file does not show here.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(RenderTool, RefusalsAndFailedWritesAreOneLineAndLeaveTheFolderAsItWas) {
    // A subfolder of its own keeps the listing free of anything else put in the scratch folder.
    const fs::path dir = scratch_dir() / "outputs";
    fs::create_directories(dir);
    const std::string out = (dir / "out.wav").string();
    const std::string csv = (dir / "rows.csv").string();
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
    // closed before the tool runs.
    std::ofstream(out) << "an older file";
    const auto before = listing(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // a part of the one line
    };
    // Status 1 is a failed write, 2 a refused argument. /dev/full is the Linux device on which
    // every write fails for lack of space. 0.50001 s is 0.48 samples after 0.5 s. 1536000 × 350
    // frames of 8 bytes make 4300800000 bytes, above the 4294967295 that a WAV file's 32-bit size
    // can hold. The newline in the bogus option must be escaped, or the message would take two
    // lines.
    const std::vector<Case> cases = {
        {{"-o", "/dev/full", "--note", "0:60:1:0.5"}, 1, "cannot write \"/dev/full\": No space left on device"},
        {{"-o", "/dev/full", "--frames", csv, "--values", csv}, 1, "No space left on device"},
        {{"-o", out, "--frames", "/dev/full", "--note", "0:60:1:0.5"}, 1, "No space left on device"},
        {{"-o", out, "--values", "/dev/full", "--seconds", "0.01"}, 1, "No space left on device"},
        {{"-o", (dir / "none" / "x.wav").string()}, 1, "No such file or directory"},
        {{"-o", dir.string()}, 1, "Is a directory"},
        {{"-o", out, "--note", "0.5:60:1:0.5"}, 2, "--note: note length must be above 0: \"0.5:60:1:0.5\""},
        // Apart by less than half a sample: the same sample, so no length either.
        {{"-o", out, "--note", "0.5:60:1:0.50001"}, 2, "note length must be above 0"},
        {{"-o", out, "--note", "1:60:1:0.5"}, 2, "note length must be above 0"},
        {{"-o", out, "--seconds", "1", "--note", "1.5:60:1:2"}, 2, "--note: beyond the render's end at 1 s"},
        {{"-o", out, "--midi-cc", "2:1:1"}, 2, "--midi-cc: beyond the render's end at 1 s: \"2:1:1\""},
        {{"-o", out, "--seconds", "0.5", "--bend", "1e300:1"}, 2, "--bend: beyond the render's end"},
        {{"-o", out, "--note", "0:60:1:1e300"}, 2, "--note: render too long for a WAV file"},
        {{"-o", out, "--rate", "1536000", "--seconds", "350"}, 2, "--seconds: audio too long for a WAV file"},
        {{"-o", out, "--tempo", "0"}, 2, "--tempo: tempo outside 0 to 10000 BPM: \"0\""},
        {{"-o", out, "--param", "0=1", "--bogus\nline"}, 2, "\"--bogus\\nline\": unknown option"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const ProgramRun r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("lumintrope-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // Finds partial or temporary files left behind, and rows.csv if it was written although
        // the audio failed.
        EXPECT_EQ(listing(dir), before);
        // The older file keeps its name in the listing even if overwritten, so its content is
        // checked as well.
        EXPECT_TRUE(slurp(out) == "an older file");
    }
}

// What a person typing at the prompt gets wrong, run from an empty folder with paths
// relative to it: one line naming the argument, and the folder as it was.
TEST(RenderTool, RefusedInvocationsNameTheArgumentAndLeaveTheFolderAlone) {
    using tool_testing::refusals::Case;
    // The inner lambda runs after this one has returned, so it copies the pointer; the string
    // literal it points to lives as long as the program.
    const auto folder = [](const char* name) {
        return [name](const fs::path& dir) { fs::create_directory(dir / name); };
    };
    // The cases given a 1 are those where a path cannot be written, the same number the table in
    // the test above uses as their exit status.
    const Case cases[] = {
        {{"-o", "out.wav", "--bogus"}, "lumintrope-render: \"--bogus\": unknown option"},
        {{"-o", "out.wav", "--rate"}, "lumintrope-render: --rate: missing value"},
        {{"-o", "out.wav", "--rate", "48000xyz"}, "lumintrope-render: --rate: not a number: \"48000xyz\""},
        {{"-o", "out.wav", "--seconds", "2s"}, "--seconds: not a number: \"2s\""},
        // A note name where the key number goes.
        {{"-o", "out.wav", "--note", "0:C4:1:1"}, "--note: not a number: \"C4\""},
        {{"--seconds", "2"}, "lumintrope-render: -o: no output file given"},
        {{"-o", "renders/out.wav"}, "No such file or directory", 1},
        {{"-o", "renders"}, "Is a directory", 1, folder("renders")},
        // The table's folder is missing: the audio, though writable, is not written either.
        {{"-o", "out.wav", "--frames", "tables/frames.csv"}, "No such file or directory", 1},
    };
    tool_testing::refusals::expect_refused(RENDER_TOOL, "lumintrope-render-refused", cases);
}

TEST(RenderTool, HelpPrintsTheUsageAndNoArgumentsPrintItAsAnError) {
    const ProgramRun help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"-o", "--rate", "--block", "--seconds", "--param", "--note", "--midi-cc", "--bend",
                               "--tempo", "--playing", "--frames", "--values", "--help"}) {
        // The newline and two spaces require the option to begin a line of the list, so a mention
        // in running text does not count; the space after it stops a longer name from matching.
        EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
    // The usage goes to the error stream here, so a script reading the output gets nothing it
    // could take for a result.
    const ProgramRun bare = run_tool({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, help.out);
}

}  // namespace
