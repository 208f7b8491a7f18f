#pragma once
// Stereo phaser: per channel four first-order all-passes swept by a triangle LFO, with
// soft-saturated feedback from the last stage, mixed with the dry signal. The right
// LFO runs a fraction of a cycle (spread) behind the left, and each stage sits at its
// own small frequency ratio so the notches do not stack exactly.
//
// Coefficients are recomputed every 16 samples (eight tangents) and glide in straight
// lines in between, so they reach each target exactly as the next update starts.

#include <array>
#include <cstddef>
#include <cstdint>

#include "tamrix_dsp/glide.hpp"
#include "tamrix_fx/local_os.hpp"

namespace tamrix_fx::phaser {

// The phaser's parameter group as the chain receives it: rate Hz, depth, feedback, mix,
// spread, on.
struct PhaserParams {
    float rate = 0.5f;
    float depth = 0.7f;
    float feedback = 0.f;
    float mix = 1.f;
    float spread = 1.f;
    bool on = false;

    friend bool operator==(const PhaserParams&, const PhaserParams&) = default;
};

inline constexpr std::size_t STAGES = 4;
inline constexpr std::uint32_t UPDATE_PERIOD = 16;
// Below this magnitude every memory counts as died out.
inline constexpr float QUIET = 1e-5f;

struct AllPass {
    float a = 0.f;
    float x1 = 0.f;
    float y1 = 0.f;
};

struct PhaserChannel {
    std::array<AllPass, STAGES> stages{};
    std::array<float, STAGES> factors{};
    std::array<float, STAGES> current{};  // gliding coefficients
    std::array<float, STAGES> delta{};
    std::uint32_t countdown = 0;
    float feedback = 0.f;  // last stage-4 output, only ever a normal float or 0
};

struct StereoPhaser {
    float phase = 0.f;  // [0, 1)
    float increment = 0.f;
    float sr;
    float max_centre;  // 0.45 × sr
    PhaserChannel left;
    PhaserChannel right;
    std::uint32_t counter = 0;  // 0 to 15; an update runs at 0
    float rate = 0.5f;
    float depth = 0.7f;
    float feedback = 0.f;
    float spread = 1.f;
    tamrix_dsp::glide::ParamGlide mix;
    float mix_param = 1.f;
    bool on = false;

    // Stops on a rate whose sweep limit 0.45 × sr lies below the lowest centre (40 Hz).
    explicit StereoPhaser(float sample_rate);

    // Clamps and stores a parameter set; the mix glide's target is the mix when on,
    // else 0 (its first set after construction or reset jumps).
    void set_params(const PhaserParams& p);

    // Stage memories, LFO and coefficients back to the start. Parameters and mix stay.
    void clear();

    // The chain's reset: clear, and the mix back to 0 with on and initialised off.
    void reset();

    local_os::Stereo process(float l, float r);

    // `process` for each pair of a block in place, in order: the same samples and state.
    // The running state stays in registers through the block.
    void process_block(float* l, float* r, std::size_t n);

    // On, or still fading out.
    bool active() const { return on || mix.glide.current > 0.f; }

    // Mix settled and every memory below 1e-5.
    bool quiescent() const;

    // Moves the LFO on by n samples of an idle stretch and puts every coefficient at
    // its value for the new position at once.
    void skip(std::uint64_t n);

    // Makes dst continue where src is: parameters, LFO phase, mix and flags; dst's
    // memories start from zero and its coefficients jump to the LFO position.
    static void follow(StereoPhaser& dst, const StereoPhaser& src);

private:
    // Target coefficients of all eight stages for the LFO at phase u.
    void targets(float u, std::array<float, STAGES>& left_t, std::array<float, STAGES>& right_t) const;
    // The LFO step and, on its update sample, the new targets' glide steps, for the LFO
    // at `at` and the update counter `count` (both moved on).
    void advance(float& at, std::uint32_t& count, PhaserChannel& l, PhaserChannel& r) const;
    // Every coefficient at its target at once; the glide and the update cycle restart.
    void jump_coefficients();
    void clear_memories();
};

}  // namespace tamrix_fx::phaser
