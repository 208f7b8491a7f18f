#pragma once
// Placeholder until the engine's patch lands: the envelope settings alone.

namespace lumintrope_engine::synth {

struct EnvParams {
    float attack = 0.f;   // s
    float decay = 0.f;    // s
    float sustain = 0.f;  // 0 to 1
    float release = 0.f;  // s
    bool exp = false;     // the envelope's "Shape" is "Exp"

    friend bool operator==(const EnvParams&, const EnvParams&) = default;
};

}  // namespace lumintrope_engine::synth
