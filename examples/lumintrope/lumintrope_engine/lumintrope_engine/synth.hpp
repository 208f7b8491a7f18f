#pragma once
// The voice engine that plays a patch (patch.hpp): the `Synth` with its `STACKS` voice
// stacks, each up to eight unison lanes of both oscillators with their envelopes, random
// walks and lane LFOs, all seeded so that the same patch, sample rate and note order
// always give the same sound.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/spare_memory.hpp"
#include "lumintrope_engine/curve.hpp"
#include "lumintrope_engine/envelope.hpp"
#include "lumintrope_engine/osc.hpp"
#include "lumintrope_engine/params.hpp"
#include "lumintrope_engine/patch.hpp"
#include "lumintrope_engine/walk.hpp"
#include "tamrix_dsp/held_keys.hpp"
#include "tamrix_fx/chain.hpp"

namespace lumintrope_engine::synth {

// ---------------------------------------------------------------------------------------
// Voices: the synthesizer's stacks, their LFOs and the display state.

// Voice stacks, at most 16 sounding: the other four let stolen voices fade out.
inline constexpr std::size_t STACKS = 20;
// Unison lanes per oscillator in a stack.
inline constexpr std::size_t MAX_LANES = 8;
static_assert(walk::DRIFT_LANES == MAX_LANES, "one drift walk per lane");
inline constexpr std::size_t OSCS = params::OSC_COUNT;
// Samples per control block: envelopes, LFOs, walks and lane compilations move once
// per block.
inline constexpr std::size_t CONTROL_BLOCK = 64;
// MIDI keys.
inline constexpr std::size_t KEYS = 128;
// Levels shown by the display: start, up to six inner points, end.
inline constexpr std::size_t DISPLAY_POINTS = 8;

// Seeding of every generator of the voices. Fixed, so that the same patch, sample rate
// and note order always give the same sound.
inline constexpr std::uint64_t OSC2_SEED_MIX = 0xA0761D6478BD642FULL;
inline constexpr std::uint64_t STACK_SEED_MIX = 0x9E3779B97F4A7C15ULL;
inline constexpr std::uint64_t DRIFT1_SEED_MIX = 0xD81F7ED500000000ULL;
inline constexpr std::uint64_t DRIFT2_SEED_MIX = 0x786963B178BD642FULL;
inline constexpr std::uint64_t LFO2_SEED = 0x1F020000C0DE0003ULL;
inline constexpr std::uint64_t LANE_LFO_SEED = 0x53A0B9613CAC61BBULL;
inline constexpr std::uint64_t LANE_LFO_STRIDE = 0x632BE5A6ULL;
inline constexpr std::uint64_t LANE_PHASE_SEED = 0x5DEECE66D1CE4E5BULL;

// Stacks that may sound at once; the rest give stolen stacks room to fade out.
inline constexpr std::uint32_t MAX_SOUNDING = 16;
// Every stack's contribution to the output is scaled by this.
inline constexpr float MIX_SCALE = 0.25f;
// A stolen stack fades out linearly over this time from full level.
inline constexpr float STEAL_FADE_SECONDS = 0.005f;
// The phase increment the displays are compiled for when no stack fills them
// (2^-32 cycle per sample).
inline constexpr std::uint32_t DISPLAY_FALLBACK_INC = 23409860;
// The pitch reference: key 69 at 0 cents.
inline constexpr double REFERENCE_HZ = 440.0;
inline constexpr int REFERENCE_KEY = 69;
// No lane runs faster than half a cycle per sample.
inline constexpr double MAX_PHASE_INC = 2147483648.0;

// LFO rates are held to this range in Hz.
inline constexpr float LFO_MIN_RATE = 0.001f;
inline constexpr float LFO_MAX_RATE = 40.f;

// The state numbers are read by the engine frame; keep the values.
enum class StackState : std::uint8_t { Idle = 0, Held = 1, Released = 2, Stolen = 3 };

// One low-frequency oscillator, run once per control block.
struct Lfo {
    std::uint64_t rng = 0;  // xorshift64 state of the sample-and-hold
    float rate_div = 0.f;   // the control rate (sample rate / 64)
    float phase = 0.f;      // 0..1
    float sample = 0.f;     // the held sample-and-hold value

    // Advances one control block at `rate` Hz; a wrap of the phase draws a new
    // sample-and-hold value. Returns the shape's output at the new phase.
    float advance(float rate, LfoShape shape);

    friend bool operator==(const Lfo&, const Lfo&) = default;
};

// An LFO's rate in Hz: free, or one cycle per tempo division; held to 0.001..40 Hz.
float lfo_rate(bool sync, std::size_t division, float rate, float tempo);
// A shape's output (-1..1) at a phase (0..1); the sample-and-hold shape gives `sample`.
float lfo_output(LfoShape shape, float phase, float sample);
// The phase a shape restarts from on a note: Sine, Tri and the saws start at 0 and the
// square at +1.
float lfo_restart_phase(LfoShape shape);

// What the displays show of one oscillator. Filled by the display stack in the last
// control block of each render; the engine frame reads it.
struct OscDisplay {
    // The display lane compiled at morph minus and plus Morph Spread: only when the
    // display stack has two or more lanes and a non-zero spread.
    std::optional<std::pair<curve::LaneParams, curve::LaneParams>> spread_pair;
    curve::LaneParams lane{};                    // the display lane; the silent placeholder until filled
    std::array<float, DISPLAY_POINTS> points{};  // start, inner points, end, then zeros
    float morph = 0.f;
};

// Pan gains of a lane or an oscillator: previous (left, right), then current (left, right).
using PanPair = std::array<float, 4>;

// The constant-power gains of a pan position (held to [−1, 1]) as both pairs.
PanPair pan_pair(float pan);

// The pan gains of one oscillator's lanes (in the order of `lanes`) at every position of
// a control block, each ramped from its previous to its current pair as the mixing ramps
// it; made again only when a lane's pans change (bit for bit), so that stacks playing
// the same pans (every stack of one width, block after block, while Stack Pan and Pan
// rest) share them.
struct PanRamps {
    std::array<PanPair, MAX_LANES> pans{};
    std::size_t count = 0;  // lanes held; 0 until first made
    std::array<std::array<float, CONTROL_BLOCK>, MAX_LANES> left{}, right{};

    // The ramps of lane_pans[lanes[k]] for k < count.
    void follow(const std::array<PanPair, MAX_LANES>& lane_pans, const std::array<std::size_t, MAX_LANES>& lanes,
                std::size_t count);
};

// One voice: up to eight unison lanes of each oscillator, with its envelopes, walks,
// pitch drift and lane LFOs. A large fixed record; nothing in it grows.
struct Stack {
    // Per oscillator and lane: a start phase (2^-32 cycle units) at which the lane's
    // oscillator is built in the next control block.
    std::array<std::array<std::optional<std::uint32_t>, MAX_LANES>, OSCS> pending{};
    envelope::Adsr amp{};
    envelope::Adsr mod_env{};
    std::uint64_t started = 0;              // start stamp of the last start
    std::uint64_t stolen_at = 0;            // steal stamp of the last steal
    std::uint64_t lanes = 1;                // 1..8
    std::array<float, MAX_LANES> spread{};  // lane positions, -1 (first) to +1 (last)
    std::array<std::array<osc::Oscillator, MAX_LANES>, OSCS> oscs{};
    std::array<std::array<std::uint32_t, MAX_LANES>, OSCS> incs{};  // phase step per sample
    // The pitch in cents each of `incs` was worked out for, NaN where none: a lane whose
    // pitch has not moved keeps its step without another exponential.
    std::array<std::array<float, MAX_LANES>, OSCS> inc_cents{};
    std::array<walk::VoiceWalks, OSCS> walks;
    std::array<walk::DriftWalks, OSCS> drift_walks;
    std::array<Lfo, MAX_LANES> lane_lfos{};      // LFO 1 of each lane
    std::array<float, MAX_LANES> lfo1_values{};  // after the delay and fade
    std::array<std::array<PanPair, MAX_LANES>, OSCS> lane_pan{};
    std::array<std::array<float, 2>, OSCS> gains{};  // previous, current
    float since_on = 0.f;                            // seconds since the last note on, saturating at Delay + Fade
    float vel_gain = 1.f;
    float norm = 1.f;  // 1 / sqrt(lanes)
    float fade = 1.f;  // steal fade, 1 down to 0
    StackState state = StackState::Idle;
    std::uint8_t key = 60;

    // An idle stack: placeholder oscillators, resting walks seeded from the Seed and the
    // stack index, drift walks resting (they hold 0 until they first move), lane LFOs
    // with their fixed seeds.
    Stack(std::uint64_t seed, std::size_t index, float control_rate);
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    // Rebuilds the stack in place, exactly as the constructor does.
    void reset(std::uint64_t seed, std::size_t index, float control_rate);

    // One control block of LFO 1: all eight lane LFOs advance whatever the lane count,
    // scaled by the delay and fade reached before this block; then `since_on` grows by
    // dt up to Delay + Fade.
    void advance_lfo1(float rate, const Lfo1Params& lfo1, float dt);
};

// The voice engine: its stacks, the note state and everything a control update needs.
// Built once where the engine is built (the only allocation); everything after runs on
// the audio thread.
struct Synth {
    std::optional<std::size_t> solo_stack;  // the stack Solo mode plays
    std::optional<std::size_t> display;     // the stack last started, retriggered or reused
    std::array<OscDisplay, OSCS> displays{};
    Patch patch;  // the synth's own copy
    std::array<walk::WalkRates, OSCS> rates{};
    std::bitset<KEYS> pedal_keys;                               // keys released while the pedal was down
    std::array<std::array<float, CONTROL_BLOCK>, OSCS> mono{};  // per-oscillator lane sums
    std::array<float, CONTROL_BLOCK> lane_scratch{};
    // Oscillator 1 left, right, oscillator 2 left, right.
    std::array<std::array<float, CONTROL_BLOCK>, 4> spread_sums{};
    std::array<PanRamps, OSCS> pan_ramps{};  // of the stacks last mixed lane by lane
    // The curves the lanes compile from, prepared from the patch's shapes and point count
    // (what every stack shares); each stack's walks then write the weights and levels of
    // the segments in use before its lanes compile.
    std::array<curve::CurvePair, OSCS> curve_pairs{};
    // What each of `curve_pairs` was prepared from: prepared again when these change.
    struct CurvePairShapes {
        std::array<curve::CurveShape, curve::MAX_SEGMENTS> a{}, b{};
        std::size_t points = SIZE_MAX;  // none prepared yet
    };
    std::array<CurvePairShapes, OSCS> curve_pair_shapes{};
    std::array<PanPair, OSCS> osc_pan{};
    base::spare_memory::Spare<std::array<Stack, STACKS>> stacks;
    Lfo lfo2_state{};
    std::uint64_t block_pos = CONTROL_BLOCK;  // samples done of this block; 64: update due
    std::uint64_t start_count = 0;
    std::uint64_t steal_count = 0;
    tamrix_dsp::held_keys::HeldKeys held_keys{};
    std::uint64_t lane_rng = LANE_PHASE_SEED;  // xorshift64* state of lane start phases
    std::array<float, 2> stack_pan{};          // previous, current
    float sample_rate = 0.f;
    float lfo2_value = 0.f;
    float tempo = 120.f;  // beats per minute
    float bend = 0.f;     // semitones
    float wheel = 0.f;    // 0..1
    float wheel_smooth = 0.f;
    float smoothing = 0.f;    // 10 ms one-pole at control rate
    bool pedal_down = false;  // the sustain pedal
    bool display_fresh = false;

    Synth(const Patch& patch, float sample_rate);

    // Bounds-checked access to a stack.
    Stack& stack(std::size_t index);
    const Stack& stack(std::size_t index) const;

    float control_rate() const { return sample_rate / static_cast<float>(CONTROL_BLOCK); }
    float period() const { return static_cast<float>(CONTROL_BLOCK) / sample_rate; }

    // Starts a stack for a key with a velocity gain: the first idle stack, else the
    // stolen one stolen longest ago (room must have been made). Returns its index.
    std::size_t start_stack(std::uint8_t key, float gain);

    // Takes a new patch. A changed Seed re-seeds and restarts every stack's walks and
    // drift at once, sounding or not.
    void set_patch(const Patch& new_patch);

    // Stops every voice at once and returns to the state the constructor gives, keeping
    // the tempo, the sample rate and the patch.
    void clear();

    // ---- Notes. Their effect on sound begins at the next control update of `render`.

    // A key goes down with a velocity (0..1): Poly gives it a stack of its own (reusing
    // the key's held stack), Solo moves the one solo stack to it.
    void note_on(std::uint8_t key, float velocity);
    // A key goes up: its held stacks are released, or kept while the pedal is down.
    void note_off(std::uint8_t key);
    // The sustain pedal: down keeps released keys sounding; up releases them.
    void pedal(bool down);
    // All notes off: pedal up, held keys forgotten, every held stack released.
    void release_all();
    // Steals until at most 15 stacks sound: released stacks first, oldest first.
    void make_room();
    // The stacks that are held or released (stolen ones are not counted).
    std::uint32_t sounding() const;
    // The velocity gain of a note under the patch's Velocity and Velocity Curve.
    float velocity_gain(float velocity) const;

    // ---- Sound.

    // Adds as many samples as the shorter buffer holds into both buffers (it does not
    // clear them), on a 64-sample control grid that runs on across calls: the output
    // does not depend on how it is cut into calls.
    void render(std::span<float> left, std::span<float> right) noexcept;

    // The LFO part of a control update: LFO 2 once, then LFO 1 of every stack.
    void update_lfos();
    // LFO 2 advances one block; `lfo2_value` takes its output.
    void advance_lfo2();
    // This block's LFO 1 rate in Hz.
    float lfo1_rate() const;

private:
    void reset_rates();
    void reset_pans_and_displays();
    void release(Stack& s);
    void retrigger(Stack& s, float gain);
    // `show`: the displays are filled in this update (else they keep what they hold).
    void control_update(bool show);
    void update_stack(std::size_t index, float vibrato_depth, bool show);
    // `pair` is the stack's curves prepared at the oscillator's point count, and
    // `lane0_morph` the morph lane 0 was compiled at in this block.
    void update_display(std::size_t osc, const Stack& s, const curve::CurvePair& pair, float morph_base,
                        float lane0_morph);
    void display_fallback();
    void mix(Stack& s, float fade_step, std::span<float> left, std::span<float> right);
};

// Adds one stack's lanes for one chunk (at most the rest of a control block), each lane
// with its own ramped pan, into the outputs; for stacks whose lanes do not share one pan.
void render_spread(Stack& s, std::array<float, CONTROL_BLOCK>& lane_scratch,
                   std::array<std::array<float, CONTROL_BLOCK>, 4>& spread_sums, std::array<PanRamps, OSCS>& pan_ramps,
                   std::uint64_t block_pos, float fade_step, std::span<float> left, std::span<float> right);

}  // namespace lumintrope_engine::synth
