/*
 * Checks the raw input reader from whole script lines to results. Each table row's line goes
 * through the local `parse`, which splits it with `words` and hands the words to the library's
 * `parse`. An accepted line is written out by `shown` and compared with the row's text, while a
 * refused one is compared by its message. The remaining tests cover nan and inf, the verbs and the
 * splitting of words. The tests share no state, so they can run in any order.
 */
#include "input_script/raw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace {

using input_script::raw::Input;
using input_script::raw::Numbers;
using velloquine_core::input::DropFiles;
using velloquine_core::input::DropValues;
using velloquine_core::input::Key;
using velloquine_core::input::Mods;
using velloquine_core::input::NamedKey;
using velloquine_core::input::PointerButton;
namespace ri = velloquine_core::input::raw;
using Which = PointerButton::Which;

// The words are views, so the line must outlive the inner call; the reference parameter holds even
// a temporary made from a literal until this returns. The default of `Finite` puts the refusal
// table under the stricter setting.
base::result::Result<Input> parse(const std::string& line, Numbers numbers = Numbers::Finite) {
    const auto words = input_script::raw::words(line);
    return input_script::raw::parse(words, numbers);
}

// A raw input written out, so that a table can say what a line must give.
std::string shown(const Input& input) {
    // A line can parse well and still give no input, as "key Shift down shift" does. This has to
    // come before the visit, which dereferences the optional.
    if (!input) return "none";
    // The letters come in a fixed order whatever the order in the line, and "-" stands for none,
    // so "+ctrl +meta" shows as "CM".
    const auto mods = [](const Mods& m) {
        std::string s;
        if (m.shift) s += "S";
        if (m.alt) s += "A";
        if (m.control) s += "C";
        if (m.meta) s += "M";
        return s.empty() ? std::string("-") : s;
    };
    // `to_string` writes six decimals, so 10.5 arrives as "10.500000" and loses its trailing
    // zeros. For 10 the zeros go as far as the point, then the point itself, which leaves "10"
    // with its own zero kept. Nan is named first, so its sign cannot change the text.
    const auto num = [](float v) {
        if (std::isnan(v)) return std::string("nan");
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    };
    const auto button = [](const PointerButton& b) {
        switch (b.which) {
            case Which::Primary: return std::string("primary");
            case Which::Secondary: return std::string("secondary");
            case Which::Middle: return std::string("middle");
            case Which::Other: return "other" + std::to_string(b.number);
        }
        // Reached only if `which` holds none of the four enumerators. With no default label in the
        // switch, a compiler can still warn when an enumerator is added.
        return std::string("?");
    };
    // The declared return type lets branches return literals and strings alike. The last branch
    // takes every kind not named before it, so a new kind would show as "focus-lost" until it has
    // a branch of its own.
    return std::visit(
        [&](const auto& k) -> std::string {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, ri::Press> || std::is_same_v<T, ri::Release>) {
                return std::string(std::is_same_v<T, ri::Press> ? "press " : "release ") + button(k.button) + " " +
                       num(k.position.x) + "," + num(k.position.y) + " " + mods(k.mods);
            } else if constexpr (std::is_same_v<T, ri::Move>) {
                return "move " + num(k.position.x) + "," + num(k.position.y) + " " + mods(k.mods);
            } else if constexpr (std::is_same_v<T, ri::Scroll>) {
                return "scroll " + num(k.position.x) + "," + num(k.position.y) + " " + num(k.dx) + "," + num(k.dy) +
                       " " + mods(k.mods);
            } else if constexpr (std::is_same_v<T, ri::KeyInput>) {
                // Escape is the one named key written out; another shows as "?", so a row that
                // uses one needs a case here.
                std::string key = k.key == Key{NamedKey::Escape} ? "Escape" : "?";
                // The cast keeps a single byte, which is enough for the ASCII letters in the table
                // but not for characters beyond them.
                if (const auto* c = std::get_if<char32_t>(&k.key.key)) key = std::string(1, static_cast<char>(*c));
                return "key " + key + (k.pressed ? " down " : " up ") + mods(k.mods);
            } else if constexpr (std::is_same_v<T, ri::Drop>) {
                std::string s = "drop";
                if (const auto* f = std::get_if<DropFiles>(&k.payload)) {
                    for (const auto& p : f->paths) s += " " + p;
                } else {
                    // `std::get` throws if the payload is neither files nor values, so a third
                    // payload type would fail the test instead of showing wrong text.
                    for (const auto v : std::get<DropValues>(k.payload).values) s += " " + std::to_string(v);
                }
                return s + " at " + num(k.position.x) + "," + num(k.position.y);
            } else if constexpr (std::is_same_v<T, ri::Leave>) {
                return "leave";
            } else {
                return "focus-lost";
            }
        },
        *input);
}

// Both tools' spellings give the same inputs: the button before the position or after it
// (left out: primary), modifier words with or without a '+', joined or apart.
TEST(RawInputScript, ReadsEveryInputInEitherSpelling) {
    struct Case {
        const char* line;
        const char* input;
    };
    // Among the edges here are "1e1", which reads as 10, doubled blanks with a trailing carriage
    // return, and the highest accepted numbers, 255 for a button and 4294967295 for a dropped
    // value.
    const Case cases[] = {
        {"move 10 20", "move 10,20 -"},
        {"move 10.5 -3 shift", "move 10.5,-3 S"},
        {"\tmove  1e1 20\r", "move 10,20 -"},
        {"press primary 46 80", "press primary 46,80 -"},
        {"press 46 80", "press primary 46,80 -"},
        {"press 46 80 left", "press primary 46,80 -"},
        {"press 46 80 right +shift", "press secondary 46,80 S"},
        {"press secondary 46 80 alt+control", "press secondary 46,80 AC"},
        {"release middle 1 2 +ctrl +meta", "release middle 1,2 CM"},
        {"release 1 2 other4", "release other4 1,2 -"},
        {"press other255 1 2", "press other255 1,2 -"},
        {"press 1 2 shift meta", "press primary 1,2 SM"},
        {"scroll 500 100 0 -1 shift", "scroll 500,100 0,-1 S"},
        {"scroll 46 80 0.5 2.25", "scroll 46,80 0.5,2.25 -"},
        {"key Escape down", "key Escape down -"},
        {"key a up +meta", "key a up M"},
        {"key v down control", "key v down C"},
        // A modifier pressed alone is no input, as the window layer reports it.
        {"key Shift down shift", "none"},
        {"drop files a.wav 46 80", "drop a.wav at 46,80"},
        {"drop files kick.wav snare.wav 710 140", "drop kick.wav snare.wav at 710,140"},
        {"drop values 1 4294967295 116 80", "drop 1 4294967295 at 116,80"},
        {"leave", "leave"},
        {"focus-lost", "focus-lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Finite numbers must read the same under both settings, so a row holding nan or inf does
        // not belong in this table.
        for (const Numbers numbers : {Numbers::Finite, Numbers::WithNanAndInf}) {
            const auto parsed = parse(c.line, numbers);
            // An assertion, because the next line takes the value, which a refused line does not
            // have. It ends the test at the first such row.
            ASSERT_TRUE(parsed) << parsed.message();
            EXPECT_EQ(shown(parsed.value()), c.input);
        }
    }
}

TEST(RawInputScript, RefusesNamingTheWord) {
    struct Case {
        const char* line;
        const char* why;
    };
    // Several rows sit just past a limit: 256 for a button, 4294967296 for a value, and 1e39,
    // which is beyond the range of a float though a double could hold it. In "press 1 2 left
    // right" the button is already given, so "right" is read as a modifier and refused as one.
    const Case cases[] = {
        {"move 10", "usage: move X Y [MODS]"},
        {"move 10 1O", "not a number: '1O'"},
        {"move 10 0x10", "not a number: '0x10'"},
        {"move 10 1e39", "not a number: '1e39'"},
        {"move 10 20 hyper", "not a modifier: 'hyper'"},
        {"move 10 20 shift+", "not a modifier: 'shift+'"},
        {"press", "usage: press|release BUTTON X Y [MODS]"},
        {"press left 46", "usage: press|release BUTTON X Y [MODS]"},
        {"press up 46 80", "not a button: 'up'"},
        {"press 100 100 up", "not a button: 'up'"},
        {"press other 1 2", "not a button: 'other'"},
        {"press other256 1 2", "not a button number: '256'"},
        {"press 1 2 left right", "not a modifier: 'right'"},
        {"release primary 46 8O", "not a number: '8O'"},
        {"scroll 1 2 3", "usage: scroll X Y DX DY [MODS]"},
        {"key Escape", "usage: key NAME down|up [MODS]"},
        {"key Escape pressed", "not down or up: 'pressed'"},
        {"key Escape down +super", "not a modifier: '+super'"},
        {"drop a.wav 46 80", "usage: drop files|values ITEM... X Y"},
        {"drop files 46 80", "usage: drop files|values ITEM... X Y"},
        {"drop things a.wav 46 80", "usage: drop files|values ITEM... X Y"},
        {"drop values -1 46 80", "not a 32-bit value: '-1'"},
        {"drop values 4294967296 46 80", "not a 32-bit value: '4294967296'"},
        {"leave now", "usage: leave"},
        {"focus-lost 1", "usage: focus-lost"},
        {"hover 1 2", "not a command: 'hover'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse(c.line);
        ASSERT_FALSE(parsed);
        // The whole message is compared, so rewording a refusal in the reader means changing its
        // row here.
        EXPECT_EQ(parsed.message(), c.why);
    }
}

// The replay hands nan and inf on, to test the recogniser with what a window could give;
// the editor's tool refuses them like any other word that is no number.
TEST(RawInputScript, NanAndInfOnlyWhereTheToolTakesThem) {
    const char* lines[] = {"move nan 80", "press primary 46 nan", "scroll 10 10 0 inf", "drop files a.wav -inf 80"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(parse(line, Numbers::WithNanAndInf));
        const auto refused = parse(line, Numbers::Finite);
        ASSERT_FALSE(refused);
        // Only the start is compared, since the refused word differs from line to line.
        EXPECT_TRUE(refused.message().starts_with("not a number: '")) << refused.message();
    }
    const auto moved = parse("move nan inf", Numbers::WithNanAndInf);
    ASSERT_TRUE(moved);
    // Two layers are opened: the result, asserted above, and the optional inside it. `std::get`
    // then throws if the input is not a move.
    const auto& move = std::get<ri::Move>(*moved.value());
    // Nan is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(move.position.x));
    EXPECT_EQ(move.position.y, INFINITY);
}

TEST(RawInputScript, KnowsItsVerbsAndNamesTheRest) {
    for (const char* verb : {"move", "press", "release", "scroll", "key", "drop", "leave", "focus-lost"}) {
        EXPECT_TRUE(input_script::raw::is_input(verb)) << verb;
    }
    // The match is exact, so "Move" with a capital is refused, as are the empty word and commands
    // that belong to a single tool.
    for (const char* verb : {"tick", "wait", "png", "Move", ""})
        EXPECT_FALSE(input_script::raw::is_input(verb)) << verb;
    EXPECT_EQ(input_script::raw::not_a_command("hover"), "not a command: 'hover'");
    // A first word made up of modifiers alone gets its own message, with or without a leading '+',
    // instead of being named as an unknown command.
    EXPECT_EQ(input_script::raw::not_a_command("+shift"), "modifiers without a command");
    EXPECT_EQ(input_script::raw::not_a_command("alt+ctrl"), "modifiers without a command");
}

TEST(RawInputScript, WordsSplitAtSpacesTabsAndCarriageReturns) {
    EXPECT_EQ(input_script::raw::words(" move\t1  2\r"), (std::vector<std::string_view>{"move", "1", "2"}));
    EXPECT_TRUE(input_script::raw::words(" \t\r").empty());
    // The accented letter takes several bytes in UTF-8, none of them a separator, so the file name
    // must stay one word among the five.
    EXPECT_EQ(input_script::raw::words("drop files é.wav 1 2").size(), 5u);
}

}  // namespace
