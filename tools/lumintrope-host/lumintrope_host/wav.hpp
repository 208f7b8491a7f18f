#pragma once
// 32-bit float stereo WAV files (IEEE float format tag 3) and their levels.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumintrope_host::wav {

// Interleaves left and right (same length) and writes the file.
base::result::Status write_stereo_f32(const std::string& path, std::span<const float> left,
                                      std::span<const float> right, std::uint32_t rate);

struct Stereo {
    std::uint32_t rate = 0;
    std::vector<float> left;
    std::vector<float> right;
};

// Reads back a file this module wrote (format tag 3, two channels, 32 bits).
base::result::Result<Stereo> read_stereo_f32(const std::string& path);

// Peak and RMS over both channels in dBFS; -inf for silence.
struct Levels {
    double peak_dbfs;
    double rms_dbfs;
};
Levels levels(std::span<const float> left, std::span<const float> right);

// "peak_dbfs=<x> rms_dbfs=<y>" with two decimals, "-inf" for silence.
std::string levels_line(const Levels& l);

}  // namespace lumintrope_host::wav
