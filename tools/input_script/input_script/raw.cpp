/*
 * Turns the words of one script line into a raw input event: pointer, scroll, key, drop, leave or
 * focus-lost. A line is split by words, and parse hands the pieces to command, which chooses the
 * reading by the first word and takes positions, buttons and modifiers by their place in the line.
 * The helpers below report bad input by throwing Refused, which parse turns into a failed result,
 * so callers see a message and not that exception. No state is kept between lines.
 */
#include "input_script/raw.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "tool_cli/args.hpp"

namespace input_script::raw {

namespace {

using velloquine_core::input::DropFiles;
using velloquine_core::input::DropValues;
using velloquine_core::input::Key;
using velloquine_core::input::Mods;
using velloquine_core::input::PointerButton;
using velloquine_core::input::Position;
namespace ri = velloquine_core::input::raw;
using Words = std::span<const std::string_view>;

// A refused line; caught once in parse and turned into its message.
struct Refused {
    std::string why;
};

std::string quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

// A decimal number, the whole word, with nan and inf read too; none for anything else.
// Read in double and then narrowed, as the editor's scripts have always been read, so
// their positions land on the same floats.
std::optional<float> number(std::string_view word) {
    double value = 0.0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value, std::chars_format::general);
    // The end check refuses a word with a numeric start: "12px" stops at the p and gives none.
    // from_chars takes no leading plus either, so "+5" is none.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    const float narrowed = static_cast<float>(value);
    // A finite number beyond a float's range is no number here.
    if (std::isfinite(value) && !std::isfinite(narrowed)) return std::nullopt;
    return narrowed;
}

float real(std::string_view word, Numbers numbers) {
    const auto value = number(word);
    // nan and inf get through number, so Numbers::Finite has to turn them away here.
    if (!value || (numbers == Numbers::Finite && !std::isfinite(*value))) {
        throw Refused{"not a number: " + quoted(word)};
    }
    return *value;
}

Position at(Words w, std::size_t i, Numbers numbers) { return {real(w[i], numbers), real(w[i + 1], numbers)}; }

std::uint32_t whole(std::string_view word, std::uint32_t max, const char* what) {
    const auto v = tool_cli::args::whole(word);
    // The range is checked before the cast, so the narrowing below cannot change the value;
    // callers rely on max to fit their own type, as with 255 for a button's uint8_t.
    if (!v || *v < 0 || *v > max) throw Refused{std::string("not ") + what + ": " + quoted(word)};
    return static_cast<std::uint32_t>(*v);
}

std::optional<PointerButton> button_named(std::string_view word) {
    using Which = PointerButton::Which;
    if (word == "primary" || word == "left") return PointerButton{Which::Primary, 0};
    if (word == "secondary" || word == "right") return PointerButton{Which::Secondary, 0};
    if (word == "middle") return PointerButton{Which::Middle, 0};
    if (word.starts_with("other") && word.size() > 5) {
        // "other7" gives button 7. A bad number, as in "other300", throws here instead of
        // returning none, so the message names the number; a bare "other" falls through to none.
        return PointerButton{Which::Other, static_cast<std::uint8_t>(whole(word.substr(5), 255, "a button number"))};
    }
    return std::nullopt;
}

PointerButton button(std::string_view word) {
    if (const auto b = button_named(word)) return *b;
    throw Refused{"not a button: " + quoted(word)};
}

// The modifiers one word names, added to `m`; false when it names none.
bool add_mods(std::string_view word, Mods& m) {
    std::string_view rest = word.starts_with('+') ? word.substr(1) : word;
    // Collected in a copy, so a word that fails halfway, like "shift+foo", leaves m as it was.
    Mods out = m;
    while (true) {
        const std::size_t plus = rest.find('+');
        const std::string_view name = rest.substr(0, plus);
        if (name == "shift") {
            out.shift = true;
        } else if (name == "alt") {
            out.alt = true;
        } else if (name == "control" || name == "ctrl") {
            out.control = true;
        } else if (name == "meta") {
            out.meta = true;
        } else {
            // An empty name ends up here too, so "+", "shift+" and "shift++alt" are refused; one
            // leading plus is allowed.
            return false;
        }
        if (plus == std::string_view::npos) break;
        rest = rest.substr(plus + 1);
    }
    m = out;
    return true;
}

// The modifier words from `from` to the end of the line.
Mods mods(Words w, std::size_t from) {
    Mods m;
    for (std::size_t i = from; i < w.size(); ++i) {
        if (!add_mods(w[i], m)) throw Refused{"not a modifier: " + quoted(w[i])};
    }
    return m;
}

void need(Words w, std::size_t at_least, const char* usage) {
    if (w.size() < at_least) throw Refused{std::string("usage: ") + usage};
}

void exactly(Words w, std::size_t count, const char* usage) {
    if (w.size() != count) throw Refused{std::string("usage: ") + usage};
}

// press and release: the button first, or after the position (where it may be left out).
template <typename Pointer>
Pointer pointer(Words w, Numbers numbers) {
    constexpr const char* usage = "press|release BUTTON X Y [MODS]";
    need(w, 3, usage);
    // Whether the second word reads as a number decides the order. An overflowing number such as
    // 1e99 does not, so it is taken for a button and refused as one.
    if (!number(w[1])) {
        need(w, 4, usage);
        const PointerButton b = button(w[1]);
        const Position p = at(w, 2, numbers);
        return Pointer{mods(w, 4), p, b};
    }
    const Position p = at(w, 1, numbers);
    PointerButton b;
    std::size_t from = 3;
    if (w.size() > 3) {
        Mods unused;
        // Modifiers are tried first, and a word that is neither is reported as a bad button. In
        // "press 10 20 right shift" the fourth word is the button, so modifiers start at index 4;
        // in "press 10 20 shift" they start at 3.
        if (!add_mods(w[3], unused)) {
            b = button(w[3]);
            from = 4;
        }
    }
    return Pointer{mods(w, from), p, b};
}

Input command(Words w, Numbers numbers) {
    const std::string_view name = w[0];
    if (name == "press") return pointer<ri::Press>(w, numbers);
    if (name == "release") return pointer<ri::Release>(w, numbers);
    if (name == "move") {
        need(w, 3, "move X Y [MODS]");
        const Position p = at(w, 1, numbers);
        return ri::Move{mods(w, 3), p};
    }
    if (name == "scroll") {
        need(w, 5, "scroll X Y DX DY [MODS]");
        const Position p = at(w, 1, numbers);
        const float dx = real(w[3], numbers);
        const float dy = real(w[4], numbers);
        return ri::Scroll{mods(w, 5), p, dx, dy};
    }
    if (name == "key") {
        need(w, 3, "key NAME down|up [MODS]");
        if (w[2] != "down" && w[2] != "up") throw Refused{"not down or up: " + quoted(w[2])};
        // Read before the key name is looked up, so a bad modifier is refused even when the key is
        // unknown.
        const Mods m = mods(w, 3);
        const std::optional<Key> key = Key::from_name(w[1]);
        // An unknown key name is not an error: the line succeeds with an empty input, which
        // callers must expect.
        if (!key) return std::nullopt;
        return ri::KeyInput{*key, m, w[2] == "down"};
    }
    if (name == "drop") {
        constexpr const char* usage = "drop files|values ITEM... X Y";
        need(w, 5, usage);
        const Position p = at(w, w.size() - 2, numbers);
        // What lies between the kind and the two position words: "drop files a b 10 20" has 6
        // words, so 2 items from index 2. The minimum of 5 words ensures at least one item and
        // keeps the subtraction from wrapping.
        const Words items = w.subspan(2, w.size() - 4);
        if (w[1] == "files") {
            DropFiles files;
            for (const std::string_view path : items) files.paths.emplace_back(path);
            return ri::Drop{std::move(files), p};
        }
        if (w[1] == "values") {
            DropValues values;
            for (const std::string_view v : items) values.values.push_back(whole(v, 0xFFFFFFFFu, "a 32-bit value"));
            return ri::Drop{std::move(values), p};
        }
        throw Refused{std::string("usage: ") + usage};
    }
    if (name == "leave") {
        exactly(w, 1, "leave");
        return ri::Leave{};
    }
    if (name == "focus-lost") {
        exactly(w, 1, "focus-lost");
        return ri::FocusLost{};
    }
    throw Refused{not_a_command(name)};
}

}  // namespace

// The views point into line, which must outlive them. Quotes have no meaning, so a path with a
// space becomes two words; a carriage return counts as a blank, so CRLF line ends leave no trace.
std::vector<std::string_view> words(std::string_view line) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !space(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Must list the same names command accepts; a command added there needs adding here.
bool is_input(std::string_view verb) {
    return verb == "move" || verb == "press" || verb == "release" || verb == "scroll" || verb == "key" ||
           verb == "drop" || verb == "leave" || verb == "focus-lost";
}

base::result::Result<Input> parse(std::span<const std::string_view> words, Numbers numbers) {
    // command reads the first word unchecked, so an empty span has to stop here.
    if (words.empty()) return base::result::failure("an empty line is no input");
    try {
        return command(words, numbers);
    } catch (const Refused& refused) {
        return base::result::failure(refused.why);
    }
}

std::string not_a_command(std::string_view verb) {
    Mods unused;
    if (add_mods(verb, unused)) return "modifiers without a command";
    return "not a command: " + quoted(verb);
}

}  // namespace input_script::raw
