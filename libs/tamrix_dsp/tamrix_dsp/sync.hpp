#pragma once
// Tempo divisions shared by the LFOs, the delay and the editor's synced knobs. A division
// parameter holds an index into SUBDIVISIONS.

#include <array>
#include <cstddef>
#include <string_view>

namespace tamrix_dsp::sync {

struct Subdivision {
    std::string_view name;
    float beats;  // length in quarter-note beats
};

inline constexpr std::size_t SUBDIVISION_COUNT = 18;
inline constexpr std::size_t LAST_SUBDIVISION = SUBDIVISION_COUNT - 1;

// Each straight division is followed by its dotted form (1.5 times as long) and its
// triplet form (2/3 as long), longest straight division first.
inline constexpr std::array<Subdivision, SUBDIVISION_COUNT> SUBDIVISIONS{{
    {"1/1", 4.f},
    {"1/1.", 6.f},
    {"1/1T", 2.6666667f},
    {"1/2", 2.f},
    {"1/2.", 3.f},
    {"1/2T", 1.3333334f},
    {"1/4", 1.f},
    {"1/4.", 1.5f},
    {"1/4T", 0.6666667f},
    {"1/8", 0.5f},
    {"1/8.", 0.75f},
    {"1/8T", 0.33333334f},
    {"1/16", 0.25f},
    {"1/16.", 0.375f},
    {"1/16T", 0.16666667f},
    {"1/32", 0.125f},
    {"1/32.", 0.1875f},
    {"1/32T", 0.083333336f},
}};

// The names alone, in table order: the labels of a division parameter.
inline constexpr std::array<std::string_view, SUBDIVISION_COUNT> SUBDIVISION_NAMES = [] {
    std::array<std::string_view, SUBDIVISION_COUNT> names{};
    for (std::size_t i = 0; i < SUBDIVISION_COUNT; ++i) names[i] = SUBDIVISIONS[i].name;
    return names;
}();

// The division at an index; every user of a division parameter clamps to the last entry,
// so an index past the table reads as the shortest division.
const Subdivision& subdivision(std::size_t index);

}  // namespace tamrix_dsp::sync
