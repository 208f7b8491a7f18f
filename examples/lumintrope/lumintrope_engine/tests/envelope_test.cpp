/*
 * Checks the ADSR envelope by running it for a fixed number of equal time steps and comparing
 * where it lands with closed-form values. A table drives the first test: a row gives the settings,
 * a starting level and stage, a step count and the expected end, so a late stage can be tested
 * without playing through the earlier ones. The second test swaps the settings between steps of
 * one envelope, which works because the settings are passed into every step.
 */
#include "lumintrope_engine/envelope.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "lumintrope_engine/synth.hpp"

namespace {

using lumintrope_engine::envelope::Adsr;
using lumintrope_engine::envelope::AdsrStage;
using lumintrope_engine::synth::EnvParams;

constexpr bool LIN = false;
constexpr bool EXP = true;
constexpr float DT = 1.f / 64.f;  // a binary fraction: Lin sums stay exact

// Rows are filled by position, and plain numbers convert silently between the float fields, so the
// field order must match the table.
struct Case {
    const char* name;
    bool exp;
    float attack, decay, sustain, release;
    float from_level;
    AdsrStage from_stage;
    // Thresholds are pinned by neighbouring counts. The Exp retrigger follows 1.2 - 0.9 *
    // 6^(-n/64), which passes 1 at about n = 53.7, so step 53 is still Attack and step 54 is
    // Decay.
    int steps;
    float level;
    // Zero demands an exact match, as for Lin sums and for levels that are snapped or clamped.
    float tolerance;
    AdsrStage stage;
};

// Exp levels are given by their closed forms; the tolerance covers f32 rounding.
const Case CASES[] = {
    {"Lin attack 0 jumps to full", LIN, 0, 1, 0.5f, 1, 0, AdsrStage::Attack, 1, 1, 0, AdsrStage::Decay},
    {"Exp attack 0 jumps to full", EXP, 0, 1, 0.5f, 1, 0, AdsrStage::Attack, 1, 1, 0, AdsrStage::Decay},
    {"negative attack jumps to full", EXP, -1, 1, 0.5f, 1, 0, AdsrStage::Attack, 1, 1, 0, AdsrStage::Decay},
    {"Lin attack rises full scale per attack time", LIN, 1, 1, 0.5f, 1, 0, AdsrStage::Attack, 48, 0.75f, 0,
     AdsrStage::Attack},
    {"Exp attack one block short of its time", EXP, 1, 1000, 0.5f, 1, 0, AdsrStage::Attack, 63,
     1.2f * (1 - std::pow(6.f, -63.f / 64)), 1e-5f, AdsrStage::Attack},
    {"Exp attack reaches full at its time", EXP, 1, 1000, 0.5f, 1, 0, AdsrStage::Attack, 65, 1, 1e-4f,
     AdsrStage::Decay},
    {"Exp retrigger climbs from 0.3", EXP, 1, 1000, 0.5f, 1, 0.3f, AdsrStage::Attack, 53,
     1.2f - 0.9f * std::pow(6.f, -53.f / 64), 1e-5f, AdsrStage::Attack},
    {"Exp retrigger switches to decay on reaching 1", EXP, 1, 1000, 0.5f, 1, 0.3f, AdsrStage::Attack, 54, 1, 1e-4f,
     AdsrStage::Decay},
    {"Lin decay falls 1 per decay time", LIN, 1, 1, 0.5f, 1, 1, AdsrStage::Decay, 31, 0.515625f, 0, AdsrStage::Decay},
    {"Lin decay stops at sustain", LIN, 1, 1, 0.5f, 1, 1, AdsrStage::Decay, 32, 0.5f, 0, AdsrStage::Sustain},
    {"Lin decay holds sustain", LIN, 1, 1, 0.5f, 1, 1, AdsrStage::Decay, 100, 0.5f, 0, AdsrStage::Sustain},
    {"Lin sustain 0 ends the decay at 0", LIN, 1, 1, 0, 1, 1, AdsrStage::Decay, 64, 0, 0, AdsrStage::Sustain},
    {"release from 0 ends in one step", LIN, 1, 1, 0, 5, 0, AdsrStage::Release, 1, 0, 0, AdsrStage::Idle},
    {"Exp decay before its threshold", EXP, 1, 1, 0.3f, 1, 1, AdsrStage::Decay, 113,
     0.3f + 0.7f * std::exp(-5.f * 113 / 64), 1e-5f, AdsrStage::Decay},
    {"Exp decay snaps to sustain", EXP, 1, 1, 0.3f, 1, 1, AdsrStage::Decay, 114, 0.3f, 0, AdsrStage::Sustain},
    {"sustain follows its setting", EXP, 1, 1, 0.3f, 1, 0.8f, AdsrStage::Sustain, 1, 0.3f, 0, AdsrStage::Sustain},
    {"sustain above 1 is clamped", LIN, 1, 1, 1.5f, 1, 0.8f, AdsrStage::Sustain, 1, 1, 0, AdsrStage::Sustain},
    {"sustain below 0 is clamped", EXP, 1, 1, -2, 1, 0.8f, AdsrStage::Sustain, 1, 0, 0, AdsrStage::Sustain},
    {"Lin release falls 1 per release time", LIN, 1, 1, 0.25f, 2, 0.25f, AdsrStage::Release, 31, 1.f / 128, 0,
     AdsrStage::Release},
    {"Lin release from 0.25 over 2 s ends after 0.5 s", LIN, 1, 1, 0.25f, 2, 0.25f, AdsrStage::Release, 32, 0, 0,
     AdsrStage::Idle},
    {"Exp release just before 1.84 release times", EXP, 1, 1, 0.5f, 1, 1, AdsrStage::Release, 117,
     std::exp(-5.f * 117 / 64), 1e-6f, AdsrStage::Release},
    {"Exp release ends at 1.84 release times", EXP, 1, 1, 0.5f, 1, 1, AdsrStage::Release, 118, 0, 0, AdsrStage::Idle},
    {"Exp release 0 ends at once", EXP, 1, 1, 0.5f, 0, 0.7f, AdsrStage::Release, 1, 0, 0, AdsrStage::Idle},
    {"idle does not move", EXP, 1, 1, 0.5f, 1, 0.4f, AdsrStage::Idle, 10, 0.4f, 0, AdsrStage::Idle},
};

TEST(Adsr, LawsStageByStage) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const EnvParams p{c.attack, c.decay, c.sustain, c.release, c.exp};
        Adsr env{c.from_level, c.from_stage};
        // Every row takes at least one step, so this value outside the level range is always
        // overwritten.
        float returned = -1;
        for (int i = 0; i < c.steps; ++i) returned = env.step(p, DT);
        EXPECT_EQ(env.stage, c.stage);
        EXPECT_NEAR(env.level, c.level, c.tolerance);
        EXPECT_EQ(returned, env.level);
        // Needed beside the tolerance, which alone would let a full level of 1.0001 pass.
        EXPECT_LE(env.level, 1.f);
    }
}

// The law is read afresh at every step: switching the shape mid-note continues from the
// level reached, and the Exp attack never leaves a level above 1.
TEST(Adsr, ShapeChangeContinuesFromTheCurrentLevel) {
    EnvParams lin{1, 1, 0.5f, 1, false};
    EnvParams exp = lin;
    exp.exp = true;
    Adsr env{0, AdsrStage::Attack};
    for (int i = 0; i < 16; ++i) env.step(lin, DT);
    // 16 steps of 1/64 add up to exactly 0.25.
    EXPECT_EQ(env.level, 0.25f);
    const float level = env.step(exp, DT);
    // The Exp attack aims at 1.2, so 0.95 is the distance left from 0.25, and one step shrinks it
    // by a factor of 6^(-1/64).
    EXPECT_NEAR(level, 0.25f + 0.95f * (1 - std::pow(6.f, -1.f / 64)), 1e-6f);
    // Full level comes after about 56 Exp steps, so 200 steps also cover the decay and the
    // sustain.
    for (int i = 0; i < 200; ++i) EXPECT_LE(env.step(exp, DT), 1.f);
}

}  // namespace
