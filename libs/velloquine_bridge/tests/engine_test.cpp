/*
 * Checks the rules an engine and the bridge agree on: the range of sample rates, the transport
 * values in force when nothing has set them, and the members a type needs to count as an engine.
 * QuietEngine does nothing in each call and takes its meters from the default, so it doubles as a
 * compile-time check of the concept.
 */
#include "velloquine_bridge/engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

namespace engine = velloquine_bridge::engine;

TEST(SampleRate, AcceptsFiniteRatesFromOneKilohertzToTheTop) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        bool supported;
    };
    // Both limits are inclusive: 1000 and 1536000 pass, while 999.9999 and 1536001 fail.
    const Case cases[] = {
        {0.0, false},    {-1.0, false},    {std::nan(""), false}, {inf, false},       {-inf, false},
        {50.0, false},   {999.0, false},   {999.9999, false},     {1000.0, true},     {1234.5678, true},
        {44100.0, true}, {768000.0, true}, {1536000.0, true},     {1536001.0, false}, {1.0e300, false},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::sample_rate_supported(c.rate), c.supported) << c.rate;
}

TEST(TransportInfo, DefaultsAreTheTransportOfABlockWithoutOne) {
    const engine::TransportInfo t;
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.beats, 0.0);
    EXPECT_EQ(t.numerator, 4);
    EXPECT_EQ(t.denominator, 4);
    EXPECT_FALSE(t.playing);
}

// The smallest engine the shell could be instantiated for; its meters are the default.
struct QuietEngine : engine::NoMeters {
    static base::result::Result<QuietEngine> make(float rate) {
        if (!engine::sample_rate_supported(rate)) return base::result::failure("rate");
        return QuietEngine{};
    }
    void note(engine::NoteEvent) {}
    void set_param(std::uint32_t, float) {}
    void transport(const engine::TransportInfo&) {}
    void process(engine::Channels) {}
    void reset() {}
    void begin_reload() {}
    void frame(engine::FrameSink) {}
    void values(engine::ValuesSink) {}
};
static_assert(engine::Engine<QuietEngine>);
// Without a type that must be refused, a concept that accepted everything would still pass the
// assertion above.
static_assert(!engine::Engine<int>);

TEST(NoMeters, NeverCallsTheSink) {
    QuietEngine e = QuietEngine::make(48000.f).value();
    int calls = 0;
    // A default that reported even one pair would raise the count above zero.
    auto count = [&](std::size_t, float, float) { ++calls; };
    e.meters(engine::MetersSink(count));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QuietEngine::make(0.f).ok());
}

}  // namespace
