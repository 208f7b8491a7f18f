/*
 * Checks the handling of an output folder: which paths are refused beforehand, and what is taken
 * away again after a failed run. The check throws a Refusal and changes nothing that the tests
 * look at, while OutDir::make creates the missing folders and remembers which they were, so that
 * discard and discard_empty can undo just those. Each test works on real files and links in a
 * scratch folder of its own.
 */
#include "tool_cli/out_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tool_cli/args.hpp"

namespace {

namespace fs = std::filesystem;
using tool_cli::out_dir::OutDir;

fs::path scratch() {
    // The test's name and the process id keep tests running side by side apart. The caller removes
    // the folder at its end; a failed ASSERT returns before that and leaves it.
    const fs::path dir =
        fs::path(::testing::TempDir()) /
        ("tool_cli-out_dir-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
         std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::optional<std::string> refusal_of(const fs::path& out) {
    try {
        tool_cli::out_dir::check("--out", out);
    } catch (const tool_cli::args::Refusal& r) {
        return r.line;
    }
    return std::nullopt;
}

TEST(OutDir, AFolderIsRefusedWhereSomethingElseStands) {
    const fs::path dir = scratch();
    std::ofstream(dir / "file") << "x";
    fs::create_directories(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "to folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // A link to itself cannot be resolved at all, which gives a different error from a link whose
    // target is absent.
    fs::create_symlink(dir / "loop", dir / "loop");
    const std::string at = "--out \"" + dir.string();

    // Folders that do not exist yet pass too, as long as the nearest existing one above them is a
    // folder.
    for (const fs::path& fine :
         {dir / "folder", dir / "folder/", dir / "to folder", dir / "new" / "deeper", dir / "folder" / "new"}) {
        EXPECT_EQ(refusal_of(fine), std::nullopt) << fine;
    }
    EXPECT_EQ(refusal_of(""), "--out \"\": no folder name");
    EXPECT_EQ(refusal_of(dir / "file"), at + "/file\": is not a folder");
    // The message names both the path asked for and the file above it that stands in the way.
    EXPECT_EQ(refusal_of(dir / "file" / "sub" / "sub"),
              at + "/file/sub/sub\": \"" + dir.string() + "/file\" is not a folder");
    EXPECT_EQ(refusal_of(dir / "dangling"), at + "/dangling\": is a link that leads nowhere");
    EXPECT_EQ(refusal_of(dir / "loop"), at + "/loop\": Too many levels of symbolic links");
    fs::remove_all(dir);
}

// A failed run takes away the folders it made, and only those.
TEST(OutDir, DiscardTakesAwayWhatTheRunMade) {
    const fs::path dir = scratch();
    auto made = OutDir::make(dir / "a" / "b" / "c");
    ASSERT_TRUE(made) << made.message();
    EXPECT_TRUE(made.value().made());
    std::ofstream(dir / "a" / "b" / "c" / "half.png") << "x";
    // The whole tree goes from "a" down, half.png included, because "a" was the first folder made;
    // the scratch folder above it was there before.
    made.value().discard();
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_TRUE(fs::exists(dir));

    fs::create_directories(dir / "kept");
    std::ofstream(dir / "kept" / "old.png") << "x";
    auto there = OutDir::make(dir / "kept");
    ASSERT_TRUE(there) << there.message();
    // Nothing was created, so discard has nothing to undo and old.png stays.
    EXPECT_FALSE(there.value().made());
    there.value().discard();
    EXPECT_TRUE(fs::exists(dir / "kept" / "old.png"));

    auto inner = OutDir::make(dir / "kept" / "new");
    ASSERT_TRUE(inner) << inner.message();
    inner.value().discard();
    EXPECT_FALSE(fs::exists(dir / "kept" / "new"));
    EXPECT_TRUE(fs::exists(dir / "kept" / "old.png"));

    // A run that may have kept part of its work takes away only the empty folders it made.
    auto kept = OutDir::make(dir / "d" / "e" / "f");
    ASSERT_TRUE(kept) << kept.message();
    std::ofstream(dir / "d" / "imported.preset") << "x";
    // Works from the deepest folder up: "f" and "e" are empty and go, "d" holds a file and stays.
    kept.value().discard_empty();
    EXPECT_FALSE(fs::exists(dir / "d" / "e"));
    EXPECT_TRUE(fs::exists(dir / "d" / "imported.preset"));
    auto nothing = OutDir::make(dir / "g" / "h");
    ASSERT_TRUE(nothing) << nothing.message();
    nothing.value().discard_empty();
    EXPECT_FALSE(fs::exists(dir / "g"));

    // A link leading nowhere is never taken for a folder the run made.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    const auto failed = OutDir::make(dir / "dangling");
    ASSERT_FALSE(failed);
    // Only the start of the message is compared, since the system's own error text follows it.
    EXPECT_EQ(failed.message().rfind("cannot make folder \"" + (dir / "dangling").string() + "\": ", 0), 0u)
        << failed.message();
    // is_symlink looks at the link itself; exists would follow it and say false even with the link
    // in place.
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    fs::remove_all(dir);
}

}  // namespace
