// Text measuring and drawing with a warm glyph cache (the editor's steady state), and
// the cost of a glyph seen for the first time.
#include <benchmark/benchmark.h>

#include <string_view>

#include "velloquine_text/font.hpp"
#include "velloquine_text/text.hpp"

namespace {

using namespace velloquine_text;

// 40 characters, kerned pairs among them.
constexpr std::string_view LINE = "Random: a new sound from scratch, AV To.";
static_assert(LINE.size() == 40);

const Face& jost() {
    static const Face face(JOST_MEDIUM, 0);
    return face;
}

void width_warm(benchmark::State& state) {
    Text text;
    benchmark::DoNotOptimize(text.width(jost(), LINE, 11.0f, 2.0f));
    for (auto _ : state) benchmark::DoNotOptimize(text.width(jost(), LINE, 11.0f, 2.0f));
    state.counters["ns_per_char"] = benchmark::Counter(double(LINE.size()) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(width_warm)->Unit(benchmark::kMicrosecond);

void draw_warm(benchmark::State& state) {
    Text text;
    auto pixmap = velloquine_core::draw::Pixmap::make(600, 40);
    const auto zoom = velloquine_core::draw::Transform::scale(2.0f, 2.0f);
    const TextStyle style{jost(), {0.9f, 0.9f, 0.92f, 1.0f}, 11.0f};
    text.draw(pixmap->view(), LINE, style, zoom, 2.0f, 14.0f);
    for (auto _ : state) benchmark::DoNotOptimize(text.draw(pixmap->view(), LINE, style, zoom, 2.0f, 14.0f));
}
BENCHMARK(draw_warm)->Unit(benchmark::kMicrosecond);

// One glyph at 22 device pixels into an empty cache: character lookup, rasterising and
// the cache entry.
void glyph_cold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Text text;
        state.ResumeTiming();
        benchmark::DoNotOptimize(text.glyph(jost(), 'g', 22.0f).advance);
        state.PauseTiming();
        text = Text();
        state.ResumeTiming();
    }
}
BENCHMARK(glyph_cold)->Unit(benchmark::kMicrosecond);

}  // namespace
