/*
 * Holds the design of each factory sound as code and returns it as a list of parameter settings.
 * `settings_for` looks the name up in `DESIGNED` and calls the function found there; that function
 * chains calls on a `Sound`, which turns oscillators, curves and engine identifiers into pairs of
 * parameter id and value. `waves` does the widest expansion, from two drawn cycles to the settings
 * of their points, segments and walks. The list holds differences from the parameter defaults, and
 * its order matters, because whoever applies it lets a later setting replace an earlier one.
 */
#include "lumintrope_plugin/sounds.hpp"

#include <array>
#include <cstddef>
#include <functional>

#include "base/error.hpp"
#include "lumintrope_engine/params.hpp"

namespace lumintrope_plugin::sounds {
namespace {

// Parameters by the engine's own identifiers, so a sound cannot drift from the table.
using lumintrope_engine::params::CurveForm;
using lumintrope_engine::params::CurveId;
using lumintrope_engine::params::Param;
using enum lumintrope_engine::params::Global::Member;
using enum lumintrope_engine::params::OscForm;

// Stepped values.
enum Shape : int { STEP = 0, LIN = 1, SINE = 2, COS = 3, SMOOTH = 4 };
// The numbers of these enums are written out by hand, unlike the parameter identifiers above, so
// they have to be kept equal to the engine's steps. The enums are unscoped so that a member
// converts directly to the float that `set` takes.
enum Lfo : int { L_SINE = 0, L_TRI = 1, L_SAW_UP = 2, L_SAW_DOWN = 3, L_SQUARE = 4, L_SAMPLE_HOLD = 5 };
// The gaps in the numbering are steps that have no name here; do not close them up.
enum Division : int { D_1_1 = 0, D_1_4 = 6, D_1_4_DOT = 7, D_1_8 = 9, D_1_8_DOT = 10, D_1_16 = 12 };
// The octave switch's steps the sounds use (3 plays at written pitch, each step an octave).
constexpr float OCT_DOWN = 2, OCT_SAME = 3, OCT_UP2 = 5;
constexpr float SEMI_FIFTH = 19;
constexpr float ON = 1, OFF = 0;
constexpr float SOLO = 1;

// One drawn cycle: the start level, the inner points, the end level; one shape and one
// relative width per segment (no widths: all equal).
struct Wave {
    // One more than the segments: the five levels of `sine` make four segments and three inner
    // points.
    std::vector<float> levels;
    std::vector<int> shapes;
    // Relative to their sum, not fractions of the cycle, so they need not add up to 1.
    std::vector<float> widths;
};

// A sine from four quarter-sine segments.
Wave sine() { return {{0, 1, 0, -1, 0}, {SINE, COS, SINE, COS}, {}}; }
// Shares its levels with `sine`, so a morph between the two changes the segment shapes and leaves
// the points where they are.
Wave triangle() { return {{0, 1, 0, -1, 0}, {LIN, LIN, LIN, LIN}, {}}; }
// Rounded edges, flat tops.
Wave soft_square() { return {{-1, 1, 1, -1, -1}, {SMOOTH, LIN, SMOOTH, LIN}, {0.3f, 0.7f, 0.3f, 0.7f}}; }
// The same levels and shapes as `soft_square`, with narrower edges. The widths add up to 2.04, so
// each edge takes 0.02 / 2.04, about 1 % of the cycle, against 0.3 / 2, or 15 %, in the soft one.
Wave hard_square() { return {{-1, 1, 1, -1, -1}, {SMOOTH, LIN, SMOOTH, LIN}, {0.02f, 1, 0.02f, 1}}; }
// A rising ramp whose fall is a short smooth step instead of a jump.
Wave rounded_saw() { return {{-1, -0.33f, 0.33f, 1, -1}, {LIN, LIN, LIN, SMOOTH}, {1, 1, 1, 0.3f}}; }
Wave round_saw_soft() { return {{-1, -0.2f, 0.6f, 1, -1}, {SINE, SINE, SINE, SMOOTH}, {1, 1, 1, 0.8f}}; }
// A ramp with a jump at the wrap: only on an open oscillator.
Wave saw() { return {{-1, -0.5f, 0, 0.5f, 1}, {LIN, LIN, LIN, LIN}, {}}; }
// The levels of `saw` with steps between them. It ends at 1 and starts at -1, so it too belongs on
// an open oscillator.
Wave stepped_saw() { return {{-1, -0.5f, 0, 0.5f, 1}, {STEP, STEP, STEP, STEP}, {}}; }
// Most of the cycle low, one narrow peak.
Wave spike() { return {{-0.4f, -0.4f, 1, -0.4f, -0.4f}, {LIN, LIN, LIN, LIN}, {1, 0.12f, 0.12f, 1}}; }
// The widths add up to 1, so `duty` is directly the first segment's share of the cycle: 0.08 gives
// widths of 0.08 and 0.92. It has to lie between 0 and 1 for both widths to be positive.
Wave pulse(float duty) { return {{1, -1, 1}, {STEP, STEP}, {duty, 1 - duty}}; }

// Collects settings through chained calls. Each step returns a reference to the same object, which
// in the designs is a temporary, so the chain has to end in `done()` within the same expression.
// The constructor's own setting comes first in the list, so a sound that sets oscillator 1's
// `MorphLfo2` overrides it.
class Sound {
public:
    // Oscillator 1's morph stands still unless the sound moves it.
    Sound() { osc(1, MorphLfo2, 0); }
    // Takes a global parameter; those that belong to an oscillator go through `osc`, which needs
    // its number as well.
    Sound& set(lumintrope_engine::params::Global::Member member, float value) { return set(Param::of(member), value); }
    // Oscillator o (1 or 2).
    Sound& osc(int o, lumintrope_engine::params::OscForm form, float value) {
        return set(Param::of(index(o), form), value);
    }
    // Turns the level down and leaves the oscillator's other settings at their defaults.
    Sound& silent(int o) { return osc(o, Level, 0); }
    // Both curves of an oscillator, their point count, whether it is closed, and the walk
    // depths of every segment and level of both curves.
    Sound& waves(int o, const Wave& a, const Wave& b, bool closed, float seg_walk, float y_walk) {
        // One `Points` value serves both curves, so curves of different length could not both be
        // described by it.
        base::error::check(a.levels.size() == b.levels.size(), "curves of one oscillator share their points");
        // The start and end levels are not counted as points: five levels give 3, and the largest
        // wave, with eight levels, gives 6.
        osc(o, Points, static_cast<float>(a.levels.size() - 2));
        osc(o, Closed, closed ? ON : OFF);
        curve(o, CurveId::A, a, seg_walk, y_walk);
        curve(o, CurveId::B, b, seg_walk, y_walk);
        return *this;
    }
    // Walk depths of one curve (after `waves`).
    Sound& walks(int o, CurveId which, float seg_walk, float y_walk) {
        // Covers all seven segments and eight levels, including slots beyond the ones the wave
        // uses, so no slot keeps a default walk depth.
        for (std::uint8_t k = 0; k < 7; ++k) set(point(o, which, CurveForm::SegWalk, k), seg_walk);
        for (std::uint8_t k = 0; k < 8; ++k) set(point(o, which, CurveForm::YWalk, k), y_walk);
        return *this;
    }
    // Moves the list out, which leaves the object without its settings; hence it is the last call
    // of a chain.
    std::vector<Setting> done() { return std::move(settings_); }

private:
    Sound& set(Param p, float value) {
        // Appends without looking for an earlier setting of the same parameter. That keeps the
        // call order in the list, which is what lets a later call win.
        settings_.push_back({static_cast<std::uint32_t>(p.index()), value});
        return *this;
    }
    static std::uint8_t index(int o) {
        // Checked before the subtraction and the narrowing, as an oscillator 0 would otherwise
        // become index 255.
        base::error::check(o == 1 || o == 2, "oscillator 1 or 2");
        return static_cast<std::uint8_t>(o - 1);
    }
    static Param point(int o, CurveId which, CurveForm form, std::uint8_t slot) {
        return Param::of(index(o), which, form, slot);
    }
    // Writes one curve slot by slot. The start and inner levels fill the slots from 0 up, and the
    // end level goes to slot 7 whatever the length: the five levels of `sine` use slots 0 to 3 and
    // 7, and slots 4 to 6 are not given a level.
    void curve(int o, CurveId which, const Wave& w, float seg_walk, float y_walk) {
        // An empty level list wraps round to a huge number here and fails the upper limit below.
        const std::size_t segments = w.levels.size() - 1;
        base::error::check(segments >= 1 && segments <= 7 && w.shapes.size() == segments &&
                               (w.widths.empty() || w.widths.size() == segments),
                           "a wave of one to seven segments");
        // At most seven rounds, so slots 0 to 6 are used and the end level's slot 7 is never
        // overwritten.
        for (std::size_t k = 0; k < segments; ++k) {
            const auto i = static_cast<std::uint8_t>(k);
            set(point(o, which, CurveForm::Y, i), w.levels[k]);
            set(point(o, which, CurveForm::SegShape, i), static_cast<float>(w.shapes[k]));
            set(point(o, which, CurveForm::SegWeight, i), w.widths.empty() ? 1.f : w.widths[k]);
        }
        set(point(o, which, CurveForm::Y, 7), w.levels.back());  // the end level
        walks(o, which, seg_walk, y_walk);
    }

    std::vector<Setting> settings_;
};

// The designs are laid out by hand, a line per part of the sound.
// clang-format off
std::vector<Setting> cellar_door() {
    // The morph rests at 0.1, near the soft square, and the envelope's 0.45 adds up to 0.55 at its
    // peak, so the edges sharpen and then soften again. Oscillator 2 has the same sine for both
    // curves, so a morph has nothing to change there.
    return Sound()
        .waves(1, soft_square(), hard_square(), true, 0.05f, 0.01f)
        .osc(1, Morph, 0.1f).osc(1, MorphEnv, 0.45f)
        .set(ModEnvAttack, 0.005f).set(ModEnvDecay, 0.35f).set(ModEnvSustain, 0.15f).set(ModEnvRelease, 0.2f)
        .set(ModEnvShape, 1).set(Velocity, 0.5f).set(VelocityCurve, 1)
        .set(Width, 1).set(StackDetune, 4).set(StackPan, 0.2f)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, Level, 0.6f).osc(2, Octave, OCT_DOWN).osc(2, Fine, 0).osc(2, Morph, 0).osc(2, MorphEnv, 0)
        .set(AmpAttack, 0.004f).set(AmpDecay, 0.8f).set(AmpSustain, 0.7f).set(AmpRelease, 0.2f)
        .set(ReverbMix, 0.08f).set(Volume, -7.7f)
        .done();
}

std::vector<Setting> gristle() {
    // The LFO moves the morph by 0.4 around 0.45, from 0.05 to 0.85, so the width stays short of
    // both pulses. A sine an octave down holds the bottom while the pulse thins.
    return Sound()
        .waves(1, pulse(0.08f), pulse(0.5f), true, 0, 0)
        .osc(1, Morph, 0.45f).osc(1, MorphLfo1, 0.4f)
        .set(Lfo1Shape, L_TRI).set(Lfo1Sync, ON).set(Lfo1Division, D_1_8)
        .set(DynOn, ON).set(DynDrive, 12).set(DynThreshold, -18).set(DynRatio, 3)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, Level, 0.4f).osc(2, Octave, OCT_DOWN).osc(2, Fine, 0).osc(2, MorphEnv, 0)
        .set(AmpAttack, 0.003f).set(AmpSustain, 0.9f).set(AmpRelease, 0.15f)
        .set(ReverbOn, OFF).set(Volume, -14)
        .done();
}

std::vector<Setting> iron_lung() {
    // Morph 1 with an envelope depth of -1 starts at curve A, the falling saw, when the envelope
    // peaks (1 - 1 = 0) and returns to curve B, the triangle, as it decays. The saw jumps from -1
    // to 1 at the wrap, so the oscillator is open, although the triangle alone could be closed.
    return Sound()
        .waves(1, Wave{{1, 0, -1}, {LIN, LIN}, {}}, Wave{{-1, 1, -1}, {LIN, LIN}, {}}, false, 0.02f, 0.01f)
        .osc(1, Morph, 1).osc(1, MorphEnv, -1)
        .set(ModEnvAttack, 0.002f).set(ModEnvDecay, 1.2f).set(ModEnvSustain, 0).set(ModEnvRelease, 0.3f)
        .set(DynOn, ON).set(DynDrive, 22).set(DynThreshold, -20).set(DynRatio, 4)
        .set(HpCutoff, 70)
        .silent(2)
        .set(AmpAttack, 0.003f).set(AmpDecay, 1.5f).set(AmpSustain, 0.6f).set(AmpRelease, 0.2f)
        .set(ReverbOn, OFF).set(Volume, -18.5f)
        .done();
}

std::vector<Setting> knuckle() {
    // `stairs` and `ramp` have the same levels, so the morph changes the way between the points
    // and not the points themselves. Keep the two lists equal when editing one. Both end at 1 and
    // start at -1, which is why the oscillator is open.
    const Wave stairs{{-1, -0.33f, 0.33f, 1}, {STEP, STEP, STEP}, {}};
    const Wave ramp{{-1, -0.33f, 0.33f, 1}, {LIN, LIN, LIN}, {}};
    return Sound()
        .waves(1, stairs, ramp, false, 0.03f, 0.01f)
        .osc(1, Morph, 1).osc(1, MorphEnv, -1)
        .set(ModEnvAttack, 0.001f).set(ModEnvDecay, 0.7f).set(ModEnvSustain, 0).set(ModEnvShape, 1)
        .silent(2)
        .set(AmpAttack, 0.002f).set(AmpDecay, 1.2f).set(AmpSustain, 0.45f).set(AmpRelease, 0.25f)
        .set(AmpShape, 1).set(ReverbMix, 0.1f).set(Volume, -2.5f)
        .done();
}

std::vector<Setting> low_hum() {
    // Both curves are the same triangle, so the morph cannot alter the tone. The movement comes
    // from the walks, which are deep (0.5 and 0.3) but slow, at a rate of 0.15.
    return Sound()
        .waves(1, triangle(), triangle(), true, 0.5f, 0.3f)
        .osc(1, WalkRate, 0.15f).osc(1, Morph, 0)
        .set(Drift, 4)
        .silent(2)
        .set(AmpAttack, 0.02f).set(AmpDecay, 1).set(AmpSustain, 0.85f).set(AmpRelease, 0.6f)
        .set(ReverbMix, 0.12f).set(Volume, -4)
        .done();
}

std::vector<Setting> pocket_sub() {
    // Oscillator 2's octave is not set, so it follows the parameter's default, and a change to
    // that default would change this sound. With a sustain of 1 the decay has nothing to fall to.
    return Sound()
        .waves(1, sine(), sine(), true, 0, 0)
        .osc(1, Morph, 0)
        .waves(2, triangle(), triangle(), true, 0, 0)
        .osc(2, Level, 0.25f).osc(2, Fine, 0).osc(2, MorphEnv, 0).osc(2, Morph, 0)
        .set(AmpAttack, 0.004f).set(AmpDecay, 0.5f).set(AmpSustain, 1).set(AmpRelease, 0.08f)
        .set(ReverbOn, OFF).set(Volume, -7.8f)
        .done();
}

std::vector<Setting> rubber_floor() {
    // The envelope starts the morph at the hard square, 1 - 1 = 0, and within 0.18 s its sustain
    // of 0.1 leaves it at 0.9, almost the soft square.
    return Sound()
        .waves(1, hard_square(), soft_square(), true, 0.02f, 0.01f)
        .osc(1, Morph, 1).osc(1, MorphEnv, -1)
        .set(ModEnvAttack, 0.001f).set(ModEnvDecay, 0.18f).set(ModEnvSustain, 0.1f).set(ModEnvShape, 1)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, Level, 0.6f).osc(2, Octave, OCT_DOWN).osc(2, Fine, 0).osc(2, MorphEnv, 0)
        .set(Mode, SOLO).set(Legato, ON)
        .set(AmpAttack, 0.002f).set(AmpDecay, 0.6f).set(AmpSustain, 0.75f).set(AmpRelease, 0.12f)
        .set(ReverbOn, OFF).set(Volume, -8.6f)
        .done();
}

std::vector<Setting> tar_ribbon() {
    // `Width` is the number of lanes less one, here as in the other sounds: 2 gives the three
    // lanes of the description. The amp attack of 0.09 s, long for a bass, makes it slow to speak.
    return Sound()
        .waves(1, rounded_saw(), round_saw_soft(), true, 0.1f, 0.03f)
        .osc(1, Morph, 0.5f).osc(1, MorphSpread, 0.4f)
        .set(Width, 2).set(StackDetune, 14).set(StackPan, 0.4f)
        .set(DynOn, ON).set(DynDrive, 6).set(DynThreshold, -16).set(DynRatio, 2.5f)
        .silent(2)
        .set(AmpAttack, 0.09f).set(AmpDecay, 1).set(AmpSustain, 0.9f).set(AmpRelease, 0.35f)
        .set(ReverbMix, 0.1f).set(Volume, -6.7f)
        .done();
}

std::vector<Setting> brass_tack() {
    // The morph climbs from 0.05 to 0.95 in 0.2 s, then settles at 0.05 + 0.9 x 0.6 = 0.59. The
    // amp attack is far shorter, 0.04 s, so the tone is still opening once the note is at full
    // level; bringing the two together would lose that.
    return Sound()
        .waves(1, sine(), rounded_saw(), true, 0.05f, 0.02f)
        .osc(1, Morph, 0.05f).osc(1, MorphEnv, 0.9f)
        .set(ModEnvAttack, 0.2f).set(ModEnvDecay, 0.8f).set(ModEnvSustain, 0.6f).set(ModEnvRelease, 0.3f)
        .set(Width, 2).set(StackDetune, 8).set(StackPan, 0.5f)
        .silent(2)
        .set(AmpAttack, 0.04f).set(AmpDecay, 0.6f).set(AmpSustain, 0.8f).set(AmpRelease, 0.25f)
        .set(ReverbMix, 0.18f).set(Volume, -5.3f)
        .done();
}

std::vector<Setting> felt_mallet() {
    // The amp sustain is 0, so a held key still dies away, over 1.8 s. The mod envelope decays in
    // 0.45 s, which brings the morph to the sine well before that.
    return Sound()
        .waves(1, soft_square(), sine(), true, 0.02f, 0.01f)
        .osc(1, Morph, 1).osc(1, MorphEnv, -1)
        .set(ModEnvAttack, 0.001f).set(ModEnvDecay, 0.45f).set(ModEnvSustain, 0).set(ModEnvShape, 1)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, Level, 0.12f).osc(2, Octave, OCT_UP2).osc(2, Fine, 0).osc(2, MorphEnv, 0)
        .set(AmpAttack, 0.001f).set(AmpDecay, 1.8f).set(AmpSustain, 0).set(AmpRelease, 0.6f)
        .set(AmpShape, 1).set(Velocity, 0.6f)
        .set(ReverbMix, 0.2f).set(Volume, -5.8f)
        .done();
}

std::vector<Setting> night_piano() {
    // The mod envelope decays in 1.2 s and the amp envelope in 3 s, so the triangle has become a
    // sine while the note is still sounding.
    return Sound()
        .waves(1, triangle(), sine(), true, 0.02f, 0.01f)
        .osc(1, Morph, 1).osc(1, MorphEnv, -1)
        .set(ModEnvAttack, 0.001f).set(ModEnvDecay, 1.2f).set(ModEnvSustain, 0).set(ModEnvShape, 1)
        .silent(2)
        .set(AmpAttack, 0.002f).set(AmpDecay, 3).set(AmpSustain, 0.15f).set(AmpRelease, 1.2f)
        .set(AmpShape, 1).set(Velocity, 0.8f)
        .set(ReverbSize, 0.3f).set(ReverbDecay, 1.1f).set(ReverbMix, 0.22f).set(Volume, -5.6f)
        .done();
}

std::vector<Setting> sprocket() {
    // `steps` and `smooth` share their levels, so the 0.1 s decay exchanges hard steps for smooth
    // ones at unchanged heights. With no amp sustain the note is a pluck however long the key is
    // held, and the delay supplies what follows.
    const Wave steps{{-1, 0.6f, 1, -0.3f, -1}, {STEP, STEP, STEP, STEP}, {}};
    const Wave smooth{{-1, 0.6f, 1, -0.3f, -1}, {SMOOTH, SMOOTH, SMOOTH, SMOOTH}, {}};
    return Sound()
        .waves(1, steps, smooth, true, 0.02f, 0.01f)
        .osc(1, Morph, 1).osc(1, MorphEnv, -1)
        .set(ModEnvAttack, 0.001f).set(ModEnvDecay, 0.1f).set(ModEnvSustain, 0)
        .silent(2)
        .set(AmpAttack, 0.001f).set(AmpDecay, 0.4f).set(AmpSustain, 0).set(AmpRelease, 0.2f)
        .set(AmpShape, 1)
        .set(DelayOn, ON).set(DelaySync, ON).set(DelayDivision, D_1_8).set(DelayFeedback, 0.35f)
        .set(DelayMix, 0.3f).set(ReverbMix, 0.12f).set(Volume, 1.2f)
        .done();
}

std::vector<Setting> toy_organ() {
    // All four curves are the same square, so neither morph has an effect. The amp envelope is
    // nearly a gate: 3 ms in, full sustain, 20 ms out. Oscillator 2's octave is left at the
    // parameter's default, which the octave in the description relies on.
    return Sound()
        .waves(1, pulse(0.5f), pulse(0.5f), true, 0, 0)
        .osc(1, Morph, 0)
        .waves(2, pulse(0.5f), pulse(0.5f), true, 0, 0)
        .osc(2, Level, 0.5f).osc(2, Fine, 0).osc(2, MorphEnv, 0).osc(2, Morph, 0)
        .set(Lfo1Shape, L_SINE).set(Lfo1Rate, 7).set(Lfo1Pitch, 8)
        .set(AmpAttack, 0.003f).set(AmpDecay, 0.1f).set(AmpSustain, 1).set(AmpRelease, 0.02f)
        .set(ReverbMix, 0.15f).set(Volume, -18.1f)
        .done();
}

std::vector<Setting> copper_wire() {
    // The morph starts at 0.7 - 0.7 = 0, the plain saw, and settles at 0.7, most of the way to the
    // rounded curve. The same envelope bends the pitch, so both are over after its 0.25 s decay.
    // The saw's jump at the wrap requires the open oscillator.
    return Sound()
        .waves(1, saw(), Wave{{-1, 0.2f, 1, 0.2f, -1}, {SMOOTH, SMOOTH, SMOOTH, SMOOTH}, {}}, false, 0.03f, 0.01f)
        .osc(1, Morph, 0.7f).osc(1, MorphEnv, -0.7f)
        .set(ModEnvAttack, 0.001f).set(ModEnvDecay, 0.25f).set(ModEnvSustain, 0).set(ModEnvPitch, -1.5f)
        .set(Mode, SOLO).set(Legato, ON)
        .set(Lfo1Rate, 5.5f).set(Lfo1Delay, 0.5f).set(Lfo1Fade, 0.4f).set(Lfo1Pitch, 12)
        .set(WheelVibrato, 40)
        .silent(2)
        .set(AmpAttack, 0.005f).set(AmpSustain, 0.85f).set(AmpRelease, 0.25f)
        .set(DelayOn, ON).set(DelayMix, 0.15f).set(ReverbMix, 0.18f).set(Volume, -3)
        .done();
}

std::vector<Setting> glass_whistle() {
    // The vibrato waits 0.8 s and then fades in over 1.5 s, so it is complete about 2.3 s into a
    // note and short notes stay straight.
    return Sound()
        .waves(1, sine(), sine(), true, 0, 0.005f)
        .osc(1, Morph, 0)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, Level, 0.06f).osc(2, Octave, OCT_UP2).osc(2, Fine, 0).osc(2, MorphEnv, 0)
        .set(Mode, SOLO).set(Legato, ON)
        .set(Lfo1Rate, 5).set(Lfo1Delay, 0.8f).set(Lfo1Fade, 1.5f).set(Lfo1Pitch, 15)
        .set(AmpAttack, 0.08f).set(AmpSustain, 0.9f).set(AmpRelease, 0.6f)
        .set(ReverbMix, 0.25f).set(Volume, -4.7f)
        .done();
}

std::vector<Setting> moth_wing() {
    // The flutter comes from the fast walk rate of 8 with small depths: 0.25 on the segments and
    // 0.08 on the levels. The morph rests halfway between triangle and sine.
    return Sound()
        .waves(1, triangle(), sine(), true, 0.25f, 0.08f)
        .osc(1, Morph, 0.5f).osc(1, WalkRate, 8)
        .silent(2)
        .set(PhaserOn, ON).set(PhaserRate, 0.5f).set(PhaserDepth, 0.6f).set(PhaserMix, 0.5f)
        .set(AmpAttack, 0.02f).set(AmpSustain, 0.85f).set(AmpRelease, 0.3f)
        .set(ReverbMix, 0.2f).set(Volume, -3.6f)
        .done();
}

std::vector<Setting> sprung() {
    // One envelope drives both the pitch and the morph, so the octave blip and the spike vanish
    // together within the 0.06 s decay. A longer decay would stretch both.
    return Sound()
        .waves(1, spike(), sine(), true, 0.02f, 0.01f)
        .osc(1, Morph, 1).osc(1, MorphEnv, -1)
        .set(ModEnvAttack, 0.001f).set(ModEnvDecay, 0.06f).set(ModEnvSustain, 0).set(ModEnvShape, 1)
        .set(ModEnvPitch, 12)
        .silent(2)
        .set(AmpAttack, 0.001f).set(AmpDecay, 0.5f).set(AmpSustain, 0.5f).set(AmpRelease, 0.2f)
        .set(ReverbMix, 0.15f).set(Volume, -2.6f)
        .done();
}

std::vector<Setting> squarehead() {
    // The morph moves by 0.45 around 0.45, from 0 to 0.9: from the even square at one end almost
    // to the 12 % pulse at the other.
    return Sound()
        .waves(1, pulse(0.5f), pulse(0.12f), true, 0, 0)
        .osc(1, Morph, 0.45f).osc(1, MorphLfo1, 0.45f)
        .set(Lfo1Shape, L_SINE).set(Lfo1Rate, 0.8f)
        .set(Width, 1).set(StackDetune, 6).set(StackPan, 0.3f)
        .set(DynOn, ON).set(DynDrive, 14).set(DynThreshold, -18).set(DynRatio, 3)
        .set(Mode, SOLO)
        .silent(2)
        .set(AmpAttack, 0.004f).set(AmpSustain, 0.9f).set(AmpRelease, 0.15f)
        .set(ReverbMix, 0.12f).set(Volume, -16.1f)
        .done();
}

std::vector<Setting> twin_engine() {
    // Fine settings of -3.5 and 3.5 put the oscillators seven cents apart and keep the pair
    // centred on the note. Both have the same curves and the same envelope depth, so they brighten
    // together; a change to one belongs in the other too.
    return Sound()
        .waves(1, round_saw_soft(), saw(), false, 0.03f, 0.01f)
        .osc(1, Morph, 0).osc(1, MorphEnv, 1).osc(1, Fine, -3.5f)
        .waves(2, round_saw_soft(), saw(), false, 0.03f, 0.01f)
        .osc(2, Level, 0.9f).osc(2, Octave, OCT_SAME).osc(2, Fine, 3.5f).osc(2, Morph, 0)
        .osc(2, MorphEnv, 1)
        .set(ModEnvAttack, 0.4f).set(ModEnvDecay, 1).set(ModEnvSustain, 0.7f)
        .set(Width, 1).set(StackDetune, 5).set(StackPan, 0.6f)
        .set(Mode, SOLO).set(Legato, ON)
        .set(AmpAttack, 0.01f).set(AmpSustain, 0.9f).set(AmpRelease, 0.25f)
        .set(ReverbMix, 0.15f).set(Volume, -6.8f)
        .done();
}

std::vector<Setting> amber_glass() {
    // Seven levels, six segments. Compared with `soft`, the third segment is a step instead of a
    // smooth curve and the last is a line. The first segment is a step in both waves, so some edge
    // remains at either end of the morph.
    const Wave glint{{-1, -0.4f, 0.5f, 0.9f, 0.2f, -0.6f, -1},
                     {STEP, SMOOTH, STEP, SINE, SMOOTH, LIN},
                     {0.6f, 1, 0.5f, 1, 1, 0.8f}};
    const Wave soft{{-1, -0.2f, 0.6f, 1, 0.1f, -0.5f, -1},
                    {STEP, SMOOTH, SMOOTH, SINE, SMOOTH, SMOOTH},
                    {0.6f, 1, 0.8f, 1, 1, 0.8f}};
    // Deep segment walks (0.6) with shallow level walks (0.02) let the widths wander while the
    // points keep their heights.
    return Sound()
        .waves(1, glint, soft, true, 0.6f, 0.02f)
        .osc(1, WalkRate, 1.5f).osc(1, Morph, 0.4f).osc(1, MorphLfo2, 0.2f)
        .set(Width, 3).set(StackDetune, 7).set(StackPan, 0.6f)
        .silent(2)
        .set(AmpAttack, 0.6f).set(AmpDecay, 2).set(AmpSustain, 0.8f).set(AmpRelease, 1.5f)
        .set(ReverbSize, 0.7f).set(ReverbDecay, 3.5f).set(ReverbMix, 0.3f).set(Volume, -13.2f)
        .done();
}

std::vector<Setting> frost_choir() {
    // The first hump stays; the second grows and moves later, as a vowel opens.
    const std::vector<int> smooth(7, SMOOTH);
    // Eight levels make seven segments, the most `curve` accepts, so the start, the six inner
    // points and the end fill all eight level slots.
    const Wave a{{-1, -0.2f, 0.9f, -0.2f, -0.6f, 0.2f, -0.6f, -1}, smooth, {}};
    const Wave b{{-1, -0.2f, 0.9f, -0.2f, -0.9f, 0.8f, -0.3f, -1}, smooth, {0.85f, 0.85f, 0.85f, 0.5f, 0.7f, 1, 0.85f}};
    return Sound()
        .waves(1, a, b, true, 0.05f, 0.03f)
        .osc(1, Morph, 0.5f).osc(1, MorphSpread, 0.4f).osc(1, MorphLfo2, 0.2f)
        .set(Lfo2Shape, L_SINE).set(Lfo2Rate, 0.1f)
        .set(Width, 4).set(StackDetune, 10).set(StackPan, 0.7f)
        .silent(2)
        .set(AmpAttack, 0.8f).set(AmpDecay, 2).set(AmpSustain, 0.9f).set(AmpRelease, 2)
        .set(ReverbSize, 0.7f).set(ReverbDecay, 3.5f).set(ReverbMix, 0.3f).set(Volume, -13.8f)
        .done();
}

std::vector<Setting> long_exposure() {
    // The morph moves between 0.05 and 0.85, almost the whole way from sine to rounded saw. A note
    // let go before the 4 s attack ends never reaches full level. The sustain is 1, so the decay
    // has no drop to make.
    return Sound()
        .waves(1, sine(), rounded_saw(), true, 0.05f, 0.02f)
        .osc(1, Morph, 0.45f).osc(1, MorphLfo2, 0.4f)
        .set(Lfo2Shape, L_TRI).set(Lfo2Sync, ON).set(Lfo2Division, D_1_1)
        .set(Width, 2).set(StackDetune, 8).set(StackPan, 0.6f)
        .silent(2)
        .set(AmpAttack, 4).set(AmpDecay, 1).set(AmpSustain, 1).set(AmpRelease, 8)
        .set(ReverbSize, 0.9f).set(ReverbDecay, 8).set(ReverbDamp, 0.6f).set(ReverbMix, 0.4f)
        .set(Volume, -12.5f)
        .done();
}

std::vector<Setting> paper_lantern() {
    // The levels walk deeper than the segments, 0.15 against 0.1, and slowly, at a rate of 0.2, so
    // chords differ in colour. LFO 2 adds a regular movement of the morph between 0.2 and 0.8.
    return Sound()
        .waves(1, triangle(), soft_square(), true, 0.1f, 0.15f)
        .osc(1, WalkRate, 0.2f).osc(1, Morph, 0.5f).osc(1, MorphLfo2, 0.3f)
        .set(Width, 2).set(StackDetune, 8).set(StackPan, 0.5f)
        .set(PhaserOn, ON).set(PhaserRate, 0.12f).set(PhaserDepth, 0.7f).set(PhaserFeedback, 0.4f)
        .silent(2)
        .set(AmpAttack, 0.9f).set(AmpDecay, 2).set(AmpSustain, 0.85f).set(AmpRelease, 2.5f)
        .set(ReverbSize, 0.7f).set(ReverbMix, 0.3f).set(Volume, -12.1f)
        .done();
}

std::vector<Setting> slow_tide() {
    // An LFO rate of 0.07 gives a cycle of 1 / 0.07, about 14 s, the figure quoted in the preset's
    // description; change the two together.
    return Sound()
        .waves(1, sine(), rounded_saw(), true, 0.05f, 0.02f)
        .osc(1, Morph, 0.35f).osc(1, MorphLfo2, 0.5f).osc(1, MorphSpread, 0.3f)
        .set(Lfo2Shape, L_SINE).set(Lfo2Rate, 0.07f)
        .set(Width, 3).set(StackDetune, 9).set(StackPan, 0.6f)
        .silent(2)
        .set(AmpAttack, 1.5f).set(AmpDecay, 2).set(AmpSustain, 0.9f).set(AmpRelease, 3)
        .set(ReverbSize, 0.75f).set(ReverbDecay, 4).set(ReverbMix, 0.3f).set(Volume, -10.4f)
        .done();
}

std::vector<Setting> undertow() {
    // Curve B is a sine's points joined by smooth segments, so the morph stays among rounded, dark
    // shapes. A `Width` of 7 gives the eight lanes.
    return Sound()
        .waves(1, sine(), Wave{{0, 1, 0, -1, 0}, {SMOOTH, SMOOTH, SMOOTH, SMOOTH}, {}}, true, 0.05f, 0.02f)
        .osc(1, Morph, 0.3f).osc(1, Octave, OCT_DOWN)
        .set(Width, 7).set(StackDetune, 6).set(StackPan, 0.5f).set(Drift, 8)
        .silent(2)
        .set(AmpAttack, 1.2f).set(AmpDecay, 2).set(AmpSustain, 0.9f).set(AmpRelease, 2.5f)
        .set(ReverbDamp, 0.8f).set(ReverbMix, 0.3f).set(Volume, -13.1f)
        .done();
}

std::vector<Setting> velvet_rope() {
    // The oscillators follow the same LFO with opposite depths, 0.35 and -0.35 around 0.4: when
    // one reaches 0.75 the other is at 0.05, so one brightens as the other dulls. `DelaySync` is
    // not set, so whether `DelayDivision` counts depends on that parameter's default.
    return Sound()
        .waves(1, sine(), rounded_saw(), true, 0.05f, 0.02f)
        .osc(1, Morph, 0.4f).osc(1, MorphLfo1, 0.35f)
        .waves(2, sine(), soft_square(), true, 0.05f, 0.02f)
        .osc(2, Level, 0.7f).osc(2, Octave, OCT_SAME).osc(2, Semi, SEMI_FIFTH).osc(2, Fine, 2)
        .osc(2, Morph, 0.4f).osc(2, MorphEnv, 0).osc(2, MorphLfo1, -0.35f)
        .set(Lfo1Shape, L_SINE).set(Lfo1Rate, 0.3f).set(Lfo1Free, ON)
        .set(Width, 1).set(StackDetune, 8).set(StackPan, 0.5f)
        .set(DelayOn, ON).set(DelayPingPong, ON).set(DelayDivision, D_1_4_DOT).set(DelayFeedback, 0.4f)
        .set(DelayMix, 0.25f)
        .set(AmpAttack, 0.7f).set(AmpDecay, 2).set(AmpSustain, 0.9f).set(AmpRelease, 2)
        .set(ReverbMix, 0.25f).set(Volume, -13)
        .done();
}

std::vector<Setting> weathervane() {
    // The envelope carries the morph from 0 to 1 in 3 s, while the amp attack takes 0.5 s, so the
    // chord is already at full level while it goes on brightening. The stepped saw does not meet
    // itself at the wrap, hence the open oscillator.
    return Sound()
        .waves(1, triangle(), stepped_saw(), false, 0.05f, 0.02f)
        .osc(1, Morph, 0).osc(1, MorphEnv, 1)
        .set(ModEnvAttack, 3).set(ModEnvDecay, 2).set(ModEnvSustain, 0.8f).set(ModEnvRelease, 2)
        .set(Width, 5).set(StackDetune, 12).set(StackPan, 1)
        .silent(2)
        .set(AmpAttack, 0.5f).set(AmpDecay, 2).set(AmpSustain, 0.9f).set(AmpRelease, 2.5f)
        .set(ReverbSize, 0.75f).set(ReverbMix, 0.3f).set(Volume, -8.7f)
        .done();
}

std::vector<Setting> clockwork() {
    // The two curves start at opposite extremes, -1 and 1, and have unequal widths, so a jump of
    // the morph changes the timbre strongly. Each ends at its own start level, as suits the closed
    // oscillator.
    const Wave a{{-1, 1, -0.3f, 0.6f, -1}, {STEP, STEP, STEP, STEP}, {1, 0.5f, 1, 0.5f}};
    const Wave b{{1, -0.6f, 0.8f, -1, 1}, {STEP, STEP, STEP, STEP}, {0.3f, 1, 0.3f, 1}};
    return Sound()
        .waves(1, a, b, true, 0.02f, 0.01f)
        .osc(1, Morph, 0.5f).osc(1, MorphLfo2, 0.6f)
        .set(Lfo2Shape, L_SAMPLE_HOLD).set(Lfo2Sync, ON).set(Lfo2Division, D_1_16)
        .silent(2)
        .set(DelayOn, ON).set(DelaySync, ON).set(DelayDivision, D_1_8_DOT).set(DelayFeedback, 0.4f)
        .set(DelayMix, 0.3f)
        .set(AmpAttack, 0.05f).set(AmpSustain, 0.9f).set(AmpRelease, 0.8f)
        .set(Volume, -13.7f)
        .done();
}

std::vector<Setting> ghost_engine() {
    // As in `frost_choir`, each curve uses the full seven segments, which gives the walks six
    // inner points to move.
    const Wave a{{-1, -0.3f, 0.6f, 0.2f, 0.9f, -0.1f, -0.6f, -1},
                 {SMOOTH, SINE, SMOOTH, COS, SMOOTH, SINE, SMOOTH}, {}};
    const Wave b{{-1, 0.4f, -0.2f, 0.8f, -0.5f, 0.3f, -0.8f, -1},
                 {SMOOTH, SMOOTH, LIN, SMOOTH, SMOOTH, LIN, SMOOTH}, {}};
    // The walk rate of 0.05 is the slowest any of these sounds sets, while the depths of 0.3 and
    // 0.2 are considerable: the shape travels far, but over a long time.
    return Sound()
        .waves(1, a, b, true, 0.3f, 0.2f)
        .osc(1, WalkRate, 0.05f).osc(1, Morph, 0.5f).osc(1, MorphLfo2, 0.5f)
        .set(Lfo2Shape, L_SINE).set(Lfo2Rate, 0.01f)
        .set(Width, 2).set(StackDetune, 5).set(StackPan, 0.5f).set(Drift, 10)
        .silent(2)
        .set(AmpAttack, 2).set(AmpDecay, 2).set(AmpSustain, 1).set(AmpRelease, 4)
        .set(ReverbSize, 0.8f).set(ReverbDecay, 5).set(ReverbMix, 0.35f).set(Volume, -12.5f)
        .done();
}

std::vector<Setting> mercury() {
    const Wave a{{-1, 0.2f, 1, -0.2f, -1}, {SMOOTH, SINE, SMOOTH, COS}, {}};
    const Wave b{{-1, 0.8f, 0.4f, -0.6f, -1}, {SINE, SMOOTH, SMOOTH, SMOOTH}, {}};
    // The segment walk depth of 1 is the largest among the sounds, and the level walk is nearly
    // nothing, so the points slide sideways while keeping their heights.
    return Sound()
        .waves(1, a, b, true, 1, 0.02f)
        .osc(1, WalkRate, 3).osc(1, Morph, 0.5f).osc(1, MorphSpread, 0.5f)
        .set(Width, 5).set(StackDetune, 6).set(StackPan, 0.7f)
        .silent(2)
        .set(AmpAttack, 0.3f).set(AmpSustain, 0.9f).set(AmpRelease, 1.5f)
        .set(ReverbMix, 0.25f).set(Volume, -14.3f)
        .done();
}

std::vector<Setting> signal_lost() {
    // Curve B of the pair below. Depth 0.5 around a morph of 0.5 covers everything from 0 to 1,
    // and the falling LFO takes it from this square down to `low`, which starts and ends at 0.3.
    const Wave square{{1, 1, -1, -1, 1}, {STEP, STEP, STEP, STEP}, {}};
    const Wave low{{0.3f, 1, -1, -0.3f, 0.3f}, {STEP, STEP, STEP, STEP}, {0.3f, 1, 0.3f, 1}};
    return Sound()
        .waves(1, low, square, true, 0.02f, 0.01f)
        .osc(1, Morph, 0.5f).osc(1, MorphLfo2, 0.5f)
        .set(Lfo2Shape, L_SAW_DOWN).set(Lfo2Rate, 0.1f)
        .set(Width, 3).set(StackDetune, 4).set(StackPan, 0.6f).set(Drift, 25)
        .silent(2)
        .set(AmpAttack, 0.3f).set(AmpSustain, 0.9f).set(AmpRelease, 2)
        .set(ReverbSize, 0.95f).set(ReverbDecay, 9).set(ReverbDamp, 0.85f).set(ReverbMix, 0.45f)
        .set(Volume, -18.1f)
        .done();
}

std::vector<Setting> static_garden() {
    // Every segment is a step, so walking levels show up as sudden changes of height instead of
    // bent slopes.
    const std::vector<int> steps(7, STEP);
    const Wave a{{-1, 0.5f, -0.3f, 0.9f, -0.6f, 0.2f, 0.7f, -1}, steps, {}};
    const Wave b{{0.4f, -0.8f, 0.6f, -0.2f, 1, -0.5f, 0.1f, 0.4f}, steps, {}};
    // The level walk of 0.45 is the deepest among the sounds and its rate of 6 is fast; together
    // they make the crackle.
    return Sound()
        .waves(1, a, b, true, 0.6f, 0.45f)
        .osc(1, WalkRate, 6).osc(1, Morph, 0.5f)
        .set(Width, 3).set(StackDetune, 6).set(StackPan, 0.6f).set(Drift, 6)
        .silent(2)
        .set(AmpAttack, 0.1f).set(AmpSustain, 0.9f).set(AmpRelease, 1)
        .set(ReverbMix, 0.25f).set(Volume, -9.2f)
        .done();
}

std::vector<Setting> tin_rain() {
    // The sample-and-hold LFO moves both oscillators, by 0.5 around 0.5 on the first and by 0.4 on
    // the second, so the high partial flickers along with the main tone.
    return Sound()
        .waves(1, triangle(), spike(), true, 0.05f, 0.02f)
        .osc(1, Morph, 0.5f).osc(1, MorphLfo1, 0.5f)
        .set(Lfo1Shape, L_SAMPLE_HOLD).set(Lfo1Rate, 9)
        .set(Width, 3).set(StackDetune, 6).set(StackPan, 0.7f)
        .waves(2, sine(), triangle(), true, 0, 0)
        .osc(2, Level, 0.2f).osc(2, Octave, OCT_UP2).osc(2, Fine, 0).osc(2, Morph, 0.5f).osc(2, MorphEnv, 0)
        .osc(2, MorphLfo1, 0.4f)
        .set(PhaserOn, ON).set(PhaserRate, 1.2f).set(PhaserMix, 0.5f)
        .set(AmpAttack, 0.05f).set(AmpSustain, 0.9f).set(AmpRelease, 1)
        .set(ReverbMix, 0.25f).set(Volume, -9.1f)
        .done();
}

// clang-format on

struct Designed {
    // Has to equal the name in `PRESET_ROWS` character for character.
    std::string_view name;
    // A function instead of a finished list: the table can be constant, and a design's vectors are
    // made when it is asked for.
    std::vector<Setting> (*make)();
};

// One entry per factory preset except "Init", which `preset_lines` answers before it looks here.
// The order does not matter for the lookup, but it follows the preset rows.
constexpr Designed DESIGNED[] = {
    {"Cellar Door", cellar_door},
    {"Gristle", gristle},
    {"Iron Lung", iron_lung},
    {"Knuckle", knuckle},
    {"Low Hum", low_hum},
    {"Pocket Sub", pocket_sub},
    {"Rubber Floor", rubber_floor},
    {"Tar Ribbon", tar_ribbon},
    {"Brass Tack", brass_tack},
    {"Felt Mallet", felt_mallet},
    {"Night Piano", night_piano},
    {"Sprocket", sprocket},
    {"Toy Organ", toy_organ},
    {"Copper Wire", copper_wire},
    {"Glass Whistle", glass_whistle},
    {"Moth Wing", moth_wing},
    {"Sprung", sprung},
    {"Squarehead", squarehead},
    {"Twin Engine", twin_engine},
    {"Amber Glass", amber_glass},
    {"Frost Choir", frost_choir},
    {"Long Exposure", long_exposure},
    {"Paper Lantern", paper_lantern},
    {"Slow Tide", slow_tide},
    {"Undertow", undertow},
    {"Velvet Rope", velvet_rope},
    {"Weathervane", weathervane},
    {"Clockwork", clockwork},
    {"Ghost Engine", ghost_engine},
    {"Mercury", mercury},
    {"Signal Lost", signal_lost},
    {"Static Garden", static_garden},
    {"Tin Rain", tin_rain},
};

}  // namespace

// Searches from the top and builds the list anew on each call, so the caller owns the result. If a
// name stood in the table twice, the first entry would win.
std::vector<Setting> settings_for(std::string_view name) {
    for (const Designed& d : DESIGNED) {
        if (d.name == name) return d.make();
    }
    // An unknown name is not reported: the empty list leaves the caller with the plain defaults,
    // so a misspelt entry shows up as a preset that sounds undesigned.
    return {};
}

}  // namespace lumintrope_plugin::sounds
