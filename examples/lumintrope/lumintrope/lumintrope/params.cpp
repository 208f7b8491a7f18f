/*
 * Translates the engine's parameter rows into the model's records at compile time. The loop in
 * build visits the rows by id, and two small mappings convert the engine's kind and curve
 * enumerations into the model's.
 */
#include "lumintrope/params.hpp"

#include <cstdint>

#include "lumintrope_engine/params.hpp"

namespace lumintrope {

namespace {

namespace engine = lumintrope_engine::params;
using velloquine_model::param::ParamCurve;
using velloquine_model::param::ParamKind;
using velloquine_model::param::ParamSpec;

// The loop in build indexes the engine's rows with this count, so a mismatch has to stop
// compilation.
static_assert(PARAM_COUNT == engine::PARAM_COUNT);

constexpr ParamKind kind_of(const engine::EngineSpec& spec) {
    switch (spec.kind) {
        case engine::Kind::Stepped: return ParamKind::stepped(spec.labels);
        case engine::Kind::Toggle: return ParamKind::toggle();  // no row names its own pair
        case engine::Kind::Continuous: break;
    }
    // Continuous arrives here through its break, as would a kind without a case of its own.
    return ParamKind::continuous();
}

constexpr ParamCurve curve_of(engine::ValueCurve curve) {
    switch (curve) {
        case engine::ValueCurve::Bipolar: return ParamCurve::Bipolar;
        case engine::ValueCurve::Skewed: return ParamCurve::Skewed;
        case engine::ValueCurve::Linear: break;
    }
    return ParamCurve::Linear;
}

constexpr std::array<ParamSpec, PARAM_COUNT> build() {
    std::array<ParamSpec, PARAM_COUNT> table{};
    for (std::size_t id = 0; id < PARAM_COUNT; ++id) {
        const engine::ParamRow& row = engine::PARAM_ROWS[id];
        ParamSpec& spec = table[id];
        spec.name = row.name();
        spec.unit = row.spec.unit;
        spec.kind = kind_of(row.spec);
        spec.curve = curve_of(row.spec.curve);
        spec.mid = row.spec.mid;
        spec.min = row.spec.min;
        spec.max = row.spec.max;
        spec.default_value = row.default_value;
        // The id is the row's position, so reordering the engine's rows renumbers the parameters.
        spec.id = static_cast<std::uint32_t>(id);
        spec.automatable = row.spec.automatable != 0;
        spec.decimals = row.spec.decimals;
    }
    return table;
}

}  // namespace

// constinit makes compilation fail if build can no longer run at compile time.
constinit const std::array<ParamSpec, PARAM_COUNT> PARAMS = build();

}  // namespace lumintrope
