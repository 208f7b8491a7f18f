#include "velloquine_core/raster.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "velloquine_core/assets.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace {

using namespace velloquine_core::raster;
using velloquine_core::assets::STORE;
using velloquine_core::draw::Colour;
using velloquine_core::draw::Pixmap;
using velloquine_core::draw::Rgba8;
namespace fixtures = velloquine_core_testing;

const Colour PAGE_FALLBACK = Colour::rgba8(32, 32, 36, 255);

// The asset store is per thread: tests that use it run on a thread of their own, so what
// one queues or supplies is not seen by the next. Failures inside still reach the test.
void on_fresh_thread(const std::function<void()>& body) {
    std::exception_ptr error;
    std::thread t([&] {
        try {
            body();
        } catch (...) {
            error = std::current_exception();
        }
    });
    t.join();
    if (error) std::rethrow_exception(error);
}

bool same_pixels(const Pixmap& a, const Pixmap& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.bytes().data(), b.bytes().data(), a.byte_size()) == 0;
}

Pixmap decoded(std::span<const std::uint8_t> png) {
    auto d = velloquine_core::draw::decode_png(png);
    EXPECT_TRUE(d.ok());
    return std::move(d).value();
}

std::string stop_message(const std::function<void()>& f) {
    try {
        f();
    } catch (const base::error::ProgramError& e) {
        return e.what();
    }
    return "(no stop)";
}

TEST(Raster, ChoosesTheSmallestVariantAtOrAboveTheScale) {
    const RasterVariant three[] = {{1.0f, {}}, {1.5f, {}}, {2.0f, {}}};
    const RasterVariant ties[] = {{2.0f, {}}, {1.0f, {}}, {2.0f, {}}, {1.0f, {}}};
    struct Case {
        std::span<const RasterVariant> variants;
        float scale;
        std::optional<std::size_t> chosen;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {three, 1.25f, 1},
        {three, 1.5f, 1},
        {three, 0.75f, 0},
        {three, 2.5f, 2},
        {three, 1.0f, 0},
        {three, 2.0f, 2},
        {three, nan, std::nullopt},
        {{}, 1.0f, std::nullopt},
        // Equal scales: the earlier candidate.
        {ties, 1.5f, 0},
        {ties, 0.5f, 1},
        {ties, 3.0f, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(choose(c.variants, c.scale), c.chosen) << c.scale;
}

TEST(Raster, ResamplesToTheDeviceSizeAndUsesNativeVariantsAsTheyAre) {
    on_fresh_thread([] {
        EmbeddedRaster raster(fixtures::faceplate(), PAGE_FALLBACK);
        EXPECT_EQ(raster.size(), (std::array<float, 2>{1120, 570}));

        const Pixmap& native = raster.faceplate(2.0f);
        EXPECT_TRUE(same_pixels(native, decoded(fixtures::faceplate_png(2))));

        // 570 × 0.75 = 427.5 rounds up; the 1x variant is drawn down, opaque to its border.
        const Pixmap& small = raster.faceplate(0.75f);
        EXPECT_EQ(small.width(), 840u);
        EXPECT_EQ(small.height(), 428u);
        const Rgba8 blue = velloquine_core::draw::solid_rgba8(fixtures::faceplate_colour(0));
        EXPECT_EQ(small.pixel(839, 427).a, 255);
        EXPECT_EQ(small.pixel(0, 0).a, 255);
        EXPECT_EQ(small.pixel(100, 310), blue);  // between grid lines, far from any text

        // No variant reaches 2.5: the 2x one is drawn up.
        const Pixmap& big = raster.faceplate(2.5f);
        EXPECT_EQ(big.width(), 2800u);
        EXPECT_EQ(big.height(), 1425u);
        EXPECT_EQ(big.pixel(2799, 1424).a, 255);
        EXPECT_EQ(big.pixel(250, 750), velloquine_core::draw::solid_rgba8(fixtures::faceplate_colour(2)));
        EXPECT_FALSE(raster.provisional(2.5f));
    });
}

TEST(Raster, KeepsTheLastTwoScales) {
    on_fresh_thread([] {
        EmbeddedRaster raster(fixtures::faceplate(), PAGE_FALLBACK);
        const auto scales = [&] {
            std::vector<float> out;
            for (const auto& e : raster.cache()) out.push_back(e.scale);
            return out;
        };
        const Pixmap* one = &raster.faceplate(1.0f);
        const std::uint8_t* one_pixels = one->bytes().data();
        raster.faceplate(2.0f);
        EXPECT_EQ(scales(), (std::vector<float>{1.0f, 2.0f}));
        // A hit: the same pixels, now the most recently used.
        EXPECT_EQ(raster.faceplate(1.0f).bytes().data(), one_pixels);
        EXPECT_EQ(scales(), (std::vector<float>{2.0f, 1.0f}));
        // A third scale evicts the least recently used, 2.0.
        const Pixmap& mid = raster.faceplate(1.5f);
        EXPECT_EQ(mid.width(), 1680u);
        EXPECT_EQ(scales(), (std::vector<float>{1.0f, 1.5f}));
        EXPECT_EQ(raster.cache()[0].image.bytes().data(), one_pixels);
    });
}

TEST(Raster, PlaceholdersAreProvisional) {
    on_fresh_thread([] {
        EmbeddedRaster page(fixtures::no_variants(), PAGE_FALLBACK);
        // A NaN scale chooses nothing: one placeholder pixel.
        const Pixmap& nan = page.faceplate(std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(nan.width(), 1u);
        EXPECT_EQ(nan.height(), 1u);

        const Pixmap& p = page.faceplate(1.0f);
        EXPECT_EQ(p.width(), 1120u);
        EXPECT_EQ(p.pixel(0, 0), (Rgba8{32, 32, 36, 255}));
        EXPECT_EQ(p.pixel(1119, 569), (Rgba8{32, 32, 36, 255}));
        EXPECT_TRUE(page.provisional(1.0f));
        EXPECT_EQ(page.cache()[1].provisional, std::optional<std::uint64_t>(0));

        // A sprite frame's placeholder is transparent.
        const RasterSpec frames[] = {fixtures::no_variants()};
        const SkinSpec skin{"empty", frames, 270.0f, 0.0f};
        SkinCache cache;
        auto shared = cache.get(skin);
        auto raster = shared.borrow_mut();
        const Pixmap& frame = raster->rasters[0].faceplate(2.0f);
        EXPECT_EQ(frame.width(), 2240u);
        EXPECT_EQ(frame.pixel(5, 5), (Rgba8{0, 0, 0, 0}));
        EXPECT_TRUE(raster->rasters[0].provisional(2.0f));

        // After the generation moves, the stale placeholder is made again. It is dropped
        // before the new one comes, so the other scale's entry is not evicted.
        STORE.borrow_mut()->generation = 7;
        page.faceplate(1.0f);
        ASSERT_EQ(page.cache().size(), 2u);
        EXPECT_TRUE(std::isnan(page.cache()[0].scale));
        EXPECT_EQ(page.cache()[1].provisional, std::optional<std::uint64_t>(7));
    });
}

TEST(Raster, NamedImagesWaitForTheStore) {
    on_fresh_thread([] {
        // An embedded source never asks the store for anything.
        EmbeddedRaster embedded(fixtures::faceplate(), PAGE_FALLBACK);
        embedded.want(1.0f);
        embedded.faceplate(1.0f);
        EXPECT_TRUE(STORE.borrow()->waiting().empty());
        EXPECT_TRUE(embedded.cache().size() == 1 && !embedded.provisional(1.0f));

        EmbeddedRaster named(fixtures::named_faceplate(), PAGE_FALLBACK);
        named.want(1.25f);
        named.want(1.25f);
        named.want(1.5f);
        ASSERT_EQ(STORE.borrow()->waiting().size(), 1u);
        EXPECT_EQ(STORE.borrow()->waiting()[0], "faceplate_1.5x");
        EXPECT_TRUE(named.cache().empty());

        // Nothing supplied: a placeholder, and the name is not queued a second time.
        const Pixmap& waiting = named.faceplate(1.5f);
        EXPECT_EQ(waiting.pixel(100, 100), (Rgba8{32, 32, 36, 255}));
        EXPECT_TRUE(named.provisional(1.5f));
        EXPECT_EQ(STORE.borrow()->waiting().size(), 1u);
        // Still the same generation: a hit on the placeholder.
        const std::uint8_t* placeholder = named.faceplate(1.5f).bytes().data();
        EXPECT_EQ(named.cache().size(), 1u);
        EXPECT_EQ(named.faceplate(1.5f).bytes().data(), placeholder);

        // The supplier: takes the queue, stores the bytes, moves the generation.
        {
            auto store = STORE.borrow_mut();
            for (const auto name : store->take_waiting()) {
                EXPECT_EQ(name, "faceplate_1.5x");
                const auto png = fixtures::faceplate_png(1);
                store->supply(std::string(name),
                              std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end()));
            }
            ++store->generation;
        }
        const Pixmap& real = named.faceplate(1.5f);
        EXPECT_TRUE(same_pixels(real, decoded(fixtures::faceplate_png(1))));
        EXPECT_FALSE(named.provisional(1.5f));

        // Only the 1.5 image is there: asked for 2.0, it is drawn up from 1.5 and stays
        // provisional while "faceplate_2x" waits.
        const Pixmap& up = named.faceplate(2.0f);
        EXPECT_EQ(up.width(), 2240u);
        EXPECT_EQ(up.pixel(200, 600), velloquine_core::draw::solid_rgba8(fixtures::faceplate_colour(1)));
        EXPECT_TRUE(named.provisional(2.0f));
        EXPECT_EQ(STORE.borrow()->waiting()[0], "faceplate_2x");
    });
}

TEST(Raster, BrokenImagesAndImpossibleSizesStop) {
    on_fresh_thread([] {
        EmbeddedRaster corrupt(fixtures::corrupt_faceplate(), PAGE_FALLBACK);
        EXPECT_EQ(stop_message([&] { corrupt.faceplate(1.5f); }),
                  "faceplate PNG for scale 1.5 (embedded) is corrupt: error while reading from input stream");
        EXPECT_EQ(corrupt.faceplate(1.0f).width(), 1120u);  // the other variants still decode

        EmbeddedRaster huge(fixtures::no_variants(), PAGE_FALLBACK);
        EXPECT_EQ(stop_message([&] { huge.faceplate(100.0f); }), "faceplate has non-zero size");
        EXPECT_EQ(stop_message([&] { huge.faceplate(std::numeric_limits<float>::infinity()); }),
                  "faceplate has non-zero size");
    });
}

TEST(SkinCache, SharesOneRasterPerRecord) {
    SkinCache cache;
    const SkinSpec& knob = fixtures::knob(24);
    auto a = cache.get(knob);
    auto b = cache.get(knob);
    EXPECT_TRUE(a.same(b));
    // A record with the same content is another skin.
    const SkinSpec twin = knob;
    auto c = cache.get(twin);
    EXPECT_FALSE(a.same(c));
    EXPECT_EQ(cache.size(), 2u);
    {
        const auto skin = a.borrow();
        EXPECT_EQ(skin->spec, &knob);
        EXPECT_EQ(skin->rasters.size(), 2u);
        EXPECT_FALSE(skin->wanted.has_value());
        EXPECT_EQ(skin->rasters[1].fallback(), (Colour{0, 0, 0, 0}));
    }
    // A skin raster in use by a draw must not be searched.
    auto drawing = a.borrow_mut();
    EXPECT_EQ(stop_message([&] { cache.get(fixtures::tab()); }),
              "a skin raster is in use while the skin cache is searched");
}

TEST(SkinCache, FixtureFramesDecodeToTheirColours) {
    on_fresh_thread([] {
        SkinCache cache;
        {
            auto film = cache.get(fixtures::filmstrip());
            auto skin = film.borrow_mut();
            ASSERT_EQ(skin->rasters.size(), 64u);
            for (const std::size_t k : {0u, 31u, 63u}) {
                const Pixmap& frame = skin->rasters[k].faceplate(1.5f);
                EXPECT_EQ(frame.width(), 60u);
                // Corners are plain frame colour.
                EXPECT_EQ(frame.pixel(1, 58), velloquine_core::draw::solid_rgba8(fixtures::frame_colour(k))) << k;
            }
        }
        auto knob = cache.get(fixtures::knob(52));
        auto k = knob.borrow_mut();
        const Pixmap& pointer = k->rasters[0].faceplate(2.0f);
        EXPECT_EQ(pointer.width(), 104u);
        EXPECT_EQ(pointer.pixel(52, 80), (Rgba8{0, 0, 0, 0}));  // below the centre: transparent
        EXPECT_EQ(pointer.pixel(52, 30), velloquine_core::draw::solid_rgba8(fixtures::frame_colour(0)));
        const Pixmap& body = k->rasters[1].faceplate(2.0f);
        EXPECT_EQ(body.pixel(52, 78), velloquine_core::draw::solid_rgba8(fixtures::frame_colour(1)));
        EXPECT_EQ(body.pixel(1, 1).a, 0);
    });
}

}  // namespace
