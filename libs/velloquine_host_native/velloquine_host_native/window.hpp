#pragma once
// The editor inside the host's window: opens a child window over the platform's window
// layer, builds the editor view and its per-window state, drives it from two 16 ms tick
// sources (the window's own timer and the host's), renders into a back buffer and hands
// each frame to the presenter, feeds native input through the translator, and closes.
//
// Everything runs on the thread that opened the window. The per-window state is shared
// between the layer's callbacks and the shell's handle; every entry point takes it only
// when nobody else holds it, and a busy state never blocks and never throws: redraws
// become a full redraw on the next timer, resize notices wait for the next timer, input
// is ignored (busy window) or dropped (busy editor state), ticks and badges are skipped.

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "base/shared_cell.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_host_native/file_chooser/path_field.hpp"
#include "velloquine_host_native/layer.hpp"
#include "velloquine_host_native/present.hpp"
#include "velloquine_host_native/translate.hpp"

namespace velloquine_host_native::window {

inline constexpr const char* BUILDER_ON_ANOTHER_THREAD =
    "velloquine: the window builder ran on another thread; embedded editors are not supported on this platform yet";
inline constexpr const char* HANDOFF_MISMATCH = "velloquine: window handoff type mismatch";

// The view timer's interval, and the least time between two ticks of the view.
inline constexpr std::uint64_t VIEW_TIMER_NS = 16'000'000;
inline constexpr double TICK_SPACING_MS = 8.0;

// What must be presented again.
inline constexpr std::uint8_t REDRAW_CLEAN = 0;
inline constexpr std::uint8_t REDRAW_PARTIAL = 1;  // the window lost some of its pixels
inline constexpr std::uint8_t REDRAW_FULL = 2;     // everything

struct EmbedOptions {
    std::string title{};
    float base_width = 0.0f;  // the unzoomed logical size
    float base_height = 0.0f;
    float zoom = 1.0f;           // a zoom step
    bool zoom_keys = false;      // digits 1 to 5 choose a zoom step
    bool native_prompt = false;  // keys no panel takes go back to the host
    double scale = 1.0;          // the backing scale handed to the layer
};

// The editor clock: milliseconds since ORIGIN, an instant fixed on first use. Every tick
// and every input is stamped with it.
double clock_ms();
std::chrono::steady_clock::time_point clock_origin();

// Tests and tools: while one lives, clock_ms on this thread answers its time instead.
class ClockOverride {
public:
    explicit ClockOverride(double ms);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;
    void set(double ms);

private:
    std::optional<double> before_;
};

// The per-window state.
struct Inner {
    Inner(std::unique_ptr<velloquine::editor::EditorView> view, velloquine::editor::SharedState state,
          std::unique_ptr<present::Presenter> presenter, std::unique_ptr<layer::Timer> timer,
          const EmbedOptions& options, double backing);
    // Ends a gesture under way (its parameter gesture closes) when the state is free.
    ~Inner();
    Inner(const Inner&) = delete;
    Inner& operator=(const Inner&) = delete;

    // Takes a new backing scale: the translator, the view's scale, a new back buffer of
    // the view's frame size and the presenter's size follow; everything is presented again.
    base::result::Status apply_scale(double backing);
    // Renders the damage (nothing while the state is busy: the previous frame goes again)
    // and presents; the redraw state is clean only after a successful present.
    base::result::Status draw();
    // Ticks the view, at most once every TICK_SPACING_MS whoever calls.
    void tick();
    // A full redraw is wanted or the view holds damage.
    bool redraw_due() const;

    std::unique_ptr<velloquine::editor::EditorView> view;
    std::optional<double> last_tick;
    velloquine_core::draw::Pixmap back_buffer;
    velloquine::editor::SharedState state;
    std::unique_ptr<present::Presenter> presenter;
    std::unique_ptr<layer::Timer> view_timer;
    translate::Translator translator;
    float base_width;
    float base_height;
    float zoom;
    bool zoom_keys;
    bool native_prompt;
    std::uint8_t redraw = REDRAW_FULL;
    velloquine_model::binding::CursorKind last_cursor = velloquine_model::binding::CursorKind::Arrow;
    // Path fields the file dialogs asked for, opened by the next timer callback; null
    // when the layer offers no file dialogs.
    std::shared_ptr<file_chooser::path_field::PanelQueue> file_panels;
    // A zoom whose resize the layer refused: the backing scale to apply it at on the
    // next timer, so the buffer and the pointer mapping follow the zoom anyway.
    std::optional<double> refused_resize;
};

using InnerCell = base::shared_cell::SharedCell<Inner>;

// What a timer callback finds waiting when the window's state was busy: a resize notice
// to apply, a redraw that could not draw.
struct Deferred {
    std::optional<layer::WindowInfo> pending_resize;
    bool missed_draw = false;
};

// What the host timer and the shell reach the window through, without owning its state.
struct Ticker {
    layer::WindowContext context;
    InnerCell::Weak inner;
    std::shared_ptr<Deferred> deferred = std::make_shared<Deferred>();
};

// The view timer's callback, which the host timer runs as well: a deferred resize, a
// missed draw, the path fields waiting to open, the tick, and a redraw request when one
// is due.
void run_timer(const layer::WindowContext& context, const InnerCell& inner, Deferred& deferred);

// The handler the layer owns and calls back.
class EditorWindow final : public layer::Handler {
public:
    // Makes the presenter and the view timer, applies the backing scale, draws the first
    // frame, then installs the platform's services the layer offers (file dialogs over a
    // path field of last resort, and the clipboard; there is no native text prompt); any
    // failure stops the opening with its text.
    static base::result::Result<std::unique_ptr<EditorWindow>> make(
        const layer::WindowContext& context, velloquine::editor::SharedState state,
        std::unique_ptr<velloquine::editor::EditorView> view, const EmbedOptions& options);

    base::result::Status on_redraw() override;
    void on_damage() override;
    base::result::Status on_resize(const layer::WindowInfo& info) override;
    layer::EventAnswer on_event(const layer::NativeEvent& event) override;
    void on_timer() override;
    // Keys are the editor's when a panel takes text, or always when no key goes back to
    // the host; a busy window answers as it last did.
    bool takes_text() override;

    const InnerCell& inner() const { return inner_; }
    Ticker ticker() const { return {context_, inner_.downgrade(), deferred_}; }
    bool missed_draw() const { return deferred_->missed_draw; }
    const std::optional<layer::WindowInfo>& pending_resize() const { return deferred_->pending_resize; }

private:
    EditorWindow(layer::WindowContext context, InnerCell inner);

    layer::WindowContext context_;
    std::shared_ptr<Deferred> deferred_ = std::make_shared<Deferred>();
    InnerCell inner_;
    bool takes_text_ = false;
};

// The shell's handle on an open editor window. Destroying it closes the window: the
// ticker goes first, then the native window, which drops the handler and its state.
class EmbeddedEditor {
public:
    EmbeddedEditor(std::unique_ptr<layer::NativeWindow> window, std::optional<Ticker> ticker);
    ~EmbeddedEditor();
    EmbeddedEditor(EmbeddedEditor&&) noexcept = default;
    EmbeddedEditor& operator=(EmbeddedEditor&&) = delete;
    EmbeddedEditor(const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator=(const EmbeddedEditor&) = delete;

    // A failure the layer reports is dropped; nothing once the window is gone.
    void show();
    void hide();
    // The host timer: drains the window (see NativeWindow::drain), runs the view timer's
    // whole callback (Inner::tick keeps the view to one tick in 8 ms) and serves the
    // redraw it asked for, so either tick source alone runs the editor.
    void tick();
    // A file descriptor the window watches through the host is ready.
    void on_fd(int fd, std::uint32_t flags);
    // A new zoom step resizes the window to base size × zoom and asks for a redraw; the
    // resize notice applies it. An equal zoom, a zoom that is not finite and one not
    // above 0 change nothing.
    void set_zoom(float zoom);
    // The corner badge; asks for a redraw when the view then holds damage.
    void set_badge(std::optional<std::string_view> text);
    // A new backing scale: a resize to the current logical size at that scale, whose
    // notice applies it. A scale that is not finite or not above 0 changes nothing.
    void set_scale(double backing);

    // None when the layer opened a window without building the editor in it; every
    // operation then does nothing, as it does once the window's state is gone.
    const std::optional<Ticker>& ticker() const { return ticker_; }

private:
    std::optional<InnerCell> inner() const;

    std::unique_ptr<layer::NativeWindow> window_;
    std::optional<Ticker> ticker_;
};

// Opens the editor in a child window of `parent`, over a share of the editor state and
// the product's faceplate images. Answers the handle, or the text that stopped it.
base::result::Result<EmbeddedEditor> open_embedded(layer::WindowLayer& layer, layer::ParentId parent,
                                                   const EmbedOptions& options, velloquine::editor::SharedState state,
                                                   std::unique_ptr<velloquine_core::raster::RasterSource> raster);

// What open_embedded hands the builder through the handoff slot.
using Handoff =
    std::shared_ptr<std::pair<velloquine::editor::SharedState, std::unique_ptr<velloquine_core::raster::RasterSource>>>;

// The thread's slots between open_embedded and the builder it hands the layer: the
// handoff (a Handoff on the way in) and the new window's ticker on the way out.
std::optional<std::any>& handoff_slot();
std::optional<Ticker>& ticker_slot();

}  // namespace velloquine_host_native::window
