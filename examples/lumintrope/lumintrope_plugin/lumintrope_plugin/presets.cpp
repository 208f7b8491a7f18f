/*
 * Turns the designed sounds into the factory preset texts. For each row of `PRESET_ROWS`,
 * `preset_lines` starts from the parameter defaults, lays the settings from `sounds::settings_for`
 * over them and rounds the values, and `preset_text` writes the result under the row's descriptive
 * texts. `factory_presets` does this for the whole table on first use and keeps both the texts and
 * the records that refer to them. The row's name is the key that joins a row to its design, so the
 * two spellings must match exactly.
 */
#include "lumintrope_plugin/presets.hpp"

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_plugin/sounds.hpp"

namespace lumintrope_plugin::presets {

// The array's size is fixed by `PRESET_COUNT`. A row too many fails to compile, but a row too few
// still compiles and leaves null pointers at the end, which `preset_text` cannot append, so change
// the count together with the rows.
const std::array<PresetRow, PRESET_COUNT> PRESET_ROWS{{
    {"Bass", "Cellar Door",
     "A soft square with a sub sine, opened a little by velocity through the mod envelope. Two lanes, barely "
     "detuned."},
    {"Bass", "Gristle",
     "A narrow pulse widening and narrowing on LFO 1, synced to eighths, through drive. Hold a note and let it "
     "chew."},
    {"Bass", "Iron Lung",
     "A falling saw that dulls to a triangle as the envelope closes, driven hard. The high-pass keeps the bottom "
     "tight."},
    {"Bass", "Knuckle",
     "A three-step staircase that smooths into a ramp as the note dies: a knocking attack, a round tail."},
    {"Bass", "Low Hum",
     "A triangle whose points wander slowly and widely, with a little drift: a bass that never quite repeats. "
     "Poly, for held lines."},
    {"Bass", "Pocket Sub",
     "A sine with a quiet triangle an octave up to carry it on small speakers. Dry, short release."},
    {"Bass", "Rubber Floor",
     "A rounded square that plucks bright and closes fast, a sine an octave down beneath it. Solo, legato."},
    {"Bass", "Tar Ribbon",
     "Three detuned lanes of rounded saw spread along the morph, through a little drive. Thick and slow to "
     "speak."},
    {"Init", "Init", "The init patch, generated from the engine's table."},
    {"Keys", "Brass Tack",
     "The mod envelope opens a dull curve to a bright one over the first fifth of a second, as a brass section "
     "speaks. Three lanes."},
    {"Keys", "Felt Mallet",
     "Bright at the strike, a sine by the time it rings out, with a faint tine two octaves up. Exponential "
     "envelopes."},
    {"Keys", "Night Piano",
     "A triangle rounding to a sine as it decays, velocity-sensitive, long release into a small room."},
    {"Keys", "Sprocket",
     "A stepped curve plucked bright and smoothed in a tenth of a second: a hard little pluck with an "
     "eighth-note echo."},
    {"Keys", "Toy Organ", "Squares an octave apart, keyed on and off like stops, with a quick shallow warble."},
    {"Lead", "Copper Wire",
     "A saw that bends at the strike and settles rounder. Solo, legato slides; vibrato arrives after half a "
     "second, and the wheel adds more."},
    {"Lead", "Glass Whistle",
     "Close to a sine, with a faint partial two octaves up. Vibrato fades in late. For slow, singing lines."},
    {"Lead", "Moth Wing",
     "Triangle to sine with fast, shallow walks: a flutter in the timbre rather than the pitch. Through the "
     "phaser."},
    {"Lead", "Sprung",
     "A pitch blip of an octave at each strike, and a morph that snaps from spiky to round. Poly, for stabs and "
     "hooks."},
    {"Lead", "Squarehead",
     "A square whose duty swings on each lane's LFO 1, driven through the dynamics' saturation. Solo."},
    {"Lead", "Twin Engine",
     "Two saws seven cents apart, each a pair of lanes, brightening as the mod envelope rises. A big unison "
     "lead, solo and legato."},
    {"Pad", "Amber Glass",
     "Stepped and smooth segments in one curve: the steps give it glint, the weight walks shimmer it. Four "
     "lanes, gently detuned."},
    {"Pad", "Frost Choir",
     "Six points shaped into a pair of humps, the second moving between curves like a vowel. Five lanes spread "
     "across the morph make a section of it."},
    {"Pad", "Long Exposure",
     "Four seconds in, eight out, into a long hall. The morph follows LFO 2 locked to the bar, one sweep every "
     "two."},
    {"Pad", "Paper Lantern",
     "Triangle to soft square, its points wandering slowly on their walks so no two chords glow alike. A slow "
     "phaser turns behind it."},
    {"Pad", "Slow Tide",
     "A sine swelling into a rounded saw and back on LFO 2, four lanes spread along the morph so each sits at a "
     "different brightness. Hold chords; the tide turns every fourteen seconds."},
    {"Pad", "Undertow",
     "Dark and slow: an octave down, rounded curves, eight lanes tightly detuned with drift pulling each its own "
     "way."},
    {"Pad", "Velvet Rope",
     "Two oscillators a fifth apart, each lane's LFO 1 running free so the morph breathes out of step across the "
     "stack. Ping-pong delay keeps it moving."},
    {"Pad", "Weathervane",
     "The mod envelope opens the morph over three seconds, dull triangle to bright stepped saw, across six "
     "detuned lanes panned wide. Let each chord bloom before changing."},
    {"Texture", "Clockwork",
     "LFO 2's sample-and-hold, synced to sixteenths, throws the morph between two stepped curves: a rhythm in "
     "the timbre. Delay on the dotted eighth."},
    {"Texture", "Ghost Engine",
     "Six points walking very slowly, a morph on a ninety-second cycle, drift beneath: a drone to leave "
     "running."},
    {"Texture", "Mercury",
     "Smooth curves whose weights walk hard and fast: the shape pours from side to side. Six lanes spread across "
     "the morph."},
    {"Texture", "Signal Lost",
     "A stepped square falling on a slow saw LFO, drift pulling the lanes apart by a quarter-tone. Into a long, "
     "dark hall."},
    {"Texture", "Static Garden",
     "Six stepped points walking fast and far: the timbre crackles and reseeds itself. Four lanes, each its own "
     "walk."},
    {"Texture", "Tin Rain",
     "Each lane's LFO 1 is sample-and-hold at its own pace, flicking its morph about. With a high partial two "
     "octaves up and the phaser."},
}};

// Writes the header lines, then one line per value in the order given, such as `p12 = 0.35  #
// Name`. The row's texts go in as they stand, without escaping, so a line break inside a comment
// would start a new line of the preset.
std::string preset_text(const PresetRow& row, std::span<const ParamLine> values) {
    std::string text;
    text += "# velloquine preset\n";
    text += "format = 1\n";
    text += std::string("name = ") + row.name + "\n";
    text += std::string("category = ") + row.category + "\n";
    text += "author = " + std::string(AUTHOR) + "\n";
    text += std::string("comment = ") + row.comment + "\n";
    for (const ParamLine& line : values) {
        text += 'p';
        text += std::to_string(line.id);
        text += " = ";
        text += value_text(line.value);
        text += "  # ";
        text += line.name;
        text += '\n';
    }
    return text;
}

// The table is filled once, in the initialiser of a static, so the returned span stays valid for
// the rest of the program and callers copy it before changing values.
std::span<const ParamLine> default_lines() {
    static const std::array<ParamLine, lumintrope::PARAMS.size()> lines = [] {
        std::array<ParamLine, lumintrope::PARAMS.size()> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto& spec = lumintrope::PARAMS[i];
            out[i] = ParamLine{spec.id, spec.name, spec.default_value};
        }
        return out;
    }();
    return lines;
}

// Scales by ten for each decimal, rounds to a whole number and scales back: with two decimals,
// 0.347 becomes 34.7, then 35, then 0.35. With no decimals the scale stays 1 and the result is a
// whole number.
float rounded_for_row(const velloquine_model::param::ParamSpec& spec, float value) {
    // Tested before rounding, so the designed number itself must lie in the range, both ends
    // included. A NaN fails too, as it compares false with either end.
    base::error::check(value >= spec.min && value <= spec.max, "designed value outside its row");
    float scale = 1.f;
    for (std::uint8_t d = 0; d < spec.decimals; ++d) scale *= 10.f;
    return base::numeric::round(value * scale) / scale;
}

std::vector<ParamLine> preset_lines(std::string_view name) {
    const auto defaults = default_lines();
    std::vector<ParamLine> lines(defaults.begin(), defaults.end());
    if (name == "Init") return lines;  // the defaults exactly, unrounded ramp levels included
    // The id doubles as the index into `PARAMS` here and into `lines` below, so the table must
    // keep its ids equal to its positions.
    for (ParamLine& line : lines) line.value = rounded_for_row(lumintrope::PARAMS[line.id], line.value);
    // Settings are applied in list order, so a later one for the same parameter replaces an
    // earlier one. A name without a design gives an empty list, and the rounded defaults remain.
    for (const sounds::Setting& s : sounds::settings_for(name)) {
        base::error::check(s.id < lines.size(), "designed setting past the table");
        lines[s.id].value = rounded_for_row(lumintrope::PARAMS[s.id], s.value);
    }
    return lines;
}

const std::array<FactoryPreset, PRESET_COUNT>& factory_presets() {
    // Texts and records are built together, once; the records point into the texts.
    static const auto* table = [] {
        // Both arrays are static because the records refer to the characters of the texts; locals
        // would be gone when the lambda returns. The static `table` around them makes a second
        // thread wait until the first has filled them.
        static std::array<std::string, PRESET_COUNT> texts;
        static std::array<FactoryPreset, PRESET_COUNT> records;
        for (std::size_t i = 0; i < PRESET_COUNT; ++i) {
            texts[i] = preset_text(PRESET_ROWS[i], preset_lines(PRESET_ROWS[i].name));
            // Made after its text is in place, since assigning to the string later could move the
            // characters the record refers to.
            records[i] = FactoryPreset{PRESET_ROWS[i].category, PRESET_ROWS[i].name, texts[i]};
        }
        return &records;
    }();
    return *table;
}

}  // namespace lumintrope_plugin::presets
