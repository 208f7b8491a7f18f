// Cost of the editor's images: a faceplate cache hit (drawn every frame), PNG decoding at
// each native scale, and resampling to the two off-scale sizes (0.75 and 2.5), which
// together size the pause of a page switch or a zoom change.

#include <benchmark/benchmark.h>

#include "velloquine_core/draw.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_core/text.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace {

namespace draw = velloquine_core::draw;
namespace fixtures = velloquine_core_testing;
using velloquine_core::raster::EmbeddedRaster;

const draw::Colour FALLBACK = draw::Colour::rgba8(32, 32, 36, 255);

void BM_FaceplateCacheHit(benchmark::State& state) {
    EmbeddedRaster raster(fixtures::faceplate(), FALLBACK);
    raster.faceplate(1.0f);
    raster.faceplate(2.0f);
    // Alternating makes every call move its entry to the back, the costlier hit.
    float scale = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&raster.faceplate(scale));
        scale = scale == 1.0f ? 2.0f : 1.0f;
    }
}
BENCHMARK(BM_FaceplateCacheHit);

// Argument: the variant (0: 1x, 1: 1.5x, 2: 2x).
void BM_DecodeFaceplate(benchmark::State& state) {
    const auto png = fixtures::faceplate_png(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto image = draw::decode_png(png);
        benchmark::DoNotOptimize(image.ok());
    }
    state.SetLabel("scale " + fixtures::scale_label(fixtures::SCALES[static_cast<std::size_t>(state.range(0))]));
}
BENCHMARK(BM_DecodeFaceplate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The resampling step alone: the decoded variant drawn with the bicubic filter into a
// new pixmap of the device size. Arguments: variant, target width, target height.
void BM_Resample(benchmark::State& state) {
    const auto variant = static_cast<std::size_t>(state.range(0));
    const auto tw = static_cast<std::uint32_t>(state.range(1)), th = static_cast<std::uint32_t>(state.range(2));
    auto source = draw::decode_png(fixtures::faceplate_png(variant));
    const draw::Pixmap& image = source.value();
    const auto t = draw::Transform::scale(static_cast<float>(tw) / static_cast<float>(image.width()),
                                          static_cast<float>(th) / static_cast<float>(image.height()));
    for (auto _ : state) {
        auto target = draw::Pixmap::make(tw, th);
        draw::draw_pixmap(target->view(), image, t, 1.0f, draw::Blend::Source, draw::Filter::Bicubic);
        benchmark::DoNotOptimize(target->bytes().data());
    }
    state.SetLabel(std::to_string(tw) + " x " + std::to_string(th));
}
BENCHMARK(BM_Resample)->Args({0, 840, 428})->Args({2, 2800, 1425})->Unit(benchmark::kMillisecond);

// A whole cache miss as a page switch pays it: decode plus, off the native scales, resampling.
void BM_FaceplateMiss(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    for (auto _ : state) {
        EmbeddedRaster raster(fixtures::faceplate(), FALLBACK);
        benchmark::DoNotOptimize(&raster.faceplate(scale));
    }
    state.SetLabel("scale " + fixtures::scale_label(scale));
}
BENCHMARK(BM_FaceplateMiss)->Arg(75)->Arg(100)->Arg(150)->Arg(200)->Arg(250)->Unit(benchmark::kMillisecond);

// The corner badge's text: six characters at scale 1, dot 1.5.
void BM_BadgeText(benchmark::State& state) {
    auto target = draw::Pixmap::make(60, 20);
    for (auto _ : state) {
        velloquine_core::text::draw(target->view(), "v0.1.7", {0.9f, 0.9f, 0.9f, 1.0f}, draw::Transform::identity(), 7,
                                    3, 1.5f);
    }
}
BENCHMARK(BM_BadgeText)->Unit(benchmark::kMicrosecond);

}  // namespace
