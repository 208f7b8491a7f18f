#pragma once
// The tools' argument handling, shared so that every tool refuses alike: one line that
// names the argument and what was wrong with it ("--rate: not a number: \"48000xyz\""),
// exit status 2, and nothing written. Numbers are the whole text or nothing, so a
// mistyped value never passes as its leading digits.
//
//   try {
//       rate = tool_cli::args::real("--rate", value);
//   } catch (const tool_cli::args::Refusal& r) {
//       return tool_cli::args::report(TOOL, r);
//   }

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tool_cli::args {

// The status of a refused invocation: a wrong option, value or input file.
inline constexpr int EXIT_REFUSED = 2;

// A refused argument: the line to print after the tool's name.
struct Refusal {
    std::string line;
};

// Throws the refusal "ARG: WHY".
[[noreturn]] void refuse(std::string_view arg, std::string_view why);

// Prints "TOOL: LINE", then the usage when one is given, to standard error, and gives
// EXIT_REFUSED for main to return.
int report(std::string_view tool, const Refusal& refusal, std::string_view usage = {});

// A finite decimal number, the whole text ("", "nan", "inf", hex, a leading space or
// trailing text all give none).
std::optional<double> real(std::string_view text);
// The same, or the refusal "ARG: not a number: \"TEXT\"".
double real(std::string_view arg, std::string_view text);

// A whole decimal number with an optional minus sign, the whole text, within 64 bits.
std::optional<std::int64_t> whole(std::string_view text);
// The same from `lo` to `hi`, or a refusal naming the argument and the text ("not a
// whole number", or "out of range, LO to HI").
std::int64_t whole(std::string_view arg, std::string_view text, std::int64_t lo, std::int64_t hi);

template <std::integral T>
T whole_as(std::string_view arg, std::string_view text, T lo, T hi) {
    return static_cast<T>(whole(arg, text, static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)));
}

// The bytes of an input file the tool reads whole (a script, a preset), at most `limit`
// bytes, or a refusal naming the argument: missing, a folder or anything else that is
// not a regular file, unreadable, or too large.
std::string read_input(std::string_view arg, const std::filesystem::path& path,
                       std::uintmax_t limit = std::uintmax_t{64} << 20);

}  // namespace tool_cli::args
