#pragma once
// The editor tool's script: the commands a line may hold, each read from its text and
// checked as far as its text alone allows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "input_script/raw.hpp"

namespace lumintrope_editor::script {

namespace raw_script = input_script::raw;

// A script line that cannot run: its refusal, without the line number.
struct Refused {
    std::string why;
};
[[noreturn]] inline void refuse(std::string why) { throw Refused{std::move(why)}; }

struct Wait {
    double ms;
};
struct Tick {
    int count;
};
// None: a modifier key pressed alone, which a window reports as no input at all.
struct In {
    raw_script::Input kind;
};
struct Host {
    std::uint32_t index;
    float value;
};
struct Tone {
    float hz;
    float db;
};
struct Silence {};
struct Note {
    std::uint8_t key;
    std::optional<float> velocity;  // none: note off
};
struct LoadPreset {
    std::string name;
};
struct Scale {
    float scale;
};
struct Png {
    std::string name;
};
struct Clip {
    std::string text;
};
struct Answer {
    std::optional<std::string> text;  // none: cancelled
};
struct UserPreset {
    std::optional<std::string> folder;  // none: the root
    std::string name;
    bool lose = false;  // removed rather than stored
};
struct Io {
    bool share;
};
using Command =
    std::variant<Wait, Tick, In, Host, Tone, Silence, Note, LoadPreset, Scale, Png, Clip, Answer, UserPreset, Io>;

struct Line {
    std::size_t number;
    std::string text;
    Command command;
};

// The command a line holds; throws Refused for a line that is not one.
Command parse(const std::string& text);

}  // namespace lumintrope_editor::script
