#pragma once
// The instrument's parameter table as the host and the editor see it: one record per
// parameter, host id = position. Built from the engine's rows, so the two cannot drift.

#include <array>
#include <cstddef>

#include "velloquine_model/param.hpp"

namespace lumintrope {

inline constexpr std::size_t PARAM_COUNT = 238;

// Constant-initialised: safe to read from other static initialisers.
extern const std::array<velloquine_model::param::ParamSpec, PARAM_COUNT> PARAMS;

}  // namespace lumintrope
