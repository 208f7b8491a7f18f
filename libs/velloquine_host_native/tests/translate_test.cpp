/*
 * Checks how native window events become the editor's raw input. A table row builds a fresh
 * Translator from a physical and a backing scale, feeds it earlier events so that it remembers a
 * pointer position, sets the scale again if asked, and then translates one event. The optional
 * result is flattened to one line by text() and compared with the expected string, so a wrong
 * kind, position, button or modifier shows as a readable difference. An event that gives no raw
 * input reads "none".
 */
#include "velloquine_host_native/translate.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

namespace ev = velloquine_host_native::layer::event;
namespace raw = velloquine_core::input::raw;
using velloquine_core::input::Mods;
using velloquine_core::input::NamedKey;
using velloquine_core::input::PointerButton;
using velloquine_host_native::layer::NativeEvent;
using velloquine_host_native::translate::Translator;

// The name is picked by the enum's integer value, so the array must keep the order of the
// enumerators. A new enumerator needs its own entry here, or the index runs past the end.
std::string button_text(const PointerButton& b) {
    const char* which[] = {"primary", "secondary", "middle", "other"};
    return std::string(which[static_cast<int>(b.which)]) + "/" + std::to_string(b.number);
}

// The raw input as one line, every field it carries.
std::string text(const std::optional<velloquine_core::input::RawKind>& raw) {
    if (!raw) return "none";
    std::ostringstream out;
    // Held modifiers are appended in the fixed order shift, alt, ctrl, meta, each with a leading
    // space. An expected string with several of them must follow that order; with none held
    // nothing is added.
    auto mods = [&](const Mods& m) {
        if (m.shift) out << " +shift";
        if (m.alt) out << " +alt";
        if (m.control) out << " +ctrl";
        if (m.meta) out << " +meta";
    };
    // The chain of kinds has no final else. A raw kind without a branch here still compiles and
    // reads as an empty line, which differs from "none".
    std::visit(
        [&](const auto& in) {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, raw::Move>) {
                out << "move " << in.position.x << " " << in.position.y;
                mods(in.mods);
            } else if constexpr (std::is_same_v<T, raw::Press> || std::is_same_v<T, raw::Release>) {
                out << (std::is_same_v<T, raw::Press> ? "press " : "release ") << in.position.x << " " << in.position.y
                    << " " << button_text(in.button);
                mods(in.mods);
            } else if constexpr (std::is_same_v<T, raw::Scroll>) {
                out << "scroll " << in.position.x << " " << in.position.y << " " << in.dx << " " << in.dy;
                mods(in.mods);
            } else if constexpr (std::is_same_v<T, raw::Drop>) {
                out << "drop " << in.position.x << " " << in.position.y;
                // std::get throws when the payload holds anything but files. The table expects
                // "none" for a drop of other data, so such a drop should not get this far.
                for (const auto& p : std::get<velloquine_core::input::DropFiles>(in.payload).paths) out << " " << p;
            } else if constexpr (std::is_same_v<T, raw::KeyInput>) {
                out << "key ";
                // Only Unidentified and Enter are spelled out. Any other named key reads "named",
                // which is enough to make a wrong translation differ from the expected line.
                if (const auto* named = std::get_if<NamedKey>(&in.key.key)) {
                    out << (*named == NamedKey::Unidentified ? "Unidentified"
                            : *named == NamedKey::Enter      ? "Enter"
                                                             : "named");
                } else {
                    out << static_cast<char>(std::get<char32_t>(in.key.key));
                }
                out << (in.pressed ? " down" : " up");
                mods(in.mods);
            } else if constexpr (std::is_same_v<T, raw::Leave>) {
                out << "leave";
            } else if constexpr (std::is_same_v<T, raw::FocusLost>) {
                out << "focus-lost";
            }
        },
        *raw);
    return out.str();
}

TEST(Translator, NativeEventsBecomeRawInput) {
    const Mods shift{.shift = true};
    const ev::ButtonId left{ev::Button::Left, 0};
    struct Case {
        const char* name;
        // The physical scale already contains the backing scale, so positions are divided by it
        // alone: 300 / 3.0 = 100 and 150 / 3.0 = 50, with a backing of 2.0. For a pixel wheel
        // delta of 32 at scale 2.0 the result is 16 points, which is one line.
        double physical, backing;
        std::vector<NativeEvent> before;  // translated first, their results not checked
        bool rescale;                     // a scale change just before the event
        NativeEvent event;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"a move divides by zoom times backing", 3.0, 2.0, {}, false, ev::PointerMoved{300.0, 150.0, shift},
         "move 100 50 +shift"},
        {"a press carries the last pointer", 3.0, 2.0, {ev::PointerMoved{300.0, 150.0, {}}}, false,
         ev::ButtonPressed{left, {}}, "press 100 50 primary/0"},
        {"a release too", 1.0, 1.0, {ev::PointerMoved{20.0, 30.0, {}}}, false, ev::ButtonReleased{left, shift},
         "release 20 30 primary/0 +shift"},
        {"a press after a scale change", 3.0, 2.0, {ev::PointerMoved{300.0, 150.0, {}}}, true,
         ev::ButtonPressed{left, {}}, "press -1 -1 primary/0"},
        {"right", 1.0, 1.0, {}, false, ev::ButtonPressed{{ev::Button::Right, 0}, {}}, "press -1 -1 secondary/2"},
        {"middle", 1.0, 1.0, {}, false, ev::ButtonPressed{{ev::Button::Middle, 0}, {}}, "press -1 -1 middle/1"},
        {"back", 1.0, 1.0, {}, false, ev::ButtonPressed{{ev::Button::Back, 0}, {}}, "press -1 -1 other/3"},
        {"forward", 1.0, 1.0, {}, false, ev::ButtonReleased{{ev::Button::Forward, 0}, {}}, "release -1 -1 other/4"},
        {"another button keeps its number", 1.0, 1.0, {}, false, ev::ButtonPressed{{ev::Button::Other, 9}, {}},
         "press -1 -1 other/9"},
        {"pixel wheel deltas are lines of 16 points", 2.0, 2.0, {ev::PointerMoved{40.0, 60.0, {}}}, false,
         ev::Wheel{0.0f, 32.0f, true, {}}, "scroll 20 30 0 1"},
        {"line wheel deltas as delivered", 2.0, 2.0, {ev::PointerMoved{40.0, 60.0, {}}}, false,
         ev::Wheel{0.0f, 32.0f, false, shift}, "scroll 20 30 0 32 +shift"},
        {"two dropped files at the drop position", 1.5, 1.0, {}, false,
         ev::DragDropped{75.0, 30.0, ev::FilePaths{{"/a.wav", "/b.wav"}}}, "drop 50 20 /a.wav /b.wav"},
        {"a drop of other data", 1.0, 1.0, {}, false, ev::DragDropped{5.0, 5.0, ev::OtherData{}}, "none"},
        {"a character key", 1.0, 1.0, {}, false, ev::Key{"a", false, shift}, "key a up +shift"},
        {"a named key", 1.0, 1.0, {}, false, ev::Key{"Enter", true, {}}, "key Enter down"},
        {"a key without a name of ours", 1.0, 1.0, {}, false, ev::Key{"F5", true, {}}, "key Unidentified down"},
        {"a modifier alone", 1.0, 1.0, {}, false, ev::Key{"Shift", true, shift}, "none"},
        {"left", 1.0, 1.0, {}, false, ev::PointerLeft{}, "leave"},
        {"unfocused", 1.0, 1.0, {}, false, ev::Unfocused{}, "focus-lost"},
        {"entered", 1.0, 1.0, {}, false, ev::PointerEntered{}, "none"},
        {"focused", 1.0, 1.0, {}, false, ev::Focused{}, "none"},
        {"drag entered", 1.0, 1.0, {}, false, ev::DragEntered{5.0, 5.0, ev::FilePaths{{"/a.wav"}}}, "none"},
        {"drag moved", 1.0, 1.0, {}, false, ev::DragMoved{5.0, 5.0, ev::FilePaths{{"/a.wav"}}}, "none"},
        {"drag left", 1.0, 1.0, {}, false, ev::DragLeft{}, "none"},
        {"another window event", 1.0, 1.0, {}, false, ev::OtherWindowEvent{}, "none"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Translator t(c.physical, c.backing);
        for (const NativeEvent& e : c.before) (void)t.translate(e);
        // The scale is set to the values it already has, and the row that does so still expects
        // the press at -1 -1 instead of 100 50. That is also the position reported before any move
        // has been seen.
        if (c.rescale) t.set_scale(c.physical, c.backing);
        EXPECT_EQ(text(t.translate(c.event)), c.expected);
    }
}

}  // namespace
