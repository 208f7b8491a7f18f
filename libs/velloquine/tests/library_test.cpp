/*
 * Checks how a preset collection becomes one text file and comes back. A store's folder tree goes
 * through the exporter to a text with a header and bracketed section lines, then through the
 * parser to a Library value, and from there through the import into another store. Some cases
 * write that text by hand, so the parser also meets odd and truncated input. Import results are
 * read from the report and from the store, since a right count could hide a wrong name or folder.
 */
#include "velloquine/library.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloquine_model/preset.hpp"
#include "velloquine_model/text.hpp"
#include "velloquine_testing/preset_read.hpp"

namespace {

using namespace velloquine::library;
using base::result::Status;
using velloquine::presets::Created;
using velloquine::presets::Folder;
using velloquine::presets::MemoryStore;
using velloquine_testing::found;

// Builds a small preset text that parses. `extra` lands before the name line and must bring its
// own line feed, or it would run into `name = `. The text ends in exactly one line feed, the form
// the parser returns, so results compare directly.
std::string preset_text(const std::string& name, const std::string& extra = "") {
    return "# velloquine preset\nformat = 1\n" + extra + "name = " + name + "\np0 = 0.5\n";
}

// The importing app in the version cases: against 0.1.7 a preset from 0.1.2 is accepted and one
// from 0.2.0 is refused, so those expectations depend on the numbers here.
const AppVersion APP{"Lumintrope", "0.1.7"};

// Folds both outcomes into one string, so a table can list accepted and refused texts side by
// side.
std::string parse_error(const std::string& text) {
    const auto parsed = parse_library(text);
    return parsed ? std::string("(parsed)") : parsed.message();
}

// Without an app the product and version lines are dropped, not written empty. `library = 1` stays
// in an empty export because the parser refuses a file that lacks it.
TEST(LibraryExport, EmptyStoreGivesTheHeaderAlone) {
    const MemoryStore store;
    EXPECT_EQ(export_library(store, std::nullopt),
              std::pair(std::string("# velloquine preset library\nlibrary = 1\n"), std::size_t{0}));
    EXPECT_EQ(
        export_library(store, APP),
        std::pair(std::string("# velloquine preset library\nlibrary = 1\nproduct = Lumintrope\nversion = 0.1.7\n"),
                  std::size_t{0}));
}

// Bass shows in the text through the paths of its presets; Sketches holds none and would be lost
// without a folder line of its own.
TEST(LibraryExport, RoundTripKeepsPathsTextsAndEmptyFolders) {
    MemoryStore store;
    ASSERT_TRUE(store.write({std::nullopt, "Warm Pad"}, preset_text("Warm Pad") + "\n\n  \n"));
    ASSERT_TRUE(store.write({std::string("Bass"), "Deep"}, preset_text("Deep")));
    // Leading line feeds survive the export, as the three in a row after `[Bass/acid]` show, and
    // the parser removes them. The lower-case name also tests the order: by bytes "Deep" would
    // come before "acid", yet acid is expected first.
    ASSERT_TRUE(store.write({std::string("Bass"), "acid"}, "\n\n" + preset_text("acid")));
    ASSERT_TRUE(store.add_folder("Sketches"));

    const auto [text, count] = export_library(store, APP);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(text,
              "# velloquine preset library\nlibrary = 1\nproduct = Lumintrope\nversion = 0.1.7\n"
              "\n[Warm Pad]\n" +
                  preset_text("Warm Pad") + "\n[Bass/acid]\n\n\n" + preset_text("acid") + "\n[Bass/Deep]\n" +
                  preset_text("Deep") + "\n[Sketches/]\n");
    ASSERT_TRUE(is_library(text));

    const auto parsed = parse_library(text);
    ASSERT_TRUE(parsed) << parsed.message();
    const Library& library = parsed.value();
    EXPECT_EQ(library.product, "Lumintrope");
    EXPECT_EQ(library.version, "0.1.7");
    EXPECT_EQ(library.folders, std::vector<std::string>{"Sketches"});
    ASSERT_EQ(library.presets.size(), 3u);
    EXPECT_EQ(library.presets[0].path, PresetPath(std::nullopt, "Warm Pad"));
    EXPECT_EQ(library.presets[0].text, preset_text("Warm Pad"));
    // Line feeds at both ends go; each text ends in exactly one.
    EXPECT_EQ(library.presets[1].path, PresetPath(std::string("Bass"), "acid"));
    EXPECT_EQ(library.presets[1].text, preset_text("acid"));
    EXPECT_EQ(library.presets[2].path, PresetPath(std::string("Bass"), "Deep"));
    EXPECT_EQ(library.presets[2].text, preset_text("Deep"));

    MemoryStore copy;
    const LibraryImport report = import_library(copy, library, APP);
    EXPECT_EQ(report.summary(), "Imported 3 presets");
    EXPECT_EQ(copy.tree(), store.tree());
}

// The marker may follow blank lines and have blanks or a carriage return around it, but it must be
// the whole of the first line with content: an added `!` or a header line before it is enough for
// a no.
TEST(LibraryParse, WhatIsALibrary) {
    const struct {
        std::string text;
        bool library;
    } cases[] = {
        {"# velloquine preset library\nlibrary = 1\n", true},
        {"\n  \r\n\t# velloquine preset library \r\nlibrary = 1", true},
        {preset_text("Single"), false},
        {"# velloquine preset library!\n", false},
        {"library = 1\n# velloquine preset library\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_library(c.text), c.library) << c.text;
    EXPECT_EQ(parse_error(preset_text("Single")),
              "not a preset library (its first line isn't \u201C# velloquine preset library\u201D)");
}

TEST(LibraryParse, HeaderLines) {
    const std::string head = "# velloquine preset library\n";
    const std::string unsupported = " is not supported (this build reads version 1)";
    const struct {
        std::string text;
        std::string error;  // "(parsed)" when it reads
        // clang-format off
    } cases[] = {
        {head + "library = 2\n", "line 2: preset library version \u201C2\u201D" + unsupported},
        {head + "library = +1\n", "(parsed)"},
        {head + "library = 001\n", "(parsed)"},
        {head + "\n  library=1   # the format\r\nproduct=X\n", "(parsed)"},
        {head + "library = +\n", "line 2: preset library version \u201C+\u201D" + unsupported},
        {head + "library = -1\n", "line 2: preset library version \u201C-1\u201D" + unsupported},
        {head + "library = 1.0\n", "line 2: preset library version \u201C1.0\u201D" + unsupported},
        // 2^32 + 1 would wrap to 1.
        {head + "library = 4294967297\n", "line 2: preset library version \u201C4294967297\u201D" + unsupported},
        {head + "library =\n", "line 2: preset library version \u201C\u201D" + unsupported},
        {head + "product = Lumintrope\n", "no `library = ...` line"},
        {head, "no `library = ...` line"},
        {head + "library = 1\n\nname = x\n[x]\n",
         "line 4: expected `library = 1` or a `[folder/name]` section, found \u201Cname = x\u201D"},
        {head + "library = 1\nplain words # and a comment\n",
         "line 3: expected `library = 1` or a `[folder/name]` section, found \u201Cplain words\u201D"},
        // A section line begins with "[" as it stands.
        {head + "library = 1\n [x]\n", "line 3: expected `library = 1` or a `[folder/name]` section, found \u201C[x]\u201D"},
        // After an empty-folder line, lines are header lines again.
        {head + "library = 1\n[Pads/]\nname = y\n",
         "line 4: expected `library = 1` or a `[folder/name]` section, found \u201Cname = y\u201D"},
        {head + "[Pads/]\nlibrary = 1\n", "(parsed)"},
        // Within a preset's section nothing is a header line.
        {head + "[x]\nlibrary = 2\n", "no `library = ...` line"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(LibraryParse, Sections) {
    // A path splits at its first slash, so `[a/b/c]` is preset `b/c` in folder `a`. Blanks inside
    // the brackets stay, blanks after the closing one are ignored, and a repeated header key takes
    // the later value.
    const auto parsed = parse_library(
        "# velloquine preset library\r\nlibrary = 1\nproduct = A\nproduct = B\n"
        "[a/b/c]\r\nline one\r\n\r\n  indented  \r\n"
        "[/x]\n"
        "[Empty/]  \n"
        "[]\n"
        "[/]\n"
        "[ Spaced ]\n"
        "[Last]");
    ASSERT_TRUE(parsed) << parsed.message();
    const Library& library = parsed.value();
    EXPECT_EQ(library.product, "B");
    EXPECT_EQ(library.version, std::nullopt);
    // `[]` and `[/]` between them give one empty folder name and no preset. The parser accepts
    // both; refusing the empty name is left to the import.
    EXPECT_EQ(library.folders, (std::vector<std::string>{"Empty", ""}));
    ASSERT_EQ(library.presets.size(), 3u);
    EXPECT_EQ(library.presets[0].path, PresetPath(std::string("a"), "b/c"));
    EXPECT_EQ(library.presets[0].text, "line one\n\n  indented  \n");
    EXPECT_EQ(library.presets[1].path, PresetPath(std::string(""), "x"));
    EXPECT_EQ(library.presets[1].text, "\n");
    EXPECT_EQ(library.presets[2].path, PresetPath(std::nullopt, " Spaced "));
    // The file does not end with a line feed: its last preset lost its end.
    EXPECT_EQ(library.cut, PresetPath(std::nullopt, "Last"));

    MemoryStore store;
    const LibraryImport report = import_library(store, library, std::nullopt);
    EXPECT_EQ(report.imported, 0u);
    // Folders are reported before presets. `b/c` is refused for its name although its text has no
    // name line either, so the name is checked before the text.
    EXPECT_EQ(report.skipped,
              (std::vector<std::string>{
                  "folder \u201C\u201D: a folder needs a name",
                  "\u201Ca/b/c\u201D: \u201Cb/c\u201D can't be a preset name (no / \\ : or leading dot)",
                  "\u201C/x\u201D: no `name = ...` line",
                  "\u201C Spaced \u201D: no `name = ...` line",
              }));
    EXPECT_EQ(report.cut, "the file ends mid-line: \u201CLast\u201D was not imported");
    // Folder `Empty` is made although no preset went in, while `a` is not: a refused preset leaves
    // no folder behind.
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}}, {std::string("Empty"), {}}}));
}

// The content alone can't show the loss: taking four characters off the end turns `p1 = 0.25` into
// `p1 = 0`, which still looks like a complete line but holds a wrong value. The missing line feed
// is the sign, and the preset it belongs to is given up whole and named in `cut`.
TEST(LibraryParse, AFileWithoutItsLastLineFeedLostItsLastPreset) {
    const std::string head = "# velloquine preset library\nlibrary = 1\n";
    const std::string two = head + "[Bass/Deep]\n" + preset_text("Deep") + "\n[Ludic Lamppost]\n" +
                            preset_text("Ludic Lamppost") + "p1 = 0.25\n";
    // `find` plus 3 ends the file after `[Lu`; plus 16 ends it after the closing bracket, as
    // `[Ludic Lamppost]` is 16 characters long. A carriage return in place of the last line feed
    // does not count as a line end.
    const struct {
        std::string text;
        std::size_t presets;
        std::optional<PresetPath> cut;
    } cases[] = {
        {two, 2, std::nullopt},
        {two.substr(0, two.size() - 1), 1, PresetPath(std::nullopt, "Ludic Lamppost")},
        {two.substr(0, two.size() - 4), 1, PresetPath(std::nullopt, "Ludic Lamppost")},
        // "[Lu" is no section line: it belongs to the preset before, which lost its end.
        {two.substr(0, two.find("[Ludic") + 3), 0, PresetPath(std::string("Bass"), "Deep")},
        {two.substr(0, two.find("[Ludic") + 16), 1, PresetPath(std::nullopt, "Ludic Lamppost")},
        {two.substr(0, two.size() - 1) + "\r", 1, PresetPath(std::nullopt, "Ludic Lamppost")},
        // Nothing of a preset at the end: nothing to lose.
        {head + "[Sketches/]", 0, std::nullopt},
        {"# velloquine preset library\nlibrary = 1", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_library(c.text);
        ASSERT_TRUE(parsed) << parsed.message();
        EXPECT_EQ(parsed.value().presets.size(), c.presets);
        EXPECT_EQ(parsed.value().cut, c.cut);
    }

    MemoryStore store;
    // Calls value() without a check because the loop above has already required this same text to
    // parse.
    const auto cut = parse_library(two.substr(0, two.size() - 4)).value();
    const LibraryImport report = import_library(store, cut, APP);
    EXPECT_EQ(report.summary(),
              "Imported 1 preset (the file ends mid-line: \u201CLudic Lamppost\u201D was not imported)");
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}}, {std::string("Bass"), {"Deep"}}}));
}

// Builds the import's input without the parser and leaves the product, version and cut fields at
// their defaults.
Library library_of(std::vector<LibraryPreset> presets, std::vector<std::string> folders = {}) {
    Library library;
    library.presets = std::move(presets);
    library.folders = std::move(folders);
    return library;
}

// A taken name, compared without regard to case, gets the first free number from 2 up. Importing
// the same library again adds another copy, even though the text is identical.
TEST(LibraryImport, TakenNamesAreNumberedAndNothingIsOverwritten) {
    MemoryStore store;
    ASSERT_TRUE(store.write({std::string("Bass"), "deep"}, "stored"));
    const Library one = library_of({{{std::string("Bass"), "Deep"}, preset_text("Deep")}});

    for (const char* expected : {"Deep 2", "Deep 3", "Deep 4"}) {
        const LibraryImport report = import_library(store, one, APP);
        EXPECT_EQ(report.imported, 1u);
        EXPECT_EQ(report.numbered, 1u);
        EXPECT_EQ(report.summary(), "Imported 1 preset (1 renamed)");
        // The text goes in unchanged: its name line still says `Deep` while the path carries the
        // number.
        EXPECT_EQ(found(store.read({std::string("Bass"), expected})), preset_text("Deep"));
    }
    EXPECT_EQ(found(store.read({std::string("Bass"), "deep"})), "stored");
    EXPECT_EQ(store.tree()[1], (Folder{std::string("Bass"), {"deep", "Deep 2", "Deep 3", "Deep 4"}}));

    // Within one library too: the second Pad is numbered against the first.
    const LibraryImport twice = import_library(
        store, library_of({{{std::nullopt, "Pad"}, preset_text("Pad")}, {{std::nullopt, " PAD"}, preset_text("PAD")}}),
        std::nullopt);
    // ` PAD` is trimmed before the comparison, so it clashes with the Pad stored just before it
    // and becomes `PAD 2`.
    EXPECT_EQ(twice.numbered, 1u);
    EXPECT_EQ(store.tree()[0], (Folder{std::nullopt, {"Pad", "PAD 2"}}));
}

// Folder names are trimmed and matched to existing ones without regard to case, and the stored
// spelling wins: `bass` and `BASS` both lead to `Bass`. The match reaches beyond ASCII, as `ärger`
// finds `Ärger`. A preset under the root's reserved name is skipped and does not fall back to the
// root.
TEST(LibraryImport, FoldersMatchByLowerCaseAndTheRootNameIsRefused) {
    MemoryStore store;
    ASSERT_TRUE(store.add_folder("Bass"));
    ASSERT_TRUE(store.add_folder("Ärger"));
    const Library library = library_of(
        {
            {{std::string("bass"), "Sub"}, preset_text("Sub")},
            {{std::string("Uncategorised"), "Lost"}, preset_text("Lost")},
            {{std::string("ärger"), "Grr"}, preset_text("Grr")},
            {{std::string(" Leads "), "Saw"}, preset_text("Saw")},
        },
        {"BASS", "Sketches", "uncategorised"});
    const LibraryImport report = import_library(store, library, APP);
    EXPECT_EQ(report.imported, 3u);
    EXPECT_EQ(report.skipped,
              (std::vector<std::string>{
                  "folder \u201Cuncategorised\u201D: \u201Cuncategorised\u201D is the root's name; choose another",
                  "\u201CUncategorised/Lost\u201D: \u201CUncategorised\u201D is the root's name; choose another",
              }));
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}},
                                                 {std::string("Bass"), {"Sub"}},
                                                 {std::string("Leads"), {"Saw"}},
                                                 {std::string("Sketches"), {}},
                                                 {std::string("Ärger"), {"Grr"}}}));
}

// The product and version lines inside a preset decide, as library_of sets no header fields.
// Product names match without regard to case, and a preset without these lines is accepted.
// Passing nullopt for the app turns both checks off, so Theirs and Newer go in as well.
TEST(LibraryImport, PresetsOfAnotherProductAreSkipped) {
    MemoryStore store;
    const Library library = library_of({
        {{std::nullopt, "Theirs"}, preset_text("Theirs", "product = Otherwise\n")},
        {{std::nullopt, "Ours"}, preset_text("Ours", "product = lumintrope\nversion = 0.1.2\n")},
        {{std::nullopt, "Newer"}, preset_text("Newer", "product = Lumintrope\nversion = 0.2.0\n")},
        {{std::nullopt, "Unmarked"}, preset_text("Unmarked")},
    });
    const LibraryImport report = import_library(store, library, APP);
    EXPECT_EQ(report.imported, 2u);
    EXPECT_EQ(report.summary(),
              "Imported 2 presets (2 skipped: \u201CTheirs\u201D: it is a Otherwise preset, not Lumintrope)");
    EXPECT_EQ(report.skipped.at(1),
              "\u201CNewer\u201D: it was made by Lumintrope 0.2.0; this is 0.1.7, which reads 0.1.x");
    EXPECT_EQ(store.tree()[0].names, (std::vector<std::string>{"Ours", "Unmarked"}));

    // Without a product every well-formed preset goes in.
    MemoryStore open;
    EXPECT_EQ(import_library(open, library, std::nullopt).imported, 4u);
}

// A store another writer changes between the import's listing and its writes: it makes
// each folder and takes each name just before the import asks for them.
class ContestedStore final : public PresetStore {
public:
    // Passes through unchanged: the conflict arises after the listing, so a name that looked free
    // there is gone by the time the import stores it.
    std::vector<Folder> tree() const override { return inner.tree(); }
    base::result::Result<std::optional<std::string>> read(const PresetPath& path) const override {
        return inner.read(path);
    }
    // A plain write is not contested. An import that stored through it would leave `contest`
    // untouched and miss the expected names, so the case also holds the import to create().
    Status write(const PresetPath& path, std::string_view text) override { return inner.write(path, text); }
    Status remove(const PresetPath& path) override { return inner.remove(path); }
    // Makes the folder, then returns the status of asking for it a second time. The import thus
    // gets the answer for a folder that already exists and has to carry on with it.
    Status add_folder(std::string_view name) override {
        (void)inner.add_folder(name);
        return inner.add_folder(name);
    }
    Status rename_folder(std::string_view from, std::string_view to) override { return inner.rename_folder(from, to); }
    Status remove_folder(std::string_view name) override { return inner.remove_folder(name); }
    // While `contest` lasts, puts a foreign text under the very path asked for, so inner.create()
    // finds it taken. The countdown lets the import's retries get through in the end.
    base::result::Result<Created> create(const PresetPath& path, std::string_view text) override {
        if (contest > 0) {
            --contest;
            (void)inner.write(path, "theirs\n");
        }
        return inner.create(path, text);
    }

    MemoryStore inner;
    // Number of create() calls still to be contested; at 0 create() is a plain pass-through.
    int contest = 0;
};

TEST(LibraryImport, NamesAndFoldersAnotherWriterTakesMeanwhile) {
    ContestedStore store;
    // The first preset uses up all three: Deep, Deep 2 and Deep 3 are taken in turn and Deep 4
    // goes in. Sub and Pad meet no rival, so one preset counts as renamed, however many attempts
    // it took.
    store.contest = 3;
    const Library library = library_of({{{std::string("Bass"), "Deep"}, preset_text("Deep")},
                                        {{std::string("Bass"), "Sub"}, preset_text("Sub")},
                                        {{std::nullopt, "Pad"}, preset_text("Pad")}},
                                       {"Sketches"});
    const LibraryImport report = import_library(store, library, APP);
    EXPECT_EQ(report.summary(), "Imported 3 presets (1 renamed)");
    // Deep, Deep 2 and Deep 3 went to the other writer, each just before the import.
    EXPECT_EQ(store.inner.tree(),
              (std::vector<Folder>{{std::nullopt, {"Pad"}},
                                   {std::string("Bass"), {"Deep", "Deep 2", "Deep 3", "Deep 4", "Sub"}},
                                   {std::string("Sketches"), {}}}));
    for (const char* theirs : {"Deep", "Deep 2", "Deep 3"}) {
        EXPECT_EQ(found(store.read({std::string("Bass"), theirs})), "theirs\n");
    }
    EXPECT_EQ(found(store.read({std::string("Bass"), "Deep 4"})), preset_text("Deep"));
    EXPECT_EQ(found(store.read({std::string("Bass"), "Sub"})), preset_text("Sub"));
}

// Trimming comes before the check for control characters, so the tabs around `Trimmed` vanish
// while a tab within a name is refused. The lone byte E9 is not valid UTF-8 and is refused in a
// name, a folder and a text alike.
TEST(LibraryImport, NamesAndTextsNoEditorCouldHaveMade) {
    MemoryStore store;
    // Dot goes in although its name line says `.x`, which a leading dot rules out as a preset
    // name: the path decides where a preset is stored.
    const Library library = library_of({
        {{std::nullopt, "Esc\x1B"}, preset_text("Esc")},
        {{std::nullopt, " Tab\tinside "}, preset_text("Tab")},
        {{std::nullopt, "\tTrimmed\t"}, preset_text("Trimmed")},
        {{std::nullopt, "Caf\xE9"}, preset_text("Cafe")},
        {{std::string("Bad\x7F"), "Deep"}, preset_text("Deep")},
        {{std::string("Caf\xE9"), "Deep"}, preset_text("Deep")},
        {{std::nullopt, "Comment"}, preset_text("Comment", "comment = caf\xE9\n")},
        {{std::nullopt, "Dot"}, preset_text(".x")},
    });
    const LibraryImport report = import_library(store, library, APP);
    EXPECT_EQ(report.skipped, (std::vector<std::string>{
                                  "\u201CEsc\x1B\u201D: the name holds a control character",
                                  "\u201C Tab\tinside \u201D: the name holds a control character",
                                  "\u201CCaf\xE9\u201D: the name is not UTF-8",
                                  "\u201CBad\x7F/Deep\u201D: the folder name holds a control character",
                                  "\u201CCaf\xE9/Deep\u201D: the folder name is not UTF-8",
                                  "\u201CComment\u201D: not UTF-8",
                              }));
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {"Dot", "Trimmed"}}}));
}

// A bracketed line inside a preset's text would split it on reading. The export puts a blank
// before such a line, and since a section line must begin with `[`, the parser then takes it as
// content. The loop works out the text expected back from the stored one and then compares how
// both parse.
TEST(LibraryExport, EveryReadablePresetComesBackAsItWas) {
    MemoryStore store;
    const std::vector<std::pair<PresetPath, std::string>> stored = {
        {{std::nullopt, "Plain"}, preset_text("Plain")},
        {{std::nullopt, "Crlf"}, "# velloquine preset\r\nname = Crlf\r\n"},
        {{std::nullopt, "Brackets [x]"}, preset_text("Brackets [x]", "comment = [not a section]\n")},
        {{std::string("Odd"), "Sectioned"}, preset_text("Sectioned") + "[Other]\n" + preset_text("Other")},
        {{std::string("Odd"), "Spaced"}, preset_text("Spaced") + "  [Else]  \r\n[x]\t\n[]\n["},
        {{std::string("Odd"), "Ends"}, "[y]"},
    };
    for (const auto& [path, text] : stored) ASSERT_TRUE(store.write(path, text));

    const auto [text, count] = export_library(store, APP);
    EXPECT_EQ(count, stored.size());
    const auto parsed = parse_library(text);
    ASSERT_TRUE(parsed) << parsed.message();
    ASSERT_EQ(parsed.value().presets.size(), stored.size()) << text;
    // Two of the texts end in `[` and `[y]` without a line feed; the export supplies it, so no
    // preset counts as cut.
    EXPECT_EQ(parsed.value().cut, std::nullopt);
    for (const auto& back : parsed.value().presets) {
        SCOPED_TRACE(back.path.to_string());
        const auto original = store.read(back.path);
        ASSERT_TRUE(original && original.value());
        // Line for line the same, but for line endings, blanks at the end and the blank
        // before a line that would have read as a section line.
        std::string expected;
        std::size_t from = 0;
        std::string_view all = *original.value();
        // `<=` lets the piece after the last line feed through as well. For "a\n" that gives "a"
        // and then an empty piece, so `expected` ends in one line feed too many, which the
        // trimming below removes.
        while (from <= all.size()) {
            const std::size_t end = all.find('\n', from);
            std::string_view line =
                all.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const std::string_view trimmed = velloquine_model::text::trim(line);
            // The size test comes first because front() needs a line with content. The start is
            // judged on the raw line and the end on the trimmed one: `[x]` followed by a tab is a
            // section line, an indented `[Else]` or a lone `[` is not.
            const bool section = trimmed.size() >= 2 && line.front() == '[' && trimmed.back() == ']';
            expected += (section ? " " : "") + std::string(line) + "\n";
            if (end == std::string_view::npos) break;
            from = end + 1;
        }
        // Removes the character before the final line feed as long as it is blank. The size test
        // keeps the index from going below zero, so one line feed is left at the least.
        while (expected.size() > 1 && (expected[expected.size() - 2] == '\n' || expected[expected.size() - 2] == ' ' ||
                                       expected[expected.size() - 2] == '\t')) {
            expected.erase(expected.size() - 2, 1);
        }
        EXPECT_EQ(back.text, expected);
        // The preset reads as it read before.
        const auto before = velloquine_model::preset::Preset::parse(*original.value());
        const auto after = velloquine_model::preset::Preset::parse(back.text);
        // A text that is no valid preset, such as the bare `[y]`, is still carried over and must
        // fail afterwards with the same message.
        ASSERT_EQ(before.ok(), after.ok());
        if (before) {
            EXPECT_EQ(after.value().name, before.value().name);
        } else {
            EXPECT_EQ(after.message(), before.message());
        }
    }
}

// write_library takes a tree and a reader instead of a store, so one name can be made to fail
// here. The failure is listed with its reason and the other presets are still written.
TEST(LibraryExport, WhatCannotBeReadIsNamed) {
    const std::vector<Folder> tree = {{std::nullopt, {"Fine", "Gone"}},
                                      {std::string("Bass"), {"Deep"}},
                                      {std::string("Bad/Folder"), {}},
                                      {std::string("Sketches"), {}}};
    const LibraryExport out = write_library(
        tree,
        [](const PresetPath& path) -> base::result::Result<std::string> {
            if (path.name == "Gone") return base::result::failure("not UTF-8");
            return preset_text(path.name);
        },
        std::nullopt);
    EXPECT_EQ(out.count, 2u);
    // A slash in a folder name is refused on export, because the parser splits at the first slash
    // and would read the section back as something in folder `Bad`.
    EXPECT_EQ(out.left_out,
              (std::vector<std::string>{
                  "\u201CGone\u201D: not UTF-8",
                  "folder \u201CBad/Folder\u201D: \u201CBad/Folder\u201D can't be a folder name (no / \\ : or "
                  "leading dot)",
              }));
    EXPECT_EQ(out.text, "# velloquine preset library\nlibrary = 1\n\n[Fine]\n" + preset_text("Fine") +
                            "\n[Bass/Deep]\n" + preset_text("Deep") + "\n[Sketches/]\n");
}

TEST(LibraryImport, Summaries) {
    const struct {
        LibraryImport report;
        std::string summary;
    } cases[] = {
        {{{}, 1, 0, std::nullopt}, "Imported 1 preset"},
        {{{"\u201CBass/Deep\u201D: no `name = ...` line"}, 0, 0, std::nullopt},
         "Imported 0 presets (1 skipped: \u201CBass/Deep\u201D: no `name = ...` line)"},
        {{{}, 12, 2, std::nullopt}, "Imported 12 presets (2 renamed)"},
        {{{"first", "second"}, 3, 1, std::nullopt}, "Imported 3 presets (1 renamed, 2 skipped: first)"},
        {{{"first"}, 3, 1, "the file ends mid-line: \u201CX\u201D was not imported"},
         "Imported 3 presets (1 renamed, the file ends mid-line: \u201CX\u201D was not imported, 1 skipped: first)"},
    };
    // Parts that don't apply are left out, and the others come in the order renamed, cut, skipped.
    // The skipped count is the full one, but the first reason alone is quoted.
    for (const auto& c : cases) EXPECT_EQ(c.report.summary(), c.summary);
}

}  // namespace
