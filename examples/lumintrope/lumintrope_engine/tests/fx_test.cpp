/*
 * Checks that the effects wrapper feeds its tail chain in chunks of at most 256 samples, copes
 * with slices of unequal length and does not allocate while processing. Every test starts from the
 * same loud settings and feeds seeded noise, so runs repeat exactly. The chunking test drives a
 * second, identically prepared chain by hand and compares bits; the length tests prefill the
 * outputs with NaN to see which samples were written.
 */
#include "lumintrope_engine/fx.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "lumintrope_engine/params.hpp"
#include "lumintrope_engine/synth.hpp"

namespace {

using lumintrope_engine::fx::Fx;
using tamrix_fx::chain::TailFx;
using tamrix_fx::chain::TailParams;

constexpr float SR = 48000.f;

// The patch's effect defaults with every stage on and a loud level, so a chunk boundary
// in the wrong place or a missed limiter switch shows.
TailParams busy() {
    TailParams p = lumintrope_engine::params::init_patch().fx;
    p.dynamics.on = true;
    p.dynamics.drive_db = 9.f;
    p.phaser.on = true;
    p.delay.on = true;
    p.volume = 6.f;
    p.limiter = true;
    return p;
}

// The limiter switch is a member of `Fx` beside the chain, so it is copied from the parameters
// separately from `set_params`.
std::unique_ptr<Fx> make_fx(const TailParams& p) {
    auto fx = std::make_unique<Fx>(SR);
    fx->tail.set_params(p, false);
    fx->tail.snap_volume();
    fx->limiter = p.limiter;
    return fx;
}

// A linear congruential generator that wraps at 2^32. The top 24 bits convert to float exactly and
// map to [-1, 1), then to [-3, 3), so many samples exceed full scale. The same seed gives the same
// signal.
std::vector<float> ramp_noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> v(n);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = 3.f * (static_cast<float>(x >> 8) / 8388608.f - 1.f);
    }
    return v;
}

// A piece of 300 samples runs as a chunk of 256 and one of 44, and leaves the synth's
// buffers as they were.
TEST(Fx, PieceRunsAsChunksOfAtMost256) {
    const TailParams p = busy();
    auto fx = make_fx(p);
    auto twin = make_fx(p);
    const std::vector<float> in_l = ramp_noise(300, 1);
    const std::vector<float> in_r = ramp_noise(300, 2);
    const std::vector<float> kept_l = in_l;
    const std::vector<float> kept_r = in_r;
    std::vector<float> out_l(300);
    std::vector<float> out_r(300);
    fx->process(in_l, in_r, out_l, out_r);
    EXPECT_EQ(in_l, kept_l);
    EXPECT_EQ(in_r, kept_r);

    // Copies, because `run` is handed mutable spans here and the inputs are const.
    std::vector<float> l = in_l;
    std::vector<float> r = in_r;
    std::vector<float> ref_l(300);
    std::vector<float> ref_r(300);
    // Both calls go to the same twin, in order, so state left by samples 0 to 255 carries into 256
    // to 299.
    for (const auto& [from, n] : {std::pair<std::size_t, std::size_t>{0, 256}, {256, 44}}) {
        twin->tail.run(true, std::span(l).subspan(from, n), std::span(r).subspan(from, n),
                       std::span(ref_l).subspan(from, n), std::span(ref_r).subspan(from, n));
    }
    for (std::size_t i = 0; i < 300; ++i) {
        // Comparing bits is stricter than comparing floats: 0 and -0 would count as different.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out_l[i]), std::bit_cast<std::uint32_t>(ref_l[i])) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out_r[i]), std::bit_cast<std::uint32_t>(ref_r[i])) << i;
        ASSERT_LE(std::fabs(out_l[i]), 1.f) << "the limiter switch reaches the chain";
    }
}

struct LengthCase {
    const char* name;
    std::size_t in_l, in_r, out_l, out_r;
    std::size_t written;  // leading samples written to each output
    bool stops;           // with assertions; without them the differing chunk is left out
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of raw
// bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class FxLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FxLengths, WritesWhatTheSlicesShare) {
    const LengthCase& c = GetParam();
    auto fx = make_fx(busy());
    const std::vector<float> in_l = ramp_noise(c.in_l, 3);
    const std::vector<float> in_r = ramp_noise(c.in_r, 4);
    // NaN marks samples not yet written, so the check below catches both a missing write and one
    // past `written`.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> out_l(c.out_l, nan);
    std::vector<float> out_r(c.out_r, nan);
    if (c.stops) {
#if defined(LUMINTROPE_ASSERTIONS)
        // The threadsafe style re-executes the test binary for the child, which runs this test
        // again up to the death statement.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(fx->process(in_l, in_r, out_l, out_r), "effects: input lengths differ");
        return;
#endif
    }
    fx->process(in_l, in_r, out_l, out_r);
    for (const std::vector<float>* out : {&out_l, &out_r}) {
        for (std::size_t i = 0; i < out->size(); ++i) {
            ASSERT_EQ(std::isnan((*out)[i]), i >= c.written) << i;
        }
    }
}

// With 300 and 290 input samples, the first chunk has 256 on both sides, but the second would have
// 44 against 34, hence `written` is 256. Case names become test names, so they must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FxLengths,
    ::testing::Values(LengthCase{"equal", 700, 700, 700, 700, 700, false},
                      LengthCase{"empty_input", 0, 700, 700, 700, 0, false},
                      LengthCase{"empty_output", 700, 700, 700, 0, 0, false},
                      LengthCase{"short_output_cuts_the_chunk", 700, 700, 200, 700, 200, false},
                      LengthCase{"short_output_ends_in_a_later_chunk", 700, 700, 300, 700, 300, false},
                      LengthCase{"inputs_apart_within_the_shared_chunks", 256, 300, 300, 300, 256, false},
                      LengthCase{"inputs_differ_in_a_chunk", 300, 290, 300, 300, 256, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fx, ProcessDoesNotAllocate) {
    auto fx = make_fx(busy());
    const std::vector<float> in_l = ramp_noise(1024, 5);
    const std::vector<float> in_r = ramp_noise(1024, 6);
    std::vector<float> out_l(1024);
    std::vector<float> out_r(1024);
    // Created after the effects and buffers, so their allocations are not counted.
    base_testing::AllocProbe probe;
    for (int k = 0; k < 20; ++k) {
        // Off for k = 3, 10 and 17, so the limiter is switched both ways while the probe counts.
        fx->limiter = k % 7 != 3;
        fx->process(in_l, in_r, out_l, out_r);
    }
    EXPECT_EQ(probe.count(), 0u);
}

}  // namespace
