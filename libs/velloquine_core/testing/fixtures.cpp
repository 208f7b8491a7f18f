/*
 * Encodes raw pixel rows as PNG files in memory through libpng's simplified API. Both public
 * functions go through encode and differ only in pixel format and bytes per pixel; a wrong buffer
 * length or a libpng failure ends in a check.
 */
#include "testing/fixtures.hpp"

#include <png.h>

#include <cstring>

#include "base/error.hpp"

namespace velloquine_core::fixtures {

namespace {

std::vector<std::uint8_t> encode(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                                 std::uint32_t format, std::size_t channels) {
    // libpng gets only a pointer, so this is what keeps it from reading past the span. Widening to
    // size_t first avoids 32-bit overflow in the product.
    base::error::check(pixels.size() == std::size_t{width} * height * channels, "fixture pixels do not match the size");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call writes into a buffer
    // of that size.
    base::error::check(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) != 0,
                       "fixture PNG could not be sized");
    std::vector<std::uint8_t> out(size);
    base::error::check(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr) != 0,
                       "fixture PNG could not be written");
    out.resize(size);
    return out;
}

}  // namespace

std::vector<std::uint8_t> png_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    return encode(width, height, rgba, PNG_FORMAT_RGBA, 4);
}

std::vector<std::uint8_t> png_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
    return encode(width, height, rgb, PNG_FORMAT_RGB, 3);
}

}  // namespace velloquine_core::fixtures
