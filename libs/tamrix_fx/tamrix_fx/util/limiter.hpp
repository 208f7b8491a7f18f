#pragma once
// Stereo-linked look-ahead peak limiter: the audio is delayed by 2 ms while a sliding
// window maximum sees every sample still to come out, a smoothed gain keeps the peaks
// under a ceiling of 0.931 (about −0.62 dBFS), and a final clamp to [−1, 1] catches
// what the smoothing lets through. It keeps the lowest gain it applied until read.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/spare_memory.hpp"

namespace tamrix_fx::util::limiter {

// The rings live in spare memory: made with the engine, they do not fault fresh pages in
// when a host activates again.
template <typename T>
using Buffer = std::vector<T, base::spare_memory::Allocator<T>>;

// Sliding maximum over the last W values: a monotonic queue of ring positions whose
// values fall from front to back, so each push costs amortised constant time.
struct PeakWindow {
    Buffer<float> values;         // P values, P a power of two
    Buffer<std::uint64_t> queue;  // P positions, a double-ended queue
    std::uint64_t mask = 0;       // P − 1
    std::uint64_t write = 0;
    std::uint64_t queue_mask = 0;
    std::uint64_t head = 0;
    std::uint64_t count = 0;
    std::uint64_t window = 0;  // W

    // Pushes x and returns the largest value in the window, x included.
    float push(float x) noexcept;
    // The same on copies of the positions, which the caller keeps in registers through
    // a block and stores back after it.
    struct Cursor {
        std::uint64_t write;
        std::uint64_t head;
        std::uint64_t count;
    };
    float push(float x, Cursor& at) noexcept;
    // All values zero, the queue empty, the position back at 0.
    void clear();
};

struct LookAheadRing {
    Buffer<float> buffer;  // R samples, R a power of two
    std::uint64_t mask = 0;
    std::uint64_t write = 0;
};

class StereoLimiter {
public:
    static constexpr float CEILING = 0.931f;

    // Allocates every ring for 50 ms at sr; nothing allocates afterwards.
    explicit StereoLimiter(float sr);
    StereoLimiter(const StereoLimiter&) = delete;
    StereoLimiter& operator=(const StereoLimiter&) = delete;

    std::pair<float, float> process(float l, float r) noexcept;

    // `process` for each pair of a block in place, in order: the same samples and state.
    void process_block(float* l, float* r, std::size_t n) noexcept;

    // Rings, window and positions zeroed, gain and hold back to 1.
    void reset();

    // The lowest gain since the last read, in dB (0 when it did not act); sets the
    // hold back to 1.
    float take_hold_db();

    float hold() const { return hold_; }
    float gain() const { return gain_; }
    std::uint64_t look_ahead() const { return look_ahead_; }
    const PeakWindow& peak_window() const { return peaks_; }
    std::uint64_t ring_size() const { return left_.mask + 1; }

private:
    // The look-ahead in samples as the delayed read takes it: at least 1, at most R − 2.
    std::uint64_t read_delay() const noexcept;

    LookAheadRing left_;
    LookAheadRing right_;
    PeakWindow peaks_;
    std::uint64_t look_ahead_;  // D
    float gain_ = 1.f;
    float ceiling_ = CEILING;
    float attack_coef_;
    float release_coef_;
    float hold_ = 1.f;
};

}  // namespace tamrix_fx::util::limiter
