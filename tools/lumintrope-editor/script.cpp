/*
 * Turns one line of script text into a Command, or throws Refused with the reason. Verbs that take
 * free text are read first, straight from the line, so that spaces inside a name or text survive.
 * Other lines are split into words, tried as raw input, and then matched against the remaining
 * verbs, with the number of arguments checked before their values. Nothing here looks at the
 * stage: whether a parameter or factory preset exists is settled later by Run::check().
 */
#include "script.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

#include "tool_cli/args.hpp"
#include "velloquine/presets.hpp"

namespace lumintrope_editor::script {

namespace {

// A finite number, the whole word.
double real(std::string_view word) {
    const auto value = tool_cli::args::real(word);
    if (!value) refuse("not a number: '" + std::string(word) + "'");
    return *value;
}

// The same, finite as a float too.
float real_f(std::string_view word) {
    // A word may be finite as a double and still overflow a float: 1e39 passes real() but turns
    // into infinity here and is refused.
    const double value = real(word);
    if (!std::isfinite(static_cast<float>(value))) refuse("not a number: '" + std::string(word) + "'");
    return static_cast<float>(value);
}

// A whole number from `lo` to `hi`, the whole word; `what` names it in the refusal.
std::int64_t whole(std::string_view word, std::int64_t lo, std::int64_t hi, const char* what) {
    // Callers narrow the result with a cast, so `hi` must fit the type they cast to.
    const auto value = tool_cli::args::whole(word);
    if (!value || *value < lo || *value > hi) refuse(std::string("not ") + what + ": '" + std::string(word) + "'");
    return *value;
}

// The rest of a line after its verb and one space, verbatim.
std::string rest_of(const std::string& text, std::string_view verb) {
    const std::size_t start = text.find(verb);
    // The min() keeps a line that ends at its verb from starting past the end; the rest is then
    // empty. Just one space is dropped, so further ones belong to the text.
    std::string rest = text.substr(std::min(text.size(), start + verb.size() + 1));
    // A backslash followed by t, two characters in the script, becomes one real tab. The search
    // goes on from the replaced spot.
    for (std::size_t at = 0; (at = rest.find("\\t", at)) != std::string::npos;) rest.replace(at, 2, "\t");
    return rest;
}

}  // namespace

// The line must hold at least one word, since words[0] is read without a test.
Command parse(const std::string& text) {
    {
        std::istringstream first(text);
        std::string verb;
        first >> verb;
        if (verb == "clipboard") return Clip{rest_of(text, verb)};
        if (verb == "user" || verb == "lose") {
            std::string folder;
            first >> folder;
            std::string name;
            // Skips the space before the name, then takes the whole remainder, so "user - Warm
            // Pad" gives the root folder and the name "Warm Pad".
            std::getline(first >> std::ws, name);
            if (folder.empty() || name.empty()) refuse("'" + verb + "' takes a folder ('-' for the root) and a name");
            // Only what the editor itself could have saved, under the names it would give.
            auto path = velloquine::presets::valid_path(
                {folder == "-" ? std::nullopt : std::optional<std::string>(folder), name});
            if (!path) refuse(path.message());
            return UserPreset{std::move(path.value().folder), std::move(path.value().name), verb == "lose"};
        }
        if (verb == "preset") {
            std::string name;
            std::getline(first >> std::ws, name);
            // getline stops at a newline only, so a carriage return at the line's end would
            // otherwise become part of the name and match no factory preset.
            if (!name.empty() && name.back() == '\r') name.pop_back();
            if (name.empty()) refuse("'preset' takes a factory preset's name");
            return LoadPreset{std::move(name)};
        }
        if (verb == "prompt") {
            std::string answer = rest_of(text, verb);
            if (answer.empty()) refuse("'prompt' takes a text or 'cancel'");
            // The bare word cancel stands for closing the prompt, so it cannot be given as a text.
            if (answer == "cancel") return Answer{std::nullopt};
            return Answer{std::move(answer)};
        }
    }
    const std::vector<std::string_view> words = raw_script::words(text);
    const std::string verb(words[0]);
    if (raw_script::is_input(verb)) {
        auto input = raw_script::parse(words, raw_script::Numbers::Finite);
        if (!input) refuse(input.message());
        return In{std::move(input).value()};
    }
    // Counts the arguments without the verb: "note on 60" has n = 2, because 'on' counts too.
    const std::size_t n = words.size() - 1;
    auto need = [&](std::size_t lo, std::size_t hi) {
        if (n < lo || n > hi)
            refuse("'" + verb + "' takes " + std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi)) +
                   " arguments");
    };
    if (verb == "wait") {
        need(1, 1);
        const double ms = real(words[1]);
        if (ms < 0) refuse("a wait cannot be negative");
        return Wait{ms};
    }
    if (verb == "tick") {
        need(0, 1);
        if (n == 0) return Tick{1};
        // The upper bound is the largest int, which makes the cast below lossless.
        const auto count = whole(words[1], 1, std::numeric_limits<int>::max(), "a count of ticks from 1");
        return Tick{static_cast<int>(count)};
    }
    if (verb == "host") {
        need(2, 2);
        const auto index = whole(words[1], 0, std::numeric_limits<std::uint32_t>::max(), "a parameter index");
        return Host{static_cast<std::uint32_t>(index), real_f(words[2])};
    }
    if (verb == "tone") {
        need(2, 2);
        return Tone{real_f(words[1]), real_f(words[2])};
    }
    if (verb == "silence") {
        need(0, 0);
        return Silence{};
    }
    if (verb == "note") {
        if (n >= 1 && words[1] == "on") {
            need(2, 3);
            const auto key = whole(words[2], 0, 127, "a key from 0 to 127");
            // A note on without a velocity gets 0.8.
            float velocity = 0.8f;
            if (n == 3) {
                velocity = real_f(words[3]);
                if (!(velocity >= 0.0f && velocity <= 1.0f)) refuse("a velocity lies from 0 to 1");
            }
            return Note{static_cast<std::uint8_t>(key), velocity};
        }
        if (n >= 1 && words[1] == "off") {
            need(2, 2);
            // The missing velocity is what marks a note off; an explicit velocity of 0 remains a
            // note on.
            return Note{static_cast<std::uint8_t>(whole(words[2], 0, 127, "a key from 0 to 127")), std::nullopt};
        }
        refuse("'note' takes on KEY [VEL] or off KEY");
    }
    if (verb == "scale") {
        need(1, 1);
        const float s = real_f(words[1]);
        // Written as a negated range so that a NaN would be refused as well. Zero is out, 4 is in.
        if (!(s > 0.0f && s <= 4.0f)) refuse("a scale lies above 0 and at most 4");
        return Scale{s};
    }
    if (verb == "io") {
        need(1, 1);
        if (words[1] != "files" && words[1] != "share") refuse("not files or share: '" + std::string(words[1]) + "'");
        return Io{words[1] == "share"};
    }
    if (verb == "png") {
        need(1, 1);
        for (const char c : words[1]) {
            // The name becomes a file name in the output folder, so path separators and dots are
            // kept out. isalnum() is undefined for negative values, hence the cast to unsigned
            // char.
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) {
                refuse("a png name is letters, digits, '-' and '_': '" + std::string(words[1]) + "'");
            }
        }
        return Png{std::string(words[1])};
    }
    refuse(raw_script::not_a_command(verb));
}

}  // namespace lumintrope_editor::script
