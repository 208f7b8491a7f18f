#include "tamrix_fx/reverb.hpp"

#include <bit>
#include <cmath>

#include "base/error.hpp"
#include "base/numeric.hpp"

namespace tamrix_fx::reverb {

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
    : store_(frame_count(sample_rate) * LINES, 0.f),
      frames_(store_.size() / LINES),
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
    g_ = base::numeric::min(MAX_GAIN,
                            std::pow(10.f, -3.f * mean_length() * START_SCALE / (START_DECAY_S * sr_)));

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

}  // namespace tamrix_fx::reverb
