/*
 * Checks DirStore, which keeps presets as files in one level of folders under a root, against a
 * real file system. Most tests build a scratch folder by hand or through the store, run
 * operations, and compare the returned text and the files on disk with what is expected; where
 * nothing may change, a snapshot taken before is compared with one taken after. Other tests run
 * several threads on separate stores that share only the disk, or go through the editor and the
 * library import. The last one covers how the default folder follows from the environment.
 */
#include "velloquine_host_native/presets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "velloquine/browser.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/library.hpp"
#include "velloquine_testing/preset_read.hpp"
#include "velloquine_testing/product.hpp"

namespace velloquine::presets {
// Readable failures: a folder with its names.
void PrintTo(const Folder& folder, std::ostream* out) {
    *out << (folder.folder ? "\"" + *folder.folder + "\"" : std::string("(root)")) << " {";
    for (const auto& name : folder.names) *out << " \"" << name << "\"";
    *out << " }";
}
}  // namespace velloquine::presets

namespace {

namespace fs = std::filesystem;
using velloquine::presets::Created;
using velloquine::presets::valid_folder_name;
using velloquine::presets::valid_name;
using velloquine_host_native::presets::DirStore;
using velloquine_host_native::presets::Folder;
using velloquine_host_native::presets::preset_folder;
using velloquine_host_native::presets::PresetPath;
using velloquine_testing::found;

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string slurp(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, so a comparison with real text fails
    // rather than throws.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry under a folder with its kind, mode and contents (or link target).
std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> out;
    // The iterator does not follow links to folders by default, so a link is recorded as a link
    // and what lies behind it is not listed a second time.
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        // lstat describes a link itself; stat would describe its target and hide that a link had
        // been replaced by a file.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        std::ostringstream entry;
        // The inode number is part of the entry, so a file deleted and written again with the same
        // text usually shows as a change. Mode and inode both come out in octal, which does not
        // matter for a comparison.
        entry << std::oct << st.st_mode << ' ' << st.st_ino << ' ';
        if (S_ISLNK(st.st_mode)) {
            entry << "-> " << fs::read_symlink(p).string();
        } else if (S_ISREG(st.st_mode)) {
            entry << slurp(p);
        }
        out[fs::relative(p, top).string()] = entry.str();
    }
    return out;
}

// The store's temporary files begin with a dot, so an empty result after a write means that none
// was left behind.
std::vector<std::string> hidden_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.') out.push_back(name);
    }
    return out;
}

// Turns success into text too, so one comparison covers both outcomes and a failure prints the
// message that came instead.
std::string message(const base::result::Status& status) { return status ? "(ok)" : status.message(); }

// A scratch folder with the store's root inside it, and a file beside the root that
// nothing may touch.
class DirStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dirstore-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        // Only named here, not created: each test starts with a root that does not exist yet, and
        // the store has to cope with that.
        root = scratch / "Presets";
        put(scratch / "sentinel.preset", "outside the root\n");
    }
    // remove_all throws when it may not delete something, so a test that takes permissions away
    // has to give them back before it ends.
    void TearDown() override { fs::remove_all(scratch); }

    fs::path scratch;
    fs::path root;
};

TEST_F(DirStoreTest, TreeListsOnlyWhatOperationsCanReach) {
    DirStore store(root);
    // Nothing exists yet: an empty root, and listing creates nothing.
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}}}));
    // With no root at all a preset counts as missing, not as unreadable.
    EXPECT_EQ(found(store.read({std::nullopt, "Bass"})), "(none)");
    EXPECT_FALSE(fs::exists(root));

    fs::create_directories(root);
    // Three of these are listed: "Bass", "Ünder" and "a.b", which loses only its last extension.
    // The others drop out for an extension in capitals, a leading dot or space, another file type,
    // or bytes that are not UTF-8.
    for (const char* name : {"Bass.preset", "bass.PRESET", ".hidden.preset", "notes.txt", ".Bass.preset.tmp",
                             " Deep.preset", "\xff.preset", "Soft\xe2\x82.preset", "Ünder.preset", "a.b.preset"}) {
        put(root / name, "text of " + std::string(name));
    }
    // A link counts as a preset when it leads to a file inside the root, so "Linked" is listed and
    // "Dangling" is not.
    fs::create_symlink("Bass.preset", root / "Linked.preset");
    fs::create_symlink("missing.preset", root / "Dangling.preset");
    // The kind of entry decides and not its name: this directory is listed as a folder called
    // "Folder.preset", and not as a preset called "Folder".
    fs::create_directory(root / "Folder.preset");
    // Keys, Leads and keys2 are listed. The others have names the store would refuse in an
    // operation, so listing them would offer folders nobody could open.
    for (const char* folder : {"Keys", ".git", "Uncategorised", " Pads", "bad\xff", "Leads", "keys2"}) {
        fs::create_directory(root / folder);
    }
    put(root / "Keys" / "Soft.preset", "soft");
    put(root / "Keys" / "notes.txt", "");
    put(root / "keys2" / "Z.preset", "z");
    put(root / "keys2" / "a.preset", "a");
    fs::create_directory(scratch / "elsewhere");
    fs::create_directory_symlink(scratch / "elsewhere", root / "Outside");
    // Even a link to a folder inside the root is left out; otherwise the presets in Keys would
    // appear twice.
    fs::create_directory_symlink(root / "Keys", root / "Keys link");

    // The root comes first, then the folders, and both folders and names are ordered without
    // regard to letter case: "a" stands before "Z" and "keys2" before "Leads". Empty folders are
    // kept.
    EXPECT_EQ(store.tree(), (std::vector<Folder>{
                                {std::nullopt, {"a.b", "Bass", "Linked", "Ünder"}},
                                {std::string("Folder.preset"), {}},
                                {std::string("Keys"), {"Soft"}},
                                {std::string("keys2"), {"a", "Z"}},
                                {std::string("Leads"), {}},
                            }));
    EXPECT_EQ(found(store.read({std::nullopt, "Bass"})), "text of Bass.preset");
    EXPECT_EQ(found(store.read({std::nullopt, "Linked"})), "text of Bass.preset");
    EXPECT_EQ(found(store.read({std::string("Keys"), "Soft"})), "soft");

    // Text that is not UTF-8, and things that are not files, cannot be read and say why; a
    // preset that is not there reads as none.
    put(root / "Broken.preset", "name = \xc3\x28\n");
    // A plain open of a pipe for reading waits for a writer, so this read would hang if the store
    // did not guard against it.
    ASSERT_EQ(::mkfifo((root / "Pipe.preset").c_str(), 0644), 0);
    EXPECT_EQ(found(store.read({std::nullopt, "Broken"})), "(fails) not UTF-8 text");
    EXPECT_EQ(found(store.read({std::nullopt, "Pipe"})), "(fails) not a regular file");
    EXPECT_EQ(found(store.read({std::nullopt, "Folder"})), "(fails) Is a directory");
    EXPECT_EQ(found(store.read({std::nullopt, "Missing"})), "(none)");
    // "Broken" is listed although it cannot be read, since listing goes by the kind of file and
    // not by its contents. The pipe is not a regular file and stays out.
    EXPECT_EQ(store.tree()[0].names, (std::vector<std::string>{"a.b", "Bass", "Broken", "Linked", "Ünder"}));
}

TEST_F(DirStoreTest, WritesAreWholeAndLeaveNoTemporaryFile) {
    DirStore store(root);
    // Mixed line endings, trailing spaces and a cut-off UTF-8 sequence: a write stores the bytes
    // exactly as given and leaves it to the read to judge them.
    const std::string text = "# velloquine preset\r\nname = Lead 1\n\n  trailing  \n\xe2\x82";
    // Spaces around both names are trimmed before they become file names, and the missing folder
    // is made on the way.
    ASSERT_EQ(message(store.write({std::string(" Leads "), " Lead 1"}, text)), "(ok)");
    EXPECT_EQ(slurp(root / "Leads" / "Lead 1.preset"), text);
    EXPECT_TRUE(hidden_files(root / "Leads").empty());
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}}, {std::string("Leads"), {"Lead 1"}}}));

    struct stat st {};
    ASSERT_EQ(::stat((root / "Leads" / "Lead 1.preset").c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A preset gets the mode of any newly created file, 0644 under a mask of 022, and not the
    // private mode that temporary files often carry.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // A second write replaces the text whole.
    ASSERT_EQ(message(store.write({std::string("Leads"), "Lead 1"}, "short\n")), "(ok)");
    EXPECT_EQ(found(store.read({std::string("Leads"), "Lead 1"})), "short\n");

    // A link planted under the preset's name is replaced, never written through.
    fs::create_symlink(scratch / "sentinel.preset", root / "Planted.preset");
    ASSERT_EQ(message(store.write({std::nullopt, "Planted"}, "mine\n")), "(ok)");
    EXPECT_EQ(slurp(scratch / "sentinel.preset"), "outside the root\n");
    EXPECT_FALSE(fs::is_symlink(root / "Planted.preset"));

    // A failed write leaves the old entry and no temporary file.
    fs::create_directory(root / "Taken.preset");
    put(root / "Taken.preset" / "inside", "kept");
    const auto refused = store.write({std::nullopt, "Taken"}, "x");
    ASSERT_FALSE(refused);
    // rfind with position 0 tests for a prefix: the message has to begin with the full path of the
    // preset.
    EXPECT_EQ(refused.message().rfind((root / "Taken.preset").string() + ": ", 0), 0u) << refused.message();
    EXPECT_EQ(slurp(root / "Taken.preset" / "inside"), "kept");
    EXPECT_TRUE(hidden_files(root).empty());

    // A name too long for a file: refused with the system's text, nothing left behind.
    const std::string long_name(300, 'x');
    const auto too_long = store.write({std::nullopt, long_name}, "x");
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.message().find("File name too long"), std::string::npos) << too_long.message();
    EXPECT_TRUE(hidden_files(root).empty());
    // A long name in characters of several bytes still gets a temporary file.
    std::string wide;
    for (int i = 0; i < 80; ++i) wide += "\xe6\xa3\xae";  // 240 bytes
    // With ".preset" the name takes 247 bytes, which still fits in 255. A temporary name made by
    // adding a dot and a longer suffix to the whole of it would not, so the store has to shorten
    // it for that.
    EXPECT_EQ(message(store.write({std::nullopt, wide}, "x")), "(ok)");
    EXPECT_TRUE(hidden_files(root).empty());
}

TEST_F(DirStoreTest, RenamesMovesAndFolders) {
    DirStore store(root);
    ASSERT_TRUE(store.write({std::string("Pads"), "pad"}, "pad text"));
    ASSERT_TRUE(store.write({std::string("Pads"), "Warm"}, "warm text"));
    ASSERT_TRUE(store.add_folder("Keys"));
    ASSERT_TRUE(store.write({std::string("Keys"), "Soft"}, "soft text"));

    // The operations are wrapped in functions so that none runs before the snapshot below is
    // taken.
    const struct {
        const char* what;
        std::function<base::result::Status()> run;
        std::string expected;
    } cases[] = {
        {"rename to its own name",
         [&] {
             return store.rename({std::string("Pads"), "Warm"}, " Warm ");
         },
         "(ok)"},
        {"rename onto another",
         [&] {
             return store.rename({std::string("Pads"), "Warm"}, "pad");
         },
         "a preset called \u201CPads/pad\u201D already exists"},
        {"rename a missing one",
         [&] {
             return store.rename({std::string("Leads"), "Lead 1"}, "Lead 2");
         },
         "no preset \u201CLeads/Lead 1\u201D"},
        {"remove a missing one",
         [&] {
             return store.remove({std::string("Leads"), "Lead 1"});
         },
         "no preset \u201CLeads/Lead 1\u201D"},
        {"move to a missing folder",
         [&] {
             return store.move_to({std::string("Pads"), "Warm"}, "Nowhere");
         },
         "no folder \u201CNowhere\u201D"},
        {"move onto a preset",
         [&] {
             return store.move_to({std::string("Keys"), "Soft"}, "Keys");
         },
         "(ok)"},
        {"rename a folder to itself", [&] { return store.rename_folder("Keys", "Keys"); }, "(ok)"},
        {"rename a folder onto another", [&] { return store.rename_folder("Pads", " Keys"); },
         "a folder called \u201CKeys\u201D already exists"},
        {"rename a missing folder", [&] { return store.rename_folder("Leads", "Keys"); },
         "no folder \u201CLeads\u201D"},
        {"add a folder twice", [&] { return store.add_folder("Keys "); },
         "a folder called \u201CKeys\u201D already exists"},
        {"remove a missing folder", [&] { return store.remove_folder("Leads"); }, "no folder \u201CLeads\u201D"},
    };
    const auto before = snapshot(scratch);
    // Every row has to leave the disk as it was, including those that answer "(ok)". Those rename
    // a preset or folder to its own name or move a preset to the folder it is already in, which
    // succeeds without doing anything.
    for (const auto& c : cases) EXPECT_EQ(message(c.run()), c.expected) << c.what;
    EXPECT_EQ(snapshot(scratch), before);

    // An empty folder in the way is not replaced either.
    fs::create_directory(root / "Empty");
    EXPECT_EQ(message(store.rename_folder("Pads", "Empty")), "a folder called \u201CEmpty\u201D already exists");
    // A file where the folder would go.
    put(root / "Notes", "");
    EXPECT_EQ(message(store.add_folder("Notes")), "a folder called \u201CNotes\u201D already exists");
    EXPECT_EQ(message(store.remove_folder("Notes")), "\u201CNotes\u201D is not a folder");

    // The preset called Warm goes from Pads to the root, on to Keys, and becomes Hot there. Its
    // text is read back at the end, so a step that lost or mixed up contents would show.
    EXPECT_EQ(message(store.move_to({std::string("Pads"), "Warm"}, std::nullopt)), "(ok)");
    EXPECT_EQ(message(store.move_to({std::nullopt, "Warm"}, "Keys")), "(ok)");
    EXPECT_EQ(message(store.rename({std::string("Keys"), "Warm"}, "Hot")), "(ok)");
    EXPECT_EQ(message(store.rename_folder("Pads", "PADS")), "(ok)");
    EXPECT_EQ(message(store.rename_folder("Empty", "Sketches")), "(ok)");
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}},
                                                 {std::string("Keys"), {"Hot", "Soft"}},
                                                 {std::string("PADS"), {"pad"}},
                                                 {std::string("Sketches"), {}}}));
    EXPECT_EQ(found(store.read({std::string("Keys"), "Hot"})), "warm text");
    EXPECT_EQ(message(store.remove({std::string("Keys"), "Hot"})), "(ok)");
    EXPECT_FALSE(fs::exists(root / "Keys" / "Hot.preset"));
    // The store picks the name itself and returns it, so that the caller knows which folder was
    // made.
    EXPECT_EQ(store.create_folder().value(), "New Folder");
    EXPECT_TRUE(fs::is_directory(root / "New Folder"));
}

TEST_F(DirStoreTest, ALetterCaseChangeNeverReplacesAnotherPreset) {
    DirStore store(root);
    ASSERT_TRUE(store.write({std::nullopt, "pad"}, "lower"));
    // Where letter case does not count, "Pad" already seems to exist because it is the same file
    // as "pad"; the store must not take that for a clash.
    ASSERT_EQ(message(store.rename({std::nullopt, "pad"}, "Pad")), "(ok)");
    EXPECT_EQ(store.tree()[0].names, std::vector<std::string>{"Pad"});
    EXPECT_EQ(found(store.read({std::nullopt, "Pad"})), "lower");

    // Here the two spellings are different presets, which needs a file system that tells letter
    // case apart. The rename must then be refused, as it would destroy the text of the other one.
    ASSERT_TRUE(store.write({std::nullopt, "keys"}, "small"));
    ASSERT_TRUE(store.write({std::nullopt, "Keys"}, "capital"));
    const auto before = snapshot(scratch);
    EXPECT_EQ(message(store.rename({std::nullopt, "keys"}, "Keys")), "a preset called \u201CKeys\u201D already exists");
    EXPECT_EQ(snapshot(scratch), before);

    ASSERT_TRUE(store.add_folder("bass"));
    ASSERT_TRUE(store.add_folder("Bass"));
    EXPECT_EQ(message(store.rename_folder("bass", "BASS")), "(ok)");
    // Folders follow the same rule: "BASS" was free and could be taken, while "Bass" is a
    // different folder that is already there.
    EXPECT_EQ(message(store.rename_folder("BASS", "Bass")), "a folder called \u201CBass\u201D already exists");
    EXPECT_TRUE(fs::is_directory(root / "BASS"));
}

TEST_F(DirStoreTest, FoldersOutsideTheRootAndForeignFilesAreLeftAlone) {
    DirStore store(root);
    ASSERT_TRUE(store.write({std::string("Keys"), "Soft"}, "soft"));
    fs::create_directory(scratch / "elsewhere");
    put(scratch / "elsewhere" / "Victim.preset", "theirs");
    // A link inside the root that leads to somebody else's folder. Each operation below would
    // reach the files behind it if the store followed the link.
    fs::create_directory_symlink(scratch / "elsewhere", root / "Out");

    EXPECT_EQ(message(store.remove_folder("Out")), "\u201COut\u201D is not a folder");
    EXPECT_EQ(message(store.move_to({std::string("Keys"), "Soft"}, "Out")), "\u201COut\u201D is not a folder");
    EXPECT_EQ(message(store.rename_folder("Out", "In")), "\u201COut\u201D is not a folder");
    // The message gives the path as it was passed in but the root in canonical form, so the two
    // may look different when the temporary folder itself is reached through a link.
    EXPECT_EQ(message(store.ensure_within(scratch / "elsewhere")),
              (scratch / "elsewhere").string() + " is outside the preset folder " + fs::canonical(root).string());
    EXPECT_EQ(message(store.ensure_within(root / "Missing")),
              (root / "Missing").string() + ": No such file or directory");
    // The path is resolved before it is compared: Keys/.. is the root, and the root counts as
    // inside itself.
    EXPECT_EQ(message(store.ensure_within(root / "Keys" / "..")), "(ok)");
    EXPECT_EQ(slurp(scratch / "elsewhere" / "Victim.preset"), "theirs");

    // A folder holding anything but presets is kept whole.
    put(root / "Keys" / "notes.txt", "mine");
    // The folder holds one preset and one other file. The snapshot proves that the check comes
    // before any deletion, so the preset is not lost halfway.
    auto before = snapshot(scratch);
    EXPECT_EQ(message(store.remove_folder("Keys")),
              "\u201CKeys\u201D holds files that are not presets; nothing was deleted");
    EXPECT_EQ(snapshot(scratch), before);
    fs::remove(root / "Keys" / "notes.txt");
    // A subfolder counts as foreign too, even an empty one.
    fs::create_directory(root / "Keys" / "Deeper");
    EXPECT_EQ(message(store.remove_folder("Keys")),
              "\u201CKeys\u201D holds files that are not presets; nothing was deleted");
    fs::remove(root / "Keys" / "Deeper");

    // Presets and leftover temporary files go with their folder.
    put(root / "Keys" / ".Soft.preset.1-2-3.tmp", "half");
    EXPECT_EQ(message(store.remove_folder("Keys")), "(ok)");
    EXPECT_FALSE(fs::exists(root / "Keys"));
    EXPECT_TRUE(fs::exists(root));
}

TEST_F(DirStoreTest, HostileNamesAreRefusedAndTouchNothing) {
    DirStore store(root);
    ASSERT_TRUE(store.write({std::string("Keys"), "Soft"}, "soft"));
    ASSERT_TRUE(store.write({std::nullopt, "Bass"}, "bass"));
    // Bait for "../x": taken from the root, that name leads to this folder, and as a preset name
    // it leads to the file x.preset. If either were touched, the snapshot would change.
    fs::create_directory(scratch / "x");
    put(scratch / "x.preset", "beside the root");
    const auto before = snapshot(scratch);

    // The third argument position matters for the name with a NUL: built without an explicit
    // length, the string would end at "x" and be a perfectly good name.
    const std::string names[] = {"", ".", "..", "../x", "a/b", "/etc", std::string("x\0y", 3), "\xff", "Uncategorised"};
    for (const std::string& bad : names) {
        const auto as_name = valid_name(bad);
        const auto as_folder = valid_folder_name(bad);
        ASSERT_FALSE(as_folder) << bad;
        // The expected texts come from the validators themselves, so this test fixes that each
        // operation refuses with the same words, not what the words are.
        const std::string& folder_text = as_folder.message();
        const std::string name_text = as_name ? "(ok)" : as_name.message();
        // The bad name is tried in both positions, once as the folder of a good preset name and
        // once as the name inside a good folder.
        const PresetPath in_folder{bad, "Soft"};
        const PresetPath named{std::string("Keys"), bad};

        // Where the name is a folder's.
        EXPECT_EQ(found(store.read(in_folder)), "(fails) " + folder_text) << bad;
        EXPECT_EQ(message(store.write(in_folder, "x")), folder_text) << bad;
        EXPECT_EQ(message(store.remove(in_folder)), folder_text) << bad;
        EXPECT_EQ(message(store.add_folder(bad)), folder_text) << bad;
        EXPECT_EQ(message(store.rename_folder(bad, "Fresh")), folder_text) << bad;
        // The bad name is tried as source and as target in turn, because a check on just one side
        // would let the other through.
        EXPECT_EQ(message(store.rename_folder("Keys", bad)), folder_text) << bad;
        EXPECT_EQ(message(store.remove_folder(bad)), folder_text) << bad;
        EXPECT_EQ(message(store.rename(in_folder, "Other")), folder_text) << bad;
        EXPECT_EQ(message(store.move_to(in_folder, std::nullopt)), folder_text) << bad;
        EXPECT_EQ(message(store.move_to({std::string("Keys"), "Soft"}, bad)), folder_text) << bad;
        EXPECT_EQ(message(store.relocate(in_folder, {std::nullopt, "Soft"})), folder_text) << bad;
        EXPECT_EQ(message(store.relocate({std::string("Keys"), "Soft"}, in_folder)), folder_text) << bad;
        EXPECT_FALSE(store.existing_folder(bad)) << bad;

        // Where it is a preset's ("Uncategorised" is a fine preset name).
        if (as_name) continue;
        EXPECT_EQ(found(store.read(named)), "(fails) " + name_text) << bad;
        EXPECT_EQ(found(store.read({std::nullopt, bad})), "(fails) " + name_text) << bad;
        EXPECT_EQ(message(store.write(named, "x")), name_text) << bad;
        EXPECT_EQ(message(store.write({std::nullopt, bad}, "x")), name_text) << bad;
        EXPECT_EQ(message(store.remove(named)), name_text) << bad;
        EXPECT_EQ(message(store.rename(named, "Other")), name_text) << bad;
        EXPECT_EQ(message(store.rename({std::string("Keys"), "Soft"}, bad)), name_text) << bad;
        EXPECT_EQ(message(store.move_to(named, std::nullopt)), name_text) << bad;
        EXPECT_EQ(message(store.relocate(named, {std::nullopt, "Soft"})), name_text) << bad;
        EXPECT_EQ(message(store.relocate({std::string("Keys"), "Soft"}, {std::nullopt, bad})), name_text) << bad;
    }
    // One comparison after all the names is enough, since a change made by any of them would still
    // show here.
    EXPECT_EQ(snapshot(scratch), before);
}

TEST_F(DirStoreTest, TwoWritersAndAReaderSeeOnlyWholeTexts) {
    const PresetPath path{std::string("Shared"), "Contested"};
    // Texts long enough that a torn write would show.
    const auto text_of = [](int writer, int round) {
        // Each text differs from the others in its first line, and the filler takes its letter
        // from the writer and its length from the round: 20,000 characters in round 0 and 21,393
        // in round 199. A mixture of two writes matches none of them.
        return "# writer " + std::to_string(writer) + " round " + std::to_string(round) + "\n" +
               std::string(static_cast<std::size_t>(20000 + 7 * round), static_cast<char>('a' + writer)) + "\n";
    };
    const auto whole = [&](const std::string& text) {
        for (int writer = 0; writer < 2; ++writer) {
            // Round -1 stands for the text stored before the threads start, which a fast reader
            // may still see.
            for (int round = -1; round < 200; ++round) {
                if (text == text_of(writer, round)) return true;
            }
        }
        return false;
    };
    // Stored up front so that the preset exists from the first read on; below, a read that finds
    // nothing counts as torn.
    ASSERT_TRUE(DirStore(root).write(path, text_of(0, -1)));

    std::atomic<int> writing{2};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    writers.reserve(2);
    for (int writer = 0; writer < 2; ++writer) {
        // The writer number is captured by value, because the loop variable changes and ends while
        // the threads run. What is captured by reference outlives them, thanks to the joins below.
        writers.emplace_back([&, writer] {
            // Each thread has a store of its own, as separate processes would, so nothing but the
            // file system stands between them.
            DirStore own(root);
            // Both make the same new folder at once: the one that loses uses the other's.
            if (!own.write({std::string("Fresh"), "From " + std::to_string(writer)}, "x")) {
                failures.fetch_add(1, std::memory_order_relaxed);
            }
            for (int round = 0; round < 200; ++round) {
                if (!own.write(path, text_of(writer, round))) failures.fetch_add(1, std::memory_order_relaxed);
            }
            // Lowered last, after all the writes of this thread, so that the reader keeps going
            // for as long as a write can happen.
            writing.fetch_sub(1, std::memory_order_release);
        });
    }
    int reads = 0;
    int torn = 0;
    DirStore reader(root);
    while (writing.load(std::memory_order_acquire) > 0) {
        const auto text = reader.read(path);
        ++reads;
        // A failed read, a missing preset and a text that nobody wrote all count. The missing one
        // matters, since a store that deleted before writing would leave a short gap.
        if (!text || !text.value() || !whole(*text.value())) ++torn;
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_TRUE(hidden_files(root / "Shared").empty());
    // Index 0 is the root, and "Fresh" sorts before "Shared". Both presets must be in it, so
    // neither thread lost its file in the race to make the folder.
    EXPECT_EQ(reader.tree().at(1), (Folder{std::string("Fresh"), {"From 0", "From 1"}}));
    const auto last = found(reader.read(path));
    // Either thread may finish last, but each one's own last write is round 199, so nothing older
    // can remain.
    EXPECT_TRUE(last == text_of(0, 199) || last == text_of(1, 199)) << last;
}

TEST_F(DirStoreTest, CreationNeverReplacesAndAFailedWriteTakesItsFolderAway) {
    DirStore store(root);
    // Folds the three outcomes of create into one string: the message of a failure, "written", or
    // "taken" when something already stood in the way.
    const auto created = [&](const PresetPath& path, const std::string& text) {
        const auto made = store.create(path, text);
        return !made ? made.message() : made.value() == Created::Written ? "written" : "taken";
    };
    EXPECT_EQ(created({std::string(" Leads "), "Lead 1"}, "one\n"), "written");
    EXPECT_EQ(slurp(root / "Leads" / "Lead 1.preset"), "one\n");

    fs::create_directory(root / "Dir.preset");
    // The link leads to an existing file outside the root. A write would replace the link, but
    // create has to leave it alone and answer "taken", because the name is in use.
    fs::create_symlink(scratch / "sentinel.preset", root / "Planted.preset");
    const auto before = snapshot(scratch);
    EXPECT_EQ(created({std::string("Leads"), "Lead 1"}, "two\n"), "taken");
    EXPECT_EQ(created({std::nullopt, "Dir"}, "two\n"), "taken");
    EXPECT_EQ(created({std::nullopt, "Planted"}, "two\n"), "taken");
    EXPECT_EQ(created({std::nullopt, ".x"}, "two\n"),
              "\u201C.x\u201D can't be a preset name (no / \\ : or leading dot)");
    // The refused calls must also leave no temporary file and no new folder; the snapshot covers
    // hidden entries as well.
    EXPECT_EQ(snapshot(scratch), before);
    // Saving over a preset on purpose still replaces it.
    ASSERT_EQ(message(store.write({std::string("Leads"), "Lead 1"}, "three\n")), "(ok)");
    EXPECT_EQ(slurp(root / "Leads" / "Lead 1.preset"), "three\n");

    // A name too long for a file fails only at the rename: the folder made for it goes too,
    // while a folder that was there stays.
    const std::string long_name(300, 'x');
    // Both ways of storing make a missing folder first, so both have to undo that. The second
    // round can use the name "Fresh" again only because the first one removed it.
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "create" : "write");
        const PresetPath fresh{std::string("Fresh"), long_name};
        const std::string failure = create ? created(fresh, "x") : message(store.write(fresh, "x"));
        EXPECT_NE(failure.find("File name too long"), std::string::npos) << failure;
        EXPECT_FALSE(fs::exists(root / "Fresh"));
        // Leads existed before this call and holds a preset, so the clean-up must take away only a
        // folder that the same call has made.
        EXPECT_NE(message(store.write({std::string("Leads"), long_name}, "x")), "(ok)");
        EXPECT_TRUE(fs::is_directory(root / "Leads"));
        EXPECT_TRUE(hidden_files(root / "Leads").empty());
    }
}

TEST_F(DirStoreTest, OnlyWhatLiesInsideIsListedAndReadAndEachRefusalSaysWhy) {
    DirStore store(root);
    // Nothing made yet: nothing to list, and no fault.
    EXPECT_TRUE(store.listing().unreadable.empty());

    ASSERT_TRUE(store.write({std::string("Keys"), "Soft"}, "soft\n"));
    // Three links that differ in where they lead: straight out of the root, to a preset within it,
    // and out again by a relative path. From Keys, the first ".." is the root and the second is
    // the scratch folder.
    fs::create_symlink(scratch / "sentinel.preset", root / "Passwd.preset");
    fs::create_symlink(root / "Keys" / "Soft.preset", root / "Inner.preset");
    fs::create_symlink(fs::path("..") / ".." / "sentinel.preset", root / "Keys" / "Up.preset");
    put(root / "Broken.preset", "name = \xc3\x28\n");
    put(root / "Huge.preset", "");
    // One byte over 64 MiB, made by setting the size, so hardly any disk space is used.
    fs::resize_file(root / "Huge.preset", (std::uintmax_t{64} << 20) + 1);
    put(root / "Flat", "a file where a folder would be");
    ASSERT_EQ(::mkfifo((root / "Keys" / "Pipe.preset").c_str(), 0644), 0);
    const fs::path canonical_root = fs::canonical(root);

    const auto listing = store.listing();
    // Entries that are passed over, such as the pipe and the links leading out, are no fault of
    // the folder, so they are not reported here.
    EXPECT_TRUE(listing.unreadable.empty());
    // "Huge" and "Broken" are listed and fail only when read, while "Passwd", "Up" and "Pipe" are
    // not listed at all. "Flat" is a file without the preset extension and so is neither preset
    // nor folder.
    EXPECT_EQ(listing.tree,
              (std::vector<Folder>{{std::nullopt, {"Broken", "Huge", "Inner"}}, {std::string("Keys"), {"Soft"}}}));
    EXPECT_EQ(store.tree(), listing.tree);

    // A text that can be read is shown as "(read)", whatever it says. A preset looked for under
    // "Flat", which is a file, is simply missing; one that leads outside is an error naming both
    // the path and the root.
    const struct {
        PresetPath path;
        std::string why;
    } cases[] = {
        {{std::nullopt, "Inner"}, "(read)"},
        {{std::nullopt, "Broken"}, "(fails) not UTF-8 text"},
        {{std::nullopt, "Huge"}, "(fails) too large"},
        {{std::string("Keys"), "Pipe"}, "(fails) not a regular file"},
        {{std::nullopt, "Missing"}, "(none)"},
        {{std::string("Flat"), "Inside"}, "(none)"},
        {{std::nullopt, "Passwd"},
         "(fails) " + (root / "Passwd.preset").string() + " is outside the preset folder " + canonical_root.string()},
        {{std::string("Keys"), "Up"},
         "(fails) " + (root / "Keys" / "Up.preset").string() + " is outside the preset folder " +
             canonical_root.string()},
        {{std::nullopt, "a/b"}, "(fails) \u201Ca/b\u201D can't be a preset name (no / \\ : or leading dot)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.to_string());
        const auto read = store.read(c.path);
        const bool text = read && read.value();
        EXPECT_EQ(text ? std::string("(read)") : found(read), c.why);
        // exists() promises a preset that can be read: it is false for "Broken" and "Huge"
        // although their files are there.
        EXPECT_EQ(store.exists(c.path), text);
    }

    // A folder that cannot be listed is named, with what lists.
    if (::geteuid() != 0) {
        // Root passes permission checks, so this part runs for ordinary users only. The
        // permissions come back right after the listing and before the checks, so that TearDown
        // can delete the folder whatever they find.
        fs::permissions(root / "Keys", fs::perms::none);
        const auto sealed = store.listing();
        fs::permissions(root / "Keys", fs::perms::owner_all);
        EXPECT_EQ(sealed.unreadable, std::vector<std::string>{(root / "Keys").string() + ": Permission denied"});
        // The folder keeps its place in the tree with no names, so it does not vanish just because
        // it could not be looked into.
        EXPECT_EQ(sealed.tree.at(1), (Folder{std::string("Keys"), {}}));
    }
    // A root that is a file is no folder at all.
    DirStore on_file(scratch / "sentinel.preset");
    EXPECT_EQ(on_file.listing().unreadable,
              std::vector<std::string>{(scratch / "sentinel.preset").string() + ": Not a directory"});
}

// Through the editor: the browser's status line says why a listed preset cannot be read,
// and that one removed behind its back has gone.
TEST_F(DirStoreTest, TheBrowserSaysWhyAPresetCannotBeRead) {
    fs::create_directories(root);
    // The byte E9 opens a sequence of three bytes in UTF-8, but a line break follows, so the text
    // is invalid.
    put(root / "Broken.preset", "# velloquine preset\nformat = 1\nname = Caf\xE9\n");
    put(root / "Gone.preset", "# velloquine preset\nformat = 1\nname = Gone\n");
    velloquine_testing::Product product;
    auto& state = product.state();
    state.set_presets(std::make_unique<DirStore>(root), {});
    state.current_name = "Gone";
    state.current_place = velloquine::browser::Place::user(std::nullopt);
    const auto browser = velloquine::editor::presets::browser_for(state);
    ASSERT_NE(browser, nullptr);
    // Asserted because the two loads below go by index: 0 is "Broken" and 1 is "Gone".
    ASSERT_EQ(browser->presets_list.items, (std::vector<std::string>{"Broken", "Gone"}));
    // Removed after the browser has made its list, so the list still offers a preset that is no
    // longer on disk.
    fs::remove(root / "Gone.preset");

    (void)browser->load(0, state);
    EXPECT_EQ(browser->shared.borrow()->message, std::optional<std::string>("\u201CBroken\u201D: not UTF-8 text"));
    (void)browser->load(1, state);
    EXPECT_EQ(browser->shared.borrow()->message, std::optional<std::string>("\u201CGone\u201D has gone"));
    // A load that fails leaves the editor with the preset it had, so the current name does not
    // change.
    EXPECT_EQ(state.current_name, std::optional<std::string>("Gone"));
}

TEST_F(DirStoreTest, WritableAsksOnceWhatEveryWriteWouldMeet) {
    // Asking is not free of effects: the missing root is created, while any file made to try it
    // out is gone again afterwards.
    EXPECT_EQ(message(DirStore(root).writable()), "(ok)");
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(hidden_files(root).empty());
    EXPECT_NE(message(DirStore(scratch / "sentinel.preset").writable()), "(ok)");
    // Here the parent of the root is a file, so the folder cannot be made at all; in the line
    // above the root itself is the file.
    EXPECT_NE(message(DirStore(scratch / "sentinel.preset" / "below").writable()), "(ok)");
    if (::geteuid() != 0) {
        // Reading and entering are still allowed, so the folder can be listed but takes no new
        // files. The answer is stored before the permissions are restored, and compared only then.
        fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string locked = message(DirStore(root).writable());
        fs::permissions(root, fs::perms::owner_all);
        EXPECT_EQ(locked, root.string() + ": Permission denied");
    }
    EXPECT_EQ(slurp(scratch / "sentinel.preset"), "outside the root\n");
}

// Two imports into one folder at the same time, as two editors or two runs of the
// library tool would: every preset of both ends up stored, under some name.
TEST_F(DirStoreTest, TwoImportersAtOnceLoseNothing) {
    using velloquine::library::Library;
    // Both importers bring the same 60 paths, 20 presets in each of 3 folders, so every one of
    // them clashes. Only the comment in the text tells whose preset it is.
    const auto library_for = [](int importer) {
        Library library;
        for (int folder = 0; folder < 3; ++folder) {
            for (int n = 0; n < 20; ++n) {
                const std::string name = "Preset " + std::to_string(n);
                library.presets.push_back(
                    {PresetPath("F" + std::to_string(folder), name),
                     "# velloquine preset\nname = " + name + "\ncomment = from " + std::to_string(importer) + "\n"});
            }
        }
        return library;
    };
    const Library libraries[2] = {library_for(0), library_for(1)};
    // Holds 120 entries of folder and text. The file name is left out, because the importer that
    // comes second has to store its preset under another one; the original name is still there
    // within the text.
    std::multiset<std::string> expected;
    for (const auto& library : libraries) {
        for (const auto& preset : library.presets) expected.insert(*preset.path.folder + ": " + preset.text);
    }

    // The races are the point, not the disk: where the system keeps a folder in memory the
    // rounds run there, so that waiting for syncs does not make up the test's time.
    struct InMemory {
        fs::path path;
        ~InMemory() {
            if (!path.empty()) fs::remove_all(path);
        }
    } in_memory;
    std::string pattern = "/dev/shm/dirstore-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) in_memory.path = pattern;
    const fs::path base = in_memory.path.empty() ? scratch : in_memory.path;

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // A new root for each round, not created beforehand, so the importers race to make the
        // root and its folders as well as the presets.
        const fs::path where = base / ("Round " + std::to_string(round));
        // Each thread fills the element with its own index, and they are read only after the
        // joins, so no lock is needed.
        velloquine::library::LibraryImport reports[2];
        std::vector<std::thread> importers;
        importers.reserve(2);
        for (int i = 0; i < 2; ++i) {
            importers.emplace_back([&, i] {
                DirStore store(where);
                reports[i] = velloquine::library::import_library(store, libraries[i], std::nullopt);
            });
        }
        for (auto& t : importers) t.join();
        for (const auto& report : reports) {
            EXPECT_EQ(report.imported, 60u);
            // A clash of names must end in a new name and not in a skipped preset.
            EXPECT_EQ(report.skipped, std::vector<std::string>{});
        }
        // This local name hides the helper of the same name, which is why the call below is
        // written out in full.
        std::multiset<std::string> found;
        const DirStore reader(where);
        for (const auto& folder : reader.tree()) {
            for (const auto& name : folder.names) {
                found.insert(folder.folder.value_or("(root)") + ": " +
                             velloquine_testing::found(reader.read({folder.folder, name})));
            }
            if (folder.folder) {
                EXPECT_TRUE(hidden_files(where / *folder.folder).empty());
            }
        }
        // Comparing multisets catches a preset that was lost as well as one stored twice. Stopping
        // at the first bad round keeps the output to a single long difference.
        ASSERT_EQ(found, expected);
    }
}

TEST(DirStoreDefault, WhereThePresetFolderLives) {
    // An absolute XDG_DATA_HOME is used directly and needs no home. An empty or relative one is
    // ignored, and .local/share under the home folder takes its place, provided the home is
    // absolute; if neither will do, there is no folder.
    const struct {
        const char* xdg;
        const char* home;
        std::optional<fs::path> folder;
    } cases[] = {
        {nullptr, "/home/a", fs::path("/home/a/.local/share/Tamrix Labs/Lumintrope/Presets")},
        {"/data", "/home/a", fs::path("/data/Tamrix Labs/Lumintrope/Presets")},
        {"/data", nullptr, fs::path("/data/Tamrix Labs/Lumintrope/Presets")},
        {"data", "/home/a", fs::path("/home/a/.local/share/Tamrix Labs/Lumintrope/Presets")},
        {"", "/home/a", fs::path("/home/a/.local/share/Tamrix Labs/Lumintrope/Presets")},
        {nullptr, nullptr, std::nullopt},
        {"data", "home/a", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preset_folder("Tamrix Labs", "Lumintrope", c.xdg, c.home), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }

    // default_for reads the environment itself and creates nothing.
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const bool had_home = std::getenv("HOME") != nullptr;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    ::setenv("HOME", "/nonexistent/a", 1);
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // The relative XDG_DATA_HOME has to be passed over here too, so the root must lie under the
    // made-up home.
    const auto store = DirStore::default_for("Tamrix Labs", "Lumintrope");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->root_path(), fs::path("/nonexistent/a/.local/share/Tamrix Labs/Lumintrope/Presets"));
    // Listing a root that does not exist gives an empty tree and still makes no folder.
    EXPECT_EQ(store->tree(), (std::vector<Folder>{{std::nullopt, {}}}));
    EXPECT_FALSE(fs::exists("/nonexistent"));
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(DirStore::default_for("Tamrix Labs", "Lumintrope"));
    // Each variable is restored only if it was set before; otherwise it stays unset, as it was at
    // the start. Later tests in the same process see the same environment again.
    if (had_home) ::setenv("HOME", saved_home.c_str(), 1);
    if (saved_xdg) ::setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
}

}  // namespace
