#include "lumintrope_plugin/presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lumintrope_engine/params.hpp"

namespace lumintrope_plugin::presets {
namespace {

using lumintrope_engine::params::PARAM_COUNT;
using lumintrope_engine::params::PARAM_ROWS;

std::vector<std::string> lines_of(const char* text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

// The p<id> lines of a preset text: id, value text, trailing comment.
struct PLine {
    std::uint32_t id;
    std::string value;
    std::string comment;
};

std::vector<PLine> p_lines(const char* text) {
    std::vector<PLine> out;
    for (const std::string& l : lines_of(text)) {
        if (l.empty() || l[0] != 'p') continue;
        const auto eq = l.find(" = ");
        const auto hash = l.find("  # ");
        EXPECT_NE(eq, std::string::npos) << l;
        EXPECT_NE(hash, std::string::npos) << l;
        if (eq == std::string::npos || hash == std::string::npos) continue;
        out.push_back(PLine{static_cast<std::uint32_t>(std::stoul(l.substr(1, eq - 1))),
                            l.substr(eq + 3, hash - eq - 3), l.substr(hash + 4)});
    }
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
    std::set<std::string> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        names.insert(table[i].name);
        if (i == 0) continue;
        const auto prev = std::make_pair(std::string(table[i - 1].category), std::string(table[i - 1].name));
        const auto here = std::make_pair(std::string(table[i].category), std::string(table[i].name));
        EXPECT_LT(prev, here) << table[i].name;
    }
    EXPECT_EQ(names.size(), 34u);
}

TEST(FactoryPresetsTest, EveryTextHasTheHeaderItsRecordsTextsAndAllParameters) {
    for (std::size_t i = 0; i < PRESET_COUNT; ++i) {
        const FactoryPreset& p = factory_presets()[i];
        SCOPED_TRACE(p.name);
        const auto lines = lines_of(p.text);
        ASSERT_GE(lines.size(), 6u + PARAM_COUNT);
        EXPECT_EQ(lines[0], "# velloquine preset");
        EXPECT_EQ(lines[1], "format = 1");
        EXPECT_EQ(lines[2], std::string("name = ") + p.name);
        EXPECT_EQ(lines[3], std::string("category = ") + p.category);
        EXPECT_EQ(lines[4], "author = Tamrix Labs");
        EXPECT_EQ(lines[5], std::string("comment = ") + PRESET_ROWS[i].comment);
        for (const std::string& l : lines) {
            EXPECT_NE(l.rfind("product", 0), 0u);
            EXPECT_NE(l.rfind("version", 0), 0u);
        }
        const auto values = p_lines(p.text);
        ASSERT_EQ(values.size(), PARAM_COUNT);
        for (std::uint32_t id = 0; id < PARAM_COUNT; ++id) {
            EXPECT_EQ(values[id].id, id);
            EXPECT_EQ(values[id].comment, PARAM_ROWS[id].name());
        }
    }
}

TEST(FactoryPresetsTest, InitHoldsEveryDefaultBitForBit) {
    const FactoryPreset* init = nullptr;
    for (const auto& p : factory_presets()) {
        if (std::strcmp(p.name, "Init") == 0) init = &p;
    }
    ASSERT_NE(init, nullptr);
    EXPECT_STREQ(init->category, "Init");
    const auto values = p_lines(init->text);
    ASSERT_EQ(values.size(), PARAM_COUNT);
    for (std::uint32_t id = 0; id < PARAM_COUNT; ++id) {
        char* end = nullptr;
        const float v = std::strtof(values[id].value.c_str(), &end);
        EXPECT_EQ(*end, '\0') << values[id].value;
        EXPECT_EQ(bits(v), bits(PARAM_ROWS[id].default_value)) << "p" << id << " = " << values[id].value;
    }
}

TEST(ValueTextTest, ShortestPlainDecimalsAndTheSpecialWords) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, "1"},          {0.004f, "0.004"},          {0.25f, "0.25"},   {-0.0f, "-0"},
        {0.0f, "0"},          {1e-7f, "0.0000001"},       {16777216.0f, "16777216"},
        {-2.5f, "-2.5"},      {0.1f, "0.1"},              {INFINITY, "inf"}, {-INFINITY, "-inf"},
        {NAN, "NaN"},         {-NAN, "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_text(c.value), c.text);
    }
    // Extremes fit and read back.
    for (float v : {3.4028235e38f, 1.4e-45f, -1.17549435e-38f}) {
        const std::string t = value_text(v);
        EXPECT_EQ(t.find('e'), std::string::npos) << t;
        EXPECT_EQ(bits(std::strtof(t.c_str(), nullptr)), bits(v)) << t;
    }
}

}  // namespace
}  // namespace lumintrope_plugin::presets
