#pragma once
// A small parameter table for the value-model tests: one row of each kind, then plain rows.

#include <array>
#include <string_view>

#include "velloquine_model/param.hpp"

namespace model_fixture {

using velloquine_model::param::ParamCurve;
using velloquine_model::param::ParamSpec;

inline constexpr std::array<std::string_view, 5> SHAPES{"Sine", "Tri", "Saw", "Square", "Noise"};

inline ParamSpec plain(std::uint32_t id, float min, float max, float def) {
    ParamSpec s;
    s.name = "Plain";
    s.min = min;
    s.max = max;
    s.default_value = def;
    s.id = id;
    s.decimals = 2;
    return s;
}

// 0 level (0..1, default 0.5), 1 shape (5 steps, default 2), 2 switch (toggle), 3 pan (-1..1),
// 4 attack (skewed), 5 steps whose default lies beyond the range, 6 and 7 plain rows.
inline const std::array<ParamSpec, 8> TABLE = [] {
    std::array<ParamSpec, 8> t{
        plain(0, 0, 1, 0.5f),
        ParamSpec::stepped("Shape", SHAPES, 2, 1),
        ParamSpec::toggle("Switch", 0, 2),
        plain(3, -1, 1, 0),
        plain(4, 0.001f, 10, 0.01f),
        ParamSpec::stepped("Clipped", SHAPES, 7, 5),
        plain(6, 0, 100, 10),
        plain(7, 0, 100, 20),
    };
    t[4].curve = ParamCurve::Skewed;
    t[4].mid = 0.1f;
    return t;
}();

}  // namespace model_fixture
