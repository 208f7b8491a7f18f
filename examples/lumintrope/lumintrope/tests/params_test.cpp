/*
 * Holds the product's parameter table against the engine's, then tests the conversions that depend
 * on it. The two tables are separate, and a row's index is its id in both, so each field is
 * compared row by row. After that come the mapping between values and normalised positions, and
 * the defaults' way through the model and the preset text.
 */
#include "lumintrope/params.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lumintrope_engine/params.hpp"
#include "velloquine_model/model.hpp"
#include "velloquine_model/preset.hpp"

namespace {

using lumintrope::PARAMS;
using lumintrope_engine::params::EngineSpec;
using lumintrope_engine::params::Param;
using velloquine_model::param::ParamCurve;
using velloquine_model::param::ParamKind;
using velloquine_model::param::ParamSpec;
using velloquine_model::preset::Preset;
namespace engine = lumintrope_engine::params;

// Comparing bits is stricter than comparing floats: 0 and -0 differ here, and a NaN equals itself.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(Params, AgreesWithTheEngineRowByRow) {
    const auto defaults = engine::default_values();
    for (std::uint32_t id = 0; id < lumintrope::PARAM_COUNT; ++id) {
        SCOPED_TRACE(id);
        const ParamSpec& spec = PARAMS[id];
        const auto param = Param::at(id);
        ASSERT_TRUE(param.has_value());
        const EngineSpec& e = param->spec();

        EXPECT_EQ(spec.id, id);
        EXPECT_EQ(spec.name, engine::PARAM_ROWS[id].name());
        EXPECT_EQ(bits(spec.default_value), bits(defaults[id]));
        EXPECT_EQ(spec.unit, e.unit);
        EXPECT_EQ(bits(spec.min), bits(e.min));
        EXPECT_EQ(bits(spec.max), bits(e.max));
        EXPECT_EQ(bits(spec.mid), bits(e.mid));
        // The engine keeps this flag as a number, and only 1 counts as automatable.
        EXPECT_EQ(spec.automatable, e.automatable == 1);
        EXPECT_EQ(spec.decimals, e.decimals);
        EXPECT_FALSE(spec.display.has_value());

        switch (e.kind) {
            case engine::Kind::Continuous: EXPECT_EQ(spec.kind.tag, ParamKind::Tag::Continuous); break;
            case engine::Kind::Stepped: EXPECT_EQ(spec.kind.tag, ParamKind::Tag::Stepped); break;
            case engine::Kind::Toggle:
                EXPECT_EQ(spec.kind.tag, ParamKind::Tag::Toggle);
                EXPECT_EQ(spec.labels()[0], "Off");
                EXPECT_EQ(spec.labels()[1], "On");
                break;
        }
        // Toggles are left out because their Off and On labels were checked above as fixed text,
        // not against the engine's list.
        if (e.kind != engine::Kind::Toggle) {
            ASSERT_EQ(spec.labels().size(), e.labels.size());
            for (std::size_t i = 0; i < e.labels.size(); ++i) EXPECT_EQ(spec.labels()[i], e.labels[i]);
        }
        // Whatever is neither Bipolar nor Skewed is expected to be Linear, so a new engine curve
        // would need its own branch here.
        const ParamCurve curve = e.curve == engine::ValueCurve::Bipolar  ? ParamCurve::Bipolar
                                 : e.curve == engine::ValueCurve::Skewed ? ParamCurve::Skewed
                                                                         : ParamCurve::Linear;
        EXPECT_EQ(spec.curve, curve);
    }
}

TEST(Params, EveryRowMapsPositionsBothWays) {
    std::mt19937 rng(7);
    for (const ParamSpec& s : PARAMS) {
        SCOPED_TRACE(std::string(s.name));
        if (s.kind.discrete()) {
            // Discrete parameters step by 1 from their minimum, and each step must come back
            // exactly, with no tolerance.
            for (float v = s.min; v <= s.max; v += 1.0f) ASSERT_EQ(s.denormalize(s.normalize(v)), v);
            continue;
        }
        // The tolerance grows with the range: a parameter from 0 to 20 may miss by 0.00008.
        const float tolerance = 4e-6f * (s.max - s.min);
        std::uniform_real_distribution<float> any(s.min, s.max);
        for (int i = 0; i <= 600; ++i) {
            // The first 201 values are evenly spaced and include both ends, and the remaining 400
            // are random from a fixed seed.
            const float v = i <= 200 ? s.min + (s.max - s.min) * static_cast<float>(i) / 200.0f : any(rng);
            ASSERT_LE(std::fabs(s.denormalize(s.normalize(v)) - v), tolerance) << v;
        }
    }
    // The attack knob's own figures.
    EXPECT_EQ(PARAMS[0].normalize(0.1f), 0.5f);
    EXPECT_EQ(PARAMS[0].denormalize(0.5f), 0.1f);
    EXPECT_EQ(PARAMS[0].format(0.6f), "0.600 s");
}

TEST(Params, DefaultsSurviveTheModelAndAPresetRoundTrip) {
    const velloquine_model::model::Model model(PARAMS);
    const auto defaults = engine::default_values();
    ASSERT_EQ(model.values.size(), defaults.size());
    for (std::size_t i = 0; i < defaults.size(); ++i) EXPECT_EQ(bits(model.values[i]), bits(defaults[i])) << i;

    const Preset captured = Preset::capture("Init", PARAMS, model.values);
    const std::string text = Preset::to_text(captured, PARAMS);
    // A line holds p and the id, the value, then a comment with the name, and for a labelled
    // parameter also the label of its current step.
    EXPECT_NE(text.find("p4 = 0  # Amp Shape: Lin\n"), std::string::npos);
    EXPECT_NE(text.find("p0 = 0.01  # Amp Attack\n"), std::string::npos);
    auto back = Preset::parse(text);
    ASSERT_TRUE(back.ok()) << back.message();
    const std::vector<float> loaded = Preset::values_for(back.value(), PARAMS);
    // Equal bits mean that the text keeps enough digits to restore each float exactly, not just
    // nearly.
    for (std::size_t i = 0; i < defaults.size(); ++i) EXPECT_EQ(bits(loaded[i]), bits(defaults[i])) << i;
}

}  // namespace
