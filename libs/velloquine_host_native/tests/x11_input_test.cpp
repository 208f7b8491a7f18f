// X input as the editor's native events, with no server: key names and modifiers through
// xkbcommon keymaps compiled here, and the pointer buttons and wheel.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "velloquine_host_native/x11/keys.hpp"
#include "velloquine_host_native/x11/pointer.hpp"

namespace {

namespace ev = velloquine_host_native::layer::event;
namespace keys = velloquine_host_native::x11::keys;
namespace pointer = velloquine_host_native::x11::pointer;

// Puts the names in the fixed order shift, alt, control, meta, whatever order the keys went down.
// Each name brings its own leading space, so the text appends straight to a key or button name and
// is empty when no modifier is set.
std::string mods_text(const ev::Mods& m) {
    std::string out;
    if (m.shift) out += " +shift";
    if (m.alt) out += " +alt";
    if (m.control) out += " +control";
    if (m.meta) out += " +meta";
    return out;
}

// Evdev keycodes as xkbcommon numbers them (the kernel's plus 8).
constexpr xkb_keycode_t KEY_A = 38;
// These codes name physical positions, and the layout decides the character: the kernel's 16 plus
// 8 is 24, which gives "@" on "de" with AltGr held.
constexpr xkb_keycode_t KEY_Q = 24;
constexpr xkb_keycode_t RETURN = 36;
constexpr xkb_keycode_t KP_ENTER = 104;
constexpr xkb_keycode_t SHIFT_L = 50;
constexpr xkb_keycode_t CONTROL_L = 37;
constexpr xkb_keycode_t SUPER_L = 133;
constexpr xkb_keycode_t ALT_GR = 108;
constexpr xkb_keycode_t NUM_LOCK = 77;
constexpr xkb_keycode_t F5 = 71;
constexpr xkb_keycode_t KP_1 = 87;
constexpr xkb_keycode_t ESCAPE = 9;
constexpr xkb_keycode_t LEFT = 113;

// Compiles one layout and owns the xkbcommon objects behind it. Members are destroyed in reverse
// order, so the state goes before its keymap and the keymap before its context.
struct Keymap {
    explicit Keymap(const char* layout) {
        context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        keymap.reset(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        // A layout that does not compile leaves state null, so callers must check it before use.
        if (keymap) state.reset(xkb_state_new(keymap.get()));
    }
    // One deleter serves all three pointers; the overload is picked by the pointer type.
    struct Free {
        void operator()(xkb_context* c) const { xkb_context_unref(c); }
        void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
        void operator()(xkb_state* s) const { xkb_state_unref(s); }
    };
    std::unique_ptr<xkb_context, Free> context;
    std::unique_ptr<xkb_keymap, Free> keymap;
    std::unique_ptr<xkb_state, Free> state;
};

struct KeyCase {
    const char* what;
    const char* layout;
    std::vector<xkb_keycode_t> held;    // pressed first and kept down
    std::vector<xkb_keycode_t> tapped;  // pressed and released first (locks)
    xkb_keycode_t key;
    // Both the press and the release of the key must give this text.
    const char* expected;  // "none", or the name and its modifiers
};

TEST(X11Keys, NamesAndModifiersFromTheKeymap) {
    const std::vector<KeyCase> cases{
        {"Return is Enter", "us", {}, {}, RETURN, "Enter"},
        {"keypad Enter is Enter", "us", {}, {}, KP_ENTER, "Enter"},
        {"Escape", "us", {}, {}, ESCAPE, "Escape"},
        {"an arrow", "us", {}, {}, LEFT, "ArrowLeft"},
        {"a plain letter", "us", {}, {}, KEY_A, "a"},
        {"Shift gives the shifted character", "us", {SHIFT_L}, {}, KEY_A, "A +shift"},
        {"Control keeps the character and is meta", "us", {CONTROL_L}, {}, KEY_A, "a +meta"},
        {"Super is control", "us", {SUPER_L}, {}, KEY_A, "a +control"},
        {"AltGr picks the third level and is no modifier", "de", {ALT_GR}, {}, KEY_Q, "@"},
        {"Shift itself sends nothing", "us", {}, {}, SHIFT_L, "none"},
        {"Super itself sends nothing", "us", {}, {}, SUPER_L, "none"},
        {"Num Lock sends nothing", "us", {}, {}, NUM_LOCK, "none"},
        {"AltGr itself sends nothing", "de", {}, {}, ALT_GR, "none"},
        {"a key with no character", "us", {}, {}, F5, "Unidentified"},
        {"keypad 1 with Num Lock on", "us", {}, {NUM_LOCK}, KP_1, "1"},
        {"keypad 1 with Num Lock off is End", "us", {}, {}, KP_1, "End"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for each case keeps a lock or a held key from leaking into the next one.
        Keymap map(c.layout);
        // ASSERT leaves the whole test, so the cases after a failed layout do not run.
        ASSERT_TRUE(map.state) << "no keymap for " << c.layout;
        // A lock outlives its release: after Num Lock goes down and up, keypad 1 gives "1" instead
        // of "End".
        for (const xkb_keycode_t k : c.tapped) {
            xkb_state_update_key(map.state.get(), k, XKB_KEY_DOWN);
            xkb_state_update_key(map.state.get(), k, XKB_KEY_UP);
        }
        for (const xkb_keycode_t k : c.held) xkb_state_update_key(map.state.get(), k, XKB_KEY_DOWN);
        // The real modifiers come first in a keymap, in the X mask's order.
        const auto mask =
            static_cast<std::uint16_t>(xkb_state_serialize_mods(map.state.get(), XKB_STATE_MODS_EFFECTIVE) & 0xff);
        // The key under test is never fed into the state, so press and release see the same state
        // and mask. Shift tapped alone is therefore looked up with no modifier in effect.
        for (const bool down : {true, false}) {
            const auto key = keys::key_event(map.state.get(), c.key, down, mask);
            const std::string got = key ? key->name + mods_text(key->mods) : "none";
            EXPECT_EQ(got, c.expected);
            if (key) {
                EXPECT_EQ(key->down, down);
            }
        }
    }
}

TEST(X11Keys, LockAndLevelModifiersAreDropped) {
    // Lock, Mod2 (Num Lock), Mod3, Mod5 (AltGr).
    const std::uint16_t dropped = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_5;
    // The mask here has only bits that must not reach the editor, so the result has to equal a
    // Mods with nothing set.
    EXPECT_EQ(keys::mods_of(dropped), ev::Mods{});
    // Shift and Mod1 must come through as shift and alt even with the dropped bits set beside
    // them.
    EXPECT_EQ(mods_text(keys::mods_of(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | dropped)), " +shift +alt");
}

// Flattens an optional event into one line, so that a table can compare kind, button or deltas,
// and modifiers as a single string.
std::string event_text(const std::optional<velloquine_host_native::layer::NativeEvent>& event) {
    if (!event) return "none";
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            auto id = [](const ev::ButtonId& b) {
                const char* names[] = {"left", "middle", "right", "back", "forward", "other"};
                // The enum value is the index, so this list must keep the order of ev::Button.
                std::string out = names[static_cast<int>(b.button)];
                // Only Other carries its number in the text, since the named buttons are told
                // apart by name.
                if (b.button == ev::Button::Other) out += " " + std::to_string(b.number);
                return out;
            };
            if constexpr (std::is_same_v<T, ev::ButtonPressed>) {
                return "press " + id(e.button) + mods_text(e.mods);
            } else if constexpr (std::is_same_v<T, ev::ButtonReleased>) {
                return "release " + id(e.button) + mods_text(e.mods);
            } else if constexpr (std::is_same_v<T, ev::Wheel>) {
                // The casts drop any fraction, so a delta of 0.5 would print as 0; the cases below
                // use whole steps.
                return "wheel " + std::to_string(static_cast<int>(e.dx)) + " " +
                       std::to_string(static_cast<int>(e.dy)) + (e.pixels ? " px" : " lines") + mods_text(e.mods);
            } else {
                return "other";
            }
        },
        *event);
}

TEST(X11Pointer, ButtonsAndWheel) {
    struct Case {
        std::uint8_t button;
        bool press;
        const char* expected;
    };
    // X buttons 1 to 3 and 8 and 9 have names, and higher ones are reported one lower: 10 gives
    // "other 9" and 12 gives "other 11". Buttons 4 to 7 are wheel steps, sent on the press alone;
    // a release gives none, so one notch is not counted twice.
    const std::vector<Case> cases{
        {1, true, "press left +shift"},       {1, false, "release left +shift"},
        {2, true, "press middle +shift"},     {3, false, "release right +shift"},
        {8, true, "press back +shift"},       {9, false, "release forward +shift"},
        {10, true, "press other 9 +shift"},   {12, false, "release other 11 +shift"},
        {4, true, "wheel 0 1 lines +shift"},  {4, false, "none"},
        {5, true, "wheel 0 -1 lines +shift"}, {5, false, "none"},
        {6, true, "wheel 1 0 lines +shift"},  {6, false, "none"},
        {7, true, "wheel -1 0 lines +shift"}, {7, false, "none"},
    };
    // Shift is set in every case to show that the modifiers passed in reach both button and wheel
    // events.
    const ev::Mods shift{.shift = true};
    for (const Case& c : cases) {
        // to_string promotes the 8-bit button to int, so the trace shows a number and not a
        // character.
        SCOPED_TRACE(std::to_string(c.button) + (c.press ? " press" : " release"));
        EXPECT_EQ(event_text(pointer::button_event(c.button, c.press, shift)), c.expected);
    }
}

}  // namespace
