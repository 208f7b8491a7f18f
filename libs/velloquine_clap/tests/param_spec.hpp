#pragma once
// Parameter rows for the shell's tests: a plain continuous parameter, linear over its range.

#include <cstdint>
#include <string_view>

#include "velloquine_model/param.hpp"

namespace velloquine_clap_testing {

inline velloquine_model::param::ParamSpec spec(std::string_view name, std::uint32_t id, float min, float max,
                                               float default_value = 0.0f) {
    velloquine_model::param::ParamSpec s;
    s.name = name;
    s.id = id;
    s.min = min;
    s.max = max;
    s.default_value = default_value;
    return s;
}

}  // namespace velloquine_clap_testing
