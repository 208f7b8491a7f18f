/*
 * Carries out the steps the recipes are written in: each one draws from the record's generator and
 * writes parameter values, held to their ranges, into its value list. Small draws sit at the
 * bottom, setters for one group of parameters above them, and curves() and second() on top, which
 * build whole oscillators. second() may read back what curves() stored for the first oscillator,
 * so that one must be complete. The reset comes before any of this, since several steps leave
 * values untouched and rely on its defaults.
 */
#include "lumintrope/random/sound.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/error.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/random/shared.hpp"

namespace lumintrope::random {

namespace {

using shared::check_length;
using shared::curve_id;
using shared::CurveForm;
using shared::expo;
using shared::G;
using shared::id;
using shared::lin;
using shared::osc_id;
using shared::OscForm;

}  // namespace

float Sound::u() { return rng_.uniform(); }
std::uint64_t Sound::out() { return rng_.next(); }
float Sound::uni(float a, float b) { return a + (b - a) * u(); }
// Moves p by up to 0.12 either way and keeps it in 0..1: a p of 0.5 and a draw of 0.75 give 0.5 +
// 0.18 - 0.12 = 0.56.
float Sound::nudge(float p) { return std::clamp((p + 0.24f * u()) - 0.12f, 0.f, 1.f); }
bool Sound::coin(float p) { return u() < p; }
std::uint8_t Sound::pick(ChoiceList list) { return rng_.pick(list); }

// Values out of range are pulled in by the parameter's own clamp, but an index out of range is an
// error.
void Sound::set(std::size_t i, float value) {
    base::error::check_index(i, PARAM_COUNT);
    values_[i] = PARAMS[i].clamp(value);
}

void Sound::amp(float attack, float decay, float sustain, float release) {
    set(id(G::AmpAttack), attack);
    set(id(G::AmpDecay), decay);
    set(id(G::AmpSustain), sustain);
    set(id(G::AmpRelease), release);
}

void Sound::g_by(std::size_t i, float p, float lo, float hi) { set(i, lin(lo, hi, nudge(p))); }

// Draws once for the coin, so a caller that runs it only sometimes shifts its later draws.
void Sound::solo(float p) {
    set(id(G::Mode), 1.f);
    set(id(G::Legato), coin(p) ? 1.f : 0.f);
}

void Sound::morph(std::size_t osc, float morph, float env, float lfo1, float lfo2) {
    set(osc_id(osc, OscForm::Morph), morph);
    set(osc_id(osc, OscForm::MorphEnv), env);
    set(osc_id(osc, OscForm::MorphLfo1), lfo1);
    set(osc_id(osc, OscForm::MorphLfo2), lfo2);
}

// Acts on the second oscillator only. Octave and semitone are stored as offsets from zero, so -1
// octave is written as 2 and +7 semitones as 19.
void Sound::pitch(float octave, float semi, float fine) {
    set(osc_id(1, OscForm::Octave), octave + 3.f);
    set(osc_id(1, OscForm::Semi), semi + 12.f);
    set(osc_id(1, OscForm::Fine), fine);
}

// Width holds the voice count less one; the test for 0 keeps the unsigned subtraction from
// wrapping round.
void Sound::stack(std::uint64_t voices, float detune, float pan) {
    set(id(G::Width), voices == 0 ? 0.f : static_cast<float>(voices - 1));
    // For a single voice detune and pan keep their earlier values.
    if (voices >= 2) {
        set(id(G::StackDetune), detune);
        set(id(G::StackPan), pan);
    }
}

// Makes 30 draws: for each of the two curves, seven segment depths and then eight level depths,
// each varied by 0.7 to 1.3 so that no two points need move alike.
void Sound::walks(std::size_t osc, float y, float s, float rate) {
    for (const CurveId which : {CurveId::A, CurveId::B}) {
        for (std::size_t k = 0; k < 7; ++k) set(curve_id(osc, which, CurveForm::SegWalk, k), s * uni(0.7f, 1.3f));
        for (std::size_t i = 0; i < 8; ++i) set(curve_id(osc, which, CurveForm::YWalk, i), y * uni(0.7f, 1.3f));
    }
    set(osc_id(osc, OscForm::WalkRate), rate);
}

// Parks the first oscillator's morph at 0 and lets the modulation envelope push it by amount. The
// release equals the decay, so letting go early does not change the pace.
void Sound::strike(float amount, float decay, float sustain) {
    set(id(G::ModEnvAttack), 0.001f);
    set(id(G::ModEnvDecay), decay);
    set(id(G::ModEnvSustain), sustain);
    set(id(G::ModEnvRelease), decay);
    set(osc_id(0, OscForm::Morph), 0.f);
    set(osc_id(0, OscForm::MorphEnv), amount);
}

// Overwrites the first LFO's shape, rate and Lfo1Free, the last two by its own draws, so a caller
// that wants other settings must make them afterwards.
void Sound::vibrato(float pitch, float wheel, float delay, float fade) {
    set(id(G::Lfo1Shape), 0.f);
    set(id(G::Lfo1Rate), uni(4.5f, 6.5f));
    set(id(G::Lfo1Pitch), pitch);
    set(id(G::WheelVibrato), wheel);
    set(id(G::Lfo1Delay), delay);
    set(id(G::Lfo1Fade), fade);
    set(id(G::Lfo1Free), coin(0.5f) ? 1.f : 0.f);
}

void Sound::slow_lfo2(float lo, float hi) {
    // One draw decides among three shapes: below 0.4 shape 0, below 0.9 shape 1, otherwise 5. For
    // example 0.85 leaves 0.45, which is under 0.5, and gives 1.
    const float u1 = u();
    set(id(G::Lfo2Shape), u1 < 0.4f ? 0.f : (u1 - 0.4f < 0.5f ? 1.f : 5.f));
    // Two draws go into the rate, this one and the one inside nudge.
    const float base = u();
    set(id(G::Lfo2Rate), expo(lo, hi, nudge(base)));
}

// Sets pitch and curves by kind, then level and walks for all kinds together. The number of draws
// differs from kind to kind.
void Sound::second(Second kind, float level, float walk_position, float walk_rate) {
    static constexpr std::array<Choice, 1> ONLY0{{{0, 1.f}}};
    static constexpr std::array<Choice, 1> ONLY1{{{1, 1.f}}};
    switch (kind) {
        // Returns before the shared steps below, which would otherwise set the level again and
        // draw for the walks.
        case Second::Off: set(osc_id(1, OscForm::Level), 0.f); return;
        case Second::Sub: {
            pitch(-1.f, 0.f, 0.f);
            const std::size_t n = u() >= 0.5f ? 3 : 1;
            curves(1, n, ONLY0, ONLY0, 0.8f);
            break;
        }
        case Second::Double: {
            const float a = u();
            const float b = u();
            // Gives a detune of 3 to 9, and the second draw picks its sign: 0.5 and 0.2 give +6.
            const float fine = 3.f + 6.f * a;
            pitch(0.f, 0.f, b < 0.5f ? fine : -fine);
            set(osc_id(1, OscForm::Points), values_[osc_id(0, OscForm::Points)]);
            set(osc_id(1, OscForm::Closed), values_[osc_id(0, OscForm::Closed)]);
            // Points and Closed are copied on their own above because put_curve() writes only
            // levels, weights and shapes.
            const Curve ca = read_curve(values_, 0, CurveId::A).first;
            const Curve cb = read_curve(values_, 0, CurveId::B).first;
            put_curve(values_, 1, CurveId::A, ca);
            put_curve(values_, 1, CurveId::B, cb);
            // Moves the two oscillators apart by equal amounts, which changes the first
            // oscillator's pan as well.
            const float w = uni(0.15f, 0.5f);
            set(osc_id(0, OscForm::Pan), -w);
            set(osc_id(1, OscForm::Pan), w);
            break;
        }
        case Second::Octave: {
            const float fine = uni(-4.f, 4.f);
            pitch(1.f, 0.f, fine);
            const std::size_t n = static_cast<std::size_t>(out() % 3 + 1);
            curves(1, n, L2, LB, 0.4f);
            break;
        }
        case Second::Fifth: {
            // The fifth lies 7 semitones up, in the same octave or the next.
            const float o = coin(0.5f) ? 1.f : 0.f;
            const float fine = uni(-3.f, 3.f);
            pitch(o, 7.f, fine);
            const std::size_t n = static_cast<std::size_t>(out() % 3 + 1);
            curves(1, n, L2, L2, 0.5f);
            break;
        }
        case Second::High: {
            const float fine = uni(-3.f, 3.f);
            pitch(2.f, 0.f, fine);
            const std::size_t n = u() >= 0.5f ? 3 : 1;
            curves(1, n, ONLY0, ONLY1, 0.5f);
            break;
        }
        default: base::error::fail("second oscillator kind out of range");
    }
    set(osc_id(1, OscForm::Level), level);
    // Depth and rate are varied here again, so the second oscillator does not walk in step with
    // the first.
    const float w = 0.08f * nudge(walk_position);
    const float rate = walk_rate * uni(0.7f, 1.4f);
    walks(1, w, 2.f * w, rate);
}

// Both families are picked before either curve is drawn; swapping these steps would change the
// result of a seed.
void Sound::curves(std::size_t osc, std::size_t points, ChoiceList list_a, ChoiceList list_b, float blend) {
    const std::uint8_t fa = pick(list_a);
    const std::uint8_t fb = pick(list_b);
    const Curve a = draw(rng_, fa, points);
    Curve b = draw(rng_, fb, points);
    // Only the levels are blended; B keeps its own weights and shapes. With a blend of 0.25,
    // levels 1 and -0.5 give 0.25 - 0.375 = -0.125.
    for (std::size_t i = 0; i < 8; ++i) b.levels[i] = a.levels[i] * blend + b.levels[i] * (1.f - blend);
    // Blending changes the span of the levels, so B is normalised again.
    normalise(b, points);
    set(osc_id(osc, OscForm::Points), static_cast<float>(points));
    set(osc_id(osc, OscForm::Closed), points > 0 ? 1.f : 0.f);
    put_curve(values_, osc, CurveId::A, a);
    put_curve(values_, osc, CurveId::B, b);
}

// Writes into the span it is given. The length is checked first because the local set does no
// index check.
void Sound::put_curve(std::span<float> values, std::size_t osc, CurveId which, const Curve& curve) {
    check_length(values);
    const auto set = [&](std::size_t i, float v) { values[i] = PARAMS[i].clamp(v); };
    for (std::size_t k = 0; k < 7; ++k) {
        set(curve_id(osc, which, CurveForm::SegWeight, k), curve.weights[k]);
        set(curve_id(osc, which, CurveForm::SegShape, k),
            static_cast<float>(static_cast<std::uint8_t>(curve.shapes[k])));
    }
    for (std::size_t i = 0; i < 8; ++i) set(curve_id(osc, which, CurveForm::Y, i), curve.levels[i]);
}

// Leaves points, curves, walks and the times of both envelopes as they were; a step that depends
// on them has to write them.
void sound::reset(Sound& s) {
    for (std::size_t osc = 0; osc < 2; ++osc) {
        s.set(osc_id(osc, OscForm::Level), 0.f);
        s.set(osc_id(osc, OscForm::Morph), 0.f);
        s.set(osc_id(osc, OscForm::MorphEnv), 0.f);
        s.set(osc_id(osc, OscForm::MorphLfo1), 0.f);
        s.set(osc_id(osc, OscForm::MorphLfo2), 0.f);
        s.set(osc_id(osc, OscForm::MorphSpread), 0.f);
        s.set(osc_id(osc, OscForm::Octave), 3.f);
        s.set(osc_id(osc, OscForm::Semi), 12.f);
        s.set(osc_id(osc, OscForm::Fine), 0.f);
        s.set(osc_id(osc, OscForm::Pan), 0.f);
        s.set(osc_id(osc, OscForm::Closed), 1.f);
    }
    // Has to follow the loop, which silences both oscillators.
    s.set(osc_id(0, OscForm::Level), 1.f);
    // The size must match the list: missing entries would be zero-filled pairs that write 0 to
    // parameter 0.
    static constexpr std::array<std::pair<G::Member, float>, 27> GLOBALS{{
        {G::AmpShape, 0.f},  {G::ModEnvShape, 0.f}, {G::ModEnvPitch, 0.f}, {G::VelocityCurve, 0.f},
        {G::Lfo1Shape, 0.f}, {G::Lfo1Rate, 5.5f},   {G::Lfo1Sync, 0.f},    {G::Lfo1Delay, 0.f},
        {G::Lfo1Fade, 0.f},  {G::Lfo1Free, 0.f},    {G::Lfo1Pitch, 0.f},   {G::WheelVibrato, 0.f},
        {G::Lfo2Shape, 1.f}, {G::Lfo2Rate, 0.15f},  {G::Lfo2Sync, 0.f},    {G::Width, 0.f},
        {G::Mode, 0.f},      {G::Legato, 0.f},      {G::StackDetune, 8.f}, {G::StackPhase, 1.f},
        {G::StackPan, 0.f},  {G::Drift, 0.f},       {G::HpCutoff, 20.f},   {G::DynOn, 0.f},
        {G::PhaserOn, 0.f},  {G::DelayOn, 0.f},     {G::ReverbOn, 0.f},
    }};
    for (const auto& [member, value] : GLOBALS) s.set(id(member), value);
}

}  // namespace lumintrope::random
