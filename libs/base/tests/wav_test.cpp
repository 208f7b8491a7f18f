/*
 * Checks the WAV encoder byte by byte, the file writer against the encoder, and the level meters
 * against values that can be worked out by hand. The small readers below assemble little-endian
 * fields from the encoded bytes, so the header checks do not depend on the byte order of the
 * machine.
 */
#include "base/wav.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using base::wav::encode_stereo;
using base::wav::format_dbfs;
using base::wav::peak_dbfs;
using base::wav::rms_dbfs;

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Each byte is widened before the shift; a plain byte would be promoted to signed int, and a
    // high one shifted by 24 would reach the sign bit.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}
std::string tag_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at) + 4);
}

TEST(Wav, EncodesFloatStereoLittleEndian) {
    const std::vector<float> left{1.f, -0.5f, 0.f};
    const std::vector<float> right{0.25f, 2.f, -1.f};
    const auto encoded = encode_stereo(left, right, 48000);
    ASSERT_TRUE(encoded.ok());
    const auto& b = encoded.value();
    // The header is 12 bytes of RIFF and WAVE, 26 of fmt, 12 of fact and 8 of data, 58 in all;
    // three frames of two 4-byte samples make 82.
    ASSERT_EQ(b.size(), 58u + 3 * 8);
    EXPECT_EQ(tag_at(b, 0), "RIFF");
    // The RIFF size leaves out its own tag and size field: 82 - 8 = 74.
    EXPECT_EQ(u32_at(b, 4), b.size() - 8);
    EXPECT_EQ(tag_at(b, 8), "WAVE");
    EXPECT_EQ(tag_at(b, 12), "fmt ");
    EXPECT_EQ(u32_at(b, 16), 18u);
    EXPECT_EQ(u16_at(b, 20), 3u);  // IEEE float
    EXPECT_EQ(u16_at(b, 22), 2u);
    EXPECT_EQ(u32_at(b, 24), 48000u);
    EXPECT_EQ(u32_at(b, 28), 48000u * 8);
    EXPECT_EQ(u16_at(b, 32), 8u);
    EXPECT_EQ(u16_at(b, 34), 32u);
    EXPECT_EQ(tag_at(b, 38), "fact");
    EXPECT_EQ(u32_at(b, 46), 3u);
    EXPECT_EQ(tag_at(b, 50), "data");
    EXPECT_EQ(u32_at(b, 54), 24u);
    // Frames interleave left then right; 1.0f is 0x3F800000, -0.5f 0xBF000000.
    EXPECT_EQ(u32_at(b, 58), 0x3F800000u);
    EXPECT_EQ(u32_at(b, 62), 0x3E800000u);
    EXPECT_EQ(u32_at(b, 66), 0xBF000000u);
    // The sample 2.0 is beyond full scale and is stored unclipped.
    EXPECT_EQ(u32_at(b, 70), 0x40000000u);
    EXPECT_EQ(u32_at(b, 78), 0xBF800000u);

    // Channels of unequal length throw, while a sample rate of 0 comes back as a failed result.
    EXPECT_THROW((void)encode_stereo(left, std::vector<float>{1.f}, 48000), std::exception);
    EXPECT_FALSE(encode_stereo(left, right, 0).ok());
}

TEST(Wav, WritesTheEncodedBytes) {
    const std::vector<float> left{0.1f, 0.2f}, right{-0.1f, -0.2f};
    // The process id in the name keeps test runs at the same time from writing to one file.
    const auto path =
        (std::filesystem::temp_directory_path() / ("wav_test_" + std::to_string(::getpid()) + ".wav")).string();
    ASSERT_TRUE(base::wav::write_stereo(path, left, right, 44100).ok());
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> read{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(read, encode_stereo(left, right, 44100).value());
    std::filesystem::remove(path);
    EXPECT_FALSE(base::wav::write_stereo("/nonexistent-dir/x.wav", left, right, 44100).ok());
}

TEST(Wav, LevelsInDbfs) {
    std::vector<float> sine(4800);
    // A hundred whole periods of 48 samples: sample 12 reaches 1, so the peak is 0 dB, and the RMS
    // is 1/sqrt(2), or -3.01 dB.
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = float(std::sin(2 * M_PI * i / 48.0));
    const std::vector<float> zeros(100, 0.f);
    // The NaN must be left out of the count as well as the sum: sqrt(0.5 / 2) is 0.5, or -6.02 dB,
    // while dividing by 3 would give -7.78.
    const std::vector<float> half{0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::string peak;
        std::string rms;
    };
    const Case cases[] = {
        {"full-scale sine", sine, "0.00", "-3.01"},
        {"silence", zeros, "-inf", "-inf"},
        {"empty", {}, "-inf", "-inf"},
        {"half scale, NaN ignored", half, "-6.02", "-6.02"},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(format_dbfs(peak_dbfs(t.samples)), t.peak) << t.name;
        EXPECT_EQ(format_dbfs(rms_dbfs(t.samples)), t.rms) << t.name;
    }
    // Stereo levels pool both channels.
    EXPECT_EQ(format_dbfs(rms_dbfs(zeros, std::vector<float>(100, 1.f))), "-3.01");
    EXPECT_EQ(format_dbfs(peak_dbfs(zeros, half)), "-6.02");
}

}  // namespace
