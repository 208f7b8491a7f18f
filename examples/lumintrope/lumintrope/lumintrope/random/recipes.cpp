/*
 * Turns a flavour number into a sound by writing parameter values through Sound, and hands back
 * the number the effects are made from. A table leads from the number to the recipe, which draws
 * its Character first and then shapes the oscillators, envelopes and movement. All draws come from
 * the one generator inside Sound, so adding, dropping or moving a draw changes the values drawn
 * after it. Values passed together are drawn into named locals first, since C++ leaves the order
 * of evaluating arguments open. Where two calls write the same parameter, the later one wins.
 */
#include "lumintrope/random/recipes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.hpp"
#include "lumintrope/random/shared.hpp"

namespace lumintrope::random::recipes {

namespace {

using shared::expo;
using shared::G;
using shared::id;
using shared::lin;
using shared::osc_id;
using shared::OscForm;

// The four character numbers every recipe starts with: tone, length, motion and the
// effects amount.
struct Character {
    // Chooses between curve lists in several recipes and, nudged, sets how far a strike pushes the
    // morph.
    float c1 = 0.f;
    // Steers envelope times, through expo, so equal steps in it multiply a time by equal factors.
    float c2 = 0.f;
    // Sets the depth of the walks and of the LFOs' hold on the morph.
    float c3 = 0.f;
    // Not used inside a recipe; each one returns it.
    float c4 = 0.f;
};

// Makes the four draws in field order, one statement each. The second is stored as 1 - u, so a low
// draw gives the longer envelope times.
Character character(Sound& s) {
    Character c;
    c.c1 = s.u();
    c.c2 = 1.f - s.u();
    c.c3 = s.u();
    c.c4 = s.u();
    return c;
}

// Gives least up to least + modulus - 1: with a modulus of 4 and a least of 1, a raw draw of 10
// becomes 10 % 4 + 1 = 3.
std::size_t points_from(Sound& s, std::uint64_t modulus, std::uint64_t least) {
    return static_cast<std::size_t>(s.out() % modulus + least);
}

// Casts without a range check. Sound::second() fails on a kind it has no case for, so the items in
// the KINDS tables must be values of Second.
Second second_of(std::uint8_t item) { return static_cast<Second>(item); }

// Oscillators count from 0 in the parameter ids. Sound::strike() writes to oscillator 0 and
// Sound::pitch() to oscillator 1 without being told which.
constexpr std::size_t OSC1 = 0;
constexpr std::size_t OSC2 = 1;

// Pairs a quick strike of the morph with an amplitude envelope that holds at 0.5 to 0.9. Both
// decays come from c2 but are nudged separately, so they lengthen together without keeping a fixed
// ratio.
float bass(Sound& s) {
    const Character c = character(s);
    // solo() makes a draw of its own, so the number of draws before the curves depends on this
    // coin.
    if (s.coin(0.7f)) s.solo(0.5f);
    const std::size_t points = points_from(s, 4, 1);
    const float blend = s.uni(0.f, 0.4f);
    // Only a c1 of about 0.83 or more reaches L4: 0.6 * 0.9 = 0.54 does, 0.6 * 0.8 = 0.48 does
    // not.
    if (0.6f * c.c1 < 0.5f)
        s.curves(OSC1, points, L2, LB, blend);
    else
        s.curves(OSC1, points, L4, LB, blend);
    {
        // With c1 at 0.5 the nudge gives 0.38 to 0.62, and so an amount of about 0.61 to 0.74.
        const float amount = lin(0.4f, 0.95f, s.nudge(c.c1));
        const float decay = expo(0.08f, 0.6f, s.nudge(c.c2));
        const float sustain = s.uni(0.f, 0.3f);
        s.strike(amount, decay, sustain);
    }
    {
        const float decay = expo(0.3f, 1.5f, s.nudge(c.c2));
        const float sustain = s.uni(0.5f, 0.9f);
        const float release = s.uni(0.05f, 0.25f);
        // Attack is drawn last although amp() takes it first; the draws follow the statements, not
        // the parameter list.
        const float attack = s.uni(0.001f, 0.008f);
        s.amp(attack, decay, sustain, release);
    }
    s.set(id(G::Velocity), s.uni(0.4f, 0.8f));
    {
        const float rate = s.uni(0.3f, 1.5f);
        // w is the walk depth of the curve levels; the segments get twice as much.
        const float w = 0.05f * s.nudge(c.c3);
        s.walks(OSC1, w, 2.f * w, rate);
    }
    {
        static constexpr std::array<Choice, 3> KINDS{{{0, 0.45f}, {1, 0.4f}, {2, 0.15f}}};
        const Second kind = second_of(s.pick(KINDS));
        // The range depends on the kind, so the kind is picked first. A Double repeats the first
        // oscillator's curves and is mixed in louder than the other kinds.
        const float level = kind == Second::Double ? s.uni(0.6f, 0.9f) : s.uni(0.3f, 0.6f);
        // second() may copy the points and curves of OSC1, so it has to come after curves(OSC1).
        s.second(kind, level, c.c3, 0.7f);
    }
    {
        static constexpr std::array<Choice, 3> VOICES{{{1, 0.6f}, {2, 0.3f}, {3, 0.1f}}};
        const std::uint8_t voices = s.pick(VOICES);
        // Detune and pan are drawn even for one voice, where stack() ignores them, so the later
        // draws do not shift with the voice count.
        const float detune = s.uni(3.f, 10.f);
        const float pan = s.uni(0.f, 0.4f);
        s.stack(voices, detune, pan);
    }
    // Gives the wheel an amount but the LFO no pitch depth of its own. The argument is drawn
    // before vibrato() makes its own draws for rate and Lfo1Free.
    s.vibrato(0.f, s.uni(10.f, 30.f), 0.f, 0.f);
    return c.c4;
}

// Takes OSC1 from L2 and LB whatever c1 is; c1 acts through the strike alone. The amplitude decay
// runs from 0.8 to 4.0 against 0.15 to 1.2 for the morph, so the sound dulls or changes before it
// dies away.
float keys(Sound& s) {
    const Character c = character(s);
    const std::size_t points = points_from(s, 4, 1);
    const float blend = s.uni(0.f, 0.5f);
    s.curves(OSC1, points, L2, LB, blend);
    {
        const float amount = lin(0.4f, 0.9f, s.nudge(c.c1));
        const float decay = expo(0.15f, 1.2f, s.nudge(c.c2));
        const float sustain = s.uni(0.f, 0.2f);
        s.strike(amount, decay, sustain);
    }
    s.set(id(G::ModEnvShape), 1.f);
    {
        const float decay = expo(0.8f, 4.0f, s.nudge(c.c2));
        const float sustain = s.uni(0.f, 0.4f);
        const float release = s.uni(0.3f, 1.2f);
        const float attack = s.uni(0.001f, 0.005f);
        s.amp(attack, decay, sustain, release);
    }
    s.set(id(G::AmpShape), 1.f);
    s.set(id(G::Velocity), s.uni(0.6f, 0.9f));
    {
        const float rate = s.uni(0.3f, 1.0f);
        const float w = 0.04f * s.nudge(c.c3);
        s.walks(OSC1, w, 2.f * w, rate);
    }
    {
        static constexpr std::array<Choice, 4> KINDS{{{0, 0.35f}, {5, 0.3f}, {3, 0.2f}, {2, 0.15f}}};
        const Second kind = second_of(s.pick(KINDS));
        // Three ranges: 0.6 to 0.9 for a Double, 0.08 to 0.2 for High, which sits two octaves up,
        // and 0.15 to 0.35 for the rest. A level is drawn for Off too, and second() then drops it.
        const float level = kind == Second::Double ? s.uni(0.6f, 0.9f)
                            : kind == Second::High ? s.uni(0.08f, 0.2f)
                                                   : s.uni(0.15f, 0.35f);
        s.second(kind, level, c.c3, 0.5f);
        // These two kinds get a strike of their own: their morph starts at 0 and the modulation
        // envelope that strike() set up carries it by 0.5 to 1.0.
        if (kind == Second::High || kind == Second::Octave) {
            s.set(osc_id(OSC2, OscForm::Morph), 0.f);
            s.set(osc_id(OSC2, OscForm::MorphEnv), s.uni(0.5f, 1.0f));
        }
    }
    {
        static constexpr std::array<Choice, 3> VOICES{{{1, 0.6f}, {2, 0.3f}, {3, 0.1f}}};
        const std::uint8_t voices = s.pick(VOICES);
        const float detune = s.uni(3.f, 10.f);
        const float pan = s.uni(0.3f, 0.7f);
        s.stack(voices, detune, pan);
    }
    s.vibrato(0.f, s.uni(10.f, 30.f), 0.f, 0.f);
    return c.c4;
}

// Both envelopes sustain at 0, so a key that is held down still dies away once the decay is over.
float pluck(Sound& s) {
    const Character c = character(s);
    const std::size_t points = points_from(s, 4, 1);
    const float blend = s.uni(0.f, 0.4f);
    if (c.c1 < 0.5f)
        s.curves(OSC1, points, L2, LB, blend);
    else
        s.curves(OSC1, points, L4, LB, blend);
    {
        const float amount = lin(0.6f, 1.0f, s.nudge(c.c1));
        // At a c2 of 0.5, before the nudge, this is 0.04 * sqrt(7.5), about 0.11.
        const float decay = expo(0.04f, 0.3f, s.nudge(c.c2));
        s.strike(amount, decay, 0.f);
    }
    s.set(id(G::ModEnvShape), 1.f);
    {
        const float decay = expo(0.15f, 0.8f, s.nudge(c.c2));
        const float release = s.uni(0.1f, 0.4f);
        s.amp(0.001f, decay, 0.f, release);
    }
    s.set(id(G::AmpShape), 1.f);
    s.set(id(G::Velocity), s.uni(0.5f, 0.9f));
    {
        const float rate = s.uni(0.5f, 2.0f);
        const float w = 0.05f * s.nudge(c.c3);
        s.walks(OSC1, w, 2.f * w, rate);
    }
    // One time in five the modulation envelope moves the pitch as well; otherwise the depth stays
    // at the 0 that the reset wrote.
    if (s.coin(0.2f)) s.set(id(G::ModEnvPitch), s.uni(1.f, 5.f));
    {
        static constexpr std::array<Choice, 3> KINDS{{{0, 0.5f}, {3, 0.3f}, {4, 0.2f}}};
        const Second kind = second_of(s.pick(KINDS));
        const float level = s.uni(0.2f, 0.4f);
        s.second(kind, level, c.c3, 0.7f);
    }
    {
        static constexpr std::array<Choice, 3> VOICES{{{1, 0.5f}, {2, 0.35f}, {3, 0.15f}}};
        const std::uint8_t voices = s.pick(VOICES);
        const float detune = s.uni(4.f, 12.f);
        const float pan = s.uni(0.3f, 0.9f);
        s.stack(voices, detune, pan);
    }
    s.vibrato(0.f, s.uni(10.f, 30.f), 0.f, 0.f);
    return c.c4;
}

float lead(Sound& s) {
    const Character c = character(s);
    if (s.coin(0.7f)) s.solo(0.6f);
    const std::size_t points = points_from(s, 4, 1);
    const float blend = s.uni(0.f, 0.5f);
    // The same as asking for a c1 below about 0.29: 0.3 + 0.7 * 0.2 = 0.44 takes L2, 0.3 + 0.7 *
    // 0.4 = 0.58 takes L4.
    if (0.3f + 0.7f * c.c1 < 0.5f)
        s.curves(OSC1, points, L2, LB, blend);
    else
        s.curves(OSC1, points, L4, LB, blend);
    // Either the modulation envelope moves the morph or the second LFO does. The first branch
    // makes three draws and the other five, so the choice shifts everything drawn later.
    if (s.u() < 0.5f) {
        const float amount = lin(0.3f, 0.8f, s.nudge(c.c1));
        const float decay = expo(0.1f, 1.0f, s.nudge(c.c2));
        const float sustain = s.uni(0.2f, 0.6f);
        s.strike(amount, decay, sustain);
    } else {
        const float morph = s.uni(0.2f, 0.6f);
        const float lfo2 = lin(0.1f, 0.4f, s.nudge(c.c3));
        s.morph(OSC1, morph, 0.f, 0.f, lfo2);
        s.slow_lfo2(0.08f, 0.8f);
    }
    {
        const float attack = expo(0.003f, 0.06f, s.nudge(c.c2));
        const float sustain = s.uni(0.7f, 1.0f);
        const float release = s.uni(0.1f, 0.5f);
        s.amp(attack, 1.0f, sustain, release);
    }
    s.set(id(G::Velocity), s.uni(0.2f, 0.6f));
    {
        const float rate = s.uni(0.3f, 1.5f);
        const float w = 0.06f * s.nudge(c.c3);
        s.walks(OSC1, w, 2.f * w, rate);
    }
    {
        const float pitch = s.uni(4.f, 15.f);
        const float wheel = s.uni(20.f, 50.f);
        const float delay = s.uni(0.2f, 0.6f);
        const float fade = s.uni(0.3f, 1.0f);
        // Here the LFO has a pitch depth of its own, with a delay and a fade, besides what the
        // wheel adds.
        s.vibrato(pitch, wheel, delay, fade);
    }
    {
        static constexpr std::array<Choice, 4> KINDS{{{0, 0.3f}, {2, 0.3f}, {3, 0.2f}, {4, 0.2f}}};
        const Second kind = second_of(s.pick(KINDS));
        const float level = kind == Second::Double ? s.uni(0.6f, 0.9f) : s.uni(0.2f, 0.45f);
        s.second(kind, level, c.c3, 0.7f);
    }
    {
        static constexpr std::array<Choice, 4> VOICES{{{1, 0.5f}, {2, 0.3f}, {3, 0.15f}, {4, 0.05f}}};
        const std::uint8_t voices = s.pick(VOICES);
        const float detune = s.uni(4.f, 14.f);
        const float pan = s.uni(0.2f, 0.7f);
        s.stack(voices, detune, pan);
    }
    return c.c4;
}

// Leaves the modulation envelope alone and lets the second LFO move the morph. c2 lengthens attack
// and release together: at 0.5, before the nudges, they are about 0.95 and 2.68.
float pad(Sound& s) {
    const Character c = character(s);
    const std::size_t points = points_from(s, 4, 2);
    const float blend = s.uni(0.2f, 0.6f);
    if (c.c1 < 0.5f)
        s.curves(OSC1, points, L2, L2, blend);
    else
        s.curves(OSC1, points, L2, L4, blend);
    {
        const float morph = s.uni(0.25f, 0.75f);
        const float lfo2 = lin(0.15f, 0.5f, s.nudge(c.c3));
        s.morph(OSC1, morph, 0.f, 0.f, lfo2);
    }
    s.slow_lfo2(0.02f, 0.3f);
    {
        const float attack = expo(0.3f, 3.0f, s.nudge(c.c2));
        const float sustain = s.uni(0.7f, 1.0f);
        const float release = expo(1.2f, 6.0f, s.nudge(c.c2));
        s.amp(attack, 2.0f, sustain, release);
    }
    s.set(id(G::Velocity), s.uni(0.f, 0.4f));
    {
        const float rate = s.uni(0.05f, 0.6f);
        const float w = lin(0.02f, 0.15f, s.nudge(c.c3));
        s.walks(OSC1, w, 2.f * w, rate);
    }
    // c3 is nudged afresh, so drift and walk depth rise together but not in step.
    s.set(id(G::Drift), 8.f * s.nudge(c.c3));
    {
        static constexpr std::array<Choice, 5> KINDS{{{0, 0.25f}, {2, 0.25f}, {3, 0.2f}, {4, 0.2f}, {1, 0.1f}}};
        const Second kind = second_of(s.pick(KINDS));
        const float level = kind == Second::Double ? s.uni(0.6f, 0.9f) : s.uni(0.2f, 0.45f);
        s.second(kind, level, c.c3, 0.3f);
        // These kinds move against OSC1: their depth on the same LFO is negative where that of
        // OSC1 is positive. Off has no level to hear, and a Double keeps the resting morph of the
        // reset.
        if (kind == Second::Sub || kind == Second::Octave || kind == Second::Fifth) {
            const float morph = s.uni(0.3f, 0.7f);
            const float lfo2 = -lin(0.1f, 0.4f, s.nudge(c.c3));
            s.morph(OSC2, morph, 0.f, 0.f, lfo2);
        }
    }
    {
        // Gives two to six voices, so stack() always uses the detune and pan drawn next.
        const std::uint64_t voices = s.out() % 5 + 2;
        const float detune = s.uni(4.f, 15.f);
        const float pan = s.uni(0.4f, 1.0f);
        s.stack(voices, detune, pan);
    }
    if (s.coin(0.5f)) s.set(osc_id(OSC1, OscForm::MorphSpread), s.uni(0.1f, 0.35f));
    s.vibrato(0.f, s.uni(10.f, 30.f), 0.f, 0.f);
    return c.c4;
}

// Rests on a thick stack of four to six voices, detuned by at least 8, and lets the first LFO
// serve both the morph and the vibrato.
float ensemble(Sound& s) {
    const Character c = character(s);
    const std::size_t points = points_from(s, 4, 1);
    const float blend = s.uni(0.2f, 0.6f);
    if (c.c1 < 0.5f)
        s.curves(OSC1, points, L2, LB, blend);
    else
        s.curves(OSC1, points, L4, LB, blend);
    {
        const float morph = s.uni(0.2f, 0.6f);
        const float lfo1 = lin(0.04f, 0.15f, s.nudge(c.c3));
        // morph() writes MorphEnv too, here as 0, so it must come before the coin below that may
        // raise it.
        s.morph(OSC1, morph, 0.f, lfo1, 0.f);
    }
    if (s.coin(0.5f)) {
        s.set(id(G::ModEnvAttack), s.uni(0.2f, 0.8f));
        s.set(id(G::ModEnvDecay), s.uni(0.5f, 2.0f));
        s.set(id(G::ModEnvSustain), s.uni(0.3f, 0.7f));
        s.set(id(G::ModEnvRelease), s.uni(0.5f, 1.5f));
        // Without this depth the envelope times above would not reach the morph; when the coin
        // fails it stays at the 0 from morph().
        s.set(osc_id(OSC1, OscForm::MorphEnv), lin(0.15f, 0.4f, s.nudge(c.c1)));
    }
    {
        const float attack = expo(0.08f, 0.8f, s.nudge(c.c2));
        const float sustain = s.uni(0.8f, 1.0f);
        const float release = s.uni(0.4f, 2.0f);
        s.amp(attack, 1.0f, sustain, release);
    }
    s.set(id(G::Velocity), s.uni(0.2f, 0.6f));
    {
        const float rate = s.uni(0.2f, 1.0f);
        const float w = 0.06f * s.nudge(c.c3);
        s.walks(OSC1, w, 2.f * w, rate);
    }
    {
        const float pitch = s.uni(4.f, 12.f);
        const float wheel = s.uni(15.f, 40.f);
        const float delay = s.uni(0.1f, 0.5f);
        const float fade = s.uni(0.3f, 1.2f);
        s.vibrato(pitch, wheel, delay, fade);
        // Has to follow vibrato(), which sets the same value by a coin.
        s.set(id(G::Lfo1Free), 1.f);
    }
    {
        static constexpr std::array<Choice, 3> KINDS{{{0, 0.4f}, {3, 0.35f}, {1, 0.25f}}};
        const Second kind = second_of(s.pick(KINDS));
        const float level = s.uni(0.2f, 0.4f);
        s.second(kind, level, c.c3, 0.5f);
    }
    {
        const std::uint64_t voices = s.out() % 3 + 4;
        const float detune = s.uni(8.f, 22.f);
        const float pan = s.uni(0.5f, 1.0f);
        s.stack(voices, detune, pan);
    }
    if (s.coin(0.6f)) s.set(osc_id(OSC1, OscForm::MorphSpread), s.uni(0.1f, 0.3f));
    return c.c4;
}

// Uses four to six points and holds at full sustain, so the change within a note comes from the
// LFO and the walks and not from a decay.
float texture(Sound& s) {
    const Character c = character(s);
    const std::size_t points = points_from(s, 3, 4);
    const float blend = s.uni(0.f, 0.4f);
    if (c.c1 < 0.4f)
        s.curves(OSC1, points, L2, LB, blend);
    else
        s.curves(OSC1, points, LT, LB, blend);
    {
        const float morph = s.uni(0.3f, 0.7f);
        const float lfo2 = lin(0.2f, 0.5f, s.nudge(c.c3));
        s.morph(OSC1, morph, 0.f, 0.f, lfo2);
    }
    s.slow_lfo2(0.01f, 0.1f);
    {
        const float attack = expo(0.2f, 3.0f, s.nudge(c.c2));
        const float release = expo(2.0f, 8.0f, s.nudge(c.c2));
        s.amp(attack, 2.0f, 1.0f, release);
    }
    s.set(id(G::Velocity), 0.2f);
    const float w = lin(0.1f, 0.3f, s.nudge(c.c3));
    const float base = s.u();
    // base picks a place between 0.03 and 0.4, and the nudge adds a second draw; a nudged 0.5
    // gives about 0.11. The rate is kept because the second oscillator's rates are derived from
    // it.
    const float rate = expo(0.03f, 0.4f, s.nudge(base));
    s.walks(OSC1, w, 2.5f * w, rate);
    s.set(id(G::Drift), lin(2.f, 12.f, s.nudge(c.c3)));
    {
        static constexpr std::array<Choice, 3> KINDS{{{5, 0.4f}, {3, 0.3f}, {1, 0.3f}}};
        const Second kind = second_of(s.pick(KINDS));
        const float level = s.uni(0.25f, 0.5f);
        s.second(kind, level, c.c3, rate);
    }
    {
        const float w2 = lin(0.05f, 0.2f, s.nudge(c.c3));
        const float rate2 = rate * s.uni(0.6f, 1.5f);
        // Replaces the walks that second() has just written for this oscillator, so it has to stay
        // after that call. The rate is 0.6 to 1.5 times that of OSC1.
        s.walks(OSC2, w2, 2.f * w2, rate2);
    }
    {
        const float morph = s.uni(0.3f, 0.7f);
        const float lfo2 = -lin(0.2f, 0.5f, s.nudge(c.c3));
        // A negative depth again moves the two oscillators' morphs in opposite directions on one
        // LFO, as in pad().
        s.morph(OSC2, morph, 0.f, 0.f, lfo2);
    }
    {
        const std::uint64_t voices = s.out() % 4 + 1;
        const float detune = s.uni(3.f, 10.f);
        const float pan = s.uni(0.5f, 1.0f);
        s.stack(voices, detune, pan);
    }
    s.vibrato(0.f, s.uni(10.f, 30.f), 0.f, 0.f);
    return c.c4;
}

// The pulse comes from the second LFO, which is synced to a note division and moves the morph
// about its middle, 0.5. The envelopes only frame it.
float rhythm(Sound& s) {
    const Character c = character(s);
    const std::size_t points = points_from(s, 4, 2);
    const float blend = s.uni(0.f, 0.3f);
    if (c.c1 < 0.5f)
        s.curves(OSC1, points, L2, LR, blend);
    else
        s.curves(OSC1, points, L4, LR, blend);
    {
        static constexpr std::array<Choice, 4> SHAPES{{{4, 0.3f}, {5, 0.35f}, {3, 0.2f}, {2, 0.15f}}};
        // The picked item is the shape number itself, not a position in SHAPES.
        s.set(id(G::Lfo2Shape), static_cast<float>(s.pick(SHAPES)));
        s.set(id(G::Lfo2Sync), 1.f);
        // Items are positions in the division list: "1/16", "1/8", "1/8T", "1/8.", "1/4".
        static constexpr std::array<std::string_view, 5> NAMES{"1/16", "1/8", "1/8T", "1/8.", "1/4"};
        static constexpr std::array<Choice, 5> DIVS{{{0, 0.35f}, {1, 0.3f}, {2, 0.1f}, {3, 0.1f}, {4, 0.15f}}};
        // Here the item is a position in NAMES, so the order of both lists has to change together.
        s.set(id(G::Lfo2Division), division(NAMES[s.pick(DIVS)]));
    }
    s.morph(OSC1, 0.5f, 0.f, 0.f, lin(0.3f, 0.5f, s.nudge(c.c3)));
    {
        const float attack = expo(0.002f, 0.03f, s.nudge(c.c2));
        const float sustain = s.uni(0.6f, 1.0f);
        const float release = s.uni(0.1f, 0.8f);
        s.amp(attack, 1.0f, sustain, release);
    }
    s.set(id(G::Velocity), s.uni(0.3f, 0.7f));
    {
        const float rate = s.uni(0.3f, 1.0f);
        const float w = 0.04f * s.nudge(c.c3);
        s.walks(OSC1, w, 2.f * w, rate);
    }
    {
        static constexpr std::array<Choice, 3> KINDS{{{0, 0.5f}, {1, 0.3f}, {3, 0.2f}}};
        const Second kind = second_of(s.pick(KINDS));
        const float level = s.uni(0.25f, 0.45f);
        s.second(kind, level, c.c3, 0.5f);
    }
    {
        static constexpr std::array<Choice, 3> VOICES{{{1, 0.5f}, {2, 0.35f}, {3, 0.15f}}};
        const std::uint8_t voices = s.pick(VOICES);
        const float detune = s.uni(4.f, 12.f);
        const float pan = s.uni(0.3f, 0.9f);
        s.stack(voices, detune, pan);
    }
    s.vibrato(0.f, s.uni(10.f, 30.f), 0.f, 0.f);
    return c.c4;
}

// Sets both LFOs by hand and calls neither vibrato() nor slow_lfo2(), which would overwrite the
// shapes and rates chosen here. The wheel amount therefore stays at the reset's 0.
float fx(Sound& s) {
    const Character c = character(s);  // c1 is drawn and left unused
    // Zero to six points; with none, curves() marks the curve as open.
    const std::size_t points = points_from(s, 7, 0);
    const float blend = s.uni(0.f, 0.5f);
    s.curves(OSC1, points, L5, L5, blend);
    // curves() writes Closed as well, so opening the curve has to come after it.
    if (s.coin(0.25f)) s.set(osc_id(OSC1, OscForm::Closed), 0.f);
    {
        static constexpr std::array<Choice, 4> SHAPES{{{0, 0.3f}, {1, 0.2f}, {4, 0.2f}, {5, 0.3f}}};
        s.set(id(G::Lfo1Shape), static_cast<float>(s.pick(SHAPES)));
        const float base = s.u();
        s.set(id(G::Lfo1Rate), expo(0.3f, 20.f, s.nudge(base)));
        s.set(id(G::Lfo1Free), 1.f);
    }
    {
        static constexpr std::array<Choice, 5> SHAPES{{{0, 0.2f}, {1, 0.2f}, {2, 0.15f}, {3, 0.15f}, {5, 0.3f}}};
        s.set(id(G::Lfo2Shape), static_cast<float>(s.pick(SHAPES)));
        const float base = s.u();
        s.set(id(G::Lfo2Rate), expo(0.05f, 8.f, s.nudge(base)));
    }
    {
        const float morph = s.u();
        // Maps a draw from 0..1 to -1..1: 0.25 gives -0.5.
        const float env = 2.f * s.u() - 1.f;
        const float lfo1 = 0.6f * s.nudge(c.c3);
        const float lfo2 = 0.6f * s.nudge(c.c3);
        s.morph(OSC1, morph, env, lfo1, lfo2);
    }
    s.set(id(G::ModEnvAttack), s.uni(0.001f, 2.0f));
    s.set(id(G::ModEnvDecay), s.uni(0.05f, 4.0f));
    s.set(id(G::ModEnvSustain), s.u());
    // When the coins fail, this pitch depth and the next stay at the reset's 0.
    if (s.coin(0.5f)) s.set(id(G::ModEnvPitch), s.uni(-24.f, 24.f));
    if (s.coin(0.3f)) s.set(id(G::Lfo1Pitch), s.uni(20.f, 100.f));
    {
        const float attack = expo(0.001f, 2.0f, s.nudge(c.c2));
        const float sustain = s.uni(0.3f, 1.0f);
        const float release = s.uni(0.2f, 4.0f);
        s.amp(attack, 1.0f, sustain, release);
    }
    const float w = lin(0.05f, 0.5f, s.nudge(c.c3));
    const float base = s.u();
    // Kept for the second oscillator, whose walks run at 0.5 to 2 times this rate.
    const float rate = expo(0.1f, 10.f, s.nudge(base));
    s.walks(OSC1, w, 2.f * w, rate);
    s.set(id(G::Drift), s.uni(0.f, 50.f));
    // When the coin fails, the second oscillator stays at the level of 0 from the reset. This
    // branch does not use second(), so it has to set the level itself.
    if (s.coin(0.6f)) {
        // A free second oscillator: its own curves, pitch, level, walks and morph.
        {
            const std::size_t points2 = static_cast<std::size_t>(s.out() % 7);
            const float blend2 = s.uni(0.f, 0.5f);
            s.curves(OSC2, points2, L5, L5, blend2);
        }
        {
            // The remainders are small whole numbers; the offsets are signed.
            const auto octave = static_cast<std::int64_t>(s.out() % 5) - 2;
            // The offset is centred: a remainder of 0 gives -12 and 24 gives 12, which pitch()
            // stores as 0 and 24.
            const auto semi = static_cast<std::int64_t>(s.out() % 25) - 12;
            const float fine = s.uni(-50.f, 50.f);
            s.pitch(static_cast<float>(octave), static_cast<float>(semi), fine);
        }
        s.set(osc_id(OSC2, OscForm::Level), s.uni(0.2f, 0.8f));
        {
            const float w2 = 0.4f * s.nudge(c.c3);
            const float rate2 = rate * s.uni(0.5f, 2.0f);
            s.walks(OSC2, w2, 2.f * w2, rate2);
        }
        {
            const float morph = s.u();
            const float env = 2.f * s.u() - 1.f;
            const float lfo1 = s.uni(-0.6f, 0.6f);
            const float lfo2 = s.uni(-0.6f, 0.6f);
            s.morph(OSC2, morph, env, lfo1, lfo2);
        }
    }
    if (s.coin(0.5f)) s.solo(0.5f);
    {
        const std::uint64_t voices = s.out() % 6 + 1;
        const float detune = s.uni(0.f, 50.f);
        const float pan = s.u();
        s.stack(voices, detune, pan);
        // A lone voice has nothing to spread the morph across, so the draw is made for two or more
        // only.
        if (voices >= 2) s.set(osc_id(OSC1, OscForm::MorphSpread), s.uni(0.f, 0.5f));
    }
    return c.c4;
}

using Recipe = float (*)(Sound&);
// A recipe's place is its flavour number, so the order must match FLAVOURS. A list shorter than
// FLAVOUR_COUNT would still compile and leave null pointers at its end.
constexpr std::array<Recipe, FLAVOUR_COUNT> RECIPES{bass, keys, pluck, lead, pad, ensemble, texture, rhythm, fx};

}  // namespace

float run(std::uint8_t flavour, Sound& s) {
    // Comes before the lookup because indexing the array promises no check of its own.
    base::error::check_index(flavour, FLAVOUR_COUNT);
    return RECIPES[flavour](s);
}

}  // namespace lumintrope::random::recipes
