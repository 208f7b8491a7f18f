/*
 * Builds a raster from an interface description that points to a faceplate record, checks its
 * size, its scaled placeholder and its link to the record, and expects an error when there is no
 * record.
 */
#include "velloquine/plugin_ui.hpp"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "base/error.hpp"

namespace {

using velloquine::plugin_ui::PluginUi;
namespace draw = velloquine_core::draw;

TEST(PluginUiRaster, ASourceOverTheFaceplateRecordWithPlaceholdersInTheFallbackColour) {
    constexpr velloquine_core::raster::RasterSpec FACEPLATE{0, {}, {40.0f, 20.0f}};
    PluginUi ui;
    ui.faceplate = &FACEPLATE;
    const auto raster = ui.raster();
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->size(), (std::array<float, 2>{40.0f, 20.0f}));

    // No image variants: the placeholder, at the device size of the scale asked for.
    const draw::Pixmap& image = raster->faceplate(2.0f);
    // The record's size is 40 by 20, so a scale of 2 gives 80 by 40 pixels and 79, 39 is the last
    // one.
    ASSERT_EQ(image.width(), 80u);
    ASSERT_EQ(image.height(), 40u);
    const draw::Rgba8 fallback = draw::solid_rgba8(draw::Colour::rgba8(32, 32, 36, 255));
    EXPECT_EQ(fallback, (draw::Rgba8{32, 32, 36, 255}));
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{79u, 39u}, std::pair{40u, 17u}}) {
        EXPECT_EQ(image.pixel(x, y), fallback) << x << "," << y;
    }
    const auto& embedded = dynamic_cast<const velloquine_core::raster::EmbeddedRaster&>(*raster);
    // Addresses are compared, not contents: the raster refers to the caller's record, which
    // therefore has to outlive it.
    EXPECT_EQ(&embedded.spec(), &FACEPLATE);

    const PluginUi bare;
    EXPECT_THROW(bare.raster(), base::error::ProgramError);
}

}  // namespace
