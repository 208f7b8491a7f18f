/*
 * Exercises `OutFile` against the real file system: a target appears only after `commit`, an
 * abandoned write leaves the old file alone, and failures carry an exact message. Most tests work
 * in a `Scratch` folder and compare its whole listing, which would also reveal leftover temporary
 * files.
 */
#include "base/out_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using base::out_file::OutFile;
using base::out_file::write_whole;

// A scratch folder of its own, removed afterwards.
struct Scratch {
    // The process id keeps test processes running at the same time apart. Scratches within one
    // process share the name, so two must not be alive together; the constructor clears what an
    // earlier one left.
    fs::path dir = fs::temp_directory_path() / ("out_file_test." + std::to_string(::getpid()));
    Scratch() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }
    // A file that cannot be opened reads as an empty string, so a comparison with expected text
    // still fails.
    std::string read(const std::string& name) const {
        std::ifstream f(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
};

TEST(OutFile, TheTargetAppearsOnlyOnCommitAndComplete) {
    Scratch s;
    const std::string path = (s.dir / "a.txt").string();
    auto file = OutFile::create(path);
    ASSERT_TRUE(file.ok()) << file.message();
    const std::string big(200000, 'x');  // more than one buffered write
    ASSERT_TRUE(file.value().write(big).ok());
    // Looks for the target name alone, since a temporary file may exist before the commit; the
    // full listing is compared afterwards.
    EXPECT_EQ(s.listing().count("a.txt"), 0u);
    ASSERT_TRUE(file.value().commit().ok());
    EXPECT_EQ(s.listing(), std::set<std::string>{"a.txt"});
    EXPECT_EQ(s.read("a.txt"), big);
}

TEST(OutFile, WithoutACommitNothingIsLeftAndAnOldFileStays) {
    Scratch s;
    ASSERT_TRUE(write_whole((s.dir / "keep.txt").string(), std::vector<std::uint8_t>{'o', 'l', 'd'}).ok());
    {
        // The inner scope destroys the `OutFile` without a commit before the folder is inspected.
        auto file = OutFile::create((s.dir / "keep.txt").string());
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(file.value().write(std::string(100000, 'n')).ok());
    }
    EXPECT_EQ(s.listing(), std::set<std::string>{"keep.txt"});
    EXPECT_EQ(s.read("keep.txt"), "old");
}

TEST(OutFile, FailuresNameThePathQuotedAndLeaveNothing) {
    Scratch s;
    struct Case {
        std::string path;
        std::string message;
    };
    // The cases are a missing parent folder, a path that is itself a folder, and a trailing slash
    // that leaves no file name. The last also shows a newline escaped in the message.
    const Case cases[] = {
        {(s.dir / "missing" / "x.wav").string(),
         "cannot write \"" + (s.dir / "missing" / "x.wav").string() + "\": No such file or directory"},
        {s.dir.string(), "cannot write \"" + s.dir.string() + "\": Is a directory"},
        {(s.dir / "line\nbreak").string() + "/",
         "cannot write \"" + s.dir.string() + "/line\\nbreak/\": not a file name"},
    };
    for (const Case& c : cases) {
        const auto file = OutFile::create(c.path);
        ASSERT_FALSE(file.ok()) << c.path;
        EXPECT_EQ(file.message(), c.message);
    }
    EXPECT_TRUE(s.listing().empty());
}

TEST(OutFile, AFullDeviceFailsTheWriteOrTheCommit) {
    // On Linux `/dev/full` opens normally but fails writes with "No space left on device".
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    auto file = OutFile::create("/dev/full");
    ASSERT_TRUE(file.ok()) << file.message();
    const auto written = file.value().write(std::string(10, 'x'));
    // Ten bytes may still sit in a buffer after `write`, so the error may surface only at
    // `commit`; whichever step fails first supplies the message.
    const auto done = written.ok() ? file.value().commit() : written;
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.message(), "cannot write \"/dev/full\": No space left on device");
    // A failure must stick: committing afterwards may not report success.
    EXPECT_FALSE(file.value().commit().ok());
}

}  // namespace
