#pragma once
// Test support: the images every toolkit test and tool works with, made by the code that
// draws the editor and written as PNG files with known straight colours.

#include <cstdint>
#include <span>
#include <vector>

namespace velloquine_core::fixtures {

// A PNG file of w × h pixels from straight (not premultiplied) R, G, B, A bytes, row after
// row. The bytes are deterministic: the same pixels always give the same file.
std::vector<std::uint8_t> png_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
// The same for an opaque image of R, G, B bytes (a PNG without an alpha channel).
std::vector<std::uint8_t> png_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);

}  // namespace velloquine_core::fixtures
