/*
 * Reads and writes the line-based preset text and converts between presets and plain value arrays.
 * Preset::parse splits the input into lines and passes ids and values through read_u32 and
 * read_value; Preset::to_text writes the same keys with value_text, so its output can be parsed
 * again. values_for and capture connect a preset to a parameter table, matching by id and not by
 * position. Parsing stores product and version without judging them, so an import needs a separate
 * call to AppVersion::accepts. No state is kept between calls.
 */
#include "velloquine_model/preset.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "base/error.hpp"
#include "base/quote.hpp"
#include "velloquine_model/text.hpp"

namespace velloquine_model::preset {

namespace {

// Begins with "#", so parse skips it like any remark; nothing checks that it is there.
constexpr std::string_view HEADER = "# velloquine preset";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string line_prefix(std::size_t line) { return "line " + std::to_string(line) + ": "; }

// An unsigned 32-bit decimal: an optional leading "+", then digits only.
std::optional<std::uint32_t> read_u32(std::string_view s) {
    // Only one sign is dropped, so "+7" and "007" both read as 7, while "++7", "-7" and a lone "+"
    // give nothing.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps n within 32 bits before the next multiplication, so the
        // 64-bit sum can't wrap however long the text is. "4294967295" passes and "4294967296"
        // fails on its last digit.
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

// The decimal order of magnitude of a validated unsigned number text (digits, optional point,
// optional exponent), saturated; decides whether an out-of-range read overflowed or underflowed.
std::int64_t order_of(std::string_view s) {
    // The cap leaves the exponent far below the 64-bit limit even after one more multiplication by
    // ten.
    constexpr std::int64_t LIMIT = 1'000'000'000;
    std::int64_t order = 0;
    bool found = false;
    std::int64_t whole_digits_after = 0;
    std::size_t i = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        if (found) {
            ++whole_digits_after;
        } else if (s[i] != '0') {
            found = true;
        }
    }
    // Digits after the first nonzero one give the order: "1234" has three, so its order is 3, and
    // leading zeros don't count.
    if (found) order = whole_digits_after;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::int64_t position = 0;
        for (; i < s.size() && is_digit(s[i]); ++i) {
            ++position;
            if (!found && s[i] != '0') {
                found = true;
                // The first nonzero digit after the point sets a negative order: in "0.004" it is
                // the third decimal, giving -3. Once found is set, later digits change nothing.
                order = -position;
            }
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        std::int64_t exponent = 0;
        // Subtracting '0' without a digit test relies on valid_number having accepted the text,
        // which leaves only digits here. "0.004e50" ends at -3 + 50 = 47.
        for (; i < s.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (s[i] - '0'), LIMIT);
        order += negative ? -exponent : exponent;
    }
    return order;
}

// Digits with an optional point (at least one digit), then an optional exponent.
bool valid_number(std::string_view s) {
    // Digits on both sides of the point share one count, so "5." and ".5" are valid but "." is
    // not.
    std::size_t i = 0;
    std::size_t digits = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && is_digit(s[i]); ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        for (; i < s.size() && is_digit(s[i]); ++i) ++exponent_digits;
        // An "e" must be followed by at least one digit, so "1e" and "1e+" are refused.
        if (exponent_digits == 0) return false;
    }
    // Anything left over makes the text invalid, which is how "0x10" and "1 2" are turned away.
    return i == s.size();
}

// One line of the text, without its line ending.
struct Line {
    std::string_view raw;
    std::size_t number;
};

}  // namespace

// Rearranges the digits of the scientific form and does no arithmetic on them, so no precision is
// lost on the way. The special values return first because they have no exponent to split off.
std::string value_text(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0.0f ? "-inf" : "inf";
    // The shortest digits that read back as this f32 come from the scientific form
    // ("-d.ddde+XX"); they are then laid out in plain notation, padded with zeros.
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    base::error::check(ec == std::errc{}, "value text buffer too small");
    const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = sci.find('e');
    base::error::check(e != std::string_view::npos, "scientific form has an exponent");
    std::string digits;
    bool negative = false;
    for (const char c : sci.substr(0, e)) {
        // The sign is taken from the text, not from a comparison with zero, so negative zero comes
        // out as "-0".
        if (c == '-') negative = true;
        if (c >= '0' && c <= '9') digits += c;
    }
    int exponent = 0;
    const std::string_view exp_text = sci.substr(e + 1);
    // from_chars accepts a leading minus but not a plus, so the plus of "e+03" has to be stepped
    // over.
    const char* exp_first = exp_text.data() + (exp_text.front() == '+' ? 1 : 0);
    const auto [exp_end, exp_ec] = std::from_chars(exp_first, exp_text.data() + exp_text.size(), exponent);
    base::error::check(exp_ec == std::errc{} && exp_end == exp_text.data() + exp_text.size(), "scientific exponent");
    // Digits before the point: the first digit stands for 10^exponent.
    const int whole = exponent + 1;
    const int count = static_cast<int>(digits.size());
    std::string out = negative ? "-" : "";
    // The value is below 1. For 0.004 the form is "4e-03", so whole is -2 and two zeros go between
    // "0." and "4".
    if (whole <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-whole), '0');
        out += digits;
    } else if (whole >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(whole - count), '0');
    } else {
        // The point falls inside the digits: 12.5 has digits "125" and whole 2, giving "12" and
        // "5".
        out += std::string_view(digits).substr(0, static_cast<std::size_t>(whole));
        out += '.';
        out += std::string_view(digits).substr(static_cast<std::size_t>(whole));
    }
    return out;
}

// Takes the sign off first and applies it last, because from_chars does not accept a leading plus.
// As a result "-0" keeps its sign, and "+-1" fails since the second sign is no digit.
std::optional<float> read_value(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (text::equal_ascii_nocase(s, "inf") || text::equal_ascii_nocase(s, "infinity")) {
        return negative ? -INFINITY : INFINITY;
    }
    if (text::equal_ascii_nocase(s, "nan")) return std::numeric_limits<float>::quiet_NaN();
    // from_chars alone would also stop early at trailing text or take forms such as "nan(x)"; this
    // test limits it to plain decimals.
    if (!valid_number(s)) return std::nullopt;
    float value = 0.0f;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow with the same code and leaves value untouched,
        // so the order of magnitude decides: "1e40" becomes infinity and "1e-60" becomes zero.
        value = order_of(s) > 0 ? INFINITY : 0.0f;
    } else if (ec != std::errc{} || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string one_line(std::string_view s) {
    std::string out;
    std::size_t from = 0;
    // The comparison includes the end so that the piece after the last break is handled too; from
    // then moves past the end and the loop stops.
    while (from <= s.size()) {
        std::size_t to = s.find_first_of("\r\n", from);
        if (to == std::string_view::npos) to = s.size();
        // A CR LF pair yields an empty piece between its two characters, which is dropped, so
        // "a\r\nb" gives "a b" with one blank.
        const std::string_view piece = text::trim(s.substr(from, to - from));
        if (!piece.empty()) {
            if (!out.empty()) out += ' ';
            out += piece;
        }
        from = to + 1;
    }
    return out;
}

// Stops at the first bad line and returns only the error, never a partly filled preset. A repeated
// text key replaces the earlier text, whereas repeated parameter ids are all appended in reading
// order.
base::result::Result<Preset> Preset::parse(std::string_view input) {
    Preset preset;
    bool named = false;
    std::size_t from = 0;
    // Text after the last line feed counts as a line even when empty. Empty input therefore passes
    // through once and ends at the missing-name error.
    for (std::size_t number = 1; from <= input.size(); ++number) {
        std::size_t to = input.find('\n', from);
        const bool has_feed = to != std::string_view::npos;
        if (!has_feed) to = input.size();
        std::string_view raw = input.substr(from, to - from);
        if (has_feed && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        from = to + 1;

        // Keys and numbers are read from the part before "#", so the remarks to_text puts after
        // values are ignored. A line whose only "=" stands after a "#" has no key and is refused.
        const std::string_view content = text::trim(raw.substr(0, raw.find('#')));
        if (content.empty()) continue;
        const std::size_t eq = content.find('=');
        if (eq == std::string_view::npos) {
            return base::result::failure(line_prefix(number) + "expected `key = value`, found " +
                                         base::quote::curly(content));
        }
        const std::string_view key = text::trim(content.substr(0, eq));
        const std::string_view value = text::trim(content.substr(eq + 1));
        // Text values come from the whole line, so a "#" inside a name or comment is kept.
        const std::string_view raw_value = text::trim(raw.substr(raw.find('=') + 1));

        std::optional<std::string>* field = nullptr;
        // Uses the text before any "#", so a remark may follow the number. The line itself is
        // optional; a different number or unreadable text stops the parse.
        if (key == "format") {
            const auto format = read_u32(value);
            if (!format || *format != PRESET_FORMAT) {
                return base::result::failure(line_prefix(number) + "preset format " + base::quote::curly(value) +
                                             " is not supported (this build reads format " +
                                             std::to_string(PRESET_FORMAT) + ")");
            }
            continue;
        } else if (key == "name") {
            preset.name = std::string(raw_value);
            // An empty name is accepted; only the absence of a name line is an error at the end.
            named = true;
            continue;
        } else if (key == "product") {
            field = &preset.product;
        } else if (key == "version") {
            field = &preset.version;
        } else if (key == "category") {
            field = &preset.category;
        } else if (key == "author") {
            field = &preset.author;
        } else if (key == "comment") {
            field = &preset.comment;
        } else if (key.size() > 1 && key[0] == 'p' && read_u32(key.substr(1))) {
            const auto parsed = read_value(value);
            if (!parsed)
                return base::result::failure(line_prefix(number) + base::quote::curly(value) + " is not a number");
            preset.values.push_back({*read_u32(key.substr(1)), *parsed});
            continue;
        } else {
            return base::result::failure(
                line_prefix(number) + "unknown key " + base::quote::curly(key) +
                " (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` or `p<id>`)");
        }
        *field = std::string(raw_value);
    }
    if (!named) return base::result::failure("no `name = ...` line");
    return preset;
}

// Emits the entries in stored order, repeated ids included. Texts pass through one_line because a
// line break inside one would start a new line that parse reads as a key.
std::string Preset::to_text(const Preset& preset, std::span<const param::ParamSpec> specs) {
    std::string out;
    const auto line = [&](std::string_view key, std::string_view value) {
        out += key;
        out += " = ";
        out += value;
        out += '\n';
    };
    const auto optional_line = [&](std::string_view key, const std::optional<std::string>& value) {
        if (!value) return;
        // A text that is blank after flattening is left out, so it comes back from parse as
        // absent, not as empty.
        const std::string text = one_line(*value);
        if (!text.empty()) line(key, text);
    };

    out += HEADER;
    out += '\n';
    line("format", std::to_string(PRESET_FORMAT));
    optional_line("product", preset.product);
    optional_line("version", preset.version);
    // Written even when empty, because parse refuses a text without a name line.
    line("name", one_line(preset.name));
    optional_line("category", preset.category);
    optional_line("author", preset.author);
    optional_line("comment", preset.comment);
    for (const auto& entry : preset.values) {
        out += 'p';
        out += std::to_string(entry.id);
        out += " = ";
        out += value_text(entry.value);
        // The first spec with the id supplies the remark. An entry whose id is not in the table is
        // still written, just without one.
        for (const auto& spec : specs) {
            if (spec.id != entry.id) continue;
            out += "  # ";
            out += spec.name;
            if (spec.kind.discrete()) {
                out += ": ";
                out += spec.format(entry.value);
            }
            break;
        }
        out += '\n';
    }
    return out;
}

// Entries with ids outside the table are ignored, and the result has exactly one value for each
// spec.
std::vector<float> Preset::values_for(const Preset& preset, std::span<const param::ParamSpec> specs) {
    std::vector<float> out;
    out.reserve(specs.size());
    for (const auto& spec : specs) {
        float value = spec.default_value;
        for (const auto& entry : preset.values) {
            if (entry.id != spec.id) continue;
            // A NaN loads the default, as it does from a saved state.
            if (!std::isnan(entry.value)) value = spec.clamp(entry.value);
            // The search ends at the first matching entry even if it was NaN, so a later duplicate
            // is not used in its place.
            break;
        }
        out.push_back(value);
    }
    return out;
}

Preset Preset::capture(std::string_view name, std::span<const param::ParamSpec> specs, std::span<const float> values) {
    // Values are paired with specs by index, so there must be at least as many; extra ones are
    // ignored. They are stored unclamped, since values_for clamps when loading.
    base::error::check(values.size() >= specs.size(), "fewer values than parameter specs");
    Preset preset;
    preset.name = std::string(name);
    preset.values.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) preset.values.push_back({specs[i].id, values[i]});
    return preset;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> major_minor(std::string_view input) {
    const std::string_view s = text::trim(input);
    std::uint64_t numbers[3] = {};
    std::size_t from = 0;
    for (std::size_t piece = 0; piece < 3; ++piece) {
        // After the last piece from is one past the end, so "1.2" fails here when the third number
        // is wanted.
        if (from > s.size()) return std::nullopt;
        std::size_t to = s.find_first_of(".+-", from);
        if (to == std::string_view::npos) to = s.size();
        const std::string_view digits = s.substr(from, to - from);
        if (digits.empty()) return std::nullopt;
        std::uint64_t n = 0;
        for (char c : digits) {
            if (!is_digit(c)) return std::nullopt;
            const auto d = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, so n * 10 + d can't wrap past the 64-bit maximum.
            if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
            n = n * 10 + d;
        }
        numbers[piece] = n;
        from = to + 1;
    }
    // The third number must be readable but is not returned. Text after it is ignored, so
    // "1.2.3-beta" gives 1 and 2.
    return std::pair{numbers[0], numbers[1]};
}

std::optional<std::string> AppVersion::accepts(const std::optional<std::string>& product,
                                               const std::optional<std::string>& version) const {
    // A preset that names no product passes this test.
    if (product) {
        const std::string_view given = text::trim(*product);
        if (!text::equal_ascii_nocase(given, name)) {
            return "it is a " + std::string(given) + " preset, not " + name;
        }
    }
    // A missing version is judged as 0.1.0, so only a product at 0.1.x takes such a preset.
    const std::string given_version = version ? std::string(text::trim(*version)) : std::string("0.1.0");
    const auto theirs = major_minor(given_version);
    if (!theirs) return "its version \u201C" + given_version + "\u201D isn't major.minor.patch";
    const auto ours = major_minor(this->version);
    // Only major and minor have to agree: 1.4.0 accepts 1.4.9 but refuses 1.5.0 and 1.3.9.
    if (ours && *ours == *theirs) return std::nullopt;
    const auto [major, minor] = ours.value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
    return "it was made by " + name + " " + given_version + "; this is " + this->version + ", which reads " +
           std::to_string(major) + "." + std::to_string(minor) + ".x";
}

}  // namespace velloquine_model::preset
