/*
 * Turns X key events into the editor's key events using a keymap and state mirrored from the
 * server. Keyboard::make() sets up XKB, loads the keymap and subscribes to changes; handle() then
 * applies those notifications, and translate() reads the resulting state to name a key. Events
 * must pass through handle() in arrival order, because translate() sees only the layout and
 * modifiers last reported. The name comes from that mirrored state, while the modifier flags come
 * from the mask in the key event itself.
 */
#include "velloquine_host_native/x11/keys.hpp"

// The XCB header has a field named `explicit`, a C++ keyword, so the word is renamed for this
// include alone.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <array>

namespace velloquine_host_native::x11::keys {

namespace {

struct Named {
    xkb_keysym_t sym;
    const char* name;
};

// Searched before the character conversion, because Return, Escape, Backspace, Tab and Delete
// convert to control characters that name_of() would report as "Unidentified". Keypad and ISO
// variants share the name of the main key.
constexpr std::array NAMED{
    Named{XKB_KEY_Return, "Enter"},
    Named{XKB_KEY_KP_Enter, "Enter"},
    Named{XKB_KEY_ISO_Enter, "Enter"},
    Named{XKB_KEY_Escape, "Escape"},
    Named{XKB_KEY_BackSpace, "Backspace"},
    Named{XKB_KEY_Delete, "Delete"},
    Named{XKB_KEY_KP_Delete, "Delete"},
    Named{XKB_KEY_Tab, "Tab"},
    Named{XKB_KEY_ISO_Left_Tab, "Tab"},
    Named{XKB_KEY_KP_Tab, "Tab"},
    Named{XKB_KEY_Left, "ArrowLeft"},
    Named{XKB_KEY_KP_Left, "ArrowLeft"},
    Named{XKB_KEY_Right, "ArrowRight"},
    Named{XKB_KEY_KP_Right, "ArrowRight"},
    Named{XKB_KEY_Up, "ArrowUp"},
    Named{XKB_KEY_KP_Up, "ArrowUp"},
    Named{XKB_KEY_Down, "ArrowDown"},
    Named{XKB_KEY_KP_Down, "ArrowDown"},
    Named{XKB_KEY_Home, "Home"},
    Named{XKB_KEY_KP_Home, "Home"},
    Named{XKB_KEY_End, "End"},
    Named{XKB_KEY_KP_End, "End"},
    Named{XKB_KEY_Prior, "PageUp"},
    Named{XKB_KEY_KP_Prior, "PageUp"},
    Named{XKB_KEY_Next, "PageDown"},
    Named{XKB_KEY_KP_Next, "PageDown"},
};

constexpr std::uint16_t SHIFT = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t CONTROL = XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t MOD1 = XCB_MOD_MASK_1;
constexpr std::uint16_t MOD4 = XCB_MOD_MASK_4;

// What the XKB extension's events share at their start.
struct XkbAny {
    std::uint8_t response_type;
    // XKB events share one response type; this field tells them apart.
    std::uint8_t xkb_type;
    std::uint16_t sequence;
    xcb_timestamp_t time;
    std::uint8_t device_id;
};

}  // namespace

// Bits are tested independently, so they combine: a state of 0x05 is Shift (0x01) plus Control
// (0x04) and sets shift and meta.
layer::event::Mods mods_of(std::uint16_t state) {
    layer::event::Mods mods;
    mods.shift = (state & SHIFT) != 0;
    mods.alt = (state & MOD1) != 0;
    mods.meta = (state & CONTROL) != 0;
    mods.control = (state & MOD4) != 0;
    return mods;
}

bool is_modifier(xkb_keysym_t sym) {
    // Shift_L to Hyper_R, Caps and Shift Lock among them.
    if (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) return true;
    // The ISO level and group shifts and locks.
    if (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) return true;
    // These three lie outside both ranges above.
    return sym == XKB_KEY_Mode_switch || sym == XKB_KEY_Num_Lock || sym == XKB_KEY_Scroll_Lock;
}

std::string name_of(xkb_keysym_t sym) {
    for (const Named& n : NAMED) {
        if (n.sym == sym) return n.name;
    }
    // The keysym's own character: the state's UTF-8 would turn Control+A into a control
    // character.
    const std::uint32_t c = xkb_keysym_to_utf32(sym);
    // The conversion gives 0 for a keysym with no character, which the first test also catches.
    if (c < 0x20 || c == 0x7f) return "Unidentified";
    std::array<char, 8> text{};
    const int written = xkb_keysym_to_utf8(sym, text.data(), text.size());
    // The count includes the terminating NUL: "a" gives 2 and "é" gives 3. One or less means no
    // text was written, or that the conversion failed.
    if (written <= 1) return "Unidentified";
    return std::string(text.data());
}

std::optional<layer::event::Key> key_event(xkb_state* state, xkb_keycode_t code, bool down, std::uint16_t x_mods) {
    // The state applies layout and level, so Shift with the A key gives "A". A key that yields no
    // single keysym gives NoSymbol, which name_of() turns into "Unidentified".
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, code);
    if (is_modifier(sym)) return std::nullopt;
    return layer::event::Key{name_of(sym), down, mods_of(x_mods)};
}

std::unique_ptr<Keyboard> Keyboard::make(xcb_connection_t* connection) {
    std::uint8_t first_event = 0;
    if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &first_event,
                                    nullptr) != 1) {
        return nullptr;
    }
    // Owned from here on, so each early return below releases whatever was already created; the
    // destructor skips fields that are still null.
    std::unique_ptr<Keyboard> keyboard(new Keyboard());
    keyboard->connection_ = connection;
    keyboard->first_event_ = first_event;
    keyboard->device_ = xkb_x11_get_core_keyboard_device_id(connection);
    if (keyboard->device_ < 0) return nullptr;
    keyboard->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (keyboard->context_ == nullptr || !keyboard->load()) return nullptr;

    const auto device = static_cast<xcb_xkb_device_spec_t>(keyboard->device_);
    constexpr std::uint16_t EVENTS =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr std::uint16_t MAP_PARTS = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                        XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                        XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // Passing EVENTS as both the affected and the select-all mask asks for every detail of those
    // events, so no detail list is needed. Map notifications are governed by MAP_PARTS instead.
    xcb_xkb_select_events(connection, device, EVENTS, 0, EVENTS, MAP_PARTS, MAP_PARTS, nullptr);
    constexpr std::uint32_t REPEAT = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // Waits for the reply but ignores its content: a refusal leaves the keyboard usable with
    // ordinary repeat events. Freeing a null reply does nothing.
    std::free(xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, device, REPEAT, REPEAT, 0, 0, 0), nullptr));
    return keyboard;
}

Keyboard::~Keyboard() {
    if (state_ != nullptr) xkb_state_unref(state_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    if (context_ != nullptr) xkb_context_unref(context_);
}

// Builds the new keymap and state completely before releasing the old pair, so a failure changes
// nothing and state_ always belongs to keymap_. The new state starts from the device's current
// modifiers and layout.
bool Keyboard::load() {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return false;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, device_);
    if (state == nullptr) {
        xkb_keymap_unref(keymap);
        return false;
    }
    if (state_ != nullptr) xkb_state_unref(state_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    return true;
}

bool Keyboard::handle(const xcb_generic_event_t& event) {
    // The mask drops the top bit, which marks events sent by another client, before comparing with
    // the extension's event code.
    if ((event.response_type & 0x7f) != first_event_) return false;
    const auto& any = reinterpret_cast<const XkbAny&>(event);
    // Another device's notification is still an XKB event, so it is reported as taken but must not
    // alter this keyboard's state.
    if (any.device_id != device_) return true;
    switch (any.xkb_type) {
        case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(event);
            // Only a change of keycodes asks for a new keymap.
            if ((e.changed & XCB_XKB_NKN_DETAIL_KEYCODES) != 0) (void)load();
            return true;
        }
        case XCB_XKB_MAP_NOTIFY:
            // A failed reload keeps the keymap we had.
            (void)load();
            return true;
        case XCB_XKB_STATE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
            // The notification carries the complete modifier and group state, so it replaces the
            // mirrored one. Key presses are not fed into state_ themselves.
            xkb_state_update_mask(state_, e.baseMods, e.latchedMods, e.lockedMods,
                                  static_cast<xkb_layout_index_t>(e.baseGroup),
                                  static_cast<xkb_layout_index_t>(e.latchedGroup), e.lockedGroup);
            return true;
        }
        default: return true;
    }
}

std::optional<layer::event::Key> Keyboard::translate(const xcb_key_press_event_t& event, bool down) const {
    // X keycodes serve directly as xkbcommon keycodes for a keymap loaded from the server. state_
    // is non-null here because make() returns a Keyboard only after load() has succeeded.
    return key_event(state_, event.detail, down, event.state);
}

}  // namespace velloquine_host_native::x11::keys
