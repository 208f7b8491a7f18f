/*
 * Checks the preset text format and the rules for applying a preset. Number tests cover value_text
 * and read_value, which have to agree bit for bit on every value except NaN, where only being NaN
 * counts. Parse tests cover accepted syntax and exact error messages, and the writer tests send
 * presets through Preset::to_text and back through Preset::parse. The remaining tests use the
 * fixture's TABLE to turn entries into parameter values or capture them, and decide from product
 * and version whether a preset is accepted.
 */
#include "velloquine_model/preset.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "model_fixture.hpp"

namespace {

using model_fixture::TABLE;
using velloquine_model::preset::AppVersion;
using velloquine_model::preset::major_minor;
using velloquine_model::preset::one_line;
using velloquine_model::preset::Preset;
using velloquine_model::preset::PresetValue;
using velloquine_model::preset::read_value;
using velloquine_model::preset::value_text;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Exposes the bit pattern so that comparisons can tell -0 from +0.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Reports a parse failure with the text and message, then returns an empty Preset so the calling
// test can go on. A failed parse may therefore be followed by further failures that are only its
// consequence.
Preset parsed(std::string_view text) {
    auto result = Preset::parse(text);
    EXPECT_TRUE(result.ok()) << text << "\n" << (result.ok() ? "" : result.message());
    return result.ok() ? std::move(result).value() : Preset{};
}

// Returns a marker that matches none of the expected messages when the text parses, so a text
// wrongly accepted shows up as an ordinary mismatch.
std::string error_of(std::string_view text) {
    const auto result = Preset::parse(text);
    return result.ok() ? std::string("(parsed)") : result.message();
}

TEST(PresetNumbers, WriterUsesTheShortestPlainDecimal) {
    struct Case {
        float value;
        const char* text;
    };
    // Floats near 123456792 are 8 apart, so "123456790" already reads back as that value and the
    // final 2 is not needed. For the same reason the smallest subnormal needs a single digit.
    // Exponents are not used, so zeros fill the places up to or after the decimal point. NaN is
    // written without its sign or payload.
    const Case cases[] = {
        {1.0f, "1"},
        {0.004f, "0.004"},
        {0.25f, "0.25"},
        {-0.0f, "-0"},
        {0.1f, "0.1"},
        {1e-7f, "0.0000001"},
        {16777215.0f, "16777215"},
        {3.4028235e38f, "340282350000000000000000000000000000000"},
        {123456792.0f, "123456790"},
        {-1.5e-5f, "-0.000015"},
        {1e10f, "10000000000"},
        {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
        {INF, "inf"},
        {-INF, "-inf"},
        {NaN, "NaN"},
        {-NaN, "NaN"},
        {std::bit_cast<float>(0x7FA00001u), "NaN"},  // a signalling payload
    };
    for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.text) << c.text;
}

TEST(PresetNumbers, ReaderTable) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // The whole text must be a number, unlike the typed input of a parameter, where a unit may
    // follow. Values too large become infinity and values too small become zero, both keeping
    // their sign, so "-1e-999" gives -0. Hexadecimal forms, a bare exponent and cut-off words are
    // refused.
    const Case cases[] = {
        {"1", 1.0f},
        {"-0", -0.0f},
        {"+2.5", 2.5f},
        {"1e3", 1000.0f},
        {"1E-3", 0.001f},
        {"2.5e+1", 25.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"inf", INF},
        {"-Infinity", -INF},
        {"+INF", INF},
        {"1e999", INF},
        {"-1e999", -INF},
        {"1e-999", 0.0f},
        {"-1e-999", -0.0f},
        {"0.0000000000000000000000000000000000000000000000000000000001", 0.0f},
        {"99999999999999999999999999999999999999999999999999", INF},
        {"1e-45", std::numeric_limits<float>::denorm_min()},
        {"0x10", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"--1", std::nullopt},
        {"1 2", std::nullopt},
        {"1.2.3", std::nullopt},
        {"infinit", std::nullopt},
        {"nan(1)", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = read_value(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (got) {
            // With == the rows expecting -0 would also pass for +0.
            EXPECT_EQ(bits(*got), bits(*c.value)) << '"' << c.text << "\" gave " << *got;
        }
    }
    // NaN has many bit patterns, so these texts are checked only for being NaN, apart from the
    // table.
    for (const char* nan : {"NaN", "nan", "-nAn", "+NAN"}) {
        const auto got = read_value(nan);
        ASSERT_TRUE(got.has_value()) << nan;
        EXPECT_TRUE(std::isnan(*got)) << nan;
    }
}

// The significant digits of a plain decimal text: leading zeros and, for a whole number,
// trailing zeros do not count.
int significant_digits(const std::string& text) {
    // Collects the digits alone, dropping the sign and the point. "0.0012" becomes "00012", whose
    // first and last nonzero digits leave 2; "10200" leaves 3.
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    const auto first = digits.find_first_not_of('0');
    // Zero, written "0" or "-0", has no nonzero digit but still needs one digit.
    if (first == std::string::npos) return 1;
    const auto last = digits.find_last_not_of('0');
    return static_cast<int>(last - first + 1);
}

// Whether some decimal of `digits` significant digits reads back as v: the nearest one at
// that precision and its neighbours one unit in the last digit either side.
bool shorter_text_reads_back(float v, int digits) {
    // The %e format prints one digit before the point, so a precision of digits - 1 gives the
    // requested number of significant digits.
    char nearest[64];
    std::snprintf(nearest, sizeof nearest, "%.*e", digits - 1, static_cast<double>(v));
    // Reads the rounded text back, so the steps below start from the decimal and not from v
    // itself.
    const double mantissa = std::strtod(nearest, nullptr);
    int exponent = 0;
    // Relies on the text containing an 'e', which %e writes for finite values only. The caller
    // deals with NaN and infinity before it gets here.
    std::sscanf(std::strchr(nearest, 'e') + 1, "%d", &exponent);
    // The worth of one unit in the last digit: for 1.23e5 with three digits, 10^(5 - 2) = 1000.
    const double unit = std::pow(10.0, exponent - (digits - 1));
    // The nearest decimal alone is not enough. At a power of two the floats below are packed twice
    // as densely as those above, so the nearest decimal may miss v on the narrow side while a
    // farther one on the wide side still reads back as v.
    for (int step = -1; step <= 1; ++step) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", digits - 1, mantissa + step * unit);
        const auto back = read_value(text);
        if (back && bits(*back) == bits(v)) return true;
    }
    return false;
}

TEST(PresetNumbers, EveryWrittenValueIsTheShortestThatReadsBackBitForBit) {
    std::mt19937 rng(99);
    // Draws from all 32-bit patterns instead of a range of values, which spreads the samples over
    // every exponent and brings in subnormals, infinities and NaNs.
    std::uniform_int_distribution<std::uint32_t> any;
    for (int i = 0; i < 200000; ++i) {
        const float v = std::bit_cast<float>(any(rng));
        const std::string text = value_text(v);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        const auto back = read_value(text);
        ASSERT_TRUE(back.has_value()) << text;
        // NaN and infinity have no digits to count, and a NaN's payload does not survive the text,
        // so the bitwise and length checks are skipped for both.
        if (std::isnan(v) || std::isinf(v)) {
            ASSERT_EQ(std::isnan(*back), std::isnan(v)) << text;
            continue;
        }
        ASSERT_EQ(bits(*back), bits(v)) << text;
        const int digits = significant_digits(text);
        // Trying one digit fewer covers all shorter lengths, because a shorter decimal padded with
        // zeros is also a decimal of that length. A single digit cannot be shortened.
        if (digits > 1) {
            ASSERT_FALSE(shorter_text_reads_back(v, digits - 1)) << text;
        }
    }
}

TEST(PresetParse, ReadsKeysValuesAndComments) {
    // A '#' after a parameter value starts a remark, but in name and comment it belongs to the
    // text. Both entries for p3 are kept in file order, whereas a repeated category replaces the
    // earlier one. An id may carry a plus sign, a line may end in \r\n, and the last one needs no
    // newline.
    const Preset p = parsed(
        "name = Pad # 2\n"
        "  # a remark\n"
        "\n"
        "format = +1\n"
        "p3 = 0.5   # Pan\n"
        "p+7=1e1\r\n"
        "p3 = -0.25\n"
        "category = Pad\n"
        "comment =   Warm  # and # wide  \n"
        "category = Keys\n"
        "\tauthor\t=\u00A0Someone\u3000\n"
        "version = 0.1.7");
    EXPECT_EQ(p.name, "Pad # 2");
    ASSERT_EQ(p.values.size(), 3u);
    EXPECT_EQ(p.values[0].id, 3u);
    EXPECT_EQ(p.values[0].value, 0.5f);
    EXPECT_EQ(p.values[1].id, 7u);
    EXPECT_EQ(p.values[1].value, 10.0f);
    // The second p3 line, kept as an entry of its own; which of the two counts is decided later by
    // values_for.
    EXPECT_EQ(p.values[2].value, -0.25f);
    EXPECT_EQ(p.category, "Keys");
    EXPECT_EQ(p.comment, "Warm  # and # wide");
    EXPECT_EQ(p.author, "Someone");
    EXPECT_EQ(p.version, "0.1.7");
    // A key that does not appear leaves its field absent, which differs from holding an empty
    // string.
    EXPECT_FALSE(p.product.has_value());

    const Preset only_name = parsed("name = Solo");
    EXPECT_EQ(only_name.name, "Solo");
    EXPECT_TRUE(only_name.values.empty());
    EXPECT_FALSE(only_name.version.has_value());
    // The name line has to be present, but its value may be empty. The opening remark may say
    // anything.
    EXPECT_EQ(parsed("# something else entirely\r\nname =\r\n").name, "");
}

TEST(PresetParse, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"# velloquine preset\nformat = 2\nname = X",
         "line 2: preset format \u201C2\u201D is not supported (this build reads format 1)"},
        {"format = 1.0\nname = X", "line 1: preset format \u201C1.0\u201D is not supported (this build reads format 1)"},
        {"format = 4294967297\nname = X",
         "line 1: preset format \u201C4294967297\u201D is not supported (this build reads format 1)"},
        {"#\n\n#\n\n\n\n\nname = X\np12 = abc\n", "line 9: \u201Cabc\u201D is not a number"},
        {"name = X\np12 = 0x10", "line 2: \u201C0x10\u201D is not a number"},
        {"name = X\np12 =", "line 2: \u201C\u201D is not a number"},
        {"p = 1",
         "line 1: unknown key \u201Cp\u201D (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` "
         "or `p<id>`)"},
        {"px = 1",
         "line 1: unknown key \u201Cpx\u201D (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` "
         "or `p<id>`)"},
        {"P3 = 1",
         "line 1: unknown key \u201CP3\u201D (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` "
         "or `p<id>`)"},
        {"p4294967296 = 1",
         "line 1: unknown key \u201Cp4294967296\u201D (expected `format`, `product`, `version`, `name`, `category`, `author`, "
         "`comment` or `p<id>`)"},
        {"\r\n= 5",
         "line 2: unknown key \u201C\u201D (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` "
         "or `p<id>`)"},
        {"Name = X",
         "line 1: unknown key \u201CName\u201D (expected `format`, `product`, `version`, `name`, `category`, `author`, "
         "`comment` or `p<id>`)"},
        {"name", "line 1: expected `key = value`, found \u201Cname\u201D"},
        {"name = X\n\n  just text  # p1 = 2\n", "line 3: expected `key = value`, found \u201Cjust text\u201D"},
        {"", "no `name = ...` line"},
        {"# velloquine preset\nformat = 1\np1 = 0.5\n", "no `name = ...` line"},
        // Reading stops at the first error.
        {"name\np1 = x", "line 1: expected `key = value`, found \u201Cname\u201D"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// A preset's texts as they should read back: one-line forms, empty optional ones absent.
void expect_read_back(const Preset& original, const Preset& back) {
    EXPECT_EQ(back.name, one_line(original.name));
    // The writer leaves out optional texts that are empty once put on one line, so " \n " or
    // "\r\n" must come back as absent, not as an empty string.
    const auto optional = [](const std::optional<std::string>& t) -> std::optional<std::string> {
        if (!t || one_line(*t).empty()) return std::nullopt;
        return one_line(*t);
    };
    EXPECT_EQ(back.product, optional(original.product));
    EXPECT_EQ(back.version, optional(original.version));
    EXPECT_EQ(back.category, optional(original.category));
    EXPECT_EQ(back.author, optional(original.author));
    EXPECT_EQ(back.comment, optional(original.comment));
    // Protects the indexing below from lists of different lengths. A failed ASSERT returns from
    // this helper only, and the calling test carries on.
    ASSERT_EQ(back.values.size(), original.values.size());
    for (std::size_t i = 0; i < back.values.size(); ++i) {
        EXPECT_EQ(back.values[i].id, original.values[i].id);
        const float want = original.values[i].value;
        // NaN loses its payload in the text, so it is compared by kind and everything else by
        // bits.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(back.values[i].value)) << i;
        } else {
            EXPECT_EQ(bits(back.values[i].value), bits(want)) << i << " " << want;
        }
    }
}

// Supplies the awkward inputs for the round trip: one preset with every field set, one with only
// empty or blank texts, and one whose name spans several lines.
std::vector<Preset> round_trip_presets() {
    std::vector<Preset> out;
    Preset all;
    all.name = "Glass Pad #3";
    all.product = "Lumintrope";
    all.version = "0.1.7";
    all.category = "Pad";
    all.author = "A. Person";
    // Mixes \r\n, a blank line, doubled and trailing spaces. The format has one line per key, so
    // the text must be flattened before it can be written.
    all.comment = "Slow attack.\r\nWide  stereo.\n\n  Use the mod wheel.  ";
    // Ids are out of order and some occur twice, because the writer must neither sort nor merge
    // entries. The last value is a NaN with sign and payload bits set.
    all.values = {{0, NaN},  {3, -0.0f}, {6, INF},  {7, -INF},     {4, 1e-7f}, {6, 16777215.0f},
                  {1, 2.0f}, {2, 1.0f},  {1, 4.0f}, {200, 0.125f}, {5, -3.5f}, {3, std::bit_cast<float>(0xFFC00123u)}};
    out.push_back(all);

    Preset empty_name;
    empty_name.name = "";
    empty_name.product = "";
    empty_name.version = " \n ";
    empty_name.category = "";
    empty_name.author = "\r\n";
    empty_name.comment = "";
    out.push_back(empty_name);

    Preset multi_line_name;
    multi_line_name.name = "  Two\nLines  ";
    // The text holds both characters that have a meaning in the format. The first '=' on the line
    // ends the key, so a second one belongs to the value, and '#' starts no remark in a comment
    // field.
    multi_line_name.comment = "= not a key # not a remark";
    // 4294967295 is the largest id that fits in 32 bits, one below the id refused in the error
    // table.
    multi_line_name.values = {{4294967295u, 0.3f}};
    out.push_back(multi_line_name);
    return out;
}

TEST(PresetText, RoundTripThroughTheWriter) {
    for (const auto& original : round_trip_presets()) {
        const std::string text = Preset::to_text(original, TABLE);
        const Preset back = parsed(text);
        // Attaches the written text to any failure reported in the rest of this pass, including
        // those raised inside the helper.
        SCOPED_TRACE(text);
        expect_read_back(original, back);
        // What the writer made, read and written again, is the same text.
        EXPECT_EQ(Preset::to_text(back, TABLE), text);
    }
}

TEST(PresetText, WritesHeaderFieldsValuesAndRemarks) {
    Preset p;
    p.name = "Bell";
    p.version = "0.1.7";
    p.category = "Keys";
    p.author = "";
    p.comment = "Line one\nline two";
    // Includes a repeated id, a value beyond the last label and an id that gets no remark, all of
    // which must still be written.
    p.values = {{0, 0.75f}, {1, 4.0f}, {2, 1.0f}, {1, 9.0f}, {42, -0.0f}, {3, NaN}};
    // Fixes the exact layout, including the order of keys. The unset product and the empty author
    // get no line. The number is written as stored while the remark shows the label for it, so 4
    // and 9 both read "Noise" but stay different. Entry 42 has no remark.
    EXPECT_EQ(Preset::to_text(p, TABLE),
              "# velloquine preset\n"
              "format = 1\n"
              "version = 0.1.7\n"
              "name = Bell\n"
              "category = Keys\n"
              "comment = Line one line two\n"
              "p0 = 0.75  # Plain\n"
              "p1 = 4  # Shape: Noise\n"
              "p2 = 1  # Switch: On\n"
              "p1 = 9  # Shape: Noise\n"
              "p42 = -0\n"
              "p3 = NaN  # Plain\n");
}

TEST(PresetValues, FirstEntryPerIdClampedOrTheDefault) {
    Preset p;
    p.name = "x";
    p.values = {{3, 0.5f}, {3, -0.5f},  // the first wins
                {0, NaN},  {0, 0.25f},  // a NaN first entry gives the default, not the later entry
                {6, INF},  {7, -INF},   // infinities clamp to the bounds
                {1, 2.6f},              // rounded
                {99, 1.0f}};            // no such id
    // The result follows the order of the table, not of the entries. The first p3 gives 0.5, 2.6
    // is rounded to 3, the infinities become 100 and 0, and id 99 has no effect.
    const std::vector<float> values = Preset::values_for(p, TABLE);
    // Parameter 5 has no entry: its default as stored, even beyond the range.
    EXPECT_EQ(values, (std::vector<float>{0.5f, 3, 0, 0.5f, 0.01f, 7, 100, 0}));
}

TEST(PresetValues, CaptureTakesEverySpecInOrder) {
    // One value more than the table has parameters; the surplus is ignored. Values are taken by
    // position.
    const std::vector<float> current{0.1f, 1, 0, -0.0f, 2, 3, 4, 5, 99};
    const Preset p = Preset::capture("Now", TABLE, current);
    EXPECT_EQ(p.name, "Now");
    ASSERT_EQ(p.values.size(), TABLE.size());
    for (std::size_t i = 0; i < TABLE.size(); ++i) {
        EXPECT_EQ(p.values[i].id, TABLE[i].id);
        // The captured value must be the exact one given, with no clamping or rounding and the
        // sign of -0 intact.
        EXPECT_EQ(bits(p.values[i].value), bits(current[i]));
    }
    // Capture fills in the name and values only; the descriptive fields stay absent.
    EXPECT_FALSE(p.product || p.version || p.category || p.author || p.comment);
    // One value too few is a programming error, since some parameter would have nothing to
    // capture.
    const std::vector<float> short_list(TABLE.size() - 1, 0.0f);
    EXPECT_THROW(Preset::capture("x", TABLE, short_list), base::error::ProgramError);
}

TEST(PresetVersion, MajorMinor) {
    using MM = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    struct Case {
        const char* text;
        MM value;
    };
    // At least three numeric parts are needed, and '.', '+' and '-' all separate them, so "1+2-3"
    // gives 1 and 2. The third part must be a number even though it is not returned, and what
    // follows it is ignored. 18446744073709551615 is the largest 64-bit value; one more is refused
    // instead of wrapping.
    const Case cases[] = {
        {"0.1.7", MM{{0, 1}}},
        {" 1.2.3-beta ", MM{{1, 2}}},
        {"1.2.3.4", MM{{1, 2}}},
        {"1+2-3", MM{{1, 2}}},
        {"18446744073709551615.0.0", MM{{18446744073709551615u, 0}}},
        {"18446744073709551616.0.0", std::nullopt},
        {"1.2", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.", std::nullopt},
        {"", std::nullopt},
        {"v1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(major_minor(c.text), c.value) << c.text;
}

TEST(PresetVersion, AcceptsSameMajorMinorOfTheSameProduct) {
    // The app's own name and version, in that order; presets are judged against them.
    const AppVersion app{"Lumintrope", "0.1.7"};
    using Text = std::optional<std::string>;
    struct Case {
        Text product;
        Text version;
        // The reason shown for refusing a preset; an absent value means it is accepted.
        Text refusal;
    };
    // Only major and minor have to agree, so 0.1.99 is accepted by 0.1.7 although its patch number
    // is higher. The product is compared without regard to case or surrounding spaces, and a
    // missing one is taken as the app's own.
    const Case cases[] = {
        {" LUMINTROPE ", "0.1.3", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},  // read as 0.1.0
        {std::nullopt, " 0.1.99-rc1 ", std::nullopt},
        {std::nullopt, "0.2.0", "it was made by Lumintrope 0.2.0; this is 0.1.7, which reads 0.1.x"},
        {std::nullopt, "1.1.0", "it was made by Lumintrope 1.1.0; this is 0.1.7, which reads 0.1.x"},
        {"Other", "0.1.7", "it is a Other preset, not Lumintrope"},
        {"Lumintropé", "0.1.7", "it is a Lumintropé preset, not Lumintrope"},
        {std::nullopt, "0.1", "its version \u201C0.1\u201D isn't major.minor.patch"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app.accepts(c.product, c.version), c.refusal)
            << c.product.value_or("-") << " " << c.version.value_or("-");
    }
    // An app version that cannot be read counts as 0.0 in the comparison, so a 0.1.0 preset is
    // refused, while the message still shows the text as given.
    const AppVersion broken{"Lumintrope", "dev"};
    EXPECT_EQ(broken.accepts(std::nullopt, "0.1.0"), "it was made by Lumintrope 0.1.0; this is dev, which reads 0.0.x");
}

}  // namespace
