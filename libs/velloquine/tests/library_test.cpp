#include "velloquine/library.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velloquine::library;
using velloquine::presets::Folder;
using velloquine::presets::MemoryStore;

std::string preset_text(const std::string& name, const std::string& extra = "") {
    return "# velloquine preset\nformat = 1\n" + extra + "name = " + name + "\np0 = 0.5\n";
}

const AppVersion APP{"Lumintrope", "0.1.7"};

std::string parse_error(const std::string& text) {
    const auto parsed = parse_library(text);
    return parsed ? std::string("(parsed)") : parsed.message();
}

TEST(LibraryExport, EmptyStoreGivesTheHeaderAlone) {
    const MemoryStore store;
    EXPECT_EQ(export_library(store, std::nullopt),
              std::pair(std::string("# velloquine preset library\nlibrary = 1\n"), std::size_t{0}));
    EXPECT_EQ(
        export_library(store, APP),
        std::pair(std::string("# velloquine preset library\nlibrary = 1\nproduct = Lumintrope\nversion = 0.1.7\n"),
                  std::size_t{0}));
}

TEST(LibraryExport, RoundTripKeepsPathsTextsAndEmptyFolders) {
    MemoryStore store;
    ASSERT_TRUE(store.write({std::nullopt, "Warm Pad"}, preset_text("Warm Pad") + "\n\n  \n"));
    ASSERT_TRUE(store.write({std::string("Bass"), "Deep"}, preset_text("Deep")));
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
              "not a preset library (its first line isn't \"# velloquine preset library\")");
}

TEST(LibraryParse, HeaderLines) {
    const std::string head = "# velloquine preset library\n";
    const std::string unsupported = " is not supported (this build reads version 1)";
    const struct {
        std::string text;
        std::string error;  // "(parsed)" when it reads
    } cases[] = {
        {head + "library = 2\n", "line 2: preset library version \"2\"" + unsupported},
        {head + "library = +1\n", "(parsed)"},
        {head + "library = 001\n", "(parsed)"},
        {head + "\n  library=1   # the format\r\nproduct=X\n", "(parsed)"},
        {head + "library = +\n", "line 2: preset library version \"+\"" + unsupported},
        {head + "library = -1\n", "line 2: preset library version \"-1\"" + unsupported},
        {head + "library = 1.0\n", "line 2: preset library version \"1.0\"" + unsupported},
        // 2^32 + 1 would wrap to 1.
        {head + "library = 4294967297\n", "line 2: preset library version \"4294967297\"" + unsupported},
        {head + "library =\n", "line 2: preset library version \"\"" + unsupported},
        {head + "product = Lumintrope\n", "no `library = ...` line"},
        {head, "no `library = ...` line"},
        {head + "library = 1\n\nname = x\n[x]\n",
         "line 4: expected `library = 1` or a `[folder/name]` section, found \"name = x\""},
        {head + "library = 1\nplain words # and a comment\n",
         "line 3: expected `library = 1` or a `[folder/name]` section, found \"plain words\""},
        // A section line begins with "[" as it stands.
        {head + "library = 1\n [x]\n", "line 3: expected `library = 1` or a `[folder/name]` section, found \"[x]\""},
        // After an empty-folder line, lines are header lines again.
        {head + "library = 1\n[Pads/]\nname = y\n",
         "line 4: expected `library = 1` or a `[folder/name]` section, found \"name = y\""},
        {head + "[Pads/]\nlibrary = 1\n", "(parsed)"},
        // Within a preset's section nothing is a header line.
        {head + "[x]\nlibrary = 2\n", "no `library = ...` line"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(LibraryParse, Sections) {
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
    EXPECT_EQ(library.folders, (std::vector<std::string>{"Empty", ""}));
    ASSERT_EQ(library.presets.size(), 4u);
    EXPECT_EQ(library.presets[0].path, PresetPath(std::string("a"), "b/c"));
    EXPECT_EQ(library.presets[0].text, "line one\n\n  indented  \n");
    EXPECT_EQ(library.presets[1].path, PresetPath(std::string(""), "x"));
    EXPECT_EQ(library.presets[1].text, "\n");
    EXPECT_EQ(library.presets[2].path, PresetPath(std::nullopt, " Spaced "));
    EXPECT_EQ(library.presets[3].path, PresetPath(std::nullopt, "Last"));

    MemoryStore store;
    const LibraryImport report = import_library(store, library, std::nullopt);
    EXPECT_EQ(report.imported, 0u);
    EXPECT_EQ(report.skipped, (std::vector<std::string>{
                                  "folder \u201C\u201D: a folder needs a name",
                                  "\u201Ca/b/c\u201D: \"b/c\" can't be a preset name (no / \\ : or leading dot)",
                                  "\u201C/x\u201D: no `name = ...` line",
                                  "\u201C Spaced \u201D: no `name = ...` line",
                                  "\u201CLast\u201D: no `name = ...` line",
                              }));
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}}, {std::string("Empty"), {}}}));
}

Library library_of(std::vector<LibraryPreset> presets, std::vector<std::string> folders = {}) {
    Library library;
    library.presets = std::move(presets);
    library.folders = std::move(folders);
    return library;
}

TEST(LibraryImport, TakenNamesAreNumberedAndNothingIsOverwritten) {
    MemoryStore store;
    ASSERT_TRUE(store.write({std::string("Bass"), "deep"}, "stored"));
    const Library one = library_of({{{std::string("Bass"), "Deep"}, preset_text("Deep")}});

    for (const char* expected : {"Deep 2", "Deep 3", "Deep 4"}) {
        const LibraryImport report = import_library(store, one, APP);
        EXPECT_EQ(report.imported, 1u);
        EXPECT_EQ(report.numbered, 1u);
        EXPECT_EQ(report.summary(), "Imported 1 preset (1 renamed)");
        EXPECT_EQ(store.read({std::string("Bass"), expected}), preset_text("Deep"));
    }
    EXPECT_EQ(store.read({std::string("Bass"), "deep"}), "stored");
    EXPECT_EQ(store.tree()[1], (Folder{std::string("Bass"), {"deep", "Deep 2", "Deep 3", "Deep 4"}}));

    // Within one library too: the second Pad is numbered against the first.
    const LibraryImport twice = import_library(
        store, library_of({{{std::nullopt, "Pad"}, preset_text("Pad")}, {{std::nullopt, " PAD"}, preset_text("PAD")}}),
        std::nullopt);
    EXPECT_EQ(twice.numbered, 1u);
    EXPECT_EQ(store.tree()[0], (Folder{std::nullopt, {"Pad", "PAD 2"}}));
}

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
                  "folder \u201Cuncategorised\u201D: \"uncategorised\" is the root's name; choose another",
                  "\u201CUncategorised/Lost\u201D: \"Uncategorised\" is the root's name; choose another",
              }));
    EXPECT_EQ(store.tree(), (std::vector<Folder>{{std::nullopt, {}},
                                                 {std::string("Bass"), {"Sub"}},
                                                 {std::string("Leads"), {"Saw"}},
                                                 {std::string("Sketches"), {}},
                                                 {std::string("Ärger"), {"Grr"}}}));
}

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

TEST(LibraryImport, Summaries) {
    const struct {
        LibraryImport report;
        std::string summary;
    } cases[] = {
        {{{}, 1, 0}, "Imported 1 preset"},
        {{{"\u201CBass/Deep\u201D: no `name = ...` line"}, 0, 0},
         "Imported 0 presets (1 skipped: \u201CBass/Deep\u201D: no `name = ...` line)"},
        {{{}, 12, 2}, "Imported 12 presets (2 renamed)"},
        {{{"first", "second"}, 3, 1}, "Imported 3 presets (1 renamed, 2 skipped: first)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.report.summary(), c.summary);
}

}  // namespace
