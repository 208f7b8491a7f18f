/*
 * Tests the synth from its generators up to rendered sound. The lower tests call start_stack and
 * update_lfos directly and compare the state with values rebuilt from the same seeds; the later
 * ones play notes and render, then look at stacks, displays and samples. Time runs in control
 * blocks of 64 samples, so at 48 kHz there are 750 updates a second, and many expected numbers
 * follow from that. State that must repeat exactly is compared with == and not with a tolerance.
 * Small patch builders and a note script language keep the cases short.
 */
#include "lumintrope_engine/synth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "lumintrope_engine/params.hpp"
#include "tamrix_dsp/cpu.hpp"
#include "tamrix_dsp/rng.hpp"

namespace {

using namespace lumintrope_engine::synth;
using lumintrope_engine::envelope::AdsrStage;
namespace walk = lumintrope_engine::walk;
namespace rng = tamrix_dsp::rng;

// At this rate a 64-sample control block lasts 1/750 s, which is where the 750 in the expected LFO
// states comes from.
constexpr float SAMPLE_RATE = 48000.f;
// The time since note-on held by a stack that was never played. It is larger than any delay plus
// fade, so such a stack's LFO counts as fully faded in.
constexpr float FLT_BIG = std::numeric_limits<float>::max();

// Differs from the initial patch where a mistake could otherwise hide: several lanes, random start
// phases, a different walk rate for each oscillator, and a sample-and-hold LFO that exposes its
// random draws. Tests below repeat the seed 4242 and the walk rates as literals, so change them
// together.
Patch test_patch() {
    Patch p = lumintrope_engine::params::init_patch();
    p.seed = 4242;
    p.lanes = 4;
    p.stack_phase = 1.f;
    p.oscs[0].walk_rate = 3.f;
    p.oscs[1].walk_rate = 0.5f;
    p.lfo1.shape = LfoShape::SampleHold;
    p.lfo1.rate = 7.f;
    p.lfo2.rate = 3.f;
    return p;
}

// Compares field by field, so that a failure names the field. All MAX_LANES lanes are included,
// even those the stack does not sound, because leftovers in an unused lane could surface when a
// later note uses more lanes. A field added to Stack has to be added here too, or differences in
// it go unnoticed.
void expect_same_stack(const Stack& a, const Stack& b) {
    EXPECT_EQ(a.pending, b.pending);
    EXPECT_EQ(a.amp, b.amp);
    EXPECT_EQ(a.mod_env, b.mod_env);
    EXPECT_EQ(a.started, b.started);
    EXPECT_EQ(a.stolen_at, b.stolen_at);
    EXPECT_EQ(a.lanes, b.lanes);
    EXPECT_EQ(a.spread, b.spread);
    for (std::size_t o = 0; o < OSCS; ++o) {
        for (std::size_t k = 0; k < MAX_LANES; ++k) {
            EXPECT_EQ(a.oscs[o][k].phase, b.oscs[o][k].phase);
            EXPECT_EQ(a.oscs[o][k].current(), b.oscs[o][k].current());
            EXPECT_EQ(a.oscs[o][k].target(), b.oscs[o][k].target());
        }
    }
    EXPECT_EQ(a.incs, b.incs);
    EXPECT_EQ(a.walks, b.walks);
    EXPECT_EQ(a.drift_walks, b.drift_walks);
    EXPECT_EQ(a.lane_lfos, b.lane_lfos);
    EXPECT_EQ(a.lfo1_values, b.lfo1_values);
    EXPECT_EQ(a.lane_pan, b.lane_pan);
    EXPECT_EQ(a.gains, b.gains);
    EXPECT_EQ(a.since_on, b.since_on);
    EXPECT_EQ(a.vel_gain, b.vel_gain);
    EXPECT_EQ(a.norm, b.norm);
    EXPECT_EQ(a.fade, b.fade);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.key, b.key);
}

// Everything but the tempo, which a clear keeps.
void expect_same_synth(const Synth& a, const Synth& b) {
    EXPECT_EQ(a.solo_stack, b.solo_stack);
    EXPECT_EQ(a.display, b.display);
    for (std::size_t o = 0; o < OSCS; ++o) {
        EXPECT_EQ(a.displays[o].spread_pair, b.displays[o].spread_pair);
        EXPECT_EQ(a.displays[o].lane, b.displays[o].lane);
        EXPECT_EQ(a.displays[o].points, b.displays[o].points);
        EXPECT_EQ(a.displays[o].morph, b.displays[o].morph);
    }
    EXPECT_EQ(a.patch, b.patch);
    EXPECT_EQ(a.rates, b.rates);
    EXPECT_EQ(a.pedal_keys, b.pedal_keys);
    EXPECT_EQ(a.mono, b.mono);
    EXPECT_EQ(a.lane_scratch, b.lane_scratch);
    EXPECT_EQ(a.spread_sums, b.spread_sums);
    EXPECT_EQ(a.osc_pan, b.osc_pan);
    for (std::size_t i = 0; i < STACKS; ++i) {
        SCOPED_TRACE(i);
        expect_same_stack(a.stack(i), b.stack(i));
    }
    EXPECT_EQ(a.lfo2_state, b.lfo2_state);
    EXPECT_EQ(a.block_pos, b.block_pos);
    EXPECT_EQ(a.start_count, b.start_count);
    EXPECT_EQ(a.steal_count, b.steal_count);
    EXPECT_EQ(a.held_keys, b.held_keys);
    EXPECT_EQ(a.lane_rng, b.lane_rng);
    EXPECT_EQ(a.stack_pan, b.stack_pan);
    EXPECT_EQ(a.sample_rate, b.sample_rate);
    EXPECT_EQ(a.lfo2_value, b.lfo2_value);
    EXPECT_EQ(a.bend, b.bend);
    EXPECT_EQ(a.wheel, b.wheel);
    EXPECT_EQ(a.wheel_smooth, b.wheel_smooth);
    EXPECT_EQ(a.smoothing, b.smoothing);
    EXPECT_EQ(a.pedal_down, b.pedal_down);
    EXPECT_EQ(a.display_fresh, b.display_fresh);
}

// How many xorshift64* steps lead from one generator state to another.
int draws_between(std::uint64_t from, std::uint64_t to, int limit = 1000) {
    // The start state is a copy and is stepped here, so the caller's generator does not move.
    // Equal states give 0; a state not reached within the limit gives -1, which cannot match an
    // expected count.
    for (int n = 0; n <= limit; ++n) {
        if (from == to) return n;
        rng::xorshift64star(from);
    }
    return -1;
}

// Notes, steals, a Seed change and control blocks: the work the audio thread does.
void play(Synth& s) {
    // Twenty notes fill all twenty stacks. They go through start_stack, which takes a free stack
    // but makes no room itself.
    for (std::uint8_t k = 40; k < 60; ++k) s.start_stack(k, 0.9f);
    for (int b = 0; b < 50; ++b) s.update_lfos();
    // With no stack idle, one is marked as stolen by hand so that the 21st start has somewhere to
    // go. It restarts part-way through its fade and with more lanes than before, which covers the
    // restart path too.
    s.stack(4).state = StackState::Stolen;
    s.stack(4).stolen_at = 1;
    s.stack(4).fade = 0.3f;
    s.patch.lanes = 8;
    s.start_stack(70, 0.5f);
    Patch p = s.patch;
    // A different seed makes set_patch reseed the walks of every stack, the costliest thing a
    // patch change does here.
    p.seed += 1;
    s.set_patch(p);
    for (int b = 0; b < 50; ++b) s.update_lfos();
}

TEST(Synth, NewBuildsIdleSeededStacks) {
    Patch p = test_patch();
    p.oscs[0].pan = 0.5f;
    p.oscs[1].pan = -3.f;  // clamped for the gains
    p.stack_pan = 0.3f;
    const Synth s(p, SAMPLE_RATE);

    // A position of 64 means the current block is used up, so the first rendered sample begins
    // with a control update and not with 64 samples of stale state.
    EXPECT_EQ(s.block_pos, 64u);
    EXPECT_EQ(s.tempo, 120.f);
    EXPECT_EQ(s.lane_rng, 0x5DEECE66D1CE4E5Bull);
    EXPECT_EQ(s.lfo2_state, (Lfo{0x1F020000C0DE0003ull, 750.f, 0.f, 0.f}));
    // One smoothing step covers 64 samples against a time constant of 480, which is 10 ms at this
    // rate. The coefficient is about 0.125 of the remaining distance per block.
    EXPECT_FLOAT_EQ(s.smoothing, 1.f - std::exp(-64.f / 480.f));
    EXPECT_EQ(s.stack_pan, (std::array<float, 2>{0.3f, 0.3f}));
    // Pan p gives the gains sqrt(1 - p) and sqrt(1 + p), held twice in the pair, so the squares of
    // left and right add up to 2. For 0.5 they are about 0.707 and 1.225; -3 is held to -1 and
    // gives sqrt(2) and 0.
    EXPECT_EQ(s.osc_pan[0], (PanPair{std::sqrt(0.5f), std::sqrt(1.5f), std::sqrt(0.5f), std::sqrt(1.5f)}));
    EXPECT_EQ(s.osc_pan[1], (PanPair{std::sqrt(2.f), 0.f, std::sqrt(2.f), 0.f}));
    EXPECT_FALSE(s.display.has_value());

    // The display starts on the silent placeholder lane.
    for (const OscDisplay& d : s.displays) {
        EXPECT_FALSE(d.spread_pair.has_value());
        EXPECT_EQ(d.lane.count, 1u);
        EXPECT_EQ(d.lane.starts[0], 0u);
        // The entries past the lane's single segment hold the largest 32-bit phase.
        for (std::size_t k = 1; k < d.lane.starts.size(); ++k) EXPECT_EQ(d.lane.starts[k], 4294967295u);
        for (const auto& c : d.lane.cubics) EXPECT_EQ(c, (std::array<float, 4>{}));
        EXPECT_EQ(d.lane.mean, 0.f);
    }

    // Walk rates: oscillator 2 takes its own seed.
    walk::WalkRates r1, r2;
    // The third argument is the length of a control block in seconds, 64 / 48000. The second
    // oscillator's seed is the patch seed XORed with a constant, so the two do not walk in step.
    r1.set(4242, 3.f, 64.f / SAMPLE_RATE);
    r2.set(4242 ^ 0xA0761D6478BD642Full, 0.5f, 64.f / SAMPLE_RATE);
    EXPECT_EQ(s.rates[0], r1);
    EXPECT_EQ(s.rates[1], r2);

    for (std::size_t i = 0; i < STACKS; ++i) {
        SCOPED_TRACE(i);
        const Stack& st = s.stack(i);
        EXPECT_EQ(st.state, StackState::Idle);
        EXPECT_EQ(st.amp.stage, AdsrStage::Idle);
        EXPECT_EQ(st.since_on, FLT_BIG);
        EXPECT_EQ(st.key, 60);
        EXPECT_EQ(st.walks[0], walk::VoiceWalks(4242, i));
        EXPECT_EQ(st.walks[1], walk::VoiceWalks(4242 ^ 0xA0761D6478BD642Full, i));
        for (std::size_t o = 0; o < OSCS; ++o) {
            for (const walk::Walk& w : st.drift_walks[o].walks) EXPECT_EQ(w, walk::Walk{});
            EXPECT_EQ(st.drift_walks[o].values, (std::array<float, 8>{}));
        }
        // Lanes are numbered across the whole synth as 8 * stack + lane, so stack 2, lane 3 is
        // number 19. Each number gives its own generator state, and the patch seed has no part in
        // it.
        for (std::size_t k = 0; k < MAX_LANES; ++k)
            EXPECT_EQ(st.lane_lfos[k], (Lfo{0x53A0B9613CAC61BBull + 0x632BE5A6ull * (8 * i + k), 750.f, 0.f, 0.f}));
    }
#if defined(LUMINTROPE_ASSERTIONS)
    // The threadsafe style runs the test program again for the child process instead of continuing
    // from a plain fork. The check is compiled only where the engine's assertions are on, since
    // without them the call would index out of range.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)s.stack(STACKS), "stack index out of range");
#endif
}

TEST(Synth, NothingAllocatesAfterConstruction) {
    Synth s(test_patch(), SAMPLE_RATE);
    // Created after the synth, so the allocations of construction do not count. Playing again
    // after clear() shows that a clear does not merely postpone an allocation.
    base_testing::AllocProbe probe;
    play(s);
    s.clear();
    play(s);
    EXPECT_EQ(probe.count(), 0u);
}

TEST(Synth, TwoSynthsPlayTheSameStacksBitForBit) {
    Synth a(test_patch(), SAMPLE_RATE);
    Synth b(test_patch(), SAMPLE_RATE);
    play(a);
    play(b);
    expect_same_synth(a, b);
    // Twenty starts plus the one on the stolen stack.
    EXPECT_EQ(a.start_count, 21u);
}

TEST(Synth, ClearReturnsToTheStateOfANewSynth) {
    const Patch p = test_patch();
    Synth s(p, SAMPLE_RATE);
    play(s);
    // Disturbs the state that play() leaves alone, giving each field a value a new synth would not
    // have. A field that clear() forgets then shows in the comparison.
    s.tempo = 90.f;
    s.bend = 2.f;
    s.wheel = 0.5f;
    s.wheel_smooth = 0.25f;
    s.pedal_down = true;
    s.pedal_keys.set(61);
    s.held_keys.down(61);
    s.solo_stack = 3;
    s.steal_count = 9;
    s.block_pos = 17;
    s.displays[0].spread_pair.emplace();
    s.displays[1].morph = 0.5f;
    s.display_fresh = true;
    s.stack_pan = {0.9f, 0.1f};
    s.clear();

    // Built from the patch as it is now, not from p, because play() also changed the lane count
    // and a clear keeps the patch.
    Synth fresh(s.patch, SAMPLE_RATE);  // the patch after the Seed change in play()
    expect_same_synth(s, fresh);
    EXPECT_EQ(s.tempo, 90.f);
}

// Starting stacks and stepping LFOs from the same notes, with only the Seed different.
TEST(Synth, SeedChangesWalksAndDriftButNotLanePhasesOrSampleAndHold) {
    const Patch p = test_patch();
    Synth a(p, SAMPLE_RATE);
    Synth b(p, SAMPLE_RATE);
    Patch same = p;
    same.velocity = 0.25f;  // not the Seed: only copied
    b.set_patch(same);
    EXPECT_EQ(b.patch, same);
    // Nothing has been started yet, so a change of another parameter must leave all stacks equal
    // to those of the synth that had no change.
    for (std::size_t i = 0; i < STACKS; ++i) expect_same_stack(a.stack(i), b.stack(i));

    Patch reseeded = same;
    reseeded.seed = 777;
    b.set_patch(reseeded);
    EXPECT_EQ(b.patch.seed, 777u);

    // Every stack, sounding or not, has freshly seeded and started walks and drift.
    for (std::size_t i = 0; i < STACKS; ++i) {
        SCOPED_TRACE(i);
        const Stack& st = b.stack(i);
        // Multiplication binds tighter than XOR: the stack's number, counted from 1, is multiplied
        // first and the seed mixed in after. Counting from 1 keeps stack 0 from reducing to the
        // bare seed.
        const std::uint64_t mix = (i + 1) * 0x9E3779B97F4A7C15ull ^ 777;
        walk::VoiceWalks w1(777, i), w2(777 ^ 0xA0761D6478BD642Full, i);
        walk::DriftWalks d1(rng::fin_nonzero(mix ^ 0xD81F7ED500000000ull));
        walk::DriftWalks d2(rng::fin_nonzero(mix ^ 0x786963B178BD642Full));
        // start() must follow construction, since it draws the first values; without it the
        // expected walks would still be in the unstarted state that a new synth holds.
        w1.start();
        w2.start();
        d1.start();
        d2.start();
        EXPECT_EQ(st.walks[0], w1);
        EXPECT_EQ(st.walks[1], w2);
        EXPECT_EQ(st.drift_walks[0], d1);
        EXPECT_EQ(st.drift_walks[1], d2);
    }

    for (std::uint8_t k = 50; k < 66; ++k) {
        a.start_stack(k, 1.f);
        b.start_stack(k, 1.f);
    }
    // 300 blocks are 0.4 s, time for the walks to move and for the 7 Hz sample-and-hold to draw
    // new values.
    for (int blk = 0; blk < 300; ++blk) {
        a.update_lfos();
        b.update_lfos();
    }
    for (std::size_t i = 0; i < STACKS; ++i) {
        SCOPED_TRACE(i);
        const Stack& sa = a.stack(i);
        const Stack& sb = b.stack(i);
        // Start phases come from the synth's lane generator and the LFO samples from per-lane
        // generators. Neither takes the patch seed, so these must stay equal while the walks and
        // drift differ.
        EXPECT_EQ(sa.pending, sb.pending);
        EXPECT_EQ(sa.lane_lfos, sb.lane_lfos);
        EXPECT_EQ(sa.lfo1_values, sb.lfo1_values);
        EXPECT_NE(sa.walks[0].values, sb.walks[0].values);
        EXPECT_NE(sa.walks[1].values, sb.walks[1].values);
        EXPECT_NE(sa.drift_walks[0].values, sb.drift_walks[0].values);
    }
    EXPECT_EQ(a.lfo2_state, b.lfo2_state);
}

TEST(Synth, StartStackTakesSixteenLaneDrawsAndStartsNewLanes) {
    // Repeats the first draw on a copy of the generator's initial state, which
    // NewBuildsIdleSeededStacks pins down.
    const std::uint64_t first_draw = [] {
        std::uint64_t x = 0x5DEECE66D1CE4E5Bull;
        return rng::xorshift64star(x);
    }();
    // A phase is a 32-bit fraction of a cycle, so a draw from 0 to 1 is scaled by 2^32. The draw
    // is narrowed to float before scaling; keeping it in double would change the low bits and
    // break the exact comparison.
    const std::uint32_t full_phase = static_cast<std::uint32_t>(double(float(rng::unit(first_draw))) * 4294967296.0);

    struct Case {
        const char* name;
        std::size_t width;  // as stored in the patch
        float stack_phase;
        std::size_t lanes;
        bool zero_phases;
        std::uint32_t lane0_phase;
    };
    const Case cases[] = {
        {"one lane starts at phase 0 whatever Stack Phase", 1, 1.f, 1, true, 0},
        {"a stored 0 counts as one lane", 0, 1.f, 1, true, 0},
        {"Stack Phase 0 starts every lane at 0", 8, 0.f, 8, true, 0},
        {"eight lanes at independent phases", 8, 1.f, 8, false, full_phase},
        {"Stack Phase above 1 counts as 1", 3, 5.f, 3, false, full_phase},
        {"half Stack Phase halves the range", 5, 0.5f, 5, false,
         static_cast<std::uint32_t>(double(float(rng::unit(first_draw))) * 0.5 * 4294967296.0)},
        {"more than eight counts as eight", 12, 1.f, 8, false, full_phase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patch p = test_patch();
        p.lanes = c.width;
        p.stack_phase = c.stack_phase;
        Synth s(p, SAMPLE_RATE);
        const std::uint64_t before = s.lane_rng;
        EXPECT_EQ(s.start_stack(64, 0.7f), 0u);
        // Two oscillators times eight lanes are drawn for every note, even when one lane sounds or
        // Stack Phase is 0. The phases of later notes therefore do not depend on how wide earlier
        // ones were.
        EXPECT_EQ(draws_between(before, s.lane_rng), 16);
        const Stack& st = s.stack(0);
        EXPECT_EQ(st.lanes, c.lanes);
        // The gain falls with the square root of the lane count: 4 lanes give 0.5 and 8 about
        // 0.354.
        EXPECT_FLOAT_EQ(st.norm, 1.f / std::sqrt(float(c.lanes)));
        std::set<std::uint32_t> phases;
        for (std::size_t o = 0; o < OSCS; ++o) {
            for (std::size_t k = 0; k < MAX_LANES; ++k) {
                // Stops the test before a phase that is not there is dereferenced below.
                ASSERT_EQ(st.pending[o][k].has_value(), k < c.lanes) << o << " " << k;
                if (k >= c.lanes) continue;
                if (c.zero_phases) {
                    EXPECT_EQ(*st.pending[o][k], 0u);
                }
                phases.insert(*st.pending[o][k]);
            }
        }
        EXPECT_EQ(*st.pending[0][0], c.lane0_phase);
        if (!c.zero_phases) {
            EXPECT_EQ(phases.size(), 2 * c.lanes);  // all different
        }
        for (std::size_t k = 0; k < MAX_LANES; ++k) {
            // Spread runs evenly from -1 to 1 over the lanes in use: three lanes give -1, 0 and 1.
            // One lane is set to 0 apart, as the formula would divide by zero. Unused lanes
            // continue the same line, so with three lanes lane 7 holds 6, and code that reads the
            // spread must stop at the lane count.
            const float want = c.lanes == 1 ? 0.f : float(k) / float(c.lanes - 1) * 2.f - 1.f;
            EXPECT_EQ(st.spread[k], want);
        }
        EXPECT_EQ(st.spread[0], c.lanes == 1 ? 0.f : -1.f);
        EXPECT_EQ(st.spread[c.lanes - 1], c.lanes == 1 ? 0.f : 1.f);

        EXPECT_EQ(st.state, StackState::Held);
        EXPECT_EQ(st.key, 64);
        // start_stack takes a finished gain, not a velocity: the 0.7 arrives unchanged. Turning
        // velocity into gain is the job of velocity_gain.
        EXPECT_EQ(st.vel_gain, 0.7f);
        EXPECT_EQ(st.since_on, 0.f);
        EXPECT_EQ(st.amp, (lumintrope_engine::envelope::Adsr{0.f, AdsrStage::Attack}));
        EXPECT_EQ(st.mod_env, (lumintrope_engine::envelope::Adsr{0.f, AdsrStage::Attack}));
        EXPECT_EQ(st.started, 1u);
        EXPECT_EQ(s.display, std::optional<std::size_t>(0));
        // An idle stack's walks are started (16 draws each) and their values stored.
        walk::VoiceWalks w(p.seed, 0);
        w.start();
        EXPECT_EQ(st.walks[0], w);
    }
}

TEST(Synth, StolenStackRestartsFromItsFadedLevel) {
    Patch p = test_patch();
    p.lanes = 2;
    Synth s(p, SAMPLE_RATE);
    // Idle stacks are handed out from the lowest index, so key k lands on stack k.
    for (std::uint8_t k = 0; k < STACKS; ++k) EXPECT_EQ(s.start_stack(k, 1.f), k);
#if defined(LUMINTROPE_ASSERTIONS)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(s.start_stack(90, 1.f), "no idle or stolen stack to start");  // no room was made
#endif

    // The stolen stack stolen longest ago is taken; ties go to the lower index.
    for (std::size_t i : {3, 7, 12}) s.stack(i).state = StackState::Stolen;
    // Stack 3 was stolen last, and 7 and 12 tie as the oldest. The expected order of reuse is 7,
    // 12, 3.
    s.stack(3).stolen_at = 5;
    s.stack(7).stolen_at = 2;
    s.stack(12).stolen_at = 2;
    Stack& st = s.stack(7);
    // Sets a fade and envelope levels whose products are easy to follow. The planted pending phase
    // on lane 1, a lane that keeps sounding, must be gone after the restart.
    st.fade = 0.4f;
    st.amp = {0.5f, AdsrStage::Sustain};
    st.mod_env = {0.6f, AdsrStage::Release};
    st.gains = {{{0.25f, 0.5f}, {0.75f, 1.f}}};
    st.pending[0][1] = 123u;
    const auto walks = st.walks;

    s.patch.lanes = 4;
    EXPECT_EQ(s.start_stack(91, 0.8f), 7u);
    // The fade is folded into the level: 0.5 * 0.4 = 0.2. As the gains are scaled by the same 0.4
    // and the fade goes back to 1, the new attack starts at the loudness the old note had reached.
    // The modulation envelope is not a loudness and keeps its 0.6.
    EXPECT_EQ(st.amp, (lumintrope_engine::envelope::Adsr{0.2f, AdsrStage::Attack}));
    EXPECT_EQ(st.mod_env, (lumintrope_engine::envelope::Adsr{0.6f, AdsrStage::Attack}));
    EXPECT_EQ(st.gains[0], (std::array<float, 2>{0.25f * 0.4f, 0.5f * 0.4f}));
    EXPECT_EQ(st.gains[1], (std::array<float, 2>{0.75f * 0.4f, 1.f * 0.4f}));
    EXPECT_EQ(st.fade, 1.f);
    EXPECT_EQ(st.walks, walks);  // a stolen stack keeps its walks running
    // Lanes below the old count keep their oscillators; the added ones get phases.
    for (std::size_t o = 0; o < OSCS; ++o)
        for (std::size_t k = 0; k < MAX_LANES; ++k)
            EXPECT_EQ(st.pending[o][k].has_value(), k == 2 || k == 3) << o << " " << k;
    EXPECT_EQ(st.lanes, 4u);
    EXPECT_EQ(st.started, 21u);
    EXPECT_EQ(s.start_count, 21u);

    EXPECT_EQ(s.start_stack(92, 1.f), 12u);  // the tie with 12 is now the oldest steal
    EXPECT_EQ(s.start_stack(93, 1.f), 3u);
}

TEST(Lfo, ShapesAtTheirQuarterPhases) {
    struct Case {
        LfoShape shape;
        std::array<float, 4> at;  // phases 0, 0.25, 0.5, 0.75
        float restart;            // output at the restart phase
    };
    // An arbitrary value inside the output range, which sample-and-hold must return unchanged at
    // every phase.
    const float held = -0.375f;
    const Case cases[] = {
        {LfoShape::Sine, {0.f, 1.f, 0.f, -1.f}, 0.f},     {LfoShape::Tri, {-1.f, 0.f, 1.f, 0.f}, 0.f},
        {LfoShape::SawUp, {-1.f, -0.5f, 0.f, 0.5f}, 0.f}, {LfoShape::SawDown, {1.f, 0.5f, 0.f, -0.5f}, 0.f},
        {LfoShape::Square, {1.f, 1.f, -1.f, -1.f}, 1.f},  {LfoShape::SampleHold, {held, held, held, held}, held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        // A quarter step is exact in binary, so the outputs can be compared with ==. The restart
        // check then shows that the triangle and both saws begin a note at 0 and not at an
        // extreme.
        for (int q = 0; q < 4; ++q) EXPECT_EQ(lfo_output(c.shape, 0.25f * float(q), held), c.at[q]) << q;
        EXPECT_EQ(lfo_output(c.shape, lfo_restart_phase(c.shape), held), c.restart);
        // 1/64 is a power of two, so the sum has no rounding error and visits exactly 64 phases,
        // stopping at 1.
        for (float p = 0.f; p < 1.f; p += 1.f / 64.f) {
            EXPECT_LE(std::fabs(lfo_output(c.shape, p, held)), 1.f);
        }
    }
    // One eighth of a cycle is 45 degrees, where a sine is about 0.707 and a triangle would be
    // 0.5. The line after it pins the edge of the square: the last float below 0.5 still gives +1.
    EXPECT_GT(lfo_output(LfoShape::Sine, 0.125f, 0.f), 0.7f);  // rounded, not triangular
    EXPECT_EQ(lfo_output(LfoShape::Square, std::nextafter(0.5f, 0.f), 0.f), 1.f);
}

TEST(Lfo, RatesFollowTempoAndStayInRange) {
    struct Case {
        bool sync;
        std::size_t division;
        float rate, tempo, hz;
    };
    // A synced rate is tempo / 60 divided by the beats of the division, and the result is held
    // between 0.001 and 40 Hz. At 120 bpm there are 2 beats a second, so one beat gives 2 Hz and a
    // whole note of 4 beats gives 0.5. At 300 bpm 1/32T is 5 / (1/12) = 60 Hz, held to 40. The
    // free rate of 5 must not show in the synced rows.
    const Case cases[] = {
        {false, 0, 5.f, 120.f, 5.f},
        {true, 6, 5.f, 120.f, 2.f},   // one beat at 120 bpm
        {true, 0, 5.f, 120.f, 0.5f},  // a whole note
        {true, 9, 5.f, 90.f, 3.f},    // an eighth at 90 bpm
        {false, 0, 0.0001f, 120.f, 0.001f},
        {false, 0, 100.f, 120.f, 40.f},
        {true, 0, 5.f, 0.01f, 0.001f},              // a synced rate at a crawling tempo
        {true, 17, 5.f, 300.f, 40.f},               // 1/32T at 300 bpm would be 60 Hz
        {true, 99, 5.f, 60.f, 1.f / 0.083333336f},  // the index is held to the last division
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.division);
        EXPECT_FLOAT_EQ(lfo_rate(c.sync, c.division, c.rate, c.tempo), c.hz);
    }
}

TEST(Lfo, WrapDrawsTheNextSampleAndHoldValue) {
    const std::uint64_t seed = 0x1F020000C0DE0003ull;
    // At 4 updates a second, a 1 Hz LFO moves a quarter cycle per call and wraps on the fourth and
    // eighth. The wrapping call already returns the new sample, so the expected list changes at
    // its fourth and eighth entries.
    Lfo l{seed, 4.f, 0.f, 0.f};
    std::uint64_t x = seed;
    const float first = static_cast<float>(rng::signed_state(rng::xorshift64(x)));
    const float second = static_cast<float>(rng::signed_state(rng::xorshift64(x)));
    const float want[] = {0.f, 0.f, 0.f, first, first, first, first, second};
    for (float w : want) EXPECT_EQ(l.advance(1.f, LfoShape::SampleHold), w);
    EXPECT_EQ(l.phase, 0.f);
    // The generator matches a copy stepped twice, which proves that calls without a wrap draw
    // nothing.
    EXPECT_EQ(l.rng, x);
}

// At 1000 Hz the control rate is 15.625 Hz, so a 40 Hz LFO moves 2.56 cycles a block: the
// phase must still stay inside one cycle, with one draw per block.
TEST(Lfo, MoreThanACycleABlockKeepsThePhaseInRange) {
    Lfo l{0x1F020000C0DE0003ull, 1000.f / 64.f, 0.f, 0.f};
    for (int i = 0; i < 10000; ++i) {
        const float out = l.advance(40.f, LfoShape::Tri);
        // Subtracting 1 once on a wrap would not be enough here, as a step can pass two or three
        // whole cycles.
        ASSERT_GE(l.phase, 0.f);
        ASSERT_LT(l.phase, 1.f);
        ASSERT_GE(out, -1.f);
        ASSERT_LE(out, 1.f);
    }
}

// LFO 1 of every lane of every stack advances every block, whatever the stack is doing,
// so the sample-and-hold sequences never depend on which notes were played.
TEST(Synth, EveryLaneLfoAdvancesEveryBlock) {
    Patch p = test_patch();
    p.lanes = 1;
    p.lfo1.rate = 40.f;
    // With neither delay nor fade the lane values equal the raw samples, which lets them be
    // compared directly below.
    p.lfo1.delay = 0.f;
    p.lfo1.fade = 0.f;
    Synth s(p, SAMPLE_RATE);
    s.start_stack(60, 1.f);
    s.start_stack(61, 1.f);
    // Forces two stacks into the other states, so that played, stolen, released and idle stacks
    // all run through the same blocks.
    s.stack(1).state = StackState::Stolen;
    s.stack(2).state = StackState::Released;
    for (int b = 0; b < 1000; ++b) s.update_lfos();

    // This LFO supplies the expected phase alone. Its generator state of 0 is of no consequence
    // because the phase does not depend on the draws.
    Lfo reference{0, 750.f, 0.f, 0.f};
    for (int b = 0; b < 1000; ++b) reference.advance(40.f, LfoShape::SampleHold);
    std::set<float> samples;
    for (std::size_t i = 0; i < STACKS; ++i) {
        for (std::size_t k = 0; k < MAX_LANES; ++k) {
            const Lfo& l = s.stack(i).lane_lfos[k];
            EXPECT_EQ(l.phase, reference.phase);
            std::uint64_t x = 0x53A0B9613CAC61BBull + 0x632BE5A6ull * (8 * i + k);
            // 40 Hz over 750 updates a second is 0.0533 cycles a block, or 53.3 cycles in 1000
            // blocks, which gives 53 whole wraps with one draw for each.
            for (int w = 0; w < 53; ++w) rng::xorshift64(x);  // 1000 blocks at 40 Hz: 53 wraps
            EXPECT_EQ(l.rng, x);
            EXPECT_EQ(s.stack(i).lfo1_values[k], l.sample);  // never played, or past delay 0
            samples.insert(l.sample);
        }
    }
    // 160 different samples show that no two lanes share a sequence.
    EXPECT_EQ(samples.size(), STACKS * MAX_LANES);
}

// The lane LFOs of every stack end every block in the same state on the baseline path and,
// where the processor has it, the AVX2 path: every shape, wraps (and their draws) in some
// blocks and not others, stacks at different phases and in their delay or fade, and a lane
// whose control rate differs from its neighbours'.
TEST(Synth, LaneLfosAreTheSameOnEveryPath) {
    using tamrix_dsp::cpu::Path;
    const tamrix_dsp::cpu::ChoiceGuard keep;
    struct Case {
        float rate, delay, fade;
    };
    // The first case wraps about every 19 blocks. The second runs through a delay and into a fade,
    // and the third is still in its two-second fade when the 400 blocks, about 0.53 s, end.
    const Case cases[] = {{40.f, 0.f, 0.f}, {3.f, 0.1f, 0.5f}, {0.5f, 0.f, 2.f}};
    const LfoShape shapes[] = {LfoShape::Sine,    LfoShape::Tri,    LfoShape::SawUp,
                               LfoShape::SawDown, LfoShape::Square, LfoShape::SampleHold};
    for (const LfoShape shape : shapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(shape) << ", rate " << c.rate);
            Patch p = test_patch();
            p.lfo1 = {.rate = c.rate, .shape = shape, .delay = c.delay, .fade = c.fade, .free = false};
            std::vector<std::unique_ptr<Synth>> synths;
            for (const Path path : {Path::Baseline, Path::Avx2}) {
                // Where the path is missing, one synth remains in the list and the comparison loop
                // below has nothing to do. The printed line tells a passing run that compared both
                // from one that did not.
                if (!tamrix_dsp::cpu::choose(path)) {
                    std::printf("this processor has no AVX2: its path is not tested here\n");
                    continue;
                }
                auto s = std::make_unique<Synth>(p, SAMPLE_RATE);
                // Half the usual control rate, so this lane moves twice as far per block as its
                // neighbours. Code that used one rate for a whole stack would get it wrong.
                s->stack(7).lane_lfos[3].rate_div = 375.f;
                for (int b = 0; b < 400; ++b) {
                    // Starts a note at blocks 7, 57 and so on up to 357, eight in all, so the
                    // stacks stand at different points of their delay and fade.
                    if (b % 50 == 7) s->start_stack(static_cast<std::uint8_t>(40 + b / 50), 1.f);
                    s->update_lfos();
                }
                synths.push_back(std::move(s));
            }
            for (std::size_t q = 1; q < synths.size(); ++q) {
                for (std::size_t i = 0; i < STACKS; ++i) {
                    const Stack& a = synths[0]->stack(i);
                    const Stack& b = synths[q]->stack(i);
                    EXPECT_EQ(a.lane_lfos, b.lane_lfos) << "stack " << i;
                    // Bit for bit, so a -0 or a NaN payload that differs is caught too.
                    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                    EXPECT_EQ(0, std::memcmp(&a.lfo1_values, &b.lfo1_values, sizeof a.lfo1_values)) << "stack " << i;
                    EXPECT_EQ(a.since_on, b.since_on) << "stack " << i;
                }
            }
        }
    }
}

TEST(Synth, NoteRestartsLaneLfosUnlessFree) {
    struct Case {
        LfoShape shape;
        bool free;
        float phase;
    };
    const Case cases[] = {
        {LfoShape::Sine, false, 0.f},     {LfoShape::Tri, false, 0.25f},  {LfoShape::SawUp, false, 0.5f},
        {LfoShape::SawDown, false, 0.5f}, {LfoShape::Square, false, 0.f}, {LfoShape::SampleHold, false, 0.f},
        {LfoShape::Tri, true, -1.f},  // -1: the running phase stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        Patch p = test_patch();
        p.lfo1.shape = c.shape;
        p.lfo1.free = c.free;
        Synth s(p, SAMPLE_RATE);
        // Lets the LFOs run first: after 10 blocks at 7 Hz the phase is about 0.093, which none of
        // the restart phases equals. The assertion below guards against a phase of 0, where a
        // missing restart could pass.
        for (int b = 0; b < 10; ++b) s.update_lfos();
        const float running = s.stack(0).lane_lfos[0].phase;
        ASSERT_NE(running, 0.f);
        s.start_stack(60, 1.f);
        for (const Lfo& l : s.stack(0).lane_lfos) EXPECT_EQ(l.phase, c.free ? running : c.phase);
        // A stack that got no note must keep its running phase, whatever happened to stack 0.
        EXPECT_EQ(s.stack(1).lane_lfos[0].phase, running);
    }
}

TEST(Synth, Lfo1WaitsForItsDelayThenFadesIn) {
    Patch p = test_patch();
    p.lfo1.shape = LfoShape::Square;
    // At 0.01 Hz, 1600 blocks cover about 0.02 of a cycle, far from the square's edge at 0.5. The
    // raw LFO is thus a constant 1, and each value read is the delay and fade amount itself.
    p.lfo1.rate = 0.01f;  // stays in its +1 half for the whole test
    p.lfo1.free = false;

    // Delay 1 s, no fade: silent for the first second, counted in whole blocks.
    p.lfo1.delay = 1.f;
    p.lfo1.fade = 0.f;
    {
        Synth s(p, SAMPLE_RATE);
        s.start_stack(60, 1.f);
        int silent = 0;
        for (int b = 0; b < 1000; ++b) {
            s.update_lfos();
            for (std::size_t k = 1; k < MAX_LANES; ++k) ASSERT_EQ(s.stack(0).lfo1_values[k], s.stack(0).lfo1_values[0]);
            if (s.stack(0).lfo1_values[0] == 0.f) {
                // Holds only if all blocks before this one were silent too, so a dropout after the
                // LFO has come in fails.
                ASSERT_EQ(silent, b);  // silent blocks come first
                ++silent;
            } else {
                ASSERT_EQ(s.stack(0).lfo1_values[0], 1.f);
            }
            // A stack that never played is past any delay.
            ASSERT_EQ(s.stack(1).lfo1_values[0], 1.f);
        }
        // The elapsed time is a sum of 1/750 steps in float, which after 750 blocks may lie just
        // below 1 s. One more silent block is therefore accepted.
        EXPECT_GE(silent, 750);  // 1 s is 750 blocks at 48 kHz
        EXPECT_LE(silent, 751);
        // The counter stops at Delay + Fade instead of growing for as long as the note is held.
        // The untouched stack keeps the large start value.
        EXPECT_EQ(s.stack(0).since_on, 1.f);  // saturated at Delay + Fade
        EXPECT_EQ(s.stack(1).since_on, FLT_BIG);
    }

    // No delay, 2 s fade: the amount rises linearly, read before each block's increment.
    p.lfo1.delay = 0.f;
    p.lfo1.fade = 2.f;
    {
        Synth s(p, SAMPLE_RATE);
        s.start_stack(60, 1.f);
        for (int b = 0; b < 1600; ++b) {
            // Has to be read before the update, as the block uses the elapsed time from before its
            // own increment: the first block gives 0. The 1600 blocks run past the 1500 that the
            // fade takes, so the cap at 1 is covered too.
            const float before = s.stack(0).since_on;
            s.update_lfos();
            ASSERT_FLOAT_EQ(s.stack(0).lfo1_values[3], std::min(before / 2.f, 1.f)) << b;
        }
        EXPECT_FLOAT_EQ(s.stack(0).lfo1_values[0], 1.f);
    }
}

// ---------------------------------------------------------------------------------------
// Notes and rendering

// Renders n samples into fresh zeroed buffers and returns the left channel, the right
// channel appended.
std::vector<float> render_samples(Synth& s, std::size_t n) {
    std::vector<float> left(n), right(n);
    s.render(left, right);
    // One vector for both channels lets a single comparison cover left and right. The right
    // channel starts at index n.
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Runs a note script on a synth. Tokens: "+K" / "-K" note on (velocity 0.8) / off for
// key K, "+A..B" / "-A..B" for every key from A to B in that order; "P" / "p" pedal
// down / up; "A" all notes off; "solo", "poly", "legato" patch changes; "r" renders
// 1024 samples (the attack is over), "R" a second (a release is over).
void run_script(Synth& s, const std::string& script) {
    std::istringstream in(script);
    std::string tok;
    while (in >> tok) {
        // Works on a copy and hands it to set_patch, so that a mode change takes the same route as
        // any other patch change. "legato" only switches legato on; there is no token to switch it
        // off.
        Patch p = s.patch;
        if (tok == "solo" || tok == "poly" || tok == "legato") {
            if (tok == "legato")
                p.legato = true;
            else
                p.solo = tok == "solo";
            s.set_patch(p);
        } else if (tok == "P" || tok == "p") {
            s.pedal(tok == "P");
        } else if (tok == "A") {
            s.release_all();
        } else if (tok == "r" || tok == "R") {
            // 1024 samples are 16 whole control blocks and 48000 are 750, so starting on a block
            // boundary a script stays on one.
            render_samples(s, tok == "r" ? 1024 : 48000);
        } else if (tok[0] == '+' || tok[0] == '-') {
            const std::string body = tok.substr(1);
            const auto dots = body.find("..");
            const int from = std::stoi(body.substr(0, dots));
            const int to = dots == std::string::npos ? from : std::stoi(body.substr(dots + 2));
            const int step = to >= from ? 1 : -1;
            // The test for the end comes after the note, so both ends are included and a range may
            // run downwards: "-57..43" releases 57 first and 43 last. A single key is a range with
            // equal ends.
            for (int k = from;; k += step) {
                if (tok[0] == '+')
                    s.note_on(static_cast<std::uint8_t>(k), 0.8f);
                else
                    s.note_off(static_cast<std::uint8_t>(k));
                if (k == to) break;
            }
        } else {
            FAIL() << "unknown script token " << tok;
        }
    }
}

// State letters are upper case and stage letters lower case, which is how the check below tells
// "H60" from "H60a".
char state_letter(StackState st) {
    switch (st) {
        case StackState::Idle: return '-';
        case StackState::Held: return 'H';
        case StackState::Released: return 'R';
        case StackState::Stolen: return 'S';
    }
    return '?';
}

char stage_letter(AdsrStage st) {
    switch (st) {
        case AdsrStage::Attack: return 'a';
        case AdsrStage::Decay: return 'd';
        case AdsrStage::Sustain: return 's';
        case AdsrStage::Release: return 'r';
        case AdsrStage::Idle: return 'i';
    }
    return '?';
}

// One script with the state it must leave behind. Stacks not named in the list are not checked,
// but the sounding count and the number of starts still catch an extra voice.
struct NoteCase {
    const char* what;
    const char* script;
    // Stacks to check: "i:-" idle, "i:Hk" / "i:Rk" / "i:Sk" held / released / stolen
    // on key k, optionally followed by the amp stage (a, d, s, r, i).
    const char* stacks;
    std::uint32_t sounding;
    int solo;  // the solo stack, -1 for none
    std::uint64_t starts;
};

TEST(SynthNotes, ScriptsLeaveTheirStacksInTheExpectedStates) {
    // Up to 16 stacks sound at once; the other four leave room for stolen ones to fade. With
    // "+40..60" the first 16 keys fill stacks 0 to 15, the next four steal 0 to 3 and take 16 to
    // 19, and the last steals 4. Now nothing is idle, so stack 0, stolen first, restarts with key
    // 60. In the solo case with 18 keys, 40 and 41 drop out of the memory of 16, so releasing 57
    // down to 43 leaves key 42.
    const NoteCase cases[] = {
        {"17 keys: the 17th steals the oldest held", "+60..76", "0:S60 1:H61 15:H75 16:H76 17:-", 16, -1, 17},
        {"released notes are stolen before held ones, oldest first", "+60..75 -62 -63 +80", "0:H60 2:S62 3:R63 16:H80",
         16, -1, 17},
        {"all 20 busy: the stolen stack stolen longest ago restarts", "+40..60", "0:H60 1:S41 3:S43 4:S44 5:H45 19:H59",
         16, -1, 21},
        {"a key struck again while held retriggers its stack", "+60 r +60", "0:H60a 1:-", 1, -1, 1},
        {"a key struck again after release gets a new stack", "+60 -60 +60", "0:R60 1:H60", 2, -1, 2},
        {"the pedal keeps released keys", "P +60 +61 -60", "0:H60 1:H61", 2, -1, 2},
        {"pedal up releases only keys released under it", "P +60 +61 -60 p", "0:R60 1:H61", 2, -1, 2},
        {"struck again under the pedal: same stack, released by pedal up", "P +60 -60 +60 -60 p", "0:R60 1:-", 1, -1,
         1},
        {"struck again under the pedal and still down: pedal up keeps it", "P +60 -60 +60 p r", "0:H60 1:-", 1, -1, 1},
        {"all notes off releases held and pedal-kept stacks", "P +60 +61 -60 A", "0:R60 1:R61", 2, -1, 2},
        {"solo legato: a second key glides without a restart", "solo legato +60 r +62", "0:H62d 1:-", 1, 0, 1},
        {"solo legato: back to the first key, still no restart", "solo legato +60 r +62 -62", "0:H60d", 1, 0, 1},
        {"solo legato: the last key up releases", "solo legato +60 r +62 -62 -60", "0:R60r", 1, 0, 1},
        {"solo without legato restarts the envelopes", "solo +60 r +62", "0:H62a 1:-", 1, 0, 1},
        {"solo reuses its released stack", "solo +60 -60 +64", "0:H64a", 1, 0, 1},
        {"solo reuses its stack after it went idle", "solo +60 -60 R +64", "0:H64a 1:-", 1, 0, 1},
        {"solo after all notes off reuses the released stack", "solo +60 A", "0:R60", 1, 0, 1},
        {"solo after all notes off, next note", "solo +60 A +67", "0:H67a", 1, 0, 1},
        {"solo under the pedal stays on the key released last", "solo P +60 +62 -62 -60", "0:H60", 1, 0, 1},
        {"solo: pedal up with no key down releases", "solo P +60 +62 -62 -60 p", "0:R60", 1, 0, 1},
        {"solo: pedal up with a key down keeps the solo stack", "solo P +60 +62 -62 p", "0:H60", 1, 0, 1},
        {"solo: more than 16 keys, only the latest 16 remembered", "solo legato +40..57 -57..43", "0:H42", 1, 0, 1},
        {"solo: releasing the 16 remembered keys releases", "solo legato +40..57 -57..42", "0:R42", 1, 0, 1},
        {"solo: a note off for a key not down re-keys to the top", "solo +60 +62 -70", "0:H62", 1, 0, 1},
        {"solo then poly: a note off still follows up the solo stack", "solo +60 +62 poly -62", "0:H60 1:-", 1, 0, 1},
        {"solo then poly: the last key up releases the solo stack", "solo +60 +62 poly -62 -60", "0:R60", 1, 0, 1},
        {"solo then poly: poly skips the solo stack", "solo +60 +62 poly +62", "0:H62 1:H62", 2, 0, 2},
        {"a stolen solo stack is forgotten", "solo +60 poly +61..76", "0:S60 16:H76", 16, -1, 17},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Patch p = lumintrope_engine::params::init_patch();
        Synth s(p, SAMPLE_RATE);
        run_script(s, c.script);
        std::istringstream want(c.stacks);
        std::string tok;
        while (want >> tok) {
            const auto colon = tok.find(':');
            const std::size_t i = std::stoul(tok.substr(0, colon));
            const std::string expected = tok.substr(colon + 1);
            const Stack& st = s.stack(i);
            std::string got(1, state_letter(st.state));
            if (st.state != StackState::Idle) got += std::to_string(st.key);
            // The stage is added only when the expectation ends in a lower-case letter, so a case
            // that does not care about the envelope can leave it out. The cast is needed because
            // isalpha is undefined for negative char values.
            if (!expected.empty() && std::isalpha(static_cast<unsigned char>(expected.back())) && expected.size() > 1 &&
                expected.back() >= 'a')
                got += stage_letter(st.amp.stage);
            EXPECT_EQ(got, expected) << "stack " << i;
        }
        EXPECT_EQ(s.sounding(), c.sounding);
        EXPECT_EQ(s.solo_stack, c.solo < 0 ? std::nullopt : std::optional<std::size_t>(c.solo));
        EXPECT_EQ(s.start_count, c.starts);
    }
}

TEST(SynthNotes, VelocityGainFollowsAmountAndCurve) {
    struct Case {
        float amount;
        bool exp;
        float velocity;
        float gain;
    };
    // The gain is 1 - amount + amount * velocity, with the velocity squared when the curve is
    // exponential. Amount 0.5 at velocity 0 leaves 0.5, and velocity 0.5 squared gives 0.25.
    // Velocity 3 and amount 2 are both held to 1.
    const Case cases[] = {
        {0.f, false, 0.1f, 1.f},  {1.f, false, 0.25f, 0.25f}, {1.f, true, 0.5f, 0.25f},
        {0.5f, false, 0.f, 0.5f}, {1.f, false, 3.f, 1.f},     {2.f, false, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        Patch p = lumintrope_engine::params::init_patch();
        p.velocity = c.amount;
        p.velocity_exp = c.exp;
        const Synth s(p, SAMPLE_RATE);
        EXPECT_FLOAT_EQ(s.velocity_gain(c.velocity), c.gain) << c.amount << " " << c.velocity;
    }
}

// A patch with the work spread over both mixing paths: four lanes per oscillator,
// stack pan, morph spread, drift, vibrato.
Patch busy_patch() {
    Patch p = test_patch();
    p.stack_pan = 0.7f;
    p.oscs[0].morph_spread = 0.3f;
    p.drift = 10.f;
    p.lfo1_pitch = 20.f;
    p.lfo1.shape = LfoShape::Sine;
    return p;
}

TEST(SynthRender, OutputDoesNotDependOnHowItIsCutIntoCalls) {
    // Notes land at the same sample positions; one synth renders between them in one
    // call, the other in uneven pieces. The displays, read between calls, must show the
    // same too, however many control blocks a call ran.
    struct NoteAt {
        std::size_t at;
        std::uint8_t key;
        bool on;
    };
    // All positions but the first fall inside a control block: 100 is 36 samples into one and 1000
    // is 40 samples in. A note's effect therefore depends on the block position being carried
    // correctly across calls.
    const NoteAt notes[] = {{0, 60, true}, {100, 64, true}, {1000, 60, false}, {3000, 67, true}, {9000, 64, false}};
    const std::size_t total = 12000;
    // Sizes just below, at and just above a block, some that end mid-block and some that span
    // several blocks. They are used in rotation and cut short where a note is due.
    const std::size_t pieces[] = {1, 63, 64, 65, 7, 129, 300, 2};

    // The displays as each note arrives and at the end, flattened.
    auto shown = [](const Synth& s, std::vector<float>& out) {
        for (const OscDisplay& d : s.displays) {
            out.push_back(d.morph);
            out.push_back(d.lane.eval(0));
            out.push_back(d.lane.eval(0x40000000u));
            out.push_back(d.lane.mean);
            out.insert(out.end(), d.points.begin(), d.points.end());
            // The -9 stands for a missing spread pair, so that a pair present in only one of the
            // synths shows as a difference.
            out.push_back(d.spread_pair ? d.spread_pair->first.eval(0x80000000u) : -9.f);
        }
    };
    auto play_notes = [&](Synth& s, bool uneven, std::vector<float>& displays) {
        std::vector<float> left(total), right(total);
        std::size_t pos = 0;
        std::size_t piece = 0;
        // Runs one step past the last note, so the final pass renders from sample 9000 to the end.
        for (std::size_t e = 0; e <= std::size(notes); ++e) {
            const std::size_t until = e < std::size(notes) ? notes[e].at : total;
            while (pos < until) {
                const std::size_t n = uneven ? std::min(pieces[piece++ % std::size(pieces)], until - pos) : until - pos;
                s.render(std::span<float>(left).subspan(pos, n), std::span<float>(right).subspan(pos, n));
                pos += n;
            }
            shown(s, displays);
            if (e < std::size(notes)) {
                if (notes[e].on)
                    s.note_on(notes[e].key, 0.9f);
                else
                    s.note_off(notes[e].key);
            }
        }
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    // Without stack pan the lanes are summed before panning; with it every lane is panned by
    // itself. Each route has its own block handling, so both are run.
    for (const float stack_pan : {0.f, 0.7f}) {
        Patch p = busy_patch();
        p.stack_pan = stack_pan;
        Synth whole(p, SAMPLE_RATE);
        Synth cut(p, SAMPLE_RATE);
        std::vector<float> shown_whole, shown_cut;
        shown_whole.reserve(1024);
        shown_cut.reserve(1024);
        const std::vector<float> a = play_notes(whole, false, shown_whole);
        base_testing::AllocProbe probe;
        const std::vector<float> b = play_notes(cut, true, shown_cut);
        EXPECT_EQ(a, b) << "stack pan " << stack_pan;
        EXPECT_EQ(shown_whole, shown_cut) << "stack pan " << stack_pan;
        // Rules out a pass in which both outputs are equal because both are silent.
        EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.01f);
    }
}

TEST(SynthRender, RenderingAndNotesDoNotAllocate) {
    Synth s(busy_patch(), SAMPLE_RATE);
    // Fixed arrays, because render_samples would allocate its vectors and spoil the count.
    std::array<float, 512> left{}, right{};
    base_testing::AllocProbe probe;
    for (int round = 0; round < 3; ++round) {
        // 22 keys against 16 sounding stacks, so every round steals as well as starts. The pedal,
        // release and clear calls put the remaining note handling under the probe.
        for (std::uint8_t k = 40; k < 62; ++k) s.note_on(k, 0.7f);
        s.render(left, right);
        s.pedal(true);
        for (std::uint8_t k = 40; k < 50; ++k) s.note_off(k);
        s.render(left, right);
        s.pedal(false);
        s.release_all();
        s.render(left, right);
        s.clear();
    }
    EXPECT_EQ(probe.count(), 0u);
}

TEST(SynthRender, NoteMidBlockSoundsFromTheNextBoundary) {
    const Patch p = busy_patch();
    Synth early(p, SAMPLE_RATE);  // note half-way through the first control block
    Synth edge(p, SAMPLE_RATE);   // note at the boundary
    // Brings the first synth to sample 32, the middle of its block. The other reaches sample 64
    // before its note, so both are on the boundary when their last 2000 samples are rendered and
    // must match exactly.
    std::vector<float> first = render_samples(early, 32);
    early.note_on(60, 1.f);
    const std::vector<float> rest_of_block = render_samples(early, 32);
    EXPECT_TRUE(std::all_of(rest_of_block.begin(), rest_of_block.end(), [](float x) { return x == 0.f; }));
    render_samples(edge, 64);
    edge.note_on(60, 1.f);
    EXPECT_EQ(render_samples(early, 2000), render_samples(edge, 2000));
}

// Power of a signal at one frequency (Goertzel).
double power_at(const std::vector<float>& x, double hz, double rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(SynthRender, PitchFollowsKeyAndBend) {
    struct Case {
        std::uint8_t key;
        float bend;
        double hz;
    };
    // Twelve semitones double the frequency, and the bend counts in semitones: key 67 bent up by 2
    // is key 69 at 440 Hz.
    const Case cases[] = {{69, 0.f, 440.0}, {57, 0.f, 220.0}, {67, 2.f, 440.0}, {81, 0.f, 880.0}};
    for (const Case& c : cases) {
        Patch p = lumintrope_engine::params::init_patch();
        p.oscs[0].octave = 0;
        p.oscs[0].semi = 0;
        p.oscs[0].fine = 0.f;
        p.oscs[1].level = 0.f;  // oscillator 2 silent
        Synth s(p, SAMPLE_RATE);
        s.bend = c.bend;
        s.note_on(c.key, 1.f);
        render_samples(s, 4800);
        // The increment is the part of a cycle per sample times 2^32, cut to a whole number. For
        // 440 Hz that is 39370533.5, stored as 39370533.
        const std::uint32_t want = static_cast<std::uint32_t>(c.hz / SAMPLE_RATE * 4294967296.0);
        EXPECT_EQ(s.stack(0).incs[0][0], want) << int(c.key);
        // The strongest of the 10 Hz steps from 50 Hz to 2 kHz is the fundamental.
        std::vector<float> left(9600), right(9600);
        s.render(left, right);
        double best_hz = 0, best = -1;
        // The 9600 samples last 0.2 s, so every tested frequency fits a whole number of cycles and
        // a tone on the 10 Hz grid does not leak into the neighbouring steps.
        for (double hz = 50; hz <= 2000; hz += 10) {
            const double pw = power_at(left, hz, SAMPLE_RATE);
            if (pw > best) best = pw, best_hz = hz;
        }
        EXPECT_EQ(best_hz, c.hz) << int(c.key);
    }
}

TEST(SynthRender, PitchAboveNyquistIsHeldAtHalfACycle) {
    Patch p = lumintrope_engine::params::init_patch();
    p.oscs[0].octave = 3;
    p.oscs[0].semi = 12;
    Synth s(p, SAMPLE_RATE);
    // Key 127 raised by 48 semitones would be near 200 kHz. The increment stops at 2^31, half of a
    // 2^32 cycle, which is the Nyquist frequency; beyond that the 32-bit phase would alias and in
    // the end wrap.
    s.note_on(127, 1.f);
    render_samples(s, 64);
    EXPECT_EQ(s.stack(0).incs[0][0], 2147483648u);
}

TEST(SynthRender, StolenStackFadesOutOverFiveMillisecondsThenGoesIdle) {
    Synth s(lumintrope_engine::params::init_patch(), SAMPLE_RATE);
    for (std::uint8_t k = 40; k < 56; ++k) s.note_on(k, 1.f);
    render_samples(s, 1024);  // on the control grid: the next render starts with an update
    // The 17th note takes the oldest held stack, number 0, whose fade then runs sample by sample.
    s.note_on(70, 1.f);
    const Stack& victim = s.stack(0);
    ASSERT_EQ(victim.state, StackState::Stolen);
    // 5 ms at 48 kHz are 240 samples. The step is not exact in binary, so 240 subtractions may
    // leave a tiny remainder and the loop goes on for one more sample.
    const float step = 1.f / 240.f;
    float before = victim.fade;
    EXPECT_EQ(before, 1.f);
    for (int k = 1; k <= 241; ++k) {
        render_samples(s, 1);
        const float drop = before - victim.fade;
        if (k <= 240) {
            EXPECT_NEAR(drop, step, 1e-6f) << k;
        }
        before = victim.fade;
    }
    // Below 1e-6 after 240 samples, exactly 0 after 241.
    EXPECT_EQ(victim.fade, 0.f);
    EXPECT_EQ(victim.state, StackState::Stolen);
    // A stack at fade 0 is not freed where it falls silent but at the next control update. Sample
    // 256 is the last of the fourth block, and the sample after it begins with that update.
    render_samples(s, 256 - 241);  // to the end of the fourth block: still stolen
    EXPECT_EQ(victim.state, StackState::Stolen);
    render_samples(s, 1);  // the next control update
    EXPECT_EQ(victim.state, StackState::Idle);
    EXPECT_EQ(victim.fade, 1.f);
}

TEST(SynthRender, FadeAfter240SamplesIsBelowAMillionth) {
    Synth s(lumintrope_engine::params::init_patch(), SAMPLE_RATE);
    for (std::uint8_t k = 40; k < 57; ++k) s.note_on(k, 1.f);
    // Here the fade is rendered in one call from the first control update on, whereas the test
    // before stepped it one sample at a time.
    render_samples(s, 240);
    EXPECT_LT(s.stack(0).fade, 1e-6f);
    render_samples(s, 1);
    EXPECT_EQ(s.stack(0).fade, 0.f);
}

// A patch for reading the mixing gain off the output: oscillator 2 silent, a one-second
// linear attack, every lane starting together at the bottom of oscillator 1's ramp, three
// octaves down. Played on key 0 (1 Hz) the waveform barely moves over the first 1024
// samples, so the output's shape is the gain's.
Patch slow_attack_patch(std::size_t lanes, float stack_pan) {
    // Key 0 is 8.18 Hz and three octaves lower 1.02 Hz, so 1024 samples cover about 2% of a cycle.
    // Random phase, detune and drift are off because they would move the lanes apart and bend the
    // output.
    Patch p = lumintrope_engine::params::init_patch();
    p.lanes = lanes;
    p.stack_pan = stack_pan;
    p.stack_phase = 0.f;
    p.stack_detune = 0.f;
    p.drift = 0.f;
    p.amp.attack = 1.f;
    p.amp.exp = false;
    p.oscs[0].octave = -3;
    p.oscs[1].level = 0.f;
    return p;
}

TEST(SynthRender, ANotesGainRampsWithinEachControlBlockOnBothMixingPaths) {
    const struct {
        const char* name;
        std::size_t lanes;
        float stack_pan;
    } paths[] = {
        {"summed: stack pan 0", 4, 0.f},
        {"summed: one lane", 1, 0.8f},
        {"per lane: stack pan above 0", 4, 0.8f},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        Synth s(slow_attack_patch(path.lanes, path.stack_pan), SAMPLE_RATE);
        s.note_on(0, 1.f);
        const std::vector<float> both = render_samples(s, 1024);
        // The two offsets pick the left and then the right half of the joined buffer.
        for (const std::size_t channel : {0u, 1024u}) {
            const std::vector<float> x(both.begin() + static_cast<std::ptrdiff_t>(channel),
                                       both.begin() + static_cast<std::ptrdiff_t>(channel) + 1024);
            // Makes sure there is a signal, since silence would meet the comparisons below.
            ASSERT_GT(std::fabs(x[1023]), 1e-3f);
            // The first sample is the first of 64 steps up from silence.
            EXPECT_LE(std::fabs(x[0]), std::fabs(x[63]) / 32.f) << x[0] << " " << x[63];
            // The change per sample is even inside a block and changes only a little from
            // one block to the next: no step at the 64-sample boundaries.
            for (std::size_t i = 2; i < x.size(); ++i) {
                // Compares neighbouring differences and not the samples: a gain that moved once
                // per block would give a jump at each boundary and nearly flat samples between. A
                // change of slope up to 5% is allowed for the waveform's own movement.
                const float before = x[i - 1] - x[i - 2];
                const float now = x[i] - x[i - 1];
                ASSERT_NEAR(now, before, 0.05f * std::fabs(before)) << i;
            }
        }
    }
}

TEST(SynthRender, StackPanSpreadsLanesFromLeftToRight) {
    Patch p = lumintrope_engine::params::init_patch();
    p.lanes = 8;
    p.stack_pan = 1.f;
    Synth s(p, SAMPLE_RATE);
    s.note_on(60, 1.f);
    render_samples(s, 128);
    const Stack& st = s.stack(0);
    // At full stack pan the outer lanes reach the ends of the pan range, where one side has gain
    // sqrt(2) and the other exactly 0.
    const float r2 = std::sqrt(2.f);
    EXPECT_EQ(st.lane_pan[0][0], (PanPair{r2, 0.f, r2, 0.f}));
    EXPECT_EQ(st.lane_pan[0][7], (PanPair{0.f, r2, 0.f, r2}));
}

TEST(SynthRender, DisplaysShowThePatchCurvesWithoutADisplayStack) {
    Patch p = busy_patch();
    p.lanes = 4;
    Synth s(p, SAMPLE_RATE);
    render_samples(s, 64);
    for (std::size_t o = 0; o < OSCS; ++o) {
        EXPECT_EQ(s.displays[o].morph, std::clamp(p.oscs[o].morph, 0.f, 1.f));
        EXPECT_FALSE(s.displays[o].spread_pair.has_value());
        // Works on copies, since the end level is overwritten here. That is done without asking
        // for the Closed switch, so the expectation fits patches whose oscillators are closed, and
        // a change of that default needs a condition like the one in
        // LanesFollowShapeAndPointChangesOfThePatch.
        lumintrope_engine::curve::Curve a = p.oscs[o].curve_a, b = p.oscs[o].curve_b;
        a.levels[7] = a.levels[0];
        b.levels[7] = b.levels[0];
        lumintrope_engine::curve::LaneParams want;
        // No note has been played, so there is no lane whose increment could be used; a fixed one
        // takes its place and the curves appear without any walk applied.
        want.compute(a, b, p.oscs[o].points, DISPLAY_FALLBACK_INC, s.displays[o].morph);
        EXPECT_EQ(s.displays[o].lane, want);
    }
    s.note_on(60, 1.f);
    render_samples(s, 64);
    EXPECT_TRUE(s.displays[0].spread_pair.has_value());   // four lanes and a spread
    EXPECT_FALSE(s.displays[1].spread_pair.has_value());  // no spread on oscillator 2
    // Points 3: start, three inner points, end, three zeros.
    EXPECT_EQ(s.displays[0].points[5], 0.f);
    EXPECT_NE(s.displays[0].points[4], 0.f);
}
// After the patch's shapes, point count or closing change mid-play, the lanes compile the
// new curves as the walks move them, from the very next control block.
TEST(SynthRender, LanesFollowShapeAndPointChangesOfThePatch) {
    using lumintrope_engine::curve::Curve;
    using lumintrope_engine::curve::CurveShape;
    using lumintrope_engine::curve::LaneParams;
    struct Case {
        const char* name;
        void (*change)(Patch&);
    };
    const Case cases[] = {
        {"more points",
         [](Patch& p) {
             p.oscs[0].points = 5;
             p.oscs[1].points = 6;
         }},
        {"fewer points",
         [](Patch& p) {
             p.oscs[0].points = 0;
             p.oscs[1].points = 0;
         }},
        {"a segment's shape",
         [](Patch& p) {
             p.oscs[0].curve_a.shapes[1] = CurveShape::Step;
             p.oscs[1].curve_b.shapes[0] = CurveShape::Sine;
         }},
        {"closing",
         [](Patch& p) {
             p.oscs[0].closed = !p.oscs[0].closed;
             p.oscs[1].closed = !p.oscs[1].closed;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patch p = test_patch();
        // With one lane there is no spread, so the displayed lane and the sounding lane 0 can be
        // checked against the same expected curve.
        p.lanes = 1;
        Synth s(p, SAMPLE_RATE);
        s.note_on(60, 1.f);
        render_samples(s, 3 * CONTROL_BLOCK);
        // Changes the patch only after three blocks, when the walks have moved and the lane has
        // compiled the old curves. The seed stays the same, so set_patch leaves the walks running.
        c.change(p);
        s.set_patch(p);
        render_samples(s, CONTROL_BLOCK);
        ASSERT_TRUE(s.display.has_value());
        const Stack& st = s.stack(*s.display);
        for (std::size_t o = 0; o < OSCS; ++o) {
            const auto& op = p.oscs[o];
            // Applies the stack's current walks to the new patch. The last argument tells curve
            // B's walks from curve A's.
            Curve a = st.walks[o].apply(op.curve_a, op.walk_a, false);
            Curve b = st.walks[o].apply(op.curve_b, op.walk_b, true);
            // Closing has to come after the walks: they move the first and last level
            // independently, so copying earlier would leave the ends apart again.
            if (op.closed) {
                a.levels[7] = a.levels[0];
                b.levels[7] = b.levels[0];
            }
            LaneParams want;
            // Increment and morph are taken from the synth itself, so a failure here points at the
            // curves, the point count or the closing and not at pitch or morph.
            want.compute(a, b, op.points, st.incs[o][0], s.displays[o].morph);
            EXPECT_EQ(s.displays[o].lane, want) << "oscillator " << o;
            // The display could be right while the sound still uses the old curve, so the lane the
            // oscillator is moving towards must have the same segment count.
            EXPECT_EQ(st.oscs[o][0].target().count, want.count) << "oscillator " << o;
        }
    }
}

}  // namespace
