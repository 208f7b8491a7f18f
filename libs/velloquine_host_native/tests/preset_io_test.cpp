/*
 * Runs NativePresetIo through its cycle of request, dialog answer and event, with scripted
 * choosers in place of real dialogs and real files in throwaway folders. A test starts an import
 * or export, queues answers in a Script, and calls take_event, which polls the open dialog, does
 * the file work once a path is chosen and hands back the outcome. The Script is shared by the
 * test, the chooser and its dialogs, so a test can steer a dialog it holds no pointer to and count
 * the ones still open. Dropped files take another road: they reach the service through the editor
 * and need no chooser.
 */
#include "velloquine_host_native/preset_io.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "velloquine/editor/presets.hpp"
#include "velloquine_testing/product.hpp"

namespace velloquine_host_native::file_chooser {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// Request; moved to the anonymous namespace below, failures would print raw bytes instead.
void PrintTo(const Request& request, std::ostream* out) {
    *out << (request.mode == Mode::Save ? "save" : "open") << " \"" << request.title << "\" [";
    for (const auto& filter : request.filters) {
        *out << " " << filter.name << ":";
        for (const auto& extension : filter.extensions) *out << " " << extension;
    }
    *out << " ] \"" << request.suggested_name << "\" parent " << request.parent;
}
}  // namespace velloquine_host_native::file_chooser

namespace {

namespace fs = std::filesystem;
namespace answer = velloquine_host_native::file_chooser::answer;
using velloquine::editor::presets::IoEvent;
using velloquine_host_native::file_chooser::Answer;
using velloquine_host_native::file_chooser::FileChooser;
using velloquine_host_native::file_chooser::Filter;
using velloquine_host_native::file_chooser::Mode;
using velloquine_host_native::file_chooser::Pending;
using velloquine_host_native::file_chooser::Request;
using velloquine_host_native::preset_io::exported_name;
using velloquine_host_native::preset_io::NativePresetIo;

// Handed to NativePresetIo once and expected back in each Request, which shows that the parent
// window reaches the chooser unchanged.
constexpr std::uint64_t PARENT = 0x2a00007;

// What a scripted chooser was asked and what its dialogs answer, poll by poll.
struct Script {
    // When false, start() returns null, which is how a chooser says that it can show no dialog at
    // all. An Unavailable answer is the later case, where a dialog had opened first.
    bool available = true;
    std::vector<Request> started;
    std::deque<Answer> answers;  // one per poll; NotYet once they run out
    int open = 0;                // dialogs not yet dropped
};

// Counts itself in and out of Script::open through its constructor and destructor, so the count
// shows whether NativePresetIo has let go of a dialog, not merely whether it stopped polling it.
class ScriptedPending final : public Pending {
public:
    explicit ScriptedPending(std::shared_ptr<Script> script) : script_(std::move(script)) { ++script_->open; }
    ~ScriptedPending() override { --script_->open; }
    Answer poll() override {
        // An empty queue means the user is still choosing, so a test that queues nothing keeps the
        // dialog open for as long as it likes.
        if (script_->answers.empty()) return answer::NotYet{};
        // Copied out before the pop, which destroys the front element.
        Answer next = script_->answers.front();
        script_->answers.pop_front();
        return next;
    }

private:
    std::shared_ptr<Script> script_;
};

class ScriptedChooser final : public FileChooser {
public:
    explicit ScriptedChooser(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    std::unique_ptr<Pending> start(const Request& request) override {
        // Recorded before the availability check, so a chooser that refuses still shows that it
        // was asked. The test of unavailable choosers counts on this to prove that a refusing one
        // is not asked twice.
        script_->started.push_back(request);
        if (!script_->available) return nullptr;
        return std::make_unique<ScriptedPending>(script_);
    }

private:
    std::shared_ptr<Script> script_;
};

// A NativePresetIo over scripted choosers, tried in the order given.
struct Rig {
    std::vector<std::shared_ptr<Script>> scripts;
    std::unique_ptr<NativePresetIo> io;

    // The service owns the choosers, while the rig keeps its own share of each script. That is why
    // a script can still be read after the service has been destroyed.
    explicit Rig(std::size_t choosers = 1) {
        std::vector<std::unique_ptr<FileChooser>> list;
        for (std::size_t i = 0; i < choosers; ++i) {
            scripts.push_back(std::make_shared<Script>());
            list.push_back(std::make_unique<ScriptedChooser>(scripts.back()));
        }
        // The list order is the order of preference, so script(0) belongs to the chooser asked
        // first.
        io = std::make_unique<NativePresetIo>(std::move(list), PARENT);
    }
    Script& script(std::size_t i = 0) { return *scripts[i]; }
};

// Owns one folder on disk and removes it with everything inside. Copying is deleted because two
// owners would both remove the same folder, the first while the second still used it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "preset-io-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a string it may change. On
        // failure path_ stays empty, and the destructor then removes nothing.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        // With an error code remove_all reports failure instead of throwing, which in a destructor
        // would end the process.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Truncates what was there. The stream closes on return, so the bytes are with the system before
// the code under test opens the file.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names beginning with a dot are included, so a leftover temporary file shows up in a comparison.
// Directory order is unspecified, hence the sort.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The event as "kind: text", so a failure shows what came instead.
std::string describe(const std::optional<IoEvent>& event) {
    // "none" covers a dialog still open as well as a cancelled one; the tests call pending() to
    // tell the two apart.
    if (!event) return "none";
    if (const auto* imported = std::get_if<IoEvent::Imported>(&event->event)) return "imported: " + imported->text;
    if (const auto* exported = std::get_if<IoEvent::Exported>(&event->event)) return "exported: " + exported->file_name;
    return "message: " + std::get<IoEvent::Message>(event->event).text;
}

TEST(NativePresetIo, OffersTheDialogThatFitsTheRequest) {
    struct Case {
        const char* suggested;  // null for an import
        Request expected;
    };
    // The suggested name picks the filter and the title: one ending in presetbank gets the library
    // dialog, while "Warm Pad", with no extension, gets the same single-preset dialog as "Warm
    // Pad.preset". The name itself is passed on as given.
    const std::vector<Case> cases = {
        {"User presets.presetbank",
         {Mode::Save,
          "Export User Presets",
          {Filter{"Preset library", {"presetbank"}}},
          "User presets.presetbank",
          PARENT}},
        {"Warm Pad.preset", {Mode::Save, "Export Preset", {Filter{"Preset", {"preset"}}}, "Warm Pad.preset", PARENT}},
        {"Warm Pad", {Mode::Save, "Export Preset", {Filter{"Preset", {"preset"}}}, "Warm Pad", PARENT}},
        {nullptr, {Mode::Open, "Import Presets", {Filter{"Preset or library", {"preset", "presetbank"}}}, "", PARENT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested ? c.suggested : "import");
        // A new rig for each case, because the dialog of the case before would still be open and
        // the next request would be dropped.
        Rig rig;
        if (c.suggested) {
            rig.io->export_file(c.suggested, "text");
        } else {
            rig.io->import_file();
        }
        ASSERT_EQ(rig.script().started.size(), 1u);
        EXPECT_EQ(rig.script().started[0], c.expected);
        EXPECT_TRUE(rig.io->pending());
    }
}

TEST(NativePresetIo, OneDialogAtATimeAndACancelForgetsIt) {
    Rig rig;
    rig.io->import_file();
    rig.io->import_file();
    rig.io->export_file("Warm Pad.preset", "text");
    EXPECT_EQ(rig.script().started.size(), 1u) << "a request while a dialog is open is dropped";
    // No answer is queued yet, so this poll gets NotYet and must leave the dialog in place.
    EXPECT_EQ(describe(rig.io->take_event()), "none");
    EXPECT_TRUE(rig.io->pending());

    rig.script().answers.push_back(answer::Cancelled{});
    EXPECT_EQ(describe(rig.io->take_event()), "none");
    EXPECT_FALSE(rig.io->pending());
    EXPECT_EQ(rig.script().open, 0);
    // Asking again after the cancel must neither poll the dropped dialog nor bring up an event
    // late.
    EXPECT_EQ(describe(rig.io->take_event()), "none");

    // The slot is free again, so this request reaches the chooser as its second; the two dropped
    // above were not kept for later.
    rig.io->import_file();
    EXPECT_EQ(rig.script().started.size(), 2u);
    EXPECT_TRUE(rig.io->pending());
}

TEST(NativePresetIo, OutcomesComeOutInTheOrderTheyHappened) {
    TempDir dir;
    put(dir.path() / "in.preset", "name = A\n");
    Rig rig;
    rig.io->import_file();
    // Each take_event polls once: the first call uses up NotYet and gives nothing, the second gets
    // the path and reads the file in the same call.
    rig.script().answers = {answer::NotYet{}, answer::Chosen{(dir.path() / "in.preset").string()}};
    EXPECT_EQ(describe(rig.io->take_event()), "none");
    EXPECT_EQ(describe(rig.io->take_event()), "imported: name = A\n");

    rig.io->export_file("B.preset", "name = B\n");
    rig.script().answers = {answer::Chosen{(dir.path() / "B.preset").string()}};
    rig.io->import_file();  // dropped: the export's dialog is still open
    EXPECT_EQ(describe(rig.io->take_event()), "exported: B.preset");
    EXPECT_EQ(describe(rig.io->take_event()), "none");
    EXPECT_EQ(slurp(dir.path() / "B.preset"), "name = B\n");
    // One start for the first import and one for the export. The import asked for during the
    // export was not queued behind it.
    EXPECT_EQ(rig.script().started.size(), 2u);
}

TEST(NativePresetIo, ExportReplacesTheFileAndLeavesNothingElse) {
    TempDir dir;
    const fs::path target = dir.path() / "Warm Pad.preset";
    // The old text is longer than the new one, so an overwrite that did not truncate would leave a
    // tail behind and fail the comparison.
    put(target, "old text that is longer than the new one\n");
    ::chmod(target.c_str(), 0640);
    Rig rig;
    rig.io->export_file("Warm Pad.preset", "new\n");
    rig.script().answers = {answer::Chosen{target.string()}};
    EXPECT_EQ(describe(rig.io->take_event()), "exported: Warm Pad.preset");
    EXPECT_EQ(slurp(target), "new\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"Warm Pad.preset"});
    // 0640, the mode set on the old file. A replacement made as a new file would have its own mode
    // unless the old one were carried over.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A link chosen as the target stays a link: the file it points at gets the new text.
TEST(NativePresetIo, ExportOverALinkWritesTheFileItPointsAt) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const fs::path file = dir.path() / "real" / "Warm Pad.preset";
    const fs::path link = dir.path() / "Warm Pad.preset";
    put(file, "old\n");
    // The link and its target lie in different folders, so a temporary file left beside the target
    // would show in the listing of "real".
    fs::create_symlink(file, link);
    Rig rig;
    rig.io->export_file("Warm Pad.preset", "new\n");
    rig.script().answers = {answer::Chosen{link.string()}};
    EXPECT_EQ(describe(rig.io->take_event()), "exported: Warm Pad.preset");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(file), "new\n");
    EXPECT_EQ(entries(dir.path() / "real"), std::vector<std::string>{"Warm Pad.preset"});
}

// A shared folder that takes no new files but lets its files be rewritten. Run as root the
// temporary file is allowed and the ordinary path runs; either way the export must land.
TEST(NativePresetIo, AFolderRefusingNewFilesGetsTheTargetWrittenInPlace) {
    TempDir dir;
    const fs::path folder = dir.path() / "shared";
    fs::create_directory(folder);
    // Creating or renaming a file needs write permission on the folder, while rewriting one needs
    // it only on the file. Mode 0555 on the folder and 0666 on the target therefore leave writing
    // in place as the one way through.
    const fs::path target = folder / "Warm Pad.preset";
    put(target, "old\n");
    ::chmod(target.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    Rig rig;
    rig.io->export_file("Warm Pad.preset", "new\n");
    rig.script().answers = {answer::Chosen{target.string()}};
    EXPECT_EQ(describe(rig.io->take_event()), "exported: Warm Pad.preset");
    EXPECT_EQ(slurp(target), "new\n");
    // The checks up to here are EXPECTs, so a failure still reaches the chmod below. Without it
    // the folder would stay read-only, and TempDir could not delete the file inside.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"Warm Pad.preset"});
    ::chmod(folder.c_str(), 0755);
}

TEST(NativePresetIo, ReportsWhatWentWrongWithTheChosenFile) {
    TempDir dir;
    // The bytes FF and FE occur nowhere in valid UTF-8.
    std::string bad = "name = \xFF\xFE\n";
    put(dir.path() / "bad.preset", bad);
    {
        // The block closes the stream before any import runs, so the file has its full size by
        // then. 65 writes of 1,048,576 bytes make 68,157,440.
        std::ofstream big(dir.path() / "big.presetbank", std::ios::binary);
        const std::string mib(std::size_t{1} << 20, 'a');
        for (int i = 0; i < 65; ++i) big << mib;
    }
    struct Case {
        const char* what;
        // The underscore is there because export is a C++ keyword.
        bool export_;
        fs::path path;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"export into a missing folder", true, dir.path() / "missing" / "Warm Pad.preset",
         "message: Couldn't export: No such file or directory"},
        {"import of a missing file", false, dir.path() / "gone.preset",
         "message: Couldn't import: No such file or directory"},
        {"import of bad UTF-8", false, dir.path() / "bad.preset", "message: Couldn't import: not UTF-8 text"},
        {"import of 65 MiB", false, dir.path() / "big.presetbank", "message: Couldn't import: too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        if (c.export_) {
            rig.io->export_file("Warm Pad.preset", "text");
        } else {
            rig.io->import_file();
        }
        rig.script().answers = {answer::Chosen{c.path.string()}};
        EXPECT_EQ(describe(rig.io->take_event()), c.expected);
        // A failure ends the request just as a success does; the dialog is not kept for another
        // try.
        EXPECT_FALSE(rig.io->pending());
    }
    // The failed export must not have made the folder it was pointed at.
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A drop of files on the editor: the service reads each, and the status line says why one
// could not be imported.
TEST(NativePresetIo, DroppedFilesAreReadHereAndRefusalsSayWhy) {
    TempDir dir;
    fs::create_directory(dir.path() / "x.preset");
    const std::string big = (dir.path() / "big.preset").string();
    put(big, "");
    // 67,108,865 bytes, one more than 64 MiB, so this is the smallest size that has to be refused.
    fs::resize_file(big, (std::uintmax_t{64} << 20) + 1);  // sparse: nothing is written
    const std::string fifo = (dir.path() / "pipe.preset").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // opening it for reading must not wait
    const auto file = [&](const std::string& name, const std::string& bytes) {
        put(dir.path() / name, bytes);
        return (dir.path() / name).string();
    };
    const std::string good = file("ok.preset", "# velloquine preset\nformat = 1\nname = Ok\n");
    const std::string gone = (dir.path() / "gone.preset").string();
    // taken says whether the drop was accepted at all, which depends on the file names:
    // "notes.txt" is turned away and leaves the status unset, while a missing "gone.preset" is
    // accepted and then reported. With a good file followed by a bad one, the failure is what the
    // status line shows.
    const struct {
        const char* what;
        std::vector<std::string> paths;
        bool taken;
        std::optional<std::string> status;
    } cases[] = {
        {"an unimportable name", {file("notes.txt", "hello")}, false, std::nullopt},
        {"a good file", {good}, true, "Imported \u201COk\u201D"},
        {"a folder", {(dir.path() / "x.preset").string()}, true, "Couldn't import: Is a directory"},
        {"a missing file", {gone}, true, "Couldn't import: No such file or directory"},
        {"not UTF-8",
         {file("latin.preset", "# velloquine preset\nname = Caf\xE9\n")},
         true,
         "Couldn't import: not UTF-8 text"},
        {"too large", {big}, true, "Couldn't import: too large"},
        {"a pipe", {fifo}, true, "Couldn't import: not a regular file"},
        {"a good file then a bad one", {good, gone}, true, "Couldn't import: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velloquine_testing::Product product;
        auto& state = product.state();
        // No choosers are needed, since a drop already brings its paths and opens no dialog.
        state.set_preset_io(std::make_shared<NativePresetIo>(std::vector<std::unique_ptr<FileChooser>>{}, PARENT));
        EXPECT_EQ(velloquine::editor::presets::import_drop_files(state, c.paths), c.taken);
        EXPECT_EQ(state.status, c.status);
    }
}

// The write is cut short by a file size limit, set in a child so the test process keeps
// its own; the old file must survive whole and no temporary file may stay behind.
TEST(NativePresetIo, AnExportCutShortKeepsTheOldFile) {
    TempDir dir;
    const fs::path target = dir.path() / "User presets.presetbank";
    const std::string old_text = "the library as it was\n";
    put(target, old_text);
    int report[2];
    // The child's expectations would be lost with its process, so it sends the event text through
    // this pipe and the parent does the checking.
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child. The export is 65,536 bytes against a limit of 4,096, so it breaks off partway.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Rig rig;
        rig.io->export_file("User presets.presetbank", std::string(1 << 16, 'x'));
        rig.script().answers = {answer::Chosen{target.string()}};
        const std::string got = describe(rig.io->take_event());
        // The size limit applies to files and not to pipes. Leaving by _exit keeps the child from
        // returning into the test runner and from running its copy of TempDir's destructor, which
        // would delete the folder the parent is about to inspect.
        const ssize_t written = ::write(report[1], got.data(), got.size());
        ::_exit(written == static_cast<ssize_t>(got.size()) ? 0 : 1);
    }
    ::close(report[1]);
    // The parent has closed its own write end by now; while it held that open, read would never
    // report the end of the data and the loop below would hang.
    std::string got;
    char chunk[256];
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked before the text, so a child that crashed or wrote only part of its report is not
    // mistaken for a wrong message.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, "message: Couldn't export: File too large");
    EXPECT_EQ(slurp(target), old_text);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"User presets.presetbank"});
}

TEST(NativePresetIo, NamesTheExportedFileByItsLastComponent) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // A path without a usable last component comes back whole: "/", a trailing slash, "." and
    // "..". Bytes that are not UTF-8 become U+FFFD, written here as EF BF BD, because the name is
    // shown as text.
    const std::vector<Case> cases = {
        {"/home/someone/Warm Pad.preset", "Warm Pad.preset"},
        {"Warm Pad.preset", "Warm Pad.preset"},
        {"/tmp/Warm\xFFPad.preset", "Warm\xEF\xBF\xBDPad.preset"},
        {"/tmp/\xE2\x82.preset", "\xEF\xBF\xBD.preset"},  // a cut-off sequence is one U+FFFD
        {"/", "/"},
        {"/home/someone/..", "/home/someone/.."},
        {"/home/someone/.", "/home/someone/."},
        {"/home/some\xFFone/", "/home/some\xEF\xBF\xBDone/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(exported_name(c.path), c.expected);
    }
}

TEST(NativePresetIo, AnUnavailableChooserHandsTheSameRequestOn) {
    // The first cannot show a dialog at all; the second stops answering after it opened.
    Rig rig(3);
    // Has to be set before the request, since start() looks at it straight away. The export_file
    // call then goes on to the second chooser by itself, with no take_event in between.
    rig.script(0).available = false;
    rig.io->export_file("Warm Pad.preset", "text");
    ASSERT_EQ(rig.script(1).started.size(), 1u);
    rig.script(1).answers = {answer::NotYet{}, answer::Unavailable{}};
    EXPECT_EQ(describe(rig.io->take_event()), "none");
    EXPECT_TRUE(rig.script(2).started.empty());
    // This one call meets Unavailable, drops the second dialog and starts the third, yet reports
    // nothing: to the user the request is still going on.
    EXPECT_EQ(describe(rig.io->take_event()), "none");
    ASSERT_EQ(rig.script(2).started.size(), 1u);
    EXPECT_EQ(rig.script(2).started[0], rig.script(1).started[0]);
    EXPECT_EQ(rig.script(1).open, 0);
    EXPECT_TRUE(rig.io->pending());

    // Both stay skipped for later requests.
    rig.script(2).answers = {answer::Cancelled{}};
    EXPECT_EQ(describe(rig.io->take_event()), "none");
    rig.io->import_file();
    // Still one each: the first two choosers were not asked again for the import, and the third
    // took it directly.
    EXPECT_EQ(rig.script(0).started.size(), 1u);
    EXPECT_EQ(rig.script(1).started.size(), 1u);
    EXPECT_EQ(rig.script(2).started.size(), 2u);

    // With none left a request opens nothing and reports nothing.
    rig.script(2).answers = {answer::Unavailable{}};
    EXPECT_EQ(describe(rig.io->take_event()), "none");
    EXPECT_FALSE(rig.io->pending());
    rig.io->import_file();
    EXPECT_FALSE(rig.io->pending());
    EXPECT_EQ(rig.script(2).started.size(), 2u);
}

TEST(NativePresetIo, DroppingItClosesTheOpenDialog) {
    Rig rig;
    rig.io->import_file();
    EXPECT_EQ(rig.script().open, 1);
    // Nobody answered the dialog, so the count can only fall because the service destroys its
    // pending dialog along with itself.
    rig.io.reset();
    EXPECT_EQ(rig.script().open, 0);
}

}  // namespace
