#pragma once
// The platform's window layer, as the editor window sees it: it opens a child window
// inside the host's window, owns the handler that answers that window's callbacks, and
// offers redraw requests, resizing, cursors, a repeating timer and a presenter through a
// per-window context. An X11 layer opens one connection per window and drives the timer
// from a timerfd; tests use a recording layer that makes no platform call at all.
// Everything here runs on the thread that opened the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine_core/input.hpp"
#include "velloquine_host_native/present.hpp"
#include "velloquine_model/binding.hpp"

namespace velloquine_host_native::layer {

using velloquine_model::binding::CursorKind;

// The host's window the editor opens inside (an X11 window id, say).
using ParentId = std::uint64_t;

// What the window opens with: its title, its logical size and the backing scale (device
// pixels per logical pixel before the editor's zoom).
struct WindowSettings {
    std::string title;
    double width = 0.0;
    double height = 0.0;
    double scale = 1.0;
};

// What a resize notice reports: the logical size and the backing scale.
struct WindowInfo {
    double width = 0.0;
    double height = 0.0;
    double scale = 1.0;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// Native input as the layer delivers it. Positions are device pixels of the child
// window, origin at its top left; the layer has already mapped its modifier state.
namespace event {

using velloquine_core::input::Mods;

enum class Button : std::uint8_t { Left, Middle, Right, Back, Forward, Other };

// A pointer button; `number` is the native button number of an Other button.
struct ButtonId {
    Button button = Button::Left;
    std::uint8_t number = 0;
};

struct PointerMoved {
    double x = 0.0;
    double y = 0.0;
    Mods mods;
};
struct ButtonPressed {
    ButtonId button;
    Mods mods;
};
struct ButtonReleased {
    ButtonId button;
    Mods mods;
};
struct Wheel {
    float dx = 0.0f;
    float dy = 0.0f;
    bool pixels = false;  // pixel deltas; otherwise lines
    Mods mods;
};
struct PointerEntered {};
struct PointerLeft {};

// What a drag carries: file paths, or anything else.
struct FilePaths {
    std::vector<std::string> paths;
};
struct OtherData {};
using DragData = std::variant<FilePaths, OtherData>;

struct DragEntered {
    double x = 0.0;
    double y = 0.0;
    DragData data;
};
struct DragMoved {
    double x = 0.0;
    double y = 0.0;
    DragData data;
};
struct DragLeft {};
struct DragDropped {
    double x = 0.0;
    double y = 0.0;
    DragData data;
};

// A key: the typed text of a character key, or a named key by its web key value name
// ("Enter", "ArrowUp", "Shift", ...).
struct Key {
    std::string name;
    bool down = false;
    Mods mods;
};
struct Focused {};
struct Unfocused {};
struct OtherWindowEvent {};

}  // namespace event

using NativeEvent =
    std::variant<event::PointerMoved, event::ButtonPressed, event::ButtonReleased, event::Wheel, event::PointerEntered,
                 event::PointerLeft, event::DragEntered, event::DragMoved, event::DragLeft, event::DragDropped,
                 event::Key, event::Focused, event::Unfocused, event::OtherWindowEvent>;

// How the handler answered an input event.
enum class EventAnswer : std::uint8_t {
    Captured,        // the editor used it (or had no use for it, but it was the editor's)
    Ignored,         // the host may use it (keys the editor does not take)
    AcceptDropCopy,  // a drag over the window may drop here, as a copy
};

// The callbacks of one window, answered by the object the builder made.
class Handler {
public:
    virtual ~Handler() = default;
    // Present a frame now; an error goes back to the layer.
    virtual base::result::Status on_redraw() = 0;
    // Part of the window's pixels were lost (an expose).
    virtual void on_damage() = 0;
    // The window's size or backing scale changed.
    virtual base::result::Status on_resize(const WindowInfo& info) = 0;
    virtual EventAnswer on_event(const NativeEvent& event) = 0;
    // The repeating timer started through the context fired.
    virtual void on_timer() = 0;
    // The window wants the keyboard: a layer where keys go to the focused window takes
    // the focus while this holds and leaves keys to the host otherwise. Asked after every
    // input and timer callback.
    virtual bool takes_text() { return false; }
};

// A repeating timer; destroying it stops it.
class Timer {
public:
    virtual ~Timer() = default;
};

// The platform's services a layer offers one window, made for it when asked.
struct Services {
    std::unique_ptr<velloquine::textfield::Clipboard> clipboard;  // null: none
    // The window of the host that file dialogs belong to (its top-level); none: the layer
    // offers no file dialogs.
    std::optional<std::uint64_t> dialog_parent;
};

// What a layer offers one window. Once the window is closed every request does nothing
// (and those with an answer answer an error).
class Backend {
public:
    virtual ~Backend() = default;
    virtual double scale() const = 0;
    virtual void request_redraw() = 0;
    // The layer delivers the window's resize notice during this call.
    virtual base::result::Status resize(double width, double height, double scale) = 0;
    virtual void set_cursor(CursorKind kind) = 0;
    virtual base::result::Result<std::unique_ptr<Timer>> start_timer(std::uint64_t interval_ns) = 0;
    virtual base::result::Result<std::unique_ptr<present::Presenter>> make_presenter() = 0;
    virtual std::uint64_t native_id() const = 0;
    // None by default: a layer without a desktop behind it offers nothing.
    virtual Services services() { return {}; }
};

// A window's context as the editor keeps it: a shared handle on its layer's backend,
// copied freely (the window and the ticker each hold one).
class WindowContext {
public:
    explicit WindowContext(std::shared_ptr<Backend> backend);

    // The backing scale: device pixels per logical pixel, before the zoom.
    double scale() const { return backend_->scale(); }
    // Asks for a redraw callback.
    void request_redraw() const { backend_->request_redraw(); }
    // Resizes the window to a logical size at a backing scale; the resize notice arrives
    // before this returns.
    base::result::Status resize(double width, double height, double scale) const {
        return backend_->resize(width, height, scale);
    }
    void set_cursor(CursorKind kind) const { backend_->set_cursor(kind); }
    base::result::Result<std::unique_ptr<Timer>> start_timer(std::uint64_t interval_ns) const {
        return backend_->start_timer(interval_ns);
    }
    base::result::Result<std::unique_ptr<present::Presenter>> make_presenter() const {
        return backend_->make_presenter();
    }
    std::uint64_t native_id() const { return backend_->native_id(); }
    Services services() const { return backend_->services(); }

private:
    std::shared_ptr<Backend> backend_;
};

// An open child window; destroying it closes the window and drops its handler.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual base::result::Status show() = 0;
    virtual base::result::Status hide() = 0;
    // Handles whatever the platform holds for the window, then serves a pending redraw:
    // the host timer's share of the work for a layer that must be polled.
    virtual void drain() = 0;
    // A file descriptor the window had the host watch is ready (read 1, write 2, error 4).
    virtual void on_fd(int fd, std::uint32_t flags) = 0;
};

// Makes the window's handler once the window exists.
using Builder = std::function<base::result::Result<std::unique_ptr<Handler>>(const WindowContext& context)>;

class WindowLayer {
public:
    virtual ~WindowLayer() = default;
    // Opens a child window of `parent` and runs `builder` during the call, on the calling
    // thread, with the new window's context; answers the window, or the layer's error or
    // the builder's.
    virtual base::result::Result<std::unique_ptr<NativeWindow>> open(ParentId parent, const WindowSettings& settings,
                                                                     const Builder& builder) = 0;
};

}  // namespace velloquine_host_native::layer
