#include "velloquine_replay/script.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "input_script/raw.hpp"
#include "tool_cli/args.hpp"

namespace velloquine_replay::script {

namespace {

using base::result::failure;
namespace raw = input_script::raw;

// A refused line; caught once in parse_line and turned into its message.
struct Refused {
    std::string why;
};

void exactly(const std::vector<std::string_view>& w, std::size_t count, const char* usage) {
    if (w.size() != count) throw Refused{std::string("usage: ") + usage};
}

// A time: nan and inf read as numbers, to be refused by name.
std::optional<double> time_of(std::string_view word) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

Command command(const std::vector<std::string_view>& w) {
    const std::string_view name = w[0];
    if (raw::is_input(name)) {
        // The recogniser must cope with whatever a window hands on, nan and inf included.
        auto input = raw::parse(w, raw::Numbers::WithNanAndInf);
        if (!input) throw Refused{input.message()};
        return std::move(input).value();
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
            const auto page = tool_cli::args::whole(w[i]);
            if (!page || *page < 0 || *page > 65535) throw Refused{"not a page: '" + std::string(w[i]) + "'"};
            pages.shown.push_back(static_cast<std::uint16_t>(*page));
        }
        return pages;
    }
    throw Refused{raw::not_a_command(name)};
}

}  // namespace

base::result::Result<std::optional<Step>> parse_line(std::string_view line) {
    std::vector<std::string_view> w = raw::words(line);
    if (w.empty() || w[0].starts_with('#')) return std::optional<Step>{};
    try {
        const std::optional<double> time = time_of(w[0]);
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
