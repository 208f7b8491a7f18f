/*
 * Turns a stream of random numbers into a finished sound. random_sound draws the flavour, build
 * fills a copy of the defaults through the recipe and the effects, safe limits the result, and
 * sound_rms measures it so that the volume can be set last. One generator passes through all the
 * drawing steps, so adding, removing or moving a draw changes every number after it.
 */
#include "lumintrope/random.hpp"

#include <array>
#include <cmath>
#include <string>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/random/effects.hpp"
#include "lumintrope/random/recipes.hpp"
#include "lumintrope/random/shared.hpp"
#include "lumintrope/random/sound.hpp"
#include "velloquine/random/names.hpp"

namespace lumintrope::random {

namespace {

using lumintrope_engine::curve::LaneParams;
using shared::check_length;
using shared::curve_id;
using shared::CurveForm;
using shared::G;
using shared::id;
using shared::MAX_POINTS;
using shared::nan_clamp;
using shared::osc_id;
using shared::OscForm;
using shared::Range;

// The division names in the order of the Division rows' choices.
constexpr std::array<std::string_view, 18> DIVISIONS{"1/1",  "1/1.",  "1/1T",  "1/2",  "1/2.",  "1/2T",
                                                     "1/4",  "1/4.",  "1/4T",  "1/8",  "1/8.",  "1/8T",
                                                     "1/16", "1/16.", "1/16T", "1/32", "1/32.", "1/32T"};

}  // namespace

// Has to use the same modulus as the first draw in random_sound, or the two would disagree about a
// seed.
std::uint8_t flavour(velloquine::random::Seed seed) {
    Rng rng = seed.rng();
    return static_cast<std::uint8_t>(rng.next() % FLAVOUR_COUNT);
}

void safe(std::span<float> values, bool is_fx) {
    check_length(values);
    namespace num = base::numeric;
    // Every write made through this helper passes the parameter's own clamp. The curve levels
    // further down are written directly and are bounded to -1..1 there.
    const auto set = [&](std::size_t i, float v) { values[i] = PARAMS[i].clamp(v); };
    set(id(G::Limiter), 1.f);
    set(id(G::DynOn), 0.f);
    // The first oscillator is raised to at least 0.5, so a recipe that left it quiet still
    // produces sound.
    const std::size_t level1 = osc_id(0, OscForm::Level);
    set(level1, num::max(values[level1], 0.5f));
    set(id(G::HpCutoff), num::min(values[id(G::HpCutoff)], 150.f));
    set(id(G::ReverbMix), num::min(values[id(G::ReverbMix)], 0.5f));
    if (is_fx) {
        set(id(G::DelayFeedback), num::min(values[id(G::DelayFeedback)], 0.8f));
    } else {
        set(id(G::DelayFeedback), num::min(values[id(G::DelayFeedback)], 0.6f));
        set(id(G::ModEnvPitch), nan_clamp(values[id(G::ModEnvPitch)], -12.f, 12.f));
        set(id(G::Lfo1Pitch), num::min(values[id(G::Lfo1Pitch)], 25.f));
        set(id(G::Drift), num::min(values[id(G::Drift)], 12.f));
    }
    if (values[id(G::Mode)] < 0.5f) set(id(G::Width), num::min(values[id(G::Width)], 5.f));
    // With almost no sustain the decay carries the whole note, so a very short one is lengthened.
    if (values[id(G::AmpSustain)] < 0.05f) set(id(G::AmpDecay), num::max(values[id(G::AmpDecay)], 0.12f));

    // A curve that barely moves is close to silent; it is stretched to full range.
    for (std::size_t osc = 0; osc < 2; ++osc) {
        // A second oscillator at level 0 is not heard, and sound_rms skips it too.
        if (osc == 1 && values[osc_id(1, OscForm::Level)] == 0.f) continue;
        for (const CurveId which : {CurveId::A, CurveId::B}) {
            const std::size_t p0 = base::numeric::to_usize(values[osc_id(osc, OscForm::Points)]);
            const std::size_t closed = osc_id(osc, OscForm::Closed);
            // Without inner points a closed curve would have a single level and could not vary.
            // Opening it brings the end level into the list, so at least two levels are present
            // below.
            if (p0 == 0) values[closed] = 0.f;
            const std::size_t p = p0 < MAX_POINTS ? p0 : MAX_POINTS;
            std::array<std::size_t, 8> listed{};
            // At most seven levels (start and six points) and the end level are listed, which
            // exactly fills the eight slots.
            std::size_t n = 0;
            for (std::size_t i = 0; i <= p; ++i) listed[n++] = curve_id(osc, which, CurveForm::Y, i);
            // A closed curve's end is left out because read_curve replaces it with the start.
            if (values[closed] < 0.5f) listed[n++] = curve_id(osc, which, CurveForm::Y, 7);
            Range r;
            for (std::size_t k = 0; k < n; ++k) r.add(values[listed[k]]);
            const float span = r.hi - r.lo;
            if (span >= 1.5f) continue;
            // Levels from 0.1 to 0.5 have mid 0.3 and span 0.4, so they map to -1 and 1. A smaller
            // span would make the division blow up rounding noise, so such a flat curve gets
            // alternating extremes instead.
            if (span > 0.001f) {
                const float mid = (r.lo + r.hi) / 2.f;
                for (std::size_t k = 0; k < n; ++k) {
                    float& y = values[listed[k]];
                    y = nan_clamp(((y - mid) * 2.f) / span, -1.f, 1.f);
                }
            } else {
                for (std::size_t k = 0; k < n; ++k) values[listed[k]] = k % 2 == 0 ? 1.f : -1.f;
            }
        }
    }
}

float sound_rms(std::span<const float> values) {
    check_length(values);
    constexpr std::array<float, 5> MORPHS{0.f, 0.25f, 0.5f, 0.75f, 1.f};
    float total = 0.f;
    for (std::size_t osc = 0; osc < 2; ++osc) {
        const float level = values[osc_id(osc, OscForm::Level)];
        if (level == 0.f) continue;
        const auto [a, points] = read_curve(values, osc, CurveId::A);
        // Both curves of an oscillator share one point count, so the second one is dropped.
        const Curve b = read_curve(values, osc, CurveId::B).first;
        float sum = 0.f;
        for (const float m : MORPHS) {
            LaneParams lane;
            lane.compute(a, b, points, 1u << 20, m);
            float s = 0.f;
            for (std::uint32_t i = 0; i < 512; ++i) {
                // The 512 steps of 2^23 cover the 32-bit phase range exactly once. Subtracting the
                // mean keeps a constant offset from counting as loudness.
                const float d = lane.eval(i << 23) - lane.mean;
                s += d * d;
            }
            sum += std::sqrt(s / 512.f);
        }
        const float r = (level * sum) / 5.f;
        total += r * r;
    }
    return std::sqrt(total);
}

float division(std::string_view name) {
    for (std::size_t i = 0; i < DIVISIONS.size(); ++i) {
        if (DIVISIONS[i] == name) return static_cast<float>(i);
    }
    return 6.f;
}

std::vector<float> build(std::uint8_t flavour_index, Rng& rng, std::span<const float> defaults) {
    check_length(defaults);
    base::error::check_index(flavour_index, FLAVOUR_COUNT);
    const Flavour& f = FLAVOURS[flavour_index];
    std::vector<float> values(defaults.begin(), defaults.begin() + PARAM_COUNT);
    // The record refers to this vector and does not copy it, so the recipe and effects write
    // straight into the values returned below.
    Sound s(values, rng);
    // The mask keeps 24 bits, and a float holds each such integer exactly.
    s.set(id(G::Seed), static_cast<float>(s.out() & 0xFFFFFFu));
    sound::reset(s);
    const float c4 = recipes::run(flavour_index, s);
    effects::add(s, f, f.e_base + f.e_scale * c4);
    // The limits can change levels and curves, so they come before the measurement.
    safe(values, flavour_index == FX_FLAVOUR);
    const float r = sound_rms(values);
    // At r = 0.5 the logarithm is 0 and the volume equals the target, -8 for Pad. The 0.001 floor
    // keeps the logarithm finite for a silent result, and the next line holds the volume within
    // -30..6.
    const float volume = f.target_db - 20.f * std::log10(2.f * base::numeric::max(r, 0.001f));
    values[id(G::Volume)] = base::numeric::min(6.f, base::numeric::max(-30.f, volume));
    return values;
}

velloquine::editor::presets::RandomSound random_sound(Rng& rng, std::span<const float> /*current*/,
                                                      std::span<const float> defaults) {
    const auto flavour_index = static_cast<std::uint8_t>(rng.next() % FLAVOUR_COUNT);
    std::vector<float> values = build(flavour_index, rng, defaults);
    // The name is drawn after the build; drawing it earlier would alter the sound a seed gives.
    std::string name = velloquine::random::names::name(rng);
    const std::string flavour_name(FLAVOURS[flavour_index].name);
    velloquine::editor::presets::RandomSound sound;
    sound.values = std::move(values);
    sound.name = std::move(name);
    sound.flavour = flavour_name;
    sound.title = "Random " + flavour_name;
    return sound;
}

}  // namespace lumintrope::random
