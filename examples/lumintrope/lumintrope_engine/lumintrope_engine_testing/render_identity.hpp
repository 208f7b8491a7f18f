#pragma once
// The engine's output is defined down to the arithmetic, so a faster engine, or the same
// engine on another processor, must render the very same samples. A patch plays one
// short phrase (notes, a steal, bend, wheel, pedal, a parameter change, a tempo change)
// at two sample rates and four host block sizes; a 64-bit hash of every output sample is
// compared with the hash recorded from the engine before any speed work. A mismatch
// prints the hashes now rendered. Each patch runs on the baseline path, on the AVX2 path
// and on the AVX2 path with its 512-bit forms, where the processor has them; every
// processor's baseline gives the recorded hashes (but see Patch::library_maths).

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tamrix_dsp/cpu.hpp"

namespace lumintrope_engine_testing::render_identity {

struct Patch {
    std::string name;
    std::vector<std::pair<std::uint32_t, float>> values;  // over the defaults
    bool sixteen_keys = false;                            // 16 keys held from the start
    // Whether its samples go through the C library's tanhf and log1pf (the dynamics'
    // drive): the last bits of those differ from one processor's maths library to
    // another's (glibc's on arm64 against its x86-64 one), so such a patch gives the
    // recorded hashes on x86-64 only, and is checked there only.
    bool library_maths = false;
};

void PrintTo(const Patch& patch, std::ostream* os);

// The engine's own patches: the initial one, the heaviest the instrument allows at once
// (eight lanes on both oscillators, every lane panned and compiled on its own, every
// effect on, dynamics driven, sixteen keys held), and the same without the drive.
std::vector<Patch> engine_patches();

// The kernels a render runs on: the baseline, AVX2, and AVX2 with the 512-bit forms.
enum class Kernels { Baseline, Avx2, Avx512 };

using Param = std::tuple<Patch, Kernels>;

// Renders the patch on the kernels the parameter names at every rate and block size and
// compares each hash with the recorded one; skips where the processor lacks the kernels.
// Each render leaves the next the kernels it found.
class RenderIdentity : public testing::TestWithParam<Param> {
protected:
    void expect_as_recorded();

private:
    tamrix_dsp::cpu::ChoiceGuard keep_;
};

// "<patch>_<kernels>", the patch's name with every character but letters and digits as '_'.
std::string param_name(const testing::TestParamInfo<Param>& info);

// Every patch on every kernel.
inline auto every_kernel(const std::vector<Patch>& patches) {
    return testing::Combine(testing::ValuesIn(patches),
                            testing::Values(Kernels::Baseline, Kernels::Avx2, Kernels::Avx512));
}

}  // namespace lumintrope_engine_testing::render_identity
