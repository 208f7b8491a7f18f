#pragma once
// The curve oscillator: plays one unison lane of a compiled curve (`LaneParams`) as
// band-limited audio. At every segment boundary the phase crosses, the jumps in value,
// slope and curvature are smoothed by adding the residuals of a cubic B-spline
// smoothing to four neighbouring samples, so the output runs two samples late. Each
// `set` hands over a new compilation that the oscillator glides to linearly over the
// given number of samples (coefficients, jumps and mean blended; boundaries sliding in
// 16.16 fixed point).
//
// This is the engine's hottest loop (every lane of every sounding stack, per sample):
// it never allocates, reads no tables, and keeps the four pending output slots and the
// three correction kernels in four-wide vector form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lumintrope_engine/curve.hpp"

namespace lumintrope_engine::osc {

using curve::LaneParams;
using curve::MAX_SEGMENTS;

// Boundary crossings handled in one sample; any further ones wait for the next sample.
inline constexpr int MAX_CROSSINGS = 15;
// Samples between the curve value at a phase and its appearance in the output.
inline constexpr std::size_t LATENCY = 2;

struct Oscillator {
    // The compilation being left and the one being approached take the two records by
    // turns: when a glide goes on from where the last one ended, the record that was its
    // target becomes the current one, and the next compilation is written over the other,
    // without copying either.
    std::array<LaneParams, 2> records;
    std::uint8_t now = 0;  // which record is the current one

    const LaneParams& current() const { return records[now]; }
    LaneParams& current() { return records[now]; }
    const LaneParams& target() const { return records[now ^ 1]; }
    LaneParams& target() { return records[now ^ 1]; }

    std::array<std::int64_t, MAX_SEGMENTS> bounds{};       // current's starts × 65536
    std::array<std::int64_t, MAX_SEGMENTS> bound_steps{};  // change of each bound per sample
    std::int64_t ramp_pos = 0;                             // samples of the glide done, 0 … ramp_len
    std::int64_t ramp_len = 1;
    std::int64_t phase = 0;  // 2^32 per cycle; in [0, 2^32) between samples
    std::size_t segment = 0;
    // Output sums for samples n − 2, n − 1, n, n + 1 while sample n is next.
    std::array<float, 4> pending{};

    // The silent placeholder lane at phase 0.
    Oscillator();
    // A lane starting at `start_phase`; its first two output samples are the curve's
    // value there (mean removed).
    Oscillator(const LaneParams& lane, std::uint32_t start_phase);

    // Hands over the next compilation, reached after `samples` samples. A compilation
    // with a different segment count is taken at once, without a glide.
    void set(const LaneParams& lane, std::size_t samples);

    // `set` in two halves around a compile straight into `target()`. Before it,
    // `retarget` with the new compilation's segment count: whether the glide leaves from
    // the compilation `target()` holds (its record then becomes the current one), or the
    // counts differ and the new one is taken at once. After it, `glide` with that answer.
    bool retarget(std::size_t count) {
        if (target().count != count) return false;
        now ^= 1;
        return true;
    }
    void glide(bool kept, std::size_t samples);
    // Rebuilds the oscillator from the compilation in `target()`, as the constructor does.
    void restart(std::uint32_t start_phase);

    // Adds one sample per element of `out`, advancing the phase by `phase_inc` (at
    // least 1) per sample. Eight samples side by side on the AVX2 path (see
    // tamrix_dsp::cpu), four on the baseline one, with the same results bit for bit.
    void render(std::uint32_t phase_inc, std::span<float> out);

private:
    void start_at(std::uint32_t start_phase);
};

// Lanes rendered side by side, one lane per vector element: as many as a bank holds,
// for at most one control block of samples.
inline constexpr std::size_t BANK_WIDTH = 8;
inline constexpr std::size_t BANK_CHUNK = 64;
// Row i holds sample i of every lane of a bank.
using BankRows = std::array<std::array<float, BANK_WIDTH>, BANK_CHUNK>;

// Whether oscillators can be rendered as one bank: they stand at the same point of
// glides of the same length (as the lanes of one oscillator do after each `set`).
bool shareable(std::span<Oscillator* const> oscs);

// Renders up to BANK_WIDTH shareable oscillators side by side for `n` samples (at most
// BANK_CHUNK), lane j with phase step incs[j]: 0 + rows[i][j] is what
// `Oscillator::render` gives for lane j's sample i into a cleared block, and every
// oscillator ends where `render` would leave it, bit for bit. Elements past the lane count
// are unspecified. Side by side on the AVX2 path (see tamrix_dsp::cpu); without it the
// lanes go one by one through `render`, which is faster there.
void render_bank(std::span<Oscillator* const> oscs, std::span<const std::uint32_t> incs, std::size_t n, BankRows& rows);

// `render_bank` for two banks, each with its own rows: side by side in one pass where the
// processor has 512-bit vectors (see tamrix_dsp::cpu) and the two stand at the same point
// of their glides, one after the other otherwise. The same samples and end states, bit
// for bit.
void render_bank_pair(std::span<Oscillator* const> first, std::span<const std::uint32_t> first_incs,
                      std::span<Oscillator* const> second, std::span<const std::uint32_t> second_incs, std::size_t n,
                      BankRows& first_rows, BankRows& second_rows);

// The correction kernels for samples n − 2 … n + 1 when sample n lies `f` samples
// (0 to 1) past a boundary: a value jump J adds J·value, a slope jump S (per cycle)
// adds S·dt·slope and a curvature jump K adds K·dt²·curvature, dt being the phase
// advance per sample in cycles.
struct Kernels {
    std::array<float, 4> value{};
    std::array<float, 4> slope{};
    std::array<float, 4> curvature{};
};
Kernels kernels(float f);

}  // namespace lumintrope_engine::osc
