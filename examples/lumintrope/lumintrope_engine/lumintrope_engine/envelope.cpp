/*
 * Advances an envelope by one step of dt: the current stage picks the segment, the settings pick
 * Lin or Exp, and the level moves on from wherever it stands. A step changes stage at most once,
 * and time left over when a segment ends is not carried into the next. Attack leads through Decay
 * to Sustain; entering Attack or Release is up to the caller.
 */
#include "lumintrope_engine/envelope.hpp"

#include <algorithm>
#include <cmath>

namespace lumintrope_engine::envelope {

namespace {

// The share of the remaining distance an Exp segment covers in one step.
float exp_share(float rate, float dt, float time) { return time > 0.f ? 1.f - std::exp(-rate * dt / time) : 1.f; }

// The distance a Lin segment covers in one step: full scale per set time.
float lin_move(float dt, float time) { return time > 0.f ? std::min(dt / time, 1.f) : 1.f; }

}  // namespace

float Adsr::step(const synth::EnvParams& s, float dt) {
    const float sustain = std::clamp(s.sustain, 0.f, 1.f);
    if (s.exp) {
        switch (stage) {
            case AdsrStage::Attack:
                // With an attack time of 0 the share is 1, so the level lands on 1.2 and the check
                // below brings it back to 1.
                level = level + (EXP_ATTACK_TARGET - level) * exp_share(EXP_ATTACK_RATE, dt, s.attack);
                if (level >= 1.f) {
                    level = 1.f;
                    stage = AdsrStage::Decay;
                }
                break;
            case AdsrStage::Decay:
                level = level + (sustain - level) * exp_share(EXP_TIME_CONSTANTS, dt, s.decay);
                // The exponential only creeps towards sustain, so a small distance ends the stage;
                // the absolute value covers a sustain raised mid-decay, which is approached from
                // below.
                if (std::fabs(level - sustain) <= EXP_END) {
                    level = sustain;
                    stage = AdsrStage::Sustain;
                }
                break;
            case AdsrStage::Sustain: level = sustain; break;
            case AdsrStage::Release:
                level = level - exp_share(EXP_TIME_CONSTANTS, dt, s.release) * level;
                if (level <= EXP_END) {
                    level = 0.f;
                    stage = AdsrStage::Idle;
                }
                break;
            case AdsrStage::Idle: break;
        }
    } else {
        switch (stage) {
            case AdsrStage::Attack:
                level = level + lin_move(dt, s.attack);
                if (level >= 1.f) {
                    level = 1.f;
                    stage = AdsrStage::Decay;
                }
                break;
            case AdsrStage::Decay:
                level = level - lin_move(dt, s.decay);
                // A sustain raised above the level ends the decay at once, with a jump up to it.
                if (level <= sustain) {
                    level = sustain;
                    stage = AdsrStage::Sustain;
                }
                break;
            case AdsrStage::Sustain: level = sustain; break;
            case AdsrStage::Release:
                level = level - lin_move(dt, s.release);
                if (level <= 0.f) {
                    level = 0.f;
                    stage = AdsrStage::Idle;
                }
                break;
            case AdsrStage::Idle: break;
        }
    }
    return level;
}

}  // namespace lumintrope_engine::envelope
