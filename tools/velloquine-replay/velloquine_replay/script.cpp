#include "velloquine_replay/script.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "tool_cli/args.hpp"

namespace velloquine_replay::script {

namespace {

using base::result::failure;
using velloquine_core::input::DropFiles;
using velloquine_core::input::DropValues;
using velloquine_core::input::Key;
using velloquine_core::input::Mods;
using velloquine_core::input::PointerButton;
using velloquine_core::input::Position;
namespace raw = velloquine_core::input::raw;

// A refused line; caught once in parse_line and turned into its message.
struct Refused {
    std::string why;
};

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Coordinates and times: nan and inf are read too, since a window can hand them on and
// the recogniser must cope with them (a time is then refused by name).
template <typename T>
std::optional<T> parse_as(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

float coordinate(std::string_view text) {
    if (const auto v = parse_as<float>(text)) return *v;
    throw Refused{"not a number: '" + std::string(text) + "'"};
}

std::uint32_t whole(std::string_view text, std::uint32_t max, const char* what) {
    const auto v = tool_cli::args::whole(text);
    if (!v || *v < 0 || *v > max) throw Refused{std::string("not ") + what + ": '" + std::string(text) + "'"};
    return static_cast<std::uint32_t>(*v);
}

PointerButton button(std::string_view text) {
    using Which = PointerButton::Which;
    if (text == "primary") return {Which::Primary, 0};
    if (text == "secondary") return {Which::Secondary, 0};
    if (text == "middle") return {Which::Middle, 0};
    if (text.starts_with("other") && text.size() > 5) {
        return {Which::Other, static_cast<std::uint8_t>(whole(text.substr(5), 255, "a button number"))};
    }
    throw Refused{"not a button: '" + std::string(text) + "'"};
}

// The modifier words from `from` to the end of the line.
Mods mods(const std::vector<std::string_view>& w, std::size_t from) {
    Mods m;
    for (std::size_t i = from; i < w.size(); ++i) {
        std::string_view rest = w[i];
        while (true) {
            const std::size_t plus = rest.find('+');
            const std::string_view name = rest.substr(0, plus);
            if (name == "shift")
                m.shift = true;
            else if (name == "alt")
                m.alt = true;
            else if (name == "control")
                m.control = true;
            else if (name == "meta")
                m.meta = true;
            else
                throw Refused{"not a modifier: '" + std::string(name) + "'"};
            if (plus == std::string_view::npos) break;
            rest = rest.substr(plus + 1);
        }
    }
    return m;
}

void need(const std::vector<std::string_view>& w, std::size_t at_least, const char* usage) {
    if (w.size() < at_least) throw Refused{std::string("usage: ") + usage};
}

void exactly(const std::vector<std::string_view>& w, std::size_t count, const char* usage) {
    if (w.size() != count) throw Refused{std::string("usage: ") + usage};
}

Command command(const std::vector<std::string_view>& w) {
    const std::string_view name = w[0];
    using RawInput = std::optional<velloquine_core::input::RawKind>;
    if (name == "press" || name == "release") {
        need(w, 4, "press|release BUTTON X Y [MODS]");
        const PointerButton b = button(w[1]);
        const Position p{coordinate(w[2]), coordinate(w[3])};
        const Mods m = mods(w, 4);
        if (name == "press") return RawInput{raw::Press{m, p, b}};
        return RawInput{raw::Release{m, p, b}};
    }
    if (name == "move") {
        need(w, 3, "move X Y [MODS]");
        return RawInput{raw::Move{mods(w, 3), {coordinate(w[1]), coordinate(w[2])}}};
    }
    if (name == "scroll") {
        need(w, 5, "scroll X Y DX DY [MODS]");
        return RawInput{
            raw::Scroll{mods(w, 5), {coordinate(w[1]), coordinate(w[2])}, coordinate(w[3]), coordinate(w[4])}};
    }
    if (name == "key") {
        need(w, 3, "key NAME down|up [MODS]");
        if (w[2] != "down" && w[2] != "up") throw Refused{"usage: key NAME down|up [MODS]"};
        const Mods m = mods(w, 3);
        const std::optional<Key> key = Key::from_name(w[1]);
        if (!key) return RawInput{};  // a modifier alone: no raw input
        return RawInput{raw::KeyInput{*key, m, w[2] == "down"}};
    }
    if (name == "drop") {
        need(w, 5, "drop files|values ITEM... X Y");
        const Position p{coordinate(w[w.size() - 2]), coordinate(w[w.size() - 1])};
        if (w[1] == "files") {
            DropFiles files;
            for (std::size_t i = 2; i + 2 < w.size(); ++i) files.paths.emplace_back(w[i]);
            return RawInput{raw::Drop{std::move(files), p}};
        }
        if (w[1] == "values") {
            DropValues values;
            for (std::size_t i = 2; i + 2 < w.size(); ++i) {
                values.values.push_back(whole(w[i], 0xFFFFFFFFu, "a 32-bit value"));
            }
            return RawInput{raw::Drop{std::move(values), p}};
        }
        throw Refused{"usage: drop files|values ITEM... X Y"};
    }
    if (name == "leave") {
        exactly(w, 1, "leave");
        return RawInput{raw::Leave{}};
    }
    if (name == "focus-lost") {
        exactly(w, 1, "focus-lost");
        return RawInput{raw::FocusLost{}};
    }
    if (name == "tick") {
        exactly(w, 1, "tick");
        return Tick{};
    }
    if (name == "cancel") {
        exactly(w, 1, "cancel");
        return Cancel{};
    }
    if (name == "state") {
        exactly(w, 1, "state");
        return ShowState{};
    }
    if (name == "pages") {
        Pages pages;
        for (std::size_t i = 1; i < w.size(); ++i) {
            pages.shown.push_back(static_cast<std::uint16_t>(whole(w[i], 65535, "a page")));
        }
        return pages;
    }
    throw Refused{"unknown command '" + std::string(name) + "'"};
}

}  // namespace

base::result::Result<std::optional<Step>> parse_line(std::string_view line) {
    std::vector<std::string_view> w = words(line);
    if (w.empty() || w[0].starts_with('#')) return std::optional<Step>{};
    try {
        const std::optional<double> time = parse_as<double>(w[0]);
        if (time) {
            if (!std::isfinite(*time)) throw Refused{"the time must be finite"};
            w.erase(w.begin());
            if (w.empty()) throw Refused{"a time without a command"};
        }
        // Built where the result keeps it: a Step moved in through temporaries made GCC's
        // optimiser warn that their nested variants might be destroyed uninitialised.
        return base::result::Result<std::optional<Step>>{std::in_place, std::in_place, time, command(w)};
    } catch (const Refused& refused) {
        return failure(refused.why);
    }
}

namespace {

// Why the shown pages cannot be, if they cannot.
std::optional<std::string> pages_refused(const Pages& pages, const velloquine_core::layout::Layout& layout) {
    const auto& groups = layout.page_groups;
    if (pages.shown.size() > groups.size()) {
        return "more pages than the " + std::to_string(groups.size()) + " page groups";
    }
    for (std::size_t g = 0; g < pages.shown.size(); ++g) {
        if (pages.shown[g] >= groups[g].pages.size()) {
            return "page group " + std::string(groups[g].name) + " has no page " + std::to_string(pages.shown[g]);
        }
    }
    return std::nullopt;
}

}  // namespace

base::result::Result<std::vector<Line>> parse(std::string_view script, const velloquine_core::layout::Layout& layout) {
    std::vector<Line> lines;
    std::size_t number = 0;
    // Split as std::getline splits: a last line needs no line feed.
    for (std::size_t from = 0; from < script.size();) {
        const std::size_t end = std::min(script.find('\n', from), script.size());
        const std::string_view text = script.substr(from, end - from);
        from = end + 1;
        ++number;
        auto parsed = parse_line(text);
        if (!parsed) return failure("line " + std::to_string(number) + ": " + parsed.message());
        Line& line = lines.emplace_back();
        line.number = number;
        line.text = text;
        if (!parsed.value()) continue;
        if (const auto* pages = std::get_if<Pages>(&parsed.value()->command)) {
            if (const auto why = pages_refused(*pages, layout)) {
                return failure("line " + std::to_string(number) + ": " + *why);
            }
        }
        line.step = std::move(parsed).value();
    }
    return lines;
}

}  // namespace velloquine_replay::script
