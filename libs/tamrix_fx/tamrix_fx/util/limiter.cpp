/*
 * Limits a stereo signal by turning it down before a loud sample reaches the output. Each input
 * pair goes into two delay rings, while the larger of its magnitudes enters a sliding-window
 * maximum. That maximum sets a target gain, which is smoothed and applied equally to both delayed
 * channels, so the stereo balance holds. Rings, window and gain carry over between calls, so a
 * stream may be split into blocks of any length.
 */
#include "tamrix_fx/util/limiter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "tamrix_dsp/glide.hpp"

namespace tamrix_fx::util::limiter {

namespace {

using base::numeric::clamp;

constexpr float LOOK_AHEAD_SECONDS = 0.002f;
constexpr float CAPACITY_SECONDS = 0.05f;
constexpr float ATTACK_SECONDS = 0.002f;
constexpr float RELEASE_SECONDS = 0.100f;

}  // namespace

// The queue holds positions whose values strictly decrease from head to tail, so the head is the
// window's maximum. With a window of 3, pushing 5, 3, 4 leaves 5, 4 queued; pushing 1 then expires
// 5 and returns 4.
inline float PeakWindow::push(float x, Cursor& at) noexcept {
    float* const v = values.data();
    std::uint64_t* const q = queue.data();
    at.write = (at.write + 1) & mask;
    v[at.write] = x;
    // Expiry comes before any queued value is read: when the window fills the whole buffer, the
    // expiring slot has just been overwritten by x.
    if (at.count > 0 && q[at.head] == ((at.write - window) & mask)) {
        at.head = (at.head + 1) & queue_mask;
        --at.count;
    }
    while (at.count > 0 && v[q[(at.head + at.count - 1) & queue_mask]] <= x) --at.count;
    q[(at.head + at.count) & queue_mask] = at.write;
    ++at.count;
    return v[q[at.head]];
}

float PeakWindow::push(float x) noexcept {
    Cursor at{write, head, count};
    const float peak = push(x, at);
    write = at.write;
    head = at.head;
    count = at.count;
    return peak;
}

void PeakWindow::clear() {
    std::fill(values.begin(), values.end(), 0.f);
    write = 0;
    head = 0;
    count = 0;
}

StereoLimiter::StereoLimiter(float sr)
    : look_ahead_(base::numeric::to_u64(std::floor(LOOK_AHEAD_SECONDS * sr))),
      attack_coef_(tamrix_dsp::glide::glide_coef(ATTACK_SECONDS, sr)),
      release_coef_(tamrix_dsp::glide::glide_coef(RELEASE_SECONDS, sr)) {
    const std::uint64_t capacity = base::numeric::to_u64(std::floor(CAPACITY_SECONDS * sr));
    const std::uint64_t p = std::bit_ceil(capacity + 1);
    const std::uint64_t r = std::bit_ceil(capacity + 1 < 2 ? 2 : capacity + 1);
    // The extra one counts the current sample: at 48 kHz a look-ahead of 96 gives a window of 97,
    // within 4096 slots.
    const std::uint64_t w = look_ahead_ + 1 < p ? look_ahead_ + 1 : p;
    base::error::check(w > 0, "limiter: empty peak window");
    for (LookAheadRing* ring : {&left_, &right_}) {
        ring->buffer.assign(r, 0.f);
        ring->mask = r - 1;
        ring->write = 0;
    }
    peaks_.values.assign(p, 0.f);
    peaks_.queue.assign(p, 0);
    peaks_.mask = p - 1;
    peaks_.queue_mask = p - 1;
    peaks_.window = w;
    peaks_.clear();
}

namespace {

// Writes x and returns the sample written d before it. The delay is a whole number of
// samples, so the read takes that sample as it is: blending it with its neighbour by a
// zero fraction would turn an infinite neighbour, or two huge ones of opposite sign,
// into NaN.
float write_and_read(LookAheadRing& ring, float x, std::uint64_t d) noexcept {
    ring.buffer[ring.write] = x;
    ring.write = (ring.write + 1) & ring.mask;
    // The write index has already advanced, hence the minus one; adding the ring size keeps the
    // unsigned sum from wrapping. With size 8, write now 2 and d 3, slot 6 is read.
    return ring.buffer[(ring.mask + 1 + ring.write - 1 - d) & ring.mask];
}

}  // namespace

inline std::uint64_t StereoLimiter::read_delay() const noexcept {
    const std::uint64_t size = left_.mask + 1;
    LUMINTROPE_ASSERT(size >= 3, "limiter: look-ahead ring too short");
    const std::uint64_t at_least_one = look_ahead_ > 1 ? look_ahead_ : 1;
    return at_least_one < size - 2 ? at_least_one : size - 2;
}

void StereoLimiter::process_block(float* l, float* r, std::size_t n) noexcept {
    const std::uint64_t d = read_delay();
    const float ceiling = ceiling_;
    const float attack = attack_coef_;
    const float release = release_coef_;
    float gain = gain_;
    float hold = hold_;
    PeakWindow::Cursor at{peaks_.write, peaks_.head, peaks_.count};
    for (std::size_t i = 0; i < n; ++i) {
        const float x_l = l[i];
        const float x_r = r[i];
        const float yl = write_and_read(left_, x_l, d);
        const float yr = write_and_read(right_, x_r, d);
        const float x = base::numeric::max(std::fabs(x_l), std::fabs(x_r));
        const float peak = peaks_.push(x, at);
        // A ceiling of 0.5 and a peak of 2 give 0.25; peaks at or below the ceiling aim for unity.
        const float t = peak > ceiling ? clamp(ceiling / peak, 0.f, 1.f) : 1.f;
        gain = gain + (t - gain) * (gain > t ? attack : release);
        hold = base::numeric::min(hold, gain);
        // The smoothed gain only approaches its target, so the product is still bounded to full
        // scale.
        l[i] = clamp(gain * yl, -1.f, 1.f);
        r[i] = clamp(gain * yr, -1.f, 1.f);
    }
    gain_ = gain;
    hold_ = hold;
    peaks_.write = at.write;
    peaks_.head = at.head;
    peaks_.count = at.count;
}

std::pair<float, float> StereoLimiter::process(float l, float r) noexcept {
    process_block(&l, &r, 1);
    return {l, r};
}

void StereoLimiter::reset() {
    for (LookAheadRing* ring : {&left_, &right_}) {
        std::fill(ring->buffer.begin(), ring->buffer.end(), 0.f);
        ring->write = 0;
    }
    peaks_.clear();
    gain_ = 1.f;
    hold_ = 1.f;
}

// Reading restarts the measurement: a lowest gain of 0.5 reports about -6 dB, once.
float StereoLimiter::take_hold_db() {
    const float db = 20.f * std::log10(hold_);
    hold_ = 1.f;
    return db;
}

}  // namespace tamrix_fx::util::limiter
