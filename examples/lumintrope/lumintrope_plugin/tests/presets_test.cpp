#include "lumintrope_plugin/presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lumintrope/params.hpp"
#include "velloquine_model/preset.hpp"

namespace lumintrope_plugin::presets {
namespace {

using lumintrope::PARAMS;
using velloquine_model::preset::Preset;

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream s{std::string(text)};
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

TEST(FactoryPresetsTest, ThirtyFourRecordsOrderedByCategoryThenName) {
    const auto& table = factory_presets();
    ASSERT_EQ(table.size(), 34u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        names.insert(table[i].name);
        if (i == 0) continue;
        EXPECT_LT(std::make_pair(table[i - 1].category, table[i - 1].name),
                  std::make_pair(table[i].category, table[i].name))
            << table[i].name;
    }
    EXPECT_EQ(names.size(), 34u);
}

// Every text reads back through the preset reader with its record's category and name,
// the fixed author, its comment, no product or version, and one value per parameter in
// id order, each line carrying the parameter's name as its remark.
TEST(FactoryPresetsTest, EveryTextReadsBackAsItsRecord) {
    for (std::size_t i = 0; i < PRESET_COUNT; ++i) {
        const FactoryPreset& p = factory_presets()[i];
        SCOPED_TRACE(p.name);
        const auto parsed = Preset::parse(p.text);
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        const Preset& preset = parsed.value();
        EXPECT_EQ(preset.name, p.name);
        EXPECT_EQ(preset.category, std::string(p.category));
        EXPECT_EQ(preset.author, std::string("Tamrix Labs"));
        EXPECT_EQ(preset.comment, std::string(PRESET_ROWS[i].comment));
        EXPECT_FALSE(preset.product.has_value());
        EXPECT_FALSE(preset.version.has_value());
        ASSERT_EQ(preset.values.size(), PARAMS.size());
        for (std::uint32_t id = 0; id < PARAMS.size(); ++id) EXPECT_EQ(preset.values[id].id, id);

        const auto lines = lines_of(p.text);
        ASSERT_EQ(lines.size(), 6u + PARAMS.size());
        EXPECT_EQ(lines[0], "# velloquine preset");
        EXPECT_EQ(lines[1], "format = 1");
        for (std::uint32_t id = 0; id < PARAMS.size(); ++id) {
            const std::string& l = lines[6 + id];
            const std::string remark = "  # " + std::string(PARAMS[id].name);
            ASSERT_GE(l.size(), remark.size());
            EXPECT_EQ(l.substr(l.size() - remark.size()), remark) << l;
        }
    }
}

TEST(FactoryPresetsTest, InitHoldsEveryDefaultBitForBit) {
    const FactoryPreset* init = nullptr;
    for (const auto& p : factory_presets()) {
        if (p.name == "Init") init = &p;
    }
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->category, "Init");
    const auto parsed = Preset::parse(init->text);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    // The raw entries, before any clamping, are the defaults...
    for (std::uint32_t id = 0; id < PARAMS.size(); ++id) {
        EXPECT_EQ(bits(parsed.value().values[id].value), bits(PARAMS[id].default_value)) << "p" << id;
    }
    // ...and so is what a load of the preset gives.
    const auto values = Preset::values_for(parsed.value(), PARAMS);
    ASSERT_EQ(values.size(), PARAMS.size());
    for (std::uint32_t id = 0; id < PARAMS.size(); ++id) {
        EXPECT_EQ(bits(values[id]), bits(PARAMS[id].default_value)) << "p" << id;
    }
}

TEST(ValueTextTest, ShortestPlainDecimalsAndTheSpecialWords) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, "1"},     {0.004f, "0.004"},    {0.25f, "0.25"},           {-0.0f, "-0"},
        {0.0f, "0"},     {1e-7f, "0.0000001"}, {16777216.0f, "16777216"}, {-2.5f, "-2.5"},
        {0.1f, "0.1"},   {INFINITY, "inf"},    {-INFINITY, "-inf"},       {NAN, "NaN"},
        {-NAN, "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_text(c.value), c.text);
    }
    // Extremes fit in plain notation and read back exactly.
    for (float v : {3.4028235e38f, 1.4e-45f, -1.17549435e-38f}) {
        const std::string t = value_text(v);
        EXPECT_EQ(t.find('e'), std::string::npos) << t;
        EXPECT_EQ(bits(std::strtof(t.c_str(), nullptr)), bits(v)) << t;
    }
}

}  // namespace
}  // namespace lumintrope_plugin::presets
