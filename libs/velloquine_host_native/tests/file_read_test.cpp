/*
 * Checks the reader that loads a whole text file or says why it refuses. Each test gets a fresh
 * temporary folder, builds its inputs there with small helpers, and compares either the text or
 * the failure message. The cases cover what kind of file it is, whether it is valid UTF-8, and the
 * size limit from both sides.
 */
#include "velloquine_host_native/file_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using velloquine_host_native::file_read::MAX_TEXT_BYTES;
using velloquine_host_native::file_read::read_text_file;

class FileReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "file-read-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The temporary stream closes at the end of its statement, so the bytes are on disk before the
    // path is returned. Binary mode keeps them exactly as given.
    std::string file(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // A sparse file of that size: nothing is written, so the test stays small.
    std::string sized(const std::string& name, std::uintmax_t size) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, size);
        return path.string();
    }

    fs::path dir;
};

// The text itself, or "(fails) " and why.
std::string outcome(const base::result::Result<std::string>& read) {
    return read ? read.value() : "(fails) " + read.message();
}

TEST_F(FileReadTest, ReadsWholeUtf8FilesAndSaysWhyItWillNot) {
    fs::create_directory(dir / "folder.preset");
    const std::string fifo = (dir / "pipe.preset").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // opening it for reading must not wait
    // The UTF-8 cases differ by a few bytes. C3 A9 is a complete two-byte character, E9 followed
    // by a newline lacks its continuation bytes, and C3 at the very end is cut short. ED A0 80 has
    // the right shape but encodes U+D800, a surrogate, which UTF-8 forbids. An empty file is a
    // success with empty text.
    const struct {
        const char* what;
        std::string path;
        std::string expected;
    } cases[] = {
        {"fine", file("fine.preset", "name = Caf\xC3\xA9\n"), "name = Caf\xC3\xA9\n"},
        {"empty", file("empty.preset", ""), ""},
        {"a missing file", (dir / "gone.preset").string(), "(fails) No such file or directory"},
        {"a folder", (dir / "folder.preset").string(), "(fails) Is a directory"},
        {"a pipe", fifo, "(fails) not a regular file"},
        {"a device", "/dev/null", "(fails) not a regular file"},
        {"not UTF-8", file("latin.preset", "name = Caf\xE9\n"), "(fails) not UTF-8 text"},
        {"a surrogate", file("surrogate.preset", "\xED\xA0\x80"), "(fails) not UTF-8 text"},
        {"cut inside a character", file("cut.preset", "name = Caf\xC3"), "(fails) not UTF-8 text"},
        {"one byte past the cap", sized("big.presetbank", MAX_TEXT_BYTES + 1), "(fails) too large"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(read_text_file(c.path)), c.expected) << c.what;
}

TEST_F(FileReadTest, AFileOfExactlyTheCapIsRead) {
    // The file reads back as NUL bytes, which are valid UTF-8, so only the size could make it
    // fail. Together with the case one byte larger, this fixes the limit as inclusive.
    const auto read = read_text_file(sized("full.presetbank", MAX_TEXT_BYTES));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read.value().size(), MAX_TEXT_BYTES);
    // 64 shifted left by 20 is 67108864 bytes, or 64 MiB.
    EXPECT_EQ(MAX_TEXT_BYTES, std::size_t{64} << 20);
}

}  // namespace
