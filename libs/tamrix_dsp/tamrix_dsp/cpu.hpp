#pragma once
// Which instruction set the audio kernels run on. Every kernel has a baseline form (SSE2
// on x86-64, plain code on other processors) and, where it pays, an AVX2 form chosen at
// run time on processors that have it. Every form does the same IEEE operations in the
// same order, so the choice never changes a sample; tests switch it to prove that.

#include <cstdint>

// Whether this build holds the x86 kernels (SSE2 intrinsics, the AVX2 and AVX-512 forms):
// only a build for x86-64 does. Elsewhere every kernel takes its plain form, and the path
// is always the baseline. Each x86 kernel, its <immintrin.h> and the choice of it sit
// behind this test.
#if defined(__x86_64__)
#define TAMRIX_DSP_X86 1
#else
#define TAMRIX_DSP_X86 0
#endif

namespace tamrix_dsp::cpu {

enum class Path : std::uint8_t { Baseline = 0, Avx2 = 1 };

// Whether this processor (and the operating system's register saving) supports AVX2.
bool has_avx2();

// The path the kernels take now: AVX2 where available, unless chosen otherwise. Cheap
// enough to read once per kernel call on the audio thread.
Path path();

// Chooses the path for every kernel from now on (tests and benchmarks). AVX2 on a
// processor without it is refused: returns false and nothing changes.
bool choose(Path p);

// Whether this processor (and the operating system's register saving) supports AVX-512F.
bool has_avx512();

// Whether kernels that also have a 512-bit form take it: on the AVX2 path, where the
// processor has AVX-512F, unless switched off. Same results bit for bit either way.
bool avx512();

// Switches the 512-bit forms on or off (tests and benchmarks). On, on a processor
// without AVX-512F, is refused: returns false and nothing changes.
bool choose_avx512(bool on);

// Notes the path and the 512-bit switch as they stand and puts both back when it goes,
// however its scope ends (a test's failed assertion returns early), so that a test which
// switches kernels leaves the next one the choice it found.
class ChoiceGuard {
public:
    ChoiceGuard();
    ~ChoiceGuard();
    ChoiceGuard(const ChoiceGuard&) = delete;
    ChoiceGuard& operator=(const ChoiceGuard&) = delete;

private:
    Path path_;
    bool wide_;  // the switch itself, which avx512() hides while the baseline path runs
};

}  // namespace tamrix_dsp::cpu
