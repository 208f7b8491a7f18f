#pragma once
// 32-bit float stereo WAV files (IEEE float format tag 3, written by base::wav with the
// fmt extension size and the fact chunk other programs expect) and their levels.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumintrope_host::wav {

// Interleaves left and right (same length) and writes the file whole or not at all.
base::result::Status write_stereo_f32(const std::string& path, std::span<const float> left,
                                      std::span<const float> right, std::uint32_t rate);

struct Stereo {
    std::uint32_t rate = 0;
    std::vector<float> left;
    std::vector<float> right;
};

// Reads a two-channel 32-bit float file: its "fmt " and "data" chunks, any others skipped.
base::result::Result<Stereo> read_stereo_f32(const std::string& path);

// Peak and RMS over both channels in dBFS; -inf for silence.
struct Levels {
    double peak_dbfs;
    double rms_dbfs;
};
Levels levels(std::span<const float> left, std::span<const float> right);

// The same, gathered block by block over a render that is not held in memory.
class LevelMeter {
public:
    void add(std::span<const float> left, std::span<const float> right);
    Levels levels() const;

private:
    double peak_ = 0.0;
    double sum_ = 0.0;
    std::uint64_t count_ = 0;
};

// "peak_dbfs=<x> rms_dbfs=<y>" with two decimals, "-inf" for silence.
std::string levels_line(const Levels& l);

}  // namespace lumintrope_host::wav
