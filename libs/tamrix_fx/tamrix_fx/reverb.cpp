// The reverb's set-up: the store's sizing, the parameters' mapping onto gains and
// glides, reset and the cache hints. The kernels that run it are in reverb/lines.cpp.

#include "tamrix_fx/reverb.hpp"

#include <bit>
#include <cmath>

#include "base/numeric.hpp"
#include "tamrix_fx/reverb/lines.hpp"

namespace tamrix_fx::reverb {

using lines::LINE_GAP;

namespace {

using base::numeric::clamp;

constexpr float TWO_PI = 6.2831855f;
constexpr float SIZE_GLIDE_S = 0.500f;
constexpr float MIX_GLIDE_S = 0.030f;
constexpr float MOD_RATE_HZ = 0.5f;
constexpr float MAX_GAIN = 0.999f;
constexpr float MIN_DECAY_S = 0.1f;
// Size 0.55 on the 0.2 to 2.0 scale, decay 2.4 s and damp 0.5 (3162.3 Hz): the state a
// new stage glides from.
constexpr float START_SCALE = 1.19f;
constexpr float START_DECAY_S = 2.4f;
constexpr float START_DAMP_EXPONENT = 19869.176f;

std::size_t frame_count(float sr) {
    const std::size_t need = base::numeric::to_usize(std::ceil(2.f * LINE_SECONDS[LINES - 1] * sr + 6.f));
    return std::bit_ceil(need < 2 ? std::size_t{2} : need);
}

}  // namespace

FdnReverb::FdnReverb(float sample_rate)
    : store_((frame_count(sample_rate) + LINE_GAP) * LINES),
      frames_(store_.size() / LINES - LINE_GAP),
      mask_(frames_ - 1),
      fresh_(frames_),  // the store really is zeroed
      sr_(sample_rate),
      mod_inc_(MOD_RATE_HZ / sample_rate) {
    for (std::size_t i = 0; i < LINES; ++i) {
        lengths_[i] = LINE_SECONDS[i] * sr_;
        phases_[i] = static_cast<float>(i) / 8.f;
    }
    longest_read_ = base::numeric::max(static_cast<float>(frames_) - 2.f, 2.f);

    size_.glide.coef = tamrix_dsp::glide::glide_coef(SIZE_GLIDE_S, sr_);
    size_.glide.jump(START_SCALE);
    size_.initialised = true;

    damp_a_ = std::exp(-START_DAMP_EXPONENT / sr_);
    g_ = base::numeric::min(MAX_GAIN, std::pow(10.f, -3.f * mean_length() * START_SCALE / (START_DECAY_S * sr_)));

    mix_.glide.coef = tamrix_dsp::glide::glide_coef(MIX_GLIDE_S, sr_);
}

float FdnReverb::mean_length() const {
    float sum = 0.f;
    for (float len : lengths_) sum += len;
    return sum / static_cast<float>(LINES);
}

void FdnReverb::set_params(const ReverbParams& group) {
    on_ = group.on;
    mix_param_ = clamp(group.mix, 0.f, 1.f);
    mix_.set(on_ ? mix_param_ : 0.f);

    const float s = clamp(group.size, 0.f, 1.f) * 1.8f + 0.2f;
    size_.set(s);

    const float fd = 20000.f * std::pow(0.025f, clamp(group.damp, 0.f, 1.f));
    damp_a_ = std::exp(-TWO_PI * fd / sr_);

    // The new target, not the gliding size: the decay is set for where the size is going.
    const float decay = base::numeric::max(group.decay, MIN_DECAY_S);
    g_ = base::numeric::min(MAX_GAIN, std::pow(10.f, -3.f * mean_length() * s / (decay * sr_)));
}

void FdnReverb::reset() {
    clear_store();
    damp_ = {};
    for (std::size_t i = 0; i < LINES; ++i) phases_[i] = static_cast<float>(i) / 8.f;
    mix_.glide.jump(0.f);
    mix_.reset();
    size_.reset();
    on_ = false;
    active_ = false;
}

void FdnReverb::activate() {
    // The phases run on; store and damping start from silence.
    clear_store();
    damp_ = {};
}

void FdnReverb::clear_store() {
    pos_ = 0;
    // A store never written since it was built is all zeros already and keeps reading
    // its memory.
    if (written_) fresh_ = 0;
}

void FdnReverb::prefetch(std::size_t n) const {
    if (!runs() || !active_) return;
    constexpr std::size_t PER_LINE = 64 / sizeof(float);
    // The modulation swings a read 2 frames either way, the interpolation takes one more.
    constexpr std::size_t MARGIN = 4;
    // More than a few blocks ahead would only push out what is needed before.
    constexpr std::size_t MOST = 1024;
    n = n < MOST ? n : MOST;
    const float size = size_.glide.current;
    for (std::size_t i = 0; i < LINES; ++i) {
        // Any age is a place in the line once masked; a wrong one only wastes the hint.
        const std::size_t age = base::numeric::to_usize(lengths_[i] * size) + MARGIN;
        const float* const base = store_.data() + i * (frames_ + LINE_GAP);
        for (std::size_t k = 0; k < n + 2 * MARGIN; k += PER_LINE) {
            __builtin_prefetch(base + ((pos_ + 1 + k - age) & mask_), 0, 3);
            __builtin_prefetch(base + ((pos_ + 1 + k) & mask_), 1, 3);
        }
        __builtin_prefetch(base + ((pos_ + n + MARGIN - age) & mask_), 0, 3);
    }
}

}  // namespace tamrix_fx::reverb
