#pragma once
// Static descriptions of the editor's images. Each image exists as PNG files at several
// device scales; a RasterSpec lists those variants and the image's logical size.

#include <array>
#include <cstdint>
#include <span>

namespace velloquine_core::raster {

// RasterSpec::kind of a spec whose variant bytes are names in the asset store; any other
// value means the bytes are whole embedded PNG files.
inline constexpr std::uint32_t KIND_NAMED = 1;

struct RasterVariant {
    float scale = 1.0f;                  // the device scale this variant was drawn for
    std::span<const std::uint8_t> bytes;  // a whole PNG file, or the UTF-8 asset name
};

struct RasterSpec {
    std::uint32_t kind = 0;
    std::span<const RasterVariant> variants;  // candidates in a fixed order
    std::array<float, 2> size{};              // logical width and height
};

}  // namespace velloquine_core::raster
