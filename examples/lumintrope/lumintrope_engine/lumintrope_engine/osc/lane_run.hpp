#pragma once
// One lane over one call of `Oscillator::render`, shared by its plain form (osc.cpp) and
// its AVX2 form (osc/lane_avx2.cpp), which both step through boundaries with it.
// Private to the engine, like every header under lumintrope_engine/osc/: only the
// engine's own sources include them.

#include <array>
#include <cstdint>

#include "lumintrope_engine/osc.hpp"
#include "lumintrope_engine/osc/lane_math.hpp"

namespace lumintrope_engine::osc::lane_run {

using namespace lane_math;

// One lane over one call of `render`: what stays fixed, and the working state kept in
// locals so that it stays in registers across the loop.
struct LaneRun {
    const LaneParams& current;
    const LaneParams& target;
    // The 16.16 bounds, with the end of the cycle in place of every segment from nseg on
    // (steps 0 there), so that finding where segment k starts needs no branch.
    std::array<std::int64_t, MAX_SEGMENTS + 1> from;
    std::array<std::int64_t, MAX_SEGMENTS + 1> steps;
    std::int64_t len;
    std::int64_t inc;
    std::size_t nseg;
    float dt, dt2, inv_inc, inv_len;

    std::int64_t ph;
    std::int64_t pos;
    std::size_t seg;
    F32x4 slots;

    LaneRun(const Oscillator& o, std::uint32_t phase_inc)
        : current(o.current()),
          target(o.target()),
          len(o.ramp_len),
          ph(o.phase),
          pos(o.ramp_pos),
          seg(o.segment),
          slots(load4(o.pending)) {
        const std::uint32_t inc32 = phase_inc < 1 ? 1 : phase_inc;
        inc = inc32;
        nseg = clamp_count(target.count);
        dt = static_cast<float>(inc32) * 0x1p-32f;
        dt2 = dt * dt;
        inv_inc = 1.f / static_cast<float>(inc32);
        inv_len = 1.f / static_cast<float>(len);
        for (std::size_t k = 0; k <= MAX_SEGMENTS; ++k) {
            const bool used = k < nseg;
            from[k] = used ? o.bounds[k] : CYCLE * BOUND_ONE;
            steps[k] = used ? o.bound_steps[k] : 0;
        }
    }

    void finish(Oscillator& o) const {
        o.phase = ph;
        o.ramp_pos = pos;
        o.segment = seg;
        o.pending = store4(slots);
    }

    // Where segment k starts at glide position p.
    std::int64_t position(std::size_t k, std::int64_t p) const { return (steps[k] * p + from[k]) >> BOUND_SHIFT; }

    // One sample, exactly as the algorithm reads: ramp, phase, crossings, curve value.
    void step(float& sample) {
        pos = pos + 1 < len ? pos + 1 : len;
        const float c = static_cast<float>(pos) * inv_len;
        ph += inc;

        // `end` is where the next segment starts: the crossing test and, once no more
        // crossings are due, the end of the segment the phase is in.
        std::int64_t end = position(seg + 1, pos);
        for (int crossing = 0; crossing < MAX_CROSSINGS && ph >= end; ++crossing) {
            float f = static_cast<float>(ph - end) * inv_inc;
            f = f < 0.f ? 0.f : (f > 1.f ? 1.f : f);
            seg = seg + 1 == nseg ? 0 : seg + 1;
            const float jv = blend(current.value_jumps[seg], target.value_jumps[seg], c);
            const float js = blend(current.slope_jumps[seg], target.slope_jumps[seg], c);
            const float jc = blend(current.curve_jumps[seg], target.curve_jumps[seg], c);
            slots += jv * kernel_v(f) + js * dt * kernel_s(f) + jc * dt2 * kernel_c(f);
            if (seg == 0) ph -= CYCLE;
            end = position(seg + 1, pos);
        }

        const std::int64_t s = position(seg, pos);
        std::int64_t width = end - s;
        if (width < 2) width = 1;
        float u = static_cast<float>(ph - s) / static_cast<float>(width);
        u = u < 0.f ? 0.f : (u > 1.f ? 1.f : u);

        const F32x4 left = load4(current.cubics[seg]);
        const F32x4 cubic = left + (load4(target.cubics[seg]) - left) * c;
        const float mean = blend(current.mean, target.mean, c);
        const float v = cubic[0] + u * (cubic[1] + u * (cubic[2] + u * cubic[3])) - mean;

        // -0 is the exact identity of addition, so the other three slots keep their
        // values bit for bit.
        slots += F32x4{-0.f, -0.f, v, -0.f};
        sample += slots[0];
        slots = __builtin_shufflevector(slots, F32x4{}, 1, 2, 3, 4);
    }
};

}  // namespace lumintrope_engine::osc::lane_run
