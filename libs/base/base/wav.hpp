#pragma once
// 32-bit float stereo WAV files (IEEE float format, tag 3) and the levels printed for
// them. The bytes depend only on the samples and the rate: little-endian on every host,
// no timestamps, so renders can be compared file for file.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/out_file.hpp"
#include "base/result.hpp"

namespace base::wav {

// The whole file image: RIFF header, "fmt " (IEEE float, 2 channels, 32 bits), "fact"
// (frame count) and "data" with left and right interleaved. The channels must be of
// equal length (a programming error otherwise); a file past 4 GiB is refused.
result::Result<std::vector<std::uint8_t>> encode_stereo(std::span<const float> left, std::span<const float> right,
                                                        std::uint32_t sample_rate);

// Encodes and writes the file, replacing any file at `path` only once it is complete
// (`out_file::OutFile`).
result::Status write_stereo(const std::string& path, std::span<const float> left, std::span<const float> right,
                            std::uint32_t sample_rate);

// Whether a file of `frames` stereo frames at `sample_rate` can be written: its sizes are
// 32-bit fields. Long renders ask before they make any sound.
result::Status check_stereo(std::uint64_t frames, std::uint32_t sample_rate);

// The same file written block by block, so a long render never holds its audio in
// memory. The frame count is promised up front (the header is written first); the file
// appears at its path on `finish`, complete, and not at all after a failure.
class StereoWriter {
public:
    static result::Result<StereoWriter> create(const std::string& path, std::uint64_t frames,
                                               std::uint32_t sample_rate);
    // Appends frames (channels of equal length; more than promised is a programming error).
    result::Status write(std::span<const float> left, std::span<const float> right);
    // Every promised frame must have been written (a programming error otherwise).
    result::Status finish();

private:
    StereoWriter(out_file::OutFile file, std::uint64_t frames) : file_(std::move(file)), frames_(frames) {}

    out_file::OutFile file_;
    std::uint64_t frames_ = 0;
    std::uint64_t written_ = 0;
    std::vector<std::uint8_t> scratch_;
};

// Level of the largest magnitude in dB relative to full scale (1.0); -inf when every
// sample is 0 or there are none. NaN samples are ignored.
double peak_dbfs(std::span<const float> samples);
// Root mean square level in dBFS; -inf when every sample is 0 or there are none.
double rms_dbfs(std::span<const float> samples);
// The same over both channels of a stereo pair.
double peak_dbfs(std::span<const float> left, std::span<const float> right);
double rms_dbfs(std::span<const float> left, std::span<const float> right);

// The same levels gathered block by block, for audio that is not held in memory.
class LevelMeter {
public:
    void add(std::span<const float> left, std::span<const float> right);
    double peak_dbfs() const;
    double rms_dbfs() const;

private:
    double peak_ = 0.0;
    double squares_ = 0.0;
    std::uint64_t count_ = 0;
};

// A level for people: "-inf", or dB with two decimals ("-3.01").
std::string format_dbfs(double db);

}  // namespace base::wav
