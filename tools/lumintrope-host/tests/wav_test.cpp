/*
 * Pins the WAV writer down by its bytes and the level report by its text. Five stereo frames are
 * written, checked at fixed header offsets, then read back and compared; small channel pairs then
 * go through levels and levels_line.
 */
#include "lumintrope_host/wav.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tool_testing/run.hpp"

namespace lumintrope_host::wav {
namespace {

TEST(WavTest, WritesAFloatStereoFileThatReadsBackBitForBit) {
    const auto dir = tool_testing::run::fresh_folder("lumintrope-host-wav");
    // Negative zero, a subnormal and values beyond full scale would expose a writer that
    // normalises, flushes or clips samples.
    const std::vector<float> left{0.0f, -0.0f, 1.0f, -1.5f, 1e-40f};
    const std::vector<float> right{0.25f, std::numeric_limits<float>::infinity(), -2.0f, 3.0f, 0.5f};
    const auto p = (dir / "x.wav").string();
    ASSERT_TRUE(write_stereo_f32(p, left, right, 44100).ok());

    // A non-PCM format: the fmt chunk carries its extension size and a fact chunk follows.
    const std::string bytes = tool_testing::run::read_file(p);
    // RIFF header 12, fmt chunk 8 + 18, fact chunk 12 and data header 8 make 58; five frames of
    // two 4-byte samples add 40.
    ASSERT_EQ(bytes.size(), 58u + 5 * 8);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(bytes[16], 18);  // fmt size with the extension size field
    EXPECT_EQ(bytes[20], 3);   // IEEE float
    EXPECT_EQ(bytes[22], 2);   // channels
    EXPECT_EQ(bytes[34], 32);  // bits
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(bytes[46], 5);  // frames
    EXPECT_EQ(bytes.substr(50, 4), "data");

    auto back = read_stereo_f32(p);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().rate, 44100u);
    ASSERT_EQ(back.value().left.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // Compares bytes because == would accept 0.0f for -0.0f.
        EXPECT_EQ(std::memcmp(&back.value().left[i], &left[i], 4), 0) << i;
        EXPECT_EQ(std::memcmp(&back.value().right[i], &right[i], 4), 0) << i;
    }
}

TEST(WavTest, LevelsOverBothChannels) {
    struct Case {
        std::vector<float> left, right;
        const char* line;
    };
    // RMS pools the samples of both channels: in the last case the squares sum to 4 over four
    // samples, a mean of 1, hence 0 dB, while the peak of 2 gives 6.02.
    const std::vector<Case> cases = {
        {{}, {}, "peak_dbfs=-inf rms_dbfs=-inf"},
        {{0, 0}, {0, 0}, "peak_dbfs=-inf rms_dbfs=-inf"},
        {{1, 1}, {1, 1}, "peak_dbfs=0.00 rms_dbfs=0.00"},
        {{0.5f, -0.5f}, {0.5f, 0.5f}, "peak_dbfs=-6.02 rms_dbfs=-6.02"},
        {{2, 0}, {0, 0}, "peak_dbfs=6.02 rms_dbfs=0.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levels_line(levels(c.left, c.right)), c.line);
    }
}

}  // namespace
}  // namespace lumintrope_host::wav
