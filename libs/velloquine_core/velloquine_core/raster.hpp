#pragma once
// Static descriptions of the editor's images. Each image exists as PNG files at several
// device scales; a RasterSpec lists those variants and the image's logical size.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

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

// A sprite skin: the frames a sprite widget draws from, in frame order.
struct SkinSpec {
    std::string_view name;
    std::span<const RasterSpec> frames;
    float sweep = 270.0f;  // degrees a knob's pointer travels over the full range
    float period = 0.0f;   // degrees after which a knob's still frames repeat; 0 for faders and keys
};

}  // namespace velloquine_core::raster
