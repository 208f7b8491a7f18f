#include "velloquine_clap/processor.hpp"

#include <cmath>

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

}  // namespace

SampleRange batch_range(Bound start, Bound end, std::uint32_t frame_count) {
    std::uint64_t s = 0;
    switch (start.kind) {
        case Bound::Kind::Included: s = start.value; break;
        case Bound::Kind::Excluded: s = std::uint64_t{start.value} + 1; break;
        case Bound::Kind::Unbounded: s = 0; break;
    }
    std::uint64_t e = frame_count;
    switch (end.kind) {
        case Bound::Kind::Included: e = std::uint64_t{end.value} + 1; break;
        case Bound::Kind::Excluded: e = end.value; break;
        case Bound::Kind::Unbounded: e = frame_count; break;
    }
    return SampleRange{lowered(s, frame_count), lowered(e, frame_count)};
}

velloquine_bridge::engine::TransportInfo transport_info(const clap_glue::abi::TransportEvent* transport) {
    namespace abi = clap_glue::abi;
    velloquine_bridge::engine::TransportInfo info;
    if (transport == nullptr) return info;
    const std::uint32_t flags = transport->flags;
    if ((flags & abi::TRANSPORT_HAS_TEMPO) != 0 && std::isfinite(transport->tempo) && transport->tempo > 0.0) {
        info.tempo = transport->tempo;
    }
    if ((flags & abi::TRANSPORT_HAS_BEATS_TIMELINE) != 0) {
        // A count of 2^-31 beats; the scale is a power of two, so only the count rounds.
        info.beats = static_cast<double>(transport->song_pos_beats) / static_cast<double>(abi::BEATTIME_FACTOR);
    }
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
    set_float_mode(saved_ | FLUSH_TO_ZERO | DENORMALS_ARE_ZERO);
}

DenormalGuard::~DenormalGuard() { set_float_mode(saved_); }

}  // namespace velloquine_clap::processor
