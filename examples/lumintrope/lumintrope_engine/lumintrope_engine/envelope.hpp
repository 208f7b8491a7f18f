#pragma once
// The attack-decay-sustain-release envelope of a voice, stepped once per control block
// with straight-line (Lin) or exponential (Exp) segments.

#include <cstdint>

#include "lumintrope_engine/patch.hpp"

namespace lumintrope_engine::envelope {

// Stage numbers are read by the engine frame; keep the values.
enum class AdsrStage : std::uint8_t { Attack = 0, Decay = 1, Sustain = 2, Release = 3, Idle = 4 };

// The Exp attack aims past full scale so that it arrives at 1 in the set time:
// 1.2 × (1 − e^(−ln 6)) = 1.
inline constexpr float EXP_ATTACK_TARGET = 1.2f;
inline constexpr float EXP_ATTACK_RATE = 1.7917595f;  // ln 6 per attack time
// Exp decay and release move 1 − e^(−5) of the way in the set time.
inline constexpr float EXP_TIME_CONSTANTS = 5.f;
inline constexpr float EXP_END = 0.0001f;

struct Adsr {
    float level = 0.f;  // 0..1
    AdsrStage stage = AdsrStage::Idle;

    // One step of dt seconds under the settings, read afresh at every step (a change of
    // shape or sustain takes effect from the current level). Returns the new level.
    float step(const synth::EnvParams& settings, float dt);

    friend bool operator==(const Adsr&, const Adsr&) = default;
};

}  // namespace lumintrope_engine::envelope
