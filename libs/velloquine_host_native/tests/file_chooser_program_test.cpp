/*
 * Checks how a file dialog is run as a separate zenity or kdialog process and how its exit and
 * output become an answer. One test compares argument lists directly; the others use a fixture
 * that puts a shell script on PATH under both names and steers it through FAKE_ environment
 * variables. Control goes from setenv to a launch, then through repeated polling until an answer
 * or event arrives. Environment, working folder and signal handling belong to the whole process,
 * so a variable must be set before the launch that should see it, and changes are undone
 * afterwards.
 */
#include "velloquine_host_native/file_chooser/program.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velloquine_host_native/preset_io.hpp"

namespace {

namespace fs = std::filesystem;
namespace answer = velloquine_host_native::file_chooser::answer;
namespace program = velloquine_host_native::file_chooser::program;
using velloquine::editor::presets::IoEvent;
using velloquine_host_native::file_chooser::Answer;
using velloquine_host_native::file_chooser::Filter;
using velloquine_host_native::file_chooser::Mode;
using velloquine_host_native::file_chooser::Pending;
using velloquine_host_native::file_chooser::Request;

// A stand-in for zenity and kdialog: records its arguments (NUL-separated), then prints
// and exits as the test's environment says.
// PATH is the test's folder alone, so the script finds its own tools itself.
constexpr const char* FAKE = R"(#!/bin/sh
PATH=/usr/bin:/bin
if [ -n "$FAKE_RECORD" ]; then printf '%s\0' "$@" > "$FAKE_RECORD"; fi
if [ -n "$FAKE_PIDFILE" ]; then echo $$ > "$FAKE_PIDFILE"; fi
if [ -n "$FAKE_SLEEP" ]; then exec sleep "$FAKE_SLEEP"; fi
if [ -n "$FAKE_OUTPUT" ]; then printf '%s\n' "$FAKE_OUTPUT"; fi
if [ -n "$FAKE_KILL" ]; then kill -9 $$; fi
exit "${FAKE_EXIT:-0}"
)";

// A file that cannot be opened gives an empty string, not an error, so the pid loop further down
// can call this before the script has written anything.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each NUL ends one argument, so the bytes a, NUL, b, NUL give {"a", "b"}, and spaces or quotes
// inside an argument survive. Bytes after the last NUL are dropped, and a missing or empty record
// gives an empty list. The script records "$@", so the program's own name is not in it.
std::vector<std::string> recorded(const fs::path& path) {
    std::vector<std::string> args;
    const std::string text = slurp(path);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            args.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return args;
}

// Polls every 2 ms for about 20 seconds. On giving up it returns the last NotYet, so a stuck
// program shows as a "not yet" mismatch in the caller and does not hang the run.
Answer wait(Pending& pending) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        Answer got = pending.poll();
        if (!std::holds_alternative<answer::NotYet>(got) || std::chrono::steady_clock::now() > give_up) return got;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Turns an answer into text so that a failed comparison prints the outcome and the path. The final
// std::get relies on the three checks above it and would throw for any other alternative.
std::string describe(const Answer& got) {
    if (std::holds_alternative<answer::NotYet>(got)) return "not yet";
    if (std::holds_alternative<answer::Cancelled>(got)) return "cancelled";
    if (std::holds_alternative<answer::Unavailable>(got)) return "unavailable";
    return "chosen: " + std::get<answer::Chosen>(got).path;
}

// A folder holding the fake program as zenity and kdialog, on its own as PATH; HOME and the
// working folder inside it; no session bus. Everything is put back afterwards.
class FakeDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fake-dialogs-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable buffer, and pattern holds
        // the real folder name only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(bin());
        fs::create_directory(home());
        for (const char* name : {"zenity", "kdialog"}) {
            // The temporary stream closes at the end of this statement, so the script is complete
            // on disk before it is made executable.
            std::ofstream(bin() / name) << FAKE;
            ::chmod((bin() / name).c_str(), 0755);
        }
        for (const char* name : {"PATH", "HOME", "DBUS_SESSION_BUS_ADDRESS"}) {
            const char* value = std::getenv(name);
            // The value is copied because the setenv calls below may invalidate getenv's pointer.
            // nullopt marks a variable that was not set, which is different from one set to an
            // empty string.
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        ::setenv("PATH", bin().c_str(), 1);
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
        // Values inherited from the shell that started the tests would otherwise steer the script.
        for (const char* name :
             {"FAKE_RECORD", "FAKE_PIDFILE", "FAKE_SLEEP", "FAKE_OUTPUT", "FAKE_KILL", "FAKE_EXIT"}) {
            ::unsetenv(name);
        }
        // Must be read before the move on the next line, since TearDown returns to it.
        old_cwd_ = fs::current_path();
        fs::current_path(home());
    }
    void TearDown() override {
        // The working folder lies inside root_, so the process leaves it before the tree is
        // deleted.
        fs::current_path(old_cwd_);
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        for (const char* name :
             {"FAKE_RECORD", "FAKE_PIDFILE", "FAKE_SLEEP", "FAKE_OUTPUT", "FAKE_KILL", "FAKE_EXIT"}) {
            ::unsetenv(name);
        }
        // With an error_code a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path bin() const { return root_ / "bin"; }
    fs::path home() const { return root_ / "home"; }
    // Where the script writes its arguments, but only in tests that point FAKE_RECORD here.
    fs::path record() const { return root_ / "args"; }

    fs::path root_;
    fs::path old_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The last field is the parent window: 0x2a00007 is 44040199 in decimal, the form the expected
// --attach arguments use.
Request save_request(std::string name) {
    return {Mode::Save, "Export Preset", {Filter{"Preset", {"preset"}}}, std::move(name), 0x2a00007};
}

// With parent 0 and an empty name, the expected lists have no --attach and no file name. Two
// extensions in one filter show how patterns are joined: "*.preset *.presetbank".
Request open_request() {
    return {Mode::Open, "Import Presets", {Filter{"Preset or library", {"preset", "presetbank"}}}, "", 0};
}

// Whole lists are compared, program name included, so a missing, extra or reordered argument
// fails. The home folder is passed in as a parameter, which is why this test needs no fixture.
TEST(FileChooserProgram, ArgumentsCarryTheTitleFilterNameAndParent) {
    struct Case {
        program::Kind kind;
        Request request;
        std::vector<std::string> expected;
    };
    // Without a name, zenity gets no --filename at all, while kdialog still gets the home folder,
    // because its filter comes after a start path. Zenity is also told to confirm overwriting when
    // saving.
    const std::vector<Case> cases = {
        {program::Kind::Zenity,
         save_request("Warm Pad.preset"),
         {"zenity", "--file-selection", "--title=Export Preset", "--save", "--confirm-overwrite",
          "--filename=/home/me/Warm Pad.preset", "--file-filter=Preset | *.preset", "--attach=44040199"}},
        {program::Kind::Zenity,
         open_request(),
         {"zenity", "--file-selection", "--title=Import Presets",
          "--file-filter=Preset or library | *.preset *.presetbank"}},
        {program::Kind::Kdialog,
         save_request("Warm Pad.preset"),
         {"kdialog", "--title", "Export Preset", "--attach", "44040199", "--getsavefilename",
          "/home/me/Warm Pad.preset", "Preset (*.preset)"}},
        {program::Kind::Kdialog,
         open_request(),
         {"kdialog", "--title", "Import Presets", "--getopenfilename", "/home/me",
          "Preset or library (*.preset *.presetbank)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.front() + " " + c.request.title);
        EXPECT_EQ(program::arguments(c.kind, c.request, "/home/me"), c.expected);
    }
    // Without a home folder a name that starts like an option still reaches kdialog as a path.
    const auto bare = program::arguments(program::Kind::Kdialog, save_request("--help.preset"), "");
    // Stops the test before size() - 2 could wrap around on a shorter list.
    ASSERT_GE(bare.size(), 2u);
    // The filter is the last argument, so the path is the one before it.
    EXPECT_EQ(bare[bare.size() - 2], "./--help.preset");
}

// When the exit status is known it outranks the output: status 5 and a kill both print /tmp/x and
// still count as unavailable. Status 1 means cancelled, while 255, also without output, means the
// dialog could not be shown.
TEST_F(FakeDialogs, TheExitAndOutputDecideTheAnswer) {
    struct Case {
        const char* what;
        const char* output;
        const char* exit;
        bool kill;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"chosen", "/tmp/Warm Pad.preset", "0", false, "chosen: /tmp/Warm Pad.preset"},
        {"cancelled", "", "1", false, "cancelled"},
        {"no display", "", "255", false, "unavailable"},
        {"timed out", "/tmp/x", "5", false, "unavailable"},
        {"killed", "/tmp/x", "0", true, "unavailable"},
    };
    // One Program serves all the cases; each start gives its own pending dialog.
    program::Program zenity(program::Kind::Zenity, "zenity");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("FAKE_OUTPUT", c.output, 1);
        ::setenv("FAKE_EXIT", c.exit, 1);
        // The script tests only whether FAKE_KILL is non-empty, so it has to be cleared for cases
        // that should reach the exit line. In the killed case the output is printed first, then
        // the script ends itself, and the status "0" is never used.
        if (c.kill) {
            ::setenv("FAKE_KILL", "1", 1);
        } else {
            ::unsetenv("FAKE_KILL");
        }
        auto pending = zenity.start(save_request("Warm Pad.preset"));
        ASSERT_NE(pending, nullptr);
        EXPECT_EQ(describe(wait(*pending)), c.expected);
    }
}

// A program that cannot be found is reported by start itself as a null pointer, so there is
// nothing to poll.
TEST_F(FakeDialogs, AProgramNotOnThePathIsUnavailable) {
    program::Program missing(program::Kind::Zenity, "no-such-dialog-program");
    EXPECT_EQ(missing.start(open_request()), nullptr);
}

// Some hosts reap every child themselves; then the pipe's end tells the program is gone.
TEST_F(FakeDialogs, AProgramTheHostReapedIsJudgedByItsOutput) {
    struct sigaction old {};
    struct sigaction ignore {};
    // With SIGCHLD ignored, the kernel discards a child's exit status, so a later wait for it
    // fails with ECHILD. Only the output is left to judge by: a path means chosen, nothing means
    // cancelled.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &old);
    program::Program zenity(program::Kind::Zenity, "zenity");
    ::setenv("FAKE_OUTPUT", "/tmp/Warm Pad.preset", 1);
    auto chosen = zenity.start(open_request());
    ASSERT_NE(chosen, nullptr);
    const std::string first = describe(wait(*chosen));
    ::setenv("FAKE_OUTPUT", "", 1);
    ::setenv("FAKE_EXIT", "1", 1);
    auto cancelled = zenity.start(open_request());
    ASSERT_NE(cancelled, nullptr);
    // Kept as text so that the old signal handling is restored before the results are compared.
    const std::string second = describe(wait(*cancelled));
    ::sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(first, "chosen: /tmp/Warm Pad.preset");
    EXPECT_EQ(second, "cancelled");
}

// Destroying the pending dialog must kill the program and also wait for it, before reset returns.
// The script uses exec for its sleep, so the pid it wrote is still that of the running process.
TEST_F(FakeDialogs, DroppingTheDialogEndsTheProgram) {
    ::setenv("FAKE_PIDFILE", (root_ / "pid").c_str(), 1);
    ::setenv("FAKE_SLEEP", "60", 1);
    program::Program zenity(program::Kind::Zenity, "zenity");
    auto pending = zenity.start(open_request());
    ASSERT_NE(pending, nullptr);
    std::string pid_text;
    // Waits for the newline, not just for some text, so a half-written pid is never parsed. The
    // limit is about 10 seconds; after that stoi throws on empty text and the test fails.
    for (int i = 0; i < 5000 && pid_text.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pid_text = slurp(root_ / "pid");
    }
    const pid_t pid = std::stoi(pid_text);
    EXPECT_EQ(describe(pending->poll()), "not yet");
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    pending.reset();
    // A killed child that nobody has waited for still exists as a zombie, and kill would return 0
    // for it. Getting -1 therefore shows the reaping too.
    EXPECT_EQ(::kill(pid, 0), -1) << "the program was killed and reaped";
}

// The whole service without a session bus: zenity gets the preset name as the user typed
// it, as one argument, and nothing in it runs.
TEST_F(FakeDialogs, AnExportThroughZenityPassesTheNameUntouched) {
    const std::string name = "Pad \"quoted\" 'single'; $(touch x) `touch y`.preset";
    // The script prints this path but never creates the file, so the contents checked below must
    // come from the export itself.
    const fs::path target = home() / "chosen.preset";
    ::setenv("FAKE_RECORD", record().c_str(), 1);
    ::setenv("FAKE_OUTPUT", target.c_str(), 1);
    auto io = velloquine_host_native::preset_io::make_native(0x2a00007, nullptr);
    io->export_file(name, "name = Pad\n");
    ASSERT_TRUE(io->pending());
    std::optional<IoEvent> event;
    // take_event is what moves the export forward here, so it is called until it yields something,
    // for at least 20 seconds.
    for (int i = 0; i < 10000 && !event; ++i) {
        event = io->take_event();
        if (!event) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<IoEvent::Exported>(event->event));
    // The event carries the last part of the path the dialog returned, not the name that was
    // suggested.
    EXPECT_EQ(std::get<IoEvent::Exported>(event->event).file_name, "chosen.preset");
    EXPECT_EQ(slurp(target), "name = Pad\n");
    const std::vector<std::string> args = recorded(record());
    // An exact match on one whole argument shows that quotes, spaces, the semicolon and the
    // backticks were neither split nor altered.
    EXPECT_EQ(std::count(args.begin(), args.end(), "--filename=" + (home() / name).string()), 1) << slurp(record());
    // SetUp made home() the working folder, so a touch that ran there would leave its files in it.
    EXPECT_FALSE(fs::exists(home() / "x"));
    EXPECT_FALSE(fs::exists(home() / "y"));
    EXPECT_FALSE(fs::exists(root_ / "x"));
}

TEST_F(FakeDialogs, WithoutZenityKdialogIsTried) {
    fs::remove(bin() / "zenity");
    ::setenv("FAKE_RECORD", record().c_str(), 1);
    ::setenv("FAKE_EXIT", "1", 1);
    auto io = velloquine_host_native::preset_io::make_native(0, nullptr);
    io->import_file();
    ASSERT_TRUE(io->pending());
    for (int i = 0; i < 10000 && io->pending(); ++i) {
        // A cancelled import ends silently: no poll yields an event, and pending() simply turns
        // false.
        EXPECT_FALSE(io->take_event());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(io->pending());
    const std::vector<std::string> args = recorded(record());
    ASSERT_FALSE(args.empty());
    // kdialog's list starts with --title, whereas zenity's would start with --file-selection, so
    // this tells which one ran.
    EXPECT_EQ(args.front(), "--title");

    // With neither program a request opens nothing.
    fs::remove(bin() / "kdialog");
    auto bare = velloquine_host_native::preset_io::make_native(0, nullptr);
    bare->import_file();
    EXPECT_FALSE(bare->pending());
}

}  // namespace
