#include "tamrix_dsp/cpu.hpp"

#include <atomic>

namespace tamrix_dsp::cpu {

namespace {

bool detect_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Set once at load; until then (zero-initialised) both read as the baseline, which every
// processor runs.
const bool AVX2 = detect_avx2();

// Written by `choose` (tests, benchmarks) and read by the audio thread; only the value
// matters, nothing else is published through it.
std::atomic<Path> chosen{AVX2 ? Path::Avx2 : Path::Baseline};

}  // namespace

bool has_avx2() { return AVX2; }

Path path() { return chosen.load(std::memory_order_relaxed); }

bool choose(Path p) {
    if (p == Path::Avx2 && !AVX2) return false;
    chosen.store(p, std::memory_order_relaxed);
    return true;
}

}  // namespace tamrix_dsp::cpu
