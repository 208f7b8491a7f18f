#pragma once
// Test support shared by the per-sample stages' tests: deterministic noise and a run of
// a stage over noise or silence.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamrix_fx::testing {

// Deterministic noise in [−0.5, 0.5).
struct Noise {
    std::uint32_t state;
    explicit Noise(std::uint32_t seed) : state(seed) {}
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.f - 0.5f;
    }
};

struct Stereo {
    std::vector<float> l, r;
};

// Runs n samples through a stage with `process(float& l, float& r)`; input from `noise`
// when given, else silence.
template <typename Stage>
Stereo run(Stage& stage, std::size_t n, Noise* noise = nullptr) {
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        float l = noise ? noise->next() : 0.f;
        float r = noise ? noise->next() : 0.f;
        stage.process(l, r);
        out.l[i] = l;
        out.r[i] = r;
    }
    return out;
}

}  // namespace tamrix_fx::testing
