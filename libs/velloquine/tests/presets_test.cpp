/*
 * Checks the rules for preset and folder names, their sort order, and the stores that keep presets
 * under those names. Name checks return either a cleaned text or a failure message, and the tests
 * compare both literally. The in-memory store is then taken through writing, reading, renaming,
 * moving and removing, where writes clean their paths but reads need the exact key. The last tests
 * reach a store through handles that share one cell, and show that the handles forward each call
 * and refuse a change while someone is reading.
 */
#include "velloquine/presets.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velloquine_testing/preset_read.hpp"

namespace {

using namespace velloquine::presets;
using velloquine_testing::found;

// Expected outcome of a name rule: the cleaned text, or the failure text.
struct Outcome {
    bool ok;
    std::string text;
};

// The value may be read only on success and the message only on failure, so the choice is made
// here once for the name tests.
Outcome outcome(const Result<std::string>& r) { return r ? Outcome{true, r.value()} : Outcome{false, r.message()}; }

// Trimming comes before judging: " .x" is refused for its leading dot and "a:b " is quoted without
// its last space. A text with nothing left after trimming gets the message about a missing name
// instead.
TEST(PresetNames, PresetNameRules) {
    // The number of U+FFFD marks follows from how UTF-8 sequences break off. E2 82 is a valid
    // start cut short by "!", so it gives one mark. ED can't be followed by A0, so ED A0 80 falls
    // into three parts and gives three; C0 is never valid, so C0 AF gives two.
    const struct {
        // A std::string rather than a char pointer, so that the row with a zero byte keeps its
        // three bytes; a pointer would end the text at "x".
        std::string input;
        // The quoted name shows ASCII control characters as escapes, such as \t, \x00 and \x7F,
        // while U+0085 is refused too but stands in the message as itself.
        Outcome expected;
        // clang-format off
    } cases[] = {
        {"  Deep Bass \t", {true, "Deep Bass"}},
        // Unicode white space at the ends: no-break space, ideographic space, next line.
        {"\u00A0\u3000Pad\u0085", {true, "Pad"}},
        {"*?\"Лес\" 森", {true, "*?\"Лес\" 森"}},
        {" \u2003 ", {false, "a preset needs a name"}},
        {"", {false, "a preset needs a name"}},
        {" .x", {false, "\u201C.x\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {"a/b", {false, "\u201Ca/b\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {"a\\b", {false, "\u201Ca\\b\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {"a:b ", {false, "\u201Ca:b\u201D can't be a preset name (no / \\ : or leading dot)"}},
        // Control characters inside a name (white space or not) are refused.
        {"Deep\tBass", {false, "\u201CDeep\\tBass\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {"x\u0085y", {false, "\u201Cx\u0085y\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {std::string("x\0y", 3),
         {false, "\u201Cx\\x00y\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {"x\x7fy", {false, "\u201Cx\\x7Fy\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {"a.b.", {true, "a.b."}},
        // Ill-formed UTF-8 is refused; each maximal ill-formed sequence shows as U+FFFD.
        {"\xff", {false, "\u201C\uFFFD\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {" Pad\xe2\x82!", {false, "\u201CPad\uFFFD!\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {"\xed\xa0\x80", {false, "\u201C\uFFFD\uFFFD\uFFFD\u201D can't be a preset name (no / \\ : or leading dot)"}},
        {"\xc0\xafx", {false, "\u201C\uFFFD\uFFFDx\u201D can't be a preset name (no / \\ : or leading dot)"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        const Outcome got = outcome(valid_name(c.input));
        EXPECT_EQ(got.ok, c.expected.ok) << c.input;
        EXPECT_EQ(got.text, c.expected.text) << c.input;
    }
}

// Folder names follow the preset rules and also keep clear of the root's name, compared after
// trimming and without regard to case. Only the whole name counts: "Uncategorised 2" and the
// spelling with a z are accepted.
TEST(PresetNames, FolderNameRulesAndPaths) {
    const struct {
        std::string input;
        Outcome expected;
    } cases[] = {
        {" Bass ", {true, "Bass"}},
        {"\t", {false, "a folder needs a name"}},
        {".hidden", {false, "\u201C.hidden\u201D can't be a folder name (no / \\ : or leading dot)"}},
        {" UNCATEGORISED ", {false, "\u201CUNCATEGORISED\u201D is the root's name; choose another"}},
        {"Uncategorized", {true, "Uncategorized"}},
        {"Uncategorised 2", {true, "Uncategorised 2"}},
        {"Bass\xf0\x9f", {false, "\u201CBass\uFFFD\u201D can't be a folder name (no / \\ : or leading dot)"}},
    };
    for (const auto& c : cases) {
        const Outcome got = outcome(valid_folder_name(c.input));
        EXPECT_EQ(got.ok, c.expected.ok) << c.input;
        EXPECT_EQ(got.text, c.expected.text) << c.input;
    }

    // Folder and name are both bad here; the folder is judged first, so its message is the one
    // returned.
    const auto both_bad = valid_path(PresetPath(std::string("a:b"), "/x"));
    ASSERT_FALSE(both_bad);
    EXPECT_EQ(both_bad.message(), "\u201Ca:b\u201D can't be a folder name (no / \\ : or leading dot)");
    // No folder means the root, which has no name to check, so the failure comes from the preset
    // name.
    const auto root_bad = valid_path(PresetPath(std::nullopt, " "));
    ASSERT_FALSE(root_bad);
    EXPECT_EQ(root_bad.message(), "a preset needs a name");
    // The result is the cleaned path and not just a verdict, so callers should go on with the
    // returned value rather than with their own input.
    const auto good = valid_path(PresetPath(std::string(" Keys "), " Soft  "));
    ASSERT_TRUE(good);
    EXPECT_EQ(good.value(), PresetPath(std::string("Keys"), "Soft"));
    EXPECT_EQ(good.value().to_string(), "Keys/Soft");
    // A root path prints as the bare name, without a slash in front.
    EXPECT_EQ(PresetPath(std::nullopt, "Deep").to_string(), "Deep");
}

TEST(PresetNames, SortByLowerCaseThenBytes) {
    // "b" stands before "B" here on purpose of the tie rule: both fold to "b", and the bytes 0x42
    // and 0x62 must then put "B" first.
    std::vector<std::string> names = {"zèbre",  "Banana",   "b",     "écrin",  "B",        "Zebra",
                                      "éclair", "Σ",        "apple", "eclair", "İstanbul", "Ébène",
                                      "éa",     "istanbul", "ΟΔΟΣ",  "α",      "οδος"};
    // The order is by bytes of the lower-case text, not by the rules of a language. In UTF-8 "é"
    // begins with 0xC3, above "z" at 0x7A, so "éa" comes after "zèbre"; the Greek names begin with
    // 0xCE or 0xCF and come last.
    sort_names(names);
    const std::vector<std::string> expected = {
        "apple", "B", "b", "Banana", "eclair", "istanbul",
        // U+0130 lower-cases to "i" plus a combining dot: a longer text, sorted after.
        "İstanbul", "Zebra", "zèbre",
        // Non-ASCII capitals fold too: "Ébène" sorts as "ébène", after "éa".
        "éa", "Ébène", "éclair", "écrin",
        // "Σ" sorts as "σ", after "ο"; "ΟΔΟΣ" lower-cases to "οδος" exactly (final
        // sigma), so the bytes decide between the two.
        "α", "ΟΔΟΣ", "οδος", "Σ"};
    EXPECT_EQ(names, expected);

    // By bytes alone "Banana" would come first, since "B" is 0x42 and "a" is 0x61; folding the
    // case turns this round.
    EXPECT_TRUE(compare_names("apple", "Banana") < 0);
    // The root, held as an empty optional, comes before a named folder and equals itself, which
    // puts it at the head of a sorted list.
    EXPECT_TRUE(compare_folders(std::nullopt, std::string("A")) < 0);
    EXPECT_TRUE(compare_folders(std::nullopt, std::nullopt) == 0);
    EXPECT_TRUE(compare_folders(std::string("b"), std::string("B")) > 0);
}

TEST(PresetNames, ImportableFiles) {
    // The ending has to close the name and include its dot, in upper or lower case. ".preset"
    // passes with nothing before the dot, whereas "x.preset.txt" ends in something else.
    const struct {
        const char* name;
        bool importable;
    } cases[] = {
        {"Pad.PRESET", true}, {".preset", true},       {"X.PRESETBANK", true}, {"bank.presetbank", true},
        {"preset", false},    {"x.preset.txt", false}, {"x.bank", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_import_file(c.name), c.importable) << c.name;
}

// A null folder means the root. It is tested before any string is made from it, because
// constructing a std::string from a null pointer is undefined behaviour.
PresetPath at(const char* folder, const char* name) {
    return PresetPath(folder ? std::optional<std::string>(folder) : std::nullopt, name);
}

// Success becomes "ok", so a comparison with an expected failure prints a readable difference if
// the call succeeds after all.
std::string message(const Status& s) { return s ? std::string("ok") : s.message(); }

TEST(MemoryStore, NewStoreIsAnEmptyRoot) {
    MemoryStore store;
    // The root is listed even when it's empty, so the size of a tree is one more than the number
    // of named folders.
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}}}));
    EXPECT_FALSE(store.problem());
    EXPECT_FALSE(store.exists(at(nullptr, "x")));
}

TEST(MemoryStore, WriteReadRemoveAndTreeOrder) {
    MemoryStore store;
    // Writing cleans the path and creates a missing folder.
    EXPECT_TRUE(store.write(at(" bass ", " Deep "), "deep text"));
    // Writing to a path that is already taken replaces the text without complaint; this one gives
    // way to "4" below.
    EXPECT_TRUE(store.write(at("Bass", "Deep"), "replaced"));
    EXPECT_TRUE(store.write(at(nullptr, "b"), "1"));
    EXPECT_TRUE(store.write(at(nullptr, "Alpha"), "2"));
    EXPECT_TRUE(store.write(at("Bass", "ok"), "3"));
    EXPECT_TRUE(store.write(at("Bass", "Deep"), "4"));
    // This write and the next are refused before anything is stored: neither ".x" nor an
    // "uncategorised" folder turns up in the tree compared below.
    EXPECT_EQ(message(store.write(at("Bass", ".x"), "t")),
              "\u201C.x\u201D can't be a preset name (no / \\ : or leading dot)");
    EXPECT_EQ(message(store.write(at("uncategorised", "x"), "t")),
              "\u201Cuncategorised\u201D is the root's name; choose another");

    // Keys are exact: "bass" and "Bass" are two folders; reads do not trim.
    EXPECT_EQ(found(store.read(at("bass", "Deep"))), "deep text");
    EXPECT_EQ(found(store.read(at("Bass", "Deep"))), "4");
    EXPECT_EQ(found(store.read(at("Bass", " Deep"))), "(none)");
    EXPECT_EQ(found(store.read(at("Nope", "Deep"))), "(none)");

    // Sorted, not in order of writing: "bass" was written first, but its lower-case form equals
    // that of "Bass", so the bytes put it second.
    const std::vector<Folder> expected = {
        {std::nullopt, {"Alpha", "b"}},
        {std::string("Bass"), {"Deep", "ok"}},
        {std::string("bass"), {"Deep"}},
    };
    EXPECT_EQ(store.tree(), expected);

    EXPECT_EQ(message(store.remove(at("Bass", "Gone"))), "no preset \u201CBass/Gone\u201D");
    // A missing folder gives the same message as a missing preset, with the whole path quoted.
    EXPECT_EQ(message(store.remove(at("Nope", "Deep"))), "no preset \u201CNope/Deep\u201D");
    // Case matters for removal as well: "alpha" finds nothing, and "Alpha" is still there for the
    // next call.
    EXPECT_EQ(message(store.remove(at(nullptr, "alpha"))), "no preset \u201Calpha\u201D");
    EXPECT_TRUE(store.remove(at(nullptr, "Alpha")));
    EXPECT_FALSE(store.exists(at(nullptr, "Alpha")));
}

TEST(MemoryStore, Folders) {
    MemoryStore store;
    // The name is stored trimmed, which is why adding "Bass" next counts as a duplicate.
    EXPECT_TRUE(store.add_folder(" Bass "));
    EXPECT_EQ(message(store.add_folder("Bass")), "a folder called \u201CBass\u201D already exists");
    EXPECT_EQ(message(store.add_folder("a/b")), "\u201Ca/b\u201D can't be a folder name (no / \\ : or leading dot)");
    EXPECT_TRUE(store.add_folder("Keys"));
    ASSERT_TRUE(store.write(at("Bass", "Deep"), "deep"));

    // The missing source is reported before the target is looked at; a bad new name first of all.
    EXPECT_EQ(message(store.rename_folder("Pads", "Keys")), "no folder \u201CPads\u201D");
    EXPECT_EQ(message(store.rename_folder("Pads", ":")),
              "\u201C:\u201D can't be a folder name (no / \\ : or leading dot)");
    // The new name is trimmed before the search for a clash, so the leading space doesn't hide the
    // existing "Keys".
    EXPECT_EQ(message(store.rename_folder("Bass", " Keys")), "a folder called \u201CKeys\u201D already exists");
    // Once trimmed, this is the folder's own name. It has to count as a success and not as a clash
    // of the folder with itself.
    EXPECT_TRUE(store.rename_folder("Bass", " Bass "));
    // Exact keys: a change of case is a rename, and the presets move along.
    EXPECT_TRUE(store.rename_folder("Bass", "bass"));
    EXPECT_EQ(found(store.read(at("bass", "Deep"))), "deep");
    EXPECT_EQ(found(store.read(at("Bass", "Deep"))), "(none)");

    // The rename left nothing under the old key, so "Bass" is now unknown although "bass" exists.
    EXPECT_EQ(message(store.remove_folder("Bass")), "no folder \u201CBass\u201D");
    // A folder that still holds a preset can be removed, and the preset goes with it.
    EXPECT_TRUE(store.remove_folder("bass"));
    EXPECT_EQ(found(store.read(at("bass", "Deep"))), "(none)");
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}}, {std::string("Keys"), {}}}));
}

TEST(MemoryStore, RenameAndMoveThroughTheDefaults) {
    MemoryStore store;
    ASSERT_TRUE(store.write(at("Bass", "Deep"), "deep"));
    ASSERT_TRUE(store.write(at("Bass", "Other"), "other"));

    // Trimmed, the new name equals the old one: the call succeeds and the preset must survive, as
    // the read further down confirms.
    EXPECT_TRUE(store.rename(at("Bass", "Deep"), " Deep "));
    EXPECT_EQ(message(store.rename(at("Bass", "Deep"), "Other")),
              "a preset called \u201CBass/Other\u201D already exists");
    EXPECT_EQ(message(store.rename(at("Bass", "Gone"), "New")), "no preset \u201CBass/Gone\u201D");
    EXPECT_EQ(message(store.rename(at("Bass", "Deep"), " ")), "a preset needs a name");
    // The refused renames changed nothing; both presets still hold their own texts.
    EXPECT_EQ(found(store.read(at("Bass", "Deep"))), "deep");
    EXPECT_EQ(found(store.read(at("Bass", "Other"))), "other");

    EXPECT_TRUE(store.rename(at("Bass", "Deep"), "Deeper"));
    EXPECT_FALSE(store.exists(at("Bass", "Deep")));
    EXPECT_EQ(found(store.read(at("Bass", "Deeper"))), "deep");

    // An empty optional as the target moves the preset to the root.
    EXPECT_TRUE(store.move_to(at("Bass", "Deeper"), std::nullopt));
    EXPECT_EQ(found(store.read(at(nullptr, "Deeper"))), "deep");
    // The target is cleaned and created when missing, so " Leads " becomes a new folder "Leads".
    EXPECT_TRUE(store.move_to(at(nullptr, "Deeper"), " Leads "));
    EXPECT_EQ(found(store.read(at("Leads", "Deeper"))), "deep");
    EXPECT_EQ(message(store.move_to(at("Leads", "Deeper"), "UnCategorised")),
              "\u201CUnCategorised\u201D is the root's name; choose another");
    // The root, "Bass", which still holds "Other", and "Leads".
    EXPECT_EQ(store.tree().size(), 3u);
}

// The plain name is tried first, then numbers from 2 upwards. Taken names are compared without
// regard to case, although the store's keys are exact: "new folder 2" blocks "New Folder 2", so
// the answer is 3. A lone "new folder 3" leaves the plain name free.
TEST(MemoryStore, CreateFolderPicksTheFirstFreeName) {
    const struct {
        std::vector<const char*> folders;
        const char* made;
    } cases[] = {
        {{}, "New Folder"},
        {{"New Folder", "new folder 2"}, "New Folder 3"},
        {{"new folder 3"}, "New Folder"},
        {{"NEW FOLDER"}, "New Folder 2"},
        {{"New Folder", "New Folder 2", "New Folder 3", "Other"}, "New Folder 4"},
    };
    for (const auto& c : cases) {
        // A new store for each row, so that folders from an earlier row can't take up names.
        MemoryStore store;
        for (const char* f : c.folders) ASSERT_TRUE(store.add_folder(f));
        const auto made = store.create_folder();
        ASSERT_TRUE(made) << made.message();
        EXPECT_EQ(made.value(), c.made);
        // The row's folders plus two: the root and the folder just created.
        EXPECT_EQ(store.tree().size(), c.folders.size() + 2);
    }
}

// A store whose own rename, move and create answer recognisably: the shared handle must
// reach them rather than run the interface's defaults over its own forwarding.
class OwnAnswers final : public PresetStore {
public:
    std::vector<Folder> tree() const override { return {{std::nullopt, {}}}; }
    Result<std::optional<std::string>> read(const PresetPath&) const override {
        return std::optional<std::string>("text");
    }
    Status write(const PresetPath&, std::string_view) override { return base::result::ok(); }
    Status remove(const PresetPath&) override { return base::result::ok(); }
    Status add_folder(std::string_view) override { return base::result::ok(); }
    Status rename_folder(std::string_view, std::string_view) override { return base::result::ok(); }
    Status remove_folder(std::string_view) override { return base::result::ok(); }
    std::optional<std::string> problem() const override { return "offline"; }
    bool exists(const PresetPath&) const override { return false; }
    // A failure carries a text through the handle, so the caller can tell exactly which
    // implementation answered.
    Status rename(const PresetPath&, std::string_view) override { return base::result::failure("own rename"); }
    Status move_to(const PresetPath&, std::optional<std::string_view>) override {
        return base::result::failure("own move");
    }
    Result<std::string> create_folder() override { return base::result::failure("own create"); }
};

TEST(SharedStore, ForwardsToTheSharedStoresOwnOperations) {
    SharedPresetStore cell(std::unique_ptr<PresetStore>(std::make_unique<OwnAnswers>()));
    SharedStore handle(cell);
    EXPECT_EQ(message(handle.rename(at(nullptr, "a"), "b")), "own rename");
    EXPECT_EQ(message(handle.move_to(at(nullptr, "a"), std::nullopt)), "own move");
    EXPECT_EQ(handle.create_folder().message(), "own create");
    EXPECT_EQ(handle.problem(), "offline");
    EXPECT_FALSE(handle.exists(at(nullptr, "a")));
}

TEST(SharedStore, HandlesShareOneStoreAndRefuseOverlappingUse) {
    SharedPresetStore cell(std::unique_ptr<PresetStore>(std::make_unique<MemoryStore>()));
    // Both handles work on the one store in the cell: what one writes or renames, the other sees
    // at once.
    SharedStore browser(cell);
    SharedStore dialog(cell);
    ASSERT_TRUE(dialog.write(at("Bass", "Deep"), "deep"));
    EXPECT_EQ(found(browser.read(at("Bass", "Deep"))), "deep");
    EXPECT_TRUE(browser.rename(at("Bass", "Deep"), "Deeper"));
    EXPECT_TRUE(dialog.exists(at("Bass", "Deeper")));
    {
        const auto reading = cell.borrow();
        EXPECT_EQ(browser.tree().size(), 2u);  // readers may overlap
        // Adding a folder needs an exclusive borrow, which the shared one held here rules out. The
        // conflict is thrown as an error, not returned as a failed Status.
        EXPECT_THROW((void)dialog.add_folder("Keys"), base::error::ProgramError);
    }
    // With the shared borrow gone the same call works. It would report a duplicate if the refused
    // attempt had added the folder.
    EXPECT_TRUE(dialog.add_folder("Keys"));
}

}  // namespace
