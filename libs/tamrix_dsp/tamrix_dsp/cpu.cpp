#include "tamrix_dsp/cpu.hpp"

#include <atomic>

namespace tamrix_dsp::cpu {

namespace {

struct Features {
    bool avx2 = false;
    bool avx512 = false;  // only counted with AVX2, which its forms build on
};

// The runtime's checks cover the operating system's saving of the wider registers too.
Features detect() {
#if TAMRIX_DSP_X86
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    return {avx2, avx2 && __builtin_cpu_supports("avx512f")};
#else
    return {};
#endif
}

// Set once at load; until then (zero-initialised) both read as the baseline, which every
// processor runs.
const Features FEATURES = detect();
const bool AVX2 = FEATURES.avx2;
const bool AVX512 = FEATURES.avx512;

// Written by `choose` and `choose_avx512` (tests, benchmarks) and read by the audio
// thread; only the values matter, nothing else is published through them.
std::atomic<Path> chosen{AVX2 ? Path::Avx2 : Path::Baseline};
std::atomic<bool> wide{AVX512};

}  // namespace

bool has_avx2() { return AVX2; }

Path path() { return chosen.load(std::memory_order_relaxed); }

bool choose(Path p) {
    if (p == Path::Avx2 && !AVX2) return false;
    chosen.store(p, std::memory_order_relaxed);
    return true;
}

bool has_avx512() { return AVX512; }

bool avx512() { return wide.load(std::memory_order_relaxed) && path() == Path::Avx2; }

bool choose_avx512(bool on) {
    if (on && !AVX512) return false;
    wide.store(on, std::memory_order_relaxed);
    return true;
}

ChoiceGuard::ChoiceGuard()
    : path_(chosen.load(std::memory_order_relaxed)), wide_(wide.load(std::memory_order_relaxed)) {}

// Both were accepted once, so neither can be refused now.
ChoiceGuard::~ChoiceGuard() {
    chosen.store(path_, std::memory_order_relaxed);
    wide.store(wide_, std::memory_order_relaxed);
}

}  // namespace tamrix_dsp::cpu
