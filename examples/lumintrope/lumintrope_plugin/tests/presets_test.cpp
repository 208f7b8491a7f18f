#include "lumintrope_plugin/presets.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/wav.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_plugin/audition.hpp"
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
        EXPECT_EQ(lines[2], "name = " + std::string(PRESET_ROWS[i].name));
        EXPECT_EQ(lines[3], "category = " + std::string(PRESET_ROWS[i].category));
        EXPECT_EQ(lines[4], "author = Tamrix Labs");
        EXPECT_EQ(lines[5], "comment = " + std::string(PRESET_ROWS[i].comment));
        for (std::uint32_t id = 0; id < PARAMS.size(); ++id) {
            const std::string& l = lines[6 + id];
            const std::string head = "p" + std::to_string(id) + " = " + value_text(preset.values[id].value);
            EXPECT_EQ(l, head + "  # " + std::string(PARAMS[id].name));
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

TEST(FactoryPresetsTest, CategoriesHoldTheirShareOfSounds) {
    std::map<std::string_view, int> counts;
    for (const auto& p : factory_presets()) ++counts[p.category];
    const std::map<std::string_view, int> expected{{"Bass", 8}, {"Init", 1}, {"Keys", 5},
                                                   {"Lead", 6}, {"Pad", 8},  {"Texture", 6}};
    EXPECT_EQ(counts, expected);
}

// The reader clamps silently, so a value outside its row would load as something other
// than its text says; and a designed value is never finer than its row shows ("Init" keeps
// the table's defaults, some of which are finer).
TEST(FactoryPresetsTest, EveryValueIsInRangeRoundedForItsRowAndTheLimiterIsOff) {
    constexpr std::uint32_t LIMITER = 62;
    for (const auto& p : factory_presets()) {
        SCOPED_TRACE(p.name);
        const auto parsed = Preset::parse(p.text);
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        for (const auto& v : parsed.value().values) {
            const auto& spec = PARAMS[v.id];
            ASSERT_TRUE(std::isfinite(v.value)) << spec.name;
            EXPECT_GE(v.value, spec.min) << spec.name;
            EXPECT_LE(v.value, spec.max) << spec.name;
            if (p.name == "Init") continue;
            const std::string text = value_text(v.value);
            const auto point = text.find('.');
            const std::size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
            EXPECT_LE(decimals, spec.decimals) << spec.name << " = " << text;
        }
        EXPECT_EQ(parsed.value().values[LIMITER].value, 0.0f);
    }
}

TEST(FactoryPresetsTest, NoTwoPresetsHoldTheSameValues) {
    std::vector<std::vector<float>> all;
    for (const auto& p : factory_presets()) {
        const auto parsed = Preset::parse(p.text);
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        all.push_back(Preset::values_for(parsed.value(), PARAMS));
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_NE(all[i], all[j]) << factory_presets()[i].name << " and " << factory_presets()[j].name;
        }
    }
}

// Where a comment says a note opens or closes, one held note must move that way: the
// brightness of its last moments against its first (a sign slip in a morph envelope
// would turn a pluck into a swell).
TEST(FactoryPresetsTest, HeldNotesMoveTheirBrightnessTheWayTheCommentsSay) {
    namespace audition = lumintrope_plugin::audition;
    struct Case {
        const char* name;
        std::uint8_t key;
        double seconds;
        double late_over_early;  // at most this when below 1 (darkens), at least it when above
    };
    const Case cases[] = {
        {"Iron Lung", 36, 1.5, 0.5},   {"Rubber Floor", 48, 1.0, 0.8}, {"Felt Mallet", 60, 1.2, 0.8},
        {"Night Piano", 60, 1.5, 0.8}, {"Copper Wire", 72, 1.0, 0.85}, {"Sprung", 72, 0.6, 0.8},
        {"Brass Tack", 60, 0.8, 1.2},  {"Twin Engine", 72, 1.2, 1.5},  {"Weathervane", 60, 3.2, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FactoryPreset* preset = nullptr;
        for (const auto& p : factory_presets()) {
            if (p.name == c.name) preset = &p;
        }
        ASSERT_NE(preset, nullptr);
        const auto parsed = Preset::parse(preset->text);
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        const auto values = Preset::values_for(parsed.value(), PARAMS);
        const audition::Phrase phrase{{audition::Note{0.0, c.key, 0.8f, c.seconds}}, c.seconds};
        const auto s = audition::summarize(audition::render(values, phrase, 48000.f), phrase);
        ASSERT_GT(s.early_centroid_hz, 0.0);
        const double ratio = s.late_centroid_hz / s.early_centroid_hz;
        if (c.late_over_early < 1.0)
            EXPECT_LE(ratio, c.late_over_early);
        else
            EXPECT_GE(ratio, c.late_over_early);
    }
}

// `lumintrope-host --preset NAME` hands the plug-in the preset as a saved state before the
// first block: the state the plug-in then saves holds exactly the preset's values, and
// what it plays is what the engine plays with those values.
TEST(HostPresetTest, TheHostLoadsAFactoryPresetThroughTheSavedState) {
    namespace fs = std::filesystem;
    namespace audition = lumintrope_plugin::audition;
    const fs::path dir = fs::path(::testing::TempDir()) / ("lumintrope-host-preset-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* name : {"Pocket Sub", "Twin Engine"}) {
        SCOPED_TRACE(name);
        const FactoryPreset* preset = nullptr;
        for (const auto& p : factory_presets()) {
            if (p.name == name) preset = &p;
        }
        ASSERT_NE(preset, nullptr);
        const auto parsed = Preset::parse(preset->text);
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        const auto values = Preset::values_for(parsed.value(), PARAMS);

        const fs::path state = dir / "state.bin";
        const fs::path wav = dir / "take.wav";
        const std::string cmd = std::string("'") + LUMINTROPE_HOST_EXE + "' '" + LUMINTROPE_CLAP_PATH + "' --preset '" +
                                name + "' --note 0:48:0.9:0.6 --seconds 1 --render '" + wav.string() +
                                "' --save-state '" + state.string() + "' 2>/dev/null";
        std::string out;
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buf[512];
        while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
        ASSERT_EQ(pclose(pipe), 0) << out;

        std::ifstream in(state, std::ios::binary);
        const std::string blob{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GE(blob.size(), 12 + 8 * PARAMS.size());
        auto u32_at = [&](std::size_t at) {
            std::uint32_t v;
            std::memcpy(&v, blob.data() + at, 4);
            return v;
        };
        EXPECT_EQ(blob.substr(0, 4), "VLQN");
        ASSERT_EQ(u32_at(8), PARAMS.size());
        for (std::uint32_t i = 0; i < PARAMS.size(); ++i) {
            EXPECT_EQ(u32_at(12 + 8 * i), i);
            EXPECT_EQ(u32_at(16 + 8 * i), bits(values[i])) << PARAMS[i].name;
        }

        const audition::Phrase phrase{{audition::Note{0.0, 48, 0.9f, 0.6}}, 1.0};
        const auto take = audition::render(values, phrase, 48000.f);
        const std::string expected =
            "peak_dbfs=" + base::wav::format_dbfs(base::wav::peak_dbfs(take.left, take.right)) +
            " rms_dbfs=" + base::wav::format_dbfs(base::wav::rms_dbfs(take.left, take.right));
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    }
    fs::remove_all(dir);
}

TEST(RoundedForRowTest, RoundsToTheShownDecimalsAndRefusesValuesOutsideTheRow) {
    struct Case {
        std::uint32_t id;
        float value;
        float expected;
    };
    const Case cases[] = {
        {2, 0.355f, 0.36f},     // Amp Sustain, two decimals
        {0, 0.0126f, 0.013f},   // Amp Attack, three decimals
        {26, 2.6f, 3.0f},       // Width, stepped
        {62, 0.4f, 0.0f},       // Limiter, toggle
        {61, -12.34f, -12.3f},  // Volume, one decimal
        {12, -1.505f, -1.51f},  // Mod Env Pitch, half away from zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rounded_for_row(PARAMS[c.id], c.value), c.expected) << c.id;
    }
    EXPECT_THROW(rounded_for_row(PARAMS[2], 1.01f), base::error::ProgramError);
    EXPECT_THROW(rounded_for_row(PARAMS[0], 0.0f), base::error::ProgramError);
    EXPECT_THROW(rounded_for_row(PARAMS[61], NAN), base::error::ProgramError);
}

// Every preset played over a brief phrase of its category, through the effects: it must
// be finite, leave headroom, speak at once, and sit near the others in level.
TEST(FactoryPresetsTest, EveryPresetPlaysItsPhraseAtASensibleLevel) {
    namespace audition = lumintrope_plugin::audition;
    constexpr float RATE = 48000.f;
    std::vector<double> rms;
    for (const auto& p : factory_presets()) {
        SCOPED_TRACE(p.name);
        const auto parsed = Preset::parse(p.text);
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        const auto values = Preset::values_for(parsed.value(), PARAMS);
        const auto phrase = audition::phrase_for(p.category, values, audition::Length::Brief);
        const auto s = audition::summarize(audition::render(values, phrase, RATE), phrase);
        EXPECT_TRUE(s.finite);
        EXPECT_LE(s.peak_dbfs, -1.0);
        EXPECT_GE(s.first_100_s, 0.0);
        EXPECT_LE(s.first_100_s, 0.1);
        rms.push_back(s.rms_dbfs);
    }
    std::vector<double> sorted = rms;
    std::sort(sorted.begin(), sorted.end());
    const double median = 0.5 * (sorted[(sorted.size() - 1) / 2] + sorted[sorted.size() / 2]);
    for (std::size_t i = 0; i < rms.size(); ++i) {
        EXPECT_NEAR(rms[i], median, 12.0) << factory_presets()[i].name;
    }
}

TEST(ValueTextTest, ShortestPlainDecimalsAndTheSpecialWords) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, "1"},   {0.004f, "0.004"},    {0.25f, "0.25"},           {-0.0f, "-0"},
        {0.0f, "0"},   {1e-7f, "0.0000001"}, {16777216.0f, "16777216"}, {-2.5f, "-2.5"},
        {0.1f, "0.1"}, {INFINITY, "inf"},    {-INFINITY, "-inf"},       {NAN, "NaN"},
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
