#pragma once
// The editor's images: static descriptions of PNG variants at several device scales, the
// image source that picks, decodes, resamples and caches them, and the shared sprite
// images of a skin.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/shared_cell.hpp"
#include "velloquine_core/draw.hpp"

namespace velloquine_core::raster {

// RasterSpec::kind of a spec whose variant bytes are names in the asset store; any other
// value means the bytes are whole embedded PNG files.
inline constexpr std::uint32_t KIND_NAMED = 1;

struct RasterVariant {
    float scale = 1.0f;                   // the device scale this variant was drawn for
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

// The variant for a device scale: among those drawn for at least that scale the smallest,
// else among those below it the largest; on equal scales the earlier one. None when there
// are no variants, or for a NaN scale (every comparison fails).
std::optional<std::size_t> choose(std::span<const RasterVariant> variants, float scale);

// Where an image comes from: its logical size, and the image for a device scale.
class RasterSource {
public:
    virtual ~RasterSource() = default;
    virtual std::array<float, 2> size() const = 0;
    // The image at device resolution, borrowed from the source until its next call.
    virtual const draw::Pixmap& faceplate(float scale) = 0;
};

// A source over one RasterSpec. It keeps the images of the last two device scales, so
// alternating between two displays, or zooming and back, decodes nothing. An image made
// while the asset store lacked the preferred variant is provisional: it is remade on the
// first use after the store's generation changes. With no variant available the image is
// a placeholder of the fallback colour, also provisional.
class EmbeddedRaster final : public RasterSource {
public:
    struct Entry {
        draw::Pixmap image;
        float scale = 0.0f;                        // as requested, compared bit for bit
        std::optional<std::uint64_t> provisional;  // the store generation it was made under
    };

    // `spec` must outlive the raster (it is static data); `fallback` is straight RGBA.
    EmbeddedRaster(const RasterSpec& spec, draw::Colour fallback) : spec_(&spec), fallback_(fallback) {}

    std::array<float, 2> size() const override { return spec_->size; }
    // Stops with "faceplate PNG for scale {} ({}) is corrupt: {}" when the chosen PNG does
    // not decode (embedded images are part of the program), and with "faceplate has
    // non-zero size" when the device size cannot be held.
    const draw::Pixmap& faceplate(float scale) override;
    // Asks the asset store in advance for the variant faceplate(scale) would prefer; an
    // embedded source has nothing to ask for.
    void want(float scale) const;

    const RasterSpec& spec() const { return *spec_; }
    draw::Colour fallback() const { return fallback_; }
    // The cached images, least recently used first.
    std::span<const Entry> cache() const { return cache_; }
    // Whether the cached image for exactly this scale is provisional (false when none is cached).
    bool provisional(float scale) const;

private:
    Entry produce(float scale, std::uint64_t generation) const;

    const RasterSpec* spec_;
    draw::Colour fallback_;
    std::vector<Entry> cache_;
};

// One skin's frames, shared by the cache and every sprite widget of the skin.
struct SkinRaster {
    explicit SkinRaster(const SkinSpec& skin);

    std::vector<EmbeddedRaster> rasters;  // one per frame, transparent fallback
    std::optional<float> wanted;          // the device scale every frame was last asked for at
    const SkinSpec* spec;
};

using SharedSkin = base::shared_cell::SharedCell<SkinRaster>;

// One SkinRaster per skin record, in order of creation.
class SkinCache {
public:
    // The skin raster of that record (by identity, not content), made on first request.
    // A cached raster borrowed for changing at that moment is a programming error.
    SharedSkin get(const SkinSpec& skin);
    std::size_t size() const { return skins_.size(); }

private:
    std::vector<SharedSkin> skins_;
};

}  // namespace velloquine_core::raster
