#include "lumintrope/random.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope/params.hpp"
#include "velloquine/random/names.hpp"

namespace lumintrope::random {

namespace {

using lumintrope_engine::curve::CurveShape;
using lumintrope_engine::curve::LaneParams;
using lumintrope_engine::params::CurveForm;
using lumintrope_engine::params::OscForm;
using lumintrope_engine::params::Param;
using G = lumintrope_engine::params::Global;

constexpr float TWO_PI = 6.28318530717958647692f;
constexpr float PI = 3.14159265358979323846f;
constexpr std::size_t MAX_POINTS = lumintrope_engine::curve::MAX_POINTS;

constexpr std::size_t id(G::Member g) { return g; }

std::size_t osc_id(std::size_t osc, OscForm form) { return Param::of(static_cast<std::uint8_t>(osc), form).index(); }

std::size_t curve_id(std::size_t osc, CurveId which, CurveForm form, std::size_t slot) {
    return Param::of(static_cast<std::uint8_t>(osc), which, form, static_cast<std::uint8_t>(slot)).index();
}

// The values' own lengths are a caller's promise: a short vector would be read past its end.
void check_length(std::span<const float> values) {
    base::error::check(values.size() >= PARAM_COUNT, "random sounds need 238 parameter values");
}

float nan_clamp(float v, float lo, float hi) { return base::numeric::min(base::numeric::max(v, lo), hi); }

float lin(float a, float b, float t) { return a + (b - a) * t; }

// a·(b/a)^t, the ratio formed once in single precision from the two constants.
float expo(float a, float b, float t) { return a * std::pow(b / a, t); }

// Points as a whole number: truncated, negative or NaN gives 0, at most 6.
std::size_t point_count(float value) {
    const std::size_t p = base::numeric::to_usize(value);
    return p < MAX_POINTS ? p : MAX_POINTS;
}

CurveShape shape_of(std::uint8_t n) { return static_cast<CurveShape>(n); }

float uniform(Rng& rng, float a, float b) { return a + (b - a) * rng.uniform(); }

// ---------------------------------------------------------------------------------------
// Curve families

void harmonic(Rng& rng, Curve& c, std::size_t p) {
    const float phi = rng.uniform();
    const float a2 = uniform(rng, -0.3f, 0.3f);
    const float q = uniform(rng, 0.f, 0.4f);
    const std::size_t n = p + 1;
    for (std::size_t i = 0; i <= n; ++i) {
        const float x = (static_cast<float>(i) / static_cast<float>(n) + phi) * TWO_PI;
        const float noise = 2.f * q * rng.uniform() - q;
        c.levels[i < 7 ? i : 7] = (std::sin(x + x) * a2 + std::sin(x)) + noise;
    }
    c.levels[7] = c.levels[0];
    for (std::size_t k = 0; k <= p; ++k) c.weights[k] = uniform(rng, 0.6f, 1.f);
    for (std::size_t k = 0; k <= p; ++k) {
        const float from = c.levels[k];
        const float to = k == p ? c.levels[7] : c.levels[k + 1];
        const float smaller = std::fabs(from) < std::fabs(to) ? std::fabs(from) : std::fabs(to);
        if (from * to < 0.f && smaller > 0.5f)
            c.shapes[k] = CurveShape::Smooth;
        else if (std::fabs(to) < std::fabs(from))
            c.shapes[k] = CurveShape::Cosine;
        else
            c.shapes[k] = CurveShape::Sine;
    }
}

void alternating(Rng& rng, Curve& c, std::size_t p) {
    bool positive = rng.uniform() < 0.5f;
    for (std::size_t k = 0; k <= p; ++k) {
        const float m = uniform(rng, 0.2f, 1.f);
        c.levels[k] = positive ? m : -m;
        const bool flip = rng.uniform() < 0.75f;
        c.weights[k] = uniform(rng, 0.25f, 1.f);
        const float u = rng.uniform();
        c.shapes[k] = u < 0.7f ? CurveShape::Linear : (u - 0.7f < 0.15f ? CurveShape::Sine : CurveShape::Cosine);
        positive = positive != flip;
    }
    c.levels[7] = c.levels[0];
    if (rng.uniform() < 0.4f) {
        const std::size_t k = static_cast<std::size_t>(rng.next() % (p + 1));
        c.weights[k] = uniform(rng, 0.03f, 0.12f);
    }
}

void ramp(Rng& rng, Curve& c, std::size_t p) {
    const float g = rng.uniform() < 0.7f ? 1.f : -1.f;
    const float t = uniform(rng, -0.25f, 0.25f);
    const float d = static_cast<float>(p > 1 ? p : 1);
    for (std::size_t i = 0; i <= p; ++i) {
        const float j = i == 0 ? 0.f : uniform(rng, -0.12f, 0.12f);
        const float m = static_cast<float>(i) / d;
        c.levels[i] = ((std::sin(m * PI) * t + (2.f * m - 1.f)) + j) * g;
    }
    c.levels[7] = c.levels[0];
    const float u = rng.uniform();
    const CurveShape rise = u < 0.6f ? CurveShape::Linear : (u - 0.6f < 0.2f ? CurveShape::Sine : CurveShape::Cosine);
    if (p == 0) {
        c.levels[0] = -g;
        c.levels[7] = g;
        c.shapes[0] = rise;
        return;
    }
    for (std::size_t k = 0; k < p; ++k) {
        c.weights[k] = uniform(rng, 0.7f, 1.f);
        c.shapes[k] = rise;
    }
    c.levels[p] = g;
    c.weights[p] = uniform(rng, 0.04f, 0.15f) * static_cast<float>(p);
    c.shapes[p] = rng.uniform() < 0.6f ? CurveShape::Linear : CurveShape::Cosine;
}

void pulse(Rng& rng, Curve& c, std::size_t p) {
    const float hi = uniform(rng, 0.6f, 1.f);
    const float b = uniform(rng, 0.6f, 1.f);
    const float lo = -b;
    for (std::size_t k = 0; k <= p; ++k) {
        c.levels[k] = k % 2 == 0 ? hi : lo;
        c.weights[k] = uniform(rng, 0.2f, 1.f);
        c.shapes[k] = rng.uniform() < 0.85f ? CurveShape::Step : CurveShape::Linear;
    }
    c.levels[7] = hi;
}

void noise(Rng& rng, Curve& c, std::size_t p) {
    for (std::size_t k = 0; k <= p; ++k) {
        c.levels[k] = uniform(rng, -1.f, 1.f);
        c.weights[k] = uniform(rng, 0.3f, 1.f);
        c.shapes[k] = rng.uniform() >= 0.8f ? CurveShape::Linear : CurveShape::Step;
    }
    c.levels[7] = c.levels[0];
}

// The least and greatest of a list of levels, NaN skipped (NaN, NaN when all are NaN).
struct Range {
    float lo = NAN;
    float hi = NAN;
    void add(float v) {
        lo = base::numeric::min(lo, v);
        hi = base::numeric::max(hi, v);
    }
};

// The division names in the order of the Division rows' choices.
constexpr std::array<std::string_view, 18> DIVISIONS{"1/1",  "1/1.",  "1/1T",  "1/2",  "1/2.",  "1/2T",
                                                     "1/4",  "1/4.",  "1/4T",  "1/8",  "1/8.",  "1/8T",
                                                     "1/16", "1/16.", "1/16T", "1/32", "1/32.", "1/32T"};

}  // namespace

// ---------------------------------------------------------------------------------------

std::uint8_t flavour(velloquine::random::Seed seed) {
    Rng rng = seed.rng();
    return static_cast<std::uint8_t>(rng.next() % FLAVOUR_COUNT);
}

Curve draw(Rng& rng, std::uint8_t family, std::size_t points) {
    base::error::check(points <= MAX_POINTS, "a curve has at most 6 points");
    Curve c = Curve::default_curve();
    const std::size_t p = points;
    switch (family) {
        case 0: harmonic(rng, c, p); break;
        case 1: alternating(rng, c, p); break;
        case 2: ramp(rng, c, p); break;
        case 3: pulse(rng, c, p); break;
        case 4: noise(rng, c, p); break;
        default: base::error::fail("curve family out of range");
    }
    if (p == 0 && c.levels[7] == c.levels[0]) {
        c.levels[0] = c.levels[0] > 0.f ? 1.f : -1.f;
        c.levels[7] = -c.levels[0];
    }
    normalise(c, p);
    return c;
}

void normalise(Curve& curve, std::size_t points) {
    base::error::check(points <= MAX_POINTS, "a curve has at most 6 points");
    Range r;
    for (std::size_t i = 0; i <= points; ++i) r.add(curve.levels[i]);
    r.add(curve.levels[7]);
    float scale = 1.f;
    float centre = 0.f;
    if (r.hi - r.lo > 0.001f) {
        scale = 2.f / (r.hi - r.lo);
        centre = (r.lo + r.hi) / 2.f;
    }
    const auto stretch = [&](float& y) { y = std::clamp((y - centre) * scale, -1.f, 1.f); };
    for (std::size_t i = 0; i <= points; ++i) stretch(curve.levels[i]);
    stretch(curve.levels[7]);
    for (std::size_t i = points + 1; i < 7; ++i) {
        curve.levels[i] = 0.f;
        curve.weights[i] = 1.f;
        curve.shapes[i] = CurveShape::Linear;
    }
}

std::pair<Curve, std::size_t> read_curve(std::span<const float> values, std::size_t osc, CurveId which) {
    check_length(values);
    const std::size_t points = point_count(values[osc_id(osc, OscForm::Points)]);
    Curve c = Curve::default_curve();
    for (std::size_t k = 0; k < 7; ++k) {
        c.weights[k] = values[curve_id(osc, which, CurveForm::SegWeight, k)];
        const std::uint32_t shape = base::numeric::to_u32(values[curve_id(osc, which, CurveForm::SegShape, k)]);
        c.shapes[k] = shape_of(static_cast<std::uint8_t>(shape < 4 ? shape : 4));
    }
    for (std::size_t i = 0; i < 8; ++i) c.levels[i] = values[curve_id(osc, which, CurveForm::Y, i)];
    if (values[osc_id(osc, OscForm::Closed)] >= 0.5f) c.levels[7] = c.levels[0];
    return {c, points};
}

void safe(std::span<float> values, bool is_fx) {
    check_length(values);
    namespace num = base::numeric;
    const auto set = [&](std::size_t i, float v) { values[i] = PARAMS[i].clamp(v); };
    set(id(G::Limiter), 1.f);
    set(id(G::DynOn), 0.f);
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
    if (values[id(G::AmpSustain)] < 0.05f) set(id(G::AmpDecay), num::max(values[id(G::AmpDecay)], 0.12f));

    // A curve that barely moves is close to silent; it is stretched to full range.
    for (std::size_t osc = 0; osc < 2; ++osc) {
        if (osc == 1 && values[osc_id(1, OscForm::Level)] == 0.f) continue;
        for (const CurveId which : {CurveId::A, CurveId::B}) {
            const std::size_t p0 = base::numeric::to_usize(values[osc_id(osc, OscForm::Points)]);
            const std::size_t closed = osc_id(osc, OscForm::Closed);
            if (p0 == 0) values[closed] = 0.f;
            const std::size_t p = p0 < MAX_POINTS ? p0 : MAX_POINTS;
            std::array<std::size_t, 8> listed{};
            std::size_t n = 0;
            for (std::size_t i = 0; i <= p; ++i) listed[n++] = curve_id(osc, which, CurveForm::Y, i);
            if (values[closed] < 0.5f) listed[n++] = curve_id(osc, which, CurveForm::Y, 7);
            Range r;
            for (std::size_t k = 0; k < n; ++k) r.add(values[listed[k]]);
            const float span = r.hi - r.lo;
            if (span >= 1.5f) continue;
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
        const Curve b = read_curve(values, osc, CurveId::B).first;
        float sum = 0.f;
        for (const float m : MORPHS) {
            LaneParams lane;
            lane.compute(a, b, points, 1u << 20, m);
            float s = 0.f;
            for (std::uint32_t i = 0; i < 512; ++i) {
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

// ---------------------------------------------------------------------------------------
// Sound

float Sound::u() { return rng_.uniform(); }
std::uint64_t Sound::out() { return rng_.next(); }
float Sound::uni(float a, float b) { return a + (b - a) * u(); }
float Sound::nudge(float p) { return std::clamp((p + 0.24f * u()) - 0.12f, 0.f, 1.f); }
bool Sound::coin(float p) { return u() < p; }
std::uint8_t Sound::pick(ChoiceList list) { return rng_.pick(list); }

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

void Sound::pitch(float octave, float semi, float fine) {
    set(osc_id(1, OscForm::Octave), octave + 3.f);
    set(osc_id(1, OscForm::Semi), semi + 12.f);
    set(osc_id(1, OscForm::Fine), fine);
}

void Sound::stack(std::uint64_t voices, float detune, float pan) {
    set(id(G::Width), voices == 0 ? 0.f : static_cast<float>(voices - 1));
    if (voices >= 2) {
        set(id(G::StackDetune), detune);
        set(id(G::StackPan), pan);
    }
}

void Sound::walks(std::size_t osc, float y, float s, float rate) {
    for (const CurveId which : {CurveId::A, CurveId::B}) {
        for (std::size_t k = 0; k < 7; ++k) set(curve_id(osc, which, CurveForm::SegWalk, k), s * uni(0.7f, 1.3f));
        for (std::size_t i = 0; i < 8; ++i) set(curve_id(osc, which, CurveForm::YWalk, i), y * uni(0.7f, 1.3f));
    }
    set(osc_id(osc, OscForm::WalkRate), rate);
}

void Sound::strike(float amount, float decay, float sustain) {
    set(id(G::ModEnvAttack), 0.001f);
    set(id(G::ModEnvDecay), decay);
    set(id(G::ModEnvSustain), sustain);
    set(id(G::ModEnvRelease), decay);
    set(osc_id(0, OscForm::Morph), 0.f);
    set(osc_id(0, OscForm::MorphEnv), amount);
}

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
    const float u1 = u();
    set(id(G::Lfo2Shape), u1 < 0.4f ? 0.f : (u1 - 0.4f < 0.5f ? 1.f : 5.f));
    const float base = u();
    set(id(G::Lfo2Rate), expo(lo, hi, nudge(base)));
}

void Sound::second(Second kind, float level, float walk_position, float walk_rate) {
    static constexpr std::array<Choice, 1> ONLY0{{{0, 1.f}}};
    static constexpr std::array<Choice, 1> ONLY1{{{1, 1.f}}};
    switch (kind) {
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
            const float fine = 3.f + 6.f * a;
            pitch(0.f, 0.f, b < 0.5f ? fine : -fine);
            set(osc_id(1, OscForm::Points), values_[osc_id(0, OscForm::Points)]);
            set(osc_id(1, OscForm::Closed), values_[osc_id(0, OscForm::Closed)]);
            const Curve ca = read_curve(values_, 0, CurveId::A).first;
            const Curve cb = read_curve(values_, 0, CurveId::B).first;
            put_curve(values_, 1, CurveId::A, ca);
            put_curve(values_, 1, CurveId::B, cb);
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
    const float w = 0.08f * nudge(walk_position);
    const float rate = walk_rate * uni(0.7f, 1.4f);
    walks(1, w, 2.f * w, rate);
}

void Sound::curves(std::size_t osc, std::size_t points, ChoiceList list_a, ChoiceList list_b, float blend) {
    const std::uint8_t fa = pick(list_a);
    const std::uint8_t fb = pick(list_b);
    const Curve a = draw(rng_, fa, points);
    Curve b = draw(rng_, fb, points);
    for (std::size_t i = 0; i < 8; ++i) b.levels[i] = a.levels[i] * blend + b.levels[i] * (1.f - blend);
    normalise(b, points);
    set(osc_id(osc, OscForm::Points), static_cast<float>(points));
    set(osc_id(osc, OscForm::Closed), points > 0 ? 1.f : 0.f);
    put_curve(values_, osc, CurveId::A, a);
    put_curve(values_, osc, CurveId::B, b);
}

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

// ---------------------------------------------------------------------------------------
// Recipes

namespace {

// The four character numbers every recipe starts with: tone, length, motion and the
// effects amount.
struct Character {
    float c1 = 0.f;
    float c2 = 0.f;
    float c3 = 0.f;
    float c4 = 0.f;
};

Character character(Sound& s) {
    Character c;
    c.c1 = s.u();
    c.c2 = 1.f - s.u();
    c.c3 = s.u();
    c.c4 = s.u();
    return c;
}

std::size_t points_from(Sound& s, std::uint64_t modulus, std::uint64_t least) {
    return static_cast<std::size_t>(s.out() % modulus + least);
}

Second second_of(std::uint8_t item) { return static_cast<Second>(item); }

constexpr std::size_t OSC1 = 0;
constexpr std::size_t OSC2 = 1;

float bass(Sound& s) {
    const Character c = character(s);
    if (s.coin(0.7f)) s.solo(0.5f);
    const std::size_t points = points_from(s, 4, 1);
    const float blend = s.uni(0.f, 0.4f);
    if (0.6f * c.c1 < 0.5f)
        s.curves(OSC1, points, L2, LB, blend);
    else
        s.curves(OSC1, points, L4, LB, blend);
    {
        const float amount = lin(0.4f, 0.95f, s.nudge(c.c1));
        const float decay = expo(0.08f, 0.6f, s.nudge(c.c2));
        const float sustain = s.uni(0.f, 0.3f);
        s.strike(amount, decay, sustain);
    }
    {
        const float decay = expo(0.3f, 1.5f, s.nudge(c.c2));
        const float sustain = s.uni(0.5f, 0.9f);
        const float release = s.uni(0.05f, 0.25f);
        const float attack = s.uni(0.001f, 0.008f);
        s.amp(attack, decay, sustain, release);
    }
    s.set(id(G::Velocity), s.uni(0.4f, 0.8f));
    {
        const float rate = s.uni(0.3f, 1.5f);
        const float w = 0.05f * s.nudge(c.c3);
        s.walks(OSC1, w, 2.f * w, rate);
    }
    {
        static constexpr std::array<Choice, 3> KINDS{{{0, 0.45f}, {1, 0.4f}, {2, 0.15f}}};
        const Second kind = second_of(s.pick(KINDS));
        const float level = kind == Second::Double ? s.uni(0.6f, 0.9f) : s.uni(0.3f, 0.6f);
        s.second(kind, level, c.c3, 0.7f);
    }
    {
        static constexpr std::array<Choice, 3> VOICES{{{1, 0.6f}, {2, 0.3f}, {3, 0.1f}}};
        const std::uint8_t voices = s.pick(VOICES);
        const float detune = s.uni(3.f, 10.f);
        const float pan = s.uni(0.f, 0.4f);
        s.stack(voices, detune, pan);
    }
    s.vibrato(0.f, s.uni(10.f, 30.f), 0.f, 0.f);
    return c.c4;
}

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
        const float level = kind == Second::Double ? s.uni(0.6f, 0.9f)
                            : kind == Second::High ? s.uni(0.08f, 0.2f)
                                                   : s.uni(0.15f, 0.35f);
        s.second(kind, level, c.c3, 0.5f);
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
    if (0.3f + 0.7f * c.c1 < 0.5f)
        s.curves(OSC1, points, L2, LB, blend);
    else
        s.curves(OSC1, points, L4, LB, blend);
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
    s.set(id(G::Drift), 8.f * s.nudge(c.c3));
    {
        static constexpr std::array<Choice, 5> KINDS{{{0, 0.25f}, {2, 0.25f}, {3, 0.2f}, {4, 0.2f}, {1, 0.1f}}};
        const Second kind = second_of(s.pick(KINDS));
        const float level = kind == Second::Double ? s.uni(0.6f, 0.9f) : s.uni(0.2f, 0.45f);
        s.second(kind, level, c.c3, 0.3f);
        if (kind == Second::Sub || kind == Second::Octave || kind == Second::Fifth) {
            const float morph = s.uni(0.3f, 0.7f);
            const float lfo2 = -lin(0.1f, 0.4f, s.nudge(c.c3));
            s.morph(OSC2, morph, 0.f, 0.f, lfo2);
        }
    }
    {
        const std::uint64_t voices = s.out() % 5 + 2;
        const float detune = s.uni(4.f, 15.f);
        const float pan = s.uni(0.4f, 1.0f);
        s.stack(voices, detune, pan);
    }
    if (s.coin(0.5f)) s.set(osc_id(OSC1, OscForm::MorphSpread), s.uni(0.1f, 0.35f));
    s.vibrato(0.f, s.uni(10.f, 30.f), 0.f, 0.f);
    return c.c4;
}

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
        s.morph(OSC1, morph, 0.f, lfo1, 0.f);
    }
    if (s.coin(0.5f)) {
        s.set(id(G::ModEnvAttack), s.uni(0.2f, 0.8f));
        s.set(id(G::ModEnvDecay), s.uni(0.5f, 2.0f));
        s.set(id(G::ModEnvSustain), s.uni(0.3f, 0.7f));
        s.set(id(G::ModEnvRelease), s.uni(0.5f, 1.5f));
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
        s.walks(OSC2, w2, 2.f * w2, rate2);
    }
    {
        const float morph = s.uni(0.3f, 0.7f);
        const float lfo2 = -lin(0.2f, 0.5f, s.nudge(c.c3));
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
        s.set(id(G::Lfo2Shape), static_cast<float>(s.pick(SHAPES)));
        s.set(id(G::Lfo2Sync), 1.f);
        // Items are positions in the division list: "1/16", "1/8", "1/8T", "1/8.", "1/4".
        static constexpr std::array<std::string_view, 5> NAMES{"1/16", "1/8", "1/8T", "1/8.", "1/4"};
        static constexpr std::array<Choice, 5> DIVS{{{0, 0.35f}, {1, 0.3f}, {2, 0.1f}, {3, 0.1f}, {4, 0.15f}}};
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

float fx(Sound& s) {
    const Character c = character(s);  // c1 is drawn and left unused
    const std::size_t points = points_from(s, 7, 0);
    const float blend = s.uni(0.f, 0.5f);
    s.curves(OSC1, points, L5, L5, blend);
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
        const float env = 2.f * s.u() - 1.f;
        const float lfo1 = 0.6f * s.nudge(c.c3);
        const float lfo2 = 0.6f * s.nudge(c.c3);
        s.morph(OSC1, morph, env, lfo1, lfo2);
    }
    s.set(id(G::ModEnvAttack), s.uni(0.001f, 2.0f));
    s.set(id(G::ModEnvDecay), s.uni(0.05f, 4.0f));
    s.set(id(G::ModEnvSustain), s.u());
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
    const float rate = expo(0.1f, 10.f, s.nudge(base));
    s.walks(OSC1, w, 2.f * w, rate);
    s.set(id(G::Drift), s.uni(0.f, 50.f));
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
        if (voices >= 2) s.set(osc_id(OSC1, OscForm::MorphSpread), s.uni(0.f, 0.5f));
    }
    return c.c4;
}

using Recipe = float (*)(Sound&);
constexpr std::array<Recipe, FLAVOUR_COUNT> RECIPES{bass, keys, pluck, lead, pad, ensemble, texture, rhythm, fx};

enum Effect : std::uint8_t { Reverb = 0, Delay = 1, Phaser = 2 };

void reverb(Sound& s, float e) {
    s.set(id(G::ReverbOn), 1.f);
    s.g_by(id(G::ReverbSize), e, 0.4f, 0.9f);
    s.set(id(G::ReverbDecay), expo(1.5f, 7.0f, s.nudge(e)));
    s.set(id(G::ReverbDamp), s.uni(0.3f, 0.7f));
    s.g_by(id(G::ReverbMix), e, 0.12f, 0.4f);
}

void delay(Sound& s, float e) {
    s.set(id(G::DelayOn), 1.f);
    if (s.coin(0.8f)) {
        static constexpr std::array<std::string_view, 6> NAMES{"1/4", "1/4.", "1/8", "1/8.", "1/8T", "1/16"};
        static constexpr std::array<Choice, 6> DIVS{
            {{0, 0.2f}, {1, 0.15f}, {2, 0.2f}, {3, 0.25f}, {4, 0.1f}, {5, 0.1f}}};
        s.set(id(G::DelaySync), 1.f);
        s.set(id(G::DelayDivision), division(NAMES[s.pick(DIVS)]));
    } else {
        s.set(id(G::DelaySync), 0.f);
        s.set(id(G::DelayTime), s.uni(180.f, 600.f));
    }
    s.g_by(id(G::DelayFeedback), e, 0.2f, 0.5f);
    s.g_by(id(G::DelayMix), e, 0.1f, 0.3f);
    s.set(id(G::DelayPingPong), s.coin(0.4f) ? 1.f : 0.f);
    s.set(id(G::DelayColour), s.uni(-0.5f, 0.3f));
}

void phaser(Sound& s) {
    s.set(id(G::PhaserOn), 1.f);
    s.set(id(G::PhaserRate), s.uni(0.08f, 0.8f));
    s.set(id(G::PhaserDepth), s.uni(0.4f, 0.8f));
    s.set(id(G::PhaserFeedback), s.uni(-0.5f, 0.6f));
    s.set(id(G::PhaserMix), s.uni(0.3f, 0.5f));
}

void effects(Sound& s, const Flavour& f, float e) {
    if (e < 0.25f) return;
    std::array<Choice, 3> weights{{{Reverb, f.reverb_weight}, {Delay, f.delay_weight}, {Phaser, f.phaser_weight}}};
    const int passes = e >= 0.7f ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        bool any = false;
        for (const Choice& w : weights) any = any || w.weight > 0.f;
        if (!any) return;
        const std::uint8_t chosen = s.pick(weights);
        switch (chosen) {
            case Reverb: reverb(s, e); break;
            case Delay: delay(s, e); break;
            default: phaser(s); break;
        }
        weights[chosen].weight = 0.f;
    }
}

void reset(Sound& s) {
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
    s.set(osc_id(0, OscForm::Level), 1.f);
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

}  // namespace

std::vector<float> build(std::uint8_t flavour_index, Rng& rng, std::span<const float> defaults) {
    check_length(defaults);
    base::error::check_index(flavour_index, FLAVOUR_COUNT);
    const Flavour& f = FLAVOURS[flavour_index];
    std::vector<float> values(defaults.begin(), defaults.begin() + PARAM_COUNT);
    Sound s(values, rng);
    s.set(id(G::Seed), static_cast<float>(s.out() & 0xFFFFFFu));
    reset(s);
    const float c4 = RECIPES[flavour_index](s);
    effects(s, f, f.e_base + f.e_scale * c4);
    safe(values, flavour_index == FX_FLAVOUR);
    const float r = sound_rms(values);
    const float volume = f.target_db - 20.f * std::log10(2.f * base::numeric::max(r, 0.001f));
    values[id(G::Volume)] = base::numeric::min(6.f, base::numeric::max(-30.f, volume));
    return values;
}

velloquine::editor::presets::RandomSound random_sound(Rng& rng, std::span<const float> /*current*/,
                                                      std::span<const float> defaults) {
    const auto flavour_index = static_cast<std::uint8_t>(rng.next() % FLAVOUR_COUNT);
    std::vector<float> values = build(flavour_index, rng, defaults);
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
