#pragma once
// Keys through xkbcommon: the key's name for the editor from the keymap's state, the X
// modifier mask as the editor's modifiers, and the server's keymap kept current for one
// connection. Modifier and lock keys make no key at all: the editor would take a name it
// does not know as an unidentified key.

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "velloquine_host_native/layer.hpp"

namespace velloquine_host_native::x11::keys {

// The X modifier mask's meaning here: Shift is shift, Mod1 alt, Control meta and Mod4
// (Super) control; Lock, Num Lock (Mod2), Mod3 and AltGr (Mod5) mean nothing.
layer::event::Mods mods_of(std::uint16_t state);

// A keysym that only shifts or locks (Shift, Control, Alt, Meta, Super, Hyper, the level
// and group shifts, Caps, Num and Scroll Lock).
bool is_modifier(xkb_keysym_t sym);

// The key's name: a web key name for the editing and moving keys, else the keysym's own
// character without Control's transformation, else "Unidentified".
std::string name_of(xkb_keysym_t sym);

// The key event for a key at `state`, with the X modifier mask the event carried; none for
// a modifier or lock key.
std::optional<layer::event::Key> key_event(xkb_state* state, xkb_keycode_t code, bool down, std::uint16_t x_mods);

// The server's keymap for one connection, kept current from XKB notifications, with
// detectable auto-repeat asked for (a held key repeats presses without releases).
class Keyboard {
public:
    // None when the server has no usable XKB: keys then give nothing.
    static std::unique_ptr<Keyboard> make(xcb_connection_t* connection);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // True when the event was an XKB notification (taken here).
    bool handle(const xcb_generic_event_t& event);
    std::optional<layer::event::Key> translate(const xcb_key_press_event_t& event, bool down) const;

private:
    Keyboard() = default;
    bool load();

    xcb_connection_t* connection_ = nullptr;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    std::int32_t device_ = -1;
    std::uint8_t first_event_ = 0;
};

}  // namespace velloquine_host_native::x11::keys
