#pragma once
// The reverb's kernels: the per-sample line arithmetic (line by line, and the eight
// lines side by side), the eight-samples-at-a-time AVX2 block path, and the process
// entry points that choose between them, all defined in reverb/lines.cpp (FdnReverb's
// set-up, sizing and parameters stay in reverb.cpp). This header holds the line store's
// layout, which both share: each line's frames together, line i at
// i × (frames + LINE_GAP). Private to the reverb.

#include <cstddef>

namespace tamrix_fx::reverb::lines {

// Unused floats after each line, so that the lines' runs at one position do not all fall
// into one cache set (a power-of-two line length would put them there).
inline constexpr std::size_t LINE_GAP = 16;

}  // namespace tamrix_fx::reverb::lines
