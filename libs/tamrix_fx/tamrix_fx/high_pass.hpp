#pragma once
// The one-pole topology-preserving high-pass at the head of the effects chain, one per
// channel. Its step is shared by the chain's own loops and by the reverb, which runs it
// inside its loop when nothing stands between the two: the filter's chain of dependent
// steps then overlaps the reverb's work instead of running before it.

namespace tamrix_fx::high_pass {

struct HighPass {
    float g = 0.f;
    float s = 0.f;

    // One sample through the filter; returns the high-passed sample.
    float step(float x) {
        const float v = (x - s) * g;
        const float lp = s + v;
        s = lp + v;
        return x - lp;
    }
};

}  // namespace tamrix_fx::high_pass
