#include "tamrix_dsp/cpu.hpp"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

namespace {

namespace cpu = tamrix_dsp::cpu;
using cpu::Path;

// The 512-bit switch as it was set; avx512() shows it only while the AVX2 path runs.
bool wide_switch() {
    const Path was = cpu::path();
    if (!cpu::choose(Path::Avx2)) return false;  // without AVX2 the switch cannot be on
    const bool on = cpu::avx512();
    cpu::choose(was);
    return on;
}

// From every choice this processor allows, a guard puts back the path and the switch it
// found, whatever was chosen under it and whether its scope ends or is left by an
// exception; a switch set on the baseline path, where it does nothing, comes back set.
TEST(ChoiceGuard, PutsBackThePathAndTheSwitchItFound) {
    const cpu::ChoiceGuard outer;
    const std::pair<Path, bool> choices[] = {
        {Path::Baseline, false}, {Path::Baseline, true}, {Path::Avx2, false}, {Path::Avx2, true}};
    for (const auto& [path, wide] : choices) {
        if (!cpu::choose(path) || !cpu::choose_avx512(wide)) {
            std::printf("this processor has no %s: that choice is not tested here\n", wide ? "AVX-512" : "AVX2");
            continue;
        }
        for (const auto& [other_path, other_wide] : choices) {
            for (const bool thrown : {false, true}) {
                try {
                    const cpu::ChoiceGuard keep;
                    cpu::choose(other_path);
                    cpu::choose_avx512(other_wide);
                    if (thrown) throw std::runtime_error("left early");
                } catch (const std::runtime_error&) {}
                EXPECT_EQ(cpu::path(), path) << "from " << static_cast<int>(path) << " " << wide;
                EXPECT_EQ(wide_switch(), wide) << "from " << static_cast<int>(path) << " " << wide;
            }
        }
    }
}

}  // namespace
