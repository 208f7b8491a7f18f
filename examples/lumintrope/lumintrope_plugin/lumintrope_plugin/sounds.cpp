#include "lumintrope_plugin/sounds.hpp"

#include <array>
#include <cstddef>
#include <functional>

#include "base/error.hpp"

namespace lumintrope_plugin::sounds {
namespace {

// Global parameter ids.
enum : std::uint32_t {
    AMP_ATTACK = 0, AMP_DECAY, AMP_SUSTAIN, AMP_RELEASE, AMP_SHAPE, VELOCITY, VELOCITY_CURVE,
    MOD_ATTACK, MOD_DECAY, MOD_SUSTAIN, MOD_RELEASE, MOD_SHAPE, MOD_PITCH,
    LFO1_SHAPE, LFO1_RATE, LFO1_SYNC, LFO1_DIVISION, LFO1_DELAY, LFO1_FADE, LFO1_FREE, LFO1_PITCH,
    WHEEL_VIBRATO, LFO2_SHAPE, LFO2_RATE, LFO2_SYNC, LFO2_DIVISION,
    WIDTH, MODE, LEGATO, STACK_DETUNE, STACK_PHASE, STACK_PAN, DRIFT,
    HP_CUTOFF, DYN_ON, DYN_THRESHOLD, DYN_RATIO, DYN_ATTACK, DYN_RELEASE, DYN_MAKEUP, DYN_DRIVE, DYN_MIX,
    PHASER_ON, PHASER_RATE, PHASER_DEPTH, PHASER_FEEDBACK, PHASER_MIX, PHASER_SPREAD,
    DELAY_ON, DELAY_TIME, DELAY_SYNC, DELAY_DIVISION, DELAY_FEEDBACK, DELAY_MIX, DELAY_PING_PONG, DELAY_COLOUR,
    REVERB_ON, REVERB_SIZE, REVERB_DECAY, REVERB_DAMP, REVERB_MIX, VOLUME, LIMITER, SEED,
};

// Oscillator parameters, as offsets from the oscillator's first id.
enum : std::uint32_t {
    LEVEL = 0, WALK_RATE, MORPH, MORPH_ENV, MORPH_LFO1, MORPH_LFO2, MORPH_SPREAD, OCTAVE, SEMI, FINE, PAN,
    POINTS, CLOSED,
};
constexpr std::array<std::uint32_t, 2> OSC_FIRST{64, 151};
constexpr std::uint32_t CURVE_A = 13;
constexpr std::uint32_t CURVE_B = 50;
// Within a curve.
constexpr std::uint32_t SEG_WEIGHT = 0;
constexpr std::uint32_t LEVEL_Y = 7;
constexpr std::uint32_t END_Y = 14;
constexpr std::uint32_t SEG_SHAPE = 15;
constexpr std::uint32_t SEG_WALK = 22;
constexpr std::uint32_t Y_WALK = 29;

// Stepped values.
enum Shape : int { STEP = 0, LIN = 1, SINE = 2, COS = 3, SMOOTH = 4 };
enum Lfo : int { L_SINE = 0, L_TRI = 1, L_SAW_UP = 2, L_SAW_DOWN = 3, L_SQUARE = 4, L_SAMPLE_HOLD = 5 };
enum Division : int { D_1_1 = 0, D_1_4 = 6, D_1_4_DOT = 7, D_1_8 = 9, D_1_8_DOT = 10, D_1_16 = 12 };
constexpr float OCT_DOWN = 2, OCT_SAME = 3, OCT_UP = 4, OCT_UP2 = 5;
constexpr float SEMI_FIFTH = 19;
constexpr float ON = 1, OFF = 0;
constexpr float SOLO = 1;

// One drawn cycle: the start level, the inner points, the end level; one shape and one
// relative width per segment (no widths: all equal).
struct Wave {
    std::vector<float> levels;
    std::vector<int> shapes;
    std::vector<float> widths;
};

// A sine from four quarter-sine segments.
Wave sine() { return {{0, 1, 0, -1, 0}, {SINE, COS, SINE, COS}, {}}; }
Wave triangle() { return {{0, 1, 0, -1, 0}, {LIN, LIN, LIN, LIN}, {}}; }
// Rounded edges, flat tops.
Wave soft_square() { return {{-1, 1, 1, -1, -1}, {SMOOTH, LIN, SMOOTH, LIN}, {0.3f, 0.7f, 0.3f, 0.7f}}; }
Wave hard_square() { return {{-1, 1, 1, -1, -1}, {SMOOTH, LIN, SMOOTH, LIN}, {0.02f, 1, 0.02f, 1}}; }
// A rising ramp whose fall is a short smooth step instead of a jump.
Wave rounded_saw() { return {{-1, -0.33f, 0.33f, 1, -1}, {LIN, LIN, LIN, SMOOTH}, {1, 1, 1, 0.3f}}; }
Wave round_saw_soft() { return {{-1, -0.2f, 0.6f, 1, -1}, {SINE, SINE, SINE, SMOOTH}, {1, 1, 1, 0.8f}}; }
// A ramp with a jump at the wrap: only on an open oscillator.
Wave saw() { return {{-1, -0.5f, 0, 0.5f, 1}, {LIN, LIN, LIN, LIN}, {}}; }
Wave stepped_saw() { return {{-1, -0.5f, 0, 0.5f, 1}, {STEP, STEP, STEP, STEP}, {}}; }
// Most of the cycle low, one narrow peak.
Wave spike() { return {{-0.4f, -0.4f, 1, -0.4f, -0.4f}, {LIN, LIN, LIN, LIN}, {1, 0.12f, 0.12f, 1}}; }
Wave pulse(float duty) { return {{1, -1, 1}, {STEP, STEP}, {duty, 1 - duty}}; }

class Sound {
public:
    // Oscillator 1's morph stands still unless the sound moves it.
    Sound() { osc(1, MORPH_LFO2, 0); }
    Sound& set(std::uint32_t id, float value) {
        settings_.push_back({id, value});
        return *this;
    }
    // Oscillator o (1 or 2).
    Sound& osc(int o, std::uint32_t offset, float value) { return set(first(o) + offset, value); }
    Sound& silent(int o) { return osc(o, LEVEL, 0); }
    // Both curves of an oscillator, their point count, whether it is closed, and the walk
    // depths of every segment and level of both curves.
    Sound& waves(int o, const Wave& a, const Wave& b, bool closed, float seg_walk, float y_walk) {
        base::error::check(a.levels.size() == b.levels.size(), "curves of one oscillator share their points");
        osc(o, POINTS, static_cast<float>(a.levels.size() - 2));
        osc(o, CLOSED, closed ? ON : OFF);
        curve(o, CURVE_A, a, seg_walk, y_walk);
        curve(o, CURVE_B, b, seg_walk, y_walk);
        return *this;
    }
    // Walk depths of one curve (after `waves`).
    Sound& walks(int o, std::uint32_t which, float seg_walk, float y_walk) {
        for (std::uint32_t k = 0; k < 7; ++k) set(first(o) + which + SEG_WALK + k, seg_walk);
        for (std::uint32_t k = 0; k < 8; ++k) set(first(o) + which + Y_WALK + k, y_walk);
        return *this;
    }
    std::vector<Setting> done() { return std::move(settings_); }

private:
    static std::uint32_t first(int o) { return OSC_FIRST.at(static_cast<std::size_t>(o - 1)); }
    void curve(int o, std::uint32_t which, const Wave& w, float seg_walk, float y_walk) {
        const std::size_t segments = w.levels.size() - 1;
        base::error::check(segments >= 1 && segments <= 7 && w.shapes.size() == segments &&
                               (w.widths.empty() || w.widths.size() == segments),
                           "a wave of one to seven segments");
        const std::uint32_t base = first(o) + which;
        for (std::size_t k = 0; k < segments; ++k) {
            const auto i = static_cast<std::uint32_t>(k);
            set(base + LEVEL_Y + i, w.levels[k]);
            set(base + SEG_SHAPE + i, static_cast<float>(w.shapes[k]));
            set(base + SEG_WEIGHT + i, w.widths.empty() ? 1.f : w.widths[k]);
        }
        set(base + END_Y, w.levels.back());
        walks(o, which, seg_walk, y_walk);
    }

    std::vector<Setting> settings_;
};

std::vector<Setting> cellar_door() {
    return Sound()
        .waves(1, soft_square(), hard_square(), true, 0.05f, 0.01f)
        .osc(1, MORPH, 0.1f).osc(1, MORPH_ENV, 0.45f)
        .set(MOD_ATTACK, 0.005f).set(MOD_DECAY, 0.35f).set(MOD_SUSTAIN, 0.15f).set(MOD_RELEASE, 0.2f)
        .set(MOD_SHAPE, 1).set(VELOCITY, 0.5f).set(VELOCITY_CURVE, 1)
        .set(WIDTH, 1).set(STACK_DETUNE, 4).set(STACK_PAN, 0.2f)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, LEVEL, 0.6f).osc(2, OCTAVE, OCT_DOWN).osc(2, FINE, 0).osc(2, MORPH, 0).osc(2, MORPH_ENV, 0)
        .set(AMP_ATTACK, 0.004f).set(AMP_DECAY, 0.8f).set(AMP_SUSTAIN, 0.7f).set(AMP_RELEASE, 0.2f)
        .set(REVERB_MIX, 0.08f).set(VOLUME, -7.7f)
        .done();
}

std::vector<Setting> gristle() {
    return Sound()
        .waves(1, pulse(0.08f), pulse(0.5f), true, 0, 0)
        .osc(1, MORPH, 0.45f).osc(1, MORPH_LFO1, 0.4f)
        .set(LFO1_SHAPE, L_TRI).set(LFO1_SYNC, ON).set(LFO1_DIVISION, D_1_8)
        .set(DYN_ON, ON).set(DYN_DRIVE, 12).set(DYN_THRESHOLD, -18).set(DYN_RATIO, 3)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, LEVEL, 0.4f).osc(2, OCTAVE, OCT_DOWN).osc(2, FINE, 0).osc(2, MORPH_ENV, 0)
        .set(AMP_ATTACK, 0.003f).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 0.15f)
        .set(REVERB_ON, OFF).set(VOLUME, -14)
        .done();
}

std::vector<Setting> iron_lung() {
    return Sound()
        .waves(1, Wave{{1, 0, -1}, {LIN, LIN}, {}}, Wave{{-1, 1, -1}, {LIN, LIN}, {}}, false, 0.02f, 0.01f)
        .osc(1, MORPH, 1).osc(1, MORPH_ENV, -1)
        .set(MOD_ATTACK, 0.002f).set(MOD_DECAY, 1.2f).set(MOD_SUSTAIN, 0).set(MOD_RELEASE, 0.3f)
        .set(DYN_ON, ON).set(DYN_DRIVE, 22).set(DYN_THRESHOLD, -20).set(DYN_RATIO, 4)
        .set(HP_CUTOFF, 70)
        .silent(2)
        .set(AMP_ATTACK, 0.003f).set(AMP_DECAY, 1.5f).set(AMP_SUSTAIN, 0.6f).set(AMP_RELEASE, 0.2f)
        .set(REVERB_ON, OFF).set(VOLUME, -18.5f)
        .done();
}

std::vector<Setting> knuckle() {
    const Wave stairs{{-1, -0.33f, 0.33f, 1}, {STEP, STEP, STEP}, {}};
    const Wave ramp{{-1, -0.33f, 0.33f, 1}, {LIN, LIN, LIN}, {}};
    return Sound()
        .waves(1, stairs, ramp, false, 0.03f, 0.01f)
        .osc(1, MORPH, 1).osc(1, MORPH_ENV, -1)
        .set(MOD_ATTACK, 0.001f).set(MOD_DECAY, 0.7f).set(MOD_SUSTAIN, 0).set(MOD_SHAPE, 1)
        .silent(2)
        .set(AMP_ATTACK, 0.002f).set(AMP_DECAY, 1.2f).set(AMP_SUSTAIN, 0.45f).set(AMP_RELEASE, 0.25f)
        .set(AMP_SHAPE, 1).set(REVERB_MIX, 0.1f).set(VOLUME, -2.5f)
        .done();
}

std::vector<Setting> low_hum() {
    return Sound()
        .waves(1, triangle(), triangle(), true, 0.5f, 0.3f)
        .osc(1, WALK_RATE, 0.15f).osc(1, MORPH, 0)
        .set(DRIFT, 4)
        .silent(2)
        .set(AMP_ATTACK, 0.02f).set(AMP_DECAY, 1).set(AMP_SUSTAIN, 0.85f).set(AMP_RELEASE, 0.6f)
        .set(REVERB_MIX, 0.12f).set(VOLUME, -4)
        .done();
}

std::vector<Setting> pocket_sub() {
    return Sound()
        .waves(1, sine(), sine(), true, 0, 0)
        .osc(1, MORPH, 0)
        .waves(2, triangle(), triangle(), true, 0, 0)
        .osc(2, LEVEL, 0.25f).osc(2, FINE, 0).osc(2, MORPH_ENV, 0).osc(2, MORPH, 0)
        .set(AMP_ATTACK, 0.004f).set(AMP_DECAY, 0.5f).set(AMP_SUSTAIN, 1).set(AMP_RELEASE, 0.08f)
        .set(REVERB_ON, OFF).set(VOLUME, -7.8f)
        .done();
}

std::vector<Setting> rubber_floor() {
    return Sound()
        .waves(1, hard_square(), soft_square(), true, 0.02f, 0.01f)
        .osc(1, MORPH, 1).osc(1, MORPH_ENV, -1)
        .set(MOD_ATTACK, 0.001f).set(MOD_DECAY, 0.18f).set(MOD_SUSTAIN, 0.1f).set(MOD_SHAPE, 1)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, LEVEL, 0.6f).osc(2, OCTAVE, OCT_DOWN).osc(2, FINE, 0).osc(2, MORPH_ENV, 0)
        .set(MODE, SOLO).set(LEGATO, ON)
        .set(AMP_ATTACK, 0.002f).set(AMP_DECAY, 0.6f).set(AMP_SUSTAIN, 0.75f).set(AMP_RELEASE, 0.12f)
        .set(REVERB_ON, OFF).set(VOLUME, -8.6f)
        .done();
}

std::vector<Setting> tar_ribbon() {
    return Sound()
        .waves(1, rounded_saw(), round_saw_soft(), true, 0.1f, 0.03f)
        .osc(1, MORPH, 0.5f).osc(1, MORPH_SPREAD, 0.4f)
        .set(WIDTH, 2).set(STACK_DETUNE, 14).set(STACK_PAN, 0.4f)
        .set(DYN_ON, ON).set(DYN_DRIVE, 6).set(DYN_THRESHOLD, -16).set(DYN_RATIO, 2.5f)
        .silent(2)
        .set(AMP_ATTACK, 0.09f).set(AMP_DECAY, 1).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 0.35f)
        .set(REVERB_MIX, 0.1f).set(VOLUME, -6.7f)
        .done();
}

std::vector<Setting> brass_tack() {
    return Sound()
        .waves(1, sine(), rounded_saw(), true, 0.05f, 0.02f)
        .osc(1, MORPH, 0.05f).osc(1, MORPH_ENV, 0.9f)
        .set(MOD_ATTACK, 0.2f).set(MOD_DECAY, 0.8f).set(MOD_SUSTAIN, 0.6f).set(MOD_RELEASE, 0.3f)
        .set(WIDTH, 2).set(STACK_DETUNE, 8).set(STACK_PAN, 0.5f)
        .silent(2)
        .set(AMP_ATTACK, 0.04f).set(AMP_DECAY, 0.6f).set(AMP_SUSTAIN, 0.8f).set(AMP_RELEASE, 0.25f)
        .set(REVERB_MIX, 0.18f).set(VOLUME, -5.3f)
        .done();
}

std::vector<Setting> felt_mallet() {
    return Sound()
        .waves(1, soft_square(), sine(), true, 0.02f, 0.01f)
        .osc(1, MORPH, 1).osc(1, MORPH_ENV, -1)
        .set(MOD_ATTACK, 0.001f).set(MOD_DECAY, 0.45f).set(MOD_SUSTAIN, 0).set(MOD_SHAPE, 1)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, LEVEL, 0.12f).osc(2, OCTAVE, OCT_UP2).osc(2, FINE, 0).osc(2, MORPH_ENV, 0)
        .set(AMP_ATTACK, 0.001f).set(AMP_DECAY, 1.8f).set(AMP_SUSTAIN, 0).set(AMP_RELEASE, 0.6f)
        .set(AMP_SHAPE, 1).set(VELOCITY, 0.6f)
        .set(REVERB_MIX, 0.2f).set(VOLUME, -5.8f)
        .done();
}

std::vector<Setting> night_piano() {
    return Sound()
        .waves(1, triangle(), sine(), true, 0.02f, 0.01f)
        .osc(1, MORPH, 1).osc(1, MORPH_ENV, -1)
        .set(MOD_ATTACK, 0.001f).set(MOD_DECAY, 1.2f).set(MOD_SUSTAIN, 0).set(MOD_SHAPE, 1)
        .silent(2)
        .set(AMP_ATTACK, 0.002f).set(AMP_DECAY, 3).set(AMP_SUSTAIN, 0.15f).set(AMP_RELEASE, 1.2f)
        .set(AMP_SHAPE, 1).set(VELOCITY, 0.8f)
        .set(REVERB_SIZE, 0.3f).set(REVERB_DECAY, 1.1f).set(REVERB_MIX, 0.22f).set(VOLUME, -5.6f)
        .done();
}

std::vector<Setting> sprocket() {
    const Wave steps{{-1, 0.6f, 1, -0.3f, -1}, {STEP, STEP, STEP, STEP}, {}};
    const Wave smooth{{-1, 0.6f, 1, -0.3f, -1}, {SMOOTH, SMOOTH, SMOOTH, SMOOTH}, {}};
    return Sound()
        .waves(1, steps, smooth, true, 0.02f, 0.01f)
        .osc(1, MORPH, 1).osc(1, MORPH_ENV, -1)
        .set(MOD_ATTACK, 0.001f).set(MOD_DECAY, 0.1f).set(MOD_SUSTAIN, 0)
        .silent(2)
        .set(AMP_ATTACK, 0.001f).set(AMP_DECAY, 0.4f).set(AMP_SUSTAIN, 0).set(AMP_RELEASE, 0.2f)
        .set(AMP_SHAPE, 1)
        .set(DELAY_ON, ON).set(DELAY_SYNC, ON).set(DELAY_DIVISION, D_1_8).set(DELAY_FEEDBACK, 0.35f)
        .set(DELAY_MIX, 0.3f).set(REVERB_MIX, 0.12f).set(VOLUME, 1.2f)
        .done();
}

std::vector<Setting> toy_organ() {
    return Sound()
        .waves(1, pulse(0.5f), pulse(0.5f), true, 0, 0)
        .osc(1, MORPH, 0)
        .waves(2, pulse(0.5f), pulse(0.5f), true, 0, 0)
        .osc(2, LEVEL, 0.5f).osc(2, FINE, 0).osc(2, MORPH_ENV, 0).osc(2, MORPH, 0)
        .set(LFO1_SHAPE, L_SINE).set(LFO1_RATE, 7).set(LFO1_PITCH, 8)
        .set(AMP_ATTACK, 0.003f).set(AMP_DECAY, 0.1f).set(AMP_SUSTAIN, 1).set(AMP_RELEASE, 0.02f)
        .set(REVERB_MIX, 0.15f).set(VOLUME, -18.1f)
        .done();
}

std::vector<Setting> copper_wire() {
    return Sound()
        .waves(1, saw(), Wave{{-1, 0.2f, 1, 0.2f, -1}, {SMOOTH, SMOOTH, SMOOTH, SMOOTH}, {}}, false, 0.03f, 0.01f)
        .osc(1, MORPH, 0.7f).osc(1, MORPH_ENV, -0.7f)
        .set(MOD_ATTACK, 0.001f).set(MOD_DECAY, 0.25f).set(MOD_SUSTAIN, 0).set(MOD_PITCH, -1.5f)
        .set(MODE, SOLO).set(LEGATO, ON)
        .set(LFO1_RATE, 5.5f).set(LFO1_DELAY, 0.5f).set(LFO1_FADE, 0.4f).set(LFO1_PITCH, 12)
        .set(WHEEL_VIBRATO, 40)
        .silent(2)
        .set(AMP_ATTACK, 0.005f).set(AMP_SUSTAIN, 0.85f).set(AMP_RELEASE, 0.25f)
        .set(DELAY_ON, ON).set(DELAY_MIX, 0.15f).set(REVERB_MIX, 0.18f).set(VOLUME, -3)
        .done();
}

std::vector<Setting> glass_whistle() {
    return Sound()
        .waves(1, sine(), sine(), true, 0, 0.005f)
        .osc(1, MORPH, 0)
        .waves(2, sine(), sine(), true, 0, 0)
        .osc(2, LEVEL, 0.06f).osc(2, OCTAVE, OCT_UP2).osc(2, FINE, 0).osc(2, MORPH_ENV, 0)
        .set(MODE, SOLO).set(LEGATO, ON)
        .set(LFO1_RATE, 5).set(LFO1_DELAY, 0.8f).set(LFO1_FADE, 1.5f).set(LFO1_PITCH, 15)
        .set(AMP_ATTACK, 0.08f).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 0.6f)
        .set(REVERB_MIX, 0.25f).set(VOLUME, -4.7f)
        .done();
}

std::vector<Setting> moth_wing() {
    return Sound()
        .waves(1, triangle(), sine(), true, 0.25f, 0.08f)
        .osc(1, MORPH, 0.5f).osc(1, WALK_RATE, 8)
        .silent(2)
        .set(PHASER_ON, ON).set(PHASER_RATE, 0.5f).set(PHASER_DEPTH, 0.6f).set(PHASER_MIX, 0.5f)
        .set(AMP_ATTACK, 0.02f).set(AMP_SUSTAIN, 0.85f).set(AMP_RELEASE, 0.3f)
        .set(REVERB_MIX, 0.2f).set(VOLUME, -3.6f)
        .done();
}

std::vector<Setting> sprung() {
    return Sound()
        .waves(1, spike(), sine(), true, 0.02f, 0.01f)
        .osc(1, MORPH, 1).osc(1, MORPH_ENV, -1)
        .set(MOD_ATTACK, 0.001f).set(MOD_DECAY, 0.06f).set(MOD_SUSTAIN, 0).set(MOD_SHAPE, 1)
        .set(MOD_PITCH, 12)
        .silent(2)
        .set(AMP_ATTACK, 0.001f).set(AMP_DECAY, 0.5f).set(AMP_SUSTAIN, 0.5f).set(AMP_RELEASE, 0.2f)
        .set(REVERB_MIX, 0.15f).set(VOLUME, -2.6f)
        .done();
}

std::vector<Setting> squarehead() {
    return Sound()
        .waves(1, pulse(0.5f), pulse(0.12f), true, 0, 0)
        .osc(1, MORPH, 0.45f).osc(1, MORPH_LFO1, 0.45f)
        .set(LFO1_SHAPE, L_SINE).set(LFO1_RATE, 0.8f)
        .set(WIDTH, 1).set(STACK_DETUNE, 6).set(STACK_PAN, 0.3f)
        .set(DYN_ON, ON).set(DYN_DRIVE, 14).set(DYN_THRESHOLD, -18).set(DYN_RATIO, 3)
        .set(MODE, SOLO)
        .silent(2)
        .set(AMP_ATTACK, 0.004f).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 0.15f)
        .set(REVERB_MIX, 0.12f).set(VOLUME, -16.1f)
        .done();
}

std::vector<Setting> twin_engine() {
    return Sound()
        .waves(1, round_saw_soft(), saw(), false, 0.03f, 0.01f)
        .osc(1, MORPH, 0).osc(1, MORPH_ENV, 1).osc(1, FINE, -3.5f)
        .waves(2, round_saw_soft(), saw(), false, 0.03f, 0.01f)
        .osc(2, LEVEL, 0.9f).osc(2, OCTAVE, OCT_SAME).osc(2, FINE, 3.5f).osc(2, MORPH, 0)
        .osc(2, MORPH_ENV, 1)
        .set(MOD_ATTACK, 0.4f).set(MOD_DECAY, 1).set(MOD_SUSTAIN, 0.7f)
        .set(WIDTH, 1).set(STACK_DETUNE, 5).set(STACK_PAN, 0.6f)
        .set(MODE, SOLO).set(LEGATO, ON)
        .set(AMP_ATTACK, 0.01f).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 0.25f)
        .set(REVERB_MIX, 0.15f).set(VOLUME, -6.8f)
        .done();
}

std::vector<Setting> amber_glass() {
    const Wave glint{{-1, -0.4f, 0.5f, 0.9f, 0.2f, -0.6f, -1},
                     {STEP, SMOOTH, STEP, SINE, SMOOTH, LIN},
                     {0.6f, 1, 0.5f, 1, 1, 0.8f}};
    const Wave soft{{-1, -0.2f, 0.6f, 1, 0.1f, -0.5f, -1},
                    {STEP, SMOOTH, SMOOTH, SINE, SMOOTH, SMOOTH},
                    {0.6f, 1, 0.8f, 1, 1, 0.8f}};
    return Sound()
        .waves(1, glint, soft, true, 0.6f, 0.02f)
        .osc(1, WALK_RATE, 1.5f).osc(1, MORPH, 0.4f).osc(1, MORPH_LFO2, 0.2f)
        .set(WIDTH, 3).set(STACK_DETUNE, 7).set(STACK_PAN, 0.6f)
        .silent(2)
        .set(AMP_ATTACK, 0.6f).set(AMP_DECAY, 2).set(AMP_SUSTAIN, 0.8f).set(AMP_RELEASE, 1.5f)
        .set(REVERB_SIZE, 0.7f).set(REVERB_DECAY, 3.5f).set(REVERB_MIX, 0.3f).set(VOLUME, -13.2f)
        .done();
}

std::vector<Setting> frost_choir() {
    // The first hump stays; the second grows and moves later, as a vowel opens.
    const std::vector<int> smooth(7, SMOOTH);
    const Wave a{{-1, -0.2f, 0.9f, -0.2f, -0.6f, 0.2f, -0.6f, -1}, smooth, {}};
    const Wave b{{-1, -0.2f, 0.9f, -0.2f, -0.9f, 0.8f, -0.3f, -1}, smooth, {0.85f, 0.85f, 0.85f, 0.5f, 0.7f, 1, 0.85f}};
    return Sound()
        .waves(1, a, b, true, 0.05f, 0.03f)
        .osc(1, MORPH, 0.5f).osc(1, MORPH_SPREAD, 0.4f).osc(1, MORPH_LFO2, 0.2f)
        .set(LFO2_SHAPE, L_SINE).set(LFO2_RATE, 0.1f)
        .set(WIDTH, 4).set(STACK_DETUNE, 10).set(STACK_PAN, 0.7f)
        .silent(2)
        .set(AMP_ATTACK, 0.8f).set(AMP_DECAY, 2).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 2)
        .set(REVERB_SIZE, 0.7f).set(REVERB_DECAY, 3.5f).set(REVERB_MIX, 0.3f).set(VOLUME, -13.8f)
        .done();
}

std::vector<Setting> long_exposure() {
    return Sound()
        .waves(1, sine(), rounded_saw(), true, 0.05f, 0.02f)
        .osc(1, MORPH, 0.45f).osc(1, MORPH_LFO2, 0.4f)
        .set(LFO2_SHAPE, L_TRI).set(LFO2_SYNC, ON).set(LFO2_DIVISION, D_1_1)
        .set(WIDTH, 2).set(STACK_DETUNE, 8).set(STACK_PAN, 0.6f)
        .silent(2)
        .set(AMP_ATTACK, 4).set(AMP_DECAY, 1).set(AMP_SUSTAIN, 1).set(AMP_RELEASE, 8)
        .set(REVERB_SIZE, 0.9f).set(REVERB_DECAY, 8).set(REVERB_DAMP, 0.6f).set(REVERB_MIX, 0.4f)
        .set(VOLUME, -12.5f)
        .done();
}

std::vector<Setting> paper_lantern() {
    return Sound()
        .waves(1, triangle(), soft_square(), true, 0.1f, 0.15f)
        .osc(1, WALK_RATE, 0.2f).osc(1, MORPH, 0.5f).osc(1, MORPH_LFO2, 0.3f)
        .set(WIDTH, 2).set(STACK_DETUNE, 8).set(STACK_PAN, 0.5f)
        .set(PHASER_ON, ON).set(PHASER_RATE, 0.12f).set(PHASER_DEPTH, 0.7f).set(PHASER_FEEDBACK, 0.4f)
        .silent(2)
        .set(AMP_ATTACK, 0.9f).set(AMP_DECAY, 2).set(AMP_SUSTAIN, 0.85f).set(AMP_RELEASE, 2.5f)
        .set(REVERB_SIZE, 0.7f).set(REVERB_MIX, 0.3f).set(VOLUME, -12.1f)
        .done();
}

std::vector<Setting> slow_tide() {
    return Sound()
        .waves(1, sine(), rounded_saw(), true, 0.05f, 0.02f)
        .osc(1, MORPH, 0.35f).osc(1, MORPH_LFO2, 0.5f).osc(1, MORPH_SPREAD, 0.3f)
        .set(LFO2_SHAPE, L_SINE).set(LFO2_RATE, 0.07f)
        .set(WIDTH, 3).set(STACK_DETUNE, 9).set(STACK_PAN, 0.6f)
        .silent(2)
        .set(AMP_ATTACK, 1.5f).set(AMP_DECAY, 2).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 3)
        .set(REVERB_SIZE, 0.75f).set(REVERB_DECAY, 4).set(REVERB_MIX, 0.3f).set(VOLUME, -10.4f)
        .done();
}

std::vector<Setting> undertow() {
    return Sound()
        .waves(1, sine(), Wave{{0, 1, 0, -1, 0}, {SMOOTH, SMOOTH, SMOOTH, SMOOTH}, {}}, true, 0.05f, 0.02f)
        .osc(1, MORPH, 0.3f).osc(1, OCTAVE, OCT_DOWN)
        .set(WIDTH, 7).set(STACK_DETUNE, 6).set(STACK_PAN, 0.5f).set(DRIFT, 8)
        .silent(2)
        .set(AMP_ATTACK, 1.2f).set(AMP_DECAY, 2).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 2.5f)
        .set(REVERB_DAMP, 0.8f).set(REVERB_MIX, 0.3f).set(VOLUME, -13.1f)
        .done();
}

std::vector<Setting> velvet_rope() {
    return Sound()
        .waves(1, sine(), rounded_saw(), true, 0.05f, 0.02f)
        .osc(1, MORPH, 0.4f).osc(1, MORPH_LFO1, 0.35f)
        .waves(2, sine(), soft_square(), true, 0.05f, 0.02f)
        .osc(2, LEVEL, 0.7f).osc(2, OCTAVE, OCT_SAME).osc(2, SEMI, SEMI_FIFTH).osc(2, FINE, 2)
        .osc(2, MORPH, 0.4f).osc(2, MORPH_ENV, 0).osc(2, MORPH_LFO1, -0.35f)
        .set(LFO1_SHAPE, L_SINE).set(LFO1_RATE, 0.3f).set(LFO1_FREE, ON)
        .set(WIDTH, 1).set(STACK_DETUNE, 8).set(STACK_PAN, 0.5f)
        .set(DELAY_ON, ON).set(DELAY_PING_PONG, ON).set(DELAY_DIVISION, D_1_4_DOT).set(DELAY_FEEDBACK, 0.4f)
        .set(DELAY_MIX, 0.25f)
        .set(AMP_ATTACK, 0.7f).set(AMP_DECAY, 2).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 2)
        .set(REVERB_MIX, 0.25f).set(VOLUME, -13)
        .done();
}

std::vector<Setting> weathervane() {
    return Sound()
        .waves(1, triangle(), stepped_saw(), false, 0.05f, 0.02f)
        .osc(1, MORPH, 0).osc(1, MORPH_ENV, 1)
        .set(MOD_ATTACK, 3).set(MOD_DECAY, 2).set(MOD_SUSTAIN, 0.8f).set(MOD_RELEASE, 2)
        .set(WIDTH, 5).set(STACK_DETUNE, 12).set(STACK_PAN, 1)
        .silent(2)
        .set(AMP_ATTACK, 0.5f).set(AMP_DECAY, 2).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 2.5f)
        .set(REVERB_SIZE, 0.75f).set(REVERB_MIX, 0.3f).set(VOLUME, -8.7f)
        .done();
}

std::vector<Setting> clockwork() {
    const Wave a{{-1, 1, -0.3f, 0.6f, -1}, {STEP, STEP, STEP, STEP}, {1, 0.5f, 1, 0.5f}};
    const Wave b{{1, -0.6f, 0.8f, -1, 1}, {STEP, STEP, STEP, STEP}, {0.3f, 1, 0.3f, 1}};
    return Sound()
        .waves(1, a, b, true, 0.02f, 0.01f)
        .osc(1, MORPH, 0.5f).osc(1, MORPH_LFO2, 0.6f)
        .set(LFO2_SHAPE, L_SAMPLE_HOLD).set(LFO2_SYNC, ON).set(LFO2_DIVISION, D_1_16)
        .silent(2)
        .set(DELAY_ON, ON).set(DELAY_SYNC, ON).set(DELAY_DIVISION, D_1_8_DOT).set(DELAY_FEEDBACK, 0.4f)
        .set(DELAY_MIX, 0.3f)
        .set(AMP_ATTACK, 0.05f).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 0.8f)
        .set(VOLUME, -13.7f)
        .done();
}

std::vector<Setting> ghost_engine() {
    const Wave a{{-1, -0.3f, 0.6f, 0.2f, 0.9f, -0.1f, -0.6f, -1},
                 {SMOOTH, SINE, SMOOTH, COS, SMOOTH, SINE, SMOOTH}, {}};
    const Wave b{{-1, 0.4f, -0.2f, 0.8f, -0.5f, 0.3f, -0.8f, -1},
                 {SMOOTH, SMOOTH, LIN, SMOOTH, SMOOTH, LIN, SMOOTH}, {}};
    return Sound()
        .waves(1, a, b, true, 0.3f, 0.2f)
        .osc(1, WALK_RATE, 0.05f).osc(1, MORPH, 0.5f).osc(1, MORPH_LFO2, 0.5f)
        .set(LFO2_SHAPE, L_SINE).set(LFO2_RATE, 0.01f)
        .set(WIDTH, 2).set(STACK_DETUNE, 5).set(STACK_PAN, 0.5f).set(DRIFT, 10)
        .silent(2)
        .set(AMP_ATTACK, 2).set(AMP_DECAY, 2).set(AMP_SUSTAIN, 1).set(AMP_RELEASE, 4)
        .set(REVERB_SIZE, 0.8f).set(REVERB_DECAY, 5).set(REVERB_MIX, 0.35f).set(VOLUME, -12.5f)
        .done();
}

std::vector<Setting> mercury() {
    const Wave a{{-1, 0.2f, 1, -0.2f, -1}, {SMOOTH, SINE, SMOOTH, COS}, {}};
    const Wave b{{-1, 0.8f, 0.4f, -0.6f, -1}, {SINE, SMOOTH, SMOOTH, SMOOTH}, {}};
    return Sound()
        .waves(1, a, b, true, 1, 0.02f)
        .osc(1, WALK_RATE, 3).osc(1, MORPH, 0.5f).osc(1, MORPH_SPREAD, 0.5f)
        .set(WIDTH, 5).set(STACK_DETUNE, 6).set(STACK_PAN, 0.7f)
        .silent(2)
        .set(AMP_ATTACK, 0.3f).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 1.5f)
        .set(REVERB_MIX, 0.25f).set(VOLUME, -14.3f)
        .done();
}

std::vector<Setting> signal_lost() {
    const Wave square{{1, 1, -1, -1, 1}, {STEP, STEP, STEP, STEP}, {}};
    const Wave low{{0.3f, 1, -1, -0.3f, 0.3f}, {STEP, STEP, STEP, STEP}, {0.3f, 1, 0.3f, 1}};
    return Sound()
        .waves(1, low, square, true, 0.02f, 0.01f)
        .osc(1, MORPH, 0.5f).osc(1, MORPH_LFO2, 0.5f)
        .set(LFO2_SHAPE, L_SAW_DOWN).set(LFO2_RATE, 0.1f)
        .set(WIDTH, 3).set(STACK_DETUNE, 4).set(STACK_PAN, 0.6f).set(DRIFT, 25)
        .silent(2)
        .set(AMP_ATTACK, 0.3f).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 2)
        .set(REVERB_SIZE, 0.95f).set(REVERB_DECAY, 9).set(REVERB_DAMP, 0.85f).set(REVERB_MIX, 0.45f)
        .set(VOLUME, -18.1f)
        .done();
}

std::vector<Setting> static_garden() {
    const std::vector<int> steps(7, STEP);
    const Wave a{{-1, 0.5f, -0.3f, 0.9f, -0.6f, 0.2f, 0.7f, -1}, steps, {}};
    const Wave b{{0.4f, -0.8f, 0.6f, -0.2f, 1, -0.5f, 0.1f, 0.4f}, steps, {}};
    return Sound()
        .waves(1, a, b, true, 0.6f, 0.45f)
        .osc(1, WALK_RATE, 6).osc(1, MORPH, 0.5f)
        .set(WIDTH, 3).set(STACK_DETUNE, 6).set(STACK_PAN, 0.6f).set(DRIFT, 6)
        .silent(2)
        .set(AMP_ATTACK, 0.1f).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 1)
        .set(REVERB_MIX, 0.25f).set(VOLUME, -9.2f)
        .done();
}

std::vector<Setting> tin_rain() {
    return Sound()
        .waves(1, triangle(), spike(), true, 0.05f, 0.02f)
        .osc(1, MORPH, 0.5f).osc(1, MORPH_LFO1, 0.5f)
        .set(LFO1_SHAPE, L_SAMPLE_HOLD).set(LFO1_RATE, 9)
        .set(WIDTH, 3).set(STACK_DETUNE, 6).set(STACK_PAN, 0.7f)
        .waves(2, sine(), triangle(), true, 0, 0)
        .osc(2, LEVEL, 0.2f).osc(2, OCTAVE, OCT_UP2).osc(2, FINE, 0).osc(2, MORPH, 0.5f).osc(2, MORPH_ENV, 0)
        .osc(2, MORPH_LFO1, 0.4f)
        .set(PHASER_ON, ON).set(PHASER_RATE, 1.2f).set(PHASER_MIX, 0.5f)
        .set(AMP_ATTACK, 0.05f).set(AMP_SUSTAIN, 0.9f).set(AMP_RELEASE, 1)
        .set(REVERB_MIX, 0.25f).set(VOLUME, -9.1f)
        .done();
}

struct Designed {
    std::string_view name;
    std::vector<Setting> (*make)();
};

constexpr Designed DESIGNED[] = {
    {"Cellar Door", cellar_door},     {"Gristle", gristle},         {"Iron Lung", iron_lung},
    {"Knuckle", knuckle},             {"Low Hum", low_hum},         {"Pocket Sub", pocket_sub},
    {"Rubber Floor", rubber_floor},   {"Tar Ribbon", tar_ribbon},   {"Brass Tack", brass_tack},
    {"Felt Mallet", felt_mallet},     {"Night Piano", night_piano}, {"Sprocket", sprocket},
    {"Toy Organ", toy_organ},         {"Copper Wire", copper_wire}, {"Glass Whistle", glass_whistle},
    {"Moth Wing", moth_wing},         {"Sprung", sprung},           {"Squarehead", squarehead},
    {"Twin Engine", twin_engine},     {"Amber Glass", amber_glass}, {"Frost Choir", frost_choir},
    {"Long Exposure", long_exposure}, {"Paper Lantern", paper_lantern}, {"Slow Tide", slow_tide},
    {"Undertow", undertow},           {"Velvet Rope", velvet_rope}, {"Weathervane", weathervane},
    {"Clockwork", clockwork},         {"Ghost Engine", ghost_engine}, {"Mercury", mercury},
    {"Signal Lost", signal_lost},     {"Static Garden", static_garden}, {"Tin Rain", tin_rain},
};

}  // namespace

std::vector<Setting> settings_for(std::string_view name) {
    for (const Designed& d : DESIGNED) {
        if (d.name == name) return d.make();
    }
    return {};
}

}  // namespace lumintrope_plugin::sounds
