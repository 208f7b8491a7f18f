/*
 * Supplies the non-template steps around the engine's rendering of an audio block. take_outputs
 * validates the host's buffers and readies up to two output channels in place, batch_range turns
 * event time bounds into sample indices, and transport_info translates the host's transport.
 * DenormalGuard brackets the work through float_mode and set_float_mode, which act on the calling
 * thread's control register, so it must begin and end on the same thread.
 */
#include "velloquine_clap/processor.hpp"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#define VELLOQUINE_FLOAT_MODE_SSE 1
#elif defined(__aarch64__)
#define VELLOQUINE_FLOAT_MODE_ARM64 1
#else
#error "no floating-point mode control for this processor"
#endif

namespace velloquine_clap::processor {

namespace {

// Lowered to at most the frame count; computed in 64 bits so an inclusive bound at the
// largest time cannot wrap.
std::uint32_t lowered(std::uint64_t v, std::uint32_t frame_count) {
    return v > frame_count ? frame_count : static_cast<std::uint32_t>(v);
}

#if VELLOQUINE_FLOAT_MODE_SSE
constexpr std::uint64_t FLUSH_TO_ZERO = 1u << 15;
constexpr std::uint64_t DENORMALS_ARE_ZERO = 1u << 6;
#else
// AArch64 has one bit for both: FZ flushes denormal inputs and results alike.
constexpr std::uint64_t FLUSH_TO_ZERO = 1u << 24;
constexpr std::uint64_t DENORMALS_ARE_ZERO = 0;
#endif

enum class SampleType { None, F32, F64, Invalid };

// What one side of the pair offers. A side without channels offers nothing either way.
SampleType side_type(const clap_glue::abi::AudioBuffer* side) {
    if (side == nullptr || side->channel_count == 0) return SampleType::None;
    const auto all_present = [side](auto* const* data) {
        if (data == nullptr) return false;
        for (std::uint32_t c = 0; c < side->channel_count; ++c) {
            if (data[c] == nullptr) return false;
        }
        return true;
    };
    // A 32-bit array with a null channel pointer makes the side invalid at once; there is no
    // fall-back to data64.
    if (side->data32 != nullptr) return all_present(side->data32) ? SampleType::F32 : SampleType::Invalid;
    if (side->data64 != nullptr) return all_present(side->data64) ? SampleType::F64 : SampleType::Invalid;
    return SampleType::Invalid;
}

}  // namespace

OutputChannels take_outputs(const clap_glue::abi::Process& process) {
    OutputChannels out;
    if (process.audio_inputs_count == 0 && process.audio_outputs_count == 0) {
        out.no_ports = true;
        return out;
    }
    if ((process.audio_inputs_count > 0 && process.audio_inputs == nullptr) ||
        (process.audio_outputs_count > 0 && process.audio_outputs == nullptr)) {
        out.error = INVALID_BUFFER;
        return out;
    }
    const clap_glue::abi::AudioBuffer* in = process.audio_inputs_count > 0 ? &process.audio_inputs[0] : nullptr;
    const clap_glue::abi::AudioBuffer* outp = process.audio_outputs_count > 0 ? &process.audio_outputs[0] : nullptr;
    const SampleType ti = side_type(in);
    const SampleType to = side_type(outp);
    if (ti == SampleType::Invalid || to == SampleType::Invalid) {
        out.error = INVALID_BUFFER;
        return out;
    }
    // A side without channels goes with either type, so only two sides that both carry samples are
    // compared.
    if (ti != SampleType::None && to != SampleType::None && ti != to) {
        out.error = MIXED_SAMPLE_TYPES;
        return out;
    }
    if (ti == SampleType::F64 || to == SampleType::F64) {
        out.error = EXPECTED_F32;
        return out;
    }
    const std::uint32_t frames = process.frames_count;
    const std::uint32_t in_count = ti == SampleType::None ? 0 : in->channel_count;
    const std::uint32_t out_count = to == SampleType::None ? 0 : outp->channel_count;
    // Runs over the longer side and stops once two outputs are taken. With 1 input and 2 output
    // channels, channel 0 is copied, channel 1 is zeroed and count ends at 2.
    for (std::uint32_t c = 0; (c < in_count || c < out_count) && out.count < out.channels.size(); ++c) {
        if (c >= out_count) continue;  // an input without an output
        float* dst = outp->data32[c];
        if (c < in_count) {
            const float* src = in->data32[c];
            // memmove because the two buffers may overlap without being identical; when they are
            // the same buffer the samples are already in place.
            if (src != dst && frames > 0) std::memmove(dst, src, sizeof(float) * frames);
        } else if (frames > 0) {
            std::memset(dst, 0, sizeof(float) * frames);
        }
        out.channels[out.count++] = std::span<float>(dst, frames);
    }
    return out;
}

SampleRange batch_range(Bound start, Bound end, std::uint32_t frame_count) {
    std::uint64_t s = 0;
    switch (start.kind) {
        case Bound::Kind::Included: s = start.value; break;
        // Excluding a start means beginning one sample later: excluded 99 gives 100. Widening
        // before the addition keeps 2^32 - 1 from wrapping to 0.
        case Bound::Kind::Excluded: s = std::uint64_t{start.value} + 1; break;
        case Bound::Kind::Unbounded: s = 0; break;
    }
    std::uint64_t e = frame_count;
    switch (end.kind) {
        case Bound::Kind::Included: e = std::uint64_t{end.value} + 1; break;
        case Bound::Kind::Excluded: e = end.value; break;
        case Bound::Kind::Unbounded: e = frame_count; break;
    }
    // Start and end are lowered separately: with 256 frames, included 300 and unbounded give [256,
    // 256), an empty range rather than an index past the block.
    return SampleRange{lowered(s, frame_count), lowered(e, frame_count)};
}

velloquine_bridge::engine::TransportInfo transport_info(const clap_glue::abi::TransportEvent* transport) {
    namespace abi = clap_glue::abi;
    velloquine_bridge::engine::TransportInfo info;
    if (transport == nullptr) return info;
    const std::uint32_t flags = transport->flags;
    // Unless all three tests pass, info keeps its default tempo, so NaN, infinity, zero and
    // negative values are not passed on.
    if ((flags & abi::TRANSPORT_HAS_TEMPO) != 0 && std::isfinite(transport->tempo) && transport->tempo > 0.0) {
        info.tempo = transport->tempo;
    }
    if ((flags & abi::TRANSPORT_HAS_BEATS_TIMELINE) != 0) {
        // A count of 2^-31 beats; the scale is a power of two, so only the count rounds.
        info.beats = static_cast<double>(transport->song_pos_beats) / static_cast<double>(abi::BEATTIME_FACTOR);
    }
    // Both parts are taken or neither, so a host's numerator is never combined with a default
    // denominator.
    if ((flags & abi::TRANSPORT_HAS_TIME_SIGNATURE) != 0 && transport->tsig_num != 0 && transport->tsig_denom != 0) {
        info.numerator = transport->tsig_num;
        info.denominator = transport->tsig_denom;
    }
    info.playing = (flags & abi::TRANSPORT_IS_PLAYING) != 0;
    return info;
}

std::uint64_t float_mode() {
#if VELLOQUINE_FLOAT_MODE_SSE
    return _mm_getcsr();
#else
    std::uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#endif
}

void set_float_mode(std::uint64_t mode) {
#if VELLOQUINE_FLOAT_MODE_SSE
    _mm_setcsr(static_cast<unsigned int>(mode));
#else
    asm volatile("msr fpcr, %0" : : "r"(mode));
#endif
}

DenormalGuard::DenormalGuard() noexcept : saved_(float_mode()) {
    // The flags are added to the saved word, so its other bits, such as the rounding mode, stay as
    // the caller had them.
    set_float_mode(saved_ | FLUSH_TO_ZERO | DENORMALS_ARE_ZERO);
}

// Writes back the whole saved word rather than clearing the two flags, so a flag the caller had
// already set stays set.
DenormalGuard::~DenormalGuard() { set_float_mode(saved_); }

}  // namespace velloquine_clap::processor
