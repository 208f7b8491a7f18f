#include "velloquine_core/raster.hpp"

#include <bit>
#include <charconv>
#include <string>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine_core/assets.hpp"

namespace velloquine_core::raster {

namespace {

// Bit equality lets a NaN scale find its own cache entry, which == never would; 0.0 and -0.0 count
// as different scales.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The choice rule over the candidates that `available` admits.
template <typename Available>
std::optional<std::size_t> choose_among(std::span<const RasterVariant> variants, float scale, Available available) {
    // With scales 1, 2 and 3, a request for 1.5 ends with above at 2 and below at 1, so 2 wins; a
    // request for 4 leaves above empty and takes 3.
    std::optional<std::size_t> above, below;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (!available(i)) continue;
        const float s = variants[i].scale;
        if (s >= scale) {
            if (!above || s < variants[*above].scale) above = i;
        } else if (s < scale) {
            if (!below || s > variants[*below].scale) below = i;
        }
    }
    return above ? above : below;
}

// The view points into the variant's own bytes, and is a name only when the spec's kind is
// KIND_NAMED.
std::string_view name_of(const RasterVariant& v) {
    return {reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size()};
}

std::string shortest(float v) {
    char buffer[32];
    return {buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr};
}

draw::Pixmap make_pixmap(std::uint32_t w, std::uint32_t h) {
    auto p = draw::Pixmap::make(w, h);
    if (!p) base::error::fail("faceplate has non-zero size");
    return std::move(*p);
}

}  // namespace

std::optional<std::size_t> choose(std::span<const RasterVariant> variants, float scale) {
    return choose_among(variants, scale, [](std::size_t) { return true; });
}

const draw::Pixmap& EmbeddedRaster::faceplate(float scale) {
    // Read before produce() consults the store, so the stamp is never newer than what the image
    // was made from.
    const std::uint64_t g = assets::STORE.borrow()->generation;
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (!same_bits(it->scale, scale) || (it->provisional && *it->provisional != g)) continue;
        Entry hit = std::move(*it);
        cache_.erase(it);
        cache_.push_back(std::move(hit));
        return cache_.back().image;
    }
    // Only an outdated provisional entry can still match here. Removing it keeps one entry per
    // scale, which provisional() relies on.
    std::erase_if(cache_, [&](const Entry& e) { return same_bits(e.scale, scale); });
    Entry made = produce(scale, g);
    cache_.push_back(std::move(made));
    // The front is the least recently used, since hits and new images go to the back. The
    // reference is taken after this erase, which shifts the entries.
    if (cache_.size() > 2) cache_.erase(cache_.begin());
    return cache_.back().image;
}

void EmbeddedRaster::want(float scale) const {
    if (spec_->kind != KIND_NAMED) return;
    const auto preferred = choose(spec_->variants, scale);
    if (!preferred) return;
    const std::string_view name = name_of(spec_->variants[*preferred]);
    if (assets::STORE.borrow()->lookup(name)) return;
    assets::STORE.borrow_mut()->queue(name);
}

// Reports the stamp alone, without comparing it to the store's present generation.
bool EmbeddedRaster::provisional(float scale) const {
    for (const Entry& e : cache_) {
        if (same_bits(e.scale, scale)) return e.provisional.has_value();
    }
    return false;
}

EmbeddedRaster::Entry EmbeddedRaster::produce(float scale, std::uint64_t generation) const {
    const auto& variants = spec_->variants;
    const bool named = spec_->kind == KIND_NAMED;
    // The device size; a NaN or vanishing product still gives one pixel.
    const std::uint32_t tw = std::max(1u, base::numeric::round_u32(spec_->size[0] * scale));
    const std::uint32_t th = std::max(1u, base::numeric::round_u32(spec_->size[1] * scale));

    bool provisional = false;
    if (named) {
        // If the store holds scale 1 but not 2, a request for 2 queues the second and continues
        // with the first, marked provisional.
        if (const auto preferred = choose(variants, scale)) {
            const std::string_view name = name_of(variants[*preferred]);
            if (!assets::STORE.borrow()->lookup(name)) {
                assets::STORE.borrow_mut()->queue(name);
                provisional = true;
            }
        }
    }

    // What can be decoded now: every embedded variant, or the named ones the store holds
    // (their bytes shared with it for as long as the decode takes).
    std::vector<assets::SharedBytes> held(variants.size());
    if (named) {
        const auto store = assets::STORE.borrow();
        for (std::size_t i = 0; i < variants.size(); ++i) held[i] = store->lookup(name_of(variants[i]));
    }
    // An embedded variant is always a candidate; a named one only when its bytes were found above.
    const auto chosen = choose_among(variants, scale, [&](std::size_t i) { return !named || held[i] != nullptr; });

    const auto mark = [&](bool p) { return p ? std::optional<std::uint64_t>(generation) : std::nullopt; };
    // Reached when no named variant is held, the spec has no variants, or the scale is NaN.
    if (!chosen) {
        draw::Pixmap placeholder = make_pixmap(tw, th);
        placeholder.fill(fallback_);
        return {std::move(placeholder), scale, mark(true)};
    }
    const RasterVariant& variant = variants[*chosen];
    const std::span<const std::uint8_t> bytes = named ? std::span<const std::uint8_t>(*held[*chosen]) : variant.bytes;
    auto decoded = draw::decode_png(bytes);
    if (!decoded) {
        const std::string label = named ? std::string(name_of(variant)) : std::string("embedded");
        base::error::fail("faceplate PNG for scale " + shortest(variant.scale) + " (" + label +
                          ") is corrupt: " + decoded.message());
    }
    draw::Pixmap image = std::move(decoded).value();
    if (image.width() == tw && image.height() == th) return {std::move(image), scale, mark(provisional)};

    draw::Pixmap resampled = make_pixmap(tw, th);
    // Each axis has its own factor taken from the real pixel sizes, so the image fills the target
    // even when rounding changes the proportions: 200 by 101 into 100 by 51 gives 0.5 and about
    // 0.505.
    const float sx = static_cast<float>(tw) / static_cast<float>(image.width());
    const float sy = static_cast<float>(th) / static_cast<float>(image.height());
    draw::draw_pixmap(resampled.view(), image, draw::Transform::scale(sx, sy), 1.0f, draw::Blend::Source,
                      draw::Filter::Bicubic);
    return {std::move(resampled), scale, mark(provisional)};
}

// Decodes nothing yet. The skin and its frames must outlive this object, which keeps pointers to
// them.
SkinRaster::SkinRaster(const SkinSpec& skin) : spec(&skin) {
    rasters.reserve(skin.frames.size());
    for (const RasterSpec& frame : skin.frames) rasters.emplace_back(frame, draw::Colour{0, 0, 0, 0});
}

SharedSkin SkinCache::get(const SkinSpec& skin) {
    for (const SharedSkin& cached : skins_) {
        const auto ref = cached.try_borrow();
        if (!ref) base::error::fail("a skin raster is in use while the skin cache is searched");
        if ((*ref)->spec == &skin) return cached;
    }
    // Builds the raster directly inside its shared cell; the record's address becomes the key for
    // later searches.
    skins_.emplace_back(std::in_place, skin);
    return skins_.back();
}

}  // namespace velloquine_core::raster
